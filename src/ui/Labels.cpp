#include "ui/Labels.h"

#include <QColor>
#include <QLabel>
#include <QPalette>

namespace Labels {

QLabel* make(QWidget* parent, QAnyStringView name, QRect geometry, const QString& text, int pixelSize,
             Qt::Alignment alignment) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setFont(pixelFont(label->font(), pixelSize));
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

void setTextColor(QWidget* w, const QColor& color) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    w->setPalette(p);
}

QFont pixelFont(QFont base, int pixelSize) {
    base.setPixelSize(pixelSize);
    return base;
}

}  // namespace Labels
