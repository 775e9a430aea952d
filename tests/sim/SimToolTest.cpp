// The fake fmsadmin: argument handling, the account, each command's effect on the shared state, records.
#include "SimTestUtil.h"

#include <QElapsedTimer>
#include <QProcess>

using namespace simtest;

namespace {
// The default account is appended to the tool commands here.
const QStringList kAccount{"-u", "admin", "-p", "pw"};
}

// The user name has a space and the password has quotes, a dollar sign, backquotes, a backslash
// and "$(x)". The recorded argv must match the list passed to `runTool` exactly.
TEST(SimTool, SpecialCharactersArriveIntact) {
    FmsSim::Options o;
    o.user = "Jean Dupont";
    o.password = "a b\"c$d`e\\f 'g' $(x)";
    FmsSim sim(o);
    ASSERT_TRUE(sim.started());
    const QStringList args{"GET", "SERVERCONFIG", "-u", o.user, "-p", o.password};
    auto r = sim.runTool(args);
    EXPECT_EQ(r.exit, 0) << r.output.toStdString();
    json runs = sim.fmsadminRuns();
    ASSERT_EQ(runs.size(), 1u);
    json expected = json::array();
    for (const QString& a : args) expected.push_back(a.toStdString());
    EXPECT_EQ(runs[0]["argv"], expected);
    EXPECT_EQ(runs[0]["exit"], 0);
    // A password that differs only in one special character is refused.
    EXPECT_NE(sim.runTool({"GET", "SERVERCONFIG", "-u", o.user, "-p", "a b\"c$d`e\\\\f 'g' $(x)"}).exit, 0);
}

TEST(SimTool, AccountChecks) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    struct Case {
        const char* name;
        QStringList args;
        bool ok;
    };
    // Of these cases, START SERVER is the only one allowed without an account; a wrong account
    // refuses even that.
    const Case cases[] = {
        {"right account", QStringList{"GET", "SERVERCONFIG"} + kAccount, true},
        {"long options", {"GET", "SERVERCONFIG", "--username", "admin", "--password", "pw"}, true},
        {"long options with =", {"GET", "SERVERCONFIG", "--username=admin", "--password=pw"}, true},
        {"options first", {"-u", "admin", "-p", "pw", "get", "serverconfig"}, true},
        {"wrong password", {"GET", "SERVERCONFIG", "-u", "admin", "-p", "PW"}, false},
        {"wrong user", {"GET", "SERVERCONFIG", "-u", "Admin", "-p", "pw"}, false},
        {"no password", {"GET", "SERVERCONFIG", "-u", "admin"}, false},
        {"no account", {"GET", "SERVERCONFIG"}, false},
        {"start server without account", {"START", "SERVER"}, true},
        {"start server with a wrong account", {"START", "SERVER", "-u", "admin", "-p", "x"}, false},
        {"stop server without account", {"STOP", "SERVER", "-y"}, false},
        {"start fmse without account", {"START", "FMSE", "-y"}, false},
    };
    for (const Case& c : cases) {
        auto r = sim.runTool(c.args);
        // For passing cases only the absence of error 212 is checked, since START SERVER on a
        // running server fails for another reason.
        if (c.ok) {
            // START SERVER on a running server is refused for its state, not for the account.
            EXPECT_FALSE(r.output.contains("Error: 212")) << c.name << ": " << r.output.toStdString();
        } else {
            EXPECT_EQ(r.exit, 212) << c.name;
            EXPECT_TRUE(r.output.contains("Error: 212 (Invalid user account and/or password")) << c.name;
        }
    }
    // Refused runs are recorded too: one record for each of the 12 cases.
    EXPECT_EQ(sim.fmsadminRuns().size(), std::size(cases));
}

TEST(SimTool, UnknownCommandsAndBadParameters) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    struct Case {
        QStringList args;
        int exit;
        const char* text;
    };
    // An unknown command exits 248. Missing or unknown parameters, a stray option and a `-u`
    // without its value exit 17, and no arguments at all prints the usage with 17.
    const Case cases[] = {
        {QStringList{"FROBNICATE"} + kAccount, 248, "Error: 11000"},
        {QStringList{"START"} + kAccount, 17, "Error: 10001"},
        {QStringList{"START", "TOASTER"} + kAccount, 17, "Error: 10001"},
        {QStringList{"ENABLE", "EVERYTHING"} + kAccount, 17, "Error: 10001"},
        {QStringList{"GET", "BACKUPTIME"} + kAccount, 17, "Error: 10001"},
        {QStringList{"GET", "SERVERCONFIG", "-q"} + kAccount, 17, "Error: 10001"},
        {{"GET", "SERVERCONFIG", "-u"}, 17, "Error: 10001"},
        {{}, 17, "Usage:"},
    };
    for (const Case& c : cases) {
        auto r = sim.runTool(c.args);
        EXPECT_EQ(r.exit, c.exit) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.output.contains(c.text)) << r.output.toStdString();
    }
}

TEST(SimTool, GetServerConfigShowsLogSizeAndInterval) {
    FmsSim::Options o;
    o.interval = 12;
    FmsSim sim(o);
    ASSERT_TRUE(sim.started());
    auto r = sim.runTool(QStringList{"GET", "SERVERCONFIG"} + kAccount);
    EXPECT_EQ(r.exit, 0);
    // The output shows each setting's current value next to its default: LogSize at 40 by default,
    // and StatsInterval at 12 against a default of 30.
    EXPECT_TRUE(r.output.contains("LogSize = 40 [default: 40]")) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains("StatsInterval = 12 [default: 30]")) << r.output.toStdString();
    // Nothing before them holds the markers the console searches for.
    EXPECT_EQ(r.output.indexOf("LogSize = "), r.output.indexOf("\nLogSize = ") + 1);
    EXPECT_EQ(r.output.indexOf("StatsInterval = "), r.output.indexOf("\nStatsInterval = ") + 1);
}

TEST(SimTool, SetServerConfigValidatesAndApplies) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    struct Case {
        const char* setting;
        int exit;
        int interval, logSize;  // state afterwards
    };
    // The rows run in order and the state carries over, so each row gives the state after it.
    // Names match in any case. Zero, negative, non-numeric, empty, 1001, a fraction, an unknown
    // key and a missing "=" all exit 17 and leave 300 and 100 in place.
    const Case cases[] = {
        {"statsinterval=5", 0, 5, 40},     {"LOGSIZE=100", 0, 5, 100},    {"StatsInterval=300", 0, 300, 100},
        {"statsinterval=0", 17, 300, 100}, {"statsinterval=-3", 17, 300, 100}, {"statsinterval=abc", 17, 300, 100},
        {"statsinterval=", 17, 300, 100},  {"logsize=1001", 17, 300, 100}, {"logsize=5.5", 17, 300, 100},
        {"cachesize=10", 17, 300, 100},    {"statsinterval", 17, 300, 100},
    };
    for (const Case& c : cases) {
        auto r = sim.runTool(QStringList{"set", "serverconfig", c.setting} + kAccount);
        EXPECT_EQ(r.exit, c.exit) << c.setting << ": " << r.output.toStdString();
        json st = sim.state()["statistics"];
        EXPECT_EQ(st["statsInterval"], c.interval) << c.setting;
        EXPECT_EQ(st["logSize"], c.logSize) << c.setting;
    }
    auto r = sim.runTool(QStringList{"GET", "SERVERCONFIG"} + kAccount);
    EXPECT_TRUE(r.output.contains("LogSize = 100 [default: 40]"));
    EXPECT_TRUE(r.output.contains("StatsInterval = 300 [default: 30]"));
    // Two settings in one run: a bad one keeps the good one from applying too.
    EXPECT_NE(sim.runTool(QStringList{"SET", "SERVERCONFIG", "STATSINTERVAL=7", "LOGSIZE=0"} + kAccount).exit, 0);
    EXPECT_EQ(sim.state()["statistics"]["statsInterval"], 300);
    // With both settings valid, both apply in one run.
    EXPECT_EQ(sim.runTool(QStringList{"SET", "SERVERCONFIG", "STATSINTERVAL=7", "LOGSIZE=9"} + kAccount).exit, 0);
    EXPECT_EQ(sim.state()["statistics"]["statsInterval"], 7);
    EXPECT_EQ(sim.state()["statistics"]["logSize"], 9);
}

TEST(SimTool, EnableAndDisableStatistics) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    struct Case {
        QStringList words;
        const char* member;
        bool value;
    };
    // Command words match in any case, and the two switches are stored separately.
    const Case cases[] = {
        {{"disable", "SERVERSTATS"}, "enabled", false},    {{"ENABLE", "serverstats"}, "enabled", true},
        {{"enable", "TOPCALLSTATS"}, "topCallEnabled", true}, {{"Disable", "TopCallStats"}, "topCallEnabled", false},
    };
    for (const Case& c : cases) {
        auto r = sim.runTool(c.words + kAccount);
        EXPECT_EQ(r.exit, 0) << r.output.toStdString();
        EXPECT_EQ(sim.state()["statistics"][c.member], c.value) << c.words.join(' ').toStdString();
    }
}

TEST(SimTool, EnablingStatisticsCreatesAMissingStatsLog) {
    FmsSim::Options o;
    // "--no-stats" starts the sim without Stats.log and with statistics off.
    o.extraArgs << "--no-stats";
    FmsSim sim(o);
    ASSERT_TRUE(sim.started());
    const QString stats = sim.logsFolder() + "Stats.log";
    EXPECT_FALSE(QFile::exists(stats));
    EXPECT_EQ(sim.state()["statistics"]["enabled"], false);
    ASSERT_EQ(sim.runTool(QStringList{"enable", "SERVERSTATS"} + kAccount).exit, 0);
    // The file already exists when the tool returns, with no polling needed.
    ASSERT_TRUE(QFile::exists(stats));
    EXPECT_TRUE(readFile(stats).startsWith("Timestamp\t"));
}

TEST(SimTool, ServerAndComponentsStartAndStop) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    // Every component starts running; a start or stop that changes nothing is taken as done.
    for (const char* key : {"ADMINSERVER", "HTTPSERVER", "FMSE", "FMSIB", "XDBC", "WPE", "FMDAPI"}) {
        EXPECT_EQ(sim.state()["components"][key], "RUNNING") << key;
        EXPECT_EQ(sim.runTool(QStringList{"STOP", key, "-y"} + kAccount).exit, 0) << key;
        EXPECT_EQ(sim.state()["components"][key], "STOPPED") << key;
        auto again = sim.runTool(QStringList{"STOP", key, "-y"} + kAccount);
        EXPECT_EQ(again.exit, 0) << key;
        EXPECT_TRUE(again.output.contains("already stopped")) << key;
        EXPECT_EQ(sim.runTool(QStringList{"START", key, "-y"} + kAccount).exit, 0) << key;
        EXPECT_EQ(sim.state()["components"][key], "RUNNING") << key;
        EXPECT_EQ(sim.runTool(QStringList{"START", key, "-y"} + kAccount).exit, 0) << key;
        EXPECT_EQ(sim.state()["components"][key], "RUNNING") << key;
        EXPECT_EQ(sim.runTool(QStringList{"RESTART", key, "-y"} + kAccount).exit, 0) << key;
        EXPECT_EQ(sim.state()["components"][key], "RUNNING") << key;
    }
    // The database server refuses a start or stop that changes nothing.
    EXPECT_EQ(sim.runTool(QStringList{"STOP", "SERVER", "-y"} + kAccount).exit, 0);
    EXPECT_EQ(sim.state()["server"]["running"], false);
    auto stopAgain = sim.runTool(QStringList{"STOP", "SERVER", "-y"} + kAccount);
    // A second stop of the server exits 22 with Error 10006, unlike the components.
    EXPECT_EQ(stopAgain.exit, 22);
    EXPECT_TRUE(stopAgain.output.contains("Error: 10006"));
    // RESTART on a stopped server leaves it running.
    EXPECT_EQ(sim.runTool(QStringList{"RESTART", "SERVER", "-y"} + kAccount).exit, 0);
    EXPECT_EQ(sim.state()["server"]["running"], true);
    // Even without an account, START SERVER on a running server gets the state error 22, not the
    // account error 212.
    EXPECT_EQ(sim.runTool({"START", "SERVER"}).exit, 22);
}

TEST(SimTool, ConfirmationWithoutYesComesFromStandardInput) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    // Without "-y" the answer comes from standard input. Both "n" and no input at all exit 1 and
    // change nothing.
    auto no = sim.runTool(QStringList{"STOP", "FMSE"} + kAccount, "n\n");
    EXPECT_EQ(no.exit, 1);
    EXPECT_EQ(sim.state()["components"]["FMSE"], "RUNNING");
    auto none = sim.runTool(QStringList{"STOP", "FMSE"} + kAccount, "");
    EXPECT_EQ(none.exit, 1);
    auto yes = sim.runTool(QStringList{"STOP", "FMSE"} + kAccount, "y\n");
    EXPECT_EQ(yes.exit, 0) << yes.output.toStdString();
    EXPECT_EQ(sim.state()["components"]["FMSE"], "STOPPED");
    json runs = sim.fmsadminRuns();
    ASSERT_EQ(runs.size(), 3u);
    // Standard input is recorded verbatim for each run.
    EXPECT_EQ(runs[0]["stdin"], "n\n");
    EXPECT_EQ(runs[2]["stdin"], "y\n");
}

TEST(SimTool, StandardInputLeftOpenDoesNotBlock) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    QProcess p;
    // The process's write channel is never closed, so the tool must not wait for input that this
    // command does not need.
    p.start(sim.fmsadminPath(), QStringList{"GET", "SERVERCONFIG"} + kAccount);
    ASSERT_TRUE(p.waitForStarted(testenv::scaled(5000)));
    // The write channel stays open and empty; the tool must still finish on its own.
    EXPECT_TRUE(p.waitForFinished(testenv::scaled(5000)));
    EXPECT_EQ(p.exitCode(), 0);
    json runs = sim.fmsadminRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["stdin"], "");
}

TEST(SimTool, VerifyNamedOrAllDatabases) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    // "archive 2019" matches "Archive 2019.fmp12", so names are matched without regard to case and
    // the extension may be left off.
    auto one = sim.runTool(QStringList{"VERIFY", "-y"} + kAccount + QStringList{"Contacts.fmp12", "archive 2019"});
    EXPECT_EQ(one.exit, 0) << one.output.toStdString();
    json verified = sim.state()["verified"];
    EXPECT_EQ(verified.size(), 2u);
    EXPECT_TRUE(verified.contains("Contacts.fmp12"));
    EXPECT_TRUE(verified.contains("Archive 2019.fmp12"));

    // "Contacts" alone is accepted, so the failure comes from "Nope.fmp12", and one unknown name
    // fails the whole run with 23.
    auto unknown = sim.runTool(QStringList{"VERIFY", "-y"} + kAccount + QStringList{"Contacts", "Nope.fmp12"});
    EXPECT_EQ(unknown.exit, 23);
    EXPECT_TRUE(unknown.output.contains("Error: 10007"));
    auto empty = sim.runTool(QStringList{"VERIFY", "-y"} + kAccount + QStringList{""});
    EXPECT_EQ(empty.exit, 23);

    // With no names given, every database is verified.
    EXPECT_EQ(sim.runTool(QStringList{"VERIFY", "-y"} + kAccount).exit, 0);
    EXPECT_EQ(sim.state()["verified"].size(), sim.state()["databases"].size());

    ASSERT_EQ(sim.runTool(QStringList{"STOP", "SERVER", "-y"} + kAccount).exit, 0);
    auto stopped = sim.runTool(QStringList{"VERIFY", "-y"} + kAccount);
    // Verifying while the server is stopped exits 6 with Error 10502.
    EXPECT_EQ(stopped.exit, 6);
    EXPECT_TRUE(stopped.output.contains("Error: 10502"));
}

TEST(SimTool, CommandsLeaveEventLogLines) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    ASSERT_EQ(sim.runTool(QStringList{"STOP", "WPE", "-y"} + kAccount).exit, 0);
    QList<QByteArray> events = lines(readFile(sim.logsFolder() + "Event.log"));
    ASSERT_FALSE(events.isEmpty());
    // The newest Event.log line comes from the STOP WPE run, with type Information and "stopped"
    // in its message field.
    QList<QByteArray> fields = events.last().split('\t');
    ASSERT_EQ(fields.size(), 5);
    EXPECT_EQ(fields[1], "Information");
    EXPECT_TRUE(fields[4].contains("stopped"));
}
