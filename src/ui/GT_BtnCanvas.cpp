/*
 * Base for the icon buttons. The setters store the caption, icon and style values and schedule a
 * repaint. Subclasses paint through paintIconAndCaption and report clicks through raiseAction,
 * which asks onAction. Enter and leave events keep over_, from which subclasses choose their
 * pointer-over colour.
 */
#include "ui/GT_BtnCanvas.h"

#include <QPainter>
#include <cmath>

#include "ui/Extensions.h"
#include "ui/Images.h"

GT_BtnCanvas::GT_BtnCanvas(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    // Pointer-over is tracked only through the enter and leave handlers below.
    setAttribute(Qt::WA_Hover, false);
}

void GT_BtnCanvas::setBtn(const QString& title, const QPixmap& icon, qint64 style, qint64 selectStyle,
                          const QColor& selectedColor) {
    btnStyle_ = style;
    gt_title = title;
    gt_icon = icon;
    btnSelectStyle_ = selectStyle;
    gt_selected_color = selectedColor;
    update();
}

void GT_BtnCanvas::setStyle(qint64 style) {
    btnStyle_ = style;
    update();
}

void GT_BtnCanvas::setTitle(const QString& title) {
    gt_title = title;
    update();
}

// Example 60 × 60 with caption: top 7, size trunc(36-7) = 29, left 15, baseline 7+29+15 = 51.
// Without caption: size 53, left 3, baseline 7+53+3 = 63.
GT_BtnCanvas::IconLayout GT_BtnCanvas::iconLayout(int width, int height, bool roomForCaption) {
    IconLayout l;
    l.top = int(std::trunc(height * 0.12));
    l.size = roomForCaption ? int(std::trunc(height * 0.6 - l.top)) : height - l.top;
    l.left = int(std::trunc((width - l.size) / 2.0));
    l.baseline = l.top + l.size + int(std::trunc((height - l.size) / 2.0));
    return l;
}

void GT_BtnCanvas::paintIconAndCaption(QPainter& g, const QColor& foreground, int textPixelSize,
                                       bool roomForCaption) {
    QFont f = font();
    f.setPixelSize(textPixelSize);
    g.setFont(f);
    g.setPen(foreground);
    // Font and pen are set before this return, so the painter ends in the same state with or
    // without an icon.
    if (gt_icon.isNull()) return;
    const IconLayout l = iconLayout(width(), height(), roomForCaption);
    Images::drawTinted(g, gt_icon, foreground, l.iconRect());
    if (!gt_title.isEmpty()) Extensions::DrawStringCenter(g, gt_title, l.baseline);
}

// An unset onAction refuses the click.
bool GT_BtnCanvas::raiseAction() { return onAction ? onAction() : false; }

void GT_BtnCanvas::enterEvent(QEnterEvent* event) {
    over_ = true;
    update();
    QWidget::enterEvent(event);
}

void GT_BtnCanvas::leaveEvent(QEvent* event) {
    over_ = false;
    update();
    QWidget::leaveEvent(event);
}
