#pragma once
#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>

// What the sidebar button and the icon button share: an icon tinted in one colour above a caption,
// a pointer-over state, and a click reported through `onAction`.
class GT_BtnCanvas : public QWidget {
    Q_OBJECT
public:
    explicit GT_BtnCanvas(QWidget* parent = nullptr);

    QString gt_title;  // caption under the icon
    QPixmap gt_icon;   // icon; shared with the caller, never changed here

    // The click. Returns true to accept it (the sidebar button then becomes the selected one, the
    // icon button repaints). Unset counts as false. Called on the main thread, inside the release.
    std::function<bool()> onAction;

    // Stores the five values (style numbers and selected colour change no drawing), repaints.
    void setBtn(const QString& title, const QPixmap& icon, qint64 style, qint64 selectStyle,
                const QColor& selectedColor);
    void setStyle(qint64 style);
    void setTitle(const QString& title);

    bool gt_over() const { return over_; }
    qint64 gt_btnStyle() const { return btnStyle_; }
    qint64 gt_btnSelectStyle() const { return btnSelectStyle_; }

    // Where the icon's square and the caption's baseline go in a W × H button. Without a caption
    // shrinking the icon (`roomForCaption` false), the icon grows to the bottom.
    struct IconLayout {
        int top = 0;
        int size = 0;
        int left = 0;
        int baseline = 0;
        QRect iconRect() const { return QRect(left, top, size, size); }
    };
    static IconLayout iconLayout(int width, int height, bool roomForCaption);

protected:
    // The icon tinted in the painter's pen colour and the caption, centred; nothing without an icon.
    void paintIconAndCaption(QPainter& g, const QColor& foreground, int textPixelSize, bool roomForCaption);
    bool raiseAction();

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

    QColor gt_selected_color = Qt::black;
    qint64 btnStyle_ = 0;
    qint64 btnSelectStyle_ = 0;
    bool over_ = false;
};
