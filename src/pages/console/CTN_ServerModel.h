#pragma once
#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppContext;
class Canvas;
class GT_Btn_Simple;
class Loader;
class QLabel;
class QLineEdit;
class QPainter;
class QTableWidget;
class QTimer;
class SwitchBtn;
class Task;
class TaskContext;
namespace FmServerModule {
class FmApiController;
}
namespace Platform {
class AsyncProcess;
}
namespace ServerConsole {
struct EditorValues;
}

// The server console: the hosted databases and their commands, the server commands behind a
// confirmation, and the server's settings with an editor that sends back only what changed.
// The Admin API exchanges (refresh, database commands, settings changes) run on Admin_Task with a
// snapshot of the credentials, ports and version; their outcome comes back in the task's report, and
// the page changes only then. One exchange at a time: a refresh replaces a refresh still under way, a
// command or settings change is refused while any exchange runs, and a refresh asked for during a
// command follows it. Server commands and VERIFY run the tool on an AsyncProcess.
class CTN_ServerModel : public QWidget {
    Q_OBJECT
public:
    explicit CTN_ServerModel(AppContext& context, QWidget* parent = nullptr);
    ~CTN_ServerModel() override;

    static constexpr int kDesignWidth = 1057;
    static constexpr int kDesignHeight = 500;

    // Page state.
    QString confirmType;
    QString databasesCount;
    double originalCacheSize = 0;
    bool originalDataPreValidation = false;
    QString originalEncodage;
    bool originalFilemakerPhp = false;
    QString originalLanguage;
    double originalMaxFiles = 0;
    double originalMaxPro = 0;
    double originalMaxPSOS = 0;
    bool originalPassword = false;
    bool originalPhp = false;
    bool originalRestoration = false;
    bool originalXML = false;
    int rowSorted = 0;
    QString serverStatus;  // "running" or empty: what START and STOP act on
    bool shellProgress = false;
    bool showClose = true;
    bool showOpen = true;
    bool showPause = true;
    bool showResume = true;
    // The editor holds a complete load of the server's settings.
    bool configurationLoaded() const { return loaded_; }
    // An Admin API exchange of the page is under way (its busy indicator shows).
    bool isBusy() const { return run_ != Run::None; }

    // Databases panel.
    Canvas* CNV_BackgroundDatabase = nullptr;
    GT_Btn_Simple* GT_Btn_Open1 = nullptr;
    QTableWidget* Listbox1 = nullptr;
    GT_Btn_Simple* GT_Btn_OpenStartStop = nullptr;
    // Configuration panel.
    Canvas* CNV_ServerConfigurationBackground = nullptr;
    SwitchBtn* SW_setXML = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    SwitchBtn* SW_setPassword = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* FLD_CacheSize = nullptr;
    QLineEdit* FLD_MaxFiles = nullptr;
    QLineEdit* FLD_MaxPro = nullptr;
    QLineEdit* FLD_MaxPSOS = nullptr;
    QLabel* BTN_SendConfig = nullptr;
    SwitchBtn* SW_setRestoration = nullptr;
    QLineEdit* FLD_PhpEncoding = nullptr;
    QLineEdit* FLD_PhpLanguage = nullptr;
    QLabel* LBL_PhpEncoding = nullptr;
    QLabel* LBL_PhpValidation = nullptr;
    QLabel* LBL_PhpLanguage = nullptr;
    QLabel* LBL_PhpFmPhp = nullptr;
    QLabel* Label13 = nullptr;
    SwitchBtn* SW_PhpEnable = nullptr;
    SwitchBtn* SW_Php_PreValidation = nullptr;
    SwitchBtn* SW_PhpFilemaker = nullptr;
    QLabel* LBL_StartupRestoration = nullptr;
    // Commands panel.
    QLabel* LBL_StartupRestoration1 = nullptr;
    Canvas* CNV_ActionsBackground = nullptr;
    GT_Btn_Simple* GT_Btn_Open = nullptr;
    GT_Btn_Simple* GT_Btn_Close = nullptr;
    GT_Btn_Simple* GT_Btn_Pause = nullptr;
    GT_Btn_Simple* GT_Btn_Resume = nullptr;
    GT_Btn_Simple* GT_Btn_Verify = nullptr;
    GT_Btn_Simple* GT_Btn_Restart = nullptr;
    GT_Btn_Simple* GT_Btn_Stop = nullptr;
    GT_Btn_Simple* GT_Btn_Start = nullptr;
    GT_Btn_Simple* GT_Btn_Restart1 = nullptr;
    QLabel* BTN_SendConfirm = nullptr;
    QLabel* BTN_SendCancel = nullptr;
    // The server commands' processes, and VERIFY's.
    Platform::AsyncProcess* restartServerShell = nullptr;
    Platform::AsyncProcess* stopServer = nullptr;
    Platform::AsyncProcess* startServer = nullptr;
    Platform::AsyncProcess* restartFMSE = nullptr;
    Platform::AsyncProcess* verifyShell = nullptr;
    QTimer* verifyTimer = nullptr;
    quint64 verifyRun_ = 0;  // the time limit of a finished verification leaves the next one alone
    // The busy indicator over the databases list, and the task of the Admin API exchanges.
    Loader* Loader1 = nullptr;
    Task* Admin_Task = nullptr;

    // Databases panel handlers.
    void CNV_BackgroundDatabase_Paint(QPainter& g);
    bool GT_Btn_Open1_Action();
    bool GT_Btn_OpenStartStop_Action();
    void Listbox1_Open();
    void Listbox1_CellBackgroundPaint(QPainter& g, const QRect& cell, int row);
    // Draws a cell's text; false leaves it to the list in the colour set in `color`.
    bool Listbox1_CellTextPaint(QPainter& g, const QRect& cell, int row, int column, bool selected, QColor& color);
    void Listbox1_Change();
    // x, y from the cell's top-left corner; true consumes the click.
    bool Listbox1_CellClick(int row, int column, int x, int y);

    // Configuration panel handlers.
    void CNV_ServerConfigurationBackground_Paint(QPainter& g);
    void SW_PhpEnable_change();
    bool FLD_PhpEncoding_MouseDown();
    bool FLD_PhpLanguage_MouseDown();
    bool BTN_SendConfig_MouseDown();

    // Commands panel handlers.
    void CNV_ActionsBackground_Paint(QPainter& g);
    bool GT_Btn_Open_Action();
    bool GT_Btn_Close_Action();
    bool GT_Btn_Pause_Action();
    bool GT_Btn_Resume_Action();
    bool GT_Btn_Verify_Action();
    bool GT_Btn_Restart_Action();
    bool GT_Btn_Restart1_Action();
    bool GT_Btn_Stop_Action();
    bool GT_Btn_Start_Action();
    bool BTN_SendConfirm_MouseDown();
    bool BTN_SendCancel_MouseDown();
    void restartServer_Completed(int exitCode, const QByteArray& output);
    void stopServer_Completed(int exitCode, const QByteArray& output);
    void startServer_Completed(int exitCode, const QByteArray& output);
    void restartFMSE_Completed(int exitCode, const QByteArray& output);
    // On the task's thread: works only on the run's inputs and reports through the context; `abort`
    // ends its requests at once when the page goes away.
    static void Admin_Task_Run(TaskContext& ctx, const std::shared_ptr<const std::atomic<bool>>& abort);
    void Admin_Task_UpdateUI(const QVariantMap& report);

    // Methods.
    void checkConfigurationChange();
    void confirmAction(bool cancelled);
    // The server commands; each returns true when it started its command.
    bool restartFMSEAction();
    bool restartServer();
    bool startServerAction();
    bool stopServerAction();
    void sendConfiguration();
    void serverActions(const QString& command);
    // The page's one refresh from the server.
    void updateData();
    void verifyDatabase();
    // At logout: an armed confirmation must not survive into the next session, and an exchange under
    // way is dropped (its report never reaches the page).
    void logout();

    // The version-dependent refresh message, and the others the page shows.
    static QString refreshErrorText(int version);
    // A database command that the server did not carry out for the named databases.
    static QString databaseCommandErrorText(const QStringList& refusedNames);

signals:
    // A message box was opened (tests find it by its object name).
    void messageShown(const QString& objectName, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Layout();
    void CreateControls();
    void _CreateControls0();
    void _CreateControls1();
    void loadEditor(const ServerConsole::EditorValues& values, int version);
    // Rebuilds the page from getConfigAndDatabase's answer; the message to show when it was refused.
    std::optional<QString> applyRefresh(const QString& answer, int version);
    enum class Run { None, Refresh, Command };
    // The snapshot a run works on: what it does, the credentials, the server's ports and version.
    QVariantMap runInputs(const QString& kind, const QString& name, const QString& password) const;
    void startRun(Run kind, QVariantMap inputs);
    void placeLoader();
    void askRestart();
    void setStartStopTints();
    void showDatabaseButtons();
    void armConfirmation(const QString& type, const QString& text);
    bool runServerCommand(Platform::AsyncProcess* shell, GT_Btn_Simple* own, const QString& caption,
                          const QString& words, bool orange, GT_Btn_Simple* grey1, GT_Btn_Simple* grey2);
    void serverCommandEnded(int exitCode, const QByteArray& output);
    void verifyEnded(int exitCode, const QByteArray& output);
    void showPicker(QLineEdit* field, const QStringList& choices, const char* menuName);
    QStringList selectedColumn(int column) const;
    FmServerModule::FmApiController api() const;
    bool credentials(QString& name, QString& password) const;
    // A window-modal message box; `then` runs once it has been closed.
    void showMessage(const char* objectName, const QString& text, std::function<void()> then = {});
    struct Message {
        const char* objectName;
        QString text;
    };
    // The boxes one after the other, each once the one before has been closed; then `then`.
    void showMessages(std::vector<Message> messages, std::function<void()> then = {});

    AppContext& context_;
    bool loaded_ = false;
    bool loading_ = false;
    Run run_ = Run::None;
    quint64 runNumber_ = 0;      // a report carrying another number is from a run left behind
    bool refreshAfter_ = false;  // a refresh was asked for while a command ran
    std::shared_ptr<std::atomic<bool>> abort_ = std::make_shared<std::atomic<bool>>(false);
};
