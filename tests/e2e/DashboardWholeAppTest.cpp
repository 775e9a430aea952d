#include <gtest/gtest.h>

#include "LoginE2eSupport.h"

// The whole console's dashboard against the simulator: after a login the charts show the newest records
// of the server's Stats.log, and a record the server adds later reaches them.
namespace {

using namespace logine2e;

// The network chart in the window (its page stands at 73,0): the bars of its two datasets.
constexpr QRect kNetworkChart(73 + 485, 248, 552, 205);
// Its plot below the legend, with the time axis.
constexpr QRect kNetworkPlot(73 + 485 + 30, 248 + 40, 552 - 40, 205 - 45);

int statsLines(const FmsSim& sim) {
    QFile f(sim.logsFolder() + "Stats.log");
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
}

struct Still {
    QImage plot;
    int lines = 0;
};

// The plot once it has stood still, with the log not growing, for longer than two of the console's
// refresh periods: every record written before is then on the chart. Null when that never happens.
Still stillPlot(const Console& console, const FmsSim& sim, int refreshMs) {
    const int stillMs = 2 * refreshMs + 2000;
    Still s{grabArea(console.x, console.window, kNetworkPlot), statsLines(sim)};
    QDeadlineTimer still(stillMs), deadline(90000);
    while (!deadline.hasExpired()) {
        QThread::msleep(250);
        const QImage now = grabArea(console.x, console.window, kNetworkPlot);
        const int lines = statsLines(sim);
        if (now.isNull() || now != s.plot || lines != s.lines) {
            s = {now, lines};
            still.setRemainingTime(stillMs);
        } else if (still.hasExpired()) {
            return s;
        }
    }
    return {};
}

TEST(DashboardWholeApp, ChartsShowTheLogAndANewRecordReachesThem) {
    FmsSim::Options options = fixedPorts();
    options.interval = 5;
    FmsSim sim(options);
    ASSERT_TRUE(sim.started());
    XdgGuard xdg;
    Console console(xdg.dataHome());
    ASSERT_NE(console.window, 0UL) << console.app.output().toStdString();
    ASSERT_TRUE(console.logIn("admin", "pw"));
    // The pointer goes to the sidebar, so no chart shows a tooltip.
    console.click(kStats);

    // The server's history fills the network chart with its red outgoing bars; an empty log would leave
    // only the legend's small red box.
    ASSERT_TRUE(waitFor([&] { return redPixels(console.x, console.window, kNetworkChart) > 3000; }, 30000))
        << "the network chart shows no history";

    // The server pauses its statistics, so the chart comes to rest showing every record written so far;
    // then it resumes, and whatever changes on the chart afterwards is a record written after the rest.
    const QStringList account = {"-u", "admin", "-p", "pw"};
    ASSERT_EQ(sim.runTool(QStringList{"DISABLE", "SERVERSTATS"} + account).exit, 0);
    const Still settled = stillPlot(console, sim, options.interval * 1000);
    ASSERT_FALSE(settled.plot.isNull()) << "the chart never stood still";
    ASSERT_EQ(sim.runTool(QStringList{"ENABLE", "SERVERSTATS"} + account).exit, 0);

    // The server writes a record every 5 seconds; the console reads the log at the same period. A frame
    // caught while the view redraws does not count: the new picture must stay.
    const auto newPictureStays = [&] {
        const QImage now = grabArea(console.x, console.window, kNetworkPlot);
        if (now.isNull() || now == settled.plot) return false;
        QThread::msleep(400);
        return grabArea(console.x, console.window, kNetworkPlot) == now;
    };
    EXPECT_TRUE(waitFor(newPictureStays, 30000)) << "no new record reached the chart";
    EXPECT_GT(statsLines(sim), settled.lines);
    // The history is still there beside the new record.
    EXPECT_TRUE(waitFor([&] { return redPixels(console.x, console.window, kNetworkChart) > 3000; }, 10000));

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

}  // namespace
