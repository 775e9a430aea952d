#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

// The updater's event-driven HTTP client: GET only, HTTPS only, certificate checks always on, no-cache
// headers, at most five redirects and never to a plain address. One request at a time: a new Get ends
// the one in flight, whose answer is then never reported.
namespace Updater {

class HTTPSocketAsync : public QObject {
    Q_OBJECT
public:
    explicit HTTPSocketAsync(QObject* parent = nullptr);
    ~HTTPSocketAsync() override;

    // The body arrives through PageReceived.
    void Get(const QString& url);
    // The body is written into the file at destinationPath (created with owner-only access, and only for
    // an address that is allowed); the end arrives through FileReceived.
    void Get(const QString& url, const QString& destinationPath);
    // Ends the request in flight; nothing more is reported for it.
    void Disconnect();
    // A page or file longer than this many bytes, announced or counted as it arrives, ends its request
    // with Error kTooLarge; 0: no bound.
    void setSizeLimit(qint64 bytes) { sizeLimit_ = bytes; }

    static constexpr int kMaxRedirects = 5;
    static constexpr int kTooLarge = -5;
    // "4 MiB", "64 KiB" or "1000 bytes".
    static QString sizeText(qint64 bytes);

signals:
    void PageReceived(const QString& url, int status, const QByteArray& content);
    void FileReceived(const QString& url, int status, const QString& file);
    void ReceiveProgress(qint64 received, qint64 total);
    // A transport failure: no connection, a certificate that does not validate, a refused address.
    void Error(const QString& message, int errorNumber);

private:
    void start(const QUrl& url);
    void onFinished(QNetworkReply* reply, quint64 run);
    void fail(const QString& message, int errorNumber);
    static bool allowed(const QUrl& url);
    void refuse(const QUrl& url);
    // Ends the request when `bytes` pass the bound.
    bool tooLarge(qint64 bytes);

    QNetworkAccessManager* nam_ = nullptr;
    QNetworkReply* reply_ = nullptr;
    QFile* file_ = nullptr;
    QString requestedUrl_;
    int hops_ = 0;
    quint64 run_ = 0;
    qint64 sizeLimit_ = 0;
};

}  // namespace Updater
