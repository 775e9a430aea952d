#include <gtest/gtest.h>

#include "AppProcess.h"
#include "SimHarness.h"
#include "TestEnv.h"
#include "X11Driver.h"
#include "ShellWindows.h"

#include <QDeadlineTimer>
#include <QThread>

using namespace testenv;

// The console starts against the simulator, shows its window, hides it when closed, and goes away when
// asked.
TEST(Smoke, ConsoleWindowAppearsAndCloses) {
    FmsSim::Options o;
    o.fixedPorts = true;
    FmsSim sim(o);
    ASSERT_TRUE(sim.started()) << sim.output().toStdString();
    XdgGuard xdg;
    X11Driver x;
    ASSERT_TRUE(x.ok()) << "no X display";

    AppProcess app(xdg.dataHome());
    ASSERT_TRUE(app.running());
    // Its own window: other tests may show windows with the same title on this display.
    unsigned long w = shelltest::ProcessWindows().waitFor(app.pid(), true, 30000);
    ASSERT_NE(w, 0UL) << app.output().toStdString();
    QRect g = x.geometry(w);
    EXPECT_GE(g.width(), 1130);
    EXPECT_GE(g.height(), 700);

    x.closeWindow(w);
    QDeadlineTimer deadline(testenv::scaled(10000));
    while (x.isViewable(w) && !deadline.hasExpired()) QThread::msleep(100);
    EXPECT_FALSE(x.isViewable(w));
    // Closing hides the console; it keeps running until it is asked to quit.
    QThread::msleep(300);
    EXPECT_TRUE(app.running());

    app.terminate();
    EXPECT_TRUE(app.waitForExit(15000));
    EXPECT_EQ(app.exitCode(), 0);
}
