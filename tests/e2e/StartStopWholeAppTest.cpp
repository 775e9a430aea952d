#include <gtest/gtest.h>

#include "LoginE2eSupport.h"

// The whole console's start/stop sheet against the simulator: CONSOLE's START/STOP shows it attached to
// the main window, and each component row's stop and start buttons run the server tool on that component.
namespace {

using namespace logine2e;

// Design places: the START/STOP button in the console page's databases panel; in the sheet (300 × 544),
// the stop buttons at x 30 and the start buttons at x 55, 20 points square, and CLOSE along the bottom.
constexpr QPoint kOpenStartStop(73 + 20 + 25 + 35, 20 + 20 + 25);
constexpr QSize kSheetSize(300, 544);
constexpr QPoint kSheetClose(150, 527);

struct ComponentRow {
    const char* key;
    int buttonTop;
};
// In screen order; the HTTP server's row is third although its buttons come last.
const ComponentRow kRows[] = {{"ADMINSERVER", 170}, {"HTTPSERVER", 202}, {"FMSE", 276}, {"FMSIB", 309},
                              {"XDBC", 341},        {"WPE", 373},        {"FMDAPI", 405}};

unsigned long findSheet(const Console& console, QRect* geometry = nullptr) {
    for (const auto& w : console.windows.list(console.app.pid(), QString()))
        if (w.geometry.size() == kSheetSize) {
            if (geometry) *geometry = w.geometry;
            return w.id;
        }
    return 0;
}

// Clicks a sheet button until the tool has run `verb` once more: a click while the previous command is
// still finishing is ignored by the sheet (one command at a time). Each click waits long enough that a
// command slowed by a busy machine is not clicked a second time.
bool runByClick(const Console& console, unsigned long sheet, QPoint button, const FmsSim& sim, const QString& verb) {
    const size_t before = toolRuns(sim, verb).size();
    for (int attempt = 0; attempt < 5; ++attempt) {
        console.windows.focus(sheet);
        console.x.click(sheet, button.x(), button.y());
        if (waitFor([&] { return toolRuns(sim, verb).size() > before; }, 10000)) return true;
    }
    return false;
}

TEST(StartStopWholeApp, ConsoleOpensTheSheetOnTheWindowAndEachRowStopsAndStartsItsComponent) {
    WholeConsole run;
    ASSERT_TRUE(run.startOnConsolePage());
    FmsSim& sim = run.sim;
    Console& console = *run.console;

    console.click(kOpenStartStop);
    QRect sheetGeometry;
    ASSERT_TRUE(waitFor([&] { return findSheet(console, &sheetGeometry) != 0; }, 10000)) << "no sheet";
    const unsigned long sheet = findSheet(console);
    // Attached to the main window: centred across it, hanging from its top.
    const QRect main = console.x.geometry(console.window);
    const QRect sheetOnScreen = console.x.geometry(sheet);
    EXPECT_EQ(sheetOnScreen.top(), main.top());
    EXPECT_EQ(sheetOnScreen.left(), main.left() + (main.width() - kSheetSize.width()) / 2);

    for (const ComponentRow& row : kRows) {
        SCOPED_TRACE(row.key);
        const QString key = QString::fromLatin1(row.key);
        ASSERT_TRUE(runByClick(console, sheet, QPoint(40, row.buttonTop + 10), sim, "STOP")) << "no STOP ran";
        EXPECT_EQ(toolRuns(sim, "STOP").back(), (QStringList{"STOP", key, "-y", "-u", "admin", "-p", "pw"}));
        EXPECT_EQ(sim.state()["components"].value(row.key, ""), "STOPPED");
        ASSERT_TRUE(runByClick(console, sheet, QPoint(65, row.buttonTop + 10), sim, "START")) << "no START ran";
        EXPECT_EQ(toolRuns(sim, "START").back(), (QStringList{"START", key, "-y", "-u", "admin", "-p", "pw"}));
        EXPECT_EQ(sim.state()["components"].value(row.key, ""), "RUNNING");
    }
    EXPECT_EQ(toolRuns(sim, "STOP").size(), std::size(kRows));
    EXPECT_EQ(toolRuns(sim, "START").size(), std::size(kRows));

    // While the sheet is up the window takes no input: LOGOUT does nothing, so after CLOSE the console is
    // still logged in and CONSOLE reads the server again (on the login card it would do nothing).
    console.click(kLogout);
    console.windows.focus(sheet);
    console.x.click(sheet, kSheetClose.x(), kSheetClose.y());
    EXPECT_TRUE(waitFor([&] { return findSheet(console) == 0; }, 15000)) << "CLOSE left the sheet up";
    console.click(kConsole);
    EXPECT_TRUE(waitFor([&] { return countRequests(sim, kDatabases) == 2; }, 15000)) << "LOGOUT acted behind the sheet";

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

}  // namespace
