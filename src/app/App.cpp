#include "app/App.h"

#include "app/MainMenuBar.h"
#include "app/WIN_About.h"
#include "app/WIN_Main.h"
#include "platform/AppHiding.h"
#include "platform/Signals.h"
#include "platform/SingleInstance.h"
#include "platform/ThrowTrace.h"
#include "server/PreferencesModule.h"
#include "ui/GlobalColor.h"
#include "ui/Images.h"
#include "ui/OutsideText.h"
#include "ui/Task.h"
#include "ui/Trad.h"
#include "update/UpdateInitiater.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QStyleFactory>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

const char* const App::ShortVersion = "1.0.27";
const char* const App::LongVersion =
    "\u00A9 2026 Quorvel. All rights reserved.\nProvided as is, without warranty of any kind.";
const char* const App::WebsiteURL = "https://quorvel.example/";
const char* const App::WebsiteText = "www.quorvel.example";
const char* const App::HelpURL = "https://quorvel.example/help/console/";

namespace {
// One line on standard error, for what nobody may be there to see in a window.
void sayOnStandardError(const QString& text) {
    const QString line = QCoreApplication::applicationName() + QStringLiteral(": ") + text + QLatin1Char('\n');
    std::fputs(qPrintable(line), stderr);
    std::fflush(stderr);
}
}  // namespace

const QList<QPair<QString, QString>>& App::preferenceDefaults() {
    static const QList<QPair<QString, QString>> defaults = {
        {"visiblePro", "true"},         {"visibleGo", "true"},          {"visibleODBC", "true"},
        {"visibleCustomWeb", "true"},   {"visibleWebDirect", "true"},   {"visibleNetworkIn", "true"},
        {"visibleNetworkOut", "true"},  {"visibleCallsSec", "true"},    {"visibleCallsInProgress", "true"},
        {"visibleElapsedTime", "true"}, {"visibleWaitTime", "true"},    {"adminuser", ""},
        {"adminpassword", ""},          {"statsmaxticks", "10"},
    };
    return defaults;
}

App::App(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName("quorvel-console");
    setApplicationDisplayName("Quorvel Console");
    setApplicationVersion(QString::fromLatin1(ShortVersion));
    // The application runs on while its windows are hidden; only Quit ends it.
    setQuitOnLastWindowClosed(false);
    MainMenuBar* bar = MainMenuBar::instance();
    if (QAction* about = bar->findChild<QAction*>("EditAbout"))
        connect(about, &QAction::triggered, this, [] { _EditAbout_Action(); });
    // A task body's exception reaches the same last resort, on this thread.
    Task::unhandledExceptionHandler = [this](const QString& typeName, const QString& what) {
        // Still inside the task's catch block: the thrower's stack is this thread's last throw.
        const std::type_info* type = Platform::currentExceptionType();
        QStringList stack = type ? Platform::lastThrowStack(*type) : QStringList();
        if (stack.isEmpty()) stack = Platform::currentStack(1);
        QMetaObject::invokeMethod(this, [this, typeName, what, stack] {
            Event_UnhandledException(typeName, stack, what);
        }, Qt::QueuedConnection);
    };
}

App::~App() { Task::unhandledExceptionHandler = nullptr; }

App* App::instance() { return qobject_cast<App*>(QCoreApplication::instance()); }

int App::run() {
    single_ = new Platform::SingleInstance(applicationName(), this);
    switch (single_->claim()) {
    case Platform::SingleInstance::Claim::Answered:
        return 0;  // the running console shows itself instead
    case Platform::SingleInstance::Claim::Unavailable:
        // A later launch cannot find this console; whoever started it learns why.
        sayOnStandardError(QStringLiteral("no single-instance lock, starting anyway: ") + single_->why());
        break;
    case Platform::SingleInstance::Claim::First:
        // A later launch would wait for this console's answer, then start beside it.
        if (!single_->listening())
            sayOnStandardError(QStringLiteral("later launches cannot reach this console: ") + single_->why());
        break;
    }
    connect(single_, &Platform::SingleInstance::showRequested, this, &App::showApplication);
    termination_ = new Platform::TerminationWatcher(this);
    connect(termination_, &Platform::TerminationWatcher::terminationRequested, this, [this] {
        // A logout or shutdown is no consent: a prepared update is dropped, not installed.
        Updater::DropPendingUpdate();
        withdrawUpdate();
        // Nobody may be there to click: a message the quit waits on goes, and standard error says it instead.
        quitBySignal_ = true;
        if (!quitting_)
            quitApplication(0);
        else if (auto* dialog = qobject_cast<QDialog*>(activeModalWidget()))
            dialog->reject();
    });

    try {
        Event_Open();
        const AppContext* context = WIN_Main::instance()->context();
        // The update window hands its prepared update here and may withdraw it again.
        connect(context, &AppContext::updatePrepared, this,
                [this](std::shared_ptr<Updater::UpdateInitiater> initiater) { UpdateInitiater = std::move(initiater); });
        connect(context, &AppContext::updateWithdrawn, this, &App::withdrawUpdate);
        createTrayIcon();
    } catch (...) {
        handleCurrentException();
    }
    const int code = exec();
    single_->stopAnswering();
    Event_Close();
    destroyWindows();
    // Only now may a launch waiting for this console take its place.
    single_->release();
    return quitting_ ? exitCode_ : code;
}

bool App::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handleCurrentException();
    }
    return true;
}

void App::handleCurrentException() {
    const std::type_info* type = Platform::currentExceptionType();
    QString what;
    try {
        throw;
    } catch (const std::exception& e) {
        what = QString::fromUtf8(e.what());
    } catch (...) {
    }
    QStringList stack;
    if (type) stack = Platform::lastThrowStack(*type);
    // Exceptions the runtime throws from places we cannot watch: show where they were caught instead.
    if (stack.isEmpty()) stack = Platform::currentStack(1);
    Event_UnhandledException(type ? Platform::typeName(*type) : QStringLiteral("unknown exception"), stack, what);
}

QString App::unhandledExceptionMessage(const QString& typeName, const QStringList& stack) {
    return typeName + QStringLiteral("\n\n") + stack.join(QLatin1Char('\n'));
}

void App::Event_UnhandledException(const QString& typeName, const QStringList& stack, const QString& what) {
    // One report at a time: what follows the first failure would only repeat it.
    if (reportingException_ || quitting_) return;
    reportingException_ = true;
    auto* box = new QMessageBox(QMessageBox::Critical, applicationDisplayName(),
                                unhandledExceptionMessage(typeName, stack), QMessageBox::Ok);
    box->setObjectName("UnhandledExceptionMessage");
    if (!what.isEmpty()) box->setInformativeText(what);
    // What an exception says can quote the input that caused it.
    OutsideText::plain(box);
    box->setWindowModality(Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this] { quitApplication(1); });
    box->show();
}

void App::openPreferences() {
    PreferencesModule::Initialize(QStringLiteral("quorvel-console"));
    PreferencesModule::Prefs& prefs = PreferencesModule::Preferences();
    if (!prefs.Load()) {
        prefs.Set("adminuser", QString());
        prefs.Set("adminpassword", QString());
        prefs.Set("statsmaxticks", QStringLiteral("10"));
    }
    for (const auto& [key, value] : preferenceDefaults()) {
        bool missing = false;
        try {
            missing = !prefs.Get(key).isValid();  // a JSON null
        } catch (...) {
            missing = true;
        }
        if (missing) prefs.Set(key, value);
    }
}

void App::Event_Open() {
    GlobalColor::setColor(true);
    applyDarkPalette();
    openPreferences();
}

void App::Event_Close() {
    if (!PreferencesModule::Preferences().Save()) {
        const QString text = QStringLiteral("Could not save preferences.");
        if (!quitBySignal_) {
            QMessageBox box(QMessageBox::Warning, applicationDisplayName(), text, QMessageBox::Ok);
            box.setObjectName("SaveFailedMessage");
            box.exec();
        }
        if (quitBySignal_) sayOnStandardError(text);
    }
    UpdateInitiater.reset();
}

void App::withdrawUpdate() {
    if (!UpdateInitiater) return;
    UpdateInitiater->Cancel();
    UpdateInitiater.reset();
}

bool App::_EditAbout_Action() {
    WIN_About* about = WIN_About::instance();
    if (!about->isVisible()) {
        // Over the main window when it shows, else centred where it would be.
        if (WIN_Main* main = WIN_Main::existing(); main && main->isVisible())
            about->move(main->geometry().center() - QPoint(about->width() / 2, about->height() / 2));
    }
    about->show();
    about->raise();
    about->activateWindow();
    return false;
}

void App::quitApplication(int exitCode) {
    if (quitting_) return;
    quitting_ = true;
    exitCode_ = exitCode;
    // A launch from now on waits for this console to end instead of asking it to show itself.
    if (single_) single_->stopAnswering();
    closeAllWindows();
    QCoreApplication::exit(exitCode);
}

void App::destroyWindows() {
    // Every web page goes before the profile it uses, which is released with the application; each
    // generated page's private file goes with its view.
    delete WIN_Main::existing();
    // The windows that closed at quit and delete themselves.
    sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void App::showApplication() {
    Platform::unhideApplication();
    if (WIN_Main* main = WIN_Main::existing()) {
        main->setWindowState(main->windowState() & ~Qt::WindowMinimized);
        main->show();
        main->raise();
        main->activateWindow();
    }
}

void App::createTrayIcon() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    tray_ = new QSystemTrayIcon(QIcon(Images::IMG_logo()), this);
    tray_->setToolTip(applicationDisplayName());
    auto* menu = new QMenu();
    connect(this, &QObject::destroyed, menu, &QObject::deleteLater);
    menu->addAction(QStringLiteral("Show"), this, &App::showApplication);
    menu->addAction(Trad::about(QString()), this, [] { _EditAbout_Action(); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Quit"), this, [this] { quitApplication(0); });
    tray_->setContextMenu(menu);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) showApplication();
    });
    tray_->show();
}

void App::applyDarkPalette() {
    // Standard dialogs and menus follow the console's dark palette.
    setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    setPalette(darkPalette());
}

QPalette App::darkPalette() {
    QPalette p;
    const QColor dark = GlobalColor::color(GlobalColor::background_dark);
    const QColor mid = GlobalColor::color(GlobalColor::background_mid);
    const QColor light = GlobalColor::color(GlobalColor::background_light);
    const QColor text = GlobalColor::color(GlobalColor::text_primary);
    const QColor secondary = GlobalColor::color(GlobalColor::text_secondary);
    p.setColor(QPalette::Window, mid);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, dark);
    p.setColor(QPalette::AlternateBase, mid);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, light);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, dark);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, secondary);
    p.setColor(QPalette::Highlight, GlobalColor::color(GlobalColor::orange_over));
    // White on the orange highlight is too faint to read; the darkest shade is not.
    p.setColor(QPalette::HighlightedText, dark);
    p.setColor(QPalette::Link, GlobalColor::color(GlobalColor::orange_over));
    p.setColor(QPalette::Disabled, QPalette::Text, secondary);
    p.setColor(QPalette::Disabled, QPalette::WindowText, secondary);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, secondary);
    return p;
}
