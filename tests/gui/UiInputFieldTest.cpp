/*
 * Tests GT_InputField by rendering its Cnv_Field canvas into a transparent image and finding where
 * label ink of a given colour lands, so label size, position and colour are checked in pixels for
 * focus, text, alignment and popup states. The fixture puts a 241 by 40 field and a plain
 * QLineEdit in one window so focus can move between them, and each step waits on the field's
 * isFocus flag. The remaining tests cover the enterPress and textChange signals, password echo,
 * the choose-only popup built from popupElement, and how the canvas and the inner Field follow a
 * resize.
 */
#include <gtest/gtest.h>
#include "TestEnv.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "ui/GT_InputField.h"
#include "ui/GlobalColor.h"

namespace {

// Ink of colour c: at least 40 % covered, in that colour.
bool near(QRgb p, const QColor& c, int tolerance = 6) {
    // Compares straight, unpremultiplied channels, since canvas() converts its image to ARGB32.
    // Alpha 100 of 255 is about 39 %, so faint antialiased edge pixels don't widen the box.
    return qAlpha(p) >= 100 && std::abs(qRed(p) - c.red()) <= tolerance &&
           std::abs(qGreen(p) - c.green()) <= tolerance && std::abs(qBlue(p) - c.blue()) <= tolerance;
}

// The underline of an unfocused field: line_separation, 20 % opaque.
bool dim(QRgb p) {
    // 0x33 is 51, which is 20 % of 255. Alpha must match exactly, while each colour channel may be
    // up to 2 away from 0xD3.
    return qAlpha(p) == 0x33 && std::abs(qRed(p) - 0xD3) <= 2 && std::abs(qGreen(p) - 0xD3) <= 2 &&
           std::abs(qBlue(p) - 0xD3) <= 2;
}

// The box of the pixels inked in one colour, in rows [fromRow, toRow).
QRect inkOf(const QImage& img, const QColor& c, int fromRow, int toRow) {
    // A default QRect is null, and uniting 1 by 1 rects grows it to the tight bounds. If no pixel
    // matches, it stays null, which the tests read as "no ink of that colour".
    QRect box;
    for (int y = fromRow; y < toRow; ++y)
        for (int x = 0; x < img.width(); ++x)
            if (near(img.pixel(x, y), c)) box |= QRect(x, y, 1, 1);
    return box;
}

// The field is 241 px wide, so right-edge expectations below are written as 241 minus an offset.
class InputField : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(400, 120);
        field = new GT_InputField(&window);
        field->setGeometry(20, 20, 241, 40);
        // Set before the window is shown, so the first paint already has the label.
        field->BackText = QStringLiteral("Password");
        other = new QLineEdit(&window);
        other->setGeometry(20, 80, 100, 20);
    }
    // Focus changes only take effect in an active window, so every test calls this before it moves
    // focus.
    void open() {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // The label and underline only, as the field's canvas paints them.
    QImage canvas() {
        QWidget* c = field->Cnv_Field();
        QImage img(c->size(), QImage::Format_ARGB32_Premultiplied);
        // Pixels the canvas does not paint keep alpha 0, which the underline checks at x 1 and x
        // 238 rely on.
        img.fill(Qt::transparent);
        c->render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
        return img.convertToFormat(QImage::Format_ARGB32);
    }
    void focusField() {
        field->Field()->setFocus();
        // isFocus is read by polling rather than assumed right after setFocus, so the focus change
        // has time to be handled.
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->isFocus; }, testenv::scaled(10000)));
    }
    void focusElsewhere() {
        other->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !field->isFocus; }, testenv::scaled(10000)));
    }

    QWidget window;
    GT_InputField* field = nullptr;
    QLineEdit* other = nullptr;
};

// Read once at namespace scope, so every test compares against the same palette values.
const QColor kAccent = GlobalColor::color(GlobalColor::orange_over);
const QColor kSecondary = GlobalColor::color(GlobalColor::text_secondary);

TEST_F(InputField, TheLabelRestsOnTheLineAndRisesWithFocusOrText) {
    open();
    focusElsewhere();
    // Resting: 14 px, secondary colour, baseline 34, at the left; underline dim.
    QImage img = canvas();
    QRect rest = inkOf(img, kSecondary, 0, 40);
    ASSERT_FALSE(rest.isNull());
    // QRect::bottom() is inclusive, so bottom() + 1 is the row just below the ink, which is the
    // baseline.
    EXPECT_NEAR(rest.bottom() + 1, 34, 1);
    EXPECT_NEAR(rest.left(), 2, 2);
    // 14 × 0.73 = 10.22, so an inked height from about 7.7 to 12.7 px passes.
    EXPECT_NEAR(rest.height(), 14 * 0.73, 2.5);  // capital height of a 14 px label
    EXPECT_TRUE(inkOf(img, kAccent, 0, 40).isNull());
    // Row 39 is the last row of the 40 px canvas, where the underline is drawn.
    EXPECT_TRUE(dim(img.pixel(100, 39)));
    EXPECT_EQ(qAlpha(img.pixel(1, 39)), 0);  // from x 2 ...
    EXPECT_EQ(qAlpha(img.pixel(238, 39)), 0);  // ... to W - 4

    // Focused: 12 px, accent colour, baseline 15; underline in the accent colour.
    focusField();
    img = canvas();
    // Rows 0 to 20 only, so any resting-position ink in the lower half cannot count as raised.
    QRect raised = inkOf(img, kAccent, 0, 20);
    ASSERT_FALSE(raised.isNull());
    EXPECT_NEAR(raised.bottom() + 1, 15, 1);
    EXPECT_NEAR(raised.left(), 2, 2);
    // 12 × 0.73 = 8.76 px.
    EXPECT_NEAR(raised.height(), 12 * 0.73, 2.5);
    EXPECT_TRUE(inkOf(img, kSecondary, 0, 40).isNull());
    // An exact rgba match, so the focused underline is fully opaque, unlike the 20 % dim one.
    EXPECT_EQ(img.pixel(100, 39), kAccent.rgba());

    // Unfocused with text: still raised in the accent colour, underline dim again.
    QTest::keyClicks(field->Field(), "admin");
    focusElsewhere();
    img = canvas();
    // The label is still in the accent colour after focus leaves, because the field holds text.
    EXPECT_NEAR(inkOf(img, kAccent, 0, 20).bottom() + 1, 15, 1);
    EXPECT_TRUE(dim(img.pixel(100, 39)));

    // setText with nothing brings it back down.
    field->setText(QString());
    EXPECT_NEAR(inkOf(canvas(), kSecondary, 0, 40).bottom() + 1, 34, 1);
    field->setText(QStringLiteral("x"));
    EXPECT_FALSE(inkOf(canvas(), kAccent, 0, 20).isNull());
}

TEST_F(InputField, RightAlignedLabelsAndThePopupMarker) {
    field->AlignLeft = false;
    field->isPopup = true;
    open();
    focusElsewhere();
    QImage img = canvas();
    // Rows 25 to 34 hold both the resting label and the popup marker, so their union ends where
    // the marker ends.
    const QRect rest = inkOf(img, kSecondary, 25, 34);  // label and "..." share the line
    ASSERT_FALSE(rest.isNull());
    EXPECT_NEAR(rest.right() + 1, 241 - 2, 2);  // the marker ends 2 px from the right
    // The label itself ends 22 px from the right: nothing of it in the last 20 px before the marker.
    const QRect label = inkOf(img, kSecondary, 20, 31);  // rows above the marker's dots
    // 241 − 22 = 219, so the label leaves 20 px for the marker plus the 2 px margin.
    EXPECT_NEAR(label.right() + 1, 241 - 22, 2);

    field->setText(QStringLiteral("5"));
    const QRect raised = inkOf(canvas(), kAccent, 0, 20);
    EXPECT_NEAR(raised.right() + 1, 241 - 2, 2);  // raised labels take no popup shift
}

TEST_F(InputField, ALongLabelIsShortenedNeverWrapped) {
    // 60 capital Ws are far wider than 241 px, so the label must be cut down.
    field->BackText = QString(60, QLatin1Char('W'));
    open();
    focusElsewhere();
    const QRect rest = inkOf(canvas(), kSecondary, 0, 40);
    EXPECT_LE(rest.right(), 241 - 20);
    // No ink above row 20 means there is no second wrapped line above the resting one.
    EXPECT_GE(rest.top(), 20);  // a single line
}

TEST_F(InputField, EnterPressFiresOnceOnTheReleaseOfReturnOrEnter) {
    open();
    focusField();
    QSignalSpy enter(field, &GT_InputField::enterPress);
    // Key_Enter with KeypadModifier is the keypad's Enter key, and it must behave like Return.
    // Escape and an ordinary letter must fire nothing.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int fires;
    } keys[] = {
        {Qt::Key_Return, Qt::NoModifier, 1},
        {Qt::Key_Enter, Qt::KeypadModifier, 1},
        {Qt::Key_Escape, Qt::NoModifier, 0},
        {Qt::Key_A, Qt::NoModifier, 0},
    };
    for (const auto& k : keys) {
        enter.clear();
        QTest::keyPress(field->Field(), k.key, k.mods);
        EXPECT_EQ(enter.count(), 0) << "not on the press";
        QTest::keyRelease(field->Field(), k.key, k.mods);
        EXPECT_EQ(enter.count(), k.fires);
    }
}

TEST_F(InputField, AMaskedFieldGivesBackItsClearText) {
    field->isPassword = true;
    open();
    focusField();
    // Quote, dollar, backtick, backslash and space all have to come back unchanged through
    // getText.
    const QString secret = QStringLiteral("p\"a$s`s\\ w");
    QTest::keyClicks(field->Field(), secret);
    EXPECT_EQ(field->Field()->echoMode(), QLineEdit::Password);
    EXPECT_NE(field->Field()->displayText(), secret);
    EXPECT_EQ(field->getText(), secret);
}

TEST_F(InputField, TextChangeFollowsTypingAndSetText) {
    open();
    QSignalSpy changes(field, &GT_InputField::textChange);
    field->setText(QStringLiteral("admin"));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].toString(), QStringLiteral("admin"));
    focusField();
    QTest::keyClicks(field->Field(), "42");
    // One change comes from setText and one from each of the two typed characters, so the last
    // entry, at index 2, holds "admin42".
    ASSERT_EQ(changes.count(), 3);
    EXPECT_EQ(changes[2][0].toString(), QStringLiteral("admin42"));
}

TEST_F(InputField, AChooseOnlyFieldOffersItsRowsInAPopup) {
    field->isPopup = true;
    // "10" is listed twice, so the menu is checked to keep the duplicate and the given order.
    field->popupElement = {QStringLiteral("10"), QStringLiteral("30"), QStringLiteral("10")};
    open();
    EXPECT_TRUE(field->Field()->isReadOnly());
    QSignalSpy changes(field, &GT_InputField::textChange);

    QTest::mouseClick(field->Field(), Qt::LeftButton, {}, QPoint(30, 10));
    QMenu* menu = field->popupMenu();
    ASSERT_NE(menu, nullptr);
    const auto rows = menu->actions();
    ASSERT_EQ(rows.size(), 3);  // in order, neither sorted nor made unique
    EXPECT_EQ(rows[0]->text(), QStringLiteral("10"));
    EXPECT_EQ(rows[1]->text(), QStringLiteral("30"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, testenv::scaled(10000)));
    // The menu opens with its left edge at the field's left edge in global coordinates.
    EXPECT_EQ(menu->pos().x(), field->Field()->mapToGlobal(QPoint(0, 0)).x());
    // Dismissed: nothing changes.
    menu->close();
    // popupMenu() gives nullptr once the menu has closed, so this poll marks the end of the
    // dismissal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->popupMenu() == nullptr; }, testenv::scaled(10000)));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(field->getText(), QString());

    // Chosen: the row's text goes into the field.
    QTest::mouseClick(field->Field(), Qt::LeftButton, {}, QPoint(30, 10));
    menu = field->popupMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, testenv::scaled(10000)));
    // Triggering the action directly picks row 1, "30", without moving the mouse over the menu.
    menu->actions()[1]->trigger();
    EXPECT_EQ(field->getText(), QStringLiteral("30"));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].toString(), QStringLiteral("30"));
}

TEST_F(InputField, AnOrdinaryFieldOpensNoPopup) {
    open();
    QTest::mouseClick(field->Field(), Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_EQ(field->popupMenu(), nullptr);
    EXPECT_FALSE(field->Field()->isReadOnly());
}

TEST_F(InputField, TheCanvasGrowsBothWaysAndTheTextFieldOnlyInWidth) {
    open();
    field->resize(320, 60);
    EXPECT_EQ(field->Cnv_Field()->geometry(), QRect(0, 0, 320, 60));
    // The field grows from 40 to 60 px tall, but the text line keeps its 20 px height at y 20 and
    // only widens to 320.
    EXPECT_EQ(field->Field()->geometry(), QRect(0, 20, 320, 20));
}

}  // namespace
