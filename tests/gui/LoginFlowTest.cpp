#include "LoginGuiSupport.h"
#include "TestEnv.h"

#include <algorithm>

#include "ui/Canvas.h"
#include "ui/PagePanel.h"
#include "pages/process/WIN_StartStop.h"
#include "pages/stats/CTN_StatsModel.h"
#include "platform/ServerLayout.h"
#include "server/FmServerController.h"
#include "ui/GT_Btn_Menu.h"
#include "ui/Loader.h"
#include "ui/SwitchBtn.h"
#include "ui/Task.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

// The login from a press of LOGIN to the dashboard, against the simulator: the field checks, the older
// admin API and the install folder it gives, the check by the server's tool on the page's task, the
// hand-over to the statistics page, the automatic-restart preference, and logout.
namespace {

using namespace logintest;
using nlohmann::json;

const char* const kGateMessage =
    "No valid FileMaker installation were found. FileMaker Server 17 or above is required.";

class LoginFlow : public LoginWindowTest {};

// Empty fields are refused before anything is asked of the server.
struct FieldCase {
    const char* name;
    const char* user;
    const char* password;
    const char* message;
};
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }
class LoginFields : public LoginWindowTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(LoginFields, AnEmptyFieldIsNamedAndNothingIsSent) {
    const FieldCase& c = GetParam();
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    open(sim);
    sim.clearRecords();
    type(c.user, c.password);
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(errorShown(), c.message);
    EXPECT_EQ(page()->BTN_Login->text(), "LOGIN");
    EXPECT_FALSE(page()->Loader1->isVisible());
    EXPECT_TRUE(page()->CNV_Logo->isVisible());
    EXPECT_EQ(page()->FmServerStatsCheck, nullptr);
    EXPECT_TRUE(sim.requests().empty()) << sim.requests().dump();
    EXPECT_TRUE(sim.fmsadminRuns().empty());
    EXPECT_EQ(WIN_Main::existing()->PagePanel1->Value(), 3);
}

const FieldCase kFieldCases[] = {
    {"bothEmpty", "", "", "User is required"},
    {"nameEmpty", "", "pw", "User is required"},
    {"passwordEmpty", "admin", "", "Password is required"},
};
INSTANTIATE_TEST_SUITE_P(Fields, LoginFields, ::testing::ValuesIn(kFieldCases),
                         [](const ::testing::TestParamInfo<FieldCase>& info) { return info.param.name; });

TEST_F(LoginFlow, ANameOrPasswordOfBlanksIsSentAsTyped) {
    FmsSim::Options so;
    so.user = " ";
    so.password = "  ";
    FmsSim sim(so);
    ASSERT_TRUE(sim.started());
    open(sim);
    type(" ", "  ");
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(errorShown(), "");
    EXPECT_EQ(WIN_Main::existing()->PagePanel1->Value(), 0);
    // The check, then the statistics page's own command with the same credentials.
    const auto runs = toolRunsOnceThere(sim, 2);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (QStringList{"GET", "SERVERCONFIG", "-u", " ", "-p", "  "}));
    EXPECT_EQ(runs[1], (QStringList{"enable", "SERVERSTATS", "-u", " ", "-p", "  "}));
}

// The older admin API refuses or answers nonsense: a message that depends on the server's version.
struct LegacyCase {
    const char* name;
    const char* version;
    const char* fault;
    const char* message;
};
void PrintTo(const LegacyCase& c, std::ostream* os) { *os << c.name; }
class LoginLegacyApi : public LoginWindowTest, public ::testing::WithParamInterface<LegacyCase> {};

TEST_P(LoginLegacyApi, AFailedLoginThereStopsBeforeTheTool) {
    const LegacyCase& c = GetParam();
    FmsSim::Options so;
    so.version = c.version;
    FmsSim sim(so);
    ASSERT_TRUE(sim.started());
    // No server's tool in the standard install folder either.
    QTemporaryDir empty;
    Platform::ServerLayout::setStandardInstallFolderForTests(empty.path() + "/");
    sim.setFaults(json::parse(c.fault));
    WIN_Main* w = open(sim);
    type("admin", "pw");
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(errorShown(), c.message);
    EXPECT_EQ(page()->BTN_Login->text(), "LOGIN");
    EXPECT_TRUE(sim.fmsadminRuns().empty());
    EXPECT_EQ(w->folderURL(), "");
    EXPECT_EQ(w->PagePanel1->Value(), 3);
    // The attempt's credentials are kept all the same.
    ASSERT_NE(page()->FmServerStatsCheck, nullptr);
    EXPECT_EQ(page()->FmServerStatsCheck->username, "admin");
    EXPECT_EQ(page()->FmServerStatsCheck->password, "pw");
}

const LegacyCase kLegacyCases[] = {
    {"resultOneOn17", "17.0.3", R"({"GET /fmsadminapi/auth": {"body": "{\"result\":1}"}})",
     "The ADMIN APIs are no longer available for FileMaker Server 17."},
    {"resultOneOn18", "18.0.1", R"({"GET /fmsadminapi/auth": {"body": "{\"result\":1}"}})",
     "Connection error with ADMIN API"},
    {"refusedOn19", "19.6.3", R"({"GET /fmsadminapi/auth": {"refuse": true}})", "Connection error with ADMIN API"},
    {"notJson", "19.6.3", R"({"GET /fmsadminapi/auth": {"body": "<html>busy</html>", "contentType": "text/html"}})",
     "Connection error with ADMIN API"},
    {"configUnreadable", "19.6.3", R"({"GET /fmsadminapi/server/config": {"body": "[1,2"}})",
     "Connection error with ADMIN API"},
    // A refused configuration read or an empty session key is no folder, and without the tool in the
    // standard install folder the tool is not run with the password.
    {"configRefusedOn17", "17.0.3", R"({"GET /fmsadminapi/server/config": {"refuse": true}})",
     "The ADMIN APIs are no longer available for FileMaker Server 17."},
    {"configRefusedOn19", "19.6.3", R"({"GET /fmsadminapi/server/config": {"refuse": true}})",
     "Connection error with ADMIN API"},
    {"emptySessionKeyOn17", "17.0.3", R"({"GET /fmsadminapi/auth": {"set": {"data.sessionKey": ""}}})",
     "The ADMIN APIs are no longer available for FileMaker Server 17."},
};
INSTANTIATE_TEST_SUITE_P(Answers, LoginLegacyApi, ::testing::ValuesIn(kLegacyCases),
                         [](const ::testing::TestParamInfo<LegacyCase>& info) { return info.param.name; });

// A server that does not serve the older admin API as expected (the door closed, a refusal, not found,
// an answer of another form) is found in its standard install folder, where its tool is: the tool checks
// the name and password, and the login goes on from there.
struct StandardFolderCase {
    const char* name;
    const char* fault;  // on the older admin API, or nothing with the door closed
    const char* password;
    const char* message;  // empty: the dashboard shows
};
void PrintTo(const StandardFolderCase& c, std::ostream* os) { *os << c.name; }
class LoginStandardFolder : public LoginWindowTest, public ::testing::WithParamInterface<StandardFolderCase> {};

TEST_P(LoginStandardFolder, TheToolThereChecksTheLogin) {
    const StandardFolderCase& c = GetParam();
    FmsSim::Options so;
    if (!c.fault) so.extraArgs = {"--no-legacy-api"};
    FmsSim sim(so);
    ASSERT_TRUE(sim.started());
    if (c.fault) sim.setFaults(json::parse(c.fault));
    Platform::ServerLayout::setStandardInstallFolderForTests(sim.installFolder());
    WIN_Main* w = open(sim);
    type("admin", c.password);
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(errorShown(), c.message);
    const auto runs = toolRuns(sim);
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front(), (QStringList{"GET", "SERVERCONFIG", "-u", "admin", "-p", c.password}));
    if (QString(c.message).isEmpty()) {
        EXPECT_EQ(w->PagePanel1->Value(), 0);
        EXPECT_EQ(w->folderURL(), QString(sim.installFolder()).replace(" ", "\\ "));
    } else {
        EXPECT_EQ(w->PagePanel1->Value(), 3);
    }
}

const StandardFolderCase kStandardFolderCases[] = {
    {"doorClosed", nullptr, "pw", ""},
    {"refused", R"({"GET /fmsadminapi/auth": {"refuse": true}})", "pw", ""},
    {"notFound", R"({"GET /fmsadminapi/auth": {"status": 404, "body": "{}"}})", "pw", ""},
    {"anotherForm", R"({"GET /fmsadminapi/auth": {"body": "<html>web publishing</html>", "contentType": "text/html"}})",
     "pw", ""},
    {"wrongPassword", nullptr, "wrong", "Authenticate error"},
};
INSTANTIATE_TEST_SUITE_P(OlderApiFailing, LoginStandardFolder, ::testing::ValuesIn(kStandardFolderCases),
                         [](const ::testing::TestParamInfo<StandardFolderCase>& info) { return info.param.name; });

// A server naming a folder where its tool is not (the macOS server's path form, no path on this machine):
// the tool in its standard install folder checks the login, as for a missing folder; with no tool there
// either, the message says so, not that the password is wrong.
struct ForeignFolderCase {
    const char* name;
    bool toolInStandardFolder;
    const char* message;  // empty: the dashboard shows
};
void PrintTo(const ForeignFolderCase& c, std::ostream* os) { *os << c.name; }
class LoginForeignFolder : public LoginWindowTest, public ::testing::WithParamInterface<ForeignFolderCase> {};

TEST_P(LoginForeignFolder, TheStandardFoldersToolChecksTheLoginOrTheMessageSaysThereIsNone) {
    const ForeignFolderCase& c = GetParam();
    FmsSim sim(FmsSim::macServer());
    ASSERT_TRUE(sim.started());
    QTemporaryDir empty;
    Platform::ServerLayout::setStandardInstallFolderForTests(c.toolInStandardFolder ? sim.installFolder()
                                                                                    : empty.path() + "/");
    WIN_Main* w = open(sim);
    type("admin", "pw");
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(errorShown(), c.message);
    if (c.toolInStandardFolder) {
        EXPECT_EQ(w->PagePanel1->Value(), 0);
        EXPECT_EQ(w->folderURL(), QString(sim.installFolder()).replace(" ", "\\ "));
        ASSERT_FALSE(toolRuns(sim).empty());
        EXPECT_EQ(toolRuns(sim).front(), (QStringList{"GET", "SERVERCONFIG", "-u", "admin", "-p", "pw"}));
    } else {
        EXPECT_EQ(w->PagePanel1->Value(), 3);
        EXPECT_EQ(w->folderURL(), "");
        EXPECT_TRUE(toolRuns(sim).empty());
    }
}

const ForeignFolderCase kForeignFolderCases[] = {
    {"toolInTheStandardFolder", true, ""},
    {"noToolAnywhere", false,
     "The server's tool fmsadmin was not found, neither in the folder the server names nor in its standard install "
     "folder."},
};
INSTANTIATE_TEST_SUITE_P(Folders, LoginForeignFolder, ::testing::ValuesIn(kForeignFolderCases),
                         [](const ::testing::TestParamInfo<ForeignFolderCase>& info) { return info.param.name; });

// A stalled older admin API holds only the login's task: the window goes on answering while the login
// waits, and the failure shows once the request has given up.
struct StallCase {
    const char* name;
    const char* fault;
};
void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }
class LoginStalled : public LoginWindowTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(LoginStalled, TheWindowKeepsAnsweringAndTheFailureComesAfterTheStall) {
    // The stall grows with the machine's slack, so a window frozen by it stays told apart from one that
    // a busy machine only slowed; it stays under the 10 s after which the client gives up a silent server.
    const int stallMs = std::min(testenv::scaled(4000), 8000);
    json fault = json::parse(GetParam().fault);
    for (auto& [request, rule] : fault.items()) rule["stallMs"] = stallMs;
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    sim.setFaults(fault);
    WIN_Main* w = open(sim);
    const QString folderBefore = w->folderURL();
    type("admin", "pw");

    // A timer of the main thread: the longest gap between its ticks is the longest the window froze.
    QElapsedTimer clock;
    qint64 lastTick = 0, longestGap = 0;
    QTimer ticker;
    ticker.setInterval(50);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - lastTick);
        lastTick = clock.elapsed();
    });
    clock.start();
    ticker.start();
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    const qint64 outcomeAt = clock.elapsed();
    ticker.stop();
    // A window that froze until the outcome never ticked again after it.
    longestGap = std::max(longestGap, outcomeAt - lastTick);

    EXPECT_LT(longestGap, stallMs / 2) << "the window froze while the login waited";
    EXPECT_GE(outcomeAt, CTN_LoginModel::kDeferMs + stallMs - 500);
    EXPECT_EQ(errorShown(), "Connection error with ADMIN API");
    EXPECT_EQ(page()->BTN_Login->text(), "LOGIN");
    EXPECT_TRUE(sim.fmsadminRuns().empty());
    EXPECT_EQ(w->folderURL(), folderBefore);
    EXPECT_EQ(w->PagePanel1->Value(), 3);
}

const StallCase kStallCases[] = {
    {"loginSilent", R"({"GET /fmsadminapi/auth": {"stallPart": "none"}})"},
    {"configAfterItsHeaders", R"({"GET /fmsadminapi/server/config": {"stallPart": "headers"}})"},
};
INSTANTIATE_TEST_SUITE_P(OlderApi, LoginStalled, ::testing::ValuesIn(kStallCases),
                         [](const ::testing::TestParamInfo<StallCase>& info) { return info.param.name; });

TEST_F(LoginFlow, LogoutWhileTheOlderApiStallsActsAtOnceAndAbandonsTheRequest) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    sim.setFaults(json::parse(R"({"GET /fmsadminapi/auth": {"stallMs": 30000, "stallPart": "none"}})"));
    WIN_Main* w = open(sim);
    const QString folderBefore = w->folderURL();
    type("admin", "pw");
    pressLogin();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !requestsTo(sim, "/fmsadminapi/auth").empty(); }, testenv::scaled(10000)));
    QTest::qWait(200);
    ASSERT_TRUE(page()->isBusy());

    ASSERT_TRUE(w->BTN_Logout_Action());
    EXPECT_FALSE(page()->isBusy());
    EXPECT_FALSE(page()->Loader1->isVisible());
    // The request is dropped at once, not after the server's 10 s of silence.
    EXPECT_TRUE(page()->Login_Task->wait(3000));
    QTest::qWait(300);
    EXPECT_EQ(errorShown(), "");
    EXPECT_TRUE(sim.fmsadminRuns().empty());
    EXPECT_EQ(w->folderURL(), folderBefore);
    EXPECT_EQ(w->PagePanel1->Value(), 3);
}

TEST_F(LoginFlow, ASuccessLearnsTheFolderChecksWithTheToolAndShowsTheDashboard) {
    FmsSim::Options so;
    so.rootSuffix = " with blank";
    so.interval = 60;
    FmsSim sim(so);
    ASSERT_TRUE(sim.started());
    ASSERT_EQ(sim.runTool({"SET", "SERVERCONFIG", "LOGSIZE=100", "-u", "admin", "-p", "pw"}).exit, 0);
    sim.clearRecords();
    WIN_Main* w = open(sim);
    CTN_StatsModel* stats = w->CTN_Stats;
    QSignalSpy intervalChanges(stats->PM_statsInterval, &QComboBox::currentIndexChanged);
    QSignalSpy logSizeChanges(stats->PM_statsMaxLogSize, &QComboBox::currentIndexChanged);

    type("admin", "pw");
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(errorShown(), "");

    // The older admin API: the name and password in Base64, then the configuration with the session key.
    const auto auth = requestsTo(sim, "/fmsadminapi/auth");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0]["method"], "GET");
    EXPECT_EQ(auth[0]["headers"].value("x-fms-user-name", ""), "YWRtaW4=");
    EXPECT_EQ(auth[0]["headers"].value("x-fms-password", ""), "cHc=");
    EXPECT_EQ(auth[0]["headers"].value("x-fms-authentication-type", ""), "1");
    const auto config = requestsTo(sim, "/fmsadminapi/server/config");
    ASSERT_EQ(config.size(), 1u);
    EXPECT_FALSE(config[0]["headers"].value("x-fms-session-key", "").empty());
    QString escapedRoot = sim.root();
    escapedRoot.replace(" ", "\\ ");
    EXPECT_EQ(w->folderURL(), escapedRoot + "/FileMaker\\ Server/");

    // The tool, found under that folder, was handed the name and password as words of their own.
    // Then the statistics page switched the server's statistics logging on with the same credentials.
    const auto runs = toolRunsOnceThere(sim, 2);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (QStringList{"GET", "SERVERCONFIG", "-u", "admin", "-p", "pw"}));
    EXPECT_EQ(runs[1], (QStringList{"enable", "SERVERSTATS", "-u", "admin", "-p", "pw"}));

    // The dashboard, STATS selected, the server's interval and log size preselected without change events.
    EXPECT_EQ(w->PagePanel1->Value(), 0);
    EXPECT_TRUE(w->BTN_Stats->gt_selected());
    EXPECT_FALSE(w->BTN_Logout->gt_selected());
    EXPECT_FALSE(w->firstShow);
    EXPECT_EQ(stats->PM_statsInterval->currentText(), "60");
    EXPECT_EQ(stats->PM_statsMaxLogSize->currentText(), "100");
    EXPECT_EQ(intervalChanges.count(), 0);
    EXPECT_EQ(logSizeChanges.count(), 0);
    EXPECT_EQ(page()->FmServerStatsCheck->StatsInterval, "60");
    EXPECT_EQ(page()->FmServerStatsCheck->LogSize, "100");
    ASSERT_NE(stats->FmServerStats, nullptr);
    EXPECT_EQ(stats->FmServerStats->username, "admin");
    EXPECT_EQ(stats->FmServerStats->password, "pw");

    // The name is remembered, the password nowhere; the automatic restart defaults to off.
    PreferencesModule::Prefs& prefs = PreferencesModule::Preferences();
    EXPECT_EQ(prefs.Get("adminuser"), QVariant(QString("admin")));
    EXPECT_EQ(prefs.Get("adminpassword"), QVariant(QString("")));
    EXPECT_EQ(prefs.Get("autorestartprocess"), QVariant(false));
    EXPECT_EQ(prefs.mPreferences().dump().find("\"pw\""), std::string::npos);
    ASSERT_NE(WIN_StartStop::existing(), nullptr);
    EXPECT_FALSE(WIN_StartStop::existing()->isVisible());
    EXPECT_FALSE(WIN_StartStop::existing()->SW_AutoRestart->value);
    EXPECT_FALSE(w->AutorestartTimer->isActive());
}

TEST_F(LoginFlow, AServerValueNoRowHoldsLeavesThatPopupAsItWas) {
    FmsSim::Options so;
    so.interval = 7;
    FmsSim sim(so);
    ASSERT_TRUE(sim.started());
    WIN_Main* w = open(sim);
    type("admin", "pw");
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(w->PagePanel1->Value(), 0);
    EXPECT_EQ(w->CTN_Stats->PM_statsInterval->currentText(), "5");
    EXPECT_EQ(w->CTN_Stats->PM_statsMaxLogSize->currentText(), "40");
}

TEST_F(LoginFlow, RefusedCredentialsSayAuthenticateErrorAndStayOnTheLoginPage) {
    storePreference("adminuser", QString("bob"));
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    sim.setFaults(json::parse(R"({"fmsadmin GET SERVERCONFIG": {"refuse": true}})"));
    WIN_Main* w = open(sim);
    type("admin", "pw");
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(errorShown(), "Authenticate error");
    EXPECT_EQ(page()->BTN_Login->text(), "LOGIN");
    EXPECT_EQ(w->PagePanel1->Value(), 3);
    EXPECT_TRUE(w->firstShow);
    EXPECT_EQ(toolRuns(sim).size(), 1u);
    EXPECT_EQ(PreferencesModule::Preferences().Get("adminuser"), QVariant(QString("bob")));
    // The folder stays as the older admin API gave it.
    EXPECT_TRUE(w->folderURL().endsWith("/FileMaker\\ Server/"));
    EXPECT_EQ(w->CTN_Stats->FmServerStats, nullptr);
    EXPECT_EQ(WIN_StartStop::existing(), nullptr);
    // A press while the message shows hides it at once.
    pressLogin();
    EXPECT_FALSE(page()->LBL_Error->isVisible());
    ASSERT_TRUE(waitForOutcome());
}

TEST_F(LoginFlow, APasswordWithQuotesDollarsBackquotesBackslashesAndBlanksLogsIn) {
    const QString password = "a\"b$c`d\\e f $(id)'";
    FmsSim::Options so;
    so.password = password;
    so.rootSuffix = " with blank";
    FmsSim sim(so);
    ASSERT_TRUE(sim.started());
    WIN_Main* w = open(sim);
    type("admin", password);
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(errorShown(), "");
    EXPECT_EQ(w->PagePanel1->Value(), 0);
    const auto auth = requestsTo(sim, "/fmsadminapi/auth");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0]["headers"].value("x-fms-password", ""), password.toUtf8().toBase64().toStdString());
    const auto runs = toolRunsOnceThere(sim, 2);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (QStringList{"GET", "SERVERCONFIG", "-u", "admin", "-p", password}));
    EXPECT_EQ(runs[1], (QStringList{"enable", "SERVERSTATS", "-u", "admin", "-p", password}));
}

TEST_F(LoginFlow, WhatWasCheckedIsKeptEvenWhenTheFieldsChangeDuringTheCheck) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    // The check's tool holds until the fields have changed.
    sim.setFaults(json::parse(R"({"fmsadmin GET SERVERCONFIG": {"holdUntil": "check"}})"));
    WIN_Main* w = open(sim);
    type("admin", "pw");
    pressLogin();
    // Once the older admin API has answered, the check runs on the task: type something else.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !requestsTo(sim, "/fmsadminapi/server/config").empty(); },
                                testenv::scaled(10000)));
    ASSERT_TRUE(page()->isBusy());
    type("mallory", "other");
    sim.release("check");
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(w->PagePanel1->Value(), 0);
    EXPECT_EQ(PreferencesModule::Preferences().Get("adminuser"), QVariant(QString("admin")));
    EXPECT_EQ(w->CTN_Stats->FmServerStats->username, "admin");
    EXPECT_EQ(w->CTN_Stats->FmServerStats->password, "pw");
}

TEST_F(LoginFlow, ASecondPressWhileALoginRunsIsIgnored) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    // The check's tool holds until every press has been made, so each one meets the login under way.
    sim.setFaults(json::parse(R"({"fmsadmin GET SERVERCONFIG": {"holdUntil": "check"}})"));
    WIN_Main* w = open(sim);
    type("admin", "pw");
    pressLogin();
    QTest::qWait(300);
    pressLogin();
    QTest::keyClick(page()->FLD_Password->Field(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !requestsTo(sim, "/fmsadminapi/server/config").empty(); },
                                testenv::scaled(10000)));
    pressLogin();
    ASSERT_TRUE(page()->isBusy());
    sim.release("check");
    ASSERT_TRUE(waitForOutcome());
    QTest::qWait(1500);
    EXPECT_EQ(requestsTo(sim, "/fmsadminapi/auth").size(), 1u);
    int checks = 0;
    for (const QStringList& argv : toolRuns(sim)) checks += argv.value(0) == "GET";
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(w->PagePanel1->Value(), 0);
}

TEST_F(LoginFlow, BeforeTheServerCheckHasPassedTheLoginIsRefusedWithTheGateMessage) {
    // Nothing answers the server-information request, so the check never passes.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    App::openPreferences();
    WIN_Main::Options o = optionsFor(sim);
    o.serverInfoUrl = QStringLiteral("http://127.0.0.1:%1/fmws/serverinfo").arg(silent.serverPort());
    o.serverInfoTimeoutMs = 60000;
    WIN_Main* w = WIN_Main::create(o);
    ASSERT_FALSE(w->serverGatePassed());
    type("admin", "pw");
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(errorShown(), kGateMessage);
    EXPECT_TRUE(sim.requests().empty());
    EXPECT_EQ(page()->FmServerStatsCheck, nullptr);
}

TEST_F(LoginFlow, LogoutEndsTheSessionAndTheNextLoginNeedsThePasswordAgain) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    WIN_Main* w = open(sim);
    type("admin", "pw");
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    ASSERT_EQ(w->PagePanel1->Value(), 0);

    ASSERT_TRUE(w->BTN_Logout_Action());
    EXPECT_EQ(w->PagePanel1->Value(), 3);
    EXPECT_EQ(page()->FLD_Password->getText(), "");
    EXPECT_EQ(page()->FLD_User->getText(), "admin");
    EXPECT_EQ(page()->FmServerStatsCheck, nullptr);
    EXPECT_EQ(w->CTN_Stats->FmServerStats, nullptr);
    EXPECT_FALSE(w->AutorestartTimer->isActive());
    // The page buttons refuse again.
    EXPECT_FALSE(w->BTN_Stats_Action());

    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(errorShown(), "Password is required");
    type("admin", "pw");
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(w->PagePanel1->Value(), 0);
    EXPECT_EQ(w->CTN_Stats->FmServerStats->username, "admin");
}

// The check has ended and its report waits in the queue when LOGOUT comes: the report does nothing.
TEST_F(LoginFlow, LogoutDropsAReportThatCameInButWasNotYetHandled) {
    storePreference("adminuser", QString("bob"));
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    WIN_Main* w = open(sim);
    const QString folderBefore = w->folderURL();
    type("admin", "pw");
    pressLogin();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page()->Login_Task->generation() > 0; }, testenv::scaled(10000)));
    // Blocks the main thread until the run has ended, so its report is queued and not yet handled.
    ASSERT_TRUE(page()->Login_Task->wait(30000));
    ASSERT_EQ(toolRuns(sim).size(), 1u);
    ASSERT_TRUE(w->BTN_Logout_Action());
    QTest::qWait(500);

    EXPECT_FALSE(page()->isBusy());
    EXPECT_EQ(errorShown(), "");
    EXPECT_EQ(w->PagePanel1->Value(), 3);
    EXPECT_TRUE(w->firstShow);
    EXPECT_EQ(w->folderURL(), folderBefore);
    EXPECT_EQ(w->CTN_Stats->FmServerStats, nullptr);
    EXPECT_EQ(PreferencesModule::Preferences().Get("adminuser"), QVariant(QString("bob")));
    EXPECT_THROW(PreferencesModule::Preferences().Get("autorestartprocess"), PreferencesModule::PreferenceNotFoundException);
    EXPECT_EQ(WIN_StartStop::existing(), nullptr);
    EXPECT_EQ(toolRuns(sim).size(), 1u);
}

TEST_F(LoginFlow, LogoutDuringACheckDropsItsOutcome) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    // The check's tool holds until the logout.
    sim.setFaults(json::parse(R"({"fmsadmin GET SERVERCONFIG": {"holdUntil": "check"}})"));
    WIN_Main* w = open(sim);
    type("admin", "pw");
    pressLogin();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !requestsTo(sim, "/fmsadminapi/server/config").empty(); },
                                testenv::scaled(10000)));
    w->BTN_Logout_Action();
    EXPECT_FALSE(page()->isBusy());
    EXPECT_EQ(page()->BTN_Login->text(), "LOGIN");
    // The dropped check ends (the logout may have stopped it before its tool ran), and its outcome,
    // queued by then, changes nothing.
    sim.release("check");
    ASSERT_TRUE(page()->Login_Task->wait(testenv::scaled(30000)));
    QTest::qWait(500);
    EXPECT_EQ(w->PagePanel1->Value(), 3);
    EXPECT_EQ(w->CTN_Stats->FmServerStats, nullptr);
    EXPECT_THROW(PreferencesModule::Preferences().Get("autorestartprocess"), PreferencesModule::PreferenceNotFoundException);
}

}  // namespace
