/*
 * Checks the preferences cipher. Encrypt turns text into lowercase hex of its enciphered UTF-8
 * bytes, and Decrypt reverses it. The tests pin it with known-answer vectors, a long round trip
 * and the way Cipher::transform cycles its key.
 */
#include <gtest/gtest.h>

#include "server/PreferencesModule.h"

using PreferencesModule::Prefs;
namespace Cipher = PreferencesModule::Cipher;

namespace {

// One vector holds the plain text and the exact hex that Encrypt must give for it. PrintTo shows
// only the plain text when a case fails.
struct KnownAnswer {
    const char* plain;
    const char* hex;
    friend void PrintTo(const KnownAnswer& v, std::ostream* os) { *os << '"' << v.plain << '"'; }
};

class CipherKnownAnswer : public ::testing::TestWithParam<KnownAnswer> {};

TEST_P(CipherKnownAnswer, EncryptsToTheVectorAndBack) {
    const KnownAnswer& v = GetParam();
    EXPECT_EQ(Prefs::Encrypt(QString::fromUtf8(v.plain)), QString::fromLatin1(v.hex));
    EXPECT_EQ(Prefs::Decrypt(QString::fromLatin1(v.hex)), QString::fromUtf8(v.plain));
}

// Each UTF-8 byte becomes two hex digits. For example, "hello" is 5 bytes and gives 10 digits, the
// two-byte é gives 4 digits, and empty text gives empty hex.
INSTANTIATE_TEST_SUITE_P(Vectors, CipherKnownAnswer,
                         ::testing::Values(KnownAnswer{"", ""}, KnownAnswer{"{}", "2b2a"},
                                           KnownAnswer{"hello", "38329639a9"}, KnownAnswer{"\xc3\xa9", "93fe"}));

TEST(Cipher, BuildKeyIsTheDocumentedDefault) {
    EXPECT_EQ(Cipher::buildKey(), QByteArray("8e07c9aa2mqtvx6b093e2d5184a7ce1e0"));
}

TEST(Cipher, LongNonAsciiTextRoundTripsAsLowercaseHexOfTwiceItsBytes) {
    QString text;
    // Each round adds two-, three- and four-byte characters plus the counter, so 300 rounds pass
    // far beyond 256 bytes.
    for (int n = 0; n < 300; ++n) text += QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 ") + QString::number(n);
    const QByteArray utf8 = text.toUtf8();
    ASSERT_GT(utf8.size(), 256);  // the generator runs past one turn of its table
    const QString hex = Prefs::Encrypt(text);
    EXPECT_EQ(hex.size(), 2 * utf8.size());
    for (const QChar c : hex) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << int(c.unicode());
    EXPECT_EQ(Prefs::Decrypt(hex), text);
    EXPECT_EQ(Prefs::Encrypt(text), hex);  // nothing of one call reaches the next
}

TEST(Cipher, KeyRepeatsOverTheTableAfterItsLastCharacter) {
    // K[n] is key[n mod length], so a key and the same key twice build the same table.
    const QByteArray key = Cipher::buildKey();
    const QByteArray data = QByteArray(600, 'x') + "tail";
    // Doubling the key leaves every key[n mod length] the same, so the output matches. One extra
    // character changes the length and shifts the whole cycle, so the output differs.
    EXPECT_EQ(Cipher::transform(data, key), Cipher::transform(data, key + key));
    EXPECT_NE(Cipher::transform(data, key), Cipher::transform(data, key + key.left(1)));
}

}  // namespace
