/*
 * Tests the icon buttons GT_Btn_Simple and GT_Btn_Menu by rendering them to images and by sending
 * them synthetic mouse and hover events. picture renders a widget onto a transparent image, and
 * ink measures the box its visible pixels cover, which lets the tests compare icon squares and
 * caption baselines with the numbers iconLayout gives. GT_Btn_Menu::currentPageProvider is a
 * static hook that every button shares; each test that sets it puts it back to nullptr so later
 * tests do not see it. The SidebarButton fixture builds three buttons on a 73-pixel sidebar and
 * one directly on the window, which tests selection within one window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include "ui/GT_Btn_Menu.h"
#include "ui/GT_Btn_Simple.h"
#include "ui/GlobalColor.h"

namespace {

// A fully opaque square: tinted and stretched, it covers exactly the icon's square.
QPixmap solidIcon() {
    // A 16 x 16 source is smaller than every icon square in the tests, so the expected squares
    // come from stretching.
    QPixmap p(16, 16);
    p.fill(Qt::white);
    return p;
}

// Rendering onto a transparent image leaves alpha 0 wherever the button paints nothing. Converting
// to non-premultiplied ARGB32 lets pixel() be compared directly with qRgb values and QColor::rgba.
QImage picture(QWidget* w) {
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    w->render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
    return img.convertToFormat(QImage::Format_ARGB32);
}

// The box of pixels at least half covered, within rows [fromRow, toRow).
QRect ink(const QImage& img, int fromRow = 0, int toRow = -1) {
    // A negative toRow, the default, means down to the image's last row.
    if (toRow < 0) toRow = img.height();
    QRect box;
    for (int y = fromRow; y < toRow; ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) >= 128) box |= QRect(x, y, 1, 1);
    return box;
}

// The palette colour as a QRgb, in the form picture's pixels are read back.
QRgb opaque(GlobalColor::Color c) { return GlobalColor::color(c).rgba(); }

// Press and release carry the left button as the changing button; a move has none. The held
// buttons are passed separately, and sendEvent delivers the event at once.
void mouse(QWidget* w, QEvent::Type type, QPoint local, QPoint global, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(local), QPointF(global), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Enter is sent at local (5, 5), inside every button the tests use; Leave needs no position.
void hover(QWidget* w, bool enter) {
    if (enter) {
        QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(w->mapToGlobal(QPoint(5, 5))));
        QApplication::sendEvent(w, &e);
    } else {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    }
}

TEST(IconButton, GeometryTable) {
    const struct {
        int w, h;
        const char* caption;
        int top, size, left, baseline;
    } cases[] = {
        {50, 50, "OPEN", 6, 24, 13, 43},
        {64, 50, "VERIFY", 6, 24, 20, 43},
        {81, 50, "START/STOP", 6, 24, 28, 43},
        {30, 30, "", 3, 27, 1, -1},
        {20, 20, "", 2, 18, 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        GT_Btn_Simple b;
        b.resize(c.w, c.h);
        b.gt_icon = solidIcon();
        b.gt_title = QString::fromLatin1(c.caption);
        b.setColor(Qt::white, Qt::white);
        // The third argument says whether there is a caption. In the cases with an empty caption,
        // the icon grows to nearly the whole height (27 of 30, 18 of 20).
        const auto l = GT_BtnCanvas::iconLayout(c.w, c.h, !b.gt_title.isEmpty());
        EXPECT_EQ(l.top, c.top);
        EXPECT_EQ(l.size, c.size);
        EXPECT_EQ(l.left, c.left);

        const QImage img = picture(&b);
        // Only rows above the icon's bottom are measured here, so caption ink cannot widen the
        // icon's box. For 50 x 50 with OPEN, that is rows 0 to 29, and the box is expected to be
        // (13, 6, 24, 24).
        EXPECT_EQ(ink(img, 0, c.top + c.size), QRect(c.left, c.top, c.size, c.size));
        const QRect caption = ink(img, c.top + c.size, c.h);
        if (c.baseline < 0) {
            EXPECT_TRUE(caption.isNull());
        } else {
            EXPECT_EQ(l.baseline, c.baseline);
            ASSERT_FALSE(caption.isNull());
            // Capitals stand on the baseline, centred across the width.
            EXPECT_NEAR(caption.bottom() + 1, c.baseline, 1);
            EXPECT_NEAR(caption.center().x(), c.w / 2.0, 1.5);
        }
    }
}

TEST(IconButton, TintsBlackUntilColouredAndSwitchesTintUnderThePointerOnEveryPage) {
    // A provider returning 3 puts the buttons on the login page; the hover tint must still switch
    // there.
    GT_Btn_Menu::currentPageProvider = [] { return 3; };  // even on the login page
    GT_Btn_Simple b;
    b.resize(50, 50);
    b.gt_icon = solidIcon();
    b.gt_title = QStringLiteral("OPEN");
    // (25, 18) lies inside the 50 x 50 icon square (13, 6, 24, 24). Before setColor, the white
    // icon is tinted black.
    EXPECT_EQ(picture(&b).pixel(25, 18), qRgb(0, 0, 0));
    b.setColor(GlobalColor::color(GlobalColor::green), GlobalColor::color(GlobalColor::green_over));
    EXPECT_EQ(picture(&b).pixel(25, 18), opaque(GlobalColor::green));
    hover(&b, true);
    EXPECT_TRUE(b.gt_over());
    EXPECT_EQ(picture(&b).pixel(25, 18), opaque(GlobalColor::green_over));
    hover(&b, false);
    EXPECT_EQ(picture(&b).pixel(25, 18), opaque(GlobalColor::green));
    // Resets the shared hook so later tests see no current page.
    GT_Btn_Menu::currentPageProvider = nullptr;
}

TEST(IconButton, WithoutAnIconNothingIsDrawn) {
    GT_Btn_Simple b;
    b.resize(64, 50);
    b.setColor(Qt::white, Qt::white);
    b.gt_title = QStringLiteral("VERIFY");
    EXPECT_TRUE(ink(picture(&b)).isNull());
}

TEST(IconButton, AReleaseAnywhereAfterAPressClicksAndTheWindowStays) {
    QWidget window;
    window.resize(200, 100);
    auto* b = new GT_Btn_Simple(&window);
    b->setGeometry(10, 10, 50, 50);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint before = window.pos();
    int actions = 0;
    // Counts actions; the returned bool is not checked here.
    b->onAction = [&] {
        ++actions;
        return true;
    };
    const QPoint g = b->mapToGlobal(QPoint(20, 20));
    mouse(b, QEvent::MouseButtonPress, QPoint(20, 20), g, Qt::LeftButton);
    // Local (150, 90) is outside the 50 x 50 button, so the release happens away from where the
    // press was made.
    mouse(b, QEvent::MouseMove, QPoint(150, 90), g + QPoint(130, 70), Qt::LeftButton);
    mouse(b, QEvent::MouseButtonRelease, QPoint(150, 90), g + QPoint(130, 70), Qt::NoButton);
    EXPECT_EQ(actions, 1);
    // An unchanged window position shows that moving while pressed did not drag the window.
    EXPECT_EQ(window.pos(), before);
}

class SidebarButton : public ::testing::Test {
protected:
    // The three sidebar buttons sit at y 0, 60 and 120 with the orange_over accent. The fourth is
    // a direct child of the window and has no setBtn.
    void SetUp() override {
        window.setGeometry(200, 150, 300, 400);
        auto* sidebar = new QWidget(&window);  // buttons sit on the sidebar's canvas
        sidebar->setGeometry(0, 0, 73, 400);
        for (int i = 0; i < 3; ++i) {
            auto* b = new GT_Btn_Menu(sidebar);
            b->setGeometry(0, i * 60, 73, 50);
            b->setBtn(QStringLiteral("B%1").arg(i), solidIcon(), 0, 0, GlobalColor::color(GlobalColor::orange_over));
            buttons.push_back(b);
        }
        auto* direct = new GT_Btn_Menu(&window);
        direct->setGeometry(100, 0, 73, 50);
        buttons.push_back(direct);
    }
    void TearDown() override { GT_Btn_Menu::currentPageProvider = nullptr; }

    std::vector<bool> selection() const {
        std::vector<bool> s;
        // Read in the order of buttons, the fourth entry being the direct child.
        for (auto* b : buttons) s.push_back(b->gt_selected());
        return s;
    }

    QWidget window;
    std::vector<GT_Btn_Menu*> buttons;
};

TEST_F(SidebarButton, ExactlyOneIsSelectedPerWindow) {
    QWidget other;
    auto* elsewhere = new GT_Btn_Menu(&other);
    // A button in a different top-level widget, selected first, to show that selecting in window
    // leaves it alone.
    elsewhere->setActive();

    buttons[3]->setActive();
    // The fourth button and the sidebar buttons have different parents but share the top-level
    // window, so selecting it clears the others.
    EXPECT_EQ(selection(), std::vector<bool>({false, false, false, true}));
    buttons[1]->setActive();
    EXPECT_EQ(selection(), std::vector<bool>({false, true, false, false}));
    EXPECT_TRUE(elsewhere->gt_selected());  // other windows are not touched

    // A click selects only when its action says so.
    const struct {
        int button;
        int answer;  // -1: no action handler
        std::vector<bool> after;
    } clicks[] = {
        {2, 0, {false, true, false, false}},
        {2, -1, {false, true, false, false}},
        {2, 1, {false, false, true, false}},
        {2, 1, {false, false, true, false}},
        {0, 1, {true, false, false, false}},
    };
    for (const auto& c : clicks) {
        GT_Btn_Menu* b = buttons[size_t(c.button)];
        int raised = 0;
        if (c.answer < 0)
            b->onAction = nullptr;
        else
            b->onAction = [&, answer = c.answer == 1] {
                ++raised;
                return answer;
            };
        const QPoint g = b->mapToGlobal(QPoint(30, 20));
        mouse(b, QEvent::MouseButtonPress, QPoint(30, 20), g, Qt::LeftButton);
        mouse(b, QEvent::MouseButtonRelease, QPoint(30, 20), g, Qt::NoButton);
        EXPECT_EQ(raised, c.answer < 0 ? 0 : 1);
        EXPECT_EQ(selection(), c.after);
        // Clears the handler before raised goes out of scope, and so that the next case starts
        // with no handler left over.
        b->onAction = nullptr;
    }
}

TEST_F(SidebarButton, APressMovedPastTheDragDistanceMovesTheWindowWithoutAClick) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    GT_Btn_Menu* b = buttons[0];
    int actions = 0;
    b->onAction = [&] {
        ++actions;
        return true;
    };
    // The platform's threshold; the moves below are chosen just under it and well past it.
    const int d = QApplication::startDragDistance();

    // A short tremble is still a click.
    QPoint start = window.pos();
    QPoint g = b->mapToGlobal(QPoint(30, 20));
    mouse(b, QEvent::MouseButtonPress, QPoint(30, 20), g, Qt::LeftButton);
    // Half the threshold: too small to start a drag, so the release still counts as a click.
    mouse(b, QEvent::MouseMove, QPoint(30 + d / 2, 20), g + QPoint(d / 2, 0), Qt::LeftButton);
    mouse(b, QEvent::MouseButtonRelease, QPoint(30 + d / 2, 20), g + QPoint(d / 2, 0), Qt::NoButton);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(window.pos(), start);

    // A real drag: the window follows the pointer, and the release clicks nothing.
    start = window.pos();
    mouse(b, QEvent::MouseButtonPress, QPoint(30, 20), g, Qt::LeftButton);
    mouse(b, QEvent::MouseMove, QPoint(30 + d + 15, 28), g + QPoint(d + 15, 8), Qt::LeftButton);
    EXPECT_TRUE(b->isDragging());
    // Once past the threshold, the window moves by the pointer's global offset from the press,
    // here (d + 15, 8).
    EXPECT_EQ(window.pos(), start + QPoint(d + 15, 8));
    mouse(b, QEvent::MouseMove, QPoint(30 + 3, 20 - 4), g + QPoint(3, -4), Qt::LeftButton);
    // The window's offset keeps tracking the pointer's offset from the press point, even when that
    // is now below the threshold.
    EXPECT_EQ(window.pos(), start + QPoint(3, -4));  // once dragging, small moves follow too
    mouse(b, QEvent::MouseButtonRelease, QPoint(33, 16), g + QPoint(3, -4), Qt::NoButton);
    // Still the one action from the first click: a release that ends a drag does not act.
    EXPECT_EQ(actions, 1);
}

TEST_F(SidebarButton, PaintsItsStatesAtTheSidebarMeasures) {
    GT_Btn_Menu* b = buttons[0];
    // The middle of the icon square (24, 6, 24, 24) that a 73 x 50 sidebar button gets.
    const QPoint iconCentre(36, 18);
    // 73 × 50: icon square (24, 6, 24, 24), caption on baseline 43.
    QImage img = picture(b);
    EXPECT_EQ(ink(img, 0, 30), QRect(24, 6, 24, 24));
    EXPECT_NEAR(ink(img, 30, 50).bottom() + 1, 43, 1);
    EXPECT_EQ(img.pixel(iconCentre), opaque(GlobalColor::text_secondary));
    // (5, 5) is outside the icon and the caption; alpha 0 there means the unselected button fills
    // no background.
    EXPECT_EQ(qAlpha(img.pixel(5, 5)), 0);  // unselected: no fill of its own

    hover(b, true);
    EXPECT_EQ(picture(b).pixel(iconCentre), opaque(GlobalColor::text_primary));
    // With the login page current, hovering does not switch to text_primary; once the provider
    // returns 0, it does again.
    GT_Btn_Menu::currentPageProvider = [] { return 3; };  // the login page shows
    EXPECT_EQ(picture(b).pixel(iconCentre), opaque(GlobalColor::text_secondary));
    GT_Btn_Menu::currentPageProvider = [] { return 0; };
    EXPECT_EQ(picture(b).pixel(iconCentre), opaque(GlobalColor::text_primary));

    // Selected: filled, bar on the left, icon in the accent colour also under the pointer.
    b->setActive();
    img = picture(b);
    // Still hovered from above: the selected icon stays orange_over rather than taking the hover
    // colour.
    EXPECT_EQ(img.pixel(iconCentre), opaque(GlobalColor::orange_over));
    EXPECT_EQ(img.pixel(60, 5), opaque(GlobalColor::background_light));
    // Columns 0 and 1 carry the accent bar, and column 2 already shows the background_light fill,
    // so the bar is two pixels wide.
    EXPECT_EQ(img.pixel(0, 25), opaque(GlobalColor::orange_over));
    EXPECT_EQ(img.pixel(1, 25), opaque(GlobalColor::orange_over));
    EXPECT_EQ(img.pixel(2, 25), opaque(GlobalColor::background_light));
    hover(b, false);

    // Without an icon: only the selected look, never the caption.
    GT_Btn_Menu bare;
    bare.resize(73, 50);
    bare.gt_title = QStringLiteral("STATS");
    EXPECT_TRUE(ink(picture(&bare)).isNull());
}

}  // namespace
