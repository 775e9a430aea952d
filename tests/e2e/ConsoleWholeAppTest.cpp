#include <gtest/gtest.h>

#include "LoginE2eSupport.h"

// The whole console's server page against the simulator: CONSOLE reads the server, RESTART SERVER waits
// for its confirmation, and CONFIRM runs the server's tool and reads the server again.
namespace {

using namespace logine2e;

// Design places in the window (1130 × 700); the page stands at 73,0 and is 200 pixels taller than its
// layout, so the commands panel sits 200 pixels lower.
constexpr QPoint kConsole(36, 217);
constexpr QPoint kRestartServer(73 + 678 + 40, 200 + 377 + 20);
constexpr QPoint kConfirm(73 + 856 + 87, 200 + 445 + 12);
constexpr QPoint kCancelBar(73 + 668 + 5, 200 + 445 + 12);
const std::string kDatabases = "/fmi/admin/api/v2/databases";

TEST(ConsoleWholeApp, ConsoleReadsTheServerAndAConfirmedRestartRunsTheTool) {
    FmsSim sim(fixedPorts());
    ASSERT_TRUE(sim.started());
    XdgGuard xdg;
    Console console(xdg.dataHome());
    ASSERT_NE(console.window, 0UL) << console.app.output().toStdString();
    ASSERT_TRUE(console.logIn("admin", "pw"));

    console.click(kConsole);
    ASSERT_TRUE(waitFor([&] { return countRequests(sim, kDatabases) == 1; }, 15000));

    console.click(kRestartServer);
    EXPECT_TRUE(waitFor([&] { return sameColor(pixelAt(console.x, console.window, kCancelBar), "#C0392B"); }, 15000))
        << "no red bar behind CANCEL";
    EXPECT_TRUE(toolRuns(sim, "RESTART").empty());

    console.click(kConfirm);
    ASSERT_TRUE(waitFor([&] { return toolRuns(sim, "RESTART").size() == 1; }, 10000));
    EXPECT_EQ(toolRuns(sim, "RESTART")[0], (QStringList{"RESTART", "SERVER", "-y", "-u", "admin", "-p", "pw"}));
    // The command's end reads the server again; the bars are gone.
    EXPECT_TRUE(waitFor([&] { return countRequests(sim, kDatabases) == 2; }, 15000));
    EXPECT_TRUE(waitFor([&] { return !sameColor(pixelAt(console.x, console.window, kCancelBar), "#C0392B"); }, 15000))
        << "the red bar stayed";

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

}  // namespace
