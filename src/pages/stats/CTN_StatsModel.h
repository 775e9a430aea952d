#pragma once
#include <QWidget>
#include <memory>
#include <optional>

#include "platform/SystemStats.h"

class CHARTJS;
class Canvas;
class QComboBox;
class QLabel;
class QLineEdit;
class QPainter;
class QTimer;
class SwitchBtn;
class Task;
class TaskContext;
namespace FmServerModule {
class FmServerController;
}
namespace Platform {
class AsyncProcess;
}
namespace StatsLog {
struct Point;
struct Guides;
enum class Hidden;
}  // namespace StatsLog

// The dashboard page: seven charts of the server's statistics fed from its Stats.log, four gauges of
// this machine's processor and memory, and the statistics settings.
class CTN_StatsModel : public QWidget {
    Q_OBJECT
public:
    explicit CTN_StatsModel(QWidget* parent = nullptr);
    ~CTN_StatsModel() override;

    // Controls, in creation order (a later one lies above an earlier one).
    Canvas* CNV_Background3 = nullptr;
    CHARTJS* CHART_Calls = nullptr;
    Canvas* CNV_Print_Call = nullptr;
    Canvas* CNV_Background1 = nullptr;
    CHARTJS* CHART_Client = nullptr;
    Canvas* CNV_Print_Clients = nullptr;
    Canvas* CNV_Background2 = nullptr;
    CHARTJS* CHART_Network = nullptr;
    Canvas* CNV_Print_Network = nullptr;
    QTimer* TIMER_Stats = nullptr;
    Canvas* CNV_Background4 = nullptr;
    CHARTJS* CHART_CacheHit = nullptr;
    CHARTJS* CHART_IOTimeCall = nullptr;
    CHARTJS* CHART_DiskWrite = nullptr;
    CHARTJS* CHART_DiskRead = nullptr;
    Canvas* CNV_Background = nullptr;
    Canvas* CNV_SystemStat = nullptr;
    Canvas* CNV_Background5 = nullptr;
    QComboBox* PM_statsInterval = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* PM_statsMaxLogSize = nullptr;
    QLabel* Label4 = nullptr;
    SwitchBtn* SW_setServerStats = nullptr;
    QComboBox* PM_statsMaxTicks = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label2 = nullptr;
    SwitchBtn* SW_setTopCallStats = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label14 = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* Label12 = nullptr;
    QLineEdit* FLD_axeClient = nullptr;
    QLineEdit* FLD_axeNetwork = nullptr;
    QLineEdit* FLD_axeCall = nullptr;
    QTimer* TIMER_ServerStats = nullptr;
    // Reads Stats.log for the charts, so the window never waits for the file.
    Task* Stats_Load = nullptr;
    // Under the panels: says when damaged lines of Stats.log may hide older records from the charts.
    QLabel* LBL_Message = nullptr;

    // The page's own credentials for its statistics commands, from a login to the next logout.
    std::unique_ptr<FmServerModule::FmServerController> FmServerStats;
    // The previous system sample; the processor gauges are differences to the next one.
    std::optional<Platform::SystemSample> last;
    // Bytes of Stats.log read so far (just after a line end, or past a text no read could hold).
    quint64 lastPosition = 0;
    // The first bytes of Stats.log as the last read found them: a log that no longer begins with them has
    // started afresh.
    QByteArray lastHead;
    // Points pushed since the charts were last filled, held at no more than the points to keep.
    qint64 nbTickCount = 0;
    double memoryPercent = 0;
    double processorPercent = 0;
    double uPercent = 0;
    double virtualPercent = 0;

    // The login's hand-over: the page's credentials, statistics logging on, the timers and the dashboard.
    // The flag and the text are accepted for the callers' sake.
    void showAfterLogin(const QString& name, const QString& password, bool flag, const QString& text);
    // At logout: the page's timers stop, its credentials go, and so do the session's points.
    void stopAfterLogout();
    // Fills the seven charts from the log once their pages have loaded, then shows them. A missing log is
    // first asked of the server; the charts wait for that without blocking the window.
    void loadServerStats();
    // One gauge sample.
    void updateProcessor();
    // One refresh of the charts from what the log gained since the last read; the log is read on
    // Stats_Load, and a tick while a read is still going leaves it to that read.
    void updateServerStats();
    // On the task's thread: reads the log as the inputs say, for a filling or a refresh.
    static void Stats_Load_Run(TaskContext& ctx);
    // Pushes what the read found, or says why the log could not be read.
    void Stats_Load_UpdateUI(const QVariantMap& args);

    // The seven charts in the order every point goes into them.
    QList<CHARTJS*> chartsInPushOrder() const;
    // The number of points each chart keeps besides its newest (the popup's leading number).
    int maxTicks() const;
    // The guide fields' texts.
    StatsLog::Guides guides() const;
    // The pending rebuild the guide fields asked for; inactive when none waits.
    QTimer* guideRebuildTimer() const { return guideRebuild_; }
    // The dashboard's charts are being created: whether it has shown yet, and the creation's number (a
    // filling that waited for a missing log is dropped once the charts were created again).
    void setDashboardState(bool shown, quint64 build);
    // Why the charts cannot show, painted in their panels instead of "Loading...": their pages could not
    // be written, or else the log cannot be read; empty when they can. Every creation of the charts'
    // pages clears it.
    QString chartsMessage() const { return pagesMessage_.isEmpty() ? chartsMessage_ : pagesMessage_; }
    // The charts' pages could not be written (empty: they could).
    void setChartsMessage(const QString& text);

    // Handlers.
    void CNV_Background1_Paint(QPainter& g);
    void CNV_Background2_Paint(QPainter& g);
    void CNV_Background3_Paint(QPainter& g);
    void CNV_Background4_Paint(QPainter& g);
    void CNV_Background_Paint(QPainter& g);
    void CNV_Background5_Paint(QPainter& g);
    void CNV_SystemStat_Paint(QPainter& g);
    void CNV_Print_Clients_Paint(QPainter& g);
    void CNV_Print_Network_Paint(QPainter& g);
    void CNV_Print_Call_Paint(QPainter& g);
    bool CNV_Print_Clients_MouseDown(int x, int y);
    bool CNV_Print_Network_MouseDown(int x, int y);
    bool CNV_Print_Call_MouseDown(int x, int y);
    void TIMER_Stats_Action();
    void TIMER_ServerStats_Action();
    void PM_statsInterval_Change();
    void PM_statsMaxLogSize_Change();
    void PM_statsMaxTicks_Change();
    void PM_statsMaxTicks_Open();
    void SW_setServerStats_change();
    void SW_setTopCallStats_change();
    void FLD_axeClient_Open();
    void FLD_axeNetwork_Open();
    void FLD_axeCall_Open();
    void FLD_axeClient_TextChange();
    void FLD_axeNetwork_TextChange();
    void FLD_axeCall_TextChange();
    void Label1_Open();
    void Label2_Open();
    void Label3_Open();
    void Label4_Open();
    void Label5_Open();
    void Label12_Open();
    void Label13_Open();
    void Label14_Open();
    void Event_Open();

signals:
    // The dashboard shows, its charts created at the first time.
    void dashboardRequested();
    // The charts' pages are to be created again (their number of points or guides changed).
    void chartsRebuildRequested();
    // The chart named by key ("clients", "network", "calls") is to be printed.
    void chartPrintRequested(const QString& key);
    // A login started a session: the event log shows every level again.
    void sessionStarted();
    // The charts were filled and shown (after every creation of their pages).
    void chartsFilled();
    // A statistics setting was refused by the server and the message "error" is up.
    void settingRefused();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The leading whole number of a text; 0 when it has none.
    static int leadingNumber(const QString& text);
    void CreateControls();
    void paintChartPanel(Canvas* canvas, QPainter& g);
    void paintTitledPanel(Canvas* canvas, QPainter& g, const QString& title);
    void paintPrintIcon(Canvas* canvas, QPainter& g);
    bool printPressed(CHARTJS* chart, const QString& key);
    void pushPoint(const StatsLog::Point& point, qint64 shift, bool draw = true);
    // Whether anyone can see the charts: their page is shown and the window is not minimised.
    bool chartsSeen() const;
    // Records were left in the log while nobody saw the charts.
    bool chartsBehind_ = false;
    void guideChanged(const QString& key, QLineEdit* field);
    void guideOpen(const QString& key, QLineEdit* field);
    // The charts shown after their filling: chartsFilled follows.
    void showCharts();
    // The charts visible, the print icons above them.
    void revealCharts();
    // Every chart back to its page's own first point, as its creation left it: a filling starts from
    // there, so no point of an earlier one, or of an ended session, stays.
    void firstPointOnly();
    // Reads the log on Stats_Load: from its end for a filling, from lastPosition for a refresh.
    void startStatsRead(bool fill);
    void filledFrom(const QVariantMap& args);
    void refreshedFrom(const QVariantMap& args);
    // The log cannot be read: the charts give way to the reason, on every panel.
    void logUnreadable(const QString& reason);
    // What damaged lines may hide from the charts since their filling, said on the message line while
    // the charts show.
    void showHidden(StatsLog::Hidden hidden);
    void sayHidden();
    StatsLog::Hidden hidden_{};  // none
    QString chartsMessage_;  // the log cannot be read
    // The filling could not read the log: the next read that can fills the charts.
    bool fillDue_ = false;
    void showError();
    void colourCaption(QLabel* label);
    bool dashboardShown() const;

    // A command of the tool on its way: it runs without blocking the window, a tool that hangs is killed
    // at the controller's time limit, and a logout in between makes its outcome no longer the page's.
    struct ToolRun {
        Platform::AsyncProcess* shell = nullptr;
        QTimer* limit = nullptr;  // stops a tool that hangs
        int sent = -1;            // what was sent: a popup's row, a switch's state
        quint64 session = 0;      // the login it was sent in
    };
    // `completed` gets the tool's exit code and output.
    ToolRun makeToolRun(const char* name, void (CTN_StatsModel::*completed)(int, const QByteArray&));
    // Starts the tool with these words; false when there is no tool to run.
    bool startTool(ToolRun& run, int sent, const QStringList& args);
    // The popup waits disabled, showing the value sent, until the tool ends.
    bool sendSetting(ToolRun& run, QComboBox* popup, const QStringList& args);
    // The popup after a refusal: back to the row the server keeps, without its change event.
    static void putBack(QComboBox* popup, int row);
    void PM_statsInterval_Completed(int exitCode, const QByteArray& output);
    void PM_statsMaxLogSize_Completed(int exitCode, const QByteArray& output);
    void applyInterval(const QString& text);

    // The statistics logging commands share one tool run, so they reach the server in the order asked:
    // a switch's change, a login's enabling, the attempts that make a missing log appear, and the
    // server's report of its logging after a refusal. The switch waits disabled while any of them runs
    // or waits.
    enum class StatsStep { Switch, Login, AttemptOff, AttemptOn, Report };
    void startServerStats(StatsStep step, bool on);
    void SW_setServerStats_Completed(int exitCode, const QByteArray& output);
    void serverStatsEnded(int exitCode, bool current, const QByteArray& output = {});
    // A switch's or login's logging command was refused: the refusal is said, and the switch shows what
    // the server then reports, or `fallback` when it reports nothing readable.
    void serverStatsRefused(bool fallback);
    void startServerStatsReport();
    // Starts what waits for the statistics logging tool run, or lets the switch act again.
    void serverStatsNext();
    void SW_setTopCallStats_Completed(int exitCode, const QByteArray& output);
    // The charts' filling without a log: one zero point, then the charts shown.
    void fillWithoutLog();
    void endMissingLog();
    // Drops the attempts when their pages were created again, ends them after a logout.
    void checkMissingLog();

    QTimer* guideRebuild_ = nullptr;
    // The rows the server last took (or the login set), to go back to after a refusal.
    int intervalRow_ = 1;
    int logSizeRow_ = 6;
    ToolRun intervalRun_;
    ToolRun logSizeRun_;
    ToolRun serverStatsRun_;
    StatsStep serverStatsStep_ = StatsStep::Switch;
    quint64 serverStatsFilling_ = 0;  // the filling an attempt's command belongs to
    ToolRun topCallRun_;
    // A login's enabling waits for a command still running from before.
    bool loginEnableWaits_ = false;
    // The server's report of its logging waits for the tool, after a refusal; what the switch shows when
    // the report says nothing.
    bool reportWaits_ = false;
    bool reportFallback_ = false;
    bool dashboardShown_ = false;
    quint64 dashboardBuild_ = 0;
    // A logout emptied the charts: the next login fills them.
    bool refillAtLogin_ = false;
    QString pagesMessage_;
    // A filling of the charts that waits for the server to create its missing log: up to five attempts,
    // each logging switched off and on again; then one zero point and the charts shown.
    struct MissingLog {
        bool active = false;
        quint64 filling = 0;  // raised at every such filling; an attempt of an earlier one is dropped
        quint64 build = 0;    // the chart pages it fills
        quint64 session = 0;
        int attempts = 0;
        bool onNext = false;  // the attempt's second command comes next
        QString path;
    };
    MissingLog missingLog_;
    // Raised at every logout: what a tool sent before it answers is no longer the page's.
    quint64 session_ = 0;
};
