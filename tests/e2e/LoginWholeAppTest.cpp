#include <gtest/gtest.h>

#include "LoginE2eSupport.h"

#include <QTemporaryDir>

#include <unistd.h>

// The whole console logging in to the simulator on the server's own ports, typed and clicked through
// the X display: what reaches the server and its tool, where the window ends up, and what the
// preferences hold at quit. The simulator stands in the standard install folder, unless a case says the
// server is installed elsewhere.
namespace {

using namespace logine2e;

struct LoginCase {
    const char* name;
    const char* version;
    const char* password;  // the server's; also what is typed unless typed is set
    const char* typed;     // null: the password itself
    const char* faults;
    bool typeName;
    bool byReturn;         // Return in the password field instead of a click on LOGIN
    bool succeeds;
    bool elsewhere = false;  // the standard install folder holds no server
};
void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

class LoginWholeApp : public ::testing::TestWithParam<LoginCase> {};

TEST_P(LoginWholeApp, LogsInOrSaysWhyNot) {
    const LoginCase& c = GetParam();
    FmsSim::Options so = fixedPorts();
    so.version = c.version;
    so.password = QString::fromUtf8(c.password);
    so.rootSuffix = " with blank";
    FmsSim sim(so);
    ASSERT_TRUE(sim.started());
    if (c.faults) sim.setFaults(json::parse(c.faults));
    XdgGuard xdg;
    QTemporaryDir noServer;
    QProcessEnvironment env;
    if (c.elsewhere) env.insert("QC_TEST_STANDARD_FOLDER", noServer.path() + "/");

    Console console(xdg.dataHome(), env);
    ASSERT_NE(console.window, 0UL) << console.app.output().toStdString();
    ASSERT_TRUE(waitFor([&] { return countRequests(sim, "/fmws/serverinfo") == 1; }, 10000));
    ASSERT_TRUE(waitFor([&] { return console.onLoginCard(); }, 10000));

    const QString password = QString::fromUtf8(c.typed ? c.typed : c.password);
    if (c.typeName)
        console.typeCredentials("admin", password);
    else
        console.click(kPasswordField);
    if (c.byReturn)
        console.x.key("Return");
    else
        console.click(kLoginButton);

    if (c.succeeds) {
        ASSERT_TRUE(waitFor([&] { return console.onDashboard(); }, 20000)) << "no dashboard";
        // The older admin API: the name in Base64, then the configuration with the session key.
        std::vector<json> auth, config;
        for (const auto& r : sim.requests()) {
            if (r["path"] == "/fmsadminapi/auth") auth.push_back(r);
            if (r["path"] == "/fmsadminapi/server/config") config.push_back(r);
        }
        ASSERT_EQ(auth.size(), 1u);
        EXPECT_EQ(auth[0]["headers"].value("x-fms-user-name", ""), "YWRtaW4=");
        EXPECT_EQ(auth[0]["headers"].value("x-fms-password", ""), password.toUtf8().toBase64().toStdString());
        ASSERT_EQ(config.size(), 1u);
        EXPECT_FALSE(config[0]["headers"].value("x-fms-session-key", "").empty());
        // The tool under the blank-holding install folder, with the credentials as they were typed.
        const auto runs = toolRuns(sim, "GET");
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0], (QStringList{"GET", "SERVERCONFIG", "-u", "admin", "-p", password}));
        // The statistics page then switches statistics logging on with the same credentials, after the
        // dashboard shows: the tool's run is recorded when it ends.
        ASSERT_TRUE(waitFor([&] { return !toolRuns(sim, "enable").empty(); }, 20000)) << "no statistics switch";
        const auto enables = toolRuns(sim, "enable");
        ASSERT_EQ(enables.size(), 1u);
        EXPECT_EQ(enables[0], (QStringList{"enable", "SERVERSTATS", "-u", "admin", "-p", password}));
    } else {
        // The card stays, its error line shows in red.
        ASSERT_TRUE(waitFor([&] { return redPixels(console.x, console.window, kErrorLine) > 20; }, 20000))
            << "no error shown";
        EXPECT_TRUE(console.onLoginCard());
        if (!c.typeName) {
            for (const auto& r : sim.requests()) EXPECT_EQ(r["path"], "/fmws/serverinfo") << r.dump();
        }
        // The older admin API refused the password: the tool in the standard install folder is asked, and
        // refuses it too; where the server is installed elsewhere nothing runs.
        if (!c.typeName || c.elsewhere) {
            EXPECT_TRUE(toolRuns(sim).empty());
        } else if (!c.faults) {
            EXPECT_EQ(toolRuns(sim), (std::vector<QStringList>{{"GET", "SERVERCONFIG", "-u", "admin", "-p", password}}));
        }
    }

    console.quitByMenu();
    ASSERT_TRUE(console.app.waitForExit(15000));
    EXPECT_EQ(console.app.exitCode(), 0);
    QString plain;
    const ordered_json prefs = readPrefsFile(xdg.prefsFile(), &plain);
    ASSERT_TRUE(prefs.is_object());
    EXPECT_EQ(prefs.value("adminuser", ""), c.succeeds ? "admin" : "");
    EXPECT_EQ(prefs.value("adminpassword", "?"), "");
    if (c.succeeds) {
        EXPECT_EQ(prefs.value("autorestartprocess", ordered_json()), false);
    } else {
        EXPECT_FALSE(prefs.contains("autorestartprocess"));
    }
    if (!password.isEmpty()) {
        EXPECT_FALSE(plain.contains(password)) << "the password reached the preferences";
    }
}

const LoginCase kCases[] = {
    {"success", "19.6.3", "S3cret pass", nullptr, nullptr, true, false, true},
    {"quotesDollarsBackquotesBackslashesBlanks", "18.0.1", "a\"b$c`d\\e f", nullptr, nullptr, true, true, true},
    {"refusedByTheTool", "19.6.3", "S3cret pass", nullptr, R"({"fmsadmin GET SERVERCONFIG": {"refuse": true}})", true,
     false, false},
    {"wrongPassword", "19.6.3", "S3cret pass", "not it", nullptr, true, true, false},
    {"emptyFields", "19.6.3", "S3cret pass", "", nullptr, false, false, false},
    {"olderApiGoneOn17", "17.0.3", "S3cret pass", nullptr, R"({"GET /fmsadminapi/auth": {"body": "{\"result\":1}"}})",
     true, false, false, true},
};
INSTANTIATE_TEST_SUITE_P(Attempts, LoginWholeApp, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LoginCase>& info) { return info.param.name; });

// A stand-in server that another regular user runs on the server's ports, with a tool of its own: the
// login sends it no password, runs none of its programs, and stays on the card with its error line.
TEST(LoginWholeAppUntrusted, AnotherUsersServerGetsNoPasswordAndNoProgramOfItsRuns) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the stand-in server runs as uid 65534";
    FmsSim::Options so = fixedPorts();
    so.runAsUid = 65534;
    FmsSim sim(so);
    ASSERT_TRUE(sim.started()) << sim.output().toStdString();
    XdgGuard xdg;
    Console console(xdg.dataHome());
    ASSERT_NE(console.window, 0UL) << console.app.output().toStdString();
    ASSERT_TRUE(waitFor([&] { return countRequests(sim, "/fmws/serverinfo") == 1; }, 10000));
    ASSERT_TRUE(waitFor([&] { return console.onLoginCard(); }, 10000));
    console.typeCredentials("admin", "S3cret pass");
    console.click(kLoginButton);
    ASSERT_TRUE(waitFor([&] { return redPixels(console.x, console.window, kErrorLine) > 20; }, 20000))
        << "no error shown";
    EXPECT_TRUE(console.onLoginCard());
    for (const auto& r : sim.requests()) EXPECT_EQ(r["path"], "/fmws/serverinfo") << r.dump();
    EXPECT_TRUE(toolRuns(sim).empty());
    console.quitByMenu();
    ASSERT_TRUE(console.app.waitForExit(15000));
    EXPECT_FALSE(console.app.output().contains("S3cret pass"));
}

}  // namespace
