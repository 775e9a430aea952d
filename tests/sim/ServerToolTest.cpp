// The fmsadmin runner against the simulator's fake tool: exact argument lists, results and settings.
#include "ServerSimSupport.h"
#include "server/FmApiController.h"
#include "server/FmServerController.h"
#include "server/ServerContext.h"

#include <QElapsedTimer>

using namespace serversim;
using FmServerModule::FmApiController;
using FmServerModule::FmServerController;
using FmServerModule::ServerContext;

namespace {

// Fixture for the fmsadmin runner tests: each test starts its own simulator with the credentials
// given, and learns the install folder through an Admin API login before any runner is used. The
// runners take that folder from ServerContext, which is one shared instance, so it is cleared
// first.
class ToolSim : public ::testing::Test {
protected:
    // A simulator whose install folder holds a blank; the folder is learnt as a login learns it.
    void start(const QString& user = "admin", const QString& password = "pw") {
        testenv::FmsSim::Options o;
        o.user = user;
        o.password = password;
        // The suffix puts a space into the install folder's path, so the runner has to cope with a
        // folder that a plain word split would break.
        o.rootSuffix = " with blank";
        sim = std::make_unique<testenv::FmsSim>(o);
        ASSERT_TRUE(sim->started());
        // Cleared so the check below can only pass if this login set the folder, not one left by
        // an earlier test.
        ServerContext::instance().folderURL.clear();
        FmApiController api("127.0.0.1", sim->adminPort(), sim->legacyPort(), 2);
        ASSERT_NE(api.getServerFolder(user, password), QString("error"));
        ASSERT_TRUE(ServerContext::instance().folderURL.contains("with\\ blank"));
    }
    // Returns null JSON when nothing has run yet, so a comparison with it fails instead of
    // indexing an empty list.
    json lastArgv() const {
        const json runs = sim->fmsadminRuns();
        return runs.empty() ? json() : runs.back()["argv"];
    }
    std::unique_ptr<testenv::FmsSim> sim;
};

TEST_F(ToolSim, EveryRunnerHandsTheToolItsExactArguments) {
    start();
    FmServerController tool("admin", "pw", true, "");
    struct Case {
        const char* what;
        std::function<bool()> run;
        json argv;
        bool ok = true;
    };
    const json cred = {"-u", "admin", "-p", "pw"};
    // Puts the credentials after the command words, the order every runner except verify uses; the
    // verify cases spell their lists out because there the names come last.
    auto with = [&](json words) {
        for (const auto& w : cred) words.push_back(w);
        return words;
    };
    const Case cases[] = {
        {"check", [&] { return tool.checkCredentials(); }, with({"GET", "SERVERCONFIG"})},
        {"config", [&] { return tool.getServerConfig(); }, with({"GET", "SERVERCONFIG"})},
        {"stats on", [&] { return tool.setServerStats(true); }, with({"enable", "SERVERSTATS"})},
        {"stats off", [&] { return tool.setServerStats(false); }, with({"disable", "SERVERSTATS"})},
        {"top calls on", [&] { return tool.setTopCallStats(true); }, with({"enable", "TOPCALLSTATS"})},
        {"top calls off", [&] { return tool.setTopCallStats(false); }, with({"disable", "TOPCALLSTATS"})},
        {"interval", [&] { return tool.setServerStatsInterval("15"); },
         with({"set", "serverconfig", "statsinterval=15"})},
        {"log size", [&] { return tool.setServerStatsMaxLog("60"); }, with({"set", "serverconfig", "LOGSIZE=60"})},
        {"verify two", [&] { return tool.verifyDatabase({"Contacts", "Archive 2019"}); },
         json{"VERIFY", "-y", "-u", "admin", "-p", "pw", "Contacts", "Archive 2019"}},
        {"verify none", [&] { return tool.verifyDatabase({}); },
         json{"VERIFY", "-y", "-u", "admin", "-p", "pw", ""}, false},  // the tool knows no database ""
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counting before the run means each case must add exactly one run; a runner that ran
        // twice, or never, fails the ASSERT.
        const std::size_t before = sim->fmsadminRuns().size();
        EXPECT_EQ(c.run(), c.ok) << tool.lastOutput().toStdString();
        const json runs = sim->fmsadminRuns();
        ASSERT_EQ(runs.size(), before + 1);
        EXPECT_EQ(runs.back()["argv"], c.argv);
        // Nothing goes to the tool on standard input; the credentials travel only in argv.
        EXPECT_EQ(runs.back()["stdin"], "");
        EXPECT_EQ(runs.back()["exit"] == 0, c.ok);
    }
}

TEST_F(ToolSim, SettingsAndSwitchesReachTheServer) {
    start();
    FmServerController tool("admin", "pw");
    ASSERT_TRUE(tool.checkCredentials());
    // The values come from the simulator's defaults, 40 and 30, read out of the check's output.
    EXPECT_EQ(tool.LogSize, QString("40"));
    EXPECT_EQ(tool.StatsInterval, QString("30"));

    ASSERT_TRUE(tool.setServerStatsInterval("10"));
    ASSERT_TRUE(tool.setServerStatsMaxLog("25"));
    EXPECT_TRUE(tool.getServerConfig());
    EXPECT_EQ(tool.LogSize, QString("40"));  // only checkCredentials reads the output
    // Only a second check picks up the values the two setters changed.
    ASSERT_TRUE(tool.checkCredentials());
    EXPECT_EQ(tool.LogSize, QString("25"));
    EXPECT_EQ(tool.StatsInterval, QString("10"));

    ASSERT_TRUE(tool.setServerStats(false));
    EXPECT_EQ(sim->state()["statistics"]["enabled"], false);
    ASSERT_TRUE(tool.setServerStats(true));
    EXPECT_EQ(sim->state()["statistics"]["enabled"], true);
    // A value the tool refuses is a failure.
    EXPECT_FALSE(tool.setServerStatsInterval("abc"));
}

TEST_F(ToolSim, NamesAndPasswordsWithShellCharactersArriveIntact) {
    // Quotes, $, backticks, backslashes and spaces would be expanded or split if a shell stood
    // between the runner and the tool. The exact argv below shows that each one arrived as a
    // single word.
    const QString user = "ad min\"$HOME`id`\\";
    const QString password = "p w\"$(true)`x`\\ 'q'";
    start(user, password);
    FmServerController tool(user, password);
    EXPECT_TRUE(tool.checkCredentials()) << tool.lastOutput().toStdString();
    EXPECT_EQ(lastArgv(), (json{"GET", "SERVERCONFIG", "-u", user.toStdString(), "-p", password.toStdString()}));
    // Only the last argument is checked here, not whether the verify succeeded.
    tool.verifyDatabase({"My \"$db`\\"});
    EXPECT_EQ(lastArgv().back(), "My \"$db`\\");
}

TEST_F(ToolSim, OnlyExitCodeZeroIsSuccessAndValuesChangeOnlyThen) {
    start();
    struct Case {
        const char* what;
        json faults;
        QString password;
        bool ok;
        QString logSize, statsInterval;  // after the check, starting from "40" and "30"
    };
    // A wrong password, or a non-zero exit even with readable values in the output, leaves both
    // values as they were. Spaces around a number are trimmed, and it ends at the first bracket or
    // at the line's end: "LogSize =  12  [default: 40]" gives "12". A value that is not a number,
    // an empty value, and "DebugLogSize" are all ignored.
    const Case cases[] = {
        {"wrong password", json::object(), "nope", false, "40", "30"},
        {"error exit with markers", {{"fmsadmin GET SERVERCONFIG", {{"exit", 3}, {"output", "LogSize = 99 [default: 40]"}}}},
         "pw", false, "40", "30"},
        {"output without markers", {{"fmsadmin GET SERVERCONFIG", {{"output", "Server Configuration:\n"}}}}, "pw", true,
         "40", "30"},
        {"a value up to its line's end",
         {{"fmsadmin GET SERVERCONFIG", {{"output", "StatsInterval = 5 [default: 30]\nLogSize = 70\n"}}}}, "pw", true,
         "70", "5"},
        {"the number up to the bracket",
         {{"fmsadmin GET SERVERCONFIG", {{"output", "LogSize =  12  [default: 40] [default: 1]\nStatsInterval = 2 [default"}}}},
         "pw", true, "12", "2"},
        {"no number, or another setting's line",
         {{"fmsadmin GET SERVERCONFIG", {{"output", "DebugLogSize = 5 [default: 5]\nLogSize = big\nStatsInterval =\n"}}}},
         "pw", true, "40", "30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No faults for the first check, so every case starts from the default values.
        sim->setFaults(json::object());
        FmServerController tool("admin", "pw");
        ASSERT_TRUE(tool.checkCredentials());
        ASSERT_EQ(tool.LogSize, QString("40"));
        sim->setFaults(c.faults);
        // Only the password changes between the two checks; the "wrong password" case relies on
        // this.
        tool.setCredentials("admin", c.password, true, "");
        EXPECT_EQ(tool.checkCredentials(), c.ok) << tool.lastOutput().toStdString();
        EXPECT_EQ(tool.LogSize, c.logSize);
        EXPECT_EQ(tool.StatsInterval, c.statsInterval);
    }
}

TEST_F(ToolSim, AToolThatHangsPastTheTimeOutIsAFailure) {
    start();
    // Every tool run is held for 10 s; finishing under 9 s shows the runner gave up by itself.
    sim->setFaults({{"fmsadmin", {{"delayMs", 10000}}}});
    FmServerController tool("admin", "pw", true, "", 500);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(tool.setServerStats(true));
    EXPECT_LT(clock.elapsed(), 9000);
}

TEST_F(ToolSim, AMissingToolOrFolderIsAFailure) {
    start();
    FmServerController tool("admin", "pw");
    // A tool that has never had a successful check and points at a folder that does not exist
    // reads no values at all.
    ServerContext::instance().folderURL = "/no/such/install\\ folder/";
    EXPECT_FALSE(tool.checkCredentials());
    EXPECT_TRUE(tool.LogSize.isEmpty());
    ServerContext::instance().folderURL.clear();  // before any login
    EXPECT_FALSE(tool.setServerStats(true));
    // The login in start() used the Admin API, not the tool, so an empty record shows that neither
    // call ran the fake tool.
    EXPECT_TRUE(sim->fmsadminRuns().empty());
}

}  // namespace
