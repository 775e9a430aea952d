#include <gtest/gtest.h>

#include "LoginE2eSupport.h"

#include <algorithm>
#include <vector>

// The whole console with automatic restart on: after a login it starts the scripting, web publishing
// and data API engines within one period, and after LOGOUT no more.
namespace {

using namespace logine2e;

// The console's period is shortened to a few seconds: long enough for a cycle's commands to end on a busy
// machine, never longer than the real one.
constexpr int kPeriodMs = 3000;
int period() { return std::min(scaled(kPeriodMs), 30000); }

TEST(AutorestartWholeApp, StartsTheThreeEnginesWithinAPeriodAndStopsAtLogout) {
    FmsSim sim(fixedPorts());
    ASSERT_TRUE(sim.started());
    XdgGuard xdg;
    writePrefsFile(xdg.prefsFile(), R"({"adminuser":"admin","autorestartprocess":true})");

    QProcessEnvironment env;
    env.insert("QC_TEST_AUTORESTART_PERIOD_MS", QString::number(period()));
    Console console(xdg.dataHome(), env);
    ASSERT_NE(console.window, 0UL) << console.app.output().toStdString();
    ASSERT_TRUE(waitFor([&] { return countRequests(sim, "/fmws/serverinfo") == 1; }, 10000));
    ASSERT_TRUE(waitFor([&] { return console.onLoginCard(); }, 10000));
    // The name is there already.
    console.click(kPasswordField);
    console.x.typeText("pw");
    console.x.key("Return");
    ASSERT_TRUE(waitFor([&] { return console.onDashboard(); }, 20000));
    ASSERT_EQ(toolRuns(sim, "GET").size(), 1u);

    ASSERT_TRUE(waitFor([&] { return toolRuns(sim, "START").size() >= 3; }, kPeriodMs + 5000)) << "no cycle within a period";
    // The three commands run side by side, so their records (made as each ends) come in any order.
    const auto starts = toolRuns(sim, "START");
    std::vector<QStringList> cycle(starts.begin(), starts.begin() + 3), expected;
    for (const QString& engine : {"FMDAPI", "FMSE", "WPE"})
        expected.push_back(QStringList{"START", engine, "-y", "-u", "admin", "-p", "pw"});
    std::sort(cycle.begin(), cycle.end());
    EXPECT_EQ(cycle, expected);

    console.click(kLogout);
    ASSERT_TRUE(waitFor([&] { return console.onLoginCard(); }, 15000));
    // A cycle under way at the logout runs to its end: the count settles on whole cycles.
    size_t afterLogout = toolRuns(sim, "START").size();
    QDeadlineTimer quiet(3000), deadline(30000);
    while (!deadline.hasExpired() && !(quiet.hasExpired() && afterLogout % 3 == 0)) {
        QThread::msleep(100);
        if (const size_t now = toolRuns(sim, "START").size(); now != afterLogout) {
            afterLogout = now;
            quiet.setRemainingTime(3000);
        }
    }
    EXPECT_EQ(afterLogout % 3, 0u);
    // None starts after: a whole period and more.
    QThread::msleep(ulong(period() + scaled(2000)));
    EXPECT_EQ(toolRuns(sim, "START").size(), afterLogout) << "a cycle ran after logout";

    console.quitByMenu();
    ASSERT_TRUE(console.app.waitForExit(15000));
    // Logout stops the restart but keeps the choice.
    EXPECT_EQ(readPrefsFile(xdg.prefsFile()).value("autorestartprocess", ordered_json()), true);
}

}  // namespace
