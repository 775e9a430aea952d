#include "ConsolePageSupport.h"
#include "TestEnv.h"

#include "pages/console/CTN_ServerModel.h"
#include "pages/console/ConsoleCommands.h"
#include "pages/console/ConsoleDatabases.h"
#include "pages/console/ConsoleSettings.h"
#include "server/ServerContext.h"
#include "ui/GT_Btn_Simple.h"
#include "ui/GlobalColor.h"
#include "ui/SwitchBtn.h"
#include "ui/Trad.h"

#include <QTableWidget>

#include <optional>

// The console page follows what the server says of itself: a server stopped or started outside the
// console (its tool run by someone else, a crash) shows as such at the next refresh, in this session and
// the next, START starts it, and no row of it is left to command; a status that cannot be read keeps
// what the server last confirmed. Each login reads the server's version afresh.
namespace {

using namespace logintest;
using namespace consoletest;
using nlohmann::json;

const QStringList kStopArgs{"STOP", "SERVER", "-y", "-u", "admin", "-p", "pw"};

class ConsoleServerState : public ConsolePage {
protected:
    // The messages shown since the last call, one a line, their boxes closed (each closed box lets the
    // next one show).
    std::string shown() {
        QStringList all;
        for (;;) {
            QStringList now;
            for (const auto& args : *messages_) now << args.at(1).toString();
            messages_->clear();
            if (now.isEmpty()) return all.join(QLatin1Char('\n')).toStdString();
            all += now;
            for (QMessageBox* box : console()->findChildren<QMessageBox*>())
                if (box->isVisible()) box->done(QMessageBox::Ok);
        }
    }

    // A simulator of `version` (sim_), and the page entered on it and read without a message.
    CTN_ServerModel* enterServer(const char* version) {
        FmsSim::Options so;
        so.version = version;
        sim_.emplace(so);
        EXPECT_TRUE(sim_->started());
        CTN_ServerModel* page = enter(*sim_);
        EXPECT_TRUE(shown().empty());
        EXPECT_EQ(page->databases->Listbox1->rowCount(), 6);
        return page;
    }

    // Stopped or started by the server's tool, as its administrator does in a terminal.
    static void outside(const FmsSim& sim, const QString& verb) {
        const QStringList args = verb == "STOP" ? kStopArgs : QStringList{"START", "SERVER", "-u", "admin", "-p", "pw"};
        ASSERT_EQ(sim.runTool(args).exit, 0) << verb.toStdString();
        sim.clearRecords();
    }

    static bool refreshed() {
        console()->updateData();
        return settled();
    }

    // LOGOUT, then a login with the same account; the dashboard shows, its logging commands ended.
    static bool loggedInAgain() {
        WIN_Main* w = WIN_Main::existing();
        if (!w->BTN_Logout_Action()) return false;
        type("admin", "pw");
        pressLogin();
        return waitForOutcome() && w->PagePanel1->Value() == 0 && dashboardToolEnded();
    }

    // The page shows the server stopped: no row, START acting and green, STOP grey and doing nothing.
    static void expectStopped() {
        CTN_ServerModel* page = console();
        EXPECT_EQ(page->commands->serverStatus, "");
        EXPECT_EQ(page->databases->Listbox1->rowCount(), 0);
        EXPECT_FALSE(page->commands->GT_Btn_Pause->isVisible());
        EXPECT_EQ(page->commands->GT_Btn_Start->gt_icon_color(), col(GlobalColor::green));
        EXPECT_EQ(page->commands->GT_Btn_Stop->gt_icon_color(), kGrey);
        page->commands->GT_Btn_Stop_Action();
        EXPECT_TRUE(page->commands->confirmType.isEmpty());
    }

    // START runs the tool's START SERVER; the page then reads the running server and its databases.
    static void startStarts(const FmsSim& sim) {
        CTN_ServerModel* page = console();
        sim.clearRecords();
        page->commands->GT_Btn_Start_Action();
        ASSERT_TRUE(waitIdle());
        ASSERT_EQ(toolRuns(sim).size(), 1u);
        EXPECT_EQ(toolRuns(sim)[0], (QStringList{"START", "SERVER", "-y", "-u", "admin", "-p", "pw"}));
        EXPECT_EQ(sim.state()["server"]["running"], true);
        EXPECT_EQ(page->commands->serverStatus, "running");
        EXPECT_EQ(page->commands->GT_Btn_Start->gt_icon_color(), kGrey);
        EXPECT_EQ(page->commands->GT_Btn_Stop->gt_icon_color(), col(GlobalColor::red));
        EXPECT_EQ(page->databases->Listbox1->rowCount(), 6);
    }

    std::optional<FmsSim> sim_;
};

// What a refresh of a stopped server shows: where it answers no read but its status (before 19.6), the
// page says it is stopped instead of failing; from 19.6 its empty list and settings are read as they are.
struct StoppedCase {
    const char* name;
    const char* version;
    QStringList messages;  // what the refresh of the stopped server shows
    bool settingsRead;     // the stopped server's settings are read
};
void PrintTo(const StoppedCase& c, std::ostream* os) { *os << c.name; }
class ConsoleStoppedOutside : public ConsoleServerState, public ::testing::WithParamInterface<StoppedCase> {};

TEST_P(ConsoleStoppedOutside, OneRefreshShowsItStoppedAndStartStartsItInThisSessionAndTheNext) {
    const StoppedCase& c = GetParam();
    CTN_ServerModel* page = enterServer(c.version);
    const FmsSim& sim = *sim_;
    select({"Contacts.fmp12"});
    ASSERT_TRUE(page->commands->GT_Btn_Pause->isVisible());

    ASSERT_NO_FATAL_FAILURE(outside(sim, "STOP"));
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(shown(), c.messages.join(QLatin1Char('\n')).toStdString());
    expectStopped();
    // The refresh asked the server for its status before anything else.
    ASSERT_FALSE(sent(sim, "GET", "").empty());
    EXPECT_EQ(sent(sim, "GET", "").front()["path"].get<std::string>().substr(18), "server/status");
    ASSERT_NO_FATAL_FAILURE(startStarts(sim));
    EXPECT_TRUE(shown().empty());

    // A new session: nothing of the last one's state stays, and the stopped server shows as such.
    ASSERT_TRUE(loggedInAgain());
    EXPECT_EQ(page->commands->serverStatus, "");
    ASSERT_NO_FATAL_FAILURE(outside(sim, "STOP"));
    ASSERT_TRUE(WIN_Main::existing()->BTN_Admin_Action());
    ASSERT_TRUE(settled());
    EXPECT_EQ(shown(), c.messages.join(QLatin1Char('\n')).toStdString());
    expectStopped();
    EXPECT_EQ(page->settings->configurationLoaded(), c.settingsRead);
    ASSERT_NO_FATAL_FAILURE(startStarts(sim));
    EXPECT_TRUE(page->settings->configurationLoaded());
    EXPECT_TRUE(shown().empty());

    // Started outside: the next refresh shows it running.
    ASSERT_NO_FATAL_FAILURE(outside(sim, "STOP"));
    ASSERT_TRUE(refreshed());
    shown();
    ASSERT_NO_FATAL_FAILURE(outside(sim, "START"));
    ASSERT_TRUE(refreshed());
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(page->commands->serverStatus, "running");
    EXPECT_EQ(page->commands->GT_Btn_Stop->gt_icon_color(), col(GlobalColor::red));
    EXPECT_EQ(page->databases->Listbox1->rowCount(), 6);
}

const StoppedCase kStoppedCases[] = {
    {"linux_19_4_1", "19.4.1", {CTN_ServerModel::serverStoppedText()}, false},
    {"v17_17_0_3", "17.0.3", {CTN_ServerModel::serverStoppedText()}, false},
    {"linux_19_6_3", "19.6.3", {}, true},
};
INSTANTIATE_TEST_SUITE_P(Servers, ConsoleStoppedOutside, ::testing::ValuesIn(kStoppedCases),
                         [](const ::testing::TestParamInfo<StoppedCase>& info) { return info.param.name; });

// A first login to a server that is already stopped: STOP grey and doing nothing, START green and
// starting it.
TEST_F(ConsoleServerState, AFreshLoginToAStoppedServerShowsItStopped) {
    FmsSim::Options so;
    so.version = "19.4.1";
    FmsSim sim(so);
    ASSERT_TRUE(sim.started());
    ASSERT_NO_FATAL_FAILURE(outside(sim, "STOP"));
    enter(sim);
    EXPECT_EQ(shown(), CTN_ServerModel::serverStoppedText().toStdString());
    expectStopped();
    ASSERT_NO_FATAL_FAILURE(startStarts(sim));
}

// A press made while a refresh runs waits for it; when that refresh finds the server stopped, the press
// goes nowhere, whatever the server still answers.
struct WaitingPressCase {
    const char* name;
    const char* version;
    QStringList messages;
};
void PrintTo(const WaitingPressCase& c, std::ostream* os) { *os << c.name; }
class ConsoleStoppedDuringRefresh : public ConsoleServerState, public ::testing::WithParamInterface<WaitingPressCase> {};

TEST_P(ConsoleStoppedDuringRefresh, APressWaitingForTheRefreshSendsNothing) {
    const WaitingPressCase& c = GetParam();
    CTN_ServerModel* page = enterServer(c.version);
    const FmsSim& sim = *sim_;
    select({"Contacts.fmp12"});
    // The refresh's login waits at the server until the server has been stopped.
    sim.setFaults(json::parse(R"({"POST /fmi/admin/api/v2/user/auth": {"once": true, "holdUntil": "stopped"}})"));
    page->updateData();
    ASSERT_TRUE(page->isBusy());
    page->commands->GT_Btn_Pause_Action();
    ASSERT_NO_FATAL_FAILURE(outside(sim, "STOP"));
    sim.release("stopped");
    ASSERT_TRUE(settled());
    EXPECT_EQ(shown(), c.messages.join(QLatin1Char('\n')).toStdString());
    expectStopped();
    EXPECT_TRUE(sent(sim, "PATCH", "").empty());
}

const WaitingPressCase kWaitingPressCases[] = {
    {"unread_19_4_1",
     "19.4.1",
     {CTN_ServerModel::serverStoppedText(), "The command was not sent: the server's databases could not be read."}},
    {"read_19_6_3",
     "19.6.3",
     {"The command was not sent to Contacts.fmp12 in Databases: the server no longer lists it under the same ID, "
      "name and folder."}},
};
INSTANTIATE_TEST_SUITE_P(Servers, ConsoleStoppedDuringRefresh, ::testing::ValuesIn(kWaitingPressCases),
                         [](const ::testing::TestParamInfo<WaitingPressCase>& info) { return info.param.name; });

// A status that cannot be read keeps START and STOP as the server last confirmed them, stopped or
// running, and the page says the read failed.
TEST_F(ConsoleServerState, AnUnreadableStatusKeepsTheLastConfirmedState) {
    CTN_ServerModel* page = enterServer("19.4.1");
    const FmsSim& sim = *sim_;
    const json unreadable = json::parse(R"({"GET /fmi/admin/api/v2/server/status": {"status": 500}})");

    ASSERT_NO_FATAL_FAILURE(outside(sim, "STOP"));
    ASSERT_TRUE(refreshed());
    shown();
    sim.setFaults(unreadable);
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(shown(), "Error with ADMIN API Communication");
    expectStopped();

    sim.setFaults(json::object());
    ASSERT_NO_FATAL_FAILURE(outside(sim, "START"));
    ASSERT_TRUE(refreshed());
    ASSERT_EQ(page->commands->serverStatus, "running");
    sim.setFaults(unreadable);
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(shown(), "Error with ADMIN API Communication");
    EXPECT_EQ(page->commands->serverStatus, "running");
    EXPECT_EQ(page->commands->GT_Btn_Start->gt_icon_color(), kGrey);
    EXPECT_EQ(page->commands->GT_Btn_Stop->gt_icon_color(), col(GlobalColor::red));
    EXPECT_EQ(page->databases->Listbox1->rowCount(), 6);
}

// The server replaced under a running console: the next login reads its version, and the page speaks
// that version's dialect and says its messages.
TEST_F(ConsoleServerState, EachLoginReadsTheServersVersionAfresh) {
    CTN_ServerModel* page = enterServer("19.6.3");
    const FmsSim& sim = *sim_;
    ASSERT_EQ(FmServerModule::ServerContext::instance().FMVersion, 19);
    ASSERT_EQ(FmServerModule::ServerContext::instance().FMMinorVersion, 6);

    json state = sim.state();
    state["version"] = "17.0.4";
    ASSERT_TRUE(sim.writeState(state));
    ASSERT_TRUE(loggedInAgain());
    EXPECT_EQ(FmServerModule::ServerContext::instance().FMVersion, 17);
    EXPECT_EQ(FmServerModule::ServerContext::instance().FMMinorVersion, 0);
    sim.clearRecords();
    ASSERT_TRUE(WIN_Main::existing()->BTN_Admin_Action());
    ASSERT_TRUE(settled());
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(page->databases->Listbox1->rowCount(), 6);
    EXPECT_FALSE(page->settings->SW_setRestoration->isVisible());
    ASSERT_FALSE(sent(sim, "", "").empty());
    for (const json& r : sim.requests())
        EXPECT_EQ(r["path"].get<std::string>().rfind("/fmi/admin/api/v1/", 0), 0u) << r["path"];
    sim.setFaults(json::parse(R"({"GET /fmi/admin/api/v1/*": {"refuse": true}})"));
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(shown(), "The ADMIN APIs are no longer available for FileMaker Server 17.");
}

// A login whose read of the version finds no server the console supports goes no further: its name and
// password reach nothing, and the card says why.
struct VersionRefusedCase {
    const char* name;
    const char* faults;
};
void PrintTo(const VersionRefusedCase& c, std::ostream* os) { *os << c.name; }
class LoginVersionRefused : public LoginWindowTest, public ::testing::WithParamInterface<VersionRefusedCase> {};

TEST_P(LoginVersionRefused, TheLoginSendsNothingAndSaysNoServerWasFound) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    WIN_Main* w = open(sim);
    sim.setFaults(json::parse(GetParam().faults));
    sim.clearRecords();
    type("admin", "pw");
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(errorShown(), Trad::nofilemakerserverfound());
    EXPECT_EQ(w->PagePanel1->Value(), WIN_Main::kLoginPage);
    for (const auto& r : sim.requests()) EXPECT_EQ(r.value("path", ""), "/fmws/serverinfo") << r.dump();
    EXPECT_TRUE(sim.fmsadminRuns().empty());
    EXPECT_EQ(FmServerModule::ServerContext::instance().FMVersion, GetParam().name == std::string("v16") ? 16 : 0);

    // Once the server answers as one the console supports, the next login goes through.
    sim.setFaults(json::object());
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(errorShown(), "");
    EXPECT_EQ(w->PagePanel1->Value(), 0);
    EXPECT_EQ(FmServerModule::ServerContext::instance().FMVersion, 19);
}

const VersionRefusedCase kVersionRefusedCases[] = {
    {"v16", R"({"GET /fmws/serverinfo": {"set": {"data.ServerVersion": "16.0.5"}}})"},
    {"noVersion", R"({"GET /fmws/serverinfo": {"drop": "data.ServerVersion"}})"},
    {"unanswered", R"({"GET /fmws/serverinfo": {"close": true}})"},
};
INSTANTIATE_TEST_SUITE_P(Answers, LoginVersionRefused, ::testing::ValuesIn(kVersionRefusedCases),
                         [](const ::testing::TestParamInfo<VersionRefusedCase>& info) { return info.param.name; });

}  // namespace
