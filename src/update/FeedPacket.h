#pragma once
#include <QByteArray>
#include <QString>

// The signed update feed: "UPDT " and the hexadecimal signature on the first line, the JSON body after.
namespace Updater {

// Splits the document at its first line break (CR LF, LF or CR); without one, all of it is the first line.
void SeparatePacket(const QString& data, QString& firstLine, QString& rest);

// True when `signature` is an RSASSA-PKCS1-v1_5 SHA-256 signature of `data` by the key whose DER
// (SubjectPublicKeyInfo or PKCS#1) is given in hexadecimal. A key or signature that cannot be read
// does not verify.
bool VerifySignature(const QByteArray& data, const QByteArray& signature, const QString& publicKeyHex);

// Strict hexadecimal: an even number of hexadecimal digits and nothing else; false otherwise.
bool DecodeHex(const QString& text, QByteArray& bytes);

struct PacketCheck {
    bool verified = false;
    QString body;   // the body in the form that verified
    QString error;  // the failure's text otherwise
};
// Checks the marker and the signature, trying the body as received, then with LF, CR and CR LF line ends.
PacketCheck CheckPacket(const QByteArray& raw, const QString& publicKeyHex);

}  // namespace Updater
