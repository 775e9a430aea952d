/*
 * The sidebar button. It paints its selected state or its pointer-over colour, and keeps its
 * selection exclusive among all GT_Btn_Menu under its window. A left press followed by a release
 * becomes a click. Once the pointer has moved past the drag distance, the same press moves the
 * whole window instead. pressed_ and dragging_ carry this press, move and release sequence.
 */
#include "ui/GT_Btn_Menu.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "ui/GlobalColor.h"

GT_Btn_Menu::GT_Btn_Menu(QWidget* parent) : GT_BtnCanvas(parent) {}

bool GT_Btn_Menu::hovered() const {
    if (!over_) return false;
    return !(currentPageProvider && currentPageProvider() == 3);
}

void GT_Btn_Menu::paintEvent(QPaintEvent*) {
    QPainter g(this);
    const int W = width();
    const int H = height();
    QColor foreground = GlobalColor::color(hovered() ? GlobalColor::text_primary : GlobalColor::text_secondary);
    if (selected_) {
        g.fillRect(QRect(0, 0, W, H), GlobalColor::color(GlobalColor::background_light));
        foreground = gt_selected_color;
    }
    paintIconAndCaption(g, foreground, 10, true);
    // The bar is painted after the icon so it lies on top, in the foreground colour.
    if (selected_) g.fillRect(QRect(0, 0, 2, H), foreground);
}

void GT_Btn_Menu::setActive() {
    QWidget* win = window();
    // The search takes every descendant of the window, this button included, which is cleared and
    // then set again.
    const auto group = win->findChildren<GT_Btn_Menu*>();
    for (GT_Btn_Menu* b : group) {
        b->selected_ = false;
        b->update();
    }
    selected_ = true;
    update();
}

void GT_Btn_Menu::mousePressEvent(QMouseEvent* event) {
    // Presses of every button are accepted so none reach the parent.
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    dragging_ = false;
    pressGlobal_ = event->globalPosition().toPoint();
    windowAtPress_ = window()->pos();
}

void GT_Btn_Menu::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!pressed_) return;
    QWidget* win = window();
    // A full-screen window is not moved. dragging_ stays false, so the release still clicks.
    if (win->isFullScreen()) return;
    const QPoint delta = event->globalPosition().toPoint() - pressGlobal_;
    // A small tremble during a click is not a drag.
    if (!dragging_ && delta.manhattanLength() < QApplication::startDragDistance()) return;
    if (delta.isNull() && !dragging_) return;
    dragging_ = true;
    // Placed from the window's position at the press plus the total offset, so a lost move event
    // causes no drift.
    win->move(windowAtPress_ + delta);
}

void GT_Btn_Menu::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (!pressed_ || event->button() != Qt::LeftButton) return;
    pressed_ = false;
    // A drag ends without a click.
    if (dragging_) return;
    if (raiseAction()) setActive();
}
