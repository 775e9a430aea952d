#pragma once
#include <QString>

#include "ui/GlobalColor.h"

class QComboBox;
class QPainter;

// Small drawing and popup helpers that the pages and the custom controls share. The drawing functions
// paint with the painter's current font and leave the pen colour and font size as they set them.
// Sizes and coordinates are in logical pixels.
namespace Extensions {

// A circular gauge in the square of side `size` at (x, y): a grey ring, an arc of `value` × full turn
// clockwise from the top, and the value in percent in the middle. Colour bands: below 0.2 orange_over,
// below 0.4 jaune, below 0.6 orange, from 0.6 on red. NaN counts as 0; no arc at 0.01 or less.
void DrawPourcentage(QPainter& g, double value, const QColor& color, int x, int y, int size);
// `text` centred across the painted surface's width, baseline at y, in the current pen colour.
void DrawStringCenter(QPainter& g, const QString& text, int y);
// label + " (" + counter + ")" on baseline y, the counter in its own colour. Alignment: 0 centred,
// 1 at `margin`, 2 ending `margin` from the right edge, 3 at x, anything else at 0. The pen is left
// in the label colour.
void DrawStringWithCounter(QPainter& g, const QString& label, const QString& counter, int x, int y,
                           int alignment, const QColor& labelColor, const QColor& counterColor, int margin);
// The CSS text "rgba(r,g,b,0.6)" of a colour value; its transparency byte is not looked at.
QString GT_GetRGBA(GlobalColor::Color color);
// Selects the first row whose text equals `text`, through the popup's ordinary change of selection
// (its change signals fire). No match leaves the selection as it was.
void SelectByText(QComboBox* popup, const QString& text);

// A page's card: the whole surface in background_mid, a 50-pixel background_dark band on top, and
// `title` centred in it at size 14 on baseline 30.
void DrawTitledCard(QPainter& g, int width, int height, const QString& title, const QColor& titleColor);

// The width of the surface a painter draws on, in logical pixels.
qreal contextWidth(const QPainter& g);
// The gauge's colour for a value (NaN already replaced by 0); `color` is kept for no value.
QColor gaugeColor(double value, const QColor& color);

}  // namespace Extensions
