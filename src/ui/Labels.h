#pragma once
#include <QAnyStringView>
#include <QFont>
#include <QRect>
#include <QString>
#include <functional>

class QColor;
class QEvent;
class QLabel;
class QWidget;

// The caption labels the pages make alike, the small font and colour settings they share, and the
// routing of a label that acts as a button.
namespace Labels {

// A caption: `text` at `pixelSize` pixels, aligned as asked and centred vertically, not selectable and
// with no background of its own.
QLabel* make(QWidget* parent, QAnyStringView name, QRect geometry, const QString& text, int pixelSize,
             Qt::Alignment alignment);
// A page's message in place of what it cannot show: wrapped plain text (it can quote a path, which is no
// markup) in the theme's text colour, as wide as the page allows, hidden until there is one.
QLabel* makeMessage(QWidget* parent, QAnyStringView name, QRect geometry, QSize parentDesignSize);
// The colour the widget's text is drawn in.
void setTextColor(QWidget* w, const QColor& color);
// The text of a label acting as a button on the green or the red bar, at rest and under the mouse:
// readable on its bar (4.5:1 at least) either way.
QColor textOnGreenBar(bool hovered);
QColor textOnRedBar(bool hovered);
// `base` at a size in pixels: the design sizes are pixels, as the layout's geometry is.
QFont pixelFont(QFont base, int pixelSize);
// An event of a label that acts as a button, for its handlers: a left press or double click is the whole
// click (`down` at its position; no release or drag follows), entering and leaving call `enter` and
// `exit`. True when the event was the click and is used up.
bool buttonEvent(QEvent* event, const std::function<void(int, int)>& down, const std::function<void()>& enter,
                 const std::function<void()>& exit);

}  // namespace Labels
