/*
 * Tests the configuration editor of the server console against the simulator: each test builds an
 * FmsSim, enters the page with enter(sim), edits fields or switches, presses APPLY CHANGES through
 * pressLabel and waits with settled(). It then checks the PATCH requests the simulator recorded,
 * the state it kept and the page's original* values. A field's edit counts as a change only while
 * it differs from the value last loaded; refreshes keep such edits. clearRecords() comes just
 * before the press, so sent() sees only that press's requests.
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
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTableWidget>

#include <algorithm>

// The server console against the simulator: the configuration editor and its apply.
namespace {

using namespace logintest;
using namespace consoletest;
using nlohmann::json;

// The loaded maxFiles is 125. Numbers compare by value, so "126" shows APPLY CHANGES and "0125"
// hides it again; texts compare without case, so "EN" equals the loaded "en".
TEST_F(ConsolePage, EditsShowApplyChangesAndTypingTheLoadedValueBackHidesIt) {
    FmsSim sim(macHere());
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    page->settings->FLD_MaxFiles->setText("126");
    EXPECT_TRUE(page->settings->BTN_SendConfig->isVisible());
    page->settings->FLD_MaxFiles->setText("0125");  // the same number
    EXPECT_FALSE(page->settings->BTN_SendConfig->isVisible());
    page->settings->FLD_PhpLanguage->setText("DE");
    EXPECT_TRUE(page->settings->BTN_SendConfig->isVisible());
    page->settings->FLD_PhpLanguage->setText("EN");  // texts compare without case
    EXPECT_FALSE(page->settings->BTN_SendConfig->isVisible());

    // Switching PHP off hides its settings and is a change.
    page->settings->SW_PhpEnable->setValue(false, true);
    EXPECT_FALSE(page->settings->FLD_PhpEncoding->isVisible());
    EXPECT_FALSE(page->settings->SW_PhpFilemaker->isVisible());
    EXPECT_TRUE(page->settings->BTN_SendConfig->isVisible());
    // A refresh keeps the edit that was not applied.
    page->databases->GT_Btn_Open1_Action();
    ASSERT_TRUE(settled());
    // The server still has PHP on, yet the switch stays off after the refresh because the edit was
    // never applied.
    EXPECT_FALSE(page->settings->SW_PhpEnable->value);
    EXPECT_FALSE(page->settings->FLD_PhpEncoding->isVisible());
    EXPECT_TRUE(page->settings->BTN_SendConfig->isVisible());
    // Switched back, nothing differs from the server any more.
    page->settings->SW_PhpEnable->setValue(true, true);
    EXPECT_TRUE(page->settings->FLD_PhpEncoding->isVisible());
    EXPECT_FALSE(page->settings->BTN_SendConfig->isVisible());
}

// Nothing pressed or typed while an exchange runs is lost without a word: a press during a refresh waits
// for its end, as one during another press does, and the load of any refresh keeps what the
// administrator changed and the server has not confirmed.
TEST_F(ConsolePage, AnApplyPressedDuringARefreshGoesOutWhenTheRefreshEnds) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    // The databases read is delayed by 3 s, once, so the refresh is still running when APPLY
    // CHANGES is pressed.
    sim.setFaults(json::parse(R"({"GET /fmi/admin/api/v2/databases": {"once": true, "delayMs": 3000}})"));
    sim.clearRecords();
    page->databases->GT_Btn_Open1_Action();
    // Waiting for the delayed GET to be sent makes sure the refresh is in flight before the edit
    // and the press.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent(sim, "GET", "/databases").size() == 1; }, 15000));
    ASSERT_TRUE(page->isBusy());

    page->settings->FLD_MaxFiles->setText("150");
    ASSERT_TRUE(page->settings->BTN_SendConfig->isVisible());
    pressLabel(page->settings->BTN_SendConfig);
    // The press is held, not dropped: no PATCH goes out and no message is shown while the page is
    // busy.
    EXPECT_TRUE(sent(sim, "PATCH", "").empty());
    EXPECT_TRUE(messages_->isEmpty());

    // The held apply goes out only after the 3 s delay and the rest of the refresh; 15 s leaves
    // room for a slow machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sent(sim, "PATCH", "").empty(); }, 15000));
    ASSERT_TRUE(settled());
    const auto patches = sent(sim, "PATCH", "");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0]["path"], "/fmi/admin/api/v2/server/config/general");
    // The JSON number from the body compares equal to 150.0, so an integer or a float form both
    // pass.
    EXPECT_EQ(json::parse(patches[0]["body"].get<std::string>())["maxFiles"], 150.0);
    // After the refresh had ended: its logout came first.
    std::vector<std::string> order;
    for (const json& r : sim.requests()) order.push_back(r.value("method", ""));
    const auto patchAt = std::find(order.begin(), order.end(), "PATCH");
    // patchAt is the first PATCH; a DELETE found before it shows that the refresh's logout ended
    // that exchange before the apply began.
    EXPECT_NE(std::find(order.begin(), patchAt, "DELETE"), patchAt);
    EXPECT_EQ(sim.state()["settings"]["general"]["maxFiles"], 150);
    EXPECT_EQ(page->settings->FLD_MaxFiles->text(), "150");
    // The reload after the apply takes 150 as the loaded value, which is why APPLY CHANGES hides.
    EXPECT_EQ(page->settings->originalMaxFiles, 150);
    EXPECT_FALSE(page->settings->BTN_SendConfig->isVisible());
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(ConsolePage, ARefreshKeepsTheEditsNotYetAppliedAndShowsTheServersOtherValues) {
    FmsSim sim(macHere());
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    // Meanwhile the server's other settings changed elsewhere.
    json state = sim.state();
    state["settings"]["general"]["maxProConnections"] = 300;
    state["settings"]["php"]["errorMessageLanguage"] = "fr";
    ASSERT_TRUE(sim.writeState(state));
    // A 1.5 s delay keeps the refresh busy while the three edits below are made.
    sim.setFaults(json::parse(R"({"GET /fmi/admin/api/v2/databases": {"once": true, "delayMs": 1500}})"));
    page->databases->GT_Btn_Open1_Action();
    ASSERT_TRUE(page->isBusy());
    page->settings->FLD_MaxFiles->setText("150");
    page->settings->SW_setXML->setValue(false, true);
    page->settings->SW_PhpEnable->setValue(false, true);
    ASSERT_TRUE(settled());

    EXPECT_EQ(page->settings->FLD_MaxFiles->text(), "150");
    EXPECT_FALSE(page->settings->SW_setXML->value);
    EXPECT_FALSE(page->settings->SW_PhpEnable->value);
    EXPECT_FALSE(page->settings->FLD_PhpLanguage->isVisible());
    // Fields left alone take the values the server changed elsewhere, 300 and "fr".
    EXPECT_EQ(page->settings->FLD_MaxPro->text(), "300");
    EXPECT_EQ(page->settings->FLD_PhpLanguage->text(), "fr");
    // The loaded maxFiles stays the server's 125, so the typed 150 still counts as a change.
    EXPECT_EQ(page->settings->originalMaxFiles, 125);
    EXPECT_EQ(page->settings->originalMaxPro, 300);
    EXPECT_TRUE(page->settings->originalXML);
    EXPECT_TRUE(page->settings->BTN_SendConfig->isVisible());
    EXPECT_TRUE(messages().isEmpty());

    // Applied now, exactly the three edits go out, and the server keeps the other changes.
    sim.clearRecords();
    pressLabel(page->settings->BTN_SendConfig);
    ASSERT_TRUE(settled());
    std::vector<std::pair<std::string, std::string>> patches;
    for (const json& r : sent(sim, "PATCH", "")) patches.emplace_back(r["path"], r["body"]);
    // The vector comparison is ordered, so the groups must go out as general, then PHP, then XML,
    // one PATCH each with only the edited key.
    EXPECT_EQ(patches, (std::vector<std::pair<std::string, std::string>>{
                           {"/fmi/admin/api/v2/server/config/general", R"({"maxFiles":150})"},
                           {"/fmi/admin/api/v2/php/config", R"({"enabled":false})"},
                           {"/fmi/admin/api/v2/xml/config", R"({"enabled":false})"}}));
    state = sim.state();
    EXPECT_EQ(state["settings"]["general"]["maxFiles"], 150);
    EXPECT_EQ(state["settings"]["general"]["maxProConnections"], 300);
    EXPECT_EQ(state["settings"]["php"]["errorMessageLanguage"], "fr");
    EXPECT_FALSE(page->settings->BTN_SendConfig->isVisible());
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
    EXPECT_EQ(patches[0]["body"], R"({"enabled":false})");
    EXPECT_FALSE(page->settings->originalXML);
    EXPECT_FALSE(page->settings->BTN_SendConfig->isVisible());
    EXPECT_EQ(sim.state()["settings"]["xml"]["enabled"], false);
    EXPECT_TRUE(messages().isEmpty());
}

// A limit change sends only the limits changed, as whole numbers: the server keeps every other setting
// as it holds it, whoever set it.
struct LimitChangeCase {
    const char* name;
    bool mac;
    // Each pair is a QLineEdit's object name and the text typed into it.
    std::vector<std::pair<const char*, const char*>> typed;  // field, text
    // The exact JSON text the general PATCH must carry.
    const char* body;
};
void PrintTo(const LimitChangeCase& c, std::ostream* os) { *os << c.name; }
class ConsoleLimitChange : public ConsolePage, public ::testing::WithParamInterface<LimitChangeCase> {};

TEST_P(ConsoleLimitChange, SendsOnlyTheChangedLimitsAsWholeNumbers) {
    const LimitChangeCase& c = GetParam();
    FmsSim sim(c.mac ? macHere() : FmsSim::Options{});
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    const json before = sim.state()["settings"]["general"];
    // findChild looks the field up by object name; each name in the cases must match a QLineEdit
    // on the page.
    for (const auto& [field, text] : c.typed) page->findChild<QLineEdit*>(field)->setText(text);
    ASSERT_TRUE(page->settings->BTN_SendConfig->isVisible());
    sim.clearRecords();
    pressLabel(page->settings->BTN_SendConfig);
    ASSERT_TRUE(settled());
    const auto patches = sent(sim, "PATCH", "");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0]["path"], "/fmi/admin/api/v2/server/config/general");
    EXPECT_EQ(patches[0]["body"], c.body);
    // The expected server state is the state before with only the body's keys replaced, so any
    // other key that changed fails the test.
    json expected = before;
    expected.update(json::parse(c.body));
    EXPECT_EQ(sim.state()["settings"]["general"], expected);
    // For cases that leave maxFiles alone, the loaded value must stay what the server held before.
    EXPECT_EQ(page->settings->originalMaxFiles, expected["maxFiles"].get<double>());
    EXPECT_FALSE(page->settings->BTN_SendConfig->isVisible());
    EXPECT_TRUE(messages().isEmpty());  // no restart question: the restoration did not change
}

// In twoLimits, "0" typed for MaxPSOS goes out as 0, while the same "0" in MaxPro is refused in
// AClearedOrZeroLimitIsRefusedAndNothingIsSent.
const LimitChangeCase kLimitChangeCases[] = {
    {"linux_19_6_3", false, {{"FLD_MaxFiles", "130"}}, R"({"maxFiles":130})"},
    {"mac_19_1_1", true, {{"FLD_MaxFiles", "130"}}, R"({"maxFiles":130})"},
    {"twoLimits", false, {{"FLD_MaxFiles", "130"}, {"FLD_MaxPSOS", "0"}}, R"({"maxFiles":130,"maxPSOS":0})"},
    {"cacheSize", false, {{"FLD_CacheSize", "1024"}}, R"({"cacheSize":1024})"},
};
// Each case's name becomes the test's suffix, so names must be unique and valid in a test name.
INSTANTIATE_TEST_SUITE_P(Servers, ConsoleLimitChange, ::testing::ValuesIn(kLimitChangeCases),
                         [](const ::testing::TestParamInfo<LimitChangeCase>& info) { return info.param.name; });

// One rule decides what changed, for APPLY CHANGES and for what goes out: a limit far beyond what a field
// takes, as the server holds it, is no change, and a change beside it sends only itself.
TEST_F(ConsolePage, ALimitOfManyDigitsOnTheServerIsNoChange) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    json state = sim.state();
    // The value is above 2^53, so it has no exact double; the server must still hold it unchanged
    // after the apply below.
    state["settings"]["general"]["maxFiles"] = 1234567890123456789LL;
    ASSERT_TRUE(sim.writeState(state));
    CTN_ServerModel* page = enter(sim);
    // The loaded value shows whole, though typing into a field stops at five digits.
    ASSERT_EQ(page->settings->FLD_MaxFiles->text(), "1234567890123456789");
    EXPECT_FALSE(page->settings->BTN_SendConfig->isVisible());
    page->settings->FLD_MaxPSOS->setText("7");
    ASSERT_TRUE(page->settings->BTN_SendConfig->isVisible());
    sim.clearRecords();
    pressLabel(page->settings->BTN_SendConfig);
    ASSERT_TRUE(settled());
    const auto patches = sent(sim, "PATCH", "");
    ASSERT_EQ(patches.size(), 1u);
    // Only the edited MaxPSOS is sent; the long maxFiles beside it is not.
    EXPECT_EQ(patches[0]["body"], R"({"maxPSOS":7})");
    EXPECT_EQ(sim.state()["settings"]["general"]["maxFiles"], 1234567890123456789LL);
    EXPECT_FALSE(page->settings->BTN_SendConfig->isVisible());
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(ConsolePage, AClearedOrZeroLimitIsRefusedAndNothingIsSent) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    // An empty field and a zero are each refused the same way.
    for (const char* value : {"", "0"}) {
        page->settings->FLD_MaxPro->setText(value);
        ASSERT_TRUE(page->settings->BTN_SendConfig->isVisible());
        sim.clearRecords();
        pressLabel(page->settings->BTN_SendConfig);
        // The refusal happens before any request, not even a login, reaches the simulator.
        EXPECT_TRUE(sim.requests().empty()) << value;
        EXPECT_EQ(messages_->size(), 1) << value;
        EXPECT_EQ(messages_->last().at(0).toString(), "LimitsMessage");
        messages();
        // The recorded messages are cleared so the next value's count starts from zero.
        messages_->clear();
        // APPLY CHANGES stays shown, since the refused edit still differs from the server.
        EXPECT_TRUE(page->settings->BTN_SendConfig->isVisible());
    }
}

TEST_F(ConsolePage, ARestorationChangeTheServerTookOffersARestart) {
    FmsSim sim(macHere());
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    page->settings->SW_setRestoration->setValue(false, true);
    sim.clearRecords();
    pressLabel(page->settings->BTN_SendConfig);
    ASSERT_TRUE(settled());
    const auto patches = sent(sim, "PATCH", "");
    ASSERT_EQ(patches.size(), 1u);
    // Only the restoration key is sent, and only the server taking it leads to the question.
    EXPECT_EQ(patches[0]["body"], R"({"startupRestorationEnabled":false})");
    EXPECT_FALSE(page->settings->originalRestoration);
    QMessageBox* question = page->findChild<QMessageBox*>("RestartQuestion");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), "Do you want to restart FileMaker Server now ?");
    question->done(QMessageBox::Yes);
    // Yes restarts at once, without the confirmation step.
    EXPECT_EQ(page->commands->GT_Btn_Restart->gt_title, "Restarting");
    EXPECT_TRUE(page->commands->confirmType.isEmpty());
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(toolRuns(sim).size(), 1u);
    // Only the first two arguments are checked; the rest of the tool's command line is not.
    EXPECT_EQ(toolRuns(sim)[0].mid(0, 2), (QStringList{"RESTART", "SERVER"}));
}

TEST_F(ConsolePage, ARefusedGeneralChangeNamesTheGroupAndAsksNoRestart) {
    FmsSim sim(macHere());
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    page->settings->SW_setRestoration->setValue(false, true);
    page->settings->SW_setPassword->setValue(true, true);
    // Only the general group is refused; the security change sent in the same apply still
    // succeeds.
    sim.setFaults(json::parse(R"({"PATCH /fmi/admin/api/v2/server/config/general": {"refuse": true}})"));
    pressLabel(page->settings->BTN_SendConfig);
    ASSERT_TRUE(settled());
    // The message text is the one the page shows, spelling included.
    EXPECT_EQ(messages(), QStringList{"unknow error config"});
    // The security change still went through; the reload shows the restoration the server kept as its
    // value, while the refused edit stays in the switch, with APPLY CHANGES.
    EXPECT_TRUE(page->settings->originalPassword);
    // The reload sets the loaded restoration back to the server's value, true, while the switch
    // keeps the refused false.
    EXPECT_TRUE(page->settings->originalRestoration);
    EXPECT_FALSE(page->settings->SW_setRestoration->value);
    EXPECT_TRUE(page->settings->BTN_SendConfig->isVisible());
    // No restart is offered, since the restoration change did not take.
    EXPECT_EQ(page->findChild<QMessageBox*>("RestartQuestion"), nullptr);
}

TEST_F(ConsolePage, NumberFieldsTakeFiveDigitsAndThePickersFillThePhpFields) {
    FmsSim sim(macHere());
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    page->settings->FLD_MaxPSOS->setFocus();
    page->settings->FLD_MaxPSOS->selectAll();
    // The letter is dropped and the sixth digit is cut, leaving "12345".
    QTest::keyClicks(page->settings->FLD_MaxPSOS, "1x23456");
    EXPECT_EQ(page->settings->FLD_MaxPSOS->text(), "12345");

    QTest::mousePress(page->settings->FLD_PhpEncoding, Qt::LeftButton, {}, QPoint(5, 5));
    // A press on the encoding field opens the EncodingMenu with two choices.
    QMenu* menu = page->findChild<QMenu*>("EncodingMenu");
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "UTF-8");
    menu->actions()[1]->trigger();
    menu->close();
    EXPECT_EQ(page->settings->FLD_PhpEncoding->text(), "ISO-8859-1");
    EXPECT_TRUE(page->settings->BTN_SendConfig->isVisible());
    // Typing into the read-only field changes nothing.
    QTest::keyClicks(page->settings->FLD_PhpLanguage, "zz");
    // The language field only changes through its picker; typed keys leave "en".
    EXPECT_EQ(page->settings->FLD_PhpLanguage->text(), "en");
}

TEST_F(ConsolePage, AYesThatCannotRestartSaysSo) {
    FmsSim sim(macHere());
    ASSERT_TRUE(sim.started());
    CTN_ServerModel* page = enter(sim);
    // The restart holds until the question has been answered.
    sim.setFaults(json::parse(R"({"fmsadmin RESTART FMSE": {"holdUntil": "restart"}})"));
    page->settings->SW_setRestoration->setValue(false, true);
    page->commands->GT_Btn_Restart1_Action();
    // Confirming starts that restart; shellProgress tells that the tool is running.
    pressLabel(page->commands->BTN_SendConfirm);
    ASSERT_TRUE(page->commands->shellProgress);
    pressLabel(page->settings->BTN_SendConfig);
    ASSERT_TRUE(settled());
    QMessageBox* question = page->findChild<QMessageBox*>("RestartQuestion");
    ASSERT_NE(question, nullptr);
    question->done(QMessageBox::Yes);
    // Yes during a running restart gives RestartRefusedMessage instead of a second restart.
    EXPECT_EQ(messages_->last().at(0).toString(), "RestartRefusedMessage");
    EXPECT_EQ(page->commands->GT_Btn_Restart->gt_title, "RESTART SERVER");
    // Releasing the held restart lets waitIdle return before the test ends.
    sim.release("restart");
    ASSERT_TRUE(waitIdle());
    // The messages left over are taken so they do not carry into the next test.
    messages();
}

}  // namespace
