#pragma once
#include <QColor>
#include <QWidget>

class QTimer;

// The console's on/off switch: a round knob on a thin track, orange and filled when on, grey and
// outlined when off. A click slides the knob one pixel per 2 ms tick; the state flips and `change` is
// raised in the tick that reaches the other end. Laid out at 32 × 15.
class SwitchBtn : public QWidget {
    Q_OBJECT
public:
    explicit SwitchBtn(QWidget* parent = nullptr);

    // The state: true is on. Inside a `change` handler it already holds the new state.
    bool value = false;
    QColor trueColor;   // #E67E22 from construction on
    QColor falseColor;  // #888888 from construction on

    // Puts the switch in `value` at once (knob at its end, its colour) and repaints; raises `change`
    // only when `raiseEvent` is true, also when the state does not change. A slide in progress stops
    // first, so it can never raise a late `change`.
    virtual void setValue(bool value, bool raiseEvent);

    // The knob's left edge, in pixels from the control's left edge.
    int switchPosition() const { return switchPosition_; }
    bool isSliding() const;
    QTimer* Timer() const { return timer_; }

    QSize sizeHint() const override { return QSize(32, 15); }

signals:
    void change();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void toggleTimerAction();

    QColor currentColor_;
    int switchPosition_ = 0;
    bool pressed_ = false;
    QTimer* timer_ = nullptr;
};
