/*
 * Reads a signed update packet. CheckPacket decodes the raw bytes as UTF-8, and SeparatePacket
 * splits off the first line, which must be "UPDT " followed by a hexadecimal signature. DecodeHex
 * reads that signature, and VerifySignature checks it with OpenSSL against the body in up to four
 * line-end forms. The result carries the body form that verified, or else the error text from
 * UpdaterLocale.
 */
#include "update/FeedPacket.h"

#include "update/UpdaterLocale.h"

#include <QRegularExpression>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

namespace Updater {

void SeparatePacket(const QString& data, QString& firstLine, QString& rest) {
    // \R takes CR LF as one break, so "UPDT ab\r\n{}" gives "UPDT ab" and "{}", and the body never
    // starts with a stray LF.
    static const QRegularExpression rx(QStringLiteral(R"(\A([^\r\n]*)\R([\s\S]*)\z)"));
    const QRegularExpressionMatch m = rx.match(data);
    if (m.hasMatch()) {
        firstLine = m.captured(1);
        rest = m.captured(2);
    } else {
        firstLine = data;
        rest.clear();
    }
}

bool DecodeHex(const QString& text, QByteArray& bytes) {
    bytes.clear();
    // An empty string passes and yields no bytes; the callers reject an empty key or signature.
    if (text.size() % 2 != 0) return false;
    for (QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    bytes = QByteArray::fromHex(text.toLatin1());
    return true;
}

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::unique_ptr<EVP_PKEY, PkeyFree> readKey(const QByteArray& der) {
    const auto* begin = reinterpret_cast<const unsigned char*>(der.constData());
    const unsigned char* p = begin;
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, long(der.size()));
    // A SubjectPublicKeyInfo reading must use every byte. A failure or trailing bytes send it to
    // the PKCS#1 RSAPublicKey reading, which must also use every byte.
    if (!key || p != begin + der.size()) {
        EVP_PKEY_free(key);
        p = begin;
        key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, long(der.size()));
        if (key && p != begin + der.size()) {
            EVP_PKEY_free(key);
            key = nullptr;
        }
    }
    // A SubjectPublicKeyInfo for another algorithm parses above and is refused here.
    if (key && EVP_PKEY_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        key = nullptr;
    }
    return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

QString withLineEnds(const QString& text, const QString& ending) {
    static const QRegularExpression anyBreak(QStringLiteral(R"(\r\n|\r|\n)"));
    QString copy = text;
    // CR LF comes first in the alternation so that it becomes one ending, not two: "a\r\nb\rc"
    // with "\n" gives "a\nb\nc".
    return copy.replace(anyBreak, ending);
}

}  // namespace

bool VerifySignature(const QByteArray& data, const QByteArray& signature, const QString& publicKeyHex) {
    QByteArray der;
    if (!DecodeHex(publicKeyHex.trimmed(), der) || der.isEmpty() || signature.isEmpty()) return false;
    auto key = readKey(der);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key.get()) != 1) return false;
    // Fixing PKCS #1 v1.5 padding means a PSS signature does not verify.
    if (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1) return false;
    const int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                                    size_t(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()),
                                    size_t(data.size()));
    // Only 1 means a valid signature; 0 and negative error codes both fail.
    return ok == 1;
}

PacketCheck CheckPacket(const QByteArray& raw, const QString& publicKeyHex) {
    PacketCheck check;
    if (raw.isEmpty()) {
        check.error = UpdaterLocale::kErrorNoUpdateData();
        return check;
    }
    // Bytes that are not valid UTF-8 decode to replacement characters, and it is the re-encoded
    // text that gets verified.
    const QString text = QString::fromUtf8(raw);
    QString firstLine, body;
    SeparatePacket(text, firstLine, body);
    if (!firstLine.startsWith(QLatin1String("UPDT "))) {
        check.error = UpdaterLocale::kErrorIncorrectPacketMarker();
        return check;
    }
    QByteArray signature;
    // A signature that is not strict hexadecimal skips verification and ends in the signature
    // error, the same as a wrong one.
    if (DecodeHex(firstLine.mid(5).trimmed(), signature)) {
        const QString forms[] = {body, withLineEnds(body, QStringLiteral("\n")), withLineEnds(body, QStringLiteral("\r")),
                                 withLineEnds(body, QStringLiteral("\r\n"))};
        // The first form that verifies wins, starting with the body as received.
        for (const QString& form : forms) {
            if (VerifySignature(form.toUtf8(), signature, publicKeyHex)) {
                check.verified = true;
                check.body = form;  // what is read is what was signed
                return check;
            }
        }
    }
    check.error = UpdaterLocale::kErrorIncorrectPacketSignature();
    return check;
}

}  // namespace Updater
