#pragma once
#include <QObject>
#include <QRect>
#include <QSize>
#include <functional>

class Canvas;
class QLineEdit;
class QPainter;
class QTimer;
class QWidget;

// The search box of the log lists: a dark capsule with a magnifier, a borderless field and a clear
// button. It asks its page to refresh 500 ms after the last change while the field holds text, and
// at once when the field becomes empty. Both log pages have one.
class SearchField : public QObject {
    Q_OBJECT
public:
    static constexpr int kDelayMs = 500;

    // Creates the three controls on `page`; `box` is the capsule's design frame in page coordinates,
    // the field and the clear button take their places inside it. `pageDesign` is the page's design
    // size, for the edge locks.
    SearchField(QWidget* page, QRect box, QSize pageDesign, std::function<void()> refresh);

    Canvas* CNV_SearchBackground = nullptr;
    Canvas* CNV_SearchDelete = nullptr;
    QLineEdit* FLD_Search = nullptr;
    // The pending deferred refresh; running while one waits.
    QTimer* pendingRefresh = nullptr;

    void CNV_SearchBackground_Paint(QPainter& g);
    void CNV_SearchDelete_Paint(QPainter& g);
    bool CNV_SearchDelete_MouseDown(int x, int y);
    void FLD_Search_Open();
    void FLD_Search_TextChange();

private:
    std::function<void()> refresh_;
};
