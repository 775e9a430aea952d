/*
 * Stacks a fixed number of empty pages, shown one at a time by index, and keeps every page sized
 * to the panel. Changes of the current index are relayed as valueChanged for the Value property.
 */
#include "ui/PagePanel.h"

#include <QCoreApplication>
#include <QResizeEvent>

PagePanel::PagePanel(int count, QWidget* parent) : QStackedWidget(parent) {
    for (int i = 0; i < count; ++i) addWidget(new QWidget(this));
    connect(this, &QStackedWidget::currentChanged, this, &PagePanel::valueChanged);
}

void PagePanel::resizeEvent(QResizeEvent* event) {
    QStackedWidget::resizeEvent(event);
    for (int i = 0; i < count(); ++i) {
        QWidget* page = widget(i);
        const QSize old = page->size();
        // Without this, a hidden page keeps its old size until it is shown.
        page->setGeometry(contentsRect());
        // A hidden page gets its resize event only when shown; its containers follow now.
        if (!page->isVisible() && old != page->size()) {
            QResizeEvent resized(page->size(), old);
            QCoreApplication::sendEvent(page, &resized);
        }
    }
}

void PagePanel::setValue(int index) {
    // An out-of-range index is ignored and the current page stays.
    if (index >= 0 && index < count()) setCurrentIndex(index);
}
