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
    DesktopStandIn() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~DesktopStandIn() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// The server console against the simulator: the refresh, what it shows of each kind of server, the
// list with its selection, and a refresh the server refuses or answers in part.
namespace {

using namespace logintest;
using namespace consoletest;
using nlohmann::json;

// The settings a server has show, and only those are read: a Linux server has no PHP publishing, and
// XML publishing only from 19.6; from 19.1.2 startup restoration is built in, no setting.
struct ServerKindCase {
    const char* name;
    const char* version;
    bool mac;
    bool restoration;
    bool php;
    bool xml;
};
void PrintTo(const ServerKindCase& c, std::ostream* os) { *os << c.name; }
class ConsoleServerKind : public ConsolePage, public ::testing::WithParamInterface<ServerKindCase> {};

TEST_P(ConsoleServerKind, TheRefreshShowsDatabasesTheRunningServerAndTheSettingsItHas) {
    const ServerKindCase& c = GetParam();
    FmsSim::Options so = c.mac ? macHere(c.version) : FmsSim::Options{};
    so.version = c.version;
    FmsSim sim(so);
    ASSERT_TRUE(sim.started());
    sim.clearRecords();
    CTN_ServerModel* page = enter(sim);
    EXPECT_EQ(WIN_Main::existing()->PagePanel1->Value(), 4);

    EXPECT_EQ(page->databases->Listbox1->rowCount(), 6);
    EXPECT_EQ(page->databases->databasesCount, "6");
    EXPECT_EQ(cell("Archive 2019.fmp12", 5), "CLOSED");
    EXPECT_EQ(cell("Archive 2019.fmp12", 4), "734003200");
    EXPECT_EQ(cell("Payroll.fmp12", 3), "true");
    EXPECT_EQ(page->commands->serverStatus, "running");
    EXPECT_EQ(page->commands->GT_Btn_Start->gt_icon_color(), kGrey);
    EXPECT_EQ(page->commands->GT_Btn_Stop->gt_icon_color(), col(GlobalColor::red));

    EXPECT_TRUE(page->settings->configurationLoaded());
    EXPECT_EQ(page->settings->FLD_MaxFiles->text(), "125");
    EXPECT_EQ(page->settings->FLD_MaxPSOS->text(), "100");
    EXPECT_EQ(page->settings->originalCacheSize, 512);
    EXPECT_EQ(page->settings->SW_setXML->isVisible(), c.xml);
    EXPECT_EQ(page->settings->SW_setXML->value, c.xml);
    EXPECT_EQ(page->settings->SW_setRestoration->isVisible(), c.restoration);
    EXPECT_EQ(page->settings->LBL_StartupRestoration1->isVisible(), c.restoration);
    EXPECT_EQ(page->settings->SW_setRestoration->value, c.restoration);
    EXPECT_EQ(page->settings->SW_PhpEnable->isVisible(), c.php);
    EXPECT_EQ(page->settings->FLD_PhpEncoding->isVisible(), c.php);
    EXPECT_EQ(page->settings->FLD_PhpEncoding->text(), c.php ? "UTF-8" : "");
    EXPECT_FALSE(page->settings->BTN_SendConfig->isVisible());
    EXPECT_TRUE(messages().isEmpty());

    // One login, the reads (PHP's only where the server may have it), one logout.
    EXPECT_EQ(sent(sim, "POST", "/fmi/admin/api/v2/user/auth").size(), 1u);
    EXPECT_EQ(sent(sim, "GET", "/fmi/admin/api/v2/databases").size(), 1u);
    EXPECT_EQ(sent(sim, "GET", "/fmi/admin/api/v2/schedules").size(), 1u);
    EXPECT_EQ(sent(sim, "GET", "/fmi/admin/api/v2/php/config").size(), c.mac ? 1u : 0u);
    EXPECT_EQ(sent(sim, "GET", "/fmi/admin/api/v2/xml/config").size(), c.xml ? 1u : 0u);
    EXPECT_EQ(sent(sim, "DELETE", "").size(), 1u);

    // No database selected: the five database buttons are hidden.
    EXPECT_FALSE(page->commands->GT_Btn_Open->isVisible());
    EXPECT_FALSE(page->commands->GT_Btn_Verify->isVisible());
}

const ServerKindCase kServerKindCases[] = {
    {"linux_19_6_3", "19.6.3", false, false, false, true},
    {"linux_19_4_1", "19.4.1", false, false, false, false},
    {"linux_19_1_1", "19.1.1", false, true, false, false},
    {"mac_19_1_1", "19.1.1", true, true, true, true},
    {"mac_19_6_3", "19.6.3", true, false, true, true},
};
INSTANTIATE_TEST_SUITE_P(Servers, ConsoleServerKind, ::testing::ValuesIn(kServerKindCases),
                         [](const ::testing::TestParamInfo<ServerKindCase>& info) { return info.param.name; });

TEST(ConsolePageAlone, BuiltWithAContextItRefreshesAndCommandsWithoutAMainWindow) {
    testenv::XdgGuard xdg;
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    FmServerModule::ServerContext::instance().FMVersion = 19;
    AppContext context;
    context.adminPort = sim.adminPort();
    context.legacyPort = sim.legacyPort();
    context.credentials = [] { return AppContext::Credentials{"admin", "pw"}; };
    CTN_ServerModel page(context);
    ASSERT_EQ(WIN_Main::existing(), nullptr);

    page.updateData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isBusy(); }, testenv::scaled(15000)));
    QTableWidget* list = page.databases->Listbox1;
    ASSERT_EQ(list->rowCount(), 6);
    EXPECT_EQ(page.databases->databasesCount, "6");
    EXPECT_EQ(page.commands->serverStatus, "running");
    EXPECT_TRUE(page.settings->configurationLoaded());
    EXPECT_EQ(page.settings->FLD_MaxFiles->text(), "125");

    int contacts = -1;
    for (int r = 0; r < list->rowCount(); ++r)
        if (list->item(r, 1)->text() == "Contacts.fmp12") contacts = r;
    ASSERT_GE(contacts, 0);
    list->selectRow(contacts);
    EXPECT_TRUE(page.commands->showClose);
    page.commands->GT_Btn_Close_Action();
    EXPECT_TRUE(page.isBusy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isBusy(); }, testenv::scaled(15000)));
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
    EXPECT_FALSE(page->databases->GT_Btn_OpenStartStop_Action());
    WIN_StartStop* sheet = WIN_StartStop::existing();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    const QRect main = w->geometry();
    const QPoint hanging(main.left() + (main.width() - sheet->width()) / 2, main.top());
    EXPECT_EQ(sheet->geometry().topLeft(), hanging);
    QTest::qWait(300);
    EXPECT_EQ(sheet->geometry().topLeft(), hanging);
}

TEST_F(ConsolePage, TheListsHeadingRowIsDarkToItsRightEnd) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    QHeaderView* header = page->databases->Listbox1->horizontalHeader();
    const int end = header->sectionViewportPosition(6) + header->sectionSize(6);
    ASSERT_LT(end + 2, header->width());
    const QImage shot = header->grab().toImage();
    const QColor dark = col(GlobalColor::background_dark);
    const int y = header->height() - 2;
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

    select({"Contacts.fmp12", "Archive 2019.fmp12"});
    EXPECT_TRUE(page->commands->showOpen);
    EXPECT_TRUE(page->commands->showClose);
    EXPECT_TRUE(page->commands->showPause);
    EXPECT_FALSE(page->commands->showResume);
    EXPECT_EQ(page->commands->GT_Btn_Resume->gt_icon_color(), kGrey);
    EXPECT_EQ(page->commands->GT_Btn_Pause->gt_icon_color(), col(GlobalColor::jaune));
    EXPECT_TRUE(page->commands->GT_Btn_Open->isVisible());

    // RESUME does not apply: nothing is sent.
    sim.clearRecords();
    EXPECT_FALSE(page->commands->GT_Btn_Resume_Action());
    EXPECT_TRUE(sim.requests().empty());

    // PAUSE goes only to the database that can be paused.
    EXPECT_FALSE(page->commands->GT_Btn_Pause_Action());
    ASSERT_TRUE(settled());
    const auto patches = sent(sim, "PATCH", "");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0]["path"], "/fmi/admin/api/v2/databases/1");
    EXPECT_EQ(json::parse(patches[0]["body"].get<std::string>()), json({{"status", "PAUSED"}}));
    EXPECT_TRUE(messages().isEmpty());

    // The refresh that followed shows the new state, keeps the sort and selects the same databases.
    EXPECT_EQ(cell("Contacts.fmp12", 5), "PAUSED");
    EXPECT_EQ(page->databases->Listbox1->horizontalHeader()->sortIndicatorSection(), 4);
    EXPECT_EQ(page->databases->Listbox1->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(page->databases->Listbox1->item(0, 1)->text(), "Archive 2019.fmp12");
    EXPECT_EQ(page->databases->Listbox1->selectionModel()->selectedRows().size(), 2);
    EXPECT_TRUE(page->databases->Listbox1->item(rowOf("Contacts.fmp12"), 0)->isSelected());
    EXPECT_TRUE(page->commands->showResume);
}

// A refresh finds the selected databases again by ID and file name: when the server has numbered its
// files afresh, an ID alone would highlight another database, with its commands lit.
TEST_F(ConsolePage, TheSelectionSurvivesARefreshOnlyUnderTheSameIdAndName) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    select({"Contacts.fmp12", "Payroll.fmp12"});
    json state = sim.state();
    for (json& db : state["databases"]) {
        if (db["filename"] == "Contacts.fmp12") db["id"] = "2";
        if (db["filename"] == "Inventory.fmp12") db["id"] = "1";
    }
    ASSERT_TRUE(sim.writeState(state));
    page->databases->GT_Btn_Open1_Action();
    ASSERT_TRUE(settled());

    QTableWidget* list = page->databases->Listbox1;
    EXPECT_FALSE(list->item(rowOf("Inventory.fmp12"), 0)->isSelected()) << "another database took the old ID's place";
    EXPECT_FALSE(list->item(rowOf("Contacts.fmp12"), 0)->isSelected());
    EXPECT_TRUE(list->item(rowOf("Payroll.fmp12"), 0)->isSelected());
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
    EXPECT_TRUE(messages().isEmpty());
}

struct RefusedCase {
    const char* name;
    const char* version;
    const char* loginPath;
    const char* message;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
class ConsoleRefused : public ConsolePage, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ConsoleRefused, ARefusedRefreshShowsTheVersionsMessageAndChangesNothingElse) {
    const RefusedCase& c = GetParam();
    FmsSim::Options so;
    so.version = c.version;
    FmsSim sim(so);
    ASSERT_TRUE(sim.started());
    sim.setFaults(json{{std::string("POST ") + c.loginPath, {{"refuse", true}}}});
    CTN_ServerModel* page = enter(sim);
    EXPECT_EQ(messages(), QStringList{c.message});
    EXPECT_EQ(page->databases->Listbox1->rowCount(), 0);
    EXPECT_EQ(page->databases->databasesCount, "");
    EXPECT_FALSE(page->settings->configurationLoaded());
    // Nothing a server may lack shows before an answer has carried it.
    EXPECT_FALSE(page->settings->LBL_StartupRestoration1->isVisible());
    EXPECT_FALSE(page->settings->SW_setRestoration->isVisible());
    EXPECT_FALSE(page->settings->SW_PhpEnable->isVisible());
    EXPECT_FALSE(page->settings->SW_setXML->isVisible());
    // The buttons keep the tints they opened with; START acts, STOP does not.
    EXPECT_EQ(page->commands->GT_Btn_Start->gt_icon_color(), col(GlobalColor::green));
    EXPECT_EQ(page->commands->GT_Btn_Stop->gt_icon_color(), col(GlobalColor::red));
    page->commands->GT_Btn_Stop_Action();
    EXPECT_TRUE(page->commands->confirmType.isEmpty());
}

const RefusedCase kRefusedCases[] = {
    {"v17", "17.0.3", "/fmi/admin/api/v1/user/login", "The ADMIN APIs are no longer available for FileMaker Server 17."},
    {"v19", "19.6.3", "/fmi/admin/api/v2/user/auth", "Error with ADMIN API Communication"},
};
INSTANTIATE_TEST_SUITE_P(Versions, ConsoleRefused, ::testing::ValuesIn(kRefusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// A logout leaves no row or value of its session on the page: a new login whose first read fails shows
// no database of the last one, nor a setting the last server had.
TEST_F(ConsolePage, ANewSessionWhoseFirstReadFailsShowsNothingOfTheLast) {
    FmsSim sim(macHere());
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    ASSERT_EQ(page->databases->Listbox1->rowCount(), 6);
    ASSERT_TRUE(page->settings->SW_PhpEnable->isVisible());
    ASSERT_TRUE(page->settings->SW_setRestoration->isVisible());
    ASSERT_TRUE(page->settings->SW_setXML->isVisible());
    select({"Contacts.fmp12"});
    WIN_Main* w = WIN_Main::existing();
    ASSERT_TRUE(w->BTN_Logout_Action());
    EXPECT_EQ(page->databases->Listbox1->rowCount(), 0);
    EXPECT_EQ(page->databases->databasesCount, "");

    sim.setFaults(json::parse(R"({"GET /fmi/admin/api/v2/*": {"refuse": true}})"));
    type("admin", "pw");
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    ASSERT_TRUE(w->BTN_Admin_Action());
    ASSERT_TRUE(settled());
    EXPECT_EQ(messages(), QStringList{"Error with ADMIN API Communication"});
    EXPECT_EQ(page->databases->Listbox1->rowCount(), 0);
    EXPECT_EQ(page->databases->databasesCount, "");
    EXPECT_FALSE(page->commands->GT_Btn_Close->isVisible());
    EXPECT_FALSE(page->settings->configurationLoaded());
    EXPECT_EQ(page->settings->FLD_MaxFiles->text(), "");
    EXPECT_FALSE(page->settings->SW_PhpEnable->isVisible());
    EXPECT_FALSE(page->settings->SW_setRestoration->isVisible());
    EXPECT_FALSE(page->settings->LBL_StartupRestoration1->isVisible());
    EXPECT_FALSE(page->settings->SW_setXML->isVisible());
}

// A read the server does not mark as a success (status and marker) makes the refresh fail: the page
// says so and keeps everything it showed.
struct RefusedReadCase {
    const char* name;
    const char* version;
    const char* faults;
    const char* message;
    const char* pathForm = nullptr;  // nullptr: the default, the Linux server's
};
void PrintTo(const RefusedReadCase& c, std::ostream* os) { *os << c.name; }
class ConsoleRefusedRead : public ConsolePage, public ::testing::WithParamInterface<RefusedReadCase> {};

TEST_P(ConsoleRefusedRead, TheRefreshSaysSoAndKeepsThePage) {
    const RefusedReadCase& c = GetParam();
    FmsSim::Options so;
    so.version = c.version;
    if (c.pathForm) so.extraArgs = {"--path-form", c.pathForm};
    FmsSim sim(so);
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    ASSERT_TRUE(messages().isEmpty());
    ASSERT_EQ(page->databases->Listbox1->rowCount(), 6);
    select({"Contacts.fmp12"});

    sim.setFaults(json::parse(c.faults));
    page->databases->GT_Btn_Open1_Action();
    ASSERT_TRUE(settled());
    EXPECT_EQ(messages(), QStringList{c.message});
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
    EXPECT_FALSE(page->settings->SW_setRestoration->isVisible());
    EXPECT_FALSE(page->settings->originalRestoration);
    select({"HR Records.fmp12"});
    sim.clearRecords();
    page->commands->GT_Btn_Open_Action();
    ASSERT_TRUE(settled());
    const auto puts = sent(sim, "PUT", "");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0]["path"], "/fmi/admin/api/v1/databases/6/open");
    EXPECT_EQ(cell("HR Records.fmp12", 5), "NORMAL");
}

// A setting that every server sends, missing from the first refresh: the refresh fails with its message,
// and nothing of the answer shows, the databases neither.
TEST_F(ConsolePage, AnUnreadableSettingFailsTheRefreshWithItsMessage) {
    FmsSim::Options so;
    so.extraArgs = {"--path-form", "plain"};
    FmsSim sim(so);
    ASSERT_TRUE(sim.started());
    sim.setFaults(json::parse(R"({"GET /fmi/admin/api/v2/xml/config": {"drop": "response.enabled"}})"));
    CTN_ServerModel* page = enter(sim);
    EXPECT_EQ(messages(), QStringList{"Error with ADMIN API Communication"});
    EXPECT_FALSE(page->settings->configurationLoaded());
    EXPECT_EQ(page->settings->FLD_MaxFiles->text(), "");
    EXPECT_EQ(page->databases->Listbox1->rowCount(), 0);
    page->settings->FLD_MaxFiles->setText("7");
    EXPECT_FALSE(page->settings->BTN_SendConfig->isVisible());
}

TEST_F(ConsolePage, SelectAllInAFolderCellAddsTheRowsOfThatFolder) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    ASSERT_TRUE(cell("Contacts.fmp12", 2).startsWith("filelinux:/"));
    select({"Payroll.fmp12"});
    QTableWidget* list = page->databases->Listbox1;
    const int row = rowOf("Contacts.fmp12");
    const QRect cellRect = list->visualRect(list->model()->index(row, 2));
    const int w = list->columnWidth(2);
    // Both bounds are strict, and the band between SELECT ALL and OPEN is an ordinary click.
    for (int x : {w - 172, w - 80, w - 77, w - 74}) EXPECT_FALSE(page->databases->Listbox1_CellClick(row, 2, x, 5)) << x;
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(cellRect.left() + w - 120, cellRect.center().y()));
    // The four databases of the main folder join the one selected before.
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 5);
    EXPECT_TRUE(list->item(rowOf("Payroll.fmp12"), 0)->isSelected());
    EXPECT_FALSE(list->item(rowOf("HR Records.fmp12"), 0)->isSelected());
    EXPECT_TRUE(page->commands->showResume);  // Invoices is paused
}

// The server writes its folders as a Linux server does: the cells show the folders' own names, and OPEN
// hands the desktop the local folder behind the server's form.
TEST_F(ConsolePage, OpenInAFolderCellOpensTheLocalFolderBehindTheServersForm) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    DesktopStandIn desktop;
    CTN_ServerModel* page = enter(sim);
    const QString databases = sim.installFolder() + "Data/Databases/";
    EXPECT_EQ(cell("Contacts.fmp12", 2), "filelinux:" + databases);
    EXPECT_EQ(cell("Payroll.fmp12", 2), "filelinux:" + databases + "Secure/");
    EXPECT_EQ(ServerConsole::folderName(cell("Contacts.fmp12", 2)), "Databases");
    EXPECT_EQ(ServerConsole::folderName(cell("Payroll.fmp12", 2)), "Secure");

    QTableWidget* list = page->databases->Listbox1;
    const int w = list->columnWidth(2);
    for (const QString& name : {QString("Payroll.fmp12"), QString("Contacts.fmp12")}) {
        const QRect cellRect = list->visualRect(list->model()->index(rowOf(name), 2));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(cellRect.left() + w - 40, cellRect.center().y()));
        // An ordinary click as well: the row is selected.
        EXPECT_TRUE(list->item(rowOf(name), 0)->isSelected()) << name.toStdString();
    }
    EXPECT_EQ(desktop.opened, (QList<QUrl>{QUrl::fromLocalFile(databases + "Secure/"), QUrl::fromLocalFile(databases)}));
}

}  // namespace

#include "ConsoleRefreshTest.moc"
