/*
 * Builds the main window: a dark sidebar of page buttons and a light content area holding a
 * six-page PagePanel. create() constructs the window, and when its options ask for it, Event_Open
 * shows the login page, starts the server synchronously, probes its information address and starts
 * an update check. An answer whose version passes lets the console go on; anything else shows a
 * message and then quits. After a login, loginAccepted fills the statistics page and sets the
 * restart switch. AutorestartTimer then runs cycles of an AutoRestart::Plan, starting the admin
 * program through three AsyncProcess shells whose exit codes go back to the plan. The server's
 * folder and version live in ServerContext, which other code shares.
 */
#include "app/WIN_Main.h"

#include "app/App.h"
#include "ui/Canvas.h"
#include "app/MainMenuBar.h"
#include "ui/PagePanel.h"
#include "app/ServerProbe.h"
#include "pages/analysis/CTN_AnalyseModel.h"
#include "pages/console/CTN_ServerModel.h"
#include "pages/login/CTN_AdminModel.h"
#include "pages/login/CTN_LoginModel.h"
#include "pages/logs/CTN_LogModel.h"
#include "pages/process/AutoRestartPlan.h"
#include "pages/process/WIN_StartStop.h"
#include "pages/stats/CTN_StatsModel.h"
#include "platform/AppHiding.h"
#include "platform/ProcessRunner.h"
#include "server/FmServerController.h"
#include "server/InstallFolder.h"
#include "server/PreferencesModule.h"
#include "server/ServerContext.h"
#include "ui/Anchors.h"
#include "ui/AppContext.h"
#include "ui/Extensions.h"
#include "ui/GT_Btn_Menu.h"
#include "ui/GlobalColor.h"
#include "ui/Images.h"
#include "ui/SwitchBtn.h"
#include "ui/Trad.h"
#include "update/UpdateChecker.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTimer>

namespace {
// Set inside the constructor itself, so code run during construction that calls instance() or
// existing() finds this window instead of building a second one.
WIN_Main* g_main = nullptr;

constexpr QSize kDesign(WIN_Main::kDesignWidth, WIN_Main::kDesignHeight);
constexpr QSize kSidebarDesign(WIN_Main::kSidebarWidth, WIN_Main::kDesignHeight);
// The content area is the design width less the sidebar, at the full design height.
constexpr QSize kContentDesign(WIN_Main::kDesignWidth - WIN_Main::kSidebarWidth, WIN_Main::kDesignHeight);
constexpr int kUpdatePeriodMs = 20000000;
constexpr int kAutorestartPeriodMs = 30000;
// A function-local value that tests can change. It is read only when AutorestartTimer is created,
// so a change made after construction leaves an existing timer's period as it was.
int& autorestartPeriodMs() {
    static int period = kAutorestartPeriodMs;
    return period;
}
constexpr int kQuitDelayMs = 1000;
}  // namespace

WIN_Main* WIN_Main::instance() {
    // Uses default Options, and create() decides from them whether Event_Open runs.
    if (!g_main) create(Options());
    return g_main;
}

WIN_Main* WIN_Main::existing() { return g_main; }

// A period of zero or less restores the 30000 ms default.
void WIN_Main::setAutorestartPeriodForTests(int ms) { autorestartPeriodMs() = ms > 0 ? ms : kAutorestartPeriodMs; }

WIN_Main* WIN_Main::create(const Options& options) {
    // A second call returns the existing window and ignores the new options.
    if (g_main) return g_main;
    g_main = new WIN_Main(options);
    // Without open, the window shows page 0 as _CreateControls0 left it, and no server probe or
    // update check runs.
    if (options.open) g_main->Event_Open();
    g_main->show();
    return g_main;
}

WIN_Main::WIN_Main(const Options& options)
    : QWidget(nullptr), options_(options), autorestart_(std::make_unique<AutoRestart::Plan>()) {
    g_main = this;
    context_ = new AppContext(this);
    context_->adminPort = options.adminPort;
    context_->legacyPort = options.legacyPort;
    context_->window = this;
    // Yields no credentials until the login container exists and holds a checked controller.
    // Otherwise it hands out that controller's user name and password.
    context_->credentials = [this]() -> std::optional<AppContext::Credentials> {
        const FmServerModule::FmServerController* checked = CTN_Login ? CTN_Login->FmServerStatsCheck.get() : nullptr;
        if (!checked) return std::nullopt;
        return AppContext::Credentials{checked->username, checked->password};
    };
    // Quits through App when there is one, and directly through the core application otherwise.
    connect(context_, &AppContext::quitRequested, this, [] {
        if (App* app = App::instance()) app->quitApplication(0);
        else QCoreApplication::quit();
    });
    // Lets other code re-probe the server and learn only whether the version it finds passes.
    context_->readServerVersion = [this](std::function<void(bool)> done) { readServerVersion(done); };
    connect(context_, &AppContext::stoppedByHand, this, &WIN_Main::setStoppedByHand);
    connect(context_, &AppContext::autorestartSwitched, this, &WIN_Main::armAutorestart);
    // The start/stop sheet is made on first use; it hangs from this window and reports through its context.
    WIN_StartStop::useContext(context_);
    Layout();
    CreateControls();
}

WIN_Main::~WIN_Main() {
    // The sidebar buttons ask for the current page while they paint; nothing is left to answer then.
    GT_Btn_Menu::currentPageProvider = nullptr;
    // The menu bar outlives the window.
    MainMenuBar::instance()->setParent(nullptr);
    // Only the registered window clears the pointer.
    if (g_main == this) g_main = nullptr;
}

bool WIN_Main::serverGatePassed() const { return context_->serverGatePassed; }

// The folder and the version are kept in the ServerContext singleton, so these accessors read and
// write values that other code shares.
QString WIN_Main::folderURL() const { return FmServerModule::ServerContext::instance().folderURL; }
void WIN_Main::setFolderURL(const QString& value) { FmServerModule::ServerContext::instance().folderURL = value; }
int WIN_Main::FMVersion() const { return FmServerModule::ServerContext::instance().FMVersion; }
void WIN_Main::setFMVersion(int value) { FmServerModule::ServerContext::instance().FMVersion = value; }

// ---- construction -------------------------------------------------------------------------------------

void WIN_Main::Layout() {
    setObjectName("WIN_Main");
    setWindowTitle(QStringLiteral("Quorvel Console"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    resize(kDesign);
    // A menu bar shown in the window takes its height on top of the design, so the pages keep theirs.
    MainMenuBar* bar = MainMenuBar::instance();
    // clientTop_ is 0 when the desktop shows the bar in a global menu, and otherwise the bar's
    // height. For a bar 24 pixels high, every control and the window's minimum height are moved or
    // grown by 24. CreateControls relies on this value, so Layout must run first.
    clientTop_ = bar->installInto(this);
    const QSize windowDesign = windowDesignSize();
    // An in-window bar stretches with the window's width and stays on top.
    if (clientTop_ > 0) Anchors::lock(bar, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge, windowDesign);
    setMinimumSize(windowDesign);
    setMaximumSize(32000, 32000);
    resize(windowDesign);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The window opens centred in the primary screen's available area. Without a screen, it
        // keeps the default position.
        move(area.center() - QPoint(windowDesign.width() / 2, windowDesign.height() / 2));
    }
}

QSize WIN_Main::windowDesignSize() const { return QSize(kDesignWidth, kDesignHeight + clientTop_); }

void WIN_Main::CreateControls() { _CreateControls0(); }

void WIN_Main::_CreateControls0() {
    // Sidebar buttons are 50 pixels high and as wide as the sidebar. The edges given decide which
    // side follows a resize: BTN_Logout, at 650, is held to the bottom, and the rest to the top.
    // From the top, the sidebar reads Stats 0, separator 54, Log 68, Analyse 124, separator 178,
    // Admin 192, Console 248, whatever the creation order.
    auto makeButton = [this](const char* name, int top, Qt::Edges edges) {
        auto* b = new GT_Btn_Menu(CNV_MenuBackground);
        b->setObjectName(name);
        b->setGeometry(0, top, kSidebarWidth, 50);
        Anchors::lock(b, edges, kSidebarDesign);
        return b;
    };
    auto makeSeparator = [this](const char* name, int top) {
        auto* c = new Canvas(CNV_MenuBackground);
        c->setObjectName(name);
        c->setGeometry(0, top, kSidebarWidth, 10);
        Anchors::lock(c, Anchors::kLeftTop, kSidebarDesign);
        return c;
    };

    CNV_MenuBackground = new Canvas(this);
    CNV_MenuBackground->setObjectName("CNV_MenuBackground");
    // The paint handler fills the whole canvas, so Qt need not clear the background first.
    CNV_MenuBackground->setAttribute(Qt::WA_OpaquePaintEvent);
    CNV_MenuBackground->setGeometry(0, clientTop_, kSidebarWidth, kDesignHeight);
    // Held to the left, top and bottom edges, the sidebar keeps its width and takes the full
    // height.
    Anchors::lock(CNV_MenuBackground, Qt::LeftEdge | Qt::TopEdge | Qt::BottomEdge, windowDesignSize());
    CNV_MenuBackground->onPaint = [this](QPainter& g) { CNV_MenuBackground_Paint(g); };
    CNV_MenuBackground->onMouseDown = [this](int x, int y) { return CNV_MenuBackground_MouseDown(x, y); };
    CNV_MenuBackground->onMouseDrag = [this](int x, int y) { CNV_MenuBackground_MouseDrag(x, y); };

    BTN_Log = makeButton("BTN_Log", 68, Anchors::kLeftTop);
    BTN_Log->onAction = [this] { return BTN_Log_Action(); };
    BTN_Admin = makeButton("BTN_Admin", 192, Anchors::kLeftTop);
    BTN_Admin->onAction = [this] { return BTN_Admin_Action(); };
    BTN_Logout = makeButton("BTN_Logout", 650, Qt::LeftEdge | Qt::BottomEdge);
    BTN_Logout->onAction = [this] { return BTN_Logout_Action(); };
    BTN_Stats = makeButton("BTN_Stats", 0, Anchors::kLeftTop);
    BTN_Stats->onAction = [this] { return BTN_Stats_Action(); };
    CNV_Separator = makeSeparator("CNV_Separator", 54);
    CNV_Separator->onPaint = [this](QPainter& g) { CNV_Separator_Paint(g); };
    BTN_Console = makeButton("BTN_Console", 248, Anchors::kLeftTop);
    BTN_Console->onAction = [this] { return BTN_Console_Action(); };
    CNV_Separator1 = makeSeparator("CNV_Separator1", 178);
    CNV_Separator1->onPaint = [this](QPainter& g) { CNV_Separator1_Paint(g); };
    BTN_Analyse = makeButton("BTN_Analyse", 124, Anchors::kLeftTop);
    BTN_Analyse->gt_icon = Images::IMG_Chart();
    BTN_Analyse->onAction = [this] { return BTN_Analyse_Action(); };

    CNV_ContentBackground = new Canvas(this);
    CNV_ContentBackground->setObjectName("CNV_ContentBackground");
    CNV_ContentBackground->setAttribute(Qt::WA_OpaquePaintEvent);
    CNV_ContentBackground->setGeometry(kSidebarWidth, clientTop_, kContentDesign.width(), kDesignHeight);
    Anchors::lock(CNV_ContentBackground, Anchors::kAll, windowDesignSize());
    CNV_ContentBackground->onPaint = [this](QPainter& g) { CNV_ContentBackground_Paint(g); };

    // Pages: 0 statistics, 1 log, 2 CTN_Admin, 3 login, 4 CTN_ServerModel1, 5 analysis. The button
    // handlers below switch among them by these numbers.
    PagePanel1 = new PagePanel(6, CNV_ContentBackground);
    PagePanel1->setObjectName("PagePanel1");
    PagePanel1->setGeometry(0, 0, kContentDesign.width(), kDesignHeight);
    Anchors::lock(PagePanel1, Anchors::kAll, kContentDesign);

    // Each page holds its container at page coordinates: window coordinates less the panel's offset.
    auto place = [](QWidget* container, const char* name, QRect designInWindow) {
        container->setObjectName(name);
        container->setGeometry(designInWindow.translated(-kSidebarWidth, 0));
        Anchors::lock(container, Anchors::kAll, kContentDesign);
    };
    CTN_Stats = new CTN_StatsModel(PagePanel1->page(0));
    place(CTN_Stats, "CTN_Stats", QRect(73, 0, 1057, 700));
    CTN_Log = new CTN_LogModel(PagePanel1->page(1));
    place(CTN_Log, "CTN_Log", QRect(73, 0, 1057, 700));
    CTN_Admin = new CTN_AdminModel(*context_, PagePanel1->page(2));
    place(CTN_Admin, "CTN_Admin", QRect(73, 0, 1057, 700));
    CTN_Login = new CTN_LoginModel(*context_, PagePanel1->page(3));
    place(CTN_Login, "CTN_Login", QRect(251, 111, 700, 500));
    CTN_ServerModel1 = new CTN_ServerModel(*context_, PagePanel1->page(4));
    place(CTN_ServerModel1, "CTN_ServerModel1", QRect(73, 0, 1057, 700));
    CTN_AnalyseModel1 = new CTN_AnalyseModel(PagePanel1->page(5));
    place(CTN_AnalyseModel1, "CTN_AnalyseModel1", QRect(73, 0, 1057, 700));
    // Page 0 is shown until Event_Open switches to the login page.
    PagePanel1->setValue(0);
    connectDashboard();
    connect(CTN_Login, &CTN_LoginModel::loginAccepted, this, &WIN_Main::loginAccepted);

    TimerUpdate = new QTimer(this);
    TimerUpdate->setObjectName("TimerUpdate");
    TimerUpdate->setInterval(kUpdatePeriodMs);
    connect(TimerUpdate, &QTimer::timeout, this, &WIN_Main::TimerUpdate_Action);
    // The timer runs from construction, whether or not anyone has logged in. Event_Open makes the
    // first check itself.
    TimerUpdate->start();

    HTTPSSocket1 = new QNetworkAccessManager(this);
    HTTPSSocket1->setObjectName("HTTPSSocket1");
    // The server is on this machine: never go through a proxy to reach it.
    HTTPSSocket1->setProxy(QNetworkProxy::NoProxy);

    AutorestartTimer = new QTimer(this);
    AutorestartTimer->setObjectName("AutorestartTimer");
    AutorestartTimer->setInterval(autorestartPeriodMs());
    // Created stopped: only armAutorestart starts it.
    connect(AutorestartTimer, &QTimer::timeout, this, &WIN_Main::AutorestartTimer_Action);

    WPE = new Platform::AsyncProcess(this);
    WPE->setObjectName("WPE");
    // Each shell's output is dropped, and only the exit code reaches the restart plan.
    connect(WPE, &Platform::AsyncProcess::completed, this, [this](int code, const QByteArray&) { WPE_Completed(code); });
    FMSE = new Platform::AsyncProcess(this);
    FMSE->setObjectName("FMSE");
    connect(FMSE, &Platform::AsyncProcess::completed, this, [this](int code, const QByteArray&) { FMSE_Completed(code); });
    FMDAPI = new Platform::AsyncProcess(this);
    FMDAPI->setObjectName("FMDAPI");
    connect(FMDAPI, &Platform::AsyncProcess::completed, this,
            [this](int code, const QByteArray&) { FMDAPI_Completed(code); });

    // The sidebar buttons brighten under the pointer only away from the login page.
    GT_Btn_Menu::currentPageProvider = [] { return g_main ? g_main->PagePanel1->Value() : -1; };

    // The controls' open handlers, in creation order.
    CNV_MenuBackground_Open();
    BTN_Log_Open();
    BTN_Admin_Open();
    BTN_Logout_Open();
    BTN_Stats_Open();
    BTN_Console_Open();
    BTN_Analyse_Open();
}

// ---- sidebar ------------------------------------------------------------------------------------------

void WIN_Main::CNV_MenuBackground_Paint(QPainter& g) {
    g.fillRect(QRect(0, 0, CNV_MenuBackground->width(), CNV_MenuBackground->height()),
               GlobalColor::color(GlobalColor::background_dark));
}

void WIN_Main::CNV_MenuBackground_Open() {}

bool WIN_Main::CNV_MenuBackground_MouseDown(int x, int y) {
    // Dragging the sidebar moves the window. The press records the window's client geometry and
    // the press point in canvas coordinates.
    dragBounds = geometry();
    xwindow = x;
    ywindow = y;
    return true;
}

void WIN_Main::CNV_MenuBackground_MouseDrag(int x, int y) {
    // The window follows the pointer, so after each move the pointer's canvas coordinates return
    // near the press point, and each event adds only the movement since the last one. geometry()
    // excludes the frame while move() places it, so the frame's offset is taken off.
    dragBounds.translate(x - xwindow, y - ywindow);
    move(dragBounds.topLeft() - (geometry().topLeft() - pos()));
}

void WIN_Main::paintSeparator(Canvas* canvas, QPainter& g) {
    // On a 10-pixel-high separator, this draws a one-pixel line at y 5, inset 12 pixels from each
    // side.
    const qreal middle = canvas->height() / 2.0;
    g.setPen(QPen(GlobalColor::color(GlobalColor::line_separation), 1));
    g.drawLine(QPointF(12, middle), QPointF(canvas->width() - 12, middle));
}

void WIN_Main::CNV_Separator_Paint(QPainter& g) { paintSeparator(CNV_Separator, g); }
void WIN_Main::CNV_Separator1_Paint(QPainter& g) { paintSeparator(CNV_Separator1, g); }

void WIN_Main::CNV_ContentBackground_Paint(QPainter& g) {
    g.fillRect(QRect(0, 0, CNV_ContentBackground->width(), CNV_ContentBackground->height()),
               GlobalColor::color(GlobalColor::background_light));
}

void WIN_Main::BTN_Stats_Open() {
    BTN_Stats->setBtn(QStringLiteral("STATS"), Images::IMG_Chart(), 0, 0, GlobalColor::color(GlobalColor::orange_over));
}
void WIN_Main::BTN_Log_Open() {
    BTN_Log->setBtn(QStringLiteral("LOG"), Images::IMG_Log(), 0, 0, GlobalColor::color(GlobalColor::orange_over));
}
void WIN_Main::BTN_Analyse_Open() {
    BTN_Analyse->setBtn(Trad::analyse(QString()), Images::IMG_search_filled(), 0, 0,
                        GlobalColor::color(GlobalColor::orange_over));
}
void WIN_Main::BTN_Admin_Open() {
    BTN_Admin->setBtn(QStringLiteral("CONSOLE"), Images::IMG_DatabaseCtrl(), 0, 0,
                      GlobalColor::color(GlobalColor::orange_over));
}
void WIN_Main::BTN_Console_Open() {
    BTN_Console->setBtn(QStringLiteral("FAC"), Images::IMG_FMFolder(), 0, 0,
                        GlobalColor::color(GlobalColor::orange_over));
}
void WIN_Main::BTN_Logout_Open() {
    BTN_Logout->setBtn(QStringLiteral("LOGOUT"), Images::IMG_Logout(), 0, 0,
                       GlobalColor::color(GlobalColor::orange_over));
    BTN_Logout->setActive();
}

bool WIN_Main::BTN_Stats_Action() {
    // Every page button except Logout does nothing while the login page is shown, and then returns
    // false.
    if (PagePanel1->Value() == kLoginPage) return false;
    showDashboard();
    return true;
}

bool WIN_Main::BTN_Log_Action() {
    if (PagePanel1->Value() == kLoginPage) return false;
    PagePanel1->setValue(1);
    CTN_Log->refreshEventsLog();
    return true;
}

bool WIN_Main::BTN_Analyse_Action() {
    if (PagePanel1->Value() == kLoginPage) return false;
    PagePanel1->setValue(5);
    CTN_AnalyseModel1->ShowChart();
    return true;
}

bool WIN_Main::BTN_Admin_Action() {
    if (PagePanel1->Value() == kLoginPage) return false;
    PagePanel1->setValue(4);
    // BTN_Admin, captioned CONSOLE, shows page 4, while BTN_Console, captioned FAC, shows page 2
    // further down. Each refreshes its page as it is shown.
    CTN_ServerModel1->updateData();
    return true;
}

bool WIN_Main::BTN_Console_Action() {
    if (PagePanel1->Value() == kLoginPage) return false;
    PagePanel1->setValue(2);
    CTN_Admin->loadPage();
    return true;
}

bool WIN_Main::BTN_Logout_Action() {
    PagePanel1->setValue(kLoginPage);
    // The restart timer stops before the credentials are dropped below, so no cycle can run
    // without them.
    armAutorestart(false);
    // Nothing of the session outlives it: the statistics stop, both credentials go, the web console's
    // view is cleared, and the next login needs the password again.
    CTN_Stats->stopAfterLogout();
    CTN_ServerModel1->logout();
    CTN_Login->logout();
    CTN_Admin->logout();
    return true;
}

void WIN_Main::loginAccepted() {
    // Reads through FmServerStatsCheck without a null check, so it expects the login to have left
    // a checked controller.
    const FmServerModule::FmServerController& checked = *CTN_Login->FmServerStatsCheck;
    // The server's own interval and log size, selected without change events; no such row keeps the selection.
    for (const auto& [popup, text] : {std::pair{CTN_Stats->PM_statsInterval, checked.StatsInterval},
                                      std::pair{CTN_Stats->PM_statsMaxLogSize, checked.LogSize}}) {
        // The blocker lasts for one pass of the loop, so each selection is made silently and the
        // signals resume afterwards.
        const QSignalBlocker quiet(popup);
        Extensions::SelectByText(popup, text);
    }
    CTN_Stats->showAfterLogin(checked.username, checked.password, true, QString());

    PreferencesModule::Prefs& prefs = PreferencesModule::Preferences();
    bool missing = false;
    // An exception from Get counts the same as no stored value.
    try {
        missing = !prefs.Get(QStringLiteral("autorestartprocess")).isValid();
    } catch (...) {
        missing = true;
    }
    // Writing "false" first makes the read below always find a stored choice, so a first login
    // leaves restarts off.
    if (missing) prefs.Set(QStringLiteral("autorestartprocess"), QStringLiteral("false"));
    // The start/stop sheet is created here if it does not exist yet, and its switch takes the
    // stored choice.
    WIN_StartStop::instance()->SW_AutoRestart->setValue(prefs.Get(QStringLiteral("autorestartprocess")).toBool(), true);
}

// ---- periodic update check ----------------------------------------------------------------------------

void WIN_Main::TimerUpdate_Action() { checkUpdate(false); }

void WIN_Main::checkUpdate(bool) {
    // Update state is kept in a subfolder of the user's generic data location.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/quorvel-console");
    // A fresh checker each time; it keeps itself alive until its check has ended.
    Updater::UpdateChecker* checker = Updater::createUpdateChecker(folder, QStringLiteral("Updater_Preferences"));
    checker->ServerPublicRSAKey = Updater::feedPublicKey();
    checker->UpdateURL = Updater::feedURL();
    checker->AllowRedirection = true;
    checker->AllowedInteraction = 0xFFFF;
    checker->Context = context_;
    // When its check ends, the checker reports to checkUpdateComplete.
    connect(checker, &Updater::UpdateChecker::ExecuteAsyncComplete, this, &WIN_Main::checkUpdateComplete);
    checker->ExecuteAsync();
}

// Whatever the outcome, nothing is shown: a checker that finds an update opens its own window.
void WIN_Main::checkUpdateComplete(Updater::UpdateChecker* checker) { (void)checker->Result(); }

// ---- automatic restart of the server's engines ---------------------------------------------------------

void WIN_Main::armAutorestart(bool on) {
    // The plan is armed whether restarts are switched on or off. Starting the timer does not run a
    // cycle at once: the first comes after one full period.
    autorestart_->arm();
    if (on)
        AutorestartTimer->start();
    else
        AutorestartTimer->stop();
}

// Passes the start/stop sheet's report to the plan.
void WIN_Main::setStoppedByHand(const QString& engine, bool stopped) { autorestart_->setStoppedByHand(engine, stopped); }

void WIN_Main::AutorestartTimer_Action() {
    // Armed only after a login; logout stops the timer before it drops the credentials.
    const FmServerModule::FmServerController* credentials = CTN_Login->FmServerStatsCheck.get();
    if (!credentials) return;
    // Each tick opens a numbered cycle, and the plan names the engines that this cycle must start.
    const quint64 cycle = autorestart_->beginCycle();
    const QHash<QString, Platform::AsyncProcess*> shells = {{"FMSE", FMSE}, {"WPE", WPE}, {"FMDAPI", FMDAPI}};
    for (const QString& engine : autorestart_->enginesOf(cycle)) {
        Platform::AsyncProcess* shell = shells.value(engine);
        const QString folder = folderURL();  // read anew for each command
        // A command still running from an earlier cycle, or no usable install folder, fails this one.
        bool started = false;
        // With an unusable folder, the shell is not touched, and the engine counts as failed for
        // this cycle.
        if (FmServerModule::InstallFolder::isUsable(folder) && !shell->isRunning())
            started = shell->start(FmServerModule::InstallFolder::fmsadminProgram(folder),
                                   AutoRestart::startArguments(engine, credentials->username, credentials->password));
        if (started) {
            // The cycle is recorded per engine, so a completion is credited to the cycle that
            // started the command, even after a later cycle has begun.
            shellCycle_.insert(engine, cycle);
        } else if (autorestart_->commandEnded(cycle, engine, false)) {
            autorestartFailedTooOften();
            return;
        }
    }
}

void WIN_Main::FMSE_Completed(int exitCode) { engineCommandEnded(QStringLiteral("FMSE"), exitCode); }
void WIN_Main::WPE_Completed(int exitCode) { engineCommandEnded(QStringLiteral("WPE"), exitCode); }
void WIN_Main::FMDAPI_Completed(int exitCode) { engineCommandEnded(QStringLiteral("FMDAPI"), exitCode); }

void WIN_Main::engineCommandEnded(const QString& engine, int exitCode) {
    const auto it = shellCycle_.constFind(engine);
    // A completion for an engine that no cycle has started is ignored.
    if (it == shellCycle_.constEnd()) return;
    // Exit code 0 counts as success, and any other code as a failure.
    if (autorestart_->commandEnded(it.value(), engine, exitCode == 0)) autorestartFailedTooOften();
}

void WIN_Main::autorestartFailedTooOften() {
    // The sheet's switch shows off; its change handler stops the timer and remembers the choice.
    AutorestartTimer->stop();
    WIN_StartStop::instance()->SW_AutoRestart->setValue(false, true);
    // The message is window-modal and does not block, and it deletes itself when closed. Its text
    // gives the plan's failure count.
    auto* box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Quorvel Console"),
        QStringLiteral("Automatic restart has been switched off: the script engine, web publishing and Data API "
                       "could not be started %1 times in a row.")
            .arg(AutoRestart::kFailedCyclesBeforeStop),
        QMessageBox::Ok, this);
    box->setObjectName("AutorestartStoppedMessage");
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    emit autorestartGaveUp();
}

// ---- opening, the server gate, closing --------------------------------------------------------------

void WIN_Main::Event_Open() {
    // The login page is shown before the probe, so nothing else can be reached until a login.
    PagePanel1->setValue(kLoginPage);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, GlobalColor::color(GlobalColor::background_light));
    setPalette(p);
    // The probe is asynchronous, so the update check starts without waiting for its answer.
    checkFilemakerServerInstallation();
    checkUpdate(false);
}

void WIN_Main::checkFilemakerServerInstallation() {
    // Asks the server to start; whatever happens, the probe below decides.
    Platform::runSync(options_.fmsadminPath, {QStringLiteral("START"), QStringLiteral("SERVER")},
                      options_.fmsadminTimeoutMs);

    requestServerInformation([this](QNetworkReply* reply) {
        // Any answer of the server counts, whatever its status; only a missing answer is an error.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The status attribute is set only when an HTTP answer arrived. A 404 is still passed on
        // as a page, where readVersion finds no version and the server is refused.
        if (status.isValid())
            HTTPSSocket1_PageReceived(reply->url().toString(), status.toInt(), reply->readAll());
        else
            HTTPSSocket1_Error(reply->errorString());
    });
}

void WIN_Main::requestServerInformation(std::function<void(QNetworkReply*)> finished) {
    QNetworkRequest request{QUrl(options_.serverInfoUrl)};
    request.setTransferTimeout(options_.serverInfoTimeoutMs);
    // A redirect is delivered as it is, not followed, so it too counts as an answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = HTTPSSocket1->get(request);
    connect(reply, &QNetworkReply::finished, this, [reply, finished = std::move(finished)] {
        // deleteLater waits for the event loop, so the reply stays usable in the callback that
        // follows.
        reply->deleteLater();
        finished(reply);
    });
}

void WIN_Main::readServerVersion(const std::function<void(bool)>& done) {
    requestServerInformation([done](QNetworkReply* reply) {
        // As at start-up: any answer counts, whatever its status.
        const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        // Without an answer, the empty Reading stores version 0 and minor -1 and reports false.
        const ServerProbe::Reading reading = answered ? ServerProbe::readVersion(reply->readAll()) : ServerProbe::Reading();
        // Nothing of an earlier server's version stays: one not named now is no version.
        FmServerModule::ServerContext& server = FmServerModule::ServerContext::instance();
        server.FMVersion = reading.hasVersion ? reading.version : 0;
        server.FMMinorVersion = reading.hasVersion ? reading.minor : -1;
        done(reading.passes());
    });
}

void WIN_Main::HTTPSSocket1_PageReceived(const QString&, int, const QByteArray& content) {
    // A version below the minimum is still stored before the refusal: "16.3" stores 16 and 3, then
    // refuses.
    const ServerProbe::Reading reading = ServerProbe::readVersion(content);
    if (reading.hasVersion) {
        setFMVersion(reading.version);
        FmServerModule::ServerContext::instance().FMMinorVersion = reading.minor;
        if (reading.passes()) {
            // The gate opens only here, on an answer whose version passes.
            context_->serverGatePassed = true;
            return;
        }
    }
    refuseServer();
}

void WIN_Main::HTTPSSocket1_Error(const QString&) { refuseServer(); }

void WIN_Main::refuseServer() {
    // The first refusal shows an application-modal message. Dismissing it sends serverRefused and
    // quits after 1000 ms.
    if (!errorFoundAndQuit) {
        errorFoundAndQuit = true;
        gateBox_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quorvel Console"),
                                   Trad::nofilemakerserverfound(QString()), QMessageBox::Ok, this);
        gateBox_->setObjectName("GateMessage");
        gateBox_->setWindowModality(Qt::ApplicationModal);
        gateBox_->setAttribute(Qt::WA_DeleteOnClose);
        connect(gateBox_, &QMessageBox::finished, this, [this] {
            // Cleared so that later refusals know the message is gone.
            gateBox_ = nullptr;
            emit serverRefused();
            QTimer::singleShot(kQuitDelayMs, this, &WIN_Main::quitapp);
        });
        gateBox_->show();
        return;
    }
    // Shown before: its dismissal schedules the quit, or, once dismissed, quit again after the delay.
    if (!gateBox_) QTimer::singleShot(kQuitDelayMs, this, &WIN_Main::quitapp);
}

void WIN_Main::quitapp() {
    // The signal goes out before App is asked to quit, so listeners hear it first. Without an App,
    // only the signal is sent.
    emit quitRequested();
    if (App* app = App::instance()) app->quitApplication(0);
}

bool WIN_Main::Event_CancelClose(bool appQuitting) {
    // While the application quits, closing is allowed. Otherwise, the close hides the application
    // and the window lives on.
    if (appQuitting) return false;
    Platform::hideApplication();
    return true;
}

void WIN_Main::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // ActivationChange arrives both on gaining and on losing activation, so Event_Activate runs
    // only on gaining it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) Event_Activate();
}

void WIN_Main::closeEvent(QCloseEvent* event) {
    const App* app = App::instance();
    // Without an App, appQuitting is false, so the close is refused and the application is hidden.
    if (Event_CancelClose(app && app->isQuitting()))
        event->ignore();
    else
        event->accept();
}
