#include <gtest/gtest.h>

#include "LoginE2eSupport.h"

// The whole console's FAC page against the simulator: the server's web console loaded once and shown
// inverted, the dark-mode switch both ways, and the retries while nothing listens on the console's port.
namespace {

using namespace logine2e;

// The inverted page, not the empty panel (#2C3036) that shows until the first document completes.
bool dark(const Console& c) {
    const QColor p = pixelAt(c.x, c.window, kViewerBackground);
    return p.lightness() < 90 && !sameColor(p, "#2C3036");
}
bool light(const Console& c) { return pixelAt(c.x, c.window, kViewerBackground).lightness() > 200; }

void login(const Console& console, const FmsSim& sim) {
    ASSERT_TRUE(waitFor([&] { return countRequests(sim, "/fmws/serverinfo") == 1; }, 10000));
    ASSERT_TRUE(console.logIn("admin", "pw"));
}

TEST(FacWholeApp, LoadsTheConsoleOnceShowsItInvertedAndTheSwitchTogglesIt) {
    FmsSim sim(fixedPorts());
    ASSERT_TRUE(sim.started());
    XdgGuard xdg;
    Console console(xdg.dataHome());
    ASSERT_NE(console.window, 0UL) << console.app.output().toStdString();
    login(console, sim);

    console.click(kFac);
    // The empty panel is dark too: wait for the page's request first, then for the page inverted.
    ASSERT_TRUE(waitFor([&] { return countRequests(sim, "/admin-console/signin") >= 1; }, 20000));
    ASSERT_TRUE(waitFor([&] { return dark(console); }, 20000)) << "the console is not shown inverted";
    EXPECT_EQ(countRequests(sim, "/admin-console/signin"), 1u);

    console.click(kDarkModeSwitch);
    EXPECT_TRUE(waitFor([&] { return light(console); }, 5000)) << "the switch did not lift the filter";
    console.click(kDarkModeSwitch);
    EXPECT_TRUE(waitFor([&] { return dark(console); }, 5000)) << "the switch did not set the filter again";

    // Away and back: shown as it was, nothing asked of the server.
    console.click(kStats);
    ASSERT_TRUE(waitFor([&] { return console.onDashboard(); }, 5000));
    console.click(kFac);
    // A loaded machine may take a while to paint the page again.
    EXPECT_TRUE(waitFor([&] { return dark(console); }, 10000));
    QThread::msleep(1000);
    EXPECT_EQ(countRequests(sim, "/admin-console/signin"), 1u);

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

TEST(FacWholeApp, WhileTheConsolesPortIsClosedEveryFacTriesAgain) {
    // Everything but the web console's port.
    FmsSim::Options so = fixedPorts();
    so.extraArgs = {"--admin-port", "0"};
    FmsSim sim(so);
    ASSERT_TRUE(sim.started());
    XdgGuard xdg;
    Console console(xdg.dataHome());
    ASSERT_NE(console.window, 0UL) << console.app.output().toStdString();
    login(console, sim);

    for (int i = 0; i < 2; ++i) {
        console.click(kFac);
        QThread::msleep(2500);
        // Nothing loaded: the empty panel under the header.
        EXPECT_TRUE(sameColor(pixelAt(console.x, console.window, kViewerBackground), "#2C3036")) << i;
    }

    // The console's port opens: the next FAC loads it.
    FmsSim::Options only;
    only.extraArgs = {"--admin-port", "16001"};
    FmsSim consoleServer(only);
    ASSERT_TRUE(consoleServer.started());
    ASSERT_EQ(consoleServer.adminPort(), 16001);
    console.click(kFac);
    ASSERT_TRUE(waitFor([&] { return countRequests(consoleServer, "/admin-console/signin") >= 1; }, 20000));
    ASSERT_TRUE(waitFor([&] { return dark(console); }, 20000)) << "the console did not load once it could";
    EXPECT_EQ(countRequests(consoleServer, "/admin-console/signin"), 1u);

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

}  // namespace
