/*
 * Test helpers for the updater: an RSA signer that makes hexadecimal signatures and "UPDT"
 * packets, an in-memory zip writer built on libarchive that can also mark entries with special
 * file types, release-list writers, and an HTTPS server on 127.0.0.1. The server holds a table of
 * routes by path; each connection buffers bytes until the end of the request headers, then
 * answer() logs the path and headers, looks up the route and writes a canned reply. A trusted
 * server adds its certificate to the process's default CA list on start and puts back the earlier
 * list when destroyed.
 */
#include "UpdateFeedServer.h"

#include "TestCrypto.h"

#include "update/InstallPlace.h"

#include <QFile>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace testenv {

FeedSigner::FeedSigner() : FeedSigner(newRsaKeyPem()) {}

FeedSigner::FeedSigner(const QByteArray& privateKeyPem) {
    // The BIO only reads the PEM bytes and is freed once the key is parsed; key_ is the parsed
    // EVP_PKEY, owned here and freed in the destructor.
    BIO* bio = BIO_new_mem_buf(privateKeyPem.constData(), int(privateKeyPem.size()));
    key_ = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    publicHex_ = testenv::publicKeyHex(privateKeyPem);
    pkcs1Hex_ = testenv::publicKeyHex(privateKeyPem, true);
}

FeedSigner::~FeedSigner() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

QString FeedSigner::sign(const QByteArray& data) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    // The padding can only be set after the init has filled pctx.
    EVP_DigestSignInit(ctx, &pctx, EVP_sha256(), nullptr, static_cast<EVP_PKEY*>(key_));
    EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING);
    size_t len = 0;
    // The first call, with no output buffer, reports the largest signature size; the second writes
    // the signature and sets len to its real size, which resize() then keeps.
    EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
    QByteArray sig(int(len), '\0');
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
    EVP_MD_CTX_free(ctx);
    sig.resize(int(len));
    // Each byte becomes two upper-case hex digits, so a 256-byte signature is 512 characters.
    return QString::fromLatin1(sig.toHex().toUpper());
}

QByteArray FeedSigner::packet(const QByteArray& body, const QByteArray& lineBreak) const {
    // With body "abc" and the default line break, the result is "UPDT " + hex signature + "\nabc".
    return "UPDT " + sign(body).toLatin1() + lineBreak + body;
}

QByteArray makeZip(const QList<ZipEntry>& entries) {
    // libarchive writes into this fixed 4 MiB buffer and counts the bytes it used in `used`; the
    // buffer is cut down to that count after closing.
    QByteArray out(4 * 1024 * 1024, '\0');
    size_t used = 0;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_memory(a, out.data(), size_t(out.size()), &used);
    for (const ZipEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.toUtf8().constData());
        if (!e.symlinkTarget.isEmpty()) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.symlinkTarget.toUtf8().constData());
            // Links always get mode 0777, whatever the entry's mode.
            archive_entry_set_perm(entry, 0777);
        } else if (e.directory) {
            archive_entry_set_filetype(entry, AE_IFDIR);
            // A directory left at the default 0644 gets 0755 so it can be entered; any other mode
            // is kept.
            archive_entry_set_perm(entry, e.mode == 0644 ? 0755 : e.mode);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, e.mode);
            archive_entry_set_size(entry, e.data.size());
        }
        archive_write_header(a, entry);
        // Only regular files carry data; links and directories have none to write.
        if (!e.data.isEmpty()) archive_write_data(a, e.data.constData(), size_t(e.data.size()));
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    out.resize(int(used));
    // The writer stores no special files: their type goes into the upper half of the entry's external
    // attributes in the central directory, which is what a reader takes the type from.
    for (const ZipEntry& e : entries) {
        if (!e.specialType) continue;
        const QByteArray name = e.name.toUtf8();
        // Each central directory record starts with "PK\x01\x02"; its name length sits at offset
        // 28, its name at 46, and the upper 16 bits of its external attributes at 40 and 41,
        // little-endian. Every record whose name matches is patched.
        for (qsizetype at = out.indexOf("PK\x01\x02"); at >= 0; at = out.indexOf("PK\x01\x02", at + 4)) {
            const auto u16 = [&](qsizetype o) { return quint16(quint8(out[at + o]) | quint8(out[at + o + 1]) << 8); };
            if (out.mid(at + 46, u16(28)) != name) continue;
            // The permission, setuid, setgid and sticky bits join the type: for example S_IFCHR
            // (0020000) with mode 0644 gives 020644.
            const quint16 mode = quint16(e.specialType | (e.mode & 07777));
            out[at + 40] = char(mode & 0xff);
            out[at + 41] = char(mode >> 8);
        }
    }
    return out;
}

// An empty list gives no bytes at all; {"a", "b"} gives "a\nb\n".
QByteArray releaseList(const QStringList& files) { return files.isEmpty() ? QByteArray() : files.join('\n').toUtf8() + '\n'; }

bool writeReleaseList(const QString& folder, const QStringList& files) {
    QFile f(folder + QLatin1Char('/') + QLatin1String(Updater::kReleaseListName));
    // Truncate replaces any earlier list; the result is false if the file cannot be opened or the
    // write fails.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(releaseList(files)) >= 0;
}

HttpsTestServer::HttpsTestServer(bool trusted) : trusted_(trusted) {
    // A certificate for 127.0.0.1, made now and trusted by this process only.
    const CertificatePem made = newLocalCertificate(1);
    start(made.certificate, made.key, 0);
}

HttpsTestServer::HttpsTestServer(const QByteArray& certificatePem, const QByteArray& keyPem, quint16 port)
    : trusted_(false) {
    start(certificatePem, keyPem, port);
}

void HttpsTestServer::start(const QByteArray& certificatePem, const QByteArray& keyPem, quint16 port) {
    certificatePem_ = certificatePem;
    const QSslCertificate qcert(certificatePem, QSsl::Pem);
    const QSslKey qkey(keyPem, QSsl::Rsa, QSsl::Pem);
    // The current CA list is saved before this certificate is added, so the destructor can put
    // back exactly that list.
    if (trusted_) {
        QSslConfiguration defaults = QSslConfiguration::defaultConfiguration();
        previousCas_ = defaults.caCertificates();
        defaults.setCaCertificates(previousCas_ + QList<QSslCertificate>{qcert});
        QSslConfiguration::setDefaultConfiguration(defaults);
    }

    server_ = new QSslServer(this);
    // This read comes after the trust change above, so a trusted server's configuration includes
    // its own certificate. VerifyNone means no client certificate is asked for.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(qcert);
    config.setPrivateKey(qkey);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_->setSslConfiguration(config);
    connect(server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // All waiting connections are taken in one pass. Each socket gets its own heap buffer,
        // which is deleted when the socket is destroyed.
        while (QTcpSocket* s = server_->nextPendingConnection()) {
            auto* socket = qobject_cast<QSslSocket*>(s);
            auto* buffer = new QByteArray;
            connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
            connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                // Bytes after the blank line are not read as a body; the buffer is cleared so a
                // later request on the same socket starts fresh.
                if (!buffer->contains("\r\n\r\n")) return;
                socket->setProperty("request", *buffer);
                buffer->clear();
                answer(socket);
            });
            connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    // Port 0 lets the system choose a free port; port() reports the port it chose.
    server_->listen(QHostAddress::LocalHost, port);
}

HttpsTestServer::~HttpsTestServer() {
    if (!trusted_) return;
    QSslConfiguration defaults = QSslConfiguration::defaultConfiguration();
    defaults.setCaCertificates(previousCas_);
    QSslConfiguration::setDefaultConfiguration(defaults);
}

bool HttpsTestServer::listening() const { return server_->isListening(); }
quint16 HttpsTestServer::port() const { return server_->serverPort(); }

QString HttpsTestServer::url(const QString& path) const {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(path);
}

// A route already set for the same path is replaced.
void HttpsTestServer::setRoute(const QString& path, const Route& route) { routes_.insert(path, route); }

void HttpsTestServer::setPage(const QString& path, int status, const QByteArray& body) {
    Route r;
    r.status = status;
    r.body = body;
    routes_.insert(path, r);
}

void HttpsTestServer::redirect(const QString& path, const QString& location, int status) {
    Route r;
    r.status = status;
    r.headers << qMakePair(QByteArray("Location"), location.toUtf8());
    routes_.insert(path, r);
}

void HttpsTestServer::answer(QSslSocket* socket) {
    const QByteArray request = socket->property("request").toByteArray();
    // From "GET /feed?x=1 HTTP/1.1" the path is "/feed?x=1", query included, so it must match a
    // route key exactly. Lines are split on '\n' and trimmed, which drops the '\r'.
    const QList<QByteArray> lines = request.left(request.indexOf("\r\n\r\n")).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    const QString path = QString::fromUtf8(first.value(1));
    QHash<QByteArray, QByteArray> headers;
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        // Lines with no name before the colon are skipped; a repeated header keeps its last value.
        if (colon > 0) headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    requests_ << path;
    headers_ << headers;
    // A path with no route gets 404 with body "not found".
    const Route route = routes_.value(path, Route{404, "not found", {}, false, false});
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " X\r\n";
    for (const auto& h : route.headers) head += h.first + ": " + h.second + "\r\n";
    // Without Content-Length, the client can only tell the body has ended when the connection
    // closes.
    if (!route.noLength) head += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (route.stallAfterHeaders) {
        // A 10-byte body sends its first 5 bytes; the socket is left open and not closed.
        socket->write(head + route.body.left(route.body.size() / 2));
        return;  // never finishes
    }
    socket->write(head + route.body);
    socket->flush();
    // The flush sends the reply before the close; "Connection: close" has already told the client
    // that no further request will be served.
    socket->disconnectFromHost();
}

}  // namespace testenv
