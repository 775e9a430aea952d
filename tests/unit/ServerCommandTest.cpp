/*
 * Checks three things: the argument lists FmsadminArgs builds for the server's admin tool,
 * cutSetting reading a whole-number setting from that tool's output, and FmServerController's
 * credential handling. Arguments are separate words, so a name or password holding blanks, quotes
 * or shell characters stays one word. setCredentials changes only username and password and leaves
 * other fields such as LogSize alone.
 */
#include <gtest/gtest.h>

#include "server/FmServerController.h"

using namespace FmServerModule;

namespace {

TEST(FmsadminArgs, EachRunnerGivesTheWordsOfItsCommandLine) {
    const QString u = "admin", p = "pw";
    struct Case {
        const char* what;
        QStringList args;
        QStringList expected;
    };
    // Each list ends with "-u", name, "-p", password, except verify, which puts the file names
    // after them. The letter case of each verb and keyword is compared exactly.
    const Case cases[] = {
        {"config", FmsadminArgs::getServerConfig(u, p), {"GET", "SERVERCONFIG", "-u", u, "-p", p}},
        {"stats on", FmsadminArgs::serverStats(true, u, p), {"enable", "SERVERSTATS", "-u", u, "-p", p}},
        {"stats off", FmsadminArgs::serverStats(false, u, p), {"disable", "SERVERSTATS", "-u", u, "-p", p}},
        {"top on", FmsadminArgs::topCallStats(true, u, p), {"enable", "TOPCALLSTATS", "-u", u, "-p", p}},
        {"top off", FmsadminArgs::topCallStats(false, u, p), {"disable", "TOPCALLSTATS", "-u", u, "-p", p}},
        {"interval", FmsadminArgs::statsInterval("30", u, p),
         {"set", "serverconfig", "statsinterval=30", "-u", u, "-p", p}},
        {"log size", FmsadminArgs::logSize("40", u, p), {"set", "serverconfig", "LOGSIZE=40", "-u", u, "-p", p}},
        {"verify one", FmsadminArgs::verify({"Sales.fmp12"}, u, p),
         {"VERIFY", "-y", "-u", u, "-p", p, "Sales.fmp12"}},
        {"verify two", FmsadminArgs::verify({"A b.fmp12", "C"}, u, p),
         {"VERIFY", "-y", "-u", u, "-p", p, "A b.fmp12", "C"}},
        // The empty quoted word the command line always ended with.
        {"verify none", FmsadminArgs::verify({}, u, p), {"VERIFY", "-y", "-u", u, "-p", p, ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.args, c.expected) << c.what;
}

TEST(FmsadminArgs, CredentialsStaySingleWordsWhateverTheyHold) {
    const QString name = "ad min\"$`\\";
    const QString password = "p w\"$(x)`id`\\n'";
    const QStringList args = FmsadminArgs::getServerConfig(name, password);
    // The expected words are GET, SERVERCONFIG, -u, name, -p and password, so the name is at index
    // 3 and the password at index 5, unchanged.
    ASSERT_EQ(args.size(), 6);
    EXPECT_EQ(args[3], name);
    EXPECT_EQ(args[5], password);
}

// A setting is read from the line that starts with its name, up to the line's end or "[", and only
// when a whole number stands there.
TEST(CutSetting, ReadsTheNumberOnTheLineThatStartsWithTheName) {
    struct Case {
        const char* output;
        const char* marker;
        std::optional<QString> value;
    };
    // The marker must start a line, so "DebugLogSize = " does not match "LogSize = ". The marker's
    // letter case must match. A carriage return before the line end is dropped. "12 MB", "-3" and
    // an empty value are not whole numbers and give no value.
    const Case cases[] = {
        {"LogSize = 40 [default: 40]\nStatsInterval = 30 [default: 30]\n", "LogSize = ", QString("40")},
        {"LogSize = 40 [default: 40]\nStatsInterval = 30 [default: 30]\n", "StatsInterval = ", QString("30")},
        // Without its "[default" the value ends with its line, not at the next line's marker.
        {"StatsInterval = 60\nCacheSize = 512 [default: 512]\n", "StatsInterval = ", QString("60")},
        {"LogSize = 40", "LogSize = ", QString("40")},
        {"LogSize = 40\r\nStatsInterval = 30\r\n", "StatsInterval = ", QString("30")},
        // A longer name ending in the same words is another setting.
        {"DebugLogSize = 5 [default: 5]\nLogSize = 40 [default: 40]", "LogSize = ", QString("40")},
        {"DebugLogSize = 5 [default: 5]\n", "LogSize = ", std::nullopt},
        {"A [default: 1]\nLogSize = 25 [default: 40] [default: x]", "LogSize = ", QString("25")},
        // Only a whole number is a value.
        {"LogSize =  12 MB  [default: 40]", "LogSize = ", std::nullopt},
        {"LogSize =  [default: 40]", "LogSize = ", std::nullopt},
        {"LogSize = -3 [default: 40]", "LogSize = ", std::nullopt},
        {"Logsize = 40 [default: 40]", "LogSize = ", std::nullopt},
        {"[default: 1] LogSize = 40", "LogSize = ", std::nullopt},
        {"", "StatsInterval = ", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cutSetting(QString::fromUtf8(c.output), QString::fromUtf8(c.marker)), c.value)
            << c.output << " / " << c.marker;
}

TEST(FmServerController, CredentialsChangeOnlyNameAndPassword) {
    FmServerController a("admin", "pw", true, "");
    FmServerController b("admin", "pw", false, "anything");
    EXPECT_EQ(a.username, b.username);
    EXPECT_EQ(a.password, b.password);
    // The constructor's last two arguments leave name and password alone; the timeout here is
    // 20000 ms.
    EXPECT_EQ(a.timeoutMs(), 20000);
    a.LogSize = "40";
    // setCredentials replaces only name and password; the LogSize set just before survives.
    a.setCredentials("other", "secret", false, "x");
    EXPECT_EQ(a.username, QString("other"));
    EXPECT_EQ(a.password, QString("secret"));
    EXPECT_EQ(a.LogSize, QString("40"));
}

}  // namespace
