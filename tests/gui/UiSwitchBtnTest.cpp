/*
 * Tests SwitchBtn as a 32 by 15 widget in a shown page, checking its initial look, the animated
 * knob slide and the change signal. A click starts a slide driven by Timer(). switchPosition()
 * moves from 0 to 17, and value flips and change fires only when the slide ends. setValue jumps
 * straight to either end, stops any slide, and raises change only when asked.
 */
#include <gtest/gtest.h>
#include "TestEnv.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "ui/SwitchBtn.h"

namespace {

class Switch : public ::testing::Test {
protected:
    void SetUp() override {
        page.resize(100, 40);
        sw = new SwitchBtn(&page);
        sw->setGeometry(10, 10, 32, 15);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    }
    // Renders into a transparent image, so unpainted pixels have alpha 0 and the track and knob
    // can be told apart.
    QImage picture() {
        QImage img(sw->size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        sw->render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
        return img.convertToFormat(QImage::Format_ARGB32);
    }
    QWidget page;
    SwitchBtn* sw = nullptr;
};

TEST_F(Switch, OpensOffGreyAndOutlined) {
    EXPECT_FALSE(sw->value);
    EXPECT_EQ(sw->switchPosition(), 0);
    EXPECT_EQ(sw->trueColor, QColor(0xE6, 0x7E, 0x22));
    EXPECT_EQ(sw->falseColor, QColor(0x88, 0x88, 0x88));
    EXPECT_EQ(sw->Timer()->interval(), 2);
    EXPECT_FALSE(sw->isSliding());
    const QImage img = picture();
    // (7, 7) is the centre of the 15 px knob at the left. It is transparent there because the off
    // knob is only an outline.
    EXPECT_EQ(qAlpha(img.pixel(7, 7)), 0);                     // knob outlined, hollow
    EXPECT_GT(qAlpha(img.pixel(0, 7)), 100);                   // its outline
    EXPECT_EQ(img.pixel(25, 7), qRgb(0x88, 0x88, 0x88));       // the track right of it
    // Row 3, above the track, is empty, so the track is thinner than the knob.
    EXPECT_EQ(qAlpha(img.pixel(25, 3)), 0);
}

TEST_F(Switch, AClickRaisesChangeOnceAtTheEndOfTheSlide) {
    // The flags start opposite to their expected values, so the checks pass only if the handler
    // actually ran.
    bool valueInHandler = false, slidingInHandler = true;
    int positionInHandler = -1;
    QObject::connect(sw, &SwitchBtn::change, [&] {
        valueInHandler = sw->value;
        slidingInHandler = sw->isSliding();
        positionInHandler = sw->switchPosition();
    });
    QSignalSpy change(sw, &SwitchBtn::change);
    QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(5, 7));
    EXPECT_TRUE(sw->isSliding());
    EXPECT_FALSE(sw->value);  // not before the knob arrives
    EXPECT_EQ(change.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return change.count() > 0; }, testenv::scaled(15000)));
    EXPECT_TRUE(valueInHandler);
    EXPECT_FALSE(slidingInHandler);
    // 32 − 15 = 17, the widget width minus the knob diameter.
    EXPECT_EQ(positionInHandler, 32 - 15);
    // At 2 ms per tick, 60 ms allows about 30 more ticks, in which any second change would have
    // shown up.
    QTest::qWait(60);
    EXPECT_EQ(change.count(), 1);
    const QImage on = picture();
    // The knob now starts at x 17, so x 24 is its centre.
    EXPECT_EQ(on.pixel(17 + 7, 7), qRgb(0xE6, 0x7E, 0x22));  // filled orange knob at the right

    // And back.
    QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(20, 7));
    ASSERT_TRUE(QTest::qWaitFor([&] { return change.count() == 2; }, testenv::scaled(15000)));
    EXPECT_FALSE(sw->value);
    EXPECT_EQ(sw->switchPosition(), 0);
}

TEST_F(Switch, ASecondClickDuringTheSlideNeitherReversesNorRaisesTwice) {
    QSignalSpy change(sw, &SwitchBtn::change);
    QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(5, 7));
    // Waiting until the knob has moved at least 3 px ensures the second click lands mid-slide.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sw->switchPosition() >= 3; }, testenv::scaled(15000)));
    ASSERT_TRUE(sw->isSliding());
    QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(5, 7));
    ASSERT_TRUE(QTest::qWaitFor([&] { return change.count() > 0; }, testenv::scaled(15000)));
    QTest::qWait(60);
    EXPECT_EQ(change.count(), 1);
    EXPECT_TRUE(sw->value);
}

TEST_F(Switch, AReleaseOutsideAfterAPressOnItStartsTheSlide) {
    QSignalSpy change(sw, &SwitchBtn::change);
    QTest::mousePress(sw, Qt::LeftButton, {}, QPoint(5, 7));
    // (80, 30) is outside the 32 by 15 widget, yet the press on the widget is enough to toggle it.
    QTest::mouseRelease(sw, Qt::LeftButton, {}, QPoint(80, 30));
    ASSERT_TRUE(QTest::qWaitFor([&] { return change.count() == 1; }, testenv::scaled(15000)));
    EXPECT_TRUE(sw->value);
}

TEST_F(Switch, SetValueRaisesChangeOnlyWhenAsked) {
    const struct {
        bool start;
        bool value;
        bool raise;
    } cases[] = {
        {false, true, false}, {false, false, false}, {true, true, false}, {true, false, false},
        {false, true, true},  {false, false, true},  {true, true, true},  {true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << c.value << c.raise);
        // Reset without raising, before the spy exists, so the spy counts only the call under
        // test.
        sw->setValue(c.start, false);
        QSignalSpy change(sw, &SwitchBtn::change);
        sw->setValue(c.value, c.raise);
        EXPECT_EQ(change.count(), c.raise ? 1 : 0);
        EXPECT_EQ(sw->value, c.value);
        // setValue places the knob at the end at once, with no slide.
        EXPECT_EQ(sw->switchPosition(), c.value ? 17 : 0);
        EXPECT_FALSE(sw->isSliding());
    }
}

TEST_F(Switch, SetValueDuringASlideStopsIt) {
    for (bool target : {false, true}) {
        SCOPED_TRACE(target);
        sw->setValue(false, false);
        QSignalSpy change(sw, &SwitchBtn::change);
        QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(5, 7));
        ASSERT_TRUE(QTest::qWaitFor([&] { return sw->switchPosition() >= 4; }, testenv::scaled(15000)));
        ASSERT_TRUE(sw->isSliding());
        sw->setValue(target, false);
        EXPECT_FALSE(sw->isSliding());
        // Gives the stopped slide's timer time to fire, if it were still running.
        QTest::qWait(80);
        EXPECT_EQ(change.count(), 0);  // no late change from the stopped slide
        EXPECT_EQ(sw->value, target);
        EXPECT_EQ(sw->switchPosition(), target ? 17 : 0);
    }
}

}  // namespace
