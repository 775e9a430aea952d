/*
 * Builds the actions panel of the server console page and turns its presses into work. Database
 * buttons (open, close, pause, resume) hand the page a CommandPress holding the selected databases
 * their state allows. Verify runs the admin tool on the selected files after a short delay and
 * under a time limit. Restart, FMSE restart and stop are first armed on a CONFIRM/CANCEL bar,
 * while start runs at once. All four server commands run as separate processes and share the
 * `shellProgress` flag, so only one runs at a time. Each completion handler restores its captions
 * and colours, clears the flag, then refreshes the page and reports a non-zero exit.
 */
#include "pages/console/ConsoleCommands.h"

#include "pages/console/CTN_ServerModel.h"
#include "pages/console/ConsoleDatabases.h"
#include "pages/console/ConsoleLogic.h"
#include "platform/ProcessRunner.h"
#include "server/FmServerController.h"
#include "server/InstallFolder.h"
#include "server/ServerContext.h"
#include "ui/Anchors.h"
#include "ui/Canvas.h"
#include "ui/Extensions.h"
#include "ui/GT_Btn_Simple.h"
#include "ui/GlobalColor.h"
#include "ui/Images.h"
#include "ui/Labels.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

using namespace ServerConsole;
namespace GC = GlobalColor;

namespace {

// The panel's rectangle in page design coordinates. Buttons and labels are placed by page
// rectangles shifted by its top-left, so OPEN at (678, 263) lands at (20, 52) inside the panel.
const QRect kActionsPanel(658, 211, 379, 269);
const QColor kGrey(0x22, 0x22, 0x22);
// Time between a VERIFY press and the tool starting. A press on the same files during it, or while
// the tool runs, counts as the same press.
constexpr int kVerifyDelayMs = 2000;

// A function-local static that tests can change through setVerifyLimitForTests. Each verification
// reads it when its tool starts.
std::chrono::milliseconds& verifyLimit() {
    static std::chrono::milliseconds limit = ConsoleCommands::kVerifyLimit;
    return limit;
}

QColor c(GC::Color value) { return GC::color(value); }

using Labels::pixelFont;
using Labels::setTextColor;

// The server version, read from the shared ServerContext on every call; actionWord picks its
// command word by it.
int serverVersion() { return FmServerModule::ServerContext::instance().FMVersion; }

}  // namespace

// The panel canvas and its widgets are children of the page, while this object and its processes
// and timer belong to the page as a QObject. The panel is locked to the right and bottom edges
// against the page's 1057×500 design size.
ConsoleCommands::ConsoleCommands(CTN_ServerModel& page, const ConsoleDatabases& databases)
    : QObject(&page), page_(page), databases_(databases) {
    setObjectName("ConsoleCommands");
    CNV_ActionsBackground = new Canvas(&page);
    CNV_ActionsBackground->setObjectName("CNV_ActionsBackground");
    CNV_ActionsBackground->setGeometry(kActionsPanel);
    CNV_ActionsBackground->setFocusPolicy(Qt::NoFocus);
    Anchors::lock(CNV_ActionsBackground, Qt::RightEdge | Qt::BottomEdge,
                  QSize(CTN_ServerModel::kDesignWidth, CTN_ServerModel::kDesignHeight));
    CNV_ActionsBackground->onPaint = [this](QPainter& g) { CNV_ActionsBackground_Paint(g); };
    CNV_ActionsBackground->onMouseDown = [](int, int) { return false; };

    // Makes one panel button from its page rectangle, converted to panel coordinates, with its
    // resting and hover colours.
    auto button = [this](const char* name, QRect pageRect, const QString& title, const QPixmap& icon,
                         GC::Color tint, GC::Color over) {
        auto* b = new GT_Btn_Simple(CNV_ActionsBackground);
        b->setObjectName(name);
        b->gt_title = title;
        b->gt_icon = icon;
        b->setFocusPolicy(Qt::NoFocus);
        b->setGeometry(pageRect.translated(-kActionsPanel.topLeft()));
        Anchors::lock(b, Anchors::kLeftTop, kActionsPanel.size());
        b->setColor(c(tint), c(over));
        return b;
    };
    GT_Btn_Open = button("GT_Btn_Open", QRect(678, 263, 50, 50), "OPEN", Images::IMG_Open(), GC::green, GC::green_over);
    GT_Btn_Open->onAction = [this] { return GT_Btn_Open_Action(); };
    GT_Btn_Close = button("GT_Btn_Close", QRect(740, 263, 50, 50), "CLOSE", Images::IMG_Close(), GC::red, GC::red_over);
    GT_Btn_Close->onAction = [this] { return GT_Btn_Close_Action(); };
    GT_Btn_Pause = button("GT_Btn_Pause", QRect(823, 263, 50, 50), "PAUSE", Images::IMG_Pause(), GC::jaune, GC::jaune_over);
    GT_Btn_Pause->onAction = [this] { return GT_Btn_Pause_Action(); };
    GT_Btn_Resume = button("GT_Btn_Resume", QRect(885, 263, 50, 50), "RESUME", Images::IMG_Resume(), GC::blue, GC::blue_over);
    GT_Btn_Resume->onAction = [this] { return GT_Btn_Resume_Action(); };
    GT_Btn_Verify = button("GT_Btn_Verify", QRect(959, 263, 64, 50), "VERIFY", Images::IMG_Verify(), GC::violet,
                           GC::violet_over);
    GT_Btn_Verify->onAction = [this] { return GT_Btn_Verify_Action(); };
    GT_Btn_Restart = button("GT_Btn_Restart", QRect(678, 377, 81, 50), "RESTART SERVER", Images::IMG_Refresh(), GC::jaune,
                            GC::jaune_over);
    GT_Btn_Restart->onAction = [this] { return GT_Btn_Restart_Action(); };
    GT_Btn_Stop = button("GT_Btn_Stop", QRect(876, 377, 64, 50), "STOP", Images::IMG_Close(), GC::red, GC::red_over);
    GT_Btn_Stop->onAction = [this] { return GT_Btn_Stop_Action(); };
    GT_Btn_Start = button("GT_Btn_Start", QRect(955, 377, 64, 50), "START", Images::IMG_Resume(), GC::green, GC::green_over);
    GT_Btn_Start->onAction = [this] { return GT_Btn_Start_Action(); };
    GT_Btn_Restart1 = button("GT_Btn_Restart1", QRect(771, 377, 80, 50), "RESTART FMSE", Images::IMG_Refresh(), GC::blue,
                             GC::blue_over);
    GT_Btn_Restart1->onAction = [this] { return GT_Btn_Restart1_Action(); };

    // CONFIRM and CANCEL are plain labels acting as buttons. They stay hidden until
    // armConfirmation, and this object's eventFilter handles their clicks and hover.
    auto confirmLabel = [this](const char* name, QRect pageRect, const QString& text) {
        auto* l = new QLabel(text, CNV_ActionsBackground);
        l->setObjectName(name);
        l->setFont(pixelFont(page_.font(), 12));
        l->setAlignment(Qt::AlignCenter);
        l->setAttribute(Qt::WA_TranslucentBackground);
        l->setGeometry(pageRect.translated(-kActionsPanel.topLeft()));
        Anchors::lock(l, Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge, kActionsPanel.size());
        l->setVisible(false);
        l->installEventFilter(this);
        return l;
    };
    BTN_SendConfirm = confirmLabel("BTN_SendConfirm", QRect(856, 445, 175, 24), QStringLiteral("CONFIRM"));
    BTN_SendCancel = confirmLabel("BTN_SendCancel", QRect(668, 445, 175, 24), QStringLiteral("CANCEL"));
    // Starting text colours for the not-hovered state, matching what eventFilter restores on
    // Leave.
    setTextColor(BTN_SendConfirm, Labels::textOnGreenBar(false));
    setTextColor(BTN_SendCancel, Labels::textOnRedBar(false));

    // Each tool run gets its own process owned by this object. Its `completed` signal, carrying
    // the exit code and output, is forwarded to the member handler `done`.
    auto shell = [this](const char* name, void (ConsoleCommands::*done)(int, const QByteArray&)) {
        auto* s = new Platform::AsyncProcess(this);
        s->setObjectName(name);
        connect(s, &Platform::AsyncProcess::completed, this,
                [this, done](int code, const QByteArray& out) { (this->*done)(code, out); });
        return s;
    };
    // Four server commands, each with its own process, all guarded by `shellProgress`.
    // Verification has its own process, guarded instead by the VERIFY button's "Checking" caption.
    restartServerShell = shell("restartServer", &ConsoleCommands::restartServer_Completed);
    stopServer = shell("stopServer", &ConsoleCommands::stopServer_Completed);
    startServer = shell("startServer", &ConsoleCommands::startServer_Completed);
    restartFMSE = shell("restartFMSE", &ConsoleCommands::restartFMSE_Completed);
    verifyShell = shell("verifyShell", &ConsoleCommands::verifyEnded);

    // Single shot: a VERIFY press starts it, and its timeout runs the tool once.
    verifyTimer = new QTimer(this);
    verifyTimer->setObjectName("verifyTimer");
    verifyTimer->setSingleShot(true);
    verifyTimer->setInterval(kVerifyDelayMs);
    connect(verifyTimer, &QTimer::timeout, this, &ConsoleCommands::verifyDatabase);

    // Database buttons follow the selection from the start: hidden while no row is selected.
    showDatabaseButtons();
}

// Only the two confirmation labels are handled; any other object passes through. A left press runs
// the label's handler and is consumed. Enter and Leave only change the text colour and cursor, and
// are passed on.
bool ConsoleCommands::eventFilter(QObject* watched, QEvent* event) {
    if (watched != BTN_SendConfirm && watched != BTN_SendCancel) return QObject::eventFilter(watched, event);
    auto* label = static_cast<QLabel*>(watched);
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == BTN_SendConfirm) BTN_SendConfirm_MouseDown();
        else BTN_SendCancel_MouseDown();
        return true;
    }
    // CONFIRM lies on the green bar, CANCEL on the red one.
    auto barText = [label, this](bool hovered) {
        return label == BTN_SendConfirm ? Labels::textOnGreenBar(hovered) : Labels::textOnRedBar(hovered);
    };
    if (type == QEvent::Enter) {
        setTextColor(label, barText(true));
        label->setCursor(Qt::PointingHandCursor);
    } else if (type == QEvent::Leave) {
        setTextColor(label, barText(false));
        label->setCursor(Qt::ArrowCursor);
    }
    return QObject::eventFilter(watched, event);
}

// Each flag turns on if any selected row's status allows that command; the match ignores case. One
// NORMAL row plus one CLOSED row lights OPEN, CLOSE and PAUSE and leaves RESUME grey.
void ConsoleCommands::selectionChanged(const QStringList& statuses) {
    showOpen = showClose = showPause = showResume = false;
    for (const QString& status : statuses) {
        if (status.compare(QLatin1String("NORMAL"), Qt::CaseInsensitive) == 0) showClose = showPause = true;
        if (status.compare(QLatin1String("CLOSED"), Qt::CaseInsensitive) == 0) showOpen = true;
        if (status.compare(QLatin1String("PAUSED"), Qt::CaseInsensitive) == 0) showResume = showClose = true;
    }
    // A grey button stays visible and clickable; its action is stopped by the matching `show…`
    // flag instead.
    auto tint = [](GT_Btn_Simple* b, bool on, GC::Color color, GC::Color over) {
        if (on) b->setColor(c(color), c(over));
        else b->setColor(kGrey, kGrey);
    };
    tint(GT_Btn_Open, showOpen, GC::green, GC::green_over);
    tint(GT_Btn_Close, showClose, GC::red, GC::red_over);
    tint(GT_Btn_Pause, showPause, GC::jaune, GC::jaune_over);
    tint(GT_Btn_Resume, showResume, GC::blue, GC::blue_over);
    showDatabaseButtons();
    CNV_ActionsBackground->update();
}

// Verify is hidden together with the four state commands whenever the selection is empty.
void ConsoleCommands::showDatabaseButtons() {
    const bool any = databases_.selectedCount() > 0;
    for (GT_Btn_Simple* b : {GT_Btn_Open, GT_Btn_Close, GT_Btn_Resume, GT_Btn_Verify, GT_Btn_Pause}) b->setVisible(any);
}

// No value keeps the last known state and only reapplies the tints. true stores "running"; false
// clears it.
void ConsoleCommands::showServerState(const std::optional<bool>& running) {
    if (running) serverStatus = *running ? QStringLiteral("running") : QString();
    setStartStopTints();
}

// Unlike setStartStopTints, both START and STOP are coloured here. STOP still does nothing,
// because its action needs "running".
void ConsoleCommands::forgetServerState() {
    serverStatus.clear();
    GT_Btn_Start->setColor(c(GC::green), c(GC::green_over));
    GT_Btn_Stop->setColor(c(GC::red), c(GC::red_over));
}

// Only the exact text "running" counts as a running server; anything else, empty included, greys
// STOP.
void ConsoleCommands::setStartStopTints() {
    if (serverStatus == QLatin1String("running")) {
        GT_Btn_Start->setColor(kGrey, kGrey);
        GT_Btn_Stop->setColor(c(GC::red), c(GC::red_over));
    } else {
        GT_Btn_Start->setColor(c(GC::green), c(GC::green_over));
        GT_Btn_Stop->setColor(kGrey, kGrey);
    }
}

// ---- database commands --------------------------------------------------------------------------------

bool ConsoleCommands::GT_Btn_Open_Action() {
    // Gated by the flag from selectionChanged, so a grey button sends nothing. All four state
    // actions return false.
    if (showOpen) serverActions(QStringLiteral("open"));
    return false;
}
bool ConsoleCommands::GT_Btn_Close_Action() {
    if (showClose) serverActions(QStringLiteral("close"));
    return false;
}
bool ConsoleCommands::GT_Btn_Pause_Action() {
    if (showPause) serverActions(QStringLiteral("pause"));
    return false;
}
bool ConsoleCommands::GT_Btn_Resume_Action() {
    if (showResume) serverActions(QStringLiteral("resume"));
    return false;
}

void ConsoleCommands::serverActions(const QString& command) {
    // An empty word means the command has none for this server version, and nothing is pressed.
    const QString word = actionWord(command, serverVersion());
    if (word.isEmpty()) return;
    // What the press acts on is taken now: a click on another row meanwhile changes nothing of it. Only
    // databases whose state the command applies to are taken.
    QVector<ConsoleDatabases::Target> targets;
    // A target whose status can no longer be read is dropped, as is one whose state the command
    // does not apply to.
    for (const ConsoleDatabases::Target& target : databases_.selectedTargets())
        if (const std::optional<QString> status = databases_.statusOf(target); status && stateAllows(command, *status))
            targets.push_back(target);
    // No remaining target means no press. Otherwise the page sends it now or queues it behind the
    // exchange under way.
    if (targets.isEmpty()) return;
    page_.press(CommandPress{command, word, targets});
}

bool ConsoleCommands::GT_Btn_Verify_Action() {
    // The files are taken at the press: a click on another row before the tool runs changes nothing.
    const QStringList files = databases_.selectedColumn(1);
    // "Checking" lasts from the press until verifyEnded, or until verifyDatabase gives up.
    if (GT_Btn_Verify->gt_title == QLatin1String("Checking")) {
        // The same files again are the same press; others are not verified, and the box says so.
        if (!files.isEmpty() && files != verifyFiles_)
            page_.showMessage("VerifyBusyMessage",
                              QStringLiteral("Another verification is still running: this one was not started."));
        return false;
    }
    if (files.isEmpty()) return false;
    // The files and the orange "Checking" caption hold until the tool ends, so the verification
    // stays marked as busy the whole time.
    verifyFiles_ = files;
    GT_Btn_Verify->setColor(c(GC::orange), c(GC::orange));
    GT_Btn_Verify->setTitle(QStringLiteral("Checking"));
    verifyTimer->start();
    return false;
}

void ConsoleCommands::verifyDatabase() {
    // Kept until the verification has ended: a press on the same files meanwhile is the same press.
    const QStringList files = verifyFiles_;
    QString name, password;
    const QString folder = FmServerModule::ServerContext::instance().folderURL;
    // With no files, no login, or an install folder not yet usable, the button silently returns to
    // VERIFY and no tool runs.
    if (files.isEmpty() || !page_.credentials(name, password) || !FmServerModule::InstallFolder::isUsable(folder)) {
        verifyFiles_.clear();
        GT_Btn_Verify->setTitle(QStringLiteral("VERIFY"));
        GT_Btn_Verify->setColor(c(GC::violet), c(GC::violet_over));
        return;
    }
    verifyShell->start(FmServerModule::InstallFolder::fmsadminProgram(folder),
                       FmServerModule::FmsadminArgs::verify(files, name, password));
    // Each run gets a new number, so a limit timer left over from an earlier run cannot kill a
    // later one.
    const quint64 run = ++verifyRun_;
    // Once the limit passes, a run that is both current and still going is killed.
    QTimer::singleShot(verifyLimit(), this, [this, run] {
        if (run == verifyRun_ && verifyShell->isRunning()) verifyShell->kill();
    });
}

void ConsoleCommands::setVerifyLimitForTests(std::chrono::milliseconds limit) {
    // Zero or negative restores the default limit.
    verifyLimit() = limit.count() > 0 ? limit : kVerifyLimit;
}

// Clears the files, so a later press on them is a new verification. The page is refreshed whatever
// the exit code.
void ConsoleCommands::verifyEnded(int exitCode, const QByteArray& output) {
    verifyFiles_.clear();
    page_.updateData();
    GT_Btn_Verify->setTitle(QStringLiteral("VERIFY"));
    GT_Btn_Verify->setColor(c(GC::violet), c(GC::violet_over));
    // A failure shows the tool's trimmed output, or a fixed text when it printed nothing.
    if (exitCode != 0) {
        const QString text = QString::fromUtf8(output).trimmed();
        page_.showMessage("VerifyMessage", text.isEmpty() ? QStringLiteral("The verification failed.") : text);
    }
}

// ---- server commands ----------------------------------------------------------------------------------

void ConsoleCommands::CNV_ActionsBackground_Paint(QPainter& g) {
    // Header bands at y 0–30 and 120–150 hold the two titles. The first title carries the count of
    // selected databases.
    const qreal W = CNV_ActionsBackground->width();
    const qreal H = CNV_ActionsBackground->height();
    const int n = databases_.selectedCount();
    g.fillRect(QRectF(0, 0, W, H), c(GC::background_mid));
    g.fillRect(QRectF(0, 0, W, 30), c(GC::background_dark));
    g.fillRect(QRectF(0, 120, W, 30), c(GC::background_dark));
    g.setFont(pixelFont(g.font(), 14));
    g.setPen(c(GC::text_primary));
    Extensions::DrawStringWithCounter(g, QStringLiteral("DATABASES COMMANDS"), QString::number(n), 10, 20, 0,
                                      c(GC::text_primary), c(GC::blue), 10);
    Extensions::DrawStringCenter(g, QStringLiteral("SERVER COMMANDS"), 140);
    g.setFont(pixelFont(g.font(), 12));
    // With no selection, a hint stands in place of the hidden database buttons.
    if (n == 0) {
        g.setPen(c(GC::text_secondary));
        Extensions::DrawStringCenter(g, QStringLiteral("Select one or more databases"), 60);
        Extensions::DrawStringCenter(g, QStringLiteral("to display the available commands"), 80);
    }
    // The red (left) and green (right) bars sit 35 px above the bottom, under the CANCEL and
    // CONFIRM labels. They show only while a confirmation is armed.
    if (!confirmType.isEmpty()) {
        g.fillRect(QRectF(W / 2 + 10, H - 35, W / 2 - 20, 25), c(GC::green));
        g.fillRect(QRectF(10, H - 35, W / 2 - 20, 25), c(GC::red));
    }
}

// A later arm replaces an earlier one: the last button pressed decides what CONFIRM runs.
void ConsoleCommands::armConfirmation(const QString& type, const QString& text) {
    confirmType = type;
    BTN_SendCancel->setVisible(true);
    BTN_SendConfirm->setText(text);
    BTN_SendConfirm->setVisible(true);
    CNV_ActionsBackground->update();
}

bool ConsoleCommands::GT_Btn_Restart_Action() {
    armConfirmation(QStringLiteral("restartServer"), QStringLiteral("CONFIRM SERVER RESTART"));
    return false;
}

bool ConsoleCommands::GT_Btn_Restart1_Action() {
    armConfirmation(QStringLiteral("restartFMSE"), QStringLiteral("CONFIRM FMSE RESTART"));
    return false;
}

// STOP arms only while the last known state is running.
bool ConsoleCommands::GT_Btn_Stop_Action() {
    if (serverStatus == QLatin1String("running"))
        armConfirmation(QStringLiteral("stopServer"), QStringLiteral("CONFIRM SERVER STOP"));
    return false;
}

// START needs no confirmation, and does nothing while the server is known to run.
bool ConsoleCommands::GT_Btn_Start_Action() {
    if (serverStatus == QLatin1String("running")) return false;
    // Pressed again while it starts, its own caption already says so.
    if (shellProgress && GT_Btn_Start->gt_title != QLatin1String("Starting..."))
        refuseServerCommand();
    else
        startServerAction();
    return false;
}

void ConsoleCommands::refuseServerCommand() {
    page_.showMessage("ServerCommandBusyMessage",
                      QStringLiteral("Another server command is still running: this one was not started."));
}

bool ConsoleCommands::BTN_SendConfirm_MouseDown() {
    // The caption is visible only until confirmAction hides the labels; the next armConfirmation
    // sets new text.
    BTN_SendConfirm->setText(QStringLiteral("In progress..."));
    confirmAction(false);
    return false;
}

bool ConsoleCommands::BTN_SendCancel_MouseDown() {
    confirmAction(true);
    return false;
}

// CONFIRM while any server command runs shows the busy message and runs nothing. Confirmed or
// cancelled, the armed type is cleared and the bar hidden.
void ConsoleCommands::confirmAction(bool cancelled) {
    if (!cancelled && !confirmType.isEmpty() && shellProgress) {
        refuseServerCommand();
    } else if (!cancelled) {
        // Each started command may still be dropped silently inside runServerCommand when the
        // login or install folder is missing.
        if (confirmType == QLatin1String("restartServer")) restartServer();
        if (confirmType == QLatin1String("restartFMSE")) restartFMSEAction();
        if (confirmType == QLatin1String("stopServer")) stopServerAction();
    }
    confirmType.clear();
    BTN_SendCancel->setVisible(false);
    BTN_SendConfirm->setVisible(false);
    CNV_ActionsBackground->update();
}

// Returns false and changes nothing when a command is running, when the button already shows this
// caption, with no login, or with no usable install folder. Otherwise it sets `shellProgress`
// until a completion handler clears it.
bool ConsoleCommands::runServerCommand(Platform::AsyncProcess* shell, GT_Btn_Simple* own, const QString& caption,
                                       const QString& words, bool orange, GT_Btn_Simple* grey1, GT_Btn_Simple* grey2) {
    if (shellProgress) return false;
    if (own->gt_title.compare(caption, Qt::CaseInsensitive) == 0) return false;
    QString name, password;
    if (!page_.credentials(name, password)) return false;
    const QString folder = FmServerModule::ServerContext::instance().folderURL;
    // Before a login has learnt the install folder there is no tool to run.
    if (!FmServerModule::InstallFolder::isUsable(folder)) return false;
    shellProgress = true;
    // Only the two restarts turn orange. START and STOP keep their colour and show progress
    // through the caption alone.
    if (orange) own->setColor(c(GC::orange), c(GC::orange));
    own->setTitle(caption);
    // The two buttons named greyed stay grey until the completion handler and setStartStopTints
    // recolour them.
    grey1->setColor(kGrey, kGrey);
    grey2->setColor(kGrey, kGrey);
    shell->start(FmServerModule::InstallFolder::fmsadminProgram(folder), serverCommandArgs(words, name, password));
    return true;
}

bool ConsoleCommands::restartServer() {
    return runServerCommand(restartServerShell, GT_Btn_Restart, QStringLiteral("Restarting"),
                            QStringLiteral("RESTART SERVER"), true, GT_Btn_Start, GT_Btn_Stop);
}

bool ConsoleCommands::restartFMSEAction() {
    return runServerCommand(restartFMSE, GT_Btn_Restart1, QStringLiteral("Restarting"), QStringLiteral("RESTART FMSE"),
                            true, GT_Btn_Start, GT_Btn_Stop);
}

bool ConsoleCommands::startServerAction() {
    return runServerCommand(startServer, GT_Btn_Start, QStringLiteral("Starting..."), QStringLiteral("START SERVER"),
                            false, GT_Btn_Restart, GT_Btn_Stop);
}

bool ConsoleCommands::stopServerAction() {
    return runServerCommand(stopServer, GT_Btn_Stop, QStringLiteral("Stopping..."), QStringLiteral("STOP SERVER"), false,
                            GT_Btn_Restart, GT_Btn_Start);
}

// START and STOP tints follow `serverStatus` before the refresh. A command's own success has
// already updated that state, so the tints are right even when the refresh fails.
void ConsoleCommands::serverCommandEnded(int exitCode, const QByteArray& output) {
    // START and STOP show what acts, also when the refresh cannot read the server.
    setStartStopTints();
    page_.updateData();
    // A non-zero exit shows the trimmed output, or the exit code when there was none; e.g. code 3
    // with no output reads "The command failed (exit code 3)."
    if (exitCode == 0) return;
    const QString text = QString::fromUtf8(output).trimmed();
    page_.showMessage("ServerCommandMessage",
                text.isEmpty() ? QStringLiteral("The command failed (exit code %1).").arg(exitCode) : text);
}

void ConsoleCommands::restartServer_Completed(int exitCode, const QByteArray& output) {
    GT_Btn_Restart->setTitle(QStringLiteral("RESTART SERVER"));
    // Cleared before serverCommandEnded, so a command pressed from its message's aftermath is not
    // refused.
    shellProgress = false;
    GT_Btn_Restart->setColor(c(GC::jaune), c(GC::jaune_over));
    serverCommandEnded(exitCode, output);
}

void ConsoleCommands::restartFMSE_Completed(int exitCode, const QByteArray& output) {
    GT_Btn_Restart1->setTitle(QStringLiteral("RESTART FMSE"));
    shellProgress = false;
    GT_Btn_Restart1->setColor(c(GC::blue), c(GC::blue_over));
    serverCommandEnded(exitCode, output);
}

void ConsoleCommands::startServer_Completed(int exitCode, const QByteArray& output) {
    GT_Btn_Start->setTitle(QStringLiteral("START"));
    // START greyed RESTART SERVER and STOP. RESTART is recoloured here, and STOP through
    // setStartStopTints.
    GT_Btn_Restart->setColor(c(GC::jaune), c(GC::jaune_over));
    shellProgress = false;
    // The state a successful run left is the server's until a refresh reads another.
    if (exitCode == 0) showServerState(true);
    serverCommandEnded(exitCode, output);
}

void ConsoleCommands::stopServer_Completed(int exitCode, const QByteArray& output) {
    GT_Btn_Stop->setTitle(QStringLiteral("STOP"));
    shellProgress = false;
    // On success the state becomes stopped, so START turns green and STOP grey.
    GT_Btn_Restart->setColor(c(GC::jaune), c(GC::jaune_over));
    // The state a successful run left is the server's until a refresh reads another.
    if (exitCode == 0) showServerState(false);
    serverCommandEnded(exitCode, output);
}
