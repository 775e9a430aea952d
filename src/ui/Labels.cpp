/*
 * Builds the pages' caption and message labels and holds the helpers they share for pixel fonts,
 * text colour and labels acting as buttons. make sets the common look; makeMessage adds wrapping,
 * plain-text display, the theme's primary text colour and anchoring to the left, top and right
 * edges, then hides the label. buttonEvent turns a label's mouse events into the handlers'
 * callbacks.
 */
#include "ui/Labels.h"

#include "ui/Anchors.h"
#include "ui/GlobalColor.h"
#include "ui/OutsideText.h"

#include <QColor>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>

namespace Labels {

QLabel* make(QWidget* parent, QAnyStringView name, QRect geometry, const QString& text, int pixelSize,
             Qt::Alignment alignment) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setFont(pixelFont(label->font(), pixelSize));
    // AlignVCenter is always added, so callers pass only the horizontal alignment.
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

QLabel* makeMessage(QWidget* parent, QAnyStringView name, QRect geometry, QSize parentDesignSize) {
    // The theme colour is read at creation; a later setColor leaves this label's colour as it was.
    QLabel* label = make(parent, name, geometry, QString(), 11, Qt::AlignHCenter);
    label->setWordWrap(true);
    OutsideText::plain(label);
    setTextColor(label, GlobalColor::color(GlobalColor::text_primary));
    Anchors::lock(label, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge, parentDesignSize);
    label->hide();
    return label;
}

void setTextColor(QWidget* w, const QColor& color) {
    // Working on a copy of the palette changes only WindowText and keeps the widget's other roles.
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    w->setPalette(p);
}

// Dark text on the bright green, near-white on the red: the light grey of the panels reads on neither.
QColor textOnGreenBar(bool hovered) { return hovered ? QColor(0x00, 0x00, 0x00) : QColor(0x22, 0x22, 0x22); }

QColor textOnRedBar(bool hovered) { return hovered ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xF0, 0xF0, 0xF0); }

QFont pixelFont(QFont base, int pixelSize) {
    base.setPixelSize(pixelSize);
    return base;
}

bool buttonEvent(QEvent* event, const std::function<void(int, int)>& down, const std::function<void()>& enter,
                 const std::function<void()>& exit) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(event);
        // Any other button falls through to return false, so the event is not used up.
        if (me->button() != Qt::LeftButton) break;
        const QPoint at = me->position().toPoint();
        // A double click arrives as a press and then a double-click event, so down is called once
        // for each.
        down(at.x(), at.y());
        return true;
    }
    // Enter and Leave call their callbacks yet return false, leaving the events to their default
    // handling.
    case QEvent::Enter: enter(); break;
    case QEvent::Leave: exit(); break;
    default: break;
    }
    return false;
}

}  // namespace Labels
