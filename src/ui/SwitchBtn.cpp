/*
 * Draws and animates a two-state switch. A left press and release starts a 2 ms timer, and each
 * tick of toggleTimerAction moves the knob one pixel; the tick that reaches the far end stops the
 * timer, flips `value` and raises `change`. setValue jumps straight to an end instead. paintEvent
 * draws the track and the knob from switchPosition_, currentColor_ and value.
 */
#include "ui/SwitchBtn.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

SwitchBtn::SwitchBtn(QWidget* parent) : QWidget(parent) {
    timer_ = new QTimer(this);
    // At one pixel per tick, a 32 × 15 switch travels 32 − 15 = 17 pixels, so a slide takes about
    // 34 ms.
    timer_->setInterval(2);
    timer_->setTimerType(Qt::PreciseTimer);
    trueColor = QColor(0xE6, 0x7E, 0x22);
    currentColor_ = QColor(0x88, 0x88, 0x88);
    falseColor = QColor(0x88, 0x88, 0x88);
    // No background of its own: the page shows around the knob and the track.
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    connect(timer_, &QTimer::timeout, this, &SwitchBtn::toggleTimerAction);
}

bool SwitchBtn::isSliding() const { return timer_->isActive(); }

void SwitchBtn::setValue(bool v, bool raiseEvent) {
    timer_->stop();
    if (v) {
        value = true;
        // At the on end the knob's right edge meets the widget's right edge, taken from the size
        // at this call.
        switchPosition_ = width() - height();
        currentColor_ = trueColor;
    } else {
        value = false;
        switchPosition_ = 0;
        currentColor_ = falseColor;
    }
    if (raiseEvent) emit change();
    update();
}

void SwitchBtn::toggleTimerAction() {
    if (value) {
        currentColor_ = trueColor;
        switchPosition_ -= 1;
        // Stops on reaching 0, the off end.
        if (switchPosition_ < 1) {
            timer_->stop();
            value = false;
            emit change();
            currentColor_ = falseColor;
        }
    } else {
        switchPosition_ += 1;
        currentColor_ = falseColor;
        // Stops on reaching width − height, which is 17 at 32 × 15 and is the same end
        // setValue(true) uses.
        if (switchPosition_ > width() - height() - 1) {
            timer_->stop();
            value = true;
            emit change();
            currentColor_ = trueColor;
        }
    }
    update();
}

void SwitchBtn::mousePressEvent(QMouseEvent* event) {
    // Every press is claimed, so its release comes here wherever it happens.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void SwitchBtn::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (!pressed_ || event->button() != Qt::LeftButton) return;
    pressed_ = false;
    timer_->start();
}

void SwitchBtn::paintEvent(QPaintEvent*) {
    QPainter g(this);
    const int W = width();
    const int H = height();
    const int P = switchPosition_;
    // H / 2 is truncated: a height of 15 gives row 7, so the one-pixel track is centred at y 7.5.
    const int M = int(H / 2.0);
    g.setRenderHint(QPainter::Antialiasing, true);

    // One-pixel lines through the middle of row M.
    g.setPen(QPen(currentColor_, 1));
    const qreal mid = M + 0.5;
    g.drawLine(QPointF(0, mid), QPointF(P, mid));
    // The right segment starts one pixel inside the knob's right edge so that it meets the
    // outline; the knob covers the gap between the two segments.
    g.drawLine(QPointF(P + H - 1, mid), QPointF(W, mid));

    const QRectF knob(P, 0, H, H);
    if (value) {
        g.setPen(Qt::NoPen);
        g.setBrush(currentColor_);
        g.drawEllipse(knob);
    } else {
        g.setBrush(Qt::NoBrush);
        // Inset by half a pixel so that the one-pixel outline stays inside the widget.
        g.drawEllipse(knob.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}
