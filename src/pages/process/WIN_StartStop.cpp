/*
 * Drives the start/stop sheet. It builds the rows from StartStop::rows(), runs one command at a
 * time through the adminServer process, and puts the row's caption back when that command ends.
 * Component rows go straight to startStopService, which sends the tool's START or STOP with the
 * latest login's credentials. The service row first asks WIN_Password for the system password, and
 * validatePassword then runs the service command. currentType doubles as the busy flag: markBusy
 * sets it, adminServer_Completed clears it, and every entry point returns early while it is set.
 */
#include "pages/process/WIN_StartStop.h"

#include "pages/process/AutoRestartPlan.h"
#include "pages/process/StartStopCommands.h"
#include "pages/process/WIN_Password.h"
#include "platform/ProcessRunner.h"
#include "platform/ServerLayout.h"
#include "server/FmServerController.h"
#include "server/InstallFolder.h"
#include "server/PreferencesModule.h"
#include "server/ServerContext.h"
#include "ui/AppContext.h"
#include "ui/Canvas.h"
#include "ui/GT_Btn_Simple.h"
#include "ui/GlobalColor.h"
#include "ui/Images.h"
#include "ui/Labels.h"
#include "ui/OutsideText.h"
#include "ui/SwitchBtn.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QFontMetrics>
#include <QPointer>

namespace {

// The one open sheet. instance() sets it and the destructor clears it.
WIN_StartStop* g_sheet = nullptr;
// A QPointer, so a destroyed context reads as null instead of dangling. Each use below checks it
// first.
QPointer<AppContext> g_context;
// Empty unless useServicePrograms handed some in. validatePassword then falls back to the system's
// programs.
std::optional<Platform::ServerLayout::ServicePrograms> g_servicePrograms;

const QString kInProgress = QStringLiteral("In progress...");
const QColor kCaptionGrey(0xAF, 0xAF, 0xAF);

QLabel* makeLabel(QWidget* parent, const QString& name, QRect geometry, const QString& text, int size,
                  const QColor& color, Qt::Alignment alignment) {
    QLabel* label = Labels::make(parent, name, geometry, text, size, alignment);
    // The design sizes assume a narrower system font: shrink a text that would be cut rather than
    // move the sheet's controls.
    QFont f = label->font();
    // Steps the font down one pixel at a time until the text fits the label's width. It stops at 8
    // pixels even if the text still overflows.
    while (f.pixelSize() > 8 && QFontMetrics(f).horizontalAdvance(text) > geometry.width())
        f.setPixelSize(f.pixelSize() - 1);
    label->setFont(f);
    label->setAutoFillBackground(false);
    label->setFocusPolicy(Qt::NoFocus);
    Labels::setTextColor(label, color);
    return label;
}

using Labels::setTextColor;

// The three engines that the automatic restart starts; only they are tracked as stopped by hand.
bool isRestartedEngine(const QString& key) { return AutoRestart::engines().contains(key); }

void noteStoppedByHand(const QString& key, bool stopped) {
    // Stops for any key other than the automatic restart's engines, so the service and the other
    // components are never reported.
    if (!isRestartedEngine(key)) return;
    if (g_context) emit g_context->stoppedByHand(key, stopped);
}

// A STOP that failed leaves the engine to the automatic restart again.
void noteCommandEnded(const QString& key, const QString& action, bool ok) {
    // A STOP that succeeds keeps the mark set when it was sent. A failed START needs nothing,
    // since sending it already cleared the mark.
    if (!ok && action == QLatin1String("STOP")) noteStoppedByHand(key, false);
}

}  // namespace

WIN_StartStop* WIN_StartStop::instance() {
    if (!g_sheet) {
        // Hangs from the context's window when there is one. Event_Open loads the switch only
        // here, once per new sheet.
        g_sheet = new WIN_StartStop(g_context ? g_context->window.data() : nullptr);
        g_sheet->Event_Open();
    }
    return g_sheet;
}

WIN_StartStop* WIN_StartStop::existing() { return g_sheet; }

void WIN_StartStop::useContext(AppContext* context) { g_context = context; }

void WIN_StartStop::useServicePrograms(std::optional<Platform::ServerLayout::ServicePrograms> programs) {
    g_servicePrograms = std::move(programs);
}

WIN_StartStop::WIN_StartStop(QWidget* parent) : QWidget(parent, Qt::Sheet | Qt::FramelessWindowHint) {
    Layout();
    CreateControls();
}

WIN_StartStop::~WIN_StartStop() {
    // Cleared first, so instance() builds a new sheet even while this one is still being torn
    // down.
    if (g_sheet == this) g_sheet = nullptr;
    if (adminServer && adminServer->isRunning()) {
        // A command still running is left to finish; its end touches nothing of this sheet.
        adminServer->disconnect(this);
        // Moved under the application, so the process is not deleted along with this sheet's
        // children.
        adminServer->setParent(QCoreApplication::instance());
        const QString key = currentType;
        const QString action = currentAction_;
        Platform::AsyncProcess* shell = adminServer;
        // Copies the key and the action, because the sheet's own fields are gone by the time the
        // process ends. When it ends, it settles the hand-stopped mark and frees the process.
        connect(shell, &Platform::AsyncProcess::completed, shell, [shell, key, action](int exitCode, const QByteArray&) {
            noteCommandEnded(key, action, exitCode == 0);
            shell->deleteLater();
        });
    }
}

void WIN_StartStop::Layout() {
    setObjectName("WIN_StartStop");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString());
    setFixedSize(kWidth, kHeight);
    setMinimumSize(kWidth, kHeight);
    // Made unseen; only the server console shows it.
    setVisible(false);
}

void WIN_StartStop::CreateControls() {
    _CreateControls0();
    _CreateControls1();
}

void WIN_StartStop::_CreateControls0() {
    CNV_Background = new Canvas(this);
    CNV_Background->setObjectName("CNV_Background");
    CNV_Background->setAttribute(Qt::WA_OpaquePaintEvent);
    CNV_Background->setGeometry(0, 0, kWidth, kHeight);
    CNV_Background->onPaint = [this](QPainter& g) { CNV_Background_Paint(g); };

    CNV_Logo = new Canvas(CNV_Background);
    CNV_Logo->setObjectName("CNV_Logo");
    CNV_Logo->setGeometry(125, 14, 50, 50);
    CNV_Logo->setAttribute(Qt::WA_TranslucentBackground);
    CNV_Logo->onPaint = [this](QPainter& g) { CNV_Logo_Paint(g); };

    LBL_AppName = makeLabel(CNV_Background, "LBL_AppName", QRect(20, 66, 258, 20),
                            QStringLiteral("START/STOP COMMANDS"), 14, Qt::white, Qt::AlignHCenter);
    // CLOSE is a label, not a button. The event filter installed next turns its mouse events into
    // hover and close actions.
    BTN_SendCancel1 = makeLabel(CNV_Background, "BTN_SendCancel1", QRect(0, 511, 300, 33), QStringLiteral("CLOSE"),
                                14, QColor(0xAB, 0xAB, 0xAB), Qt::AlignHCenter);
    BTN_SendCancel1->installEventFilter(this);

    auto makeButton = [this](bool stop, int number) {
        const StartStop::Row* row = nullptr;
        for (const StartStop::Row& r : StartStop::rows())
            if (r.buttonNumber == number) row = &r;
        auto* b = new GT_Btn_Simple(CNV_Background);
        b->setObjectName(QStringLiteral("GT_Btn_%1%2").arg(stop ? "Stop" : "Start").arg(number));
        b->gt_icon = stop ? Images::IMG_Close() : Images::IMG_Resume();
        // Stop buttons sit at x 30 and start buttons at x 55. The height comes from the row's
        // buttonTop, for example 170 for number 2.
        b->setGeometry(stop ? 30 : 55, row->buttonTop, 20, 20);
        b->setAttribute(Qt::WA_TranslucentBackground);
        b->setFocusPolicy(Qt::NoFocus);
        // Open: the stop buttons are red, the start buttons green.
        if (stop)
            b->setColor(GlobalColor::color(GlobalColor::red), GlobalColor::color(GlobalColor::red_over));
        else
            b->setColor(GlobalColor::color(GlobalColor::green), GlobalColor::color(GlobalColor::green_over));
        const QString key = row->key;
        // Number 1 is the service row, whose handlers ask for the system password before anything
        // runs. Every other row sends its key's START or STOP directly.
        if (number == 1) {
            b->onAction = [this, stop] { return stop ? GT_Btn_Stop1_Action() : GT_Btn_Start1_Action(); };
        } else {
            b->onAction = [this, stop, key] {
                startStopService(key, stop ? QStringLiteral("STOP") : QStringLiteral("START"));
                return false;
            };
        }
        (stop ? stops_ : starts_)[number] = b;
        return b;
    };
    auto makeCaption = [this](const QString& key) {
        const StartStop::Row* row = StartStop::rowOf(key);
        // The label's objectName is the row's label field, which is how captionOf finds it again
        // later.
        return makeLabel(CNV_Background, row->label, QRect(86, row->captionTop, 185, 20), row->caption, 12,
                         kCaptionGrey, Qt::AlignLeft);
    };

    GT_Btn_Stop1 = makeButton(true, 1);
    GT_Btn_Start1 = makeButton(false, 1);
    LBL_filemakerService = makeCaption(StartStop::kServiceKey);
    LBL_adminserver = makeCaption("ADMINSERVER");
    LBL_fmse = makeCaption("FMSE");
    LBL_serverProgressive = makeCaption("FMSIB");
    LBL_xdbc = makeCaption("XDBC");
    LBL_wpe = makeCaption("WPE");
    LBL_dataapi = makeCaption("FMDAPI");
    GT_Btn_Start2 = makeButton(false, 2);
    GT_Btn_Stop2 = makeButton(true, 2);
    GT_Btn_Start3 = makeButton(false, 3);
    GT_Btn_Stop3 = makeButton(true, 3);
    GT_Btn_Start4 = makeButton(false, 4);
    GT_Btn_Stop4 = makeButton(true, 4);
    GT_Btn_Start5 = makeButton(false, 5);
    GT_Btn_Stop5 = makeButton(true, 5);
    GT_Btn_Start6 = makeButton(false, 6);
    GT_Btn_Stop6 = makeButton(true, 6);
    GT_Btn_Start7 = makeButton(false, 7);
    GT_Btn_Stop7 = makeButton(true, 7);
    LBL_filemakerService1 = makeLabel(CNV_Background, "LBL_filemakerService1", QRect(30, 116, 185, 20),
                                      QStringLiteral("SERVICES"), 10, kCaptionGrey, Qt::AlignLeft);
    LBL_filemakerService2 = makeLabel(CNV_Background, "LBL_filemakerService2", QRect(30, 254, 185, 20),
                                      QStringLiteral("PROCESSES"), 10, kCaptionGrey, Qt::AlignLeft);
    GT_Btn_Start8 = makeButton(false, 8);
    GT_Btn_Stop8 = makeButton(true, 8);
    LBL_httpserver = makeCaption("HTTPSERVER");

    // Gives CLOSE its idle colour, the same one the mouse-exit handler restores.
    BTN_SendCancel1_Open();
}

void WIN_StartStop::_CreateControls1() {
    SW_AutoRestart = new SwitchBtn(CNV_Background);
    SW_AutoRestart->setObjectName("SW_AutoRestart");
    SW_AutoRestart->setGeometry(36, 474, 32, 15);
    connect(SW_AutoRestart, &SwitchBtn::change, this, &WIN_StartStop::SW_AutoRestart_change);

    LBL_filemakerService3 = makeLabel(CNV_Background, "LBL_filemakerService3", QRect(30, 451, 185, 20),
                                      QStringLiteral("AUTO RESTART"), 10, kCaptionGrey, Qt::AlignLeft);
    LBL_fmse1 = makeLabel(CNV_Background, "LBL_fmse1", QRect(87, 471, 206, 20),
                          QStringLiteral("Restart process if failure is detected"), 12, kCaptionGrey, Qt::AlignLeft);

    // A child of the sheet, so it normally goes with it. The destructor rehomes it when a command
    // is still running.
    adminServer = new Platform::AsyncProcess(this);
    adminServer->setObjectName("adminServer");
    connect(adminServer, &Platform::AsyncProcess::completed, this, &WIN_StartStop::adminServer_Completed);
}

GT_Btn_Simple* WIN_StartStop::stopButton(int number) const {
    // Any number outside 1 to 8 gives null.
    return number >= 1 && number <= 8 ? stops_[number] : nullptr;
}

GT_Btn_Simple* WIN_StartStop::startButton(int number) const {
    return number >= 1 && number <= 8 ? starts_[number] : nullptr;
}

QLabel* WIN_StartStop::captionOf(const QString& key) const {
    const StartStop::Row* row = StartStop::rowOf(key);
    // Searches only the background's direct children, which is where makeCaption puts the
    // captions. An empty or unknown key gives null, so callers can pass currentType while idle.
    return row ? CNV_Background->findChild<QLabel*>(row->label, Qt::FindDirectChildrenOnly) : nullptr;
}

void WIN_StartStop::ShowModalWithin(QWidget* parent) {
    // Keeps the Sheet and frameless flags across the reparent, as WIN_Password does.
    if (parent && parentWidget() != parent) setParent(parent, windowFlags());
    setWindowModality(Qt::WindowModal);
    // Like a sheet: centred across the parent, hanging from its top.
    if (parent) {
        const QRect frame = parent->geometry();
        move(frame.left() + (frame.width() - width()) / 2, frame.top());
    }
    show();
    raise();
    activateWindow();
}

// ---- painting -----------------------------------------------------------------------------------------

void WIN_StartStop::CNV_Background_Paint(QPainter& g) {
    const int w = CNV_Background->width();
    const int h = CNV_Background->height();
    // Three layers: the mid background everywhere, a dark 100-pixel band behind the logo and
    // title, and a red 30-pixel bar along the bottom under the CLOSE label.
    g.fillRect(QRect(0, 0, w, h), GlobalColor::color(GlobalColor::background_mid));
    g.fillRect(QRect(0, 0, w, 100), GlobalColor::color(GlobalColor::background_dark));
    g.fillRect(QRect(0, h - 30, w, 30), GlobalColor::color(GlobalColor::red));
}

void WIN_StartStop::CNV_Logo_Paint(QPainter& g) {
    Images::drawScaled(g, Images::IMG_logo(), QRect(0, 0, CNV_Logo->width(), CNV_Logo->height()));
}

// ---- "CLOSE" ------------------------------------------------------------------------------------------

void WIN_StartStop::BTN_SendCancel1_Open() {
    setTextColor(BTN_SendCancel1, Labels::textOnRedBar(false));
}

bool WIN_StartStop::BTN_SendCancel1_MouseDown(int, int) {
    // No question, whatever runs: a running command is left to finish on its own.
    close();
    return false;
}

void WIN_StartStop::BTN_SendCancel1_MouseEnter() {
    setTextColor(BTN_SendCancel1, Labels::textOnRedBar(true));
    BTN_SendCancel1->setCursor(Qt::PointingHandCursor);
}

void WIN_StartStop::BTN_SendCancel1_MouseExit() {
    setTextColor(BTN_SendCancel1, Labels::textOnRedBar(false));
    BTN_SendCancel1->setCursor(Qt::ArrowCursor);
}

bool WIN_StartStop::eventFilter(QObject* watched, QEvent* event) {
    // Swallows the event only when buttonEvent reports it handled it. Everything else goes on to
    // QWidget's filter.
    if (watched == BTN_SendCancel1 &&
        Labels::buttonEvent(
            event, [this](int x, int y) { BTN_SendCancel1_MouseDown(x, y); }, [this] { BTN_SendCancel1_MouseEnter(); },
            [this] { BTN_SendCancel1_MouseExit(); }))
        return true;
    return QWidget::eventFilter(watched, event);
}

// ---- commands -----------------------------------------------------------------------------------------

void WIN_StartStop::markBusy(const QString& key) {
    // Set before anything else, so a click during the command is refused. The caption's text is
    // saved so the end of the command can restore it.
    currentType = key;
    if (QLabel* caption = captionOf(key)) {
        currentLabel = caption->text();
        caption->setText(kInProgress);
    }
}

void WIN_StartStop::startStopService(const QString& key, const QString& action) {
    // One command at a time: a click while another runs is dropped without any message.
    if (!currentType.isEmpty()) return;
    markBusy(key);
    currentAction_ = action;
    // The mark is set before sending, so the automatic restart leaves the engine alone while its
    // STOP runs. A failed STOP clears the mark again when it ends.
    if (action == QLatin1String("STOP")) noteStoppedByHand(key, true);
    else noteStoppedByHand(key, false);

    // Read afresh for each command: the install folder and the credentials of the latest login.
    const std::optional<AppContext::Credentials> credentials =
        g_context ? g_context->currentCredentials() : std::nullopt;
    const QString folder = FmServerModule::ServerContext::instance().folderURL;
    // Both refusals still pass through failWithoutStart, so the busy caption and currentType are
    // reset as if a command had failed.
    if (!credentials || credentials->username.isEmpty()) {
        failWithoutStart(QStringLiteral("The command was not sent: no administrator name and password from a "
                                        "login."));
        return;
    }
    if (!FmServerModule::InstallFolder::isUsable(folder)) {
        failWithoutStart(folder.isEmpty()
                             ? QStringLiteral("The command was not sent: the server's install folder is not known.")
                             : QStringLiteral("The command was not sent: the server's install folder \"%1\" is "
                                              "not an absolute path.")
                                   .arg(FmServerModule::InstallFolder::unescape(folder)));
        return;
    }
    // For example, STOP of FMSE as admin runs the tool with STOP FMSE -y -u admin -p followed by
    // the password.
    adminServer->start(FmServerModule::InstallFolder::fmsadminProgram(folder),
                       StartStop::componentArguments(action, key, credentials->username, credentials->password));
}

bool WIN_StartStop::GT_Btn_Stop1_Action() {
    // Busy: nothing is asked or run.
    if (!currentType.isEmpty()) return true;
    // Remembered until the password sheet answers, because validatePassword needs the verb but
    // only receives the password.
    currentStartStop = QStringLiteral("stop");
    WIN_Password::instance()->ShowModalWithin(this);
    return false;
}

bool WIN_StartStop::GT_Btn_Start1_Action() {
    if (!currentType.isEmpty()) return true;
    currentStartStop = QStringLiteral("start");
    WIN_Password::instance()->ShowModalWithin(this);
    return false;
}

void WIN_StartStop::validatePassword(const QString& systemPassword) {
    // The password sheet closes for both OK and cancel, before anything else happens.
    if (WIN_Password* sheet = WIN_Password::existing()) sheet->close();
    // Cancel: nothing was marked busy, so there is nothing to undo.
    if (systemPassword.isEmpty()) return;
    markBusy(StartStop::kServiceKey);
    currentAction_ = currentStartStop;
    Platform::ServerLayout::Command command = Platform::ServerLayout::serviceCommand(
        currentStartStop, systemPassword, g_servicePrograms.value_or(Platform::ServerLayout::servicePrograms()));
    adminServer->start(command.program, command.arguments, command.input);
    // Overwrites this function's copy of the input after start returns.
    command.input.fill('\0');
}

void WIN_StartStop::failWithoutStart(const QString& reason) {
    // Reported later, like the end of a command, so the caller sees the busy caption first. The reason
    // stands in for the output that no command produced.
    QPointer<WIN_StartStop> self(this);
    // Queued, so the reason is shown after the caller has returned and the "In progress..."
    // caption has been set. The QPointer makes it do nothing if the sheet was closed in between.
    QMetaObject::invokeMethod(
        this, [self, reason] { if (self) self->adminServer_Completed(-1, reason.toUtf8()); }, Qt::QueuedConnection);
}

void WIN_StartStop::adminServer_Completed(int exitCode, const QByteArray& output) {
    // The order matters. The caption and the bookkeeping use currentType and currentAction_, so
    // they run before those are cleared.
    if (QLabel* caption = captionOf(currentType)) caption->setText(currentLabel);
    noteCommandEnded(currentType, currentAction_, exitCode == 0);
    currentLabel.clear();
    currentType.clear();
    currentAction_.clear();
    // Success shows nothing. The caption has already been restored.
    if (exitCode == 0) return;
    // A program that never started has no output: say which one, and why.
    QString text = QString::fromUtf8(output);
    // No output, either from a program that never started or from one that printed nothing: the
    // process's own start failure is shown instead.
    if (text.isEmpty()) text = adminServer->startFailure();
    showFailure(text);
}

void WIN_StartStop::showFailure(const QString& output) {
    // Parented to the sheet and window-modal, so it blocks only the sheet. It deletes itself on
    // close.
    auto* box = new QMessageBox(QMessageBox::NoIcon, QString(), output, QMessageBox::Ok, this);
    box->setObjectName("StartStopFailureMessage");
    // The tool's output is shown as it is: text in angle brackets is no markup.
    OutsideText::plain(box);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

// ---- automatic restart --------------------------------------------------------------------------------

void WIN_StartStop::Event_Open() {
    bool on = false;
    try {
        // A missing or unreadable preference counts as off.
        on = PreferencesModule::Preferences().Get(QStringLiteral("autorestartprocess")).toBool();
    } catch (...) {
        on = false;
    }
    // The false argument sets the switch without its change event, so opening does not write the
    // preference back or emit autorestartSwitched.
    SW_AutoRestart->setValue(on, false);
}

void WIN_StartStop::SW_AutoRestart_change() {
    const bool on = SW_AutoRestart->value;
    // Tells the context first, then stores the choice for the next sheet's Event_Open.
    if (g_context) emit g_context->autorestartSwitched(on);
    PreferencesModule::Preferences().Set(QStringLiteral("autorestartprocess"), on);
}
