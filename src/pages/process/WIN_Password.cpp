/*
 * Builds and drives the password sheet that sits between the service row's start/stop buttons and
 * the service command. instance() creates the sheet on first use under the open start/stop sheet
 * and keeps it in a file-level pointer, which the destructor clears. Because closing deletes the
 * sheet, the next use gets a new one with an empty field and a fresh answered_ flag. Both buttons
 * hand their answer to WIN_StartStop::validatePassword: the typed text, or an empty string for
 * cancel. That method then closes this sheet.
 */
#include "pages/process/WIN_Password.h"

#include "pages/process/WIN_StartStop.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
WIN_Password* g_password = nullptr;
}

WIN_Password* WIN_Password::instance() {
    // The parent is the open start/stop sheet if there is one, otherwise null. ShowModalWithin can
    // reparent the sheet later.
    if (!g_password) g_password = new WIN_Password(WIN_StartStop::existing());
    return g_password;
}

WIN_Password* WIN_Password::existing() { return g_password; }

WIN_Password::WIN_Password(QWidget* parent) : QDialog(parent, Qt::Sheet | Qt::FramelessWindowHint) {
    Layout();
    CreateControls();
}

WIN_Password::~WIN_Password() {
    // Empties the field before the widgets go, so no typed text outlives the sheet.
    if (TextField1) TextField1->clear();
    // Clears the global only while it still points here.
    if (g_password == this) g_password = nullptr;
}

void WIN_Password::Layout() {
    setObjectName("WIN_Password");
    // Deletion on close is what gives the next instance() call a new sheet with answered_ false
    // again.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString());
    setFixedSize(kWidth, kHeight);
    setSizeGripEnabled(false);
    setVisible(false);
}

void WIN_Password::CreateControls() { _CreateControls0(); }

void WIN_Password::_CreateControls0() {
    PushButton1 = new QPushButton(QStringLiteral("OK"), this);
    PushButton1->setObjectName("PushButton1");
    PushButton1->setGeometry(414, 160, 80, 20);
    // As the default button, OK is what Enter triggers while the field has focus.
    PushButton1->setDefault(true);
    connect(PushButton1, &QPushButton::clicked, this, &WIN_Password::PushButton1_Action);

    PushButton2 = new QPushButton(QStringLiteral("Cancel"), this);
    PushButton2->setObjectName("PushButton2");
    PushButton2->setGeometry(322, 160, 80, 20);
    PushButton2->setAutoDefault(false);
    connect(PushButton2, &QPushButton::clicked, this, &WIN_Password::PushButton2_Action);

    TextField1 = new QLineEdit(this);
    TextField1->setObjectName("TextField1");
    TextField1->setGeometry(13, 102, 481, 22);
    TextField1->setEchoMode(QLineEdit::Password);
    // Turns input methods off for the password field, so typed keys go straight into it.
    TextField1->setAttribute(Qt::WA_InputMethodEnabled, false);
    QPalette fieldPalette = TextField1->palette();
    fieldPalette.setColor(QPalette::Text, Qt::black);
    fieldPalette.setColor(QPalette::Base, Qt::white);
    TextField1->setPalette(fieldPalette);

    // The label keeps the window's own text colour, which goes with the window's own background: black
    // would not read on the console's dark one.
    Label1 = new QLabel(QStringLiteral("ENTER YOUR SYSTEM PASSWORD TO STOP OR START SERVICE"), this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(13, 70, 481, 20);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label1->setTextInteractionFlags(Qt::NoTextInteraction);

    // Tab order: OK, Cancel, the field, the label.
    setTabOrder(PushButton1, PushButton2);
    setTabOrder(PushButton2, TextField1);
}

void WIN_Password::ShowModalWithin(QWidget* parent) {
    // Reparents only when needed. Passing windowFlags() keeps the Sheet and frameless flags, which
    // the one-argument setParent would reset.
    if (parent && parentWidget() != parent) setParent(parent, windowFlags());
    setWindowModality(Qt::WindowModal);
    if (parent) {
        const QRect frame = parent->geometry();
        // Centres the sheet across the parent and hangs it from the parent's top. Example: a
        // parent at x 100 that is 1000 wide gives x = 100 + (1000 - 514) / 2 = 343.
        move(frame.left() + (frame.width() - width()) / 2, frame.top());
    }
    show();
    raise();
    activateWindow();
    TextField1->setFocus();
}

void WIN_Password::PushButton1_Action() {
    // Only the first answer counts. A second click, or Escape after OK, sends nothing more.
    if (answered_) return;
    answered_ = true;
    QString typed = TextField1->text();
    TextField1->clear();
    // Without a start/stop sheet there is no one to take the password, so the sheet just closes.
    if (WIN_StartStop* sheet = WIN_StartStop::existing()) sheet->validatePassword(typed);
    else close();
    // The field's copy is gone; wipe ours too rather than leave the system password in freed memory.
    typed.fill(QChar(u'\0'));
}

void WIN_Password::PushButton2_Action() {
    if (answered_) return;
    answered_ = true;
    TextField1->clear();
    // The empty string is the cancel answer. validatePassword closes this sheet and runs nothing.
    if (WIN_StartStop* sheet = WIN_StartStop::existing()) sheet->validatePassword(QString());
    else close();
}

// Routes Escape through the same guard and the same empty answer as the Cancel button.
void WIN_Password::reject() { PushButton2_Action(); }

void WIN_Password::closeEvent(QCloseEvent* event) {
    // Whatever closes the sheet, its text goes with it.
    TextField1->clear();
    QWidget::closeEvent(event);
}
