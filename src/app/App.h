#pragma once
#include "ui/AppContext.h"

#include <QApplication>
#include <QPalette>
#include <QStringList>
#include <memory>

class QSystemTrayIcon;
namespace Platform {
class SingleInstance;
class TerminationWatcher;
}
namespace Updater {
class UpdateInitiater;
}

// The console's single application object: start-up, quit, and the last resort for exceptions.
// notify() is the one place where an exception that escaped an event handler is caught, so it never
// unwinds through the Qt event loop.
class App : public QApplication {
    Q_OBJECT
public:
    // Version data of this release.
    static constexpr int MajorVersion = AppContext::MajorVersion;
    static constexpr int MinorVersion = AppContext::MinorVersion;
    static constexpr int BugVersion = AppContext::BugVersion;
    static constexpr int StageCode = AppContext::StageCode;
    static constexpr int NonReleaseVersion = AppContext::NonReleaseVersion;
    static const char* const ShortVersion;
    static const char* const LongVersion;  // the legal notice, one line break inside
    static const char* const WebsiteURL;
    static const char* const WebsiteText;
    static const char* const HelpURL;

    // The fourteen preferences and their defaults, in the order they are checked at start.
    static const QList<QPair<QString, QString>>& preferenceDefaults();

    App(int& argc, char** argv);
    ~App() override;
    static App* instance();

    // The whole life after the application object exists: hand over to a running instance or open,
    // create the main window, run the event loop, close. Returns the process's exit code.
    int run();

    bool notify(QObject* receiver, QEvent* event) override;

    // Opens the preferences and gives the fourteen keys their defaults.
    void Event_Open();
    // Saves the preferences (a box tells when that fails, standard error at a quit by signal), then releases a
    // prepared update.
    void Event_Close();
    // Reports an exception nothing handled, then quits with a failure code once the box is dismissed.
    void Event_UnhandledException(const QString& typeName, const QStringList& stack, const QString& what = {});
    // Shows the single About window, without making it modal.
    static bool _EditAbout_Action();

    // Quits through the ordinary path: the windows close, the event loop ends, Event_Close runs.
    void quitApplication(int exitCode = 0);
    bool isQuitting() const { return quitting_; }
    // Brings the application back after it was hidden or when a second launch asks for it.
    void showApplication();

    // The steps of the open handler that touch only the preferences store.
    static void openPreferences();
    // The crash report's text: the type, an empty line, then one stack entry per line.
    static QString unhandledExceptionMessage(const QString& typeName, const QStringList& stack);
    // Routes the exception being handled (call only inside a catch block) to Event_UnhandledException.
    void handleCurrentException();

    // The palette the console applies at start: standard dialogs, menus and lists in the dark theme.
    // Selected text is dark, so it reads on the orange highlight.
    static QPalette darkPalette();

    // Set by the update window, released at quit so that a prepared update installs.
    std::shared_ptr<Updater::UpdateInitiater> UpdateInitiater;

private:
    // Cancels and lets go of the prepared update, if any: nothing is installed.
    void withdrawUpdate();
    // After the loop: the main window and the windows closed at quit are destroyed, in that order.
    void destroyWindows();
    void applyDarkPalette();
    void createTrayIcon();

    bool quitting_ = false;
    bool quitBySignal_ = false;
    bool reportingException_ = false;
    int exitCode_ = 0;
    Platform::SingleInstance* single_ = nullptr;
    Platform::TerminationWatcher* termination_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
};
