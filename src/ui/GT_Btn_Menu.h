#pragma once
#include <QPoint>
#include <QRect>
#include <functional>

#include "ui/GT_BtnCanvas.h"

// The sidebar button: an icon above a caption, brighter under the pointer, and one selected button
// among all GT_Btn_Menu of its window (filled, in its accent colour, with a bar on its left edge).
// A click calls `onAction`; true makes this the selected button. Pressing and moving the pointer
// past the drag distance drags the whole window instead, and then no click follows.
class GT_Btn_Menu : public GT_BtnCanvas {
    Q_OBJECT
public:
    explicit GT_Btn_Menu(QWidget* parent = nullptr);

    // The main window's current page; while it answers 3 (the login page) the pointer-over colour is
    // not shown. Unset: never suppressed. The main window installs it.
    static inline std::function<int()> currentPageProvider;

    // Makes this the selected button of its window, unselecting the others; raises nothing.
    void setActive();
    bool gt_selected() const { return selected_; }
    bool isDragging() const { return dragging_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool hovered() const;

    bool selected_ = false;
    bool pressed_ = false;
    bool dragging_ = false;
    QPoint pressGlobal_;
    QPoint windowAtPress_;
};
