/*
 * Opens the main window against a local socket that listens but is never served, then checks where
 * the stats page's named controls sit at the design size and at a 1400 x 900 window, and what the
 * page holds before any login. Each test opens its own window through openWindow, and the fixture
 * deletes it afterwards, so no state carries from one test to the next.
 */
#include <gtest/gtest.h>
#include "TestEnv.h"

#include "app/WIN_Main.h"
#include "charts/CHARTJS.h"
#include "pages/stats/CTN_StatsModel.h"
#include "ui/SwitchBtn.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

// The dashboard page's controls at their design places, following their locks at a larger window, and
// its state before any login.
namespace {

WIN_Main* openWindow() {
    // Static, so the one listening socket and its port outlive every window and serve all tests;
    // the isListening check keeps a later call from listening a second time. Port 0 lets the
    // system pick a free port, which the URL then names.
    static QTcpServer silent;
    if (!silent.isListening()) silent.listen(QHostAddress::LocalHost, 0);
    WIN_Main::Options o;
    o.open = false;
    o.serverInfoUrl = QStringLiteral("http://127.0.0.1:%1/fmws/serverinfo").arg(silent.serverPort());
    o.fmsadminPath = QStringLiteral("/nonexistent/fmsadmin");
    WIN_Main* w = WIN_Main::create(o);
    // A window that is never exposed only fails this expectation; the window is still returned and
    // the test goes on.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    return w;
}

class StatsLayout : public ::testing::Test {
protected:
    // Deletes whatever WIN_Main::existing returns, so the next test's openWindow starts from a new
    // window.
    void TearDown() override { delete WIN_Main::existing(); }
};

// Page coordinates: the window's less the 73-pixel sidebar.
QRect inPage(WIN_Main* w, const char* name) {
    // findChild searches all descendants by object name. A missing control gives an empty rect, so
    // its EXPECT_EQ fails with the name attached instead of crashing.
    QWidget* c = w->CTN_Stats->findChild<QWidget*>(QString::fromLatin1(name));
    if (!c) return {};
    return QRect(c->mapTo(w->CTN_Stats, QPoint(0, 0)), c->size());
}

// One named control's rectangle in page coordinates at the design size and at the larger window.
struct Place {
    const char* name;
    QRect design;
    QRect large;  // window 1400 x 900: the page 270 wider and 200 taller
};

// The left column keeps its place, except that CNV_Background4 grows by the full 200 (height 390
// to 590). The right column's backgrounds and charts widen by 270 (552 to 822), and the print
// icons move right by 270 (x 1012 to 1282), so they keep their distance from the right edge.
const Place kPlaces[] = {
    {"CNV_Background5", {20, 20, 453, 107}, {20, 20, 453, 107}},
    {"CNV_Background", {20, 137, 453, 143}, {20, 137, 453, 143}},
    {"CNV_SystemStat", {31, 178, 430, 96}, {31, 178, 430, 96}},
    {"CNV_Background4", {20, 292, 453, 390}, {20, 292, 453, 590}},
    {"CHART_DiskRead", {20, 292, 227, 195}, {20, 292, 227, 195}},
    {"CHART_DiskWrite", {246, 292, 227, 195}, {246, 292, 227, 195}},
    {"CHART_IOTimeCall", {20, 486, 227, 195}, {20, 486, 227, 195}},
    {"CHART_CacheHit", {246, 486, 227, 195}, {246, 486, 227, 195}},
    {"CNV_Background1", {485, 21, 552, 215}, {485, 21, 822, 215}},
    {"CHART_Client", {485, 21, 552, 215}, {485, 21, 822, 215}},
    {"CNV_Print_Clients", {1012, 26, 20, 20}, {1282, 26, 20, 20}},
    {"CNV_Background2", {485, 248, 552, 205}, {485, 248, 822, 205}},
    {"CHART_Network", {485, 248, 552, 205}, {485, 248, 822, 205}},
    {"CNV_Print_Network", {1012, 253, 20, 20}, {1282, 253, 20, 20}},
    {"CNV_Background3", {485, 468, 552, 213}, {485, 468, 822, 413}},
    {"CHART_Calls", {485, 468, 552, 213}, {485, 468, 822, 413}},
    {"CNV_Print_Call", {1012, 473, 20, 20}, {1282, 473, 20, 20}},
    {"Label1", {373, 24, 53, 20}, {373, 24, 53, 20}},
    {"SW_setServerStats", {432, 27, 32, 15}, {432, 27, 32, 15}},
    {"Label3", {31, 57, 114, 20}, {31, 57, 114, 20}},
    {"PM_statsInterval", {157, 56, 54, 20}, {157, 56, 54, 20}},
    {"PM_statsMaxLogSize", {157, 78, 54, 20}, {157, 78, 54, 20}},
    {"PM_statsMaxTicks", {157, 100, 54, 20}, {157, 100, 54, 20}},
    {"Label14", {276, 99, 122, 20}, {276, 99, 122, 20}},
    {"FLD_axeClient", {410, 59, 54, 15}, {410, 59, 54, 15}},
    {"FLD_axeCall", {410, 102, 54, 15}, {410, 102, 54, 15}},
};

TEST_F(StatsLayout, ControlsSitAtTheirDesignPlacesAndFollowTheirLocks) {
    WIN_Main* w = openWindow();
    // As after their first filling: a hidden chart follows its locks only once shown.
    for (CHARTJS* chart : w->CTN_Stats->chartsInPushOrder()) chart->setVisible(true);
    for (const Place& p : kPlaces) EXPECT_EQ(inPage(w, p.name), p.design) << p.name;
    // The page at 1327 x 900, below the menu bar if the window shows one.
    w->resize(1400, 900 + w->clientTop());
    // The window system may apply the resize later, so the test polls for the new size before
    // measuring, with the timeout testenv::scaled gives for 10000.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->size() == QSize(1400, 900 + w->clientTop()); }, testenv::scaled(10000)));
    for (const Place& p : kPlaces) EXPECT_EQ(inPage(w, p.name), p.large) << p.name;
}

TEST_F(StatsLayout, BeforeAnyLoginTheChartsWaitAndNothingRuns) {
    WIN_Main* w = openWindow();
    CTN_StatsModel* s = w->CTN_Stats;
    for (CHARTJS* chart : s->chartsInPushOrder()) {
        EXPECT_TRUE(chart->isHidden()) << chart->objectName().toStdString();
        // An empty page file means no chart has loaded anything yet.
        EXPECT_EQ(chart->pageFile(), "");
    }
    EXPECT_TRUE(s->Label2->isHidden());
    EXPECT_TRUE(s->SW_setTopCallStats->isHidden());
    EXPECT_FALSE(s->SW_setServerStats->value);
    EXPECT_EQ(s->PM_statsInterval->currentText(), "5");
    EXPECT_EQ(s->PM_statsMaxLogSize->currentText(), "40");
    EXPECT_EQ(s->PM_statsInterval->count(), 20);
    EXPECT_EQ(s->PM_statsMaxLogSize->count(), 26);
    EXPECT_EQ(s->PM_statsMaxTicks->count(), 13);
    EXPECT_EQ(s->Label3->text(), "Stats Interval (Sec)");
    EXPECT_EQ(s->Label4->text(), "Max Log Size (MB)");
    EXPECT_EQ(s->Label5->text(), "Max Graph Ticks");
    EXPECT_FALSE(s->TIMER_Stats->isActive());
    EXPECT_FALSE(s->TIMER_ServerStats->isActive());
    EXPECT_EQ(s->TIMER_Stats->interval(), 800);
    EXPECT_EQ(s->TIMER_ServerStats->interval(), 1000);
    EXPECT_EQ(s->FmServerStats, nullptr);
    EXPECT_TRUE(s->last.has_value()) << "the first system sample is taken when the page opens";
    EXPECT_EQ(s->nbTickCount, 0);
    EXPECT_EQ(s->lastPosition, 0u);
    EXPECT_EQ(w->countWebViewerLoaded, 0);

    // Guide fields take five digits at most, and nothing else.
    s->FLD_axeClient->setFocus();
    // Of "1a2-3 45678", the letter, dash and space are refused and the digits after the fifth are
    // dropped: 1, 2, 3, 4, 5 remain, giving "12345".
    QTest::keyClicks(s->FLD_axeClient, "1a2-3 45678");
    EXPECT_EQ(s->FLD_axeClient->text(), "12345");
}

}  // namespace
