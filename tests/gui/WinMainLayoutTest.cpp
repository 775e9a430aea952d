/*
 * Tests the main window's frame and sidebar. Every window points its server-information URL at a
 * local listener that never answers and waits up to 120 s, so the gate neither passes nor refuses
 * during a test. Control places are measured from the top of the design area, below any menu bar
 * shown inside the window. They are checked at the 1130 x 700 design size and at 1400 x 900.
 * Further tests check the page panel's containers and initial state, the sidebar before and after
 * a login, dragging the sidebar background, and closing.
 */
#include <gtest/gtest.h>
#include "TestEnv.h"

#include "ui/Canvas.h"
#include "app/MainMenuBar.h"
#include "ui/PagePanel.h"
#include "app/WIN_Main.h"
#include "ui/GT_Btn_Menu.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// Prints a rectangle in failure output as, for example, "73,0 1057x700".
void PrintTo(const QRect& r, std::ostream* os) { *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height(); }

// The main window's frame: every control at its design place, the edge locks at a larger size, the
// sidebar's refusal on the login page, its page buttons after a login, and the window drag.
namespace {

// Takes the server-information request and never answers, so the gate stays waiting.
QTcpServer* silentServer() {
    // Created once on first use, listening on any free port, and shared by every window in the
    // process. Accepted sockets are kept as children of the server, held open and never answered.
    static QTcpServer* server = [] {
        auto* s = new QTcpServer();
        s->listen(QHostAddress::LocalHost, 0);
        QObject::connect(s, &QTcpServer::newConnection, s, [s] {
            while (QTcpSocket* c = s->nextPendingConnection()) c->setParent(s);
        });
        return s;
    }();
    return server;
}

// With open set, the window starts on the login page (page 3); without it, page 0 stays current
// and firstShow stays true. The tool path points nowhere.
WIN_Main* openWindow(bool open) {
    WIN_Main::Options o;
    o.open = open;
    o.serverInfoUrl = QStringLiteral("http://127.0.0.1:%1/fmws/serverinfo").arg(silentServer()->serverPort());
    o.serverInfoTimeoutMs = 120000;
    o.fmsadminPath = QStringLiteral("/nonexistent/fmsadmin");
    WIN_Main* w = WIN_Main::create(o);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    return w;
}

// Deletes whatever window WIN_Main::existing() returns after each test.
class WinMainTest : public ::testing::Test {
protected:
    void TearDown() override { delete WIN_Main::existing(); }
};

// A control's place in the pages' design area, which starts below the menu bar if the window shows one.
QRect inWindow(WIN_Main* w, const char* name) {
    QWidget* c = w->findChild<QWidget*>(QString::fromLatin1(name));
    if (!c) return {};
    return QRect(c->mapTo(w, QPoint(0, -w->clientTop())), c->size());
}

// Growing the window by 270 x 200 stretches the backgrounds and pages by the full amount. It moves
// BTN_Logout down 200 (650 to 850) and stretches CTN_Login to 970 x 700 at the same origin; the
// other buttons stay put.
struct Place {
    const char* name;
    QRect design;  // at 1130 x 700
    QRect large;   // at 1400 x 900
};

const Place kPlaces[] = {
    {"CNV_MenuBackground", {0, 0, 73, 700}, {0, 0, 73, 900}},
    {"BTN_Log", {0, 68, 73, 50}, {0, 68, 73, 50}},
    {"BTN_Admin", {0, 192, 73, 50}, {0, 192, 73, 50}},
    {"BTN_Logout", {0, 650, 73, 50}, {0, 850, 73, 50}},
    {"BTN_Stats", {0, 0, 73, 50}, {0, 0, 73, 50}},
    {"CNV_Separator", {0, 54, 73, 10}, {0, 54, 73, 10}},
    {"BTN_Console", {0, 248, 73, 50}, {0, 248, 73, 50}},
    {"CNV_Separator1", {0, 178, 73, 10}, {0, 178, 73, 10}},
    {"BTN_Analyse", {0, 124, 73, 50}, {0, 124, 73, 50}},
    {"CNV_ContentBackground", {73, 0, 1057, 700}, {73, 0, 1327, 900}},
    {"PagePanel1", {73, 0, 1057, 700}, {73, 0, 1327, 900}},
    {"CTN_Stats", {73, 0, 1057, 700}, {73, 0, 1327, 900}},
    {"CTN_Log", {73, 0, 1057, 700}, {73, 0, 1327, 900}},
    {"CTN_Admin", {73, 0, 1057, 700}, {73, 0, 1327, 900}},
    {"CTN_Login", {251, 111, 700, 500}, {251, 111, 970, 700}},
    {"CTN_ServerModel1", {73, 0, 1057, 700}, {73, 0, 1327, 900}},
    {"CTN_AnalyseModel1", {73, 0, 1057, 700}, {73, 0, 1327, 900}},
};

// The menu bar adds its height to the window, so the size, the minimum size and the design area
// all include top. A resize below the minimum leaves the window at the design size.
TEST_F(WinMainTest, ControlsSitAtTheirDesignPlacesAndFollowTheirLocks) {
    WIN_Main* w = openWindow(false);
    // Without a global menu (as on this display) the menu bar shows at the top of the window, and the
    // window is that much taller, so the pages keep their design area.
    MainMenuBar* bar = MainMenuBar::instance();
    const int top = w->clientTop();
    if (bar->isNativeMenuBar()) {
        EXPECT_EQ(top, 0);
    } else {
        EXPECT_TRUE(bar->isVisible());
        EXPECT_GT(top, 0);
        EXPECT_EQ(bar->geometry(), QRect(0, 0, 1130, top));
    }
    EXPECT_EQ(w->windowTitle(), "Quorvel Console");
    EXPECT_EQ(w->size(), QSize(1130, 700 + top));
    EXPECT_EQ(w->minimumSize(), QSize(1130, 700 + top));
    EXPECT_EQ(w->maximumSize(), QSize(32000, 32000));
    for (const Place& p : kPlaces) EXPECT_EQ(inWindow(w, p.name), p.design) << p.name;

    w->resize(1400, 900 + top);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->size() == QSize(1400, 900 + top); }, testenv::scaled(10000)));
    for (const Place& p : kPlaces) EXPECT_EQ(inWindow(w, p.name), p.large) << p.name;
    if (!bar->isNativeMenuBar()) {
        EXPECT_EQ(bar->geometry(), QRect(0, 0, 1400, top));
    }

    // Back to the design size, everything returns; smaller is refused.
    w->resize(1130, 700 + top);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->size() == QSize(1130, 700 + top); }, testenv::scaled(10000)));
    for (const Place& p : kPlaces) EXPECT_EQ(inWindow(w, p.name), p.design) << p.name;
    w->resize(900, 500);
    QTest::qWait(50);
    EXPECT_EQ(w->size(), QSize(1130, 700 + top));
}

// Each of the six pages must hold exactly one direct child, with the expected object name and
// class. The initial state checks the two timers' intervals exactly, including 20000000 ms for
// TimerUpdate.
TEST_F(WinMainTest, PagesHoldTheirContainersAtTheirIndices) {
    WIN_Main* w = openWindow(false);
    const QStringList expected = {"CTN_Stats", "CTN_Log", "CTN_Admin", "CTN_Login", "CTN_ServerModel1",
                                  "CTN_AnalyseModel1"};
    const QStringList classes = {"CTN_StatsModel", "CTN_LogModel", "CTN_AdminModel", "CTN_LoginModel",
                                 "CTN_ServerModel", "CTN_AnalyseModel"};
    ASSERT_EQ(w->PagePanel1->count(), 6);
    for (int i = 0; i < 6; ++i) {
        const QList<QWidget*> held = w->PagePanel1->page(i)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(held.size(), 1) << i;
        EXPECT_EQ(held[0]->objectName(), expected[i]);
        EXPECT_STREQ(held[0]->metaObject()->className(), classes[i].toLatin1().constData());
    }
    // Before the open handler, page 0 is current; the initial shared state.
    EXPECT_EQ(w->PagePanel1->Value(), 0);
    EXPECT_TRUE(w->firstShow);
    EXPECT_TRUE(w->folderURL().isEmpty());
    EXPECT_EQ(w->FMVersion(), 0);
    EXPECT_TRUE(w->TimerUpdate->isActive());
    EXPECT_EQ(w->TimerUpdate->interval(), 20000000);
    EXPECT_FALSE(w->AutorestartTimer->isActive());
    EXPECT_EQ(w->AutorestartTimer->interval(), 30000);
}

struct SidebarButton {
    const char* name;
    const char* caption;
    int page;
};
// Captions and pages do not follow the names: BTN_Admin reads CONSOLE and shows page 4, and
// BTN_Console reads FAC and shows page 2.
const SidebarButton kButtons[] = {
    {"BTN_Stats", "STATS", 0},  {"BTN_Log", "LOG", 1},     {"BTN_Analyse", "ANALYSIS", 5},
    {"BTN_Admin", "CONSOLE", 4}, {"BTN_Console", "FAC", 2}, {"BTN_Logout", "LOGOUT", 3},
};

GT_Btn_Menu* button(WIN_Main* w, const char* name) { return w->findChild<GT_Btn_Menu*>(QString::fromLatin1(name)); }

// Clicks at 36,25, the middle of a 73 x 50 sidebar button.
void click(GT_Btn_Menu* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(36, 25)); }

// Before a login, every button but Logout leaves page 3 current and Logout selected.
// AutorestartTimer is started just before Logout so the test can see the click stop it.
TEST_F(WinMainTest, OnTheLoginPageOnlyLogoutActs) {
    WIN_Main* w = openWindow(true);
    ASSERT_EQ(w->PagePanel1->Value(), 3);
    for (const SidebarButton& b : kButtons) {
        ASSERT_NE(button(w, b.name), nullptr) << b.name;
        EXPECT_EQ(button(w, b.name)->gt_title, QString::fromLatin1(b.caption)) << b.name;
        EXPECT_FALSE(button(w, b.name)->gt_icon.isNull()) << b.name;
    }
    EXPECT_TRUE(button(w, "BTN_Logout")->gt_selected());
    for (const SidebarButton& b : kButtons) {
        if (b.page == 3) continue;
        click(button(w, b.name));
        EXPECT_EQ(w->PagePanel1->Value(), 3) << b.name;
        EXPECT_TRUE(button(w, "BTN_Logout")->gt_selected()) << b.name;
        EXPECT_FALSE(button(w, b.name)->gt_selected()) << b.name;
    }
    w->AutorestartTimer->start();
    click(button(w, "BTN_Logout"));
    EXPECT_EQ(w->PagePanel1->Value(), 3);
    EXPECT_FALSE(w->AutorestartTimer->isActive());
    EXPECT_TRUE(button(w, "BTN_Logout")->gt_selected());
}

// showDashboard plays the part of a login. After each click, exactly one button is selected: the
// one whose page is shown. Once logged out, the other buttons are refused again.
TEST_F(WinMainTest, AfterALoginEachButtonShowsItsPageUntilLogout) {
    WIN_Main* w = openWindow(true);
    w->showDashboard();
    EXPECT_EQ(w->PagePanel1->Value(), 0);
    EXPECT_TRUE(button(w, "BTN_Stats")->gt_selected());
    EXPECT_FALSE(w->firstShow);
    // Twice each, the second press of the page already shown acts the same.
    for (int round = 0; round < 2; ++round)
        for (const SidebarButton& b : kButtons) {
            if (b.page == 3) continue;
            click(button(w, b.name));
            EXPECT_EQ(w->PagePanel1->Value(), b.page) << b.name;
            for (const SidebarButton& other : kButtons)
                EXPECT_EQ(button(w, other.name)->gt_selected(), other.page == b.page) << b.name << " " << other.name;
        }
    w->AutorestartTimer->start();
    click(button(w, "BTN_Logout"));
    EXPECT_EQ(w->PagePanel1->Value(), 3);
    EXPECT_FALSE(w->AutorestartTimer->isActive());
    click(button(w, "BTN_Log"));
    EXPECT_EQ(w->PagePanel1->Value(), 3);
    EXPECT_TRUE(button(w, "BTN_Logout")->gt_selected());
}

// The global position is computed from the target's current place, so it follows the window as it
// moves. Sent synchronously, with LeftButton as the acting button and buttons as the held state.
void sendMouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(local), QPointF(target->mapToGlobal(local)), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &e);
}

// From 100,60, pressing at 36,400 and moving to 66,420 gives a 30,20 shift, so the window goes to
// 130,80. The next move to 26,390 is -10,-10 from the pressed point, so the window goes to 120,70.
TEST_F(WinMainTest, DraggingTheSidebarBackgroundMovesTheWindowByThePointersMovement) {
    WIN_Main* w = openWindow(false);
    w->move(100, 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->pos() == QPoint(100, 60); }, testenv::scaled(10000)));
    QWidget* bg = w->CNV_MenuBackground;

    // A press without movement leaves the window where it is.
    sendMouse(bg, QEvent::MouseButtonPress, QPoint(36, 400), Qt::LeftButton);
    sendMouse(bg, QEvent::MouseButtonRelease, QPoint(36, 400), Qt::NoButton);
    QTest::qWait(50);
    EXPECT_EQ(w->pos(), QPoint(100, 60));

    sendMouse(bg, QEvent::MouseButtonPress, QPoint(36, 400), Qt::LeftButton);
    sendMouse(bg, QEvent::MouseMove, QPoint(66, 420), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->pos() == QPoint(130, 80); }, testenv::scaled(10000)));
    // The canvas moved with the window, so the next event is measured from the pressed point again.
    sendMouse(bg, QEvent::MouseMove, QPoint(26, 390), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->pos() == QPoint(120, 70); }, testenv::scaled(10000)));
    sendMouse(bg, QEvent::MouseButtonRelease, QPoint(36, 400), Qt::NoButton);
    EXPECT_EQ(w->size(), QSize(1130, 700 + w->clientTop()));
}

// The QPointer shows whether close deleted the window. Closing must hide the second window too,
// while the main window keeps its page and stays the one existing() returns.
TEST_F(WinMainTest, ClosingHidesTheApplicationAndKeepsTheWindowAndItsPage) {
    WIN_Main* w = openWindow(true);
    QPointer<WIN_Main> guard(w);
    auto* other = new QWidget();
    other->setAttribute(Qt::WA_DeleteOnClose);
    other->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(other));

    w->close();
    QTest::qWait(50);
    ASSERT_FALSE(guard.isNull());
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(other->isVisible());  // every window of the application goes
    EXPECT_EQ(w->PagePanel1->Value(), 3);
    EXPECT_EQ(WIN_Main::existing(), w);
    delete other;
}

}  // namespace
