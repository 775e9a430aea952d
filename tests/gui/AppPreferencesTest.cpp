/*
 * Tests how App::openPreferences gives the console's preferences their defaults. Each
 * parameterised case writes a preferences file into the XDG directory held by XdgGuard, opens the
 * preferences, and checks the member count and every key against either its expected value or its
 * default. The file is enciphered with Prefs::Encrypt unless the case marks it raw. Two further
 * tests cover a cut-short file, which is set aside with a ".bad" suffix, and the layout of the
 * unhandled exception report.
 */
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "app/App.h"
#include "server/PreferencesModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// The fourteen preferences the console gives defaults at start: a key that is missing, unreadable or
// null gets its default, any other stored value stays as it is.
namespace {

using testenv::XdgGuard;

// members is the size of the whole preferences object after opening, so extra stored keys raise it
// above fourteen.
struct DefaultsCase {
    const char* name;
    const char* stored;  // file content before enciphering; null: no file; "#raw:" prefix: written as is
    std::vector<std::pair<const char*, QVariant>> expect;
    size_t members;
};
// Lets gtest print a case by its name rather than by its raw bytes.
void PrintTo(const DefaultsCase& c, std::ostream* os) { *os << c.name; }

class AppPreferenceDefaults : public ::testing::TestWithParam<DefaultsCase> {};

const QStringList kKeys = {"visiblePro",       "visibleGo",        "visibleODBC",      "visibleCustomWeb",
                           "visibleWebDirect", "visibleNetworkIn", "visibleNetworkOut", "visibleCallsSec",
                           "visibleCallsInProgress", "visibleElapsedTime", "visibleWaitTime", "adminuser",
                           "adminpassword",    "statsmaxticks"};

// Every default is a QString, including "10" for statsmaxticks, so the comparison with Get expects
// string variants.
QVariant defaultOf(const QString& key) {
    if (key == "adminuser" || key == "adminpassword") return QString("");
    if (key == "statsmaxticks") return QString("10");
    return QString("true");
}

TEST_P(AppPreferenceDefaults, MissingOrNullKeysGetTheirDefaults) {
    const DefaultsCase& c = GetParam();
    XdgGuard xdg;
    if (c.stored) {
        QDir().mkpath(QFileInfo(xdg.prefsFile()).path());
        QFile f(xdg.prefsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray raw(c.stored);
        // mid(5) drops the five characters of "#raw:", so the notHex case writes plain,
        // unenciphered text.
        f.write(raw.startsWith("#raw:") ? raw.mid(5)
                                         : PreferencesModule::Prefs::Encrypt(QString::fromUtf8(raw)).toLatin1());
    }
    App::openPreferences();
    PreferencesModule::Prefs& prefs = PreferencesModule::Preferences();
    // The dump of the object is printed when the count differs.
    EXPECT_EQ(prefs.mPreferences().size(), c.members) << prefs.mPreferences().dump();
    for (const QString& key : kKeys) {
        bool overridden = false;
        // Keys named in expect skip the default check and are compared against their own values
        // below.
        for (const auto& [k, v] : c.expect) overridden |= key == k;
        if (!overridden) EXPECT_EQ(prefs.Get(key), defaultOf(key)) << key.toStdString();
    }
    for (const auto& [key, value] : c.expect) EXPECT_EQ(prefs.Get(key), value) << key;
}

// otherKeysAndKindsStay expects 16 members: the fourteen plus autorestartprocess and
// statsinterval, with the boolean false kept as a bool.
const DefaultsCase kCases[] = {
    {"noFile", nullptr, {}, 14},
    {"keptValueAndMissingKey", R"({"visibleGo":"false","adminuser":"bob"})",
     {{"visibleGo", QString("false")}, {"adminuser", QString("bob")}}, 14},
    {"nullGetsItsDefault", R"({"visiblePro":null,"statsmaxticks":null})", {}, 14},
    {"otherKeysAndKindsStay",
     R"({"statsmaxticks":"25","visibleWaitTime":"false","autorestartprocess":false,"statsinterval":"30"})",
     {{"statsmaxticks", QString("25")}, {"visibleWaitTime", QString("false")}, {"autorestartprocess", false},
      {"statsinterval", QString("30")}},
     16},
    // An empty text is a value, not a missing one.
    {"emptyTextStays", R"({"visibleCallsSec":""})", {{"visibleCallsSec", QString("")}}, 14},
    {"notHex", "#raw:this is not a preferences file", {}, 14},
    {"notJson", "adminuser=bob", {}, 14},
    {"notAnObject", R"(["adminuser","bob"])", {}, 14},
};

// Each case's name becomes the test name suffix, so it must stay a valid gtest identifier.
INSTANTIATE_TEST_SUITE_P(Files, AppPreferenceDefaults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DefaultsCase>& info) { return info.param.name; });

TEST(AppPreferences, AFileThatCannotBeReadIsSetAsideAndTheNameIsForgotten) {
    XdgGuard xdg;
    QDir().mkpath(QFileInfo(xdg.prefsFile()).path());
    QFile f(xdg.prefsFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The enciphering itself is whole; only the JSON inside is cut short, so the failure comes
    // from parsing.
    f.write(PreferencesModule::Prefs::Encrypt(R"({"adminuser":"bob")").toLatin1());  // cut short
    f.close();
    App::openPreferences();
    EXPECT_EQ(PreferencesModule::Preferences().Get("adminuser"), QString(""));
    EXPECT_TRUE(QFile::exists(xdg.prefsFile() + ".bad"));
}

TEST(AppPreferences, TheUnhandledExceptionReportIsTypeBlankLineThenOneFramePerLine) {
    EXPECT_EQ(App::unhandledExceptionMessage("std::out_of_range", {"a()", "b()"}), "std::out_of_range\n\na()\nb()");
    // An empty frame list still leaves the blank line after the type.
    EXPECT_EQ(App::unhandledExceptionMessage("X", {}), "X\n\n");
}

}  // namespace
