#include <gtest/gtest.h>

#include "LoginE2eSupport.h"

#include <QDateTime>

// The whole console's log page against the simulator: LOG lists the server's Event.log lines newest first,
// and words typed into the search field narrow the list to the lines holding them.
namespace {

using namespace logine2e;

// Design places in the window: the search field, and the list's rows (30 points high, the first one
// centred at 163) with their time stamps at the left.
constexpr QPoint kSearchField(600, 103);
constexpr int kFirstRowCentre = 163, kRowHeight = 30, kVisibleRows = 16;

// Text on the rows' dark backgrounds, whatever the line's severity colour.
bool bright(QRgb p) { return std::max({qRed(p), qGreen(p), qBlue(p)}) > 150; }

// Rows from the top that show a time stamp, up to the first that shows none.
int listedRows(const Console& console) {
    const QImage list = grabArea(console.x, console.window, QRect(96, kFirstRowCentre - 8, 200, kRowHeight * kVisibleRows));
    if (list.isNull()) return -1;
    int rows = 0;
    for (; rows < kVisibleRows; ++rows) {
        int n = 0;
        for (int y = rows * kRowHeight; y < rows * kRowHeight + 16; ++y)
            for (int x = 0; x < list.width(); ++x) n += bright(list.pixel(x, y)) ? 1 : 0;
        if (n < 20) break;
    }
    return rows;
}

int eventLinesHolding(const FmsSim& sim, const QString& words) {
    QFile f(sim.logsFolder() + "Event.log");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return int(QString::fromUtf8(f.readAll()).count(words));
}

TEST(LogsWholeApp, ListsTheEventLogAndTheSearchNarrowsIt) {
    WholeConsole run;
    ASSERT_TRUE(run.startLoggedIn());
    FmsSim& sim = run.sim;
    Console& console = *run.console;

    console.click(kLog);
    // Hours of history: more lines than the page shows at once.
    ASSERT_TRUE(waitFor([&] { return listedRows(console) == kVisibleRows; }, 20000)) << "the list stays short";

    // Only the login's switching on of statistics logging wrote such a line; the history has none.
    const QString words = "statistics logging";
    const int holding = eventLinesHolding(sim, words);
    ASSERT_GE(holding, 1);
    ASSERT_LT(holding, kVisibleRows);
    console.click(kSearchField);
    console.x.typeText(words);
    EXPECT_TRUE(waitFor([&] { return listedRows(console) == holding; }, 20000))
        << "listed " << listedRows(console) << " rows, expected " << holding;

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

TEST(LogsWholeApp, AHugeLineInTheEventLogLeavesPageSwitchesPrompt) {
    WholeConsole run;
    ASSERT_TRUE(run.startLoggedIn());
    Console& console = *run.console;
    {
        // One record of twenty megabytes, newer than any other, as a server that crashed mid-write can leave.
        const QDateTime now = QDateTime::currentDateTime();
        const int offset = now.offsetFromUtc();
        const QString stamp = now.toString("yyyy-MM-dd HH:mm:ss.zzz") +
                              QString(" %1%2%3").arg(offset < 0 ? '-' : '+')
                                  .arg(std::abs(offset) / 3600, 2, 10, QChar('0'))
                                  .arg(std::abs(offset) % 3600 / 60, 2, 10, QChar('0'));
        QFile f(run.sim.logsFolder() + "Event.log");
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_GT(f.write(stamp.toUtf8() + "\tError\t1\thost\t" + QByteArray(20 * 1024 * 1024, 'x') + "\n"), 0);
    }
    console.click(kLog);
    ASSERT_TRUE(waitFor([&] { return listedRows(console) == kVisibleRows; }, 60000)) << "the list never shows";
    // Selecting the huge row, the newest at the top, draws it again; the next page must still follow at once.
    console.click(QPoint(800, kFirstRowCentre));
    console.click(kStats);
    EXPECT_TRUE(waitFor([&] { return console.onDashboard(); }, testenv::scaled(5000))) << "STATS did not follow its click";

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(60000));
}

}  // namespace
