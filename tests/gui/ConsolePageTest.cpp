/*
 * Drives the main window's server console page against a simulated server, checking what its
 * refresh reads and shows, how database, verify and server commands go out and report, and how the
 * configuration editor tells edits apart and applies them. Most tests use the ConsolePage fixture:
 * enter() logs in and opens the page, the simulator gets a JSON table of failure rules keyed by
 * method and path (or by tool command line), its records are cleared, one press is made, and
 * settled() or waitIdle() waits before the test reads the requests, tool runs, widgets and
 * recorded messages. The tests also pin down how exchanges queue: only one runs at a time, a
 * refresh or apply pressed during a refresh waits for it, a command pressed during a command is
 * refused with a message, and logout drops the run under way. The parameterised suites turn tables
 * of cases into test instances named after each case's name.
 */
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

#include <algorithm>

// Stands in for the desktop: keeps the folders handed to it instead of showing them.
class DesktopStandIn : public QObject {
    Q_OBJECT
public:
    // Registers this object for every "file" URL, so a folder the page hands to QDesktopServices
    // reaches the open slot below instead of the desktop; it must exist before the press that
    // opens a folder.
    DesktopStandIn() { QDesktopServices::setUrlHandler("file", this, "open"); }
    // Removes the handler when the object goes out of scope, so a later test is not left with a
    // handler pointing at a destroyed object.
    ~DesktopStandIn() override { QDesktopServices::unsetUrlHandler("file"); }
    // The URLs in the order they were handed over, compared whole by the folder test.
    QList<QUrl> opened;
public slots:
    // Qt finds this slot by the name given at registration, so renaming it breaks the handler
    // without a compile error.
    void open(const QUrl& url) { opened << url; }
};

// The server console against the simulator: the refresh, the database commands, the server commands
// behind their confirmation, and the configuration editor with its apply.
namespace {

using namespace logintest;
using namespace consoletest;
using nlohmann::json;

// The tint a command's icon shows while it cannot act; the tests compare icon colours with it and
// with palette colours.
const QColor kGrey(0x22, 0x22, 0x22);
// Shorthand for a palette colour, so expected tints read as one call.
QColor col(GlobalColor::Color c) { return GlobalColor::color(c); }

// The settings a server has show, and only those are read: a Linux server has no PHP publishing, and
// from 19.1.2 startup restoration is built in, no setting.
struct ServerKindCase {
    // Also the instance's name in the test list, so it must stay unique and hold only letters,
    // digits and underscores.
    const char* name;
    // The server version the simulator reports; the expectations below depend on it.
    const char* version;
    // True sends the case through macHere(), which gives the server PHP publishing.
    bool mac;
    // Whether the restoration switch and its label show, and the switch's expected value.
    bool restoration;
    // Whether the PHP settings show and the PHP read is made.
    bool php;
};
// Lets GoogleTest print the case's name in failure output instead of the struct's raw bytes.
void PrintTo(const ServerKindCase& c, std::ostream* os) { *os << c.name; }
// Joins the login and page helpers of ConsolePage to the case table.
class ConsoleServerKind : public ConsolePage, public ::testing::WithParamInterface<ServerKindCase> {};

TEST_P(ConsoleServerKind, TheRefreshShowsDatabasesTheRunningServerAndTheSettingsItHas) {
    const ServerKindCase& c = GetParam();
    // macHere() sets its own version, so the version is set again below to give both kinds the
    // case's version.
    FmsSim::Options so = c.mac ? macHere(c.version) : FmsSim::Options{};
    so.version = c.version;
    FmsSim sim(so);
    ASSERT_TRUE(sim.started());
    // Cleared before enter(), so the request counts below cover just the login and the first
    // refresh.
    sim.clearRecords();
    CTN_ServerModel* page = enter(sim);
    EXPECT_EQ(WIN_Main::existing()->PagePanel1->Value(), 4);

    // The simulator serves six databases; the count shows as text, hence the string compare.
    EXPECT_EQ(page->databases->Listbox1->rowCount(), 6);
    EXPECT_EQ(page->databases->databasesCount, "6");
    EXPECT_EQ(cell("Archive 2019.fmp12", 5), "CLOSED");
    // The size column holds the number as the server sent it, with no formatting.
    EXPECT_EQ(cell("Archive 2019.fmp12", 4), "734003200");
    EXPECT_EQ(cell("Payroll.fmp12", 3), "true");
    // A running server greys START and leaves STOP red, since only stopping can act.
    EXPECT_EQ(page->commands->serverStatus, "running");
    EXPECT_EQ(page->commands->GT_Btn_Start->gt_icon_color(), kGrey);
    EXPECT_EQ(page->commands->GT_Btn_Stop->gt_icon_color(), col(GlobalColor::red));

    // configurationLoaded() must be true before the editor counts anything as an edit.
    EXPECT_TRUE(page->settings->configurationLoaded());
    EXPECT_EQ(page->settings->FLD_MaxFiles->text(), "125");
    EXPECT_EQ(page->settings->FLD_MaxPSOS->text(), "100");
    EXPECT_EQ(page->settings->originalCacheSize, 512);
    EXPECT_TRUE(page->settings->SW_setXML->value);
    // Of the four cases only the 19.1.1 ones have the setting, and there it is read as on.
    EXPECT_EQ(page->settings->SW_setRestoration->isVisible(), c.restoration);
    EXPECT_EQ(page->settings->LBL_StartupRestoration1->isVisible(), c.restoration);
    EXPECT_EQ(page->settings->SW_setRestoration->value, c.restoration);
    EXPECT_EQ(page->settings->SW_PhpEnable->isVisible(), c.php);
    EXPECT_EQ(page->settings->FLD_PhpEncoding->isVisible(), c.php);
    // Without the PHP read the encoding field stays empty.
    EXPECT_EQ(page->settings->FLD_PhpEncoding->text(), c.php ? "UTF-8" : "");
    // Right after a load every control equals its loaded value, so APPLY CHANGES stays hidden.
    EXPECT_FALSE(page->settings->BTN_SendConfig->isVisible());
    EXPECT_TRUE(messages().isEmpty());

    // One login, the reads (PHP's only where the server may have it), one logout.
    EXPECT_EQ(sent(sim, "POST", "/fmi/admin/api/v2/user/auth").size(), 1u);
    EXPECT_EQ(sent(sim, "GET", "/fmi/admin/api/v2/databases").size(), 1u);
    EXPECT_EQ(sent(sim, "GET", "/fmi/admin/api/v2/schedules").size(), 1u);
    // The PHP configuration is read only from the mac-kind servers.
    EXPECT_EQ(sent(sim, "GET", "/fmi/admin/api/v2/php/config").size(), c.mac ? 1u : 0u);
    // An empty path end matches every DELETE, so this counts the logouts.
    EXPECT_EQ(sent(sim, "DELETE", "").size(), 1u);

    // No database selected: the five database buttons are hidden.
    EXPECT_FALSE(page->commands->GT_Btn_Open->isVisible());
    EXPECT_FALSE(page->commands->GT_Btn_Verify->isVisible());
}

// 19.6.3 has no restoration setting and 19.1.1 has one; the mac cases add PHP.
const ServerKindCase kServerKindCases[] = {
    {"linux_19_6_3", "19.6.3", false, false, false},
    {"linux_19_1_1", "19.1.1", false, true, false},
    {"mac_19_1_1", "19.1.1", true, true, true},
    {"mac_19_6_3", "19.6.3", true, false, true},
};
// The lambda names each instance after its case, so a failure shows, for example,
// Servers/ConsoleServerKind.TheRefresh...Has/mac_19_1_1.
INSTANTIATE_TEST_SUITE_P(Servers, ConsoleServerKind, ::testing::ValuesIn(kServerKindCases),
                         [](const ::testing::TestParamInfo<ServerKindCase>& info) { return info.param.name; });

// Builds the page from an AppContext that carries only ports and credentials, to show the refresh
// and a command need no main window.
TEST(ConsolePageAlone, BuiltWithAContextItRefreshesAndCommandsWithoutAMainWindow) {
    testenv::XdgGuard xdg;
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    // Set by hand, since no window login runs before this page.
    FmServerModule::ServerContext::instance().FMVersion = 19;
    AppContext context;
    context.adminPort = sim.adminPort();
    context.legacyPort = sim.legacyPort();
    // A function returning the pair, which is the same pair the tool runs show in the server
    // command tests.
    context.credentials = [] { return AppContext::Credentials{"admin", "pw"}; };
    CTN_ServerModel page(context);
    // Guards the premise: with no main window, nothing the page does can reach one.
    ASSERT_EQ(WIN_Main::existing(), nullptr);

    // Starts the refresh directly; qWaitFor keeps the event loop turning until the page stops
    // being busy.
    page.updateData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isBusy(); }, testenv::scaled(15000)));
    QTableWidget* list = page.databases->Listbox1;
    ASSERT_EQ(list->rowCount(), 6);
    EXPECT_EQ(page.databases->databasesCount, "6");
    EXPECT_EQ(page.commands->serverStatus, "running");
    EXPECT_TRUE(page.settings->configurationLoaded());
    EXPECT_EQ(page.settings->FLD_MaxFiles->text(), "125");

    // Found by hand, because rowOf() reads the list through the main window, which does not exist
    // here.
    int contacts = -1;
    for (int r = 0; r < list->rowCount(); ++r)
        if (list->item(r, 1)->text() == "Contacts.fmp12") contacts = r;
    ASSERT_GE(contacts, 0);
    list->selectRow(contacts);
    // Contacts is open, so selecting it is enough for CLOSE to act.
    EXPECT_TRUE(page.commands->showClose);
    page.commands->GT_Btn_Close_Action();
    // Still busy on return: the command runs beside the page, not inside the press.
    EXPECT_TRUE(page.isBusy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isBusy(); }, testenv::scaled(15000)));
    // The CLOSED status comes from the refresh the command started after it, since the list is
    // filled only by reads.
    for (int r = 0; r < list->rowCount(); ++r)
        if (list->item(r, 1)->text() == "Contacts.fmp12") EXPECT_EQ(list->item(r, 5)->text(), "CLOSED");
}

// The heading row is dark under its headings and past the last column alike.
// START/STOP hangs the start/stop sheet from the top of the main window, centred across it.
TEST_F(ConsolePage, StartStopOpensTheSheetOverTheMainWindow) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    WIN_Main* w = WIN_Main::existing();
    // Opens the start/stop sheet from the databases panel.
    EXPECT_FALSE(page->databases->GT_Btn_OpenStartStop_Action());
    WIN_StartStop* sheet = WIN_StartStop::existing();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // Window-modal blocks only the main window, not the whole application.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    const QRect main = w->geometry();
    // Centred across the main window and hung from its top; with a main window at left 100 and
    // width 1000 and a sheet 400 wide, the sheet sits at x 400 and the main window's top.
    const QPoint hanging(main.left() + (main.width() - sheet->width()) / 2, main.top());
    EXPECT_EQ(sheet->geometry().topLeft(), hanging);
    // Checked again after 300 ms, so a later move of the sheet would show as a failure.
    QTest::qWait(300);
    EXPECT_EQ(sheet->geometry().topLeft(), hanging);
}

TEST_F(ConsolePage, TheListsHeadingRowIsDarkToItsRightEnd) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    QHeaderView* header = page->databases->Listbox1->horizontalHeader();
    // The right edge of column 6 in viewport pixels.
    const int end = header->sectionViewportPosition(6) + header->sectionSize(6);
    // Needs a strip of at least two pixels past the sections, or there would be nothing beyond the
    // last column to sample.
    ASSERT_LT(end + 2, header->width());
    const QImage shot = header->grab().toImage();
    const QColor dark = col(GlobalColor::background_dark);
    // One row of pixels two above the bottom edge, the same row for all three samples.
    const int y = header->height() - 2;
    // Sampled under a heading, just past the last section, and at the header's last pixel.
    EXPECT_EQ(shot.pixelColor(header->sectionViewportPosition(1) + 2, y), dark);
    EXPECT_EQ(shot.pixelColor(end + 1, y), dark);
    EXPECT_EQ(shot.pixelColor(header->width() - 1, y), dark);
}

TEST_F(ConsolePage, TheSelectionDecidesWhichCommandsActAndSurvivesTheRefresh) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    // Sorted by size, descending, before the command.
    page->databases->Listbox1->sortByColumn(4, Qt::DescendingOrder);
    EXPECT_EQ(cell(page->databases->Listbox1->item(0, 1)->text(), 1), "Archive 2019.fmp12");

    // Contacts is open and Archive 2019 is closed, so OPEN, CLOSE and PAUSE each act on one of
    // them while RESUME acts on neither.
    select({"Contacts.fmp12", "Archive 2019.fmp12"});
    EXPECT_TRUE(page->commands->showOpen);
    EXPECT_TRUE(page->commands->showClose);
    EXPECT_TRUE(page->commands->showPause);
    EXPECT_FALSE(page->commands->showResume);
    // The paused-only command is greyed, the pause is tinted jaune.
    EXPECT_EQ(page->commands->GT_Btn_Resume->gt_icon_color(), kGrey);
    EXPECT_EQ(page->commands->GT_Btn_Pause->gt_icon_color(), col(GlobalColor::jaune));
    EXPECT_TRUE(page->commands->GT_Btn_Open->isVisible());

    // RESUME does not apply: nothing is sent.
    sim.clearRecords();
    // A command with no database it applies to sends nothing at all, not even a login.
    EXPECT_FALSE(page->commands->GT_Btn_Resume_Action());
    EXPECT_TRUE(sim.requests().empty());

    // PAUSE goes only to the database that can be paused.
    EXPECT_FALSE(page->commands->GT_Btn_Pause_Action());
    ASSERT_TRUE(settled());
    const auto patches = sent(sim, "PATCH", "");
    ASSERT_EQ(patches.size(), 1u);
    // Only Contacts goes out: the closed Archive cannot be paused, and the path carries the
    // database's id.
    EXPECT_EQ(patches[0]["path"], "/fmi/admin/api/v2/databases/1");
    // Parsed before the compare, so key order and spacing in the body do not matter.
    EXPECT_EQ(json::parse(patches[0]["body"].get<std::string>()), json({{"status", "PAUSED"}}));
    EXPECT_TRUE(messages().isEmpty());

    // The refresh that followed shows the new state, keeps the sort and selects the same databases.
    EXPECT_EQ(cell("Contacts.fmp12", 5), "PAUSED");
    // The sort column, order and selection all survive the list being refilled.
    EXPECT_EQ(page->databases->Listbox1->horizontalHeader()->sortIndicatorSection(), 4);
    EXPECT_EQ(page->databases->Listbox1->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(page->databases->Listbox1->item(0, 1)->text(), "Archive 2019.fmp12");
    EXPECT_EQ(page->databases->Listbox1->selectionModel()->selectedRows().size(), 2);
    EXPECT_TRUE(page->databases->Listbox1->item(rowOf("Contacts.fmp12"), 0)->isSelected());
    // Contacts is now paused, so RESUME acts.
    EXPECT_TRUE(page->commands->showResume);
}

// Every database command, refused or not, is followed by the refresh, and only then by the message,
// which names the databases the server refused.
struct CommandCase {
    const char* name;
    const char* version;
    // Failure rules for the command's exchange, set after enter() so the first refresh is
    // unaffected.
    const char* faults;
    QStringList selected;
    // A pointer to one of ConsoleCommands' button actions, called on the page's commands through
    // ->*.
    bool (ConsoleCommands::*press)();
    // What the list shows after the command's own refresh, compared with the list both when the
    // message comes up and at the end.
    QStringList statusAfter;  // of the selected databases, in their order
    // Empty means the exchange must show no message.
    QString message;          // empty: none
};
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }
// Joins the page helpers to the command case table.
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
    // Reads the status cells at the moment the message is raised; matching the final statuses
    // proves the refresh had filled the list before the message.
    QObject::connect(page, &CTN_ServerModel::messageShown, page, [&] {
        for (const QString& f : c.selected) statusAtMessage << cell(f, 5);
    });
    (page->commands->*c.press)();
    ASSERT_TRUE(settled());

    QStringList status;
    for (const QString& f : c.selected) status << cell(f, 5);
    EXPECT_EQ(status, c.statusAfter);
    // Version 17 servers are read through the v1 API, the others through v2.
    const bool v17 = QString(c.version).startsWith("17");
    // Exactly one databases read: the refresh that follows the command, whether the server refused
    // it or not.
    EXPECT_EQ(sent(sim, "GET", v17 ? "/fmi/admin/api/v1/databases" : "/fmi/admin/api/v2/databases").size(), 1u);
    if (c.message.isEmpty()) {
        EXPECT_TRUE(messages().isEmpty());
    } else {
        EXPECT_EQ(statusAtMessage, c.statusAfter);
        // The spy records the message's name first and its text second.
        EXPECT_EQ(messages_->last().at(0).toString(), "DatabaseCommandMessage");
        EXPECT_EQ(messages(), QStringList{c.message});
    }
    // The commands that act follow the refreshed states, and the selection survived.
    EXPECT_EQ(page->databases->Listbox1->selectionModel()->selectedRows().size(), c.selected.size());
    // CLOSE acts while any selected database is open or paused; the rule is checked against the
    // refreshed statuses.
    EXPECT_EQ(page->commands->showClose, c.statusAfter.contains("NORMAL") || c.statusAfter.contains("PAUSED"));
    // Its tint follows the same rule: red while it can act, grey otherwise.
    EXPECT_EQ(page->commands->GT_Btn_Close->gt_icon_color(), page->commands->showClose ? col(GlobalColor::red) : kGrey);
}

// In the v17 case the simulator's 500 answer still leaves Inventory closed, yet the message names
// it; in the login case the command's login is refused once, nothing is sent, the refresh logs in
// again and HR Records stays closed.
const CommandCase kCommandCases[] = {
    {"v17_second_close_answers_500", "17.0.3", R"({"PUT /fmi/admin/api/v1/databases/2/close": {"status": 500}})",
     {"Contacts.fmp12", "Inventory.fmp12"}, &ConsoleCommands::GT_Btn_Close_Action, {"CLOSED", "CLOSED"},
     "unknow error: Inventory.fmp12"},
    {"v19_one_pause_refused", "19.6.3", R"({"PATCH /fmi/admin/api/v2/databases/5": {"refuse": true}})",
     {"Contacts.fmp12", "Payroll.fmp12"}, &ConsoleCommands::GT_Btn_Pause_Action, {"PAUSED", "NORMAL"},
     "unknow error: Payroll.fmp12"},
    {"v19_login_of_the_command_refused", "19.6.3",
     R"({"POST /fmi/admin/api/v2/user/auth": {"refuse": true, "once": true}})", {"HR Records.fmp12"},
     &ConsoleCommands::GT_Btn_Open_Action, {"CLOSED"}, "unknow error: HR Records.fmp12"},
    {"v19_all_went_through", "19.6.3", "{}", {"HR Records.fmp12", "Archive 2019.fmp12"},
     &ConsoleCommands::GT_Btn_Open_Action, {"NORMAL", "NORMAL"}, ""},
};
// Instances named after each command case.
INSTANTIATE_TEST_SUITE_P(Commands, ConsoleCommand, ::testing::ValuesIn(kCommandCases),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

// The Admin API exchanges run beside the window: a press returns at once with the busy indicator up,
// a second command waits for nothing (it is refused), and a refresh asked for meanwhile follows.
TEST_F(ConsolePage, ACommandRunsBesideTheWindowAndASecondOneIsRefused) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    // The busy indicator is hidden while the page is idle.
    EXPECT_FALSE(page->Loader1->isVisible());
    select({"Contacts.fmp12", "Inventory.fmp12"});
    // Only the first PATCH stalls for 1.5 s, so the pause is still under way when the next presses
    // come.
    sim.setFaults(json::parse(R"({"PATCH /fmi/admin/api/v2/databases/*": {"once": true, "stallMs": 1500}})"));
    sim.clearRecords();

    QElapsedTimer clock;
    clock.start();
    page->commands->GT_Btn_Pause_Action();
    // The press returns within 0.5 s, well before the stalled request ends.
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_TRUE(page->isBusy());
    EXPECT_TRUE(page->Loader1->isVisible());
    // The list's rectangle in page coordinates, mapped from the background canvas that holds it,
    // to compare with the indicator's geometry.
    const QRect list(page->databases->CNV_BackgroundDatabase->mapTo(page, page->databases->Listbox1->pos()), page->databases->Listbox1->size());
    EXPECT_TRUE(list.contains(page->Loader1->geometry())) << list.x() << "," << list.y();
    // Centred across the list to within one pixel of rounding.
    EXPECT_LE(std::abs(page->Loader1->geometry().center().x() - list.center().x()), 1);

    page->commands->GT_Btn_Close_Action();  // refused while the pause runs, with a message
    page->databases->GT_Btn_Open1_Action();  // waits for the pause's end
    ASSERT_TRUE(settled());
    EXPECT_FALSE(page->Loader1->isVisible());

    std::vector<std::string> bodies;
    for (const json& r : sent(sim, "PATCH", "")) bodies.push_back(r["body"]);
    // Both selected databases got the pause and the CLOSE sent nothing, since a command pressed
    // during another is refused, not queued.
    EXPECT_EQ(bodies, (std::vector<std::string>{R"({"status":"PAUSED"})", R"({"status":"PAUSED"})"}));
    // The command's own refresh, then the one asked for during it.
    EXPECT_EQ(sent(sim, "GET", "/databases").size(), 2u);
    // The busy message for the refused CLOSE, then the pause's own report.
    ASSERT_EQ(messages_->size(), 2);
    EXPECT_EQ(messages_->first().at(0).toString(), "CommandBusyMessage");
    // The report names Contacts, whose PATCH the simulator stalled, while Inventory's pause went
    // through.
    EXPECT_EQ(messages_->last().at(1).toString(), "unknow error: Contacts.fmp12");
    // Closes the open boxes, so none stays up after the test.
    messages();
    EXPECT_EQ(cell("Inventory.fmp12", 5), "PAUSED");
}

TEST_F(ConsolePage, LogoutDropsARunLeftBehind) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    // The databases read stalls for 1.5 s, so the run is still waiting when the logout comes.
    sim.setFaults(json::parse(R"({"GET /fmi/admin/api/v2/databases": {"stallMs": 1500}})"));
    sim.clearRecords();
    page->databases->GT_Btn_Open1_Action();
    ASSERT_TRUE(page->isBusy());
    // The logout while the run waits for its stalled read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sent(sim, "GET", "/databases").empty(); }, testenv::scaled(15000)));
    WIN_Main::existing()->BTN_Logout_Action();
    // The logout clears the busy state and hides the indicator at once, without waiting for the
    // run.
    EXPECT_FALSE(page->isBusy());
    EXPECT_FALSE(page->Loader1->isVisible());
    // The run ends on its own, with its logout, but nothing of it reaches the page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent(sim, "DELETE", "").size() == 1; }, testenv::scaled(15000)));
    // Leaves 300 ms for any late result to reach the page before checking that none did.
    QTest::qWait(300);
    EXPECT_TRUE(messages().isEmpty());
    // The rows loaded by enter() are still there.
    EXPECT_EQ(page->databases->Listbox1->rowCount(), 6);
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
    // No rows: the second refresh's answer won.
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
    // Each entry under /proc/self/task is a thread of this process; its comm file holds the
    // thread's name, so the count is 0 where /proc does not exist.
    int tasks = 0;
    const QDir all(QStringLiteral("/proc/self/task"));
    for (const QString& id : all.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(all.filePath(id + QStringLiteral("/comm")));
        // trimmed() drops the newline that comm ends with.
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
    // The login stalls for 20 s, long past the clicks below.
    sim.setFaults(json::parse(R"({"POST /fmi/admin/api/v2/user/auth": {"stallMs": 20000, "stallPart": "none"}})"));
    sim.clearRecords();
    page->databases->GT_Btn_Open1_Action();
    // Waits until the first refresh's login has reached the simulator, so the clicks all come
    // while it stalls.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent(sim, "POST", "/user/auth").size() == 1; }, 10000));
    // The baseline, with the one exchange's thread already running.
    const int threads = threadCount();  // with the one exchange under way
    // Nine more clicks, 150 ms apart, ten in all with the first.
    for (int click = 1; click < 10; ++click) {
        QTest::qWait(150);
        page->databases->GT_Btn_Open1_Action();
    }
    // Each click that started an exchange of its own would leave a task thread waiting on the stall.
    ASSERT_GE(threads, 1);
    // Allows three seconds for any extra thread to end before comparing with the baseline.
    ASSERT_TRUE(QTest::qWaitFor([&] { return threadCount() <= threads; }, testenv::scaled(3000)))
        << threadCount() << " task threads, " << threads << " before the clicks";
    // Still one login: none of the clicks started an exchange of its own.
    EXPECT_EQ(sent(sim, "POST", "/user/auth").size(), 1u);
    EXPECT_TRUE(page->isBusy());

    // Once the stalled one has given up, the waiting refresh runs, and nothing of the first is shown.
    sim.setFaults(json::object());
    // Thirty seconds covers the stalled login giving up and the one waiting refresh running after
    // it.
    ASSERT_TRUE(settled(30000));
    // Two logins in all: the stalled one, then the single queued refresh.
    EXPECT_EQ(sent(sim, "POST", "/user/auth").size(), 2u);
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(page->databases->Listbox1->rowCount(), 6);
}

// Logout kills the run: its request ends at once, so its thread goes, and an accepted login is closed.
struct KillCase {
    // Its name is also the instance's name.
    const char* name;
    // The failure rule that stalls one request of the refresh.
    const char* fault;
    const char* reached;  // the stalled request's path end
    // The logouts expected: none when the stall is in the login, since no session was opened, and
    // one when it is in a read.
    size_t logouts;
};
void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }
class ConsoleKill : public ConsolePage, public ::testing::WithParamInterface<KillCase> {};

TEST_P(ConsoleKill, LogoutEndsTheExchangeUnderWayAtOnce) {
    const KillCase& c = GetParam();
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    // The run's thread object is found by its object name among the page's children.
    auto* task = page->findChild<Task*>(QStringLiteral("Admin_Task"));
    ASSERT_NE(task, nullptr);
    sim.setFaults(json::parse(c.fault));
    sim.clearRecords();
    page->databases->GT_Btn_Open1_Action();
    // An empty method matches any method, so the wait ends as soon as the stalled request has
    // arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sent(sim, "", c.reached).empty(); }, 10000));
    WIN_Main::existing()->BTN_Logout_Action();
    // Left to itself the request would wait 10 s for a byte.
    EXPECT_TRUE(task->wait(3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent(sim, "DELETE", "").size() == c.logouts; }, 3000))
        << sent(sim, "DELETE", "").size() << " logouts";
    QTest::qWait(300);
    // Checked again after 300 ms, so a late second logout would show.
    EXPECT_EQ(sent(sim, "DELETE", "").size(), c.logouts);
    EXPECT_TRUE(messages().isEmpty());
}

// Instances named after each stall case.
const KillCase kKillCases[] = {
    {"duringTheLogin", R"({"POST /fmi/admin/api/v2/user/auth": {"stallMs": 20000, "stallPart": "none"}})", "/user/auth", 0},
    {"duringARead", R"({"GET /fmi/admin/api/v2/databases": {"stallMs": 20000, "stallPart": "none"}})", "/databases", 1},
};
INSTANTIATE_TEST_SUITE_P(Stalls, ConsoleKill, ::testing::ValuesIn(kKillCases),
                         [](const ::testing::TestParamInfo<KillCase>& info) { return info.param.name; });

struct RefusedCase {
    const char* name;
    const char* version;
    // Version 17 logs in through v1 user/login, the others through v2 user/auth.
    const char* loginPath;
    const char* message;
    // Whether the restoration label shows even though no configuration was read.
    bool restorationVisible;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
class ConsoleRefused : public ConsolePage, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ConsoleRefused, ARefusedRefreshShowsTheVersionsMessageAndChangesNothingElse) {
    const RefusedCase& c = GetParam();
    FmsSim::Options so;
    so.version = c.version;
    FmsSim sim(so);
    ASSERT_TRUE(sim.started());
    // The rule is built in code from the case's path and set before enter(), so the very first
    // refresh is refused.
    sim.setFaults(json{{std::string("POST ") + c.loginPath, {{"refuse", true}}}});
    CTN_ServerModel* page = enter(sim);
    EXPECT_EQ(messages(), QStringList{c.message});
    // Nothing of the server was loaded: no rows, an empty count and no configuration.
    EXPECT_EQ(page->databases->Listbox1->rowCount(), 0);
    EXPECT_EQ(page->databases->databasesCount, "");
    EXPECT_FALSE(page->settings->configurationLoaded());
    EXPECT_EQ(page->settings->LBL_StartupRestoration1->isVisible(), c.restorationVisible);
    // The buttons keep the tints they opened with; START acts, STOP does not.
    EXPECT_EQ(page->commands->GT_Btn_Start->gt_icon_color(), col(GlobalColor::green));
    EXPECT_EQ(page->commands->GT_Btn_Stop->gt_icon_color(), col(GlobalColor::red));
    page->commands->GT_Btn_Stop_Action();
    // No confirmation is armed, so the STOP press did nothing.
    EXPECT_TRUE(page->commands->confirmType.isEmpty());
}

const RefusedCase kRefusedCases[] = {
    {"v17", "17.0.3", "/fmi/admin/api/v1/user/login", "The ADMIN APIs are no longer available for FileMaker Server 17.",
     false},
    {"v19", "19.6.3", "/fmi/admin/api/v2/user/auth", "Error with ADMIN API Communication", true},
};
INSTANTIATE_TEST_SUITE_P(Versions, ConsoleRefused, ::testing::ValuesIn(kRefusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// A read the server does not mark as a success (status and marker) makes the refresh fail: the page
// says so and keeps everything it showed.
struct RefusedReadCase {
    const char* name;
    const char* version;
    const char* faults;
    const char* message;
    // The default member initializer lets the cases that keep the simulator's usual folders leave
    // this out.
    const char* pathForm = nullptr;  // nullptr: the default, the Linux server's
};
void PrintTo(const RefusedReadCase& c, std::ostream* os) { *os << c.name; }
class ConsoleRefusedRead : public ConsolePage, public ::testing::WithParamInterface<RefusedReadCase> {};

TEST_P(ConsoleRefusedRead, TheRefreshSaysSoAndKeepsThePage) {
    const RefusedReadCase& c = GetParam();
    FmsSim::Options so;
    so.version = c.version;
    // Passes the folder form on the simulator's command line.
    if (c.pathForm) so.extraArgs = {"--path-form", c.pathForm};
    FmsSim sim(so);
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    // First a good refresh, so there is something for the failed one to keep.
    ASSERT_TRUE(messages().isEmpty());
    ASSERT_EQ(page->databases->Listbox1->rowCount(), 6);
    select({"Contacts.fmp12"});

    // Set only after the first refresh, so only the second one fails.
    sim.setFaults(json::parse(c.faults));
    page->databases->GT_Btn_Open1_Action();
    ASSERT_TRUE(settled());
    // One message, with the version's text.
    EXPECT_EQ(messages(), QStringList{c.message});
    // Everything the good refresh showed stays: rows, count, selection, server status, button
    // tints and the loaded settings.
    EXPECT_EQ(page->databases->Listbox1->rowCount(), 6);
    EXPECT_EQ(page->databases->databasesCount, "6");
    ASSERT_GE(rowOf("Contacts.fmp12"), 0);
    EXPECT_TRUE(page->databases->Listbox1->item(rowOf("Contacts.fmp12"), 0)->isSelected());
    EXPECT_EQ(page->commands->serverStatus, "running");
    EXPECT_EQ(page->commands->GT_Btn_Start->gt_icon_color(), kGrey);
    EXPECT_EQ(page->commands->GT_Btn_Stop->gt_icon_color(), col(GlobalColor::red));
    EXPECT_TRUE(page->settings->configurationLoaded());
    EXPECT_EQ(page->settings->FLD_MaxFiles->text(), "125");
    EXPECT_EQ(page->settings->originalCacheSize, 512);
}

// Version 17 reports every failed read with its own text. Its answers also carry their fields at
// the top level, with the list under files.files, so their rules name those paths without the
// response prefix.
const RefusedReadCase kRefusedReadCases[] = {
    {"v19_reads_refused", "19.6.3", R"({"GET /fmi/admin/api/v2/*": {"refuse": true}})",
     "Error with ADMIN API Communication"},
    {"v19_status_500", "19.6.3", R"({"GET /fmi/admin/api/v2/server/status": {"status": 500}})",
     "Error with ADMIN API Communication"},
    {"v17_reads_refused", "17.0.3", R"({"GET /fmi/admin/api/v1/*": {"refuse": true}})",
     "The ADMIN APIs are no longer available for FileMaker Server 17."},
    // A list of databases with a damaged entry, or none at all, is no reading of the server either.
    {"v19_second_size_null", "19.6.3",
     R"({"GET /fmi/admin/api/v2/databases": {"set": {"response.databases": [
          {"id": "1", "filename": "New.fmp12", "folder": "filelinux:/opt/Data/", "isEncrypted": false,
           "size": 1024, "status": "NORMAL", "clients": 0},
          {"id": "2", "filename": "Newer.fmp12", "folder": "filelinux:/opt/Data/", "isEncrypted": false,
           "size": null, "status": "NORMAL", "clients": 0}]}}})",
     "Error with ADMIN API Communication"},
    {"v19_list_dropped", "19.6.3", R"({"GET /fmi/admin/api/v2/databases": {"drop": "response.databases"}})",
     "Error with ADMIN API Communication"},
    // A setting that every server sends, missing or of the wrong type: the refresh keeps nothing of the
    // answer, not the other values it brought (Maximum Files 999, no databases) either.
    {"v19_maxPSOS_dropped", "19.6.3",
     R"({"GET /fmi/admin/api/v2/server/config/general": {"drop": "response.maxPSOS", "set": {"response.maxFiles": 999}},
         "GET /fmi/admin/api/v2/databases": {"set": {"response.databases": []}}})",
     "Error with ADMIN API Communication"},
    // The same on a server with PHP publishing and startup restoration (19.1.1, its folders plain).
    {"v19_plain_maxPSOS_dropped", "19.1.1",
     R"({"GET /fmi/admin/api/v2/server/config/general": {"drop": "response.maxPSOS", "set": {"response.maxFiles": 999}},
         "GET /fmi/admin/api/v2/databases": {"set": {"response.databases": []}}})",
     "Error with ADMIN API Communication", "plain"},
    {"v19_plain_cacheSize_a_text", "19.1.1",
     R"({"GET /fmi/admin/api/v2/server/config/general": {"set": {"response.cacheSize": "512", "response.maxFiles": 999}}})",
     "Error with ADMIN API Communication", "plain"},
    {"v19_plain_secure_files_dropped", "19.1.1",
     R"({"GET /fmi/admin/api/v2/server/config/security": {"drop": "response.requireSecureDB"},
         "GET /fmi/admin/api/v2/server/config/general": {"set": {"response.maxFiles": 999}}})",
     "Error with ADMIN API Communication", "plain"},
    {"v19_plain_php_encoding_dropped", "19.1.1",
     R"({"GET /fmi/admin/api/v2/php/config": {"drop": "response.characterEncoding"},
         "GET /fmi/admin/api/v2/server/config/general": {"set": {"response.maxFiles": 999}}})",
     "Error with ADMIN API Communication", "plain"},
    {"v17_plain_xml_a_text", "17.0.3",
     R"({"GET /fmi/admin/api/v1/xml/config": {"set": {"enabled": "yes"}},
         "GET /fmi/admin/api/v1/server/config/general": {"set": {"maxFiles": 999}}})",
     "The ADMIN APIs are no longer available for FileMaker Server 17.", "plain"},
    {"v17_entry_without_clients", "17.0.3",
     R"({"GET /fmi/admin/api/v1/databases": {"set": {"files.files": [
          {"id": "1", "filename": "New.fmp12", "folder": "filelinux:/opt/Data/", "isEncrypted": false,
           "size": 1024, "status": "NORMAL", "clients": 0},
          {"id": "2", "filename": "Newer.fmp12", "folder": "filelinux:/opt/Data/", "isEncrypted": false,
           "size": 2048, "status": "NORMAL", "clients": 0},
          {"id": "3", "filename": "Newest.fmp12", "folder": "filelinux:/opt/Data/", "isEncrypted": false,
           "size": 4096, "status": "NORMAL"}]}}})",
     "The ADMIN APIs are no longer available for FileMaker Server 17."},
};
// Instances named after each read case.
INSTANTIATE_TEST_SUITE_P(Reads, ConsoleRefusedRead, ::testing::ValuesIn(kRefusedReadCases),
                         [](const ::testing::TestParamInfo<RefusedReadCase>& info) { return info.param.name; });

TEST_F(ConsolePage, Version17ReadsItsOwnShapesAndHidesTheRestorationRow) {
    FmsSim::Options so;
    so.version = "17.0.3";
    FmsSim sim(so);
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(page->databases->Listbox1->rowCount(), 6);
    EXPECT_EQ(page->commands->serverStatus, "running");
    EXPECT_TRUE(page->settings->configurationLoaded());
    // Version 17 hides the restoration switch and reads the setting as off.
    EXPECT_FALSE(page->settings->SW_setRestoration->isVisible());
    EXPECT_FALSE(page->settings->originalRestoration);
    select({"HR Records.fmp12"});
    sim.clearRecords();
    page->commands->GT_Btn_Open_Action();
    ASSERT_TRUE(settled());
    const auto puts = sent(sim, "PUT", "");
    ASSERT_EQ(puts.size(), 1u);
    // Version 17 opens a database with a PUT to its own open path, not a PATCH of its status; the
    // id in the path belongs to HR Records.
    EXPECT_EQ(puts[0]["path"], "/fmi/admin/api/v1/databases/6/open");
    // The refresh after the command shows the opened database.
    EXPECT_EQ(cell("HR Records.fmp12", 5), "NORMAL");
}

TEST_F(ConsolePage, StopWaitsForConfirmationThenStartActsAtOnce) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    sim.clearRecords();

    // A running server: START returns without running the tool.
    EXPECT_FALSE(page->commands->GT_Btn_Start_Action());  // running: START does nothing
    // STOP only arms a confirmation, shown as a button pair with the stop caption, and runs
    // nothing yet.
    EXPECT_FALSE(page->commands->GT_Btn_Stop_Action());
    EXPECT_EQ(page->commands->confirmType, "stopServer");
    EXPECT_TRUE(page->commands->BTN_SendConfirm->isVisible());
    EXPECT_TRUE(page->commands->BTN_SendCancel->isVisible());
    EXPECT_EQ(page->commands->BTN_SendConfirm->text(), "CONFIRM SERVER STOP");
    EXPECT_TRUE(sim.fmsadminRuns().empty());

    // The confirmation clears the armed command and hides the pair at once, before the tool ends.
    pressLabel(page->commands->BTN_SendConfirm);
    EXPECT_TRUE(page->commands->confirmType.isEmpty());
    EXPECT_FALSE(page->commands->BTN_SendConfirm->isVisible());
    // While the tool runs STOP shows its progress caption, and START and RESTART are greyed.
    EXPECT_EQ(page->commands->GT_Btn_Stop->gt_title, "Stopping...");
    EXPECT_EQ(page->commands->GT_Btn_Start->gt_icon_color(), kGrey);
    EXPECT_EQ(page->commands->GT_Btn_Restart->gt_icon_color(), kGrey);
    // Waits for both the tool and the refresh after it.
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(toolRuns(sim).size(), 1u);
    // The stop is run with -y and the credentials from the login.
    EXPECT_EQ(toolRuns(sim)[0], (QStringList{"STOP", "SERVER", "-y", "-u", "admin", "-p", "pw"}));
    EXPECT_EQ(page->commands->GT_Btn_Stop->gt_title, "STOP");
    // The refresh after a stop finds no running server, so the status is empty, START turns green,
    // STOP grey and the list empties.
    EXPECT_EQ(page->commands->serverStatus, "");
    EXPECT_EQ(page->commands->GT_Btn_Start->gt_icon_color(), col(GlobalColor::green));
    EXPECT_EQ(page->commands->GT_Btn_Stop->gt_icon_color(), kGrey);
    EXPECT_EQ(page->databases->Listbox1->rowCount(), 0);

    // With the server stopped, STOP arms nothing.
    page->commands->GT_Btn_Stop_Action();  // not running: nothing to confirm
    EXPECT_TRUE(page->commands->confirmType.isEmpty());
    page->commands->GT_Btn_Start_Action();
    EXPECT_EQ(page->commands->GT_Btn_Start->gt_title, "Starting...");
    page->commands->GT_Btn_Start_Action();  // its own caption refuses a second start
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(toolRuns(sim).size(), 2u);
    // Only the first two arguments are compared; the rest is left unchecked.
    EXPECT_EQ(toolRuns(sim)[1].mid(0, 2), (QStringList{"START", "SERVER"}));
    EXPECT_EQ(page->commands->serverStatus, "running");
    EXPECT_EQ(page->commands->GT_Btn_Start->gt_title, "START");
    // The refresh after the start loaded the six databases again.
    EXPECT_EQ(page->databases->Listbox1->rowCount(), 6);
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(ConsolePage, TheLastArmedCommandWinsAndCancelRunsNothing) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    sim.clearRecords();

    page->commands->GT_Btn_Restart_Action();
    // The later armed command replaces the earlier, as the confirm caption shows.
    page->commands->GT_Btn_Restart1_Action();
    EXPECT_EQ(page->commands->BTN_SendConfirm->text(), "CONFIRM FMSE RESTART");
    // Cancel clears the armed command, hides the pair and starts no tool run.
    pressLabel(page->commands->BTN_SendCancel);
    EXPECT_TRUE(page->commands->confirmType.isEmpty());
    EXPECT_FALSE(page->commands->BTN_SendCancel->isVisible());
    EXPECT_FALSE(page->commands->shellProgress);

    page->commands->GT_Btn_Restart_Action();
    page->commands->GT_Btn_Restart1_Action();
    pressLabel(page->commands->BTN_SendConfirm);
    // Only the confirmed command changes its caption and tint; the other restart keeps its own.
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
    // One run: the restart that was confirmed first.
    EXPECT_EQ(toolRuns(sim)[0].mid(0, 3), (QStringList{"RESTART", "FMSE", "-y"}));
    EXPECT_EQ(page->commands->GT_Btn_Restart1->gt_title, "RESTART FMSE");
    // After the run its caption and blue tint come back.
    EXPECT_EQ(page->commands->GT_Btn_Restart1->gt_icon_color(), col(GlobalColor::blue));
}

TEST_F(ConsolePage, AFailedServerCommandShowsTheToolsOutput) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    // The rule makes the tool exit with 6 and print text with markup in it.
    sim.setFaults(json::parse(R"J({"fmsadmin RESTART SERVER": {"exit": 6, "output": "Error: 10502 <b>(Host unreachable)</b>"}})J"));
    page->commands->GT_Btn_Restart_Action();
    pressLabel(page->commands->BTN_SendConfirm);
    ASSERT_TRUE(waitIdle());
    // Shown as it is, never read as markup.
    const QList<QMessageBox*> boxes = page->findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 1);
    // Plain text format, so the tags show as characters.
    EXPECT_EQ(boxes[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(messages(), QStringList{"Error: 10502 <b>(Host unreachable)</b>"});
    EXPECT_EQ(page->commands->GT_Btn_Restart->gt_title, "RESTART SERVER");
    // A failed run leaves the button at its resting caption and tint.
    EXPECT_EQ(page->commands->GT_Btn_Restart->gt_icon_color(), col(GlobalColor::jaune));
}

TEST_F(ConsolePage, LogoutDropsAnArmedConfirmation) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    page->commands->GT_Btn_Restart_Action();
    // The confirmation is armed and still waiting.
    ASSERT_EQ(page->commands->confirmType, "restartServer");
    WIN_Main::existing()->BTN_Logout_Action();
    // The logout clears the armed command and hides its buttons.
    EXPECT_TRUE(page->commands->confirmType.isEmpty());
    EXPECT_FALSE(page->commands->BTN_SendConfirm->isVisible());
    EXPECT_FALSE(page->commands->BTN_SendCancel->isVisible());
}

TEST_F(ConsolePage, EditsShowApplyChangesAndTypingTheLoadedValueBackHidesIt) {
    FmsSim sim(macHere());
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    page->settings->FLD_MaxFiles->setText("126");
    EXPECT_TRUE(page->settings->BTN_SendConfig->isVisible());
    // Compared as numbers, so leading zeros still equal the loaded 125.
    page->settings->FLD_MaxFiles->setText("0125");  // the same number
    EXPECT_FALSE(page->settings->BTN_SendConfig->isVisible());
    page->settings->FLD_PhpLanguage->setText("DE");
    EXPECT_TRUE(page->settings->BTN_SendConfig->isVisible());
    // Against the loaded "en", in another case, the edit counts as undone.
    page->settings->FLD_PhpLanguage->setText("EN");  // texts compare without case
    EXPECT_FALSE(page->settings->BTN_SendConfig->isVisible());

    // Switching PHP off hides its settings and is a change.
    page->settings->SW_PhpEnable->setValue(false, true);
    // Its dependent fields hide with it.
    EXPECT_FALSE(page->settings->FLD_PhpEncoding->isVisible());
    EXPECT_FALSE(page->settings->SW_PhpFilemaker->isVisible());
    EXPECT_TRUE(page->settings->BTN_SendConfig->isVisible());
    // A refresh keeps the edit that was not applied.
    page->databases->GT_Btn_Open1_Action();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(page->settings->SW_PhpEnable->value);
    EXPECT_FALSE(page->settings->FLD_PhpEncoding->isVisible());
    EXPECT_TRUE(page->settings->BTN_SendConfig->isVisible());
    // Switched back, nothing differs from the server any more.
    page->settings->SW_PhpEnable->setValue(true, true);
    // Back on, the fields show again and no control differs from its loaded value.
    EXPECT_TRUE(page->settings->FLD_PhpEncoding->isVisible());
    EXPECT_FALSE(page->settings->BTN_SendConfig->isVisible());
}

// Nothing pressed or typed while an exchange runs is lost without a word: a press during a refresh waits
// for its end (a later press replaces it), a press during a command is refused with a message, and the
// load of any refresh keeps what the administrator changed and has not applied.
TEST_F(ConsolePage, AnApplyPressedDuringARefreshGoesOutWhenTheRefreshEnds) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    // The first databases read waits 3 s, leaving time to edit and press during the refresh.
    sim.setFaults(json::parse(R"({"GET /fmi/admin/api/v2/databases": {"once": true, "delayMs": 3000}})"));
    sim.clearRecords();
    page->databases->GT_Btn_Open1_Action();
    // The wait ends once the read has reached the simulator, so the refresh is under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent(sim, "GET", "/databases").size() == 1; }, 15000));
    ASSERT_TRUE(page->isBusy());

    page->settings->FLD_MaxFiles->setText("150");
    ASSERT_TRUE(page->settings->BTN_SendConfig->isVisible());
    pressLabel(page->settings->BTN_SendConfig);
    // Nothing went out and nothing was said: the apply waits for the refresh.
    EXPECT_TRUE(sent(sim, "PATCH", "").empty());
    EXPECT_TRUE(messages_->isEmpty());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !sent(sim, "PATCH", "").empty(); }, 15000));
    ASSERT_TRUE(settled());
    const auto patches = sent(sim, "PATCH", "");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0]["path"], "/fmi/admin/api/v2/server/config/general");
    // The body carries the number as a fraction; nlohmann::json compares 150.0 with 150 by value.
    EXPECT_EQ(json::parse(patches[0]["body"].get<std::string>())["maxFiles"], 150.0);
    // After the refresh had ended: its logout came first.
    std::vector<std::string> order;
    for (const json& r : sim.requests()) order.push_back(r.value("method", ""));
    // The first PATCH in the record; a DELETE before it shows the refresh had logged out before
    // the apply began.
    const auto patchAt = std::find(order.begin(), order.end(), "PATCH");
    EXPECT_NE(std::find(order.begin(), patchAt, "DELETE"), patchAt);
    EXPECT_EQ(sim.state()["settings"]["general"]["maxFiles"], 150);
    EXPECT_EQ(page->settings->FLD_MaxFiles->text(), "150");
    // The refresh after the apply made 150 the loaded value, so APPLY CHANGES hides.
    EXPECT_EQ(page->settings->originalMaxFiles, 150);
    EXPECT_FALSE(page->settings->BTN_SendConfig->isVisible());
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(ConsolePage, ARefreshKeepsTheEditsNotYetAppliedAndShowsTheServersOtherValues) {
    FmsSim sim(macHere());
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    // Meanwhile the server's other settings changed elsewhere.
    sim.setFaults(json::parse(R"({"GET /fmi/admin/api/v2/databases": {"once": true, "delayMs": 1500},
                                  "GET /fmi/admin/api/v2/server/config/general":
                                      {"once": true, "set": {"response.maxProConnections": 300}},
                                  "GET /fmi/admin/api/v2/php/config":
                                      {"once": true, "set": {"response.errorMessageLanguage": "fr"}}})"));
    page->databases->GT_Btn_Open1_Action();
    ASSERT_TRUE(page->isBusy());
    // Three edits made while the refresh runs.
    page->settings->FLD_MaxFiles->setText("150");
    page->settings->SW_setXML->setValue(false, true);
    page->settings->SW_PhpEnable->setValue(false, true);
    ASSERT_TRUE(settled());

    EXPECT_EQ(page->settings->FLD_MaxFiles->text(), "150");
    EXPECT_FALSE(page->settings->SW_setXML->value);
    EXPECT_FALSE(page->settings->SW_PhpEnable->value);
    // PHP off hides the language field, but the field still took the server's new "fr".
    EXPECT_FALSE(page->settings->FLD_PhpLanguage->isVisible());
    EXPECT_EQ(page->settings->FLD_MaxPro->text(), "300");
    EXPECT_EQ(page->settings->FLD_PhpLanguage->text(), "fr");
    // The edited field keeps 150 while its loaded value is the server's 125; an untouched field
    // takes the server's new 300.
    EXPECT_EQ(page->settings->originalMaxFiles, 125);
    EXPECT_EQ(page->settings->originalMaxPro, 300);
    EXPECT_TRUE(page->settings->originalXML);
    EXPECT_TRUE(page->settings->BTN_SendConfig->isVisible());
    EXPECT_TRUE(messages().isEmpty());

    // Applied now, exactly the three edits go out.
    sim.clearRecords();
    pressLabel(page->settings->BTN_SendConfig);
    ASSERT_TRUE(settled());
    std::vector<std::string> paths;
    for (const json& r : sent(sim, "PATCH", "")) paths.push_back(r["path"]);
    // One PATCH for each edited group, in the order general, PHP, XML.
    EXPECT_EQ(paths, (std::vector<std::string>{"/fmi/admin/api/v2/server/config/general", "/fmi/admin/api/v2/php/config",
                                               "/fmi/admin/api/v2/xml/config"}));
    EXPECT_EQ(sim.state()["settings"]["general"]["maxFiles"], 150);
    // The general group went out whole with the refreshed 300, so the server's other change was
    // not undone.
    EXPECT_EQ(sim.state()["settings"]["general"]["maxProConnections"], 300);
    EXPECT_FALSE(page->settings->BTN_SendConfig->isVisible());
}

TEST_F(ConsolePage, ADatabaseCommandPressedDuringARefreshRunsAfterItAndTheLastPressWins) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    select({"Inventory.fmp12"});
    // The 1.5 s delay keeps the refresh running while both presses are made.
    sim.setFaults(json::parse(R"({"GET /fmi/admin/api/v2/databases": {"once": true, "delayMs": 1500}})"));
    sim.clearRecords();
    page->databases->GT_Btn_Open1_Action();
    ASSERT_TRUE(page->isBusy());
    page->commands->GT_Btn_Pause_Action();
    page->commands->GT_Btn_Close_Action();  // replaces the pause
    // Both presses wait for the refresh, so nothing is sent yet.
    EXPECT_TRUE(sent(sim, "PATCH", "").empty());
    ASSERT_TRUE(settled());
    std::vector<std::string> bodies;
    for (const json& r : sent(sim, "PATCH", "")) bodies.push_back(r["body"]);
    // Only the close went out: the later press replaced the waiting pause.
    EXPECT_EQ(bodies, (std::vector<std::string>{R"({"status":"CLOSED"})"}));
    EXPECT_EQ(cell("Inventory.fmp12", 5), "CLOSED");
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(ConsolePage, APressDuringACommandIsRefusedWithAMessageAndKeepsTheEdit) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    select({"Inventory.fmp12"});
    // Delays the pause's PATCH, so both presses below land during the command.
    sim.setFaults(json::parse(R"({"PATCH /fmi/admin/api/v2/databases/*": {"once": true, "delayMs": 1500}})"));
    sim.clearRecords();
    page->commands->GT_Btn_Pause_Action();
    ASSERT_TRUE(page->isBusy());

    page->settings->FLD_MaxFiles->setText("150");
    // An apply pressed during a command is refused at once with its busy message.
    pressLabel(page->settings->BTN_SendConfig);
    ASSERT_EQ(messages_->size(), 1);
    EXPECT_EQ(messages_->last().at(0).toString(), "ConfigurationBusyMessage");
    // And so is a second database command, with its own message.
    page->commands->GT_Btn_Close_Action();
    ASSERT_EQ(messages_->size(), 2);
    EXPECT_EQ(messages_->last().at(0).toString(), "CommandBusyMessage");

    ASSERT_TRUE(settled());
    // Only the pause's PATCH was sent.
    EXPECT_EQ(sent(sim, "PATCH", "").size(), 1u);  // the pause alone
    EXPECT_EQ(cell("Inventory.fmp12", 5), "PAUSED");
    // The refused apply keeps its edit, and APPLY CHANGES stays up for a later press.
    EXPECT_EQ(page->settings->FLD_MaxFiles->text(), "150");
    EXPECT_TRUE(page->settings->BTN_SendConfig->isVisible());
    // Both busy messages, with their boxes closed.
    EXPECT_EQ(messages().size(), 2);
}

TEST_F(ConsolePage, ApplyingOnlyTheXmlSwitchSendsOneRequestThenReloads) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    page->settings->SW_setXML->setValue(false, true);
    ASSERT_TRUE(page->settings->BTN_SendConfig->isVisible());
    sim.clearRecords();
    pressLabel(page->settings->BTN_SendConfig);
    ASSERT_TRUE(settled());
    const auto patches = sent(sim, "PATCH", "");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0]["path"], "/fmi/admin/api/v2/xml/config");
    // Only the XML group went out, with just its one member.
    EXPECT_EQ(patches[0]["body"], R"({"enabled":false})");
    // The reload after the apply made off the loaded value.
    EXPECT_FALSE(page->settings->originalXML);
    EXPECT_FALSE(page->settings->BTN_SendConfig->isVisible());
    EXPECT_EQ(sim.state()["settings"]["xml"]["enabled"], false);
    EXPECT_TRUE(messages().isEmpty());
}

// The general group goes out whole, with only the members the server's answer carried: startup
// restoration where the server has it, never where it would refuse it.
struct LimitChangeCase {
    // Its name is also the instance's name.
    const char* name;
    bool mac;
    // The exact text expected in the general PATCH, with its numbers written as fractions.
    const char* body;
};
void PrintTo(const LimitChangeCase& c, std::ostream* os) { *os << c.name; }
class ConsoleLimitChange : public ConsolePage, public ::testing::WithParamInterface<LimitChangeCase> {};

// The whole general group goes out for a one-field edit, each number as a fraction.
TEST_P(ConsoleLimitChange, SendsTheWholeGeneralGroupWithFractions) {
    const LimitChangeCase& c = GetParam();
    FmsSim sim(c.mac ? macHere() : FmsSim::Options{});
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    page->settings->FLD_MaxFiles->setText("130");
    ASSERT_TRUE(page->settings->BTN_SendConfig->isVisible());
    sim.clearRecords();
    pressLabel(page->settings->BTN_SendConfig);
    ASSERT_TRUE(settled());
    const auto patches = sent(sim, "PATCH", "");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0]["path"], "/fmi/admin/api/v2/server/config/general");
    // Compared as text, so member order and number form are checked too.
    EXPECT_EQ(patches[0]["body"], c.body);
    EXPECT_EQ(sim.state()["settings"]["general"]["maxFiles"], 130);
    EXPECT_EQ(page->settings->originalMaxFiles, 130);
    EXPECT_FALSE(page->settings->BTN_SendConfig->isVisible());
    EXPECT_TRUE(messages().isEmpty());  // no restart question: the restoration did not change
}

// Only the mac case carries the restoration member, because only that server's answer had it.
const LimitChangeCase kLimitChangeCases[] = {
    {"linux_19_6_3", false, R"({"cacheSize":512.0,"maxFiles":130.0,"maxProConnections":250.0,"maxPSOS":100.0})"},
    {"mac_19_1_1", true,
     R"({"cacheSize":512.0,"maxFiles":130.0,"maxProConnections":250.0,"maxPSOS":100.0,"startupRestorationEnabled":true})"},
};
// Instances named after each limit case.
INSTANTIATE_TEST_SUITE_P(Servers, ConsoleLimitChange, ::testing::ValuesIn(kLimitChangeCases),
                         [](const ::testing::TestParamInfo<LimitChangeCase>& info) { return info.param.name; });

TEST_F(ConsolePage, AClearedOrZeroLimitIsRefusedAndNothingIsSent) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    // An empty field and zero, each in turn.
    for (const char* value : {"", "0"}) {
        page->settings->FLD_MaxPro->setText(value);
        // Both count as edits, so APPLY CHANGES shows.
        ASSERT_TRUE(page->settings->BTN_SendConfig->isVisible());
        sim.clearRecords();
        pressLabel(page->settings->BTN_SendConfig);
        // Refused before any request, the login included.
        EXPECT_TRUE(sim.requests().empty()) << value;
        EXPECT_EQ(messages_->size(), 1) << value;
        EXPECT_EQ(messages_->last().at(0).toString(), "LimitsMessage");
        // Closes the box, then empties the spy so the next value's count starts at zero.
        messages();
        messages_->clear();
        // The refused edit stays pending.
        EXPECT_TRUE(page->settings->BTN_SendConfig->isVisible());
    }
}

TEST_F(ConsolePage, ARestorationChangeTheServerTookOffersARestart) {
    FmsSim sim(macHere());
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    // Turned off, which differs from the loaded value.
    page->settings->SW_setRestoration->setValue(false, true);
    sim.clearRecords();
    pressLabel(page->settings->BTN_SendConfig);
    ASSERT_TRUE(settled());
    // The server took the change and the reload shows it off.
    EXPECT_FALSE(page->settings->originalRestoration);
    // The restart question is found by its object name.
    QMessageBox* question = page->findChild<QMessageBox*>("RestartQuestion");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), "Do you want to restart FileMaker Server now ?");
    // Yes goes straight to the restart without arming a confirmation.
    question->done(QMessageBox::Yes);
    // Yes restarts at once, without the confirmation step.
    EXPECT_EQ(page->commands->GT_Btn_Restart->gt_title, "Restarting");
    EXPECT_TRUE(page->commands->confirmType.isEmpty());
    ASSERT_TRUE(waitIdle());
    // The dashboard's own tool runs after the login may come in beside it.
    std::vector<QStringList> restarts;
    // Only the restart runs are kept, since other tool runs may be in the record.
    for (const QStringList& run : toolRuns(sim))
        if (run.value(0) == "RESTART") restarts.push_back(run);
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_EQ(restarts[0].mid(0, 2), (QStringList{"RESTART", "SERVER"}));
}

TEST_F(ConsolePage, ARefusedGeneralChangeNamesTheGroupAndAsksNoRestart) {
    FmsSim sim(macHere());
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    page->settings->SW_setRestoration->setValue(false, true);
    page->settings->SW_setPassword->setValue(true, true);
    // The rule has the simulator close the connection on the general PATCH.
    sim.setFaults(json::parse(R"({"PATCH /fmi/admin/api/v2/server/config/general": {"close": true}})"));
    pressLabel(page->settings->BTN_SendConfig);
    ASSERT_TRUE(settled());
    // The message is the general group's error text.
    EXPECT_EQ(messages(), QStringList{"unknow error config"});
    // The security change still went through; the reload shows the restoration the server kept.
    EXPECT_TRUE(page->settings->originalPassword);
    EXPECT_TRUE(page->settings->originalRestoration);
    // The reload shows the restoration the server kept, and no restart is offered, since no
    // restoration change was confirmed.
    EXPECT_TRUE(page->settings->SW_setRestoration->value);
    EXPECT_EQ(page->findChild<QMessageBox*>("RestartQuestion"), nullptr);
}

// A setting that every server sends, missing from the first refresh: the refresh fails with its message,
// and nothing of the answer shows, the databases neither.
TEST_F(ConsolePage, AnUnreadableSettingFailsTheRefreshWithItsMessage) {
    FmsSim::Options so;
    so.extraArgs = {"--path-form", "plain"};
    FmsSim sim(so);
    ASSERT_TRUE(sim.started());
    // The rule removes the enabled member of the XML answer in the first refresh, made by enter().
    sim.setFaults(json::parse(R"({"GET /fmi/admin/api/v2/xml/config": {"drop": "response.enabled"}})"));
    CTN_ServerModel* page = enter(sim);
    EXPECT_EQ(messages(), QStringList{"Error with ADMIN API Communication"});
    EXPECT_FALSE(page->settings->configurationLoaded());
    // The editor holds nothing of the answer.
    EXPECT_EQ(page->settings->FLD_MaxFiles->text(), "");
    EXPECT_EQ(page->databases->Listbox1->rowCount(), 0);
    page->settings->FLD_MaxFiles->setText("7");
    // With no configuration loaded, typing is not counted as an edit, so APPLY CHANGES stays
    // hidden.
    EXPECT_FALSE(page->settings->BTN_SendConfig->isVisible());
}

TEST_F(ConsolePage, VerifyRunsLaterOnTheSelectionAndReportsAFailure) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    sim.clearRecords();
    // With nothing selected the caption stays, so no check was started.
    page->commands->GT_Btn_Verify_Action();  // nothing selected: nothing happens
    EXPECT_EQ(page->commands->GT_Btn_Verify->gt_title, "VERIFY");

    select({"Contacts.fmp12"});
    page->commands->GT_Btn_Verify_Action();
    // The check is pending: orange caption, not yet run.
    EXPECT_EQ(page->commands->GT_Btn_Verify->gt_title, "Checking");
    EXPECT_EQ(page->commands->GT_Btn_Verify->gt_icon_color(), col(GlobalColor::orange));
    page->commands->GT_Btn_Verify_Action();  // refused while checking
    // Changed after the press; the tool's arguments below show the selection at run time is used.
    select({"Contacts.fmp12", "Archive 2019.fmp12"});  // the selection at run time counts
    // The check starts after a delay, so the wait polls the caption until it comes back.
    QTest::qWait(2500);
    QElapsedTimer t;
    t.start();
    while (page->commands->GT_Btn_Verify->gt_title != "VERIFY" && t.elapsed() < testenv::scaled(30000)) QTest::qWait(20);
    ASSERT_EQ(toolRuns(sim).size(), 1u);
    // One run, with the credentials and the two databases selected at run time.
    EXPECT_EQ(toolRuns(sim)[0],
              (QStringList{"VERIFY", "-y", "-u", "admin", "-p", "pw", "Contacts.fmp12", "Archive 2019.fmp12"}));
    // Violet marks a check that passed.
    EXPECT_EQ(page->commands->GT_Btn_Verify->gt_icon_color(), col(GlobalColor::violet));

    // The raw string needs its J delimiter, since the output text has a closing parenthesis
    // followed by a quote that would end a plain raw string.
    sim.setFaults(json::parse(R"J({"fmsadmin VERIFY": {"exit": 23, "output": "Error: 10007 (no such file)"}})J"));
    page->commands->GT_Btn_Verify_Action();
    QTest::qWait(2500);
    t.restart();
    while (page->commands->GT_Btn_Verify->gt_title != "VERIFY" && t.elapsed() < testenv::scaled(30000)) QTest::qWait(20);
    // The tool's output becomes the message.
    EXPECT_EQ(messages(), QStringList{"Error: 10007 (no such file)"});
}

// Each verification has its own time limit: the limit of an earlier, finished one never ends a later one.
TEST_F(ConsolePage, AVerifyIsNotCutShortByTheTimeLimitOfAnEarlierOne) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    // Polls the caption for up to 40 s, scaled, and reports whether the check came back.
    auto waitVerified = [&] {
        QElapsedTimer t;
        t.start();
        while (page->commands->GT_Btn_Verify->gt_title != "VERIFY" && t.elapsed() < testenv::scaled(40000)) QTest::qWait(20);
        return page->commands->GT_Btn_Verify->gt_title == "VERIFY";
    };
    sim.clearRecords();
    select({"Contacts.fmp12"});
    QElapsedTimer clock;
    clock.start();
    page->commands->GT_Btn_Verify_Action();  // runs at once after its delay: its limit ends about 22 s from now
    ASSERT_TRUE(waitVerified());
    EXPECT_TRUE(messages().isEmpty());
    // The second one runs from about 12 s to 27 s, well inside its own limit.
    sim.setFaults(json::parse(R"J({"fmsadmin VERIFY": {"delayMs": 15000}})J"));
    while (clock.elapsed() < 10000) QTest::qWait(50);
    page->commands->GT_Btn_Verify_Action();
    ASSERT_TRUE(waitVerified());
    EXPECT_TRUE(messages().isEmpty());
    // Both checks ran to their end.
    EXPECT_EQ(toolRuns(sim).size(), 2u);
}

TEST_F(ConsolePage, SelectAllInAFolderCellAddsTheRowsOfThatFolder) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    // The folder column keeps the server's form of the path.
    ASSERT_TRUE(cell("Contacts.fmp12", 2).startsWith("filelinux:/"));
    select({"Payroll.fmp12"});
    QTableWidget* list = page->databases->Listbox1;
    const int row = rowOf("Contacts.fmp12");
    // The cell's rectangle gives the row's y for the real click below.
    const QRect cellRect = list->visualRect(list->model()->index(row, 2));
    // Offsets are counted from the cell's left edge, measured back from the column's width.
    const int w = list->columnWidth(2);
    // Both bounds are strict, and the band between SELECT ALL and OPEN is an ordinary click.
    for (int x : {w - 172, w - 80, w - 77, w - 74}) EXPECT_FALSE(page->databases->Listbox1_CellClick(row, 2, x, 5)) << x;
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
    // A real click on SELECT ALL in Contacts' folder cell.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(cellRect.left() + w - 120, cellRect.center().y()));
    // The four databases of the main folder join the one selected before.
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 5);
    EXPECT_TRUE(list->item(rowOf("Payroll.fmp12"), 0)->isSelected());
    // HR Records is in another folder.
    EXPECT_FALSE(list->item(rowOf("HR Records.fmp12"), 0)->isSelected());
    EXPECT_TRUE(page->commands->showResume);  // Invoices is paused
}

// The server writes its folders as a Linux server does: the cells show the folders' own names, and OPEN
// hands the desktop the local folder behind the server's form.
TEST_F(ConsolePage, OpenInAFolderCellOpensTheLocalFolderBehindTheServersForm) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    // Created before enter(), so every folder the page hands over is caught.
    DesktopStandIn desktop;
    CTN_ServerModel* page = enter(sim);
    // The simulator's databases live in its install folder, which enter() made the standard one.
    const QString databases = sim.installFolder() + "Data/Databases/";
    EXPECT_EQ(cell("Contacts.fmp12", 2), "filelinux:" + databases);
    EXPECT_EQ(cell("Payroll.fmp12", 2), "filelinux:" + databases + "Secure/");
    // folderName gives the folder's last segment, which is what the cell shows.
    EXPECT_EQ(ServerConsole::folderName(cell("Contacts.fmp12", 2)), "Databases");
    EXPECT_EQ(ServerConsole::folderName(cell("Payroll.fmp12", 2)), "Secure");

    QTableWidget* list = page->databases->Listbox1;
    const int w = list->columnWidth(2);
    for (const QString& name : {QString("Payroll.fmp12"), QString("Contacts.fmp12")}) {
        const QRect cellRect = list->visualRect(list->model()->index(rowOf(name), 2));
        // A click near the cell's right end hits OPEN.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(cellRect.left() + w - 40, cellRect.center().y()));
        // An ordinary click as well: the row is selected.
        EXPECT_TRUE(list->item(rowOf(name), 0)->isSelected()) << name.toStdString();
    }
    // One local file URL for each press, in press order, with the server's prefix removed.
    EXPECT_EQ(desktop.opened, (QList<QUrl>{QUrl::fromLocalFile(databases + "Secure/"), QUrl::fromLocalFile(databases)}));
}

TEST_F(ConsolePage, NumberFieldsTakeFiveDigitsAndThePickersFillThePhpFields) {
    FmsSim sim(macHere());
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    page->settings->FLD_MaxPSOS->setFocus();
    page->settings->FLD_MaxPSOS->selectAll();
    // The letter is dropped and the sixth digit refused, leaving 12345.
    QTest::keyClicks(page->settings->FLD_MaxPSOS, "1x23456");
    EXPECT_EQ(page->settings->FLD_MaxPSOS->text(), "12345");

    // A press on the field opens the encoding menu.
    QTest::mousePress(page->settings->FLD_PhpEncoding, Qt::LeftButton, {}, QPoint(5, 5));
    QMenu* menu = page->findChild<QMenu*>("EncodingMenu");
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "UTF-8");
    // Picking the second entry fills the field and counts as an edit.
    menu->actions()[1]->trigger();
    // Closed by hand, since triggering an action leaves the menu open.
    menu->close();
    EXPECT_EQ(page->settings->FLD_PhpEncoding->text(), "ISO-8859-1");
    EXPECT_TRUE(page->settings->BTN_SendConfig->isVisible());
    // Typing into the read-only field changes nothing.
    QTest::keyClicks(page->settings->FLD_PhpLanguage, "zz");
    EXPECT_EQ(page->settings->FLD_PhpLanguage->text(), "en");
}

TEST_F(ConsolePage, AYesThatCannotRestartSaysSo) {
    FmsSim sim(macHere());
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    // The restart holds until the question has been answered.
    sim.setFaults(json::parse(R"({"fmsadmin RESTART FMSE": {"holdUntil": "restart"}})"));
    // A restoration edit, and a restart confirmed and held, so a server command is still running
    // when the apply goes out.
    page->settings->SW_setRestoration->setValue(false, true);
    page->commands->GT_Btn_Restart1_Action();
    pressLabel(page->commands->BTN_SendConfirm);
    ASSERT_TRUE(page->commands->shellProgress);
    // The apply itself runs, since refusal is for database commands.
    pressLabel(page->settings->BTN_SendConfig);
    ASSERT_TRUE(settled());
    QMessageBox* question = page->findChild<QMessageBox*>("RestartQuestion");
    ASSERT_NE(question, nullptr);
    // Yes cannot restart while the held command runs, so a refusal message comes instead.
    question->done(QMessageBox::Yes);
    EXPECT_EQ(messages_->last().at(0).toString(), "RestartRefusedMessage");
    // No restart began: the caption stays at rest.
    EXPECT_EQ(page->commands->GT_Btn_Restart->gt_title, "RESTART SERVER");
    // Lets the held restart end before the fixture closes.
    sim.release("restart");
    ASSERT_TRUE(waitIdle());
    // Closes the boxes left open.
    messages();
}

}  // namespace

#include "ConsolePageTest.moc"
