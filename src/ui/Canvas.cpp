/*
 * Passes a plain widget's painting and left-button mouse handling to callbacks set by its owner. A
 * press is claimed only when onMouseDown returns true; moves are forwarded only while that claim
 * holds and the left button is down.
 */
#include "ui/Canvas.h"

#include <QMouseEvent>
#include <QPainter>

Canvas::Canvas(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::NoFocus); }

void Canvas::paintEvent(QPaintEvent*) {
    if (!onPaint) return;
    QPainter p(this);
    onPaint(p);
}

void Canvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !onMouseDown) {
        // An ignored press goes on to the parent widget.
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    dragging_ = onMouseDown(pos.x(), pos.y());
    event->setAccepted(dragging_);
}

void Canvas::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
    const QPoint pos = event->position().toPoint();
    if (onMouseDrag) onMouseDrag(pos.x(), pos.y());
}

// The release of any button ends the drag.
void Canvas::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

void Canvas::enterEvent(QEnterEvent*) {
    if (onMouseEnter) onMouseEnter();
}

void Canvas::leaveEvent(QEvent*) {
    if (onMouseExit) onMouseExit();
}
