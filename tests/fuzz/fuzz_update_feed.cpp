// The signed update feed. An even first byte hands the rest over as the feed as fetched (marker line,
// signature, body); an odd one as the body, which this run signs with a key of its own, so the reading
// of the verified JSON is reached. No feed as fetched verifies (it holds no signature by the key); a body
// that is UTF-8 and signed by the key does.
#include "FuzzSupport.h"

#include "update/FeedPacket.h"
#include "update/UpdateChecker.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace {

// A key made for this run only; none is ever written down.
struct TestKey {
    EVP_PKEY* key = EVP_RSA_gen(1024);
    QString publicHex;
    TestKey() {
        unsigned char* der = nullptr;
        const int length = i2d_PUBKEY(key, &der);
        publicHex = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(der), length).toHex());
        OPENSSL_free(der);
    }
    QByteArray sign(const QByteArray& data) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_PKEY_CTX* pctx = nullptr;
        size_t length = 0;
        QByteArray signature;
        if (EVP_DigestSignInit(ctx, &pctx, EVP_sha256(), nullptr, key) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1 &&
            EVP_DigestSign(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(data.constData()),
                           size_t(data.size())) == 1) {
            signature.resize(qsizetype(length));
            EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                           reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
        }
        EVP_MD_CTX_free(ctx);
        return signature;
    }
};

const TestKey& testKey() {
    static const TestKey key;
    return key;
}

// The checker that reads what verified; it offers nothing to a window.
Updater::UpdateChecker& checker() {
    static Updater::UpdateChecker* c = [] {
        auto* made = new Updater::UpdateChecker(fuzz::folder(), QStringLiteral("Updater_Preferences"));
        made->AllowedInteraction = 0;
        return made;
    }();
    return *c;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startQt();
    testKey();
    checker();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool signHere = data[0] & 1;
    const QByteArray rest = fuzz::bytes(data + 1, size - 1);
    const QByteArray raw = signHere ? "UPDT " + testKey().sign(rest).toHex() + '\n' + rest : rest;

    const Updater::PacketCheck check = Updater::CheckPacket(raw, testKey().publicHex);
    if (!signHere) FUZZ_CHECK(!check.verified);
    if (signHere && QString::fromUtf8(rest).toUtf8() == rest) FUZZ_CHECK(check.verified);
    if (!check.verified) {
        FUZZ_CHECK(!check.error.isEmpty());
        return 0;
    }
    checker().TestUpdate(check.body);
    return 0;
}
