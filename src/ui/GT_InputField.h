#pragma once
#include <QString>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QMenu;

// A borderless single-line input drawn on the page's background: a label that rests on the text line
// while the field is empty and unfocused and sits small above it otherwise, and an underline that
// takes the accent colour while the field has the focus. Optionally masked, right aligned, or
// choose-only with a popup of fixed rows. Design size 300 × 40.
class GT_InputField : public QWidget {
    Q_OBJECT
public:
    explicit GT_InputField(QWidget* parent = nullptr);

    // Settings; masking, alignment and read-only state are applied once, when the control is first
    // shown. Painting reads BackText, AlignLeft and isPopup at every paint (no repaint is asked for
    // when they change).
    bool AlignLeft = true;
    QString BackText;
    bool isFocus = false;  // maintained by the control
    bool isPassword = false;
    bool isPopup = false;
    QStringList popupElement;

    // The text as typed (a masked field returns it in clear).
    QString getText() const;
    // Replaces the text (textChange follows, as for typing) and repaints the label.
    void setText(const QString& text);

    QWidget* Cnv_Field() const { return cnvField_; }
    QLineEdit* Field() const { return field_; }
    // The choice popup while it is open, else null.
    QMenu* popupMenu() const { return popup_; }

signals:
    void textChange(const QString& text);
    // Return or keypad Enter released in the field; once per release.
    void enterPress();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class GT_InputFieldCanvas;
    void Cnv_Field_Paint(QPainter& g);
    void Field_Open();
    void Field_GotFocus();
    void Field_LostFocus();
    bool Field_MouseDown();
    void Field_MouseUp(const QPoint& local, const QPoint& global);
    void Field_KeyUp(QKeyEvent* event);

    QWidget* cnvField_ = nullptr;
    QLineEdit* field_ = nullptr;
    QMenu* popup_ = nullptr;
    bool opened_ = false;
    bool popupPress_ = false;
};
