#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>

class QSslServer;
class QSslSocket;

// Test helpers for the updater: a signing key made at test time, zip archives, and a small HTTPS
// server on 127.0.0.1 with a certificate made at test time that the process's clients trust.
namespace testenv {

class FeedSigner {
public:
    FeedSigner();  // with a key made now
    explicit FeedSigner(const QByteArray& privateKeyPem);
    ~FeedSigner();
    // Hexadecimal (upper-case) DER SubjectPublicKeyInfo of the key.
    QString publicKeyHex() const { return publicHex_; }
    QString pkcs1PublicKeyHex() const { return pkcs1Hex_; }
    // RSASSA-PKCS1-v1_5 SHA-256 signature in hexadecimal.
    QString sign(const QByteArray& data) const;
    // "UPDT " + signature of body, a line break, body.
    QByteArray packet(const QByteArray& body, const QByteArray& lineBreak = "\n") const;

private:
    void* key_ = nullptr;
    QString publicHex_;
    QString pkcs1Hex_;
};

struct ZipEntry {
    QString name;
    QByteArray data;
    int mode = 0644;
    QString symlinkTarget;  // makes a link
    bool directory = false;
    // A file type other than a file, folder or link (S_IFCHR, S_IFBLK), written into the archive's
    // central record as a crafted archive would carry it; the entry holds no data.
    int specialType = 0;
};
// A zip archive holding the entries, in order.
QByteArray makeZip(const QList<ZipEntry>& entries);
// The list a release's folder holds of its files (Updater::kReleaseListName's content), one a line.
QByteArray releaseList(const QStringList& files);
// Writes that list into `folder`, which makes it a release's folder if it holds nothing else.
bool writeReleaseList(const QString& folder, const QStringList& files);

class HttpsTestServer : public QObject {
    Q_OBJECT
public:
    struct Route {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool stallAfterHeaders = false;  // sends the headers and part of the body, then nothing more
        bool noLength = false;           // no Content-Length: the client learns the size only by counting
    };

    // An untrusted server's certificate is one no client of this process accepts.
    explicit HttpsTestServer(bool trusted = true);
    // A server with a given certificate on a given port, trusted by whoever holds the certificate (another
    // process); this process's trust is left alone.
    HttpsTestServer(const QByteArray& certificatePem, const QByteArray& keyPem, quint16 port);
    ~HttpsTestServer() override;
    bool listening() const;
    quint16 port() const;
    QString url(const QString& path) const;  // https://127.0.0.1:PORT/path
    QByteArray certificatePem() const { return certificatePem_; }
    void setRoute(const QString& path, const Route& route);
    void setPage(const QString& path, int status, const QByteArray& body);
    void redirect(const QString& path, const QString& location, int status = 302);
    // Request paths in the order they arrived, with their headers (lower-case names).
    QStringList requests() const { return requests_; }
    QList<QHash<QByteArray, QByteArray>> requestHeaders() const { return headers_; }

private:
    void start(const QByteArray& certificatePem, const QByteArray& keyPem, quint16 port);
    void answer(QSslSocket* socket);

    QSslServer* server_ = nullptr;
    QHash<QString, Route> routes_;
    QStringList requests_;
    QList<QHash<QByteArray, QByteArray>> headers_;
    QList<QSslCertificate> previousCas_;
    bool trusted_ = true;
    QByteArray certificatePem_;
};

}  // namespace testenv
