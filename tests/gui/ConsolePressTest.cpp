#include "ConsolePageSupport.h"

#include "pages/console/ConsoleSettings.h"

#include <QLineEdit>

// A press acts on what it was pressed on: APPLY pressed again during its own exchange is no second press.
namespace {

using namespace consoletest;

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

}  // namespace
