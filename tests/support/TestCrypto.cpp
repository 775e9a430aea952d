/*
 * Makes RSA keys and self-signed certificates with OpenSSL and returns them as PEM text, and turns
 * a PEM key's public half into hex DER. Every OpenSSL object is created and freed within one call,
 * and only Qt byte arrays and strings are returned.
 */
#include "TestCrypto.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace testenv {

namespace {

// The array copies the BIO's memory, so the caller can free the BIO afterwards.
QByteArray bioText(BIO* bio) {
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(len));
}

// Written without a cipher, so the PEM is unencrypted and readKey reads it back with no
// passphrase.
QByteArray keyPem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    const QByteArray pem = bioText(bio);
    BIO_free(bio);
    return pem;
}

// Null when the text is not a readable private key.
EVP_PKEY* readKey(const QByteArray& pem) {
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return key;
}

}  // namespace

QByteArray newRsaKeyPem() {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    const QByteArray pem = keyPem(key);
    EVP_PKEY_free(key);
    return pem;
}

CertificatePem newLocalCertificate(int days) {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    // Version 3, which its extensions need: a web engine refuses a version 1 certificate that has them.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    // For example, days 30 sets the end 30 × 86400 seconds from now.
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * days);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equals subject, and the certificate's own key signs it, which makes it self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
    X509_EXTENSION* bc = X509V3_EXT_conf_nid(nullptr, &v3, NID_basic_constraints, "critical,CA:TRUE");
    X509_add_ext(cert, bc, -1);
    X509_EXTENSION_free(bc);
    // Signed after every extension is added, since the signature covers them.
    X509_sign(cert, key, EVP_sha256());

    BIO* certBio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certBio, cert);
    CertificatePem out{bioText(certBio), keyPem(key)};
    BIO_free(certBio);
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

QString publicKeyHex(const QByteArray& pem, bool pkcs1) {
    EVP_PKEY* key = readKey(pem);
    // An unreadable key gives an empty string, and so does a failed encoding.
    if (!key) return QString();
    unsigned char* der = nullptr;
    // For an RSA key, i2d_PublicKey gives the PKCS#1 RSAPublicKey and i2d_PUBKEY the
    // SubjectPublicKeyInfo. With der null, OpenSSL allocates the buffer, which is freed below.
    const int len = pkcs1 ? i2d_PublicKey(key, &der) : i2d_PUBKEY(key, &der);
    const QString hex = len > 0 ? QString::fromLatin1(QByteArray(reinterpret_cast<char*>(der), len).toHex().toUpper())
                                : QString();
    OPENSSL_free(der);
    EVP_PKEY_free(key);
    return hex;
}

}  // namespace testenv
