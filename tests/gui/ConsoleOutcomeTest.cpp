#include "ConsolePageSupport.h"

#include "pages/console/ConsoleSettings.h"
#include "ui/GT_Btn_Simple.h"
#include "ui/SwitchBtn.h"

#include <QLineEdit>

#include <algorithm>
#include <chrono>
#include <functional>

// One press, one time limit for all of its calls and the refresh after them, and one message at its end
// that tells what the server confirmed, what it refused, what got no answer and what was not sent.
namespace {

using namespace consoletest;

class ConsoleOutcome : public ConsolePage {
protected:
    void SetUp() override {
        ConsolePage::SetUp();
        CTN_ServerModel::setExchangeLimitForTests(std::chrono::milliseconds(limitMs()));
    }
    void TearDown() override {
        CTN_ServerModel::setExchangeLimitForTests(std::chrono::milliseconds(0));
        ConsolePage::TearDown();
    }
    // Long enough for the calls that are answered at once, far shorter than a trickled answer.
    static int limitMs() { return testenv::scaled(3000); }

    // Closes the boxes one after the other (each comes once the one before has been closed) and gives
    // the names and texts of all that were shown.
    std::vector<std::pair<std::string, QString>> shownMessages() {
        for (int boxes = 0; boxes < 8; ++boxes) {
            const QList<QMessageBox*> open = console()->findChildren<QMessageBox*>();
            const auto shown = std::find_if(open.begin(), open.end(), [](QMessageBox* box) { return box->isVisible(); });
            if (shown == open.end()) break;
            (*shown)->done(QMessageBox::Ok);
        }
        std::vector<std::pair<std::string, QString>> out;
        for (const auto& args : *messages_) out.emplace_back(args.at(0).toString().toStdString(), args.at(1).toString());
        return out;
    }

    static std::vector<std::string> patched(const FmsSim& sim) {
        std::vector<std::string> out;
        for (const json& r : sent(sim, "PATCH", "")) out.push_back(r["path"].get<std::string>().substr(18));
        return out;
    }
};

const QString kNoAnswer = ". It may have been carried out all the same.";
const QString kNotReadAgain = "The page could not be read again: the time limit was spent.";

// An APPLY that changes four groups: Maximum Files (general), Use FileMaker PHP (PHP), Secured files
// only (security) and Enable XML, on a server with PHP publishing.
struct ApplyCase {
    const char* name;
    const char* faults;
    std::vector<std::string> patched;  // the paths that got a change, in order
    QString message;
    int maxFiles;  // what the server holds afterwards
    bool requireSecureDB;
    bool xml;
};
void PrintTo(const ApplyCase& c, std::ostream* os) { *os << c.name; }
class ConsoleApplyLimit : public ConsoleOutcome, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(ConsoleApplyLimit, OneLimitForTheWholeApplyAndOneMessageAtItsEnd) {
    const ApplyCase& c = GetParam();
    FmsSim sim(macHere());
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    ASSERT_TRUE(messages_->isEmpty());
    const json before = sim.state()["settings"];
    page->settings->FLD_MaxFiles->setText("150");
    page->settings->SW_PhpFilemaker->setValue(!page->settings->SW_PhpFilemaker->value, true);
    page->settings->SW_setPassword->setValue(!page->settings->SW_setPassword->value, true);
    page->settings->SW_setXML->setValue(!page->settings->SW_setXML->value, true);
    sim.setFaults(json::parse(c.faults));
    sim.clearRecords();

    QElapsedTimer clock;
    clock.start();
    pressLabel(page->settings->BTN_SendConfig);
    ASSERT_TRUE(page->isBusy());
    ASSERT_TRUE(settled(30000));
    // One limit, its logout's short bound and the time to report; a limit for each call would take several.
    EXPECT_LT(clock.elapsed(), 2 * limitMs());

    EXPECT_EQ(patched(sim), c.patched);
    const auto shown = shownMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "ConfigurationMessage");
    EXPECT_EQ(shown[0].second, c.message);
    const json after = sim.state()["settings"];
    EXPECT_EQ(after["general"]["maxFiles"], c.maxFiles);
    EXPECT_EQ(after["php"], before["php"]);
    EXPECT_EQ(after["security"]["requireSecureDB"], c.requireSecureDB);
    EXPECT_EQ(after["xml"]["enabled"], c.xml);
    EXPECT_EQ(page->findChild<QMessageBox*>("RestartQuestion"), nullptr);
}

const ApplyCase kApplyCases[] = {
    // General confirmed, PHP refused, security held past the limit (the server made the change before it
    // began its answer), XML never sent; the refresh after them found the limit spent and was not sent,
    // and the message says the page was not read again.
    {"oneOfEach",
     R"({"PATCH /fmi/admin/api/v2/php/config": {"refuse": true},
         "PATCH /fmi/admin/api/v2/server/config/security": {"trickleMs": 500}})",
     {"server/config/general", "php/config", "server/config/security"},
     "The server confirmed: Maximum Files.\n"
     "unknow error config: Use FileMaker PHP\n"
     "No answer from the server: Secured files only" + kNoAnswer + "\n"
     "Not sent: Enable XML.\n" + kNotReadAgain,
     150, true, true},
    // Every change trickles: the first one's answer is cut at the limit, and nothing else goes out, the
    // refresh included.
    {"everyChangeTrickles", R"({"PATCH /fmi/admin/api/v2/*": {"trickleMs": 500}})", {"server/config/general"},
     "No answer from the server: Maximum Files" + kNoAnswer + "\n"
     "Not sent: Use FileMaker PHP, Secured files only, Enable XML.\n" + kNotReadAgain,
     150, false, true},
};
INSTANTIATE_TEST_SUITE_P(Groups, ConsoleApplyLimit, ::testing::ValuesIn(kApplyCases),
                         [](const ::testing::TestParamInfo<ApplyCase>& info) { return info.param.name; });

// A database command cut by the limit tells the databases apart: the server's refusal, no answer, not
// sent. The databases go out in the list's order.
struct CommandCase {
    const char* name;
    QStringList selected;
    bool (ConsoleCommands::*press)();
    const char* faults;
    std::vector<std::string> patched;
    QStringList statusAfter;  // on the server, of the selected databases
    QString message;
};
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }
class ConsoleCommandLimit : public ConsoleOutcome, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(ConsoleCommandLimit, OneLimitForTheCommandAndItsRefreshAndOneMessage) {
    const CommandCase& c = GetParam();
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    select(c.selected);
    sim.setFaults(json::parse(c.faults));
    sim.clearRecords();

    QElapsedTimer clock;
    clock.start();
    (page->commands->*c.press)();
    ASSERT_TRUE(page->isBusy());
    ASSERT_TRUE(settled(30000));
    EXPECT_LT(clock.elapsed(), 2 * limitMs());

    EXPECT_EQ(patched(sim), c.patched);
    QStringList status;
    const json state = sim.state();
    for (const QString& f : c.selected)
        for (const json& db : state["databases"])
            if (db["filename"] == f.toStdString()) status << QString::fromStdString(db["status"]);
    EXPECT_EQ(status, c.statusAfter);
    const auto shown = shownMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "DatabaseCommandMessage");
    EXPECT_EQ(shown[0].second, c.message);
}

const CommandCase kCommandCases[] = {
    // The server paused Contacts but its answer was cut at the limit; the two others never went out.
    {"pausedAgainstATricklingServer", {"Contacts.fmp12", "Inventory.fmp12", "Payroll.fmp12"},
     &ConsoleCommands::GT_Btn_Pause_Action, R"({"PATCH /fmi/admin/api/v2/databases/*": {"trickleMs": 500}})",
     {"databases/1"}, {"PAUSED", "NORMAL", "NORMAL"},
     "No answer from the server: Contacts.fmp12" + kNoAnswer + "\n"
     "Not sent: Inventory.fmp12, Payroll.fmp12.\n" + kNotReadAgain},
    {"oneOfEach", {"Contacts.fmp12", "Inventory.fmp12", "Invoices.fmp12", "Payroll.fmp12"},
     &ConsoleCommands::GT_Btn_Close_Action,
     R"({"PATCH /fmi/admin/api/v2/databases/2": {"refuse": true},
         "PATCH /fmi/admin/api/v2/databases/3": {"trickleMs": 500}})",
     {"databases/1", "databases/2", "databases/3"}, {"CLOSED", "NORMAL", "CLOSED", "NORMAL"},
     "The server confirmed: Contacts.fmp12.\n"
     "unknow error: Inventory.fmp12\n"
     "No answer from the server: Invoices.fmp12" + kNoAnswer + "\n"
     "Not sent: Payroll.fmp12.\n" + kNotReadAgain},
};
INSTANTIATE_TEST_SUITE_P(Databases, ConsoleCommandLimit, ::testing::ValuesIn(kCommandCases),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

// The server confirmed the press, but the refresh after it could not read the server: the one message
// says what the server confirmed before the refresh's error, and a setting the server confirmed is no
// longer shown as waiting to be applied.
struct ConfirmedCase {
    const char* name;
    std::function<void(CTN_ServerModel*)> press;
    const char* messageName;
    QString message;
    std::function<void(const json& state)> check;  // what the server holds afterwards
};
void PrintTo(const ConfirmedCase& c, std::ostream* os) { *os << c.name; }
class ConfirmedBeforeAFailedRefresh : public ConsoleOutcome, public ::testing::WithParamInterface<ConfirmedCase> {};

TEST_P(ConfirmedBeforeAFailedRefresh, TheMessageSaysWhatTheServerConfirmed) {
    const ConfirmedCase& c = GetParam();
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    // A command reads the databases before it goes out; only the refresh reads the security settings.
    sim.setFaults(json::parse(R"({"GET /fmi/admin/api/v2/server/config/security": {"refuse": true}})"));
    c.press(page);
    ASSERT_TRUE(page->isBusy());
    ASSERT_TRUE(settled(30000));

    const auto shown = shownMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, c.messageName);
    EXPECT_EQ(shown[0].second, c.message);
    c.check(sim.state());
    EXPECT_FALSE(page->settings->BTN_SendConfig->isVisible()) << "a confirmed change is shown as pending";
}

const ConfirmedCase kConfirmedCases[] = {
    {"close",
     [](CTN_ServerModel* page) {
         ConsolePage::select({"Inventory.fmp12"});
         page->commands->GT_Btn_Close_Action();
     },
     "DatabaseCommandMessage",
     "The server confirmed: Inventory.fmp12.\nError with ADMIN API Communication",
     [](const json& state) {
         for (const json& db : state["databases"])
             if (db["filename"] == "Inventory.fmp12") {
                 EXPECT_EQ(db["status"], "CLOSED");
             }
     }},
    {"apply",
     [](CTN_ServerModel* page) {
         page->settings->FLD_MaxFiles->setText("142");
         ConsolePage::pressLabel(page->settings->BTN_SendConfig);
     },
     "ConfigurationMessage",
     "The server confirmed: Maximum Files.\nError with ADMIN API Communication",
     [](const json& state) {
         EXPECT_EQ(state["settings"]["general"]["maxFiles"], 142);
         EXPECT_EQ(ConsolePage::console()->settings->FLD_MaxFiles->text(), "142");
         EXPECT_EQ(ConsolePage::console()->settings->originalMaxFiles, 142);
     }},
};
INSTANTIATE_TEST_SUITE_P(Presses, ConfirmedBeforeAFailedRefresh, ::testing::ValuesIn(kConfirmedCases),
                         [](const ::testing::TestParamInfo<ConfirmedCase>& info) { return info.param.name; });

// A command whose calls the server confirmed, but whose logout it trickled past the limit, so no refresh
// followed: the one message says the page was not read again, and the rows show what the
// server confirmed, so the commands that act follow the state the server has now.
TEST_F(ConsoleOutcome, AConfirmedCommandWithoutItsRefreshShowsWhatTheServerConfirmed) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    select({"Contacts.fmp12", "Inventory.fmp12"});
    sim.setFaults(json::parse(R"({"DELETE /fmi/admin/api/v2/user/auth/*": {"once": true, "trickleMs": 500}})"));
    sim.clearRecords();
    page->commands->GT_Btn_Close_Action();
    ASSERT_TRUE(settled(30000));

    EXPECT_EQ(patched(sim), (std::vector<std::string>{"databases/1", "databases/2"}));
    EXPECT_TRUE(sent(sim, "GET", "/server/config/general").empty()) << "a refresh was made";
    const auto shown = shownMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "DatabaseCommandMessage");
    EXPECT_EQ(shown[0].second, "The server confirmed: Contacts.fmp12, Inventory.fmp12.\n" + kNotReadAgain);
    EXPECT_EQ(cell("Contacts.fmp12", 5), "CLOSED");
    EXPECT_EQ(cell("Inventory.fmp12", 5), "CLOSED");
    EXPECT_TRUE(page->commands->showOpen);
    EXPECT_FALSE(page->commands->showClose);
    EXPECT_FALSE(page->commands->showPause);
    EXPECT_EQ(page->commands->GT_Btn_Close->gt_icon_color(), kGrey);
    // PAUSE no longer acts on them.
    page->commands->GT_Btn_Pause_Action();
    EXPECT_FALSE(page->isBusy());
}

// An edit the server did not confirm stays in its control, with APPLY CHANGES, through every refresh
// until a press sends it: after a refused login, after the limit, and through an answer that lacked its
// group.
struct KeptEditCase {
    const char* name;
    bool mac;
    std::function<void(CTN_ServerModel*)> edit;
    const char* faults;  // of the exchange that does not confirm the edits
    bool apply;          // that exchange is an APPLY, else a refresh
    std::vector<std::string> messages;  // its boxes' names
    std::function<void(CTN_ServerModel*)> kept;  // after the next refresh that reads the server whole
    std::vector<std::pair<std::string, std::string>> sentAfter;  // by the next APPLY: path, body
};
void PrintTo(const KeptEditCase& c, std::ostream* os) { *os << c.name; }
class AnEditNotConfirmed : public ConsoleOutcome, public ::testing::WithParamInterface<KeptEditCase> {};

TEST_P(AnEditNotConfirmed, StaysWithItsBarUntilAPressSendsIt) {
    const KeptEditCase& c = GetParam();
    FmsSim sim(c.mac ? macHere() : FmsSim::Options{});
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    c.edit(page);
    sim.setFaults(json::parse(c.faults));
    if (c.apply)
        pressLabel(page->settings->BTN_SendConfig);
    else
        page->databases->GT_Btn_Open1_Action();
    ASSERT_TRUE(settled(30000));
    std::vector<std::string> names;
    for (const auto& [name, text] : shownMessages()) names.push_back(name);
    EXPECT_EQ(names, c.messages);
    messages_->clear();

    sim.setFaults(json::object());
    page->databases->GT_Btn_Open1_Action();
    ASSERT_TRUE(settled());
    c.kept(page);
    EXPECT_TRUE(page->settings->BTN_SendConfig->isVisible());
    EXPECT_TRUE(shownMessages().empty());

    sim.clearRecords();
    pressLabel(page->settings->BTN_SendConfig);
    ASSERT_TRUE(settled());
    std::vector<std::pair<std::string, std::string>> bodies;
    for (const json& r : sent(sim, "PATCH", "")) bodies.emplace_back(r["path"].get<std::string>().substr(18), r["body"]);
    EXPECT_EQ(bodies, c.sentAfter);
    EXPECT_FALSE(page->settings->BTN_SendConfig->isVisible());
}

// Maximum Files 130, Secured files only on and Enable XML off.
void threeGroups(CTN_ServerModel* page) {
    page->settings->FLD_MaxFiles->setText("130");
    page->settings->SW_setPassword->setValue(true, true);
    page->settings->SW_setXML->setValue(false, true);
}

const KeptEditCase kKeptEditCases[] = {
    {"afterARefusedLogin", false, threeGroups, R"({"POST /fmi/admin/api/v2/user/auth": {"refuse": true}})", true,
     {"ConfigurationMessage"},
     [](CTN_ServerModel* page) {
         EXPECT_EQ(page->settings->FLD_MaxFiles->text(), "130");
         EXPECT_TRUE(page->settings->SW_setPassword->value);
         EXPECT_FALSE(page->settings->SW_setXML->value);
     },
     {{"server/config/general", R"({"maxFiles":130})"},
      {"server/config/security", R"({"requireSecureDB":true})"},
      {"xml/config", R"({"enabled":false})"}}},
    // The general change got no answer before the limit (the server made it); the two others never went out.
    {"afterTheLimit", false, threeGroups, R"({"PATCH /fmi/admin/api/v2/server/config/general": {"trickleMs": 500}})",
     true, {"ConfigurationMessage"},
     [](CTN_ServerModel* page) {
         EXPECT_EQ(page->settings->originalMaxFiles, 130);
         EXPECT_TRUE(page->settings->SW_setPassword->value);
         EXPECT_FALSE(page->settings->SW_setXML->value);
     },
     {{"server/config/security", R"({"requireSecureDB":true})"}, {"xml/config", R"({"enabled":false})"}}},
    {"afterARefusedPhpRead", true, [](CTN_ServerModel* page) { page->settings->SW_PhpEnable->setValue(false, true); },
     R"({"GET /fmi/admin/api/v2/php/config": {"refuse": true}})", false, {},
     [](CTN_ServerModel* page) {
         EXPECT_TRUE(page->settings->SW_PhpEnable->isVisible());
         EXPECT_FALSE(page->settings->SW_PhpEnable->value);
         EXPECT_TRUE(page->settings->originalPhp);
     },
     {{"php/config", R"({"enabled":false})"}}},
};
INSTANTIATE_TEST_SUITE_P(Edits, AnEditNotConfirmed, ::testing::ValuesIn(kKeptEditCases),
                         [](const ::testing::TestParamInfo<KeptEditCase>& info) { return info.param.name; });

}  // namespace
