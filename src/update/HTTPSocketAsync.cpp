#include "update/HTTPSocketAsync.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>

#include <algorithm>

namespace Updater {

namespace {
// A page or a file that makes no progress for this long is abandoned by the transport.
constexpr int kTransferTimeoutMs = 60000;
constexpr int kRefusedAddress = -2;
constexpr int kTooManyRedirects = -3;
constexpr int kFileError = -4;
}  // namespace

QString HTTPSocketAsync::sizeText(qint64 bytes) {
    constexpr qint64 kKiB = 1024, kMiB = 1024 * 1024;
    if (bytes > 0 && bytes % kMiB == 0) return QStringLiteral("%1 MiB").arg(bytes / kMiB);
    if (bytes > 0 && bytes % kKiB == 0) return QStringLiteral("%1 KiB").arg(bytes / kKiB);
    return QStringLiteral("%1 bytes").arg(bytes);
}

bool HTTPSocketAsync::tooLarge(qint64 bytes) {
    if (sizeLimit_ <= 0 || bytes <= sizeLimit_) return false;
    Disconnect();
    fail(QStringLiteral("The download is larger than %1.").arg(sizeText(sizeLimit_)), kTooLarge);
    return true;
}

HTTPSocketAsync::HTTPSocketAsync(QObject* parent) : QObject(parent), nam_(new QNetworkAccessManager(this)) {}

HTTPSocketAsync::~HTTPSocketAsync() { Disconnect(); }

void HTTPSocketAsync::Disconnect() {
    ++run_;
    if (reply_) {
        QNetworkReply* r = reply_;
        reply_ = nullptr;
        r->disconnect(this);
        r->abort();
        r->deleteLater();
    }
    if (file_) {
        file_->close();
        delete file_;
        file_ = nullptr;
    }
}

void HTTPSocketAsync::Get(const QString& url) {
    Disconnect();
    requestedUrl_ = url;
    hops_ = 0;
    start(QUrl(url.trimmed()));
}

void HTTPSocketAsync::Get(const QString& url, const QString& destinationPath) {
    Disconnect();
    requestedUrl_ = url;
    hops_ = 0;
    // A refused address makes no file at all.
    const QUrl address(url.trimmed());
    if (!allowed(address)) {
        refuse(address);
        return;
    }
    file_ = new QFile(destinationPath);
    if (!file_->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(QStringLiteral("Cannot write the download file: ") + file_->errorString(), kFileError);
        return;
    }
    file_->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    start(address);
}

// Reports a failure on the next pass of the loop, as the transport would, unless a newer request came.
void HTTPSocketAsync::fail(const QString& message, int errorNumber) {
    const quint64 run = run_;
    QPointer<HTTPSocketAsync> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, run, message, errorNumber] {
            if (!self || self->run_ != run) return;
            if (self->file_) {
                self->file_->close();
                delete self->file_;
                self->file_ = nullptr;
            }
            emit self->Error(message, errorNumber);
        },
        Qt::QueuedConnection);
}

bool HTTPSocketAsync::allowed(const QUrl& url) {
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           !url.host().isEmpty();
}

void HTTPSocketAsync::refuse(const QUrl& url) {
    fail(QStringLiteral("Only HTTPS addresses are allowed: ") + url.toString(), kRefusedAddress);
}

void HTTPSocketAsync::start(const QUrl& url) {
    if (!allowed(url)) {
        refuse(url);
        return;
    }
    QNetworkRequest request(url);
    QSslConfiguration ssl = request.sslConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(ssl);
    // Redirects are followed here, so that each hop is checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Cache-Control", "private, no-cache, max-age=0");
    request.setRawHeader("Pragma", "no-cache");
    request.setTransferTimeout(kTransferTimeoutMs);

    const quint64 run = run_;
    reply_ = nam_->get(request);
    QNetworkReply* reply = reply_;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, run] {
        if (run != run_) return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status < 400) return;  // a redirect's own body is not the file
        // Progress signals are throttled and may miss the last bytes before a stall: count here too.
        if (tooLarge((file_ ? file_->size() : 0) + reply->bytesAvailable())) return;
        if (!file_) return;  // a page stays in the reply until it ends
        if (file_->write(reply->readAll()) < 0) {
            Disconnect();
            fail(QStringLiteral("Cannot write the download file"), kFileError);
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, run](qint64 received, qint64 total) {
        if (run != run_) return;
        // One past the bound is not read on, whether its size was announced or is only being counted.
        if (tooLarge(std::max(received, total))) return;
        emit ReceiveProgress(received, total);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, run] { onFinished(reply, run); });
}

void HTTPSocketAsync::onFinished(QNetworkReply* reply, quint64 run) {
    reply->deleteLater();
    if (run != run_ || reply != reply_) return;
    reply_ = nullptr;
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttr.toInt();
    const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();

    if (statusAttr.isValid() && status >= 300 && status < 400 && !location.isEmpty()) {
        const QUrl next = reply->url().resolved(location);
        if (++hops_ > kMaxRedirects) {
            fail(QStringLiteral("Too many redirects"), kTooManyRedirects);
            return;
        }
        if (file_) {
            file_->resize(0);
            file_->seek(0);
        }
        start(next);  // refuses anything but https
        return;
    }
    // An answer with a status is an answer, whatever the status; only a failed transfer is an error.
    if (!statusAttr.isValid() || (reply->error() != QNetworkReply::NoError &&
                                  reply->error() < QNetworkReply::ContentAccessDenied)) {
        const QString message = reply->errorString();
        const int code = int(reply->error());
        if (file_) {
            file_->close();
            delete file_;
            file_ = nullptr;
        }
        emit Error(message, code);
        return;
    }
    if (file_) {
        file_->write(reply->readAll());
        file_->close();
        const QString path = file_->fileName();
        delete file_;
        file_ = nullptr;
        emit FileReceived(requestedUrl_, status, path);
        return;
    }
    emit PageReceived(requestedUrl_, status, reply->readAll());
}

}  // namespace Updater
