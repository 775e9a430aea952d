/*
 * Draws the shared gauges and text with QPainter, measuring text with the font metrics of the
 * painter's own device. Positions are worked out against contextWidth, so centring matches on
 * high-density images and pixmaps as well as on widgets. The helpers change the painter's pen,
 * font and render hints and leave them changed.
 */
#include "ui/Extensions.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace Extensions {

qreal contextWidth(const QPainter& g) {
    QPaintDevice* device = g.device();
    if (!device) return 0;
    // Images and pixmaps report device pixels; widgets report logical ones.
    switch (device->devType()) {
    case QInternal::Image:
        // The size is divided by the device pixel ratio: a 200-pixel image at ratio 2 is 100 wide.
        return static_cast<QImage*>(device)->deviceIndependentSize().width();
    case QInternal::Pixmap:
        return static_cast<QPixmap*>(device)->deviceIndependentSize().width();
    default:
        return device->width();
    }
}

QColor gaugeColor(double value, const QColor& color) {
    // The bands are tested lowest first, so each test implies the earlier ones failed: 0.35 fails
    // below 0.2 and passes below 0.4, giving jaune. Negative values fall in the first band.
    if (value < 0.2) return GlobalColor::color(GlobalColor::orange_over);
    if (value < 0.4) return GlobalColor::color(GlobalColor::jaune);
    if (value < 0.6) return GlobalColor::color(GlobalColor::orange);
    if (value >= 0.6) return GlobalColor::color(GlobalColor::red);
    return color;  // unreachable for numbers; kept for the caller's colour
}

namespace {
QFontMetricsF metrics(const QPainter& g) { return QFontMetricsF(g.font(), g.device()); }

void setTextSize(QPainter& g, qreal pixels) {
    QFont f = g.font();
    // Rounded to whole pixels, at least 1: a gauge of size 2 asks for 0.5 and gets 1.
    f.setPixelSize(std::max(1, int(std::lround(pixels))));
    g.setFont(f);
}

QString percentText(double value) {
    // Whole percent: 0.456 gives "46%"; values above 1 give more than 100.
    const double scaled = std::round(value * 100.0);
    return QString::number(static_cast<long long>(scaled)) + QLatin1Char('%');
}
}  // namespace

void DrawPourcentage(QPainter& g, double value, const QColor& color, int x, int y, int size) {
    // NaN would fail every band test, so it is replaced before the colour is chosen.
    if (std::isnan(value)) value = 0;
    const QColor chosen = gaugeColor(value, color);
    g.setRenderHint(QPainter::Antialiasing, true);

    g.setBrush(Qt::NoBrush);
    g.setPen(QPen(QColor(0x88, 0x88, 0x88), 2));
    // The ring's box is one pixel larger on each side than the arc's.
    g.drawEllipse(QRectF(x - 1, y - 1, size + 2, size + 2));

    if (value > 0.01) {
        // Clockwise from the top; a value of 1.0 closes the circle.
        const QRectF box(x, y, size, size);
        // Qt measures angles counter-clockwise from three o'clock, so 90 is the top and a negative
        // sweep runs clockwise: 0.25 gives -90 and ends at three o'clock.
        const double sweepDegrees = -360.0 * value;
        QPainterPath arc;
        // Moving to the arc's start first stops the path from drawing a line from its origin.
        arc.arcMoveTo(box, 90.0);
        arc.arcTo(box, 90.0, sweepDegrees);
        // A flat cap keeps the arc's ends from reaching past the value.
        g.setPen(QPen(chosen, 2, Qt::SolidLine, Qt::FlatCap));
        g.drawPath(arc);
    }

    setTextSize(g, float(size) / 4.0f);
    g.setPen(chosen);
    const QString text = percentText(value);
    const double w = metrics(g).horizontalAdvance(text);
    // The baseline is a twelfth of the size below the middle. For size 48 the font is 12 pixels
    // and the baseline is at y+24+4.
    g.drawText(QPointF(x + (size - w) / 2.0, y + size / 2.0 + size / 12.0), text);

    g.setPen(QPen(chosen, 1));
}

void DrawStringCenter(QPainter& g, const QString& text, int y) {
    const double w = metrics(g).horizontalAdvance(text);
    g.drawText(QPointF((contextWidth(g) - w) / 2.0, y), text);
}

void DrawStringWithCounter(QPainter& g, const QString& label, const QString& counter, int x, int y,
                           int alignment, const QColor& labelColor, const QColor& counterColor, int margin) {
    const QFontMetricsF fm = metrics(g);
    const QString opening = label + QStringLiteral(" (");
    const double whole = fm.horizontalAdvance(opening + counter + QLatin1Char(')'));
    const double width = contextWidth(g);
    long long left = 0;
    switch (alignment) {
    // Example: width 300 and text 101 wide give trunc(99.5) = 99.
    case 0: left = static_cast<long long>(std::trunc((width - whole) / 2.0)); break;
    case 1: left = margin; break;
    case 2: left = static_cast<long long>(std::trunc(width - whole - margin)); break;
    case 3: left = x; break;
    default: left = 0; break;
    }
    // Each part starts at the truncated width of the text before it, within a pixel of where one
    // unbroken run would put it.
    const long long w1 = static_cast<long long>(std::trunc(fm.horizontalAdvance(opening)));
    const long long w2 = static_cast<long long>(std::trunc(fm.horizontalAdvance(opening + counter)));

    g.setPen(labelColor);
    g.drawText(QPointF(left, y), opening);
    g.setPen(counterColor);
    g.drawText(QPointF(left + w1, y), counter);
    g.setPen(labelColor);
    g.drawText(QPointF(left + w2, y), QStringLiteral(")"));
}

QString GT_GetRGBA(GlobalColor::Color color) {
    return QStringLiteral("rgba(%1,%2,%3,0.6)")
        .arg(GlobalColor::redOf(color))
        .arg(GlobalColor::greenOf(color))
        .arg(GlobalColor::blueOf(color));
}

void SelectByText(QComboBox* popup, const QString& text) {
    if (!popup) return;
    for (int i = 0; i < popup->count(); ++i) {
        if (popup->itemText(i) == text) {
            popup->setCurrentIndex(i);
            return;
        }
    }
}

void DrawTitledCard(QPainter& g, int width, int height, const QString& title, const QColor& titleColor) {
    g.fillRect(QRect(0, 0, width, height), GlobalColor::color(GlobalColor::background_mid));
    g.fillRect(QRect(0, 0, width, 50), GlobalColor::color(GlobalColor::background_dark));
    QFont f = g.font();
    f.setPixelSize(14);
    g.setFont(f);
    g.setPen(titleColor);
    // Centred across the painter's device width, not across `width`.
    DrawStringCenter(g, title, 30);
}

}  // namespace Extensions
