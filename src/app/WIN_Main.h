#pragma once
#include "server/InstallFolder.h"

#include <QHash>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class AppContext;
class Canvas;
class GT_Btn_Menu;
class PagePanel;
class QNetworkAccessManager;
class QNetworkReply;
class QMessageBox;
class QTimer;
class CTN_StatsModel;
class CTN_LogModel;
class CTN_AdminModel;
class CTN_LoginModel;
class CTN_ServerModel;
class CTN_AnalyseModel;
namespace Platform {
class AsyncProcess;
}
namespace AutoRestart {
class Plan;
}
namespace Updater {
class UpdateChecker;
}

// The console's one main window: the sidebar, the page panel with its six pages, and the state that
// the pages share. Closing it hides the application; only a quit closes it.
class WIN_Main : public QWidget {
    Q_OBJECT
public:
    // Where the window looks for the server; tests aim these at a simulator.
    struct Options {
        QString serverInfoUrl = QStringLiteral("http://127.0.0.1:1895/fmws/serverinfo");
        int serverInfoTimeoutMs = 10000;
        // The server's tool in this platform's standard install folder: start-up asks it to start the server.
        QString fmsadminPath =
            FmServerModule::InstallFolder::fmsadminProgram(FmServerModule::InstallFolder::standardFolder());
        int fmsadminTimeoutMs = 10000;
        // The Admin API (and the web admin console) and the older admin API, on the loopback address.
        int adminPort = 16001;
        int legacyPort = 16002;
        // Run the open handler (server start, probe) when the window is created.
        bool open = true;
    };

    // The single instance, created (and opened) on first use.
    static WIN_Main* instance();
    // The single instance if it exists, without creating it.
    static WIN_Main* existing();
    // Creates the single instance with the given options; only when none exists yet.
    static WIN_Main* create(const Options& options);
    // The automatic restart's period for windows made later; tests shorten it (zero or less: 30 s again).
    static void setAutorestartPeriodForTests(int ms);

    ~WIN_Main() override;
    const Options& options() const { return options_; }
    // What the pages, the chart views and the updater take from the window; handed to each as it is built.
    AppContext* context() const { return context_; }

    static constexpr int kDesignWidth = 1130;
    static constexpr int kDesignHeight = 700;
    static constexpr int kSidebarWidth = 73;
    static constexpr int kLoginPage = 3;
    // The top of the pages' 1130 x 700 design area: the height of the menu bar where the window shows
    // one (no global menu), else 0. The window is that much taller than the design.
    int clientTop() const { return clientTop_; }

    // Shared state. folderURL and FMVersion are the server layer's own values.
    QString folderURL() const;
    void setFolderURL(const QString& value);
    int FMVersion() const;
    void setFMVersion(int value);
    bool firstShow = true;
    QString printchart;
    QString printchartarg;
    qint64 countWebViewerLoaded = 0;
    bool errorFoundAndQuit = false;
    QRect dragBounds;
    int xwindow = 0;
    int ywindow = 0;
    // True once the server-information answer named a version the console supports; the login page
    // refuses to log in before that.
    bool serverGatePassed() const;

    // Controls, in creation order.
    Canvas* CNV_MenuBackground = nullptr;
    GT_Btn_Menu* BTN_Log = nullptr;
    GT_Btn_Menu* BTN_Admin = nullptr;
    GT_Btn_Menu* BTN_Logout = nullptr;
    GT_Btn_Menu* BTN_Stats = nullptr;
    Canvas* CNV_Separator = nullptr;
    GT_Btn_Menu* BTN_Console = nullptr;
    Canvas* CNV_Separator1 = nullptr;
    GT_Btn_Menu* BTN_Analyse = nullptr;
    Canvas* CNV_ContentBackground = nullptr;
    PagePanel* PagePanel1 = nullptr;
    CTN_StatsModel* CTN_Stats = nullptr;
    CTN_LogModel* CTN_Log = nullptr;
    CTN_AdminModel* CTN_Admin = nullptr;
    CTN_LoginModel* CTN_Login = nullptr;
    CTN_ServerModel* CTN_ServerModel1 = nullptr;
    CTN_AnalyseModel* CTN_AnalyseModel1 = nullptr;
    QTimer* TimerUpdate = nullptr;
    QNetworkAccessManager* HTTPSSocket1 = nullptr;
    QTimer* AutorestartTimer = nullptr;
    Platform::AsyncProcess* WPE = nullptr;
    Platform::AsyncProcess* FMSE = nullptr;
    Platform::AsyncProcess* FMDAPI = nullptr;

    // Sidebar handlers; a page button's result true makes it the selected one.
    void CNV_MenuBackground_Paint(QPainter& g);
    void CNV_MenuBackground_Open();
    void CNV_MenuBackground_MouseDrag(int x, int y);
    bool CNV_MenuBackground_MouseDown(int x, int y);
    bool BTN_Log_Action();
    void BTN_Log_Open();
    bool BTN_Admin_Action();
    void BTN_Admin_Open();
    bool BTN_Logout_Action();
    void BTN_Logout_Open();
    bool BTN_Stats_Action();
    void BTN_Stats_Open();
    void CNV_Separator_Paint(QPainter& g);
    bool BTN_Console_Action();
    void BTN_Console_Open();
    void CNV_Separator1_Paint(QPainter& g);
    bool BTN_Analyse_Action();
    void BTN_Analyse_Open();
    void CNV_ContentBackground_Paint(QPainter& g);
    void TimerUpdate_Action();
    void HTTPSSocket1_PageReceived(const QString& url, int httpStatus, const QByteArray& content);
    void HTTPSSocket1_Error(const QString& error);
    void AutorestartTimer_Action();
    void WPE_Completed(int exitCode);
    void FMSE_Completed(int exitCode);
    void FMDAPI_Completed(int exitCode);

    // Window events and methods.
    bool Event_CancelClose(bool appQuitting);
    void Event_Open();
    void checkFilemakerServerInstallation();
    void checkUpdate(bool userInitiated);
    void checkUpdateComplete(Updater::UpdateChecker* checker);
    void quitapp();
    // The dashboard (page 0); its seven chart pages are created at the first call.
    void showDashboard();
    // Hides the seven charts and creates their pages again; they are refilled once all have loaded.
    void resetDashboard();
    // One chart page finished loading; the seventh schedules the charts' filling.
    void newWebViewerLoaded();
    // A chart page could not be written: it will never load, so it is not waited for, and the charts
    // say why instead of being filled.
    void chartPageFailed(const QString& folder, const QString& reason);
    // The chart pages' current creation, raised by every creation.
    quint64 dashboardBuild() const { return dashboardBuild_; }
    // The datasets literal of a dashboard chart key, with the guide fields' current texts.
    QString createDatasets(const QString& key);
    // Prints the chart named by printchart; resetChart turns the printed chart's text white again.
    void printingChart();
    void resetChart();
    // The window became the active one.
    void Event_Activate();

    // Automatic restart of the scripting, web publishing and data API engines: on starts the timer
    // afresh (the count of failed cycles too), off stops it.
    void armAutorestart(bool on);
    // An engine ("FMSE", "WPE", "FMDAPI") stopped by hand is not restarted until started by hand again.
    void setStoppedByHand(const QString& engine, bool stopped);
    const AutoRestart::Plan& autorestartPlan() const { return *autorestart_; }

signals:
    // The automatic restart gave up after failed cycles in a row and switched itself off.
    void autorestartGaveUp();
    // The gate's message was dismissed; the quit follows 1,000 ms later.
    void serverRefused();
    // quitapp ran: the application is asked to quit.
    void quitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    explicit WIN_Main(const Options& options);
    void Layout();
    // The window's size at the design: the pages' design area and the menu bar above it, if any.
    QSize windowDesignSize() const;
    void CreateControls();
    void _CreateControls0();
    void refuseServer();
    // Asks for the server-information answer; `finished` gets the reply once it has ended.
    void requestServerInformation(std::function<void(QNetworkReply*)> finished);
    // A login's read of the version: stores what the answer names (no version: none) and tells `done`
    // whether the console supports it.
    void readServerVersion(const std::function<void(bool)>& done);
    void paintSeparator(Canvas* canvas, QPainter& g);
    void engineCommandEnded(const QString& engine, int exitCode);
    void autorestartFailedTooOften();

    // The dashboard's signals and its charts' loads reach the window's dashboard methods.
    void connectDashboard();
    // After an accepted login: the dashboard starts its session and the automatic restart its switch.
    void loginAccepted();

    Options options_;
    AppContext* context_ = nullptr;
    int clientTop_ = 0;
    QMessageBox* gateBox_ = nullptr;
    std::unique_ptr<AutoRestart::Plan> autorestart_;
    // The cycle whose command each engine's shell is running.
    QHash<QString, quint64> shellCycle_;
    // The chart pages' current creation: a filling scheduled for an earlier one is dropped.
    quint64 dashboardBuild_ = 0;
    // A page of the current creation could not be written.
    bool chartPageFailed_ = false;
};
