#pragma once
#include <QAnyStringView>
#include <QFont>
#include <QRect>
#include <QString>

class QColor;
class QLabel;
class QWidget;

// The caption labels the pages make alike, and the small font and colour settings they share.
namespace Labels {

// A caption: `text` at `pixelSize` pixels, aligned as asked and centred vertically, not selectable and
// with no background of its own.
QLabel* make(QWidget* parent, QAnyStringView name, QRect geometry, const QString& text, int pixelSize,
             Qt::Alignment alignment);
// The colour the widget's text is drawn in.
void setTextColor(QWidget* w, const QColor& color);
// `base` at a size in pixels: the design sizes are pixels, as the layout's geometry is.
QFont pixelFont(QFont base, int pixelSize);

}  // namespace Labels
