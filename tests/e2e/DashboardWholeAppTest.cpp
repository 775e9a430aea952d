#include <gtest/gtest.h>

#include "LoginE2eSupport.h"

// The whole console's dashboard against the simulator: after a login the charts show the newest records
// of the server's Stats.log, and a record added to it later reaches them.
namespace {

using namespace logine2e;

// The network chart in the window (its page stands at 73,0): the bars of its two datasets.
constexpr QRect kNetworkChart(73 + 485, 248, 552, 205);
// Its plot below the legend, with the time axis.
constexpr QRect kNetworkPlot(73 + 485 + 30, 248 + 40, 552 - 40, 205 - 45);

QByteArray procFile(qint64 pid, const char* name) {
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The renderer processes among a process's descendants: the engine forks them from its zygote.
int rendererProcesses(qint64 pid, bool parentIsZygote = false) {
    const QByteArray commandLine = procFile(pid, "cmdline");
    const bool zygote = commandLine.contains(QByteArrayLiteral("--type=zygote"));
    int n = (parentIsZygote && zygote) || commandLine.contains(QByteArrayLiteral("--type=renderer")) ? 1 : 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(task));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& child : f.readAll().split(' '))
            if (!child.trimmed().isEmpty()) n += rendererProcesses(child.trimmed().toLongLong(), zygote);
    }
    return n;
}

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

// A Stats.log record of the server's form written at `when`: no incoming traffic, `netOut` KB/s outgoing,
// the other values steady.
QByteArray statsRecord(const QDateTime& when, int netOut) {
    const int offset = when.offsetFromUtc();
    const QString stamp = when.toString("yyyy-MM-dd HH:mm:ss.zzz") +
                          QString(" %1%2%3")
                              .arg(offset < 0 ? '-' : '+')
                              .arg(std::abs(offset) / 3600, 2, 10, QChar('0'))
                              .arg(std::abs(offset) % 3600 / 60, 2, 10, QChar('0'));
    return stamp.toUtf8() + "\t0\t" + QByteArray::number(netOut) +
           "\t100\t50\t95\t0\t1\t2\t0\t0\t0\t10\t1\t500\t20\t100\t0\n";
}

// The record this test writes stands twenty times above the history: the plot's right end rises above
// its middle while on its left half the history has sunk into the lowest part.
bool showsTheTallRecord(const QImage& plot) {
    if (plot.isNull()) return false;
    auto highestRed = [&](int fromX, int toX) {
        for (int y = 0; y < plot.height(); ++y)
            for (int x = fromX; x < toX; ++x) {
                const QColor c = plot.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 110 && c.blue() < 110) return y;
            }
        return plot.height();
    };
    const int h = plot.height(), w = plot.width();
    return highestRed(3 * w / 4, w) < h * 2 / 5 && highestRed(0, w / 2) > h * 3 / 5;
}

TEST(DashboardWholeApp, ChartsShowTheLogAndANewRecordReachesThem) {
    // The server writes no record of its own during the test: the log holds the history written here,
    // then the one record the test adds.
    FmsSim::Options options = fixedPorts();
    options.interval = 3600;
    FmsSim sim(options);
    ASSERT_TRUE(sim.started());
    const QString log = sim.logsFolder() + "Stats.log";
    {
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray header = f.readLine();
        ASSERT_TRUE(f.resize(0) && f.seek(0));
        f.write(header);
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 20; i > 0; --i) f.write(statsRecord(now.addSecs(-5 * i), i % 2 ? 500 : 1500));
    }
    XdgGuard xdg;
    Console console(xdg.dataHome());
    ASSERT_NE(console.window, 0UL) << console.app.output().toStdString();
    ASSERT_TRUE(console.logIn("admin", "pw"));
    // The pointer goes to the sidebar, so no chart shows a tooltip.
    console.click(kStats);

    // The history fills the network chart with its red outgoing traffic; an empty log would leave only the
    // legend's small red box.
    ASSERT_TRUE(waitFor([&] { return redPixels(console.x, console.window, kNetworkChart) > 3000; }, 30000))
        << "the network chart shows no history";
    const Still settled = stillPlot(console, sim, 1000);
    ASSERT_FALSE(settled.plot.isNull()) << "the chart never stood still";
    ASSERT_FALSE(showsTheTallRecord(settled.plot)) << "the history alone looks like the record to come";

    {
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(statsRecord(QDateTime::currentDateTime(), 20000));
    }
    // The console reads the log every second. A frame caught while the view redraws does not count: the
    // record must stay on the chart.
    const auto recordStays = [&] {
        if (!showsTheTallRecord(grabArea(console.x, console.window, kNetworkPlot))) return false;
        QThread::msleep(400);
        return showsTheTallRecord(grabArea(console.x, console.window, kNetworkPlot));
    };
    EXPECT_TRUE(waitFor(recordStays, 30000)) << "the record written never reached the chart";
    // The history is still there beside the new record.
    EXPECT_GT(redPixels(console.x, console.window, kNetworkChart), 3000);

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

// The seven charts, the busy indicators and the analysis chart are all pages the console generated: one
// renderer process serves them, not one each.
TEST(DashboardWholeApp, TheConsolesOwnPagesShareOneRendererProcess) {
    WholeConsole run;
    ASSERT_TRUE(run.startLoggedIn());
    Console& console = *run.console;
    console.click(kStats);
    ASSERT_TRUE(waitFor([&] { return redPixels(console.x, console.window, kNetworkChart) > 3000; }, 30000))
        << "the charts never showed";
    console.click(kLog);
    console.click(kAnalysis);
    QThread::msleep(3000);

    EXPECT_EQ(rendererProcesses(console.app.pid()), 1);

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

}  // namespace
