#include "ConsolePageSupport.h"
#include "TestEnv.h"

#include "ui/Canvas.h"
#include "ui/PagePanel.h"
#include "pages/console/CTN_ServerModel.h"
#include "pages/console/ConsoleCommands.h"
#include "pages/console/ConsoleDatabases.h"
#include "pages/console/ConsoleSettings.h"
#include "pages/console/ConsoleLogic.h"
#include "pages/process/WIN_StartStop.h"
#include "platform/ServerLayout.h"
#include "server/ServerContext.h"
#include "ui/AppContext.h"
#include "ui/GT_Btn_Simple.h"
#include "ui/GlobalColor.h"
#include "ui/Loader.h"
#include "ui/SwitchBtn.h"
#include "ui/Task.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <chrono>

// The server console against the simulator: the database commands and the exchanges beside the window,
// the server commands behind their confirmation, and VERIFY.
namespace {

using namespace logintest;
using namespace consoletest;
using nlohmann::json;

// Every database command, refused or not, is followed by the refresh, and only then by the message,
// which names the databases the server refused.
struct CommandCase {
    const char* name;
    const char* version;
    const char* faults;
    QStringList selected;
    bool (ConsoleCommands::*press)();
    QStringList statusAfter;  // of the selected databases, in their order
    QString message;          // empty: none
};
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }
class ConsoleCommand : public ConsolePage, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(ConsoleCommand, TheRefreshFollowsThenTheMessageNamesTheRefusedDatabases) {
    const CommandCase& c = GetParam();
    FmsSim::Options so;
    so.version = c.version;
    FmsSim sim(so);
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    select(c.selected);
    sim.setFaults(json::parse(c.faults));
    sim.clearRecords();
    // What the list shows when the message comes up.
    QStringList statusAtMessage;
    QObject::connect(page, &CTN_ServerModel::messageShown, page, [&] {
        for (const QString& f : c.selected) statusAtMessage << cell(f, 5);
    });
    (page->commands->*c.press)();
    ASSERT_TRUE(settled());

    QStringList status;
    for (const QString& f : c.selected) status << cell(f, 5);
    EXPECT_EQ(status, c.statusAfter);
    const bool v17 = QString(c.version).startsWith("17");
    // The command's check of its targets and the refresh after it; none when the login was refused.
    const size_t reads = c.message.startsWith("The server refused the login") ? 1u : 2u;
    EXPECT_EQ(sent(sim, "GET", v17 ? "/fmi/admin/api/v1/databases" : "/fmi/admin/api/v2/databases").size(), reads);
    if (c.message.isEmpty()) {
        EXPECT_TRUE(messages().isEmpty());
    } else {
        EXPECT_EQ(statusAtMessage, c.statusAfter);
        EXPECT_EQ(messages_->last().at(0).toString(), "DatabaseCommandMessage");
        EXPECT_EQ(messages(), QStringList{c.message});
    }
    // The commands that act follow the refreshed states, and the selection survived.
    EXPECT_EQ(page->databases->Listbox1->selectionModel()->selectedRows().size(), c.selected.size());
    EXPECT_EQ(page->commands->showClose, c.statusAfter.contains("NORMAL") || c.statusAfter.contains("PAUSED"));
    EXPECT_EQ(page->commands->GT_Btn_Close->gt_icon_color(), page->commands->showClose ? col(GlobalColor::red) : kGrey);
}

const CommandCase kCommandCases[] = {
    {"v17_second_close_answers_500", "17.0.3", R"({"PUT /fmi/admin/api/v1/databases/2/close": {"status": 500}})",
     {"Contacts.fmp12", "Inventory.fmp12"}, &ConsoleCommands::GT_Btn_Close_Action, {"CLOSED", "CLOSED"},
     "unknow error: Inventory.fmp12"},
    {"v19_one_pause_refused", "19.6.3", R"({"PATCH /fmi/admin/api/v2/databases/5": {"refuse": true}})",
     {"Contacts.fmp12", "Payroll.fmp12"}, &ConsoleCommands::GT_Btn_Pause_Action, {"PAUSED", "NORMAL"},
     "unknow error: Payroll.fmp12"},
    {"v19_login_of_the_command_refused", "19.6.3",
     R"({"POST /fmi/admin/api/v2/user/auth": {"refuse": true, "once": true}})", {"HR Records.fmp12"},
     &ConsoleCommands::GT_Btn_Open_Action, {"CLOSED"}, "The server refused the login, so nothing was sent: HR Records.fmp12."},
    {"v19_all_went_through", "19.6.3", "{}", {"HR Records.fmp12", "Archive 2019.fmp12"},
     &ConsoleCommands::GT_Btn_Open_Action, {"NORMAL", "NORMAL"}, ""},
};
INSTANTIATE_TEST_SUITE_P(Commands, ConsoleCommand, ::testing::ValuesIn(kCommandCases),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

// The Admin API exchanges run beside the window: a press returns at once with the busy indicator up,
// a second command waits for its end and then goes out, and a refresh asked for meanwhile follows.
TEST_F(ConsolePage, ACommandRunsBesideTheWindowAndASecondOneWaitsItsTurn) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    EXPECT_FALSE(page->Loader1->isVisible());
    select({"Contacts.fmp12", "Inventory.fmp12"});
    sim.setFaults(json::parse(R"({"PATCH /fmi/admin/api/v2/databases/*": {"once": true, "stallMs": 1500}})"));
    sim.clearRecords();

    QElapsedTimer clock;
    clock.start();
    page->commands->GT_Btn_Pause_Action();
    // A press that waited for the exchange would return only after the server's 1.5 s stall.
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_TRUE(page->isBusy());
    EXPECT_TRUE(page->Loader1->isVisible());
    const QRect list(page->databases->CNV_BackgroundDatabase->mapTo(page, page->databases->Listbox1->pos()), page->databases->Listbox1->size());
    EXPECT_TRUE(list.contains(page->Loader1->geometry())) << list.x() << "," << list.y();
    EXPECT_LE(std::abs(page->Loader1->geometry().center().x() - list.center().x()), 1);

    page->commands->GT_Btn_Close_Action();  // waits for the pause's end
    page->databases->GT_Btn_Open1_Action();  // so does this refresh
    EXPECT_TRUE(messages_->isEmpty());
    ASSERT_TRUE(settled(30000));
    EXPECT_FALSE(page->Loader1->isVisible());

    std::vector<std::string> bodies;
    for (const json& r : sent(sim, "PATCH", "")) bodies.push_back(r["body"]);
    EXPECT_EQ(bodies, (std::vector<std::string>{R"({"status":"PAUSED"})", R"({"status":"PAUSED"})",
                                                R"({"status":"CLOSED"})", R"({"status":"CLOSED"})"}));
    // Each command's check of its targets and its refresh, which stands for the one asked for meanwhile.
    EXPECT_EQ(sent(sim, "GET", "/databases").size(), 4u);
    ASSERT_EQ(messages_->size(), 1);
    // The stalled pause had no whole answer: not a refusal, and the server may have carried it out.
    EXPECT_EQ(messages_->last().at(1).toString(),
              "The server confirmed: Inventory.fmp12.\n"
              "No answer from the server: Contacts.fmp12. It may have been carried out all the same.");
    messages();
    EXPECT_EQ(cell("Contacts.fmp12", 5), "CLOSED");
    EXPECT_EQ(cell("Inventory.fmp12", 5), "CLOSED");
}

TEST_F(ConsolePage, LogoutDropsARunLeftBehind) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    sim.setFaults(json::parse(R"({"GET /fmi/admin/api/v2/databases": {"stallMs": 1500}})"));
    sim.clearRecords();
    page->databases->GT_Btn_Open1_Action();
    ASSERT_TRUE(page->isBusy());
    // The logout while the run waits for its stalled read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sent(sim, "GET", "/databases").empty(); }, testenv::scaled(15000)));
    WIN_Main::existing()->BTN_Logout_Action();
    EXPECT_FALSE(page->isBusy());
    EXPECT_FALSE(page->Loader1->isVisible());
    // The run ends on its own, with its logout, but nothing of it reaches the page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent(sim, "DELETE", "").size() == 1; }, testenv::scaled(15000)));
    QTest::qWait(300);
    EXPECT_TRUE(messages().isEmpty());
    // The logout left no row, and none of the run's comes back.
    EXPECT_EQ(page->databases->Listbox1->rowCount(), 0);
    EXPECT_FALSE(page->Loader1->isVisible());
}

TEST_F(ConsolePage, ANewerRefreshReplacesOneStillUnderWay) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    // The first read stalls; the second finds no databases.
    sim.setFaults(json::parse(R"({"GET /fmi/admin/api/v2/databases": [{"once": true, "stallMs": 1500},
                                  {"nth": 2, "set": {"response.databases": []}}]})"));
    // The second refresh once the first one's read has reached the server, so the first gets the stall.
    const size_t reads = sent(sim, "GET", "/databases").size();
    page->databases->GT_Btn_Open1_Action();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent(sim, "GET", "/databases").size() > reads; }, testenv::scaled(15000)));
    page->databases->GT_Btn_Open1_Action();
    ASSERT_TRUE(settled());
    EXPECT_EQ(page->databases->Listbox1->rowCount(), 0);
    // The first one's failure, once it comes, is not shown, and the page keeps the newer answer.
    QTest::qWait(2000);
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(page->databases->Listbox1->rowCount(), 0);
    EXPECT_FALSE(page->isBusy());
}

// The task threads of this process (named "Task"): a run left waiting on the server keeps one. Other
// threads of the web engine and Qt come and go on their own, so they are not counted.
int threadCount() {
    int tasks = 0;
    const QDir all(QStringLiteral("/proc/self/task"));
    for (const QString& id : all.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(all.filePath(id + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Task") ++tasks;
    }
    return tasks;
}

// A refresh asked for during one waits for it (one waiting is enough), so quick clicks during a stalled
// login start no exchange of their own and leave no thread behind.
TEST_F(ConsolePage, TenQuickRefreshesDuringAStalledLoginSendAtMostTwoLogins) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    sim.setFaults(json::parse(R"({"POST /fmi/admin/api/v2/user/auth": {"stallMs": 20000, "stallPart": "none"}})"));
    sim.clearRecords();
    page->databases->GT_Btn_Open1_Action();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent(sim, "POST", "/user/auth").size() == 1; }, 10000));
    const int threads = threadCount();  // with the one exchange under way
    for (int click = 1; click < 10; ++click) {
        QTest::qWait(150);
        page->databases->GT_Btn_Open1_Action();
    }
    // Each click that started an exchange of its own would leave a task thread waiting on the stall.
    ASSERT_GE(threads, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return threadCount() <= threads; }, testenv::scaled(3000)))
        << threadCount() << " task threads, " << threads << " before the clicks";
    EXPECT_EQ(sent(sim, "POST", "/user/auth").size(), 1u);
    EXPECT_TRUE(page->isBusy());

    // Once the stalled one has given up, the waiting refresh runs, and nothing of the first is shown.
    sim.setFaults(json::object());
    ASSERT_TRUE(settled(30000));
    EXPECT_EQ(sent(sim, "POST", "/user/auth").size(), 2u);
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(page->databases->Listbox1->rowCount(), 6);
}

// Logout kills the run: its request ends at once, so its thread goes, and an accepted login is closed.
struct KillCase {
    const char* name;
    const char* fault;
    const char* reached;  // the stalled request's path end
    size_t logouts;
};
void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }
class ConsoleKill : public ConsolePage, public ::testing::WithParamInterface<KillCase> {};

TEST_P(ConsoleKill, LogoutEndsTheExchangeUnderWayAtOnce) {
    const KillCase& c = GetParam();
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    auto* task = page->findChild<Task*>(QStringLiteral("Admin_Task"));
    ASSERT_NE(task, nullptr);
    sim.setFaults(json::parse(c.fault));
    sim.clearRecords();
    page->databases->GT_Btn_Open1_Action();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sent(sim, "", c.reached).empty(); }, 10000));
    WIN_Main::existing()->BTN_Logout_Action();
    // Left to itself the request would wait 10 s for a byte.
    EXPECT_TRUE(task->wait(3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent(sim, "DELETE", "").size() == c.logouts; }, 3000))
        << sent(sim, "DELETE", "").size() << " logouts";
    QTest::qWait(300);
    EXPECT_EQ(sent(sim, "DELETE", "").size(), c.logouts);
    EXPECT_TRUE(messages().isEmpty());
}

const KillCase kKillCases[] = {
    {"duringTheLogin", R"({"POST /fmi/admin/api/v2/user/auth": {"stallMs": 20000, "stallPart": "none"}})", "/user/auth", 0},
    {"duringARead", R"({"GET /fmi/admin/api/v2/databases": {"stallMs": 20000, "stallPart": "none"}})", "/databases", 1},
};
INSTANTIATE_TEST_SUITE_P(Stalls, ConsoleKill, ::testing::ValuesIn(kKillCases),
                         [](const ::testing::TestParamInfo<KillCase>& info) { return info.param.name; });

// STOP waits for its confirmation, START acts at once, and the state the tool left when it succeeded is
// the server's until a refresh reads another: also where the stopped server answers no read but its
// status (before 19.6), whose rows then go with the refresh's message.
struct StopStartCase {
    const char* name;
    const char* version;
    QStringList afterStop;  // the messages the stop's refresh shows
};
void PrintTo(const StopStartCase& c, std::ostream* os) { *os << c.name; }
class ConsoleStopStart : public ConsolePage, public ::testing::WithParamInterface<StopStartCase> {};

TEST_P(ConsoleStopStart, StopWaitsForConfirmationThenStartActsAtOnce) {
    const StopStartCase& c = GetParam();
    FmsSim::Options so;
    so.version = c.version;
    FmsSim sim(so);
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    ASSERT_EQ(page->databases->Listbox1->rowCount(), 6);
    select({"Contacts.fmp12"});
    sim.clearRecords();

    EXPECT_FALSE(page->commands->GT_Btn_Start_Action());  // running: START does nothing
    EXPECT_FALSE(page->commands->GT_Btn_Stop_Action());
    EXPECT_EQ(page->commands->confirmType, "stopServer");
    EXPECT_TRUE(page->commands->BTN_SendConfirm->isVisible());
    EXPECT_TRUE(page->commands->BTN_SendCancel->isVisible());
    EXPECT_EQ(page->commands->BTN_SendConfirm->text(), "CONFIRM SERVER STOP");
    EXPECT_TRUE(sim.fmsadminRuns().empty());

    pressLabel(page->commands->BTN_SendConfirm);
    EXPECT_TRUE(page->commands->confirmType.isEmpty());
    EXPECT_FALSE(page->commands->BTN_SendConfirm->isVisible());
    EXPECT_EQ(page->commands->GT_Btn_Stop->gt_title, "Stopping...");
    EXPECT_EQ(page->commands->GT_Btn_Start->gt_icon_color(), kGrey);
    EXPECT_EQ(page->commands->GT_Btn_Restart->gt_icon_color(), kGrey);
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(toolRuns(sim).size(), 1u);
    EXPECT_EQ(toolRuns(sim)[0], (QStringList{"STOP", "SERVER", "-y", "-u", "admin", "-p", "pw"}));
    EXPECT_EQ(page->commands->GT_Btn_Stop->gt_title, "STOP");
    EXPECT_EQ(page->commands->serverStatus, "");
    EXPECT_EQ(page->commands->GT_Btn_Start->gt_icon_color(), col(GlobalColor::green));
    EXPECT_EQ(page->commands->GT_Btn_Stop->gt_icon_color(), kGrey);
    EXPECT_EQ(page->databases->Listbox1->rowCount(), 0);
    EXPECT_FALSE(page->commands->GT_Btn_Pause->isVisible());
    EXPECT_EQ(messages(), c.afterStop);

    page->commands->GT_Btn_Stop_Action();  // not running: nothing to confirm
    EXPECT_TRUE(page->commands->confirmType.isEmpty());
    page->commands->GT_Btn_Start_Action();
    EXPECT_EQ(page->commands->GT_Btn_Start->gt_title, "Starting...");
    page->commands->GT_Btn_Start_Action();  // its own caption refuses a second start
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(toolRuns(sim).size(), 2u);
    EXPECT_EQ(toolRuns(sim)[1].mid(0, 2), (QStringList{"START", "SERVER"}));
    EXPECT_EQ(page->commands->serverStatus, "running");
    EXPECT_EQ(page->commands->GT_Btn_Start->gt_title, "START");
    EXPECT_EQ(page->commands->GT_Btn_Start->gt_icon_color(), kGrey);
    EXPECT_EQ(page->commands->GT_Btn_Stop->gt_icon_color(), col(GlobalColor::red));
    EXPECT_EQ(page->databases->Listbox1->rowCount(), 6);
    EXPECT_EQ(messages(), c.afterStop);
}

const StopStartCase kStopStartCases[] = {
    {"readWhileStopped_19_6_3", "19.6.3", {}},
    {"unreadWhileStopped_19_4_1", "19.4.1", {CTN_ServerModel::serverStoppedText()}},
};
INSTANTIATE_TEST_SUITE_P(Servers, ConsoleStopStart, ::testing::ValuesIn(kStopStartCases),
                         [](const ::testing::TestParamInfo<StopStartCase>& info) { return info.param.name; });

TEST_F(ConsolePage, TheLastArmedCommandWinsAndCancelRunsNothing) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    sim.clearRecords();

    page->commands->GT_Btn_Restart_Action();
    page->commands->GT_Btn_Restart1_Action();
    EXPECT_EQ(page->commands->BTN_SendConfirm->text(), "CONFIRM FMSE RESTART");
    pressLabel(page->commands->BTN_SendCancel);
    EXPECT_TRUE(page->commands->confirmType.isEmpty());
    EXPECT_FALSE(page->commands->BTN_SendCancel->isVisible());
    EXPECT_FALSE(page->commands->shellProgress);

    page->commands->GT_Btn_Restart_Action();
    page->commands->GT_Btn_Restart1_Action();
    pressLabel(page->commands->BTN_SendConfirm);
    EXPECT_EQ(page->commands->GT_Btn_Restart1->gt_title, "Restarting");
    EXPECT_EQ(page->commands->GT_Btn_Restart1->gt_icon_color(), col(GlobalColor::orange));
    EXPECT_EQ(page->commands->GT_Btn_Restart->gt_title, "RESTART SERVER");
    // A second command while one runs starts nothing and says so; the confirmation is cleared all the same.
    page->commands->GT_Btn_Restart_Action();
    pressLabel(page->commands->BTN_SendConfirm);
    EXPECT_TRUE(page->commands->confirmType.isEmpty());
    ASSERT_EQ(messages_->size(), 1);
    EXPECT_EQ(messages_->last().at(0).toString(), "ServerCommandBusyMessage");
    messages();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(toolRuns(sim).size(), 1u);
    EXPECT_EQ(toolRuns(sim)[0].mid(0, 3), (QStringList{"RESTART", "FMSE", "-y"}));
    EXPECT_EQ(page->commands->GT_Btn_Restart1->gt_title, "RESTART FMSE");
    EXPECT_EQ(page->commands->GT_Btn_Restart1->gt_icon_color(), col(GlobalColor::blue));
}

TEST_F(ConsolePage, AFailedServerCommandShowsTheToolsOutput) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    sim.setFaults(json::parse(R"J({"fmsadmin RESTART SERVER": {"exit": 6, "output": "Error: 10502 <b>(Host unreachable)</b>"}})J"));
    page->commands->GT_Btn_Restart_Action();
    pressLabel(page->commands->BTN_SendConfirm);
    ASSERT_TRUE(waitIdle());
    // Shown as it is, never read as markup.
    const QList<QMessageBox*> boxes = page->findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(messages(), QStringList{"Error: 10502 <b>(Host unreachable)</b>"});
    EXPECT_EQ(page->commands->GT_Btn_Restart->gt_title, "RESTART SERVER");
    EXPECT_EQ(page->commands->GT_Btn_Restart->gt_icon_color(), col(GlobalColor::jaune));
}

TEST_F(ConsolePage, LogoutDropsAnArmedConfirmation) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    page->commands->GT_Btn_Restart_Action();
    ASSERT_EQ(page->commands->confirmType, "restartServer");
    WIN_Main::existing()->BTN_Logout_Action();
    EXPECT_TRUE(page->commands->confirmType.isEmpty());
    EXPECT_FALSE(page->commands->BTN_SendConfirm->isVisible());
    EXPECT_FALSE(page->commands->BTN_SendCancel->isVisible());
}

// VERIFY's wait between the press and the tool: a timer of the commands panel.
QTimer* verifyDelay(CTN_ServerModel* page) { return page->commands->findChild<QTimer*>("verifyTimer"); }

// VERIFY's caption back from "Checking": its tool has ended, and so has left its record.
bool verifyEnded(CTN_ServerModel* page, int timeoutMs) {
    return QTest::qWaitFor([page] { return page->commands->GT_Btn_Verify->gt_title == "VERIFY"; },
                           testenv::scaled(timeoutMs));
}

TEST_F(ConsolePage, VerifyRunsLaterOnTheSelectionOfItsPressAndReportsAFailure) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    // The tool runs two seconds after the press; here sooner, the rest as it is.
    ASSERT_NE(verifyDelay(page), nullptr);
    EXPECT_EQ(verifyDelay(page)->interval(), 2000);
    verifyDelay(page)->setInterval(200);
    sim.clearRecords();
    page->commands->GT_Btn_Verify_Action();  // nothing selected: nothing happens
    EXPECT_EQ(page->commands->GT_Btn_Verify->gt_title, "VERIFY");
    EXPECT_FALSE(verifyDelay(page)->isActive());

    select({"Contacts.fmp12"});
    page->commands->GT_Btn_Verify_Action();
    EXPECT_EQ(page->commands->GT_Btn_Verify->gt_title, "Checking");
    EXPECT_EQ(page->commands->GT_Btn_Verify->gt_icon_color(), col(GlobalColor::orange));
    EXPECT_TRUE(verifyDelay(page)->isActive());
    page->commands->GT_Btn_Verify_Action();  // refused while checking
    select({"Contacts.fmp12", "Archive 2019.fmp12"});  // the selection at the press counts, not this one
    ASSERT_TRUE(verifyEnded(page, 30000));
    ASSERT_EQ(toolRuns(sim).size(), 1u);
    EXPECT_EQ(toolRuns(sim)[0],
              (QStringList{"VERIFY", "-y", "-u", "admin", "-p", "pw", "Contacts.fmp12"}));
    EXPECT_EQ(page->commands->GT_Btn_Verify->gt_icon_color(), col(GlobalColor::violet));

    sim.setFaults(json::parse(R"J({"fmsadmin VERIFY": {"exit": 23, "output": "Error: 10007 (no such file)"}})J"));
    page->commands->GT_Btn_Verify_Action();
    ASSERT_TRUE(verifyEnded(page, 30000));
    EXPECT_EQ(messages(), QStringList{"Error: 10007 (no such file)"});
}

// Each verification has its own time limit: the limit of an earlier, finished one never ends a later one.
TEST_F(ConsolePage, AVerifyIsNotCutShortByTheTimeLimitOfAnEarlierOne) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    // A shorter limit than the real 20 s, still long enough for a run of the tool on a busy machine, and the
    // tool at once after the press.
    const int limitMs = std::clamp(testenv::scaled(4000), 8000, 20000);
    struct Limit {
        explicit Limit(int ms) { ConsoleCommands::setVerifyLimitForTests(std::chrono::milliseconds(ms)); }
        ~Limit() { ConsoleCommands::setVerifyLimitForTests(std::chrono::milliseconds(0)); }
    } limit(limitMs);
    ASSERT_NE(verifyDelay(page), nullptr);
    verifyDelay(page)->setInterval(0);
    sim.clearRecords();
    select({"Contacts.fmp12"});
    page->commands->GT_Btn_Verify_Action();
    ASSERT_TRUE(verifyEnded(page, 40000));
    EXPECT_TRUE(messages().isEmpty());
    // The first one's limit was set as its tool started, so before now; a timer set now for a little more
    // than the limit (such a timer may come 5 % late) ends after it.
    QTimer firstLimit;
    firstLimit.setSingleShot(true);
    firstLimit.setTimerType(Qt::PreciseTimer);
    firstLimit.start(limitMs * 21 / 20 + 100);

    // The second one starts well inside the first one's limit, a good part of a limit later than it, and
    // its tool runs until the first one's limit has passed.
    sim.setFaults(json::parse(R"J({"fmsadmin VERIFY": {"holdUntil": "second-verify"}})J"));
    QTest::qWait(limitMs * 3 / 8);
    page->commands->GT_Btn_Verify_Action();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !firstLimit.isActive(); }, limitMs * 2));
    EXPECT_EQ(page->commands->GT_Btn_Verify->gt_title, "Checking");
    sim.release("second-verify");
    ASSERT_TRUE(verifyEnded(page, 40000));
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(toolRuns(sim).size(), 2u);
}

}  // namespace
