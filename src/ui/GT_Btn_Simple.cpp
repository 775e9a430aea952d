/*
 * The icon button. It paints in one of two tints depending on the pointer, and shrinks the icon
 * only when a caption is set. A left press followed by a left release asks onAction.
 */
#include "ui/GT_Btn_Simple.h"

#include <QMouseEvent>
#include <QPainter>

GT_Btn_Simple::GT_Btn_Simple(QWidget* parent) : GT_BtnCanvas(parent) {}

void GT_Btn_Simple::setColor(const QColor& iconColor, const QColor& iconOverColor) {
    iconColor_ = iconColor;
    iconOverColor_ = iconOverColor;
    update();
}

void GT_Btn_Simple::setActive() { update(); }

void GT_Btn_Simple::paintEvent(QPaintEvent*) {
    QPainter g(this);
    paintIconAndCaption(g, over_ ? iconOverColor_ : iconColor_, 9, !gt_title.isEmpty());
}

void GT_Btn_Simple::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // A press of any other button clears pressed_, so a right press between the left press and its
    // release cancels the click.
    pressed_ = event->button() == Qt::LeftButton;
}

void GT_Btn_Simple::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // The release counts wherever it happens: the press claimed it.
    if (!pressed_ || event->button() != Qt::LeftButton) return;
    pressed_ = false;
    if (raiseAction()) update();
}
