#pragma once
#include <QWidget>
#include <functional>

class QPainter;

// A plain drawing surface whose painting and mouse handling are given by its owner, so a window's
// handlers keep their own names (CNV_MenuBackground_Paint, ..._MouseDown, ...).
class Canvas : public QWidget {
    Q_OBJECT
public:
    explicit Canvas(QWidget* parent = nullptr);

    std::function<void(QPainter&)> onPaint;
    // True claims the press: the drag events of this press follow.
    std::function<bool(int x, int y)> onMouseDown;
    std::function<void(int x, int y)> onMouseDrag;
    std::function<void()> onMouseEnter;
    std::function<void()> onMouseExit;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool dragging_ = false;
};
