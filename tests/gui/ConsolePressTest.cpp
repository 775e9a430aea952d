#include "ConsolePageSupport.h"

#include "pages/console/ConsoleSettings.h"
#include "ui/GT_Btn_Simple.h"

#include <QLineEdit>

#include <algorithm>
#include <functional>

// A press acts on what it was pressed on: a database command that waited for a refresh goes to the
// databases selected at the press, found again by ID, name and folder, and nothing of a press is sent after its
// refresh failed. A press made during another press's exchange waits its turn; only the same press again
// is no second press.
namespace {

using namespace consoletest;

// Closes the boxes one after the other (each comes once the one before it has been closed) and gives the
// names of all that were shown.
std::vector<std::string> boxNames(CTN_ServerModel* page, const QSignalSpy& shown) {
    for (int boxes = 0; boxes < 5; ++boxes) {
        const QList<QMessageBox*> open = page->findChildren<QMessageBox*>();
        const auto visible = std::find_if(open.begin(), open.end(), [](QMessageBox* box) { return box->isVisible(); });
        if (visible == open.end()) break;
        (*visible)->done(QMessageBox::Ok);
    }
    std::vector<std::string> names;
    for (const auto& args : shown) names.push_back(args.at(0).toString().toStdString());
    return names;
}

struct WaitingCommandCase {
    const char* name;
    // What the server's list is when the refresh that the command waits for reads it.
    std::function<void(json& databases)> meanwhile;
    const char* refreshFault;  // on top of the held read; empty: none
    std::vector<std::string> patched;  // the database ids that got the command, in order
    std::vector<std::string> messages;  // the message boxes' names, in order
    const char* named;  // a name the last message must hold; empty: none
};
void PrintTo(const WaitingCommandCase& c, std::ostream* os) { *os << c.name; }
class WaitingCommand : public ConsolePage, public ::testing::WithParamInterface<WaitingCommandCase> {};

json* byName(json& databases, const std::string& filename) {
    for (json& db : databases)
        if (db["filename"] == filename) return &db;
    return nullptr;
}

// Contacts.fmp12 (id 1) and Payroll.fmp12 (id 5) are selected at the press, and Inventory.fmp12 (id 2)
// is clicked during the wait.
TEST_P(WaitingCommand, GoesToTheDatabasesSelectedAtThePressAsTheServerListsThemNow) {
    const WaitingCommandCase& c = GetParam();
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    select({"Contacts.fmp12", "Payroll.fmp12"});
    json state = sim.state();
    c.meanwhile(state["databases"]);
    ASSERT_TRUE(sim.writeState(state));
    json faults = {{"GET /fmi/admin/api/v2/databases", {{"once", true}, {"delayMs", 1500}}}};
    if (*c.refreshFault) faults.update(json::parse(c.refreshFault));
    sim.setFaults(faults);
    sim.clearRecords();

    page->databases->GT_Btn_Open1_Action();
    ASSERT_TRUE(page->isBusy());
    page->commands->GT_Btn_Close_Action();
    select({"Inventory.fmp12"});
    EXPECT_TRUE(sent(sim, "PATCH", "").empty());
    ASSERT_TRUE(settled());

    std::vector<std::string> patched;
    for (const json& r : sent(sim, "PATCH", "")) patched.push_back(r["path"].get<std::string>().substr(28));
    EXPECT_EQ(patched, c.patched);
    const std::vector<std::string> names = boxNames(page, *messages_);
    EXPECT_EQ(names, c.messages);
    if (*c.named && !messages_->isEmpty()) {
        EXPECT_TRUE(messages_->last().at(1).toString().contains(c.named));
    }
    messages();
}

const WaitingCommandCase kWaitingCommandCases[] = {
    {"listedAsBefore", [](json&) {}, "", {"1", "5"}, {}, ""},
    {"renumbered",
     [](json& dbs) {
         (*byName(dbs, "Contacts.fmp12"))["id"] = "2";
         (*byName(dbs, "Inventory.fmp12"))["id"] = "1";
     },
     "", {"5"}, {"CommandTargetsMessage"}, "Contacts.fmp12"},
    {"gone",
     [](json& dbs) {
         json kept = json::array();
         for (const json& db : dbs)
             if (db["filename"] != "Contacts.fmp12") kept.push_back(db);
         dbs = kept;
     },
     "", {"5"}, {"CommandTargetsMessage"}, "Contacts.fmp12"},
    {"renamed", [](json& dbs) { (*byName(dbs, "Contacts.fmp12"))["filename"] = "Contacts 2.fmp12"; }, "", {"5"},
     {"CommandTargetsMessage"}, "Contacts.fmp12"},
    {"refreshFailed", [](json&) {}, R"({"GET /fmi/admin/api/v2/server/config/security": {"refuse": true}})", {},
     {"RefreshErrorMessage", "CommandUnreadMessage"}, ""},
};
INSTANTIATE_TEST_SUITE_P(Lists, WaitingCommand, ::testing::ValuesIn(kWaitingCommandCases),
                         [](const ::testing::TestParamInfo<WaitingCommandCase>& info) { return info.param.name; });

// Every press made during one refresh waits for it, and they go out in the order they were made, each
// to what it was pressed on; none is dropped.
struct PressesCase {
    const char* name;
    std::function<void(CTN_ServerModel*)> presses;
    std::vector<std::pair<std::string, std::string>> patched;  // path after the version prefix, body
    std::vector<std::pair<std::string, std::string>> statusAfter;  // on the server
};
void PrintTo(const PressesCase& c, std::ostream* os) { *os << c.name; }
class PressesDuringARefresh : public ConsolePage, public ::testing::WithParamInterface<PressesCase> {};

TEST_P(PressesDuringARefresh, AllGoOutInTheirOrderOnceItHasEnded) {
    const PressesCase& c = GetParam();
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    sim.setFaults(json::parse(R"({"GET /fmi/admin/api/v2/databases": {"once": true, "delayMs": 1500}})"));
    sim.clearRecords();
    page->databases->GT_Btn_Open1_Action();
    ASSERT_TRUE(page->isBusy());
    c.presses(page);
    EXPECT_TRUE(sent(sim, "PATCH", "").empty());
    ASSERT_TRUE(settled(30000));

    std::vector<std::pair<std::string, std::string>> patched;
    for (const json& r : sent(sim, "PATCH", "")) patched.emplace_back(r["path"].get<std::string>().substr(18), r["body"]);
    EXPECT_EQ(patched, c.patched);
    const json state = sim.state();
    for (const auto& [filename, status] : c.statusAfter) {
        for (const json& db : state["databases"])
            if (db["filename"] == filename) {
                EXPECT_EQ(db["status"], status) << filename;
            }
        EXPECT_EQ(cell(QString::fromStdString(filename), 5).toStdString(), status) << filename;
    }
    EXPECT_TRUE(messages().isEmpty());
}

const PressesCase kPressesCases[] = {
    {"closeThenPauseAnother",
     [](CTN_ServerModel* page) {
         ConsolePage::select({"Contacts.fmp12"});
         page->commands->GT_Btn_Close_Action();
         ConsolePage::select({"Inventory.fmp12"});
         page->commands->GT_Btn_Pause_Action();
     },
     {{"databases/1", R"({"status":"CLOSED"})"}, {"databases/2", R"({"status":"PAUSED"})"}},
     {{"Contacts.fmp12", "CLOSED"}, {"Inventory.fmp12", "PAUSED"}}},
    {"pauseThenCloseTheSame",
     [](CTN_ServerModel* page) {
         ConsolePage::select({"Inventory.fmp12"});
         page->commands->GT_Btn_Pause_Action();
         page->commands->GT_Btn_Close_Action();
     },
     {{"databases/2", R"({"status":"PAUSED"})"}, {"databases/2", R"({"status":"CLOSED"})"}},
     {{"Inventory.fmp12", "CLOSED"}}},
    {"applyThenClose",
     [](CTN_ServerModel* page) {
         page->settings->FLD_MaxFiles->setText("150");
         ConsolePage::pressLabel(page->settings->BTN_SendConfig);
         ConsolePage::select({"Contacts.fmp12"});
         page->commands->GT_Btn_Close_Action();
     },
     {{"server/config/general", R"({"maxFiles":150})"}, {"databases/1", R"({"status":"CLOSED"})"}},
     {{"Contacts.fmp12", "CLOSED"}}},
};
INSTANTIATE_TEST_SUITE_P(Presses, PressesDuringARefresh, ::testing::ValuesIn(kPressesCases),
                         [](const ::testing::TestParamInfo<PressesCase>& info) { return info.param.name; });

// A press that waited for a refresh which shows its database in another state (another administrator
// closed it meanwhile) is not sent there, and says so: silence would read as success.
TEST_F(ConsolePage, AWaitingCommandWhoseDatabaseChangedStateSaysItWasNotSent) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    json state = sim.state();
    for (json& db : state["databases"])
        if (db["filename"] == "Contacts.fmp12") db["status"] = "CLOSED";
    ASSERT_TRUE(sim.writeState(state));
    sim.setFaults(json::parse(R"({"GET /fmi/admin/api/v2/databases": {"once": true, "delayMs": 1500}})"));
    sim.clearRecords();
    page->databases->GT_Btn_Open1_Action();
    ASSERT_TRUE(page->isBusy());
    select({"Contacts.fmp12"});
    ASSERT_EQ(cell("Contacts.fmp12", 5), "NORMAL");
    page->commands->GT_Btn_Pause_Action();
    ASSERT_TRUE(settled(30000));
    EXPECT_TRUE(sent(sim, "PATCH", "").empty());
    EXPECT_EQ(cell("Contacts.fmp12", 5), "CLOSED");
    EXPECT_EQ(messages(), QStringList{"The command was not sent to Contacts.fmp12 in Databases (now CLOSED): the "
                                      "database's state changed before it could go out."});
}

// Invoices.fmp12 in two folders of the server's: Archive (id 3) and Sales (id 7), both in one state.
void twoInvoices(const FmsSim& sim, const std::string& status) {
    json state = sim.state();
    const std::string folder = state["defaultDatabaseFolder"];
    json& archive = *byName(state["databases"], "Invoices.fmp12");  // id 3
    archive["folder"] = folder + "Archive/";
    archive["status"] = status;
    json sales = archive;
    sales["id"] = "7";
    sales["folder"] = folder + "Sales/";
    state["databases"].push_back(sales);
    ASSERT_TRUE(sim.writeState(state));
}

// The row of the file in the folder of that name.
int rowIn(const QString& folder) {
    QTableWidget* list = ConsolePage::console()->databases->Listbox1;
    for (int r = 0; r < list->rowCount(); ++r)
        if (list->item(r, 2)->text().endsWith("/" + folder + "/")) return r;
    return -1;
}

void selectIn(const QStringList& folders) {
    QTableWidget* list = ConsolePage::console()->databases->Listbox1;
    list->clearSelection();
    for (const QString& folder : folders)
        list->selectionModel()->select(list->model()->index(rowIn(folder), 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// The state the server gives the file in the folder of that name.
std::string statusIn(const FmsSim& sim, const std::string& folder) {
    const json now = sim.state();
    for (const json& db : now["databases"])
        if (db["folder"].get<std::string>().ends_with("/" + folder + "/")) return db["status"].get<std::string>();
    return {};
}

// Two closed files of one name in two folders, whose ids the server swaps after the list was read: OPEN on
// one of them goes to that file or to none, never to its namesake, and the selection does not move to it.
TEST_F(ConsolePage, ACommandGoesToItsFileInTheFolderItWasPressedOnOrNowhere) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    ASSERT_NO_FATAL_FAILURE(twoInvoices(sim, "CLOSED"));
    CTN_ServerModel* page = enter(sim);
    QTableWidget* list = page->databases->Listbox1;
    ASSERT_NE(rowIn("Archive"), -1);
    ASSERT_EQ(list->item(rowIn("Archive"), 0)->text(), "3");
    ASSERT_EQ(list->item(rowIn("Sales"), 0)->text(), "7");

    selectIn({"Archive"});
    json state = sim.state();
    for (json& db : state["databases"])
        if (db["filename"] == "Invoices.fmp12") db["id"] = db["id"] == "3" ? "7" : "3";
    ASSERT_TRUE(sim.writeState(state));
    sim.clearRecords();
    page->commands->GT_Btn_Open_Action();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(sent(sim, "PATCH", "").empty());
    EXPECT_EQ(statusIn(sim, "Sales"), "CLOSED");
    EXPECT_EQ(statusIn(sim, "Archive"), "CLOSED");
    EXPECT_TRUE(page->databases->selectedTargets().isEmpty()) << "the selection moved to the other folder's file";
    EXPECT_EQ(messages(), QStringList{"The command was not sent to Invoices.fmp12 in Archive: the server no longer "
                                      "lists it under the same ID, name and folder."});

    // The refreshed list shows the new ids: OPEN goes to the file pressed on.
    messages_->clear();
    ASSERT_EQ(list->item(rowIn("Archive"), 0)->text(), "7");
    selectIn({"Archive"});
    sim.clearRecords();
    page->commands->GT_Btn_Open_Action();
    ASSERT_TRUE(settled());
    std::vector<std::string> patched;
    for (const json& r : sent(sim, "PATCH", "")) patched.push_back(r["path"].get<std::string>().substr(18));
    EXPECT_EQ(patched, std::vector<std::string>{"databases/7"});
    EXPECT_EQ(statusIn(sim, "Archive"), "NORMAL");
    EXPECT_EQ(statusIn(sim, "Sales"), "CLOSED");
    EXPECT_TRUE(messages().isEmpty());
}

// Two files of one name in two folders, both pressed on, and one of them moved to another folder before the
// command went out: the command goes to the other, and the message names the one kept back by its folder.
TEST_F(ConsolePage, AFileMovedToAnotherFolderIsKeptBackAndNamedWithItsFolder) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    ASSERT_NO_FATAL_FAILURE(twoInvoices(sim, "NORMAL"));
    CTN_ServerModel* page = enter(sim);
    ASSERT_NE(rowIn("Archive"), -1);
    ASSERT_NE(rowIn("Sales"), -1);
    selectIn({"Archive", "Sales"});
    // Same id, same name: only its folder changed.
    json state = sim.state();
    for (json& db : state["databases"])
        if (db["id"] == "3") db["folder"] = state["defaultDatabaseFolder"].get<std::string>() + "Old/";
    ASSERT_TRUE(sim.writeState(state));
    sim.clearRecords();
    page->commands->GT_Btn_Close_Action();
    ASSERT_TRUE(settled());
    std::vector<std::string> patched;
    for (const json& r : sent(sim, "PATCH", "")) patched.push_back(r["path"].get<std::string>().substr(18));
    EXPECT_EQ(patched, std::vector<std::string>{"databases/7"});
    EXPECT_EQ(statusIn(sim, "Old"), "NORMAL");
    EXPECT_EQ(statusIn(sim, "Sales"), "CLOSED");
    EXPECT_EQ(messages(), QStringList{"The command was not sent to Invoices.fmp12 in Archive: the server no longer "
                                      "lists it under the same ID, name and folder."});
}

// A second click on APPLY CHANGES while its changes are on their way is not a press of its own: no
// message says they were not sent, and they go out once.
TEST_F(ConsolePage, ASecondApplyDuringItsOwnExchangeIsIgnored) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    sim.setFaults(json::parse(R"({"PATCH /fmi/admin/api/v2/server/config/general": {"once": true, "delayMs": 2000}})"));
    sim.clearRecords();
    page->settings->FLD_MaxFiles->setText("150");
    pressLabel(page->settings->BTN_SendConfig);
    ASSERT_TRUE(page->isBusy());
    QTest::qWait(600);
    pressLabel(page->settings->BTN_SendConfig);
    EXPECT_TRUE(messages_->isEmpty());
    ASSERT_TRUE(settled());
    EXPECT_EQ(sent(sim, "PATCH", "").size(), 1u);
    EXPECT_EQ(sim.state()["settings"]["general"]["maxFiles"], 150);
    EXPECT_FALSE(page->settings->BTN_SendConfig->isVisible());
    EXPECT_TRUE(messages().isEmpty());
}

// A press made while another press's answer is held by the server: it waits for that exchange, refresh
// included, and then goes out, or says why not; the same press again sends nothing more.
struct DuringAPressCase {
    const char* name;
    const char* heldMethod;  // the first press's request that the server holds (its first one of that path)
    const char* heldPath;    // after the version prefix
    const char* heldFault;   // more of that request's fault (JSON members); empty: none
    std::function<void(CTN_ServerModel*)> first;
    std::function<void(CTN_ServerModel*)> during;
    std::vector<std::pair<std::string, std::string>> patched;  // path after the version prefix, body
    std::vector<std::string> messages;  // the boxes' names, in order
    std::function<void(CTN_ServerModel*, const json& state)> check;
};
void PrintTo(const DuringAPressCase& c, std::ostream* os) { *os << c.name; }
class PressesDuringAPress : public ConsolePage, public ::testing::WithParamInterface<DuringAPressCase> {};

TEST_P(PressesDuringAPress, WaitTheirTurnOrSayWhyNot) {
    const DuringAPressCase& c = GetParam();
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    const std::string prefix = "/fmi/admin/api/v2/";
    json fault = {{"once", true}, {"holdUntil", "held"}};
    if (*c.heldFault) fault.update(json::parse(c.heldFault));
    sim.setFaults({{std::string(c.heldMethod) + " " + prefix + c.heldPath, fault}});
    sim.clearRecords();

    c.first(page);
    ASSERT_TRUE(page->isBusy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sent(sim, c.heldMethod, c.heldPath).empty(); }, testenv::scaled(15000)));
    const size_t patchesBefore = sent(sim, "PATCH", "").size();
    c.during(page);
    EXPECT_EQ(sent(sim, "PATCH", "").size(), patchesBefore) << "sent before the exchange under way had ended";
    EXPECT_TRUE(messages_->isEmpty());
    sim.release("held");
    ASSERT_TRUE(settled(30000));

    std::vector<std::pair<std::string, std::string>> patched;
    for (const json& r : sent(sim, "PATCH", "")) patched.emplace_back(r["path"].get<std::string>().substr(prefix.size()), r["body"]);
    EXPECT_EQ(patched, c.patched);
    const std::vector<std::string> names = boxNames(page, *messages_);
    EXPECT_EQ(names, c.messages);
    c.check(page, sim.state());
    messages();
}

void typeAndApply(CTN_ServerModel* page, QLineEdit* field, const QString& text) {
    field->setText(text);
    ConsolePage::pressLabel(page->settings->BTN_SendConfig);
}

void closeOn(CTN_ServerModel* page, const QString& filename) {
    ConsolePage::select({filename});
    page->commands->GT_Btn_Close_Action();
}

// What the server holds of Maximum Files, what the field shows and whether APPLY CHANGES does.
std::function<void(CTN_ServerModel*, const json&)> maxFiles(int server, const char* field, bool apply) {
    return [=](CTN_ServerModel* page, const json& state) {
        EXPECT_EQ(state["settings"]["general"]["maxFiles"], server);
        EXPECT_EQ(page->settings->FLD_MaxFiles->text(), field);
        EXPECT_EQ(page->settings->BTN_SendConfig->isVisible(), apply);
    };
}

std::string statusOf(const json& state, const std::string& filename) {
    for (const json& db : state["databases"])
        if (db["filename"] == filename) return db["status"];
    return {};
}

const DuringAPressCase kDuringAPressCases[] = {
    // The same APPLY again is none; another value of the same setting goes out after the first.
    {"anotherValueDuringAnApply", "PATCH", "server/config/general", "",
     [](CTN_ServerModel* page) { typeAndApply(page, page->settings->FLD_MaxFiles, "146"); },
     [](CTN_ServerModel* page) {
         EXPECT_TRUE(page->settings->BTN_SendConfig->isVisible()) << "the edit's bar went before it was confirmed";
         ConsolePage::pressLabel(page->settings->BTN_SendConfig);
         typeAndApply(page, page->settings->FLD_MaxFiles, "147");
     },
     {{"server/config/general", R"({"maxFiles":146})"}, {"server/config/general", R"({"maxFiles":147})"}},
     {}, maxFiles(147, "147", false)},
    // Pressed while the apply's reload reads the databases: only the new edit goes out after it.
    {"anotherSettingDuringTheApplysReload", "GET", "databases", "",
     [](CTN_ServerModel* page) { typeAndApply(page, page->settings->FLD_MaxFiles, "146"); },
     [](CTN_ServerModel* page) { typeAndApply(page, page->settings->FLD_MaxPro, "1"); },
     {{"server/config/general", R"({"maxFiles":146})"}, {"server/config/general", R"({"maxProConnections":1})"}},
     {},
     [](CTN_ServerModel* page, const json& state) {
         EXPECT_EQ(state["settings"]["general"]["maxProConnections"], 1);
         maxFiles(146, "146", false)(page, state);
     }},
    // Typed back to the server's value while the change is on its way: that goes out after it.
    {"theServersValueBackDuringAnApply", "PATCH", "server/config/general", "",
     [](CTN_ServerModel* page) { typeAndApply(page, page->settings->FLD_MaxFiles, "146"); },
     [](CTN_ServerModel* page) {
         page->settings->FLD_MaxFiles->setText("125");
         EXPECT_TRUE(page->settings->BTN_SendConfig->isVisible());
         ConsolePage::pressLabel(page->settings->BTN_SendConfig);
     },
     {{"server/config/general", R"({"maxFiles":146})"}, {"server/config/general", R"({"maxFiles":125})"}},
     {}, maxFiles(125, "125", false)},
    // The apply's reload is refused: the press that waited for it is not sent, says so, and its edit stays.
    {"anApplyAfterAFailedReload", "GET", "server/config/security", R"({"refuse": true})",
     [](CTN_ServerModel* page) { typeAndApply(page, page->settings->FLD_MaxFiles, "146"); },
     [](CTN_ServerModel* page) { typeAndApply(page, page->settings->FLD_MaxFiles, "147"); },
     {{"server/config/general", R"({"maxFiles":146})"}}, {"ConfigurationMessage", "ConfigurationUnreadMessage"},
     maxFiles(146, "147", true)},
    {"aCommandDuringAnApply", "PATCH", "server/config/general", "",
     [](CTN_ServerModel* page) { typeAndApply(page, page->settings->FLD_MaxFiles, "150"); },
     [](CTN_ServerModel* page) { closeOn(page, "Contacts.fmp12"); },
     {{"server/config/general", R"({"maxFiles":150})"}, {"databases/1", R"({"status":"CLOSED"})"}}, {},
     [](CTN_ServerModel* page, const json& state) {
         EXPECT_EQ(statusOf(state, "Contacts.fmp12"), "CLOSED");
         EXPECT_EQ(ConsolePage::cell("Contacts.fmp12", 5), "CLOSED");
         maxFiles(150, "150", false)(page, state);
     }},
    // The same command again is none; an APPLY and a command on another database wait, in their order.
    {"pressesDuringACommand", "PATCH", "databases/1", "",
     [](CTN_ServerModel* page) { closeOn(page, "Contacts.fmp12"); },
     [](CTN_ServerModel* page) {
         page->commands->GT_Btn_Close_Action();
         typeAndApply(page, page->settings->FLD_MaxFiles, "150");
         closeOn(page, "Inventory.fmp12");
     },
     {{"databases/1", R"({"status":"CLOSED"})"},
      {"server/config/general", R"({"maxFiles":150})"},
      {"databases/2", R"({"status":"CLOSED"})"}},
     {},
     [](CTN_ServerModel* page, const json& state) {
         EXPECT_EQ(statusOf(state, "Contacts.fmp12"), "CLOSED");
         EXPECT_EQ(statusOf(state, "Inventory.fmp12"), "CLOSED");
         maxFiles(150, "150", false)(page, state);
     }},
};
INSTANTIATE_TEST_SUITE_P(Presses, PressesDuringAPress, ::testing::ValuesIn(kDuringAPressCases),
                         [](const ::testing::TestParamInfo<DuringAPressCase>& info) { return info.param.name; });

// VERIFY on other files while one verification is under way is not started, and a box says so; on the
// same files it is the same press.
TEST_F(ConsolePage, AVerifyOnOtherFilesWhileOneRunsSaysItWasNotStarted) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    select({"Contacts.fmp12"});
    page->commands->GT_Btn_Verify_Action();
    ASSERT_EQ(page->commands->GT_Btn_Verify->gt_title, "Checking");
    page->commands->GT_Btn_Verify_Action();
    EXPECT_TRUE(messages_->isEmpty());
    select({"Inventory.fmp12"});
    page->commands->GT_Btn_Verify_Action();
    EXPECT_EQ(messages(), QStringList{"Another verification is still running: this one was not started."});
    EXPECT_EQ(page->commands->GT_Btn_Verify->gt_title, "Checking");
}

}  // namespace
