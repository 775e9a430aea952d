#pragma once
#include <QStringList>
#include <QWidget>
#include <functional>

class Canvas;
class GT_Btn_Simple;
class QLabel;
class QLineEdit;
class QPainter;
class QTableWidget;
class QTimer;
class SwitchBtn;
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
// Everything runs on the main thread; the Admin API calls block it, each request at most 10 s.
class CTN_ServerModel : public QWidget {
    Q_OBJECT
public:
    explicit CTN_ServerModel(QWidget* parent = nullptr);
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
    // At logout: an armed confirmation must not survive into the next session.
    void logout();

    // The version-dependent refresh message, and the others the page shows.
    static QString refreshErrorText(int version);

signals:
    // A message box was opened (tests find it by its object name).
    void messageShown(const QString& objectName, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Layout();
    void CreateControls();
    void _CreateControls0();
    void _CreateControls1();
    void loadEditor(const ServerConsole::EditorValues& values);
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
    void showMessages(QStringList texts, std::function<void()> then);

    bool loaded_ = false;
    bool loading_ = false;
};
