#pragma once
#include <QByteArray>
#include <QString>

// Keys and certificates made when they are needed (at test or build time), never kept in the tree.
// OpenSSL and QtCore only, so a build-time tool can use them too.
namespace testenv {

// A new 2048-bit RSA private key, PEM.
QByteArray newRsaKeyPem();

struct CertificatePem {
    QByteArray certificate;
    QByteArray key;
};
// A new self-signed CA certificate for 127.0.0.1 and localhost, valid from an hour ago for `days` days.
CertificatePem newLocalCertificate(int days);

// The public half of a PEM private key in hexadecimal (upper case): DER SubjectPublicKeyInfo, or PKCS#1.
QString publicKeyHex(const QByteArray& keyPem, bool pkcs1 = false);

}  // namespace testenv
