#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The small sheet that asks for the system password before the server's service is started or
// stopped. It keeps nothing: the typed text goes to WIN_StartStop::validatePassword, which closes and
// destroys the sheet. At most one exists; the next use makes a fresh one with an empty field.
class WIN_Password : public QDialog {
    Q_OBJECT
public:
    static WIN_Password* instance();
    static WIN_Password* existing();
    ~WIN_Password() override;

    static constexpr int kWidth = 514;
    static constexpr int kHeight = 200;

    // Shows the sheet attached to `parent` (the start/stop sheet), blocking the parent's input.
    void ShowModalWithin(QWidget* parent);

    QPushButton* PushButton1 = nullptr;  // OK, the default button
    QPushButton* PushButton2 = nullptr;  // Cancel, also Escape
    QLineEdit* TextField1 = nullptr;
    QLabel* Label1 = nullptr;

    void PushButton1_Action();
    void PushButton2_Action();

    // Escape and every other dismissal count as Cancel.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    explicit WIN_Password(QWidget* parent);
    void Layout();
    void CreateControls();
    void _CreateControls0();
    bool answered_ = false;
};
