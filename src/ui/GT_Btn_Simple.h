#pragma once
#include "ui/GT_BtnCanvas.h"

// The command button of the server console and the start/stop sheet: an icon tinted in one colour
// (a second one under the pointer) with an optional caption; without a caption the icon is larger.
// A click calls `onAction`; true repaints the button. Until setColor both tints are black.
class GT_Btn_Simple : public GT_BtnCanvas {
    Q_OBJECT
public:
    explicit GT_Btn_Simple(QWidget* parent = nullptr);

    // The icon tint, and the tint shown while the pointer is over the button; repaints.
    void setColor(const QColor& iconColor, const QColor& iconOverColor);
    // Only repaints: an icon button has no selected state.
    void setActive();

    QColor gt_icon_color() const { return iconColor_; }
    QColor gt_iconover_color() const { return iconOverColor_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor iconColor_ = Qt::black;
    QColor iconOverColor_ = Qt::black;
    bool pressed_ = false;
};
