#pragma once
#include <QStackedWidget>

// A panel of pages without tabs; `Value` is the index of the page shown.
class PagePanel : public QStackedWidget {
    Q_OBJECT
    Q_PROPERTY(int Value READ Value WRITE setValue NOTIFY valueChanged)
public:
    // Creates `count` empty pages; each page holds its containers at page coordinates.
    PagePanel(int count, QWidget* parent = nullptr);
    int Value() const { return currentIndex(); }
    void setValue(int index);
    QWidget* page(int index) const { return widget(index); }

signals:
    void valueChanged(int index);

protected:
    // Every page follows the panel's size, shown or not, so each container keeps its place.
    void resizeEvent(QResizeEvent* event) override;
};
