/*
 * Tests the Extensions drawing helpers: DrawPourcentage's gauge (a grey ring, a coloured arc and a
 * percentage in the middle), DrawStringWithCounter's three-piece label, DrawStringCenter and
 * contextWidth. Some checks rasterise a gauge to an image and scan pixels for colours and ink
 * rows. Others paint onto uitest::RecordingDevice, whose engine keeps the texts, paths and
 * ellipses drawn, with their positions, colours and pen widths, so exact geometry can be compared.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <limits>
#include <map>

#include "UiPaintRecorder.h"
#include "ui/Extensions.h"
#include "ui/GlobalColor.h"

namespace {

// Paints one gauge of `size` at (10, 10) on a transparent image.
QImage gauge(double value, int size, const QColor& color = GlobalColor::color(GlobalColor::orange_over)) {
    // The 10-pixel margin on each side keeps the ring's stroke and antialiasing inside the image.
    QImage img(size + 20, size + 20, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter g(&img);
    Extensions::DrawPourcentage(g, value, color, 10, 10, size);
    g.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

// Requires full opacity, so antialiased edge pixels of the text never count as a match.
bool near(QRgb p, const QColor& c, int tolerance = 2) {
    return std::abs(qRed(p) - c.red()) <= tolerance && std::abs(qGreen(p) - c.green()) <= tolerance &&
           std::abs(qBlue(p) - c.blue()) <= tolerance && qAlpha(p) == 255;
}

// The colour that the fully covered pixels of the text in the middle are painted in.
QColor textColour(const QImage& img, int size, const std::vector<QColor>& candidates) {
    // Scans the middle half square; for size 160, x and y run from 50 to 129. It counts matches
    // per candidate and returns the candidate with the most, or an invalid colour when nothing
    // matched.
    std::map<int, int> hits;
    const int from = 10 + size / 4, to = 10 + size * 3 / 4;
    for (int y = from; y < to; ++y)
        for (int x = from; x < to; ++x)
            for (size_t i = 0; i < candidates.size(); ++i)
                if (near(img.pixel(x, y), candidates[i])) ++hits[int(i)];
    int best = -1, most = 0;
    for (auto [i, n] : hits)
        if (n > most) best = i, most = n;
    return best < 0 ? QColor() : candidates[size_t(best)];
}

// Pixels of the ring's band that carry a colour rather than the ring's grey.
int colouredRingPixels(const QImage& img, int size) {
    // Only pixels within 3 of the radius are looked at; for size 160, the centre is 90 and
    // distances run from 77 to 83. The ring's grey has equal red and blue, so a red-blue gap over
    // 40 marks the arc's colour.
    const double c = 10 + size / 2.0, r = size / 2.0;
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const double d = std::hypot(x + 0.5 - c, y + 0.5 - c);
            if (d < r - 3 || d > r + 3) continue;
            const QRgb p = img.pixel(x, y);
            if (qAlpha(p) > 40 && std::abs(qRed(p) - qBlue(p)) > 40) ++n;
        }
    return n;
}

// Rows [top, bottom] that hold ink of the text in the middle of the gauge.
std::pair<int, int> textRows(const QImage& img, int size) {
    int top = img.height(), bottom = -1;
    const double c = 10 + size / 2.0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // Skips everything within 4 pixels of the ring, so only the text's ink sets the rows.
            if (std::hypot(x + 0.5 - c, y + 0.5 - c) > size / 2.0 - 4) continue;
            if (qAlpha(img.pixel(x, y)) > 100) top = std::min(top, y), bottom = std::max(bottom, y);
        }
    return {top, bottom};
}

const QColor kOrangeOver = GlobalColor::color(GlobalColor::orange_over);
const QColor kJaune = GlobalColor::color(GlobalColor::jaune);
const QColor kOrange = GlobalColor::color(GlobalColor::orange);
const QColor kRed = GlobalColor::color(GlobalColor::red);
const QColor kViolet = GlobalColor::color(GlobalColor::violet);

// The text takes orange_over below 0.2, jaune from 0.2, orange from 0.4 and red from 0.6. Values
// below 0 and above 1 fall into the end bands. The ring shows colour for every case except -0.3,
// the only value at or below 0.01.
TEST(Gauge, ColourBandsOnAPaintedImage) {
    const struct {
        double value;
        QColor expected;
    } cases[] = {
        {-0.3, kOrangeOver}, {0.05, kOrangeOver}, {0.19, kOrangeOver}, {0.1999999, kOrangeOver},
        {0.2, kJaune},       {0.39, kJaune},      {0.4, kOrange},      {0.5999999, kOrange},
        {0.6, kRed},         {0.6000001, kRed},   {0.9, kRed},         {1.4, kRed},
    };
    const int size = 160;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // A colour argument that is none of the bands shows that no band falls back to it.
        const QImage img = gauge(c.value, size, kViolet);
        EXPECT_EQ(textColour(img, size, {kOrangeOver, kJaune, kOrange, kRed, kViolet}), c.expected);
        EXPECT_EQ(colouredRingPixels(img, size) > 0, c.value > 0.01);
    }
}

TEST(Gauge, NotANumberDrawsZeroPercentAndNoArc) {
    const int size = 120;
    const QImage nan = gauge(std::numeric_limits<double>::quiet_NaN(), size);
    EXPECT_EQ(colouredRingPixels(nan, size), 0);
    EXPECT_EQ(textColour(nan, size, {kOrangeOver, kJaune, kOrange, kRed}), kOrangeOver);
    // Whole images compared pixel by pixel: NaN must give exactly the picture of 0.
    EXPECT_TRUE(nan == gauge(0.0, size));  // the same picture as 0: ring and "0%"

    uitest::RecordingDevice device(200, 200);
    QPainter g(&device);
    Extensions::DrawPourcentage(g, std::numeric_limits<double>::quiet_NaN(), kViolet, 10, 10, 60);
    g.end();
    // The recorder sees only the "0%" text and no arc path; the ring is recorded as an ellipse,
    // not as a path.
    ASSERT_EQ(device.engine.texts.size(), 1u);
    EXPECT_EQ(device.engine.texts[0].text, QStringLiteral("0%"));
    EXPECT_TRUE(device.engine.paths.empty());
}

TEST(Gauge, TextSizeAndBaselineFollowTheGaugeSize) {
    for (int size : {60, 120, 240}) {
        SCOPED_TRACE(size);
        uitest::RecordingDevice device(400, 400);
        QPainter g(&device);
        Extensions::DrawPourcentage(g, 0.5, kOrangeOver, 20, 10, size);
        g.end();
        ASSERT_EQ(device.engine.texts.size(), 1u);
        const uitest::RecordedText& t = device.engine.texts[0];
        EXPECT_EQ(t.text, QStringLiteral("50%"));
        // For 60, 120 and 240, the pixel size is 15, 30 and 60.
        EXPECT_EQ(t.pixelSize, size / 4);
        EXPECT_DOUBLE_EQ(t.pos.y(), 10 + size / 2.0 + size / 12.0);  // 35 below the top for 60
        // At 0.5 the band picks orange, not the orange_over passed in.
        EXPECT_EQ(t.color, kOrange);

        // On the image, the digits stand on that baseline and grow with the gauge.
        const QImage img = gauge(0.5, size);
        const auto [top, bottom] = textRows(img, size);
        const double baseline = 10 + size / 2.0 + size / 12.0;
        EXPECT_NEAR(bottom + 1, baseline, 1.0);
        // Digit height is expected near 0.73 of the pixel size, give or take 12%; for size 120
        // that is 21.9 ± 3.6.
        EXPECT_NEAR(bottom + 1 - top, size / 4.0 * 0.73, size / 4.0 * 0.12);  // digit height
    }
}

TEST(Gauge, RingAndArcGeometry) {
    uitest::RecordingDevice device(200, 200);
    QPainter g(&device);
    Extensions::DrawPourcentage(g, 0.25, kOrangeOver, 20, 10, 60);
    g.end();
    ASSERT_EQ(device.engine.ellipses.size(), 1u);
    // A 60-pixel gauge at (20, 10); the recorded ring's box is one pixel larger on each side than
    // (20, 10, 60, 60).
    EXPECT_EQ(device.engine.ellipses[0].path.boundingRect(), QRectF(19, 9, 62, 62));
    EXPECT_EQ(device.engine.ellipses[0].color, QColor(0x88, 0x88, 0x88));
    EXPECT_EQ(device.engine.ellipses[0].penWidth, 2);
    ASSERT_EQ(device.engine.paths.size(), 1u);
    const QPainterPath& arc = device.engine.paths[0].path;
    EXPECT_EQ(device.engine.paths[0].penWidth, 2);
    // 0.25 falls in the jaune band.
    EXPECT_EQ(device.engine.paths[0].color, kJaune);
    // From the top, a quarter turn clockwise: ends at the right.
    EXPECT_NEAR(arc.pointAtPercent(0).x(), 50, 1e-6);
    EXPECT_NEAR(arc.pointAtPercent(0).y(), 10, 1e-6);
    EXPECT_NEAR(arc.pointAtPercent(1).x(), 80, 1e-6);
    EXPECT_NEAR(arc.pointAtPercent(1).y(), 40, 1e-6);
    // Halfway along a quarter turn is 45 degrees from the top, on a radius of 30 around (50, 40).
    EXPECT_NEAR(arc.pointAtPercent(0.5).x(), 50 + 30 * std::cos(M_PI / 4), 0.05);
    EXPECT_NEAR(arc.pointAtPercent(0.5).y(), 40 - 30 * std::sin(M_PI / 4), 0.05);
}

TEST(Gauge, AFullValueClosesTheCircle) {
    uitest::RecordingDevice device(200, 200);
    QPainter g(&device);
    Extensions::DrawPourcentage(g, 1.0, kOrangeOver, 0, 0, 100);
    g.end();
    ASSERT_EQ(device.engine.paths.size(), 1u);
    const QPainterPath& arc = device.engine.paths[0].path;
    // At 1.0 the arc's start and end meet at the top.
    EXPECT_LT(QLineF(arc.pointAtPercent(0), arc.pointAtPercent(1)).length(), 1e-6);
    EXPECT_EQ(device.engine.texts[0].text, QStringLiteral("100%"));
}

TEST(StringWithCounter, PlacesThreePiecesByAlignment) {
    QFont font;
    font.setPixelSize(12);
    const QString label = QStringLiteral("LOGS"), counter = QStringLiteral("1234");
    const QFontMetricsF fm(font);
    const double whole = fm.horizontalAdvance(label + " (" + counter + ")");
    const double width = 300;
    const struct {
        int alignment;
        long long left;
    } cases[] = {
        {0, (long long)std::trunc((width - whole) / 2)},
        {1, 10},
        {2, (long long)std::trunc(width - whole - 10)},
        {3, 37},
        {5, 0},
        {-1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alignment);
        uitest::RecordingDevice device(int(width), 40);
        QPainter g(&device);
        g.setFont(font);
        Extensions::DrawStringWithCounter(g, label, counter, 37, 25, c.alignment, kOrangeOver,
                                          GlobalColor::color(GlobalColor::blue), 10);
        // After the call, the pen is left in the main colour, not in the counter's colour.
        EXPECT_EQ(g.pen().color(), kOrangeOver);
        g.end();
        const auto& t = device.engine.texts;
        ASSERT_EQ(t.size(), 3u);
        EXPECT_EQ(t[0].text, QStringLiteral("LOGS ("));
        EXPECT_EQ(t[1].text, counter);
        EXPECT_EQ(t[2].text, QStringLiteral(")"));
        EXPECT_EQ(t[0].pos, QPointF(c.left, 25));
        // Each later piece starts at the left plus the truncated advance of all text before it.
        EXPECT_EQ(t[1].pos, QPointF(c.left + (long long)fm.horizontalAdvance("LOGS ("), 25));
        EXPECT_EQ(t[2].pos, QPointF(c.left + (long long)fm.horizontalAdvance("LOGS (1234"), 25));
        EXPECT_EQ(t[0].color, kOrangeOver);
        EXPECT_EQ(t[1].color, GlobalColor::color(GlobalColor::blue));
        EXPECT_EQ(t[2].color, kOrangeOver);
    }
}

TEST(StringWithCounter, CentringAWideTextCutsTowardsZero) {
    QFont font;
    font.setPixelSize(12);
    const QFontMetricsF fm(font);
    // Find a context width that leaves a negative half with a fraction.
    const QString label = QStringLiteral("DATABASES COMMANDS");
    const double whole = fm.horizontalAdvance(label + " (" + ")");
    // Four pixels narrower than the text, so (width - whole) / 2 is negative with a fraction. If
    // whole were 100.6, width would be 96, the half -2.3 and the truncated left -2, not -3.
    const int width = int(whole) - 4;
    uitest::RecordingDevice device(width, 40);
    QPainter g(&device);
    g.setFont(font);
    Extensions::DrawStringWithCounter(g, label, QString(), 0, 20, 0, Qt::white, Qt::blue, 10);
    g.end();
    // The empty counter draws nothing: " (" and ")" side by side.
    ASSERT_EQ(device.engine.texts.size(), 2u);
    const double left = (long long)std::trunc((width - whole) / 2);
    EXPECT_EQ(device.engine.texts[0].pos.x(), left);
    EXPECT_LT(left, 0);
    EXPECT_EQ(device.engine.texts[1].text, QStringLiteral(")"));
    // The ")" piece starts right after the label and " (", as if the counter had no width.
    EXPECT_EQ(device.engine.texts[1].pos.x(), left + (long long)fm.horizontalAdvance(label + " ("));
}

TEST(StringCenter, CentresWithoutCuttingTheFraction) {
    QFont font;
    font.setPixelSize(10);
    uitest::RecordingDevice device(73, 50);
    QPainter g(&device);
    g.setFont(font);
    g.setPen(Qt::green);
    Extensions::DrawStringCenter(g, QStringLiteral("LOGOUT"), 43);
    g.end();
    ASSERT_EQ(device.engine.texts.size(), 1u);
    const double w = QFontMetricsF(font).horizontalAdvance(QStringLiteral("LOGOUT"));
    // The offset keeps its fraction: (73 - w) / 2 with no truncation. The baseline is used as
    // given, and the painter's pen colour is kept.
    EXPECT_DOUBLE_EQ(device.engine.texts[0].pos.x(), (73 - w) / 2);
    EXPECT_EQ(device.engine.texts[0].pos.y(), 43);
    EXPECT_EQ(device.engine.texts[0].color, QColor(Qt::green));
}

TEST(StringCenter, MeasuresAnImageInLogicalPixels) {
    QImage img(200, 40, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    QPainter g(&img);
    // The image is 200 device pixels at ratio 2, so its width in logical pixels is 100.
    EXPECT_DOUBLE_EQ(Extensions::contextWidth(g), 100);
}

}  // namespace
