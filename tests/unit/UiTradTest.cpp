/*
 * Checks the text catalogue: each Trad accessor gives its exact English text unless a translation
 * is registered under the full "Trad." key for the asked language. An empty language means the
 * default QLocale. The fixture clears added translations and resets the default locale after each
 * test, since both are shared.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "ui/Trad.h"

namespace {

// One accessor, the key it must look up and the English it falls back to.
struct Text {
    QString (*fn)(const QString&);
    const char* key;
    const char* english;
};

const Text kTexts[] = {
    {Trad::about, "Trad.about", "About Quorvel Console"},
    {Trad::analyse, "Trad.analyse", "ANALYSIS"},
    {Trad::authentication, "Trad.authentication", "Authentication..."},
    {Trad::darkmode, "Trad.darkmode", "Dark Mode"},
    {Trad::dend, "Trad.dend", "END"},
    {Trad::errorauthenticate, "Trad.errorauthenticate", "Authenticate error"},
    {Trad::errorpasswordmissing, "Trad.errorpasswordmissing", "Password is required"},
    {Trad::errorusermissing, "Trad.errorusermissing", "User is required"},
    {Trad::login, "Trad.login", "LOGIN"},
    {Trad::maxgraphticks, "Trad.maxgraphticks", "Max Graph Ticks"},
    {Trad::maxlogsize, "Trad.maxlogsize", "Max Log Size (MB)"},
    {Trad::nofilemakerserverfound, "Trad.nofilemakerserverfound",
     "No valid FileMaker installation were found. FileMaker Server 17 or above is required."},
    {Trad::password, "Trad.password", "Password"},
    {Trad::start, "Trad.start", "START"},
    {Trad::statsinterval, "Trad.statsinterval", "Stats Interval (Sec)"},
    {Trad::systemstats, "Trad.systemstats", "SYSTEM STATISTICS"},
    {Trad::user, "Trad.user", "Console admin account name"},
};

class TextCatalogue : public ::testing::Test {
protected:
    void TearDown() override {
        Trad::clearTranslations();
        QLocale::setDefault(QLocale::system());
    }
};

TEST_F(TextCatalogue, EveryTextDefaultsToItsExactEnglish) {
    for (const Text& t : kTexts) {
        SCOPED_TRACE(t.key);
        EXPECT_EQ(t.fn(QString()), QString::fromUtf8(t.english));
        // "fr" with nothing registered still gives English.
        EXPECT_EQ(t.fn(QStringLiteral("fr")), QString::fromUtf8(t.english));
    }
}

TEST_F(TextCatalogue, LooksUpTheFullKeyInTheGivenLanguage) {
    for (const Text& t : kTexts) {
        const QString key = QString::fromLatin1(t.key);
        Trad::addTranslation(QStringLiteral("fr"), key, QStringLiteral("fr:") + key);
        // The bare name is not the key.
        Trad::addTranslation(QStringLiteral("de"), key.mid(5), QStringLiteral("wrong"));
    }
    for (const Text& t : kTexts) {
        SCOPED_TRACE(t.key);
        EXPECT_EQ(t.fn(QStringLiteral("fr")), QStringLiteral("fr:") + QString::fromLatin1(t.key));
        // "fr_CA" has no entry of its own and gets the "fr" text, so a region falls back to its
        // language.
        EXPECT_EQ(t.fn(QStringLiteral("fr_CA")), QStringLiteral("fr:") + QString::fromLatin1(t.key));
        EXPECT_EQ(t.fn(QStringLiteral("de")), QString::fromUtf8(t.english));
    }
}

TEST_F(TextCatalogue, EmptyLanguageMeansTheCurrentOne) {
    Trad::addTranslation(QStringLiteral("de"), QStringLiteral("Trad.login"), QStringLiteral("ANMELDEN"));
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(Trad::login(QString()), QStringLiteral("ANMELDEN"));
    // dend has no German entry, so even in the current language it falls back to English.
    EXPECT_EQ(Trad::dend(QString()), QStringLiteral("END"));
    QLocale::setDefault(QLocale(QStringLiteral("en_GB")));
    // Changing the default locale takes effect on the next call; nothing is kept from the earlier
    // lookup.
    EXPECT_EQ(Trad::login(QString()), QStringLiteral("LOGIN"));
}

}  // namespace
