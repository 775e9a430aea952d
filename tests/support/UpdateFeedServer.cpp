#include "UpdateFeedServer.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace testenv {

namespace {

EVP_PKEY* newRsaKey() { return EVP_RSA_gen(2048); }

QByteArray bioText(BIO* bio) {
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(len));
}

}  // namespace

FeedSigner::FeedSigner() {
    EVP_PKEY* key = newRsaKey();
    key_ = key;
    unsigned char* der = nullptr;
    int len = i2d_PUBKEY(key, &der);
    publicHex_ = QString::fromLatin1(QByteArray(reinterpret_cast<char*>(der), len).toHex().toUpper());
    OPENSSL_free(der);
    der = nullptr;
    len = i2d_PublicKey(key, &der);
    pkcs1Hex_ = QString::fromLatin1(QByteArray(reinterpret_cast<char*>(der), len).toHex().toUpper());
    OPENSSL_free(der);
}

FeedSigner::~FeedSigner() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

QString FeedSigner::sign(const QByteArray& data) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    EVP_DigestSignInit(ctx, &pctx, EVP_sha256(), nullptr, static_cast<EVP_PKEY*>(key_));
    EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING);
    size_t len = 0;
    EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
    QByteArray sig(int(len), '\0');
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
    EVP_MD_CTX_free(ctx);
    sig.resize(int(len));
    return QString::fromLatin1(sig.toHex().toUpper());
}

QByteArray FeedSigner::packet(const QByteArray& body, const QByteArray& lineBreak) const {
    return "UPDT " + sign(body).toLatin1() + lineBreak + body;
}

QByteArray makeZip(const QList<ZipEntry>& entries) {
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
            archive_entry_set_perm(entry, 0777);
        } else if (e.directory) {
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, e.mode);
            archive_entry_set_size(entry, e.data.size());
        }
        archive_write_header(a, entry);
        if (!e.data.isEmpty()) archive_write_data(a, e.data.constData(), size_t(e.data.size()));
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    out.resize(int(used));
    return out;
}

HttpsTestServer::HttpsTestServer(bool trusted) : trusted_(trusted) {
    // A certificate for 127.0.0.1, made now and trusted by this process only.
    EVP_PKEY* key = newRsaKey();
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600 * 24);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    for (const char* ext : {"IP:127.0.0.1,DNS:localhost"}) {
        X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, ext);
        X509_add_ext(cert, e, -1);
        X509_EXTENSION_free(e);
    }
    X509_EXTENSION* bc = X509V3_EXT_conf_nid(nullptr, &v3, NID_basic_constraints, "critical,CA:TRUE");
    X509_add_ext(cert, bc, -1);
    X509_EXTENSION_free(bc);
    X509_sign(cert, key, EVP_sha256());

    BIO* certBio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certBio, cert);
    BIO* keyBio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
    certificatePem_ = bioText(certBio);
    const QSslCertificate qcert(certificatePem_, QSsl::Pem);
    const QSslKey qkey(bioText(keyBio), QSsl::Rsa, QSsl::Pem);
    BIO_free(certBio);
    BIO_free(keyBio);
    X509_free(cert);
    EVP_PKEY_free(key);

    if (trusted_) {
        QSslConfiguration defaults = QSslConfiguration::defaultConfiguration();
        previousCas_ = defaults.caCertificates();
        defaults.setCaCertificates(previousCas_ + QList<QSslCertificate>{qcert});
        QSslConfiguration::setDefaultConfiguration(defaults);
    }

    server_ = new QSslServer(this);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(qcert);
    config.setPrivateKey(qkey);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_->setSslConfiguration(config);
    connect(server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* s = server_->nextPendingConnection()) {
            auto* socket = qobject_cast<QSslSocket*>(s);
            auto* buffer = new QByteArray;
            connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
            connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                if (!buffer->contains("\r\n\r\n")) return;
                socket->setProperty("request", *buffer);
                buffer->clear();
                answer(socket);
            });
            connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    server_->listen(QHostAddress::LocalHost, 0);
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
    const QList<QByteArray> lines = request.left(request.indexOf("\r\n\r\n")).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    const QString path = QString::fromUtf8(first.value(1));
    QHash<QByteArray, QByteArray> headers;
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0) headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    requests_ << path;
    headers_ << headers;
    const Route route = routes_.value(path, Route{404, "not found", {}, false});
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " X\r\n";
    for (const auto& h : route.headers) head += h.first + ": " + h.second + "\r\n";
    head += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (route.stallAfterHeaders) {
        socket->write(head + route.body.left(route.body.size() / 2));
        return;  // never finishes
    }
    socket->write(head + route.body);
    socket->flush();
    socket->disconnectFromHost();
}

}  // namespace testenv
