#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

#include "pages/console/ConsoleDatabases.h"

class CTN_ServerModel;
class Canvas;
class GT_Btn_Simple;
class QByteArray;
class QLabel;
class QPainter;
class QTimer;
namespace Platform {
class AsyncProcess;
}

// The server console's commands panel: the database commands on the selected databases (through the
// page's Admin API exchange; VERIFY runs the tool), and the server commands, each behind a confirmation
// where it stops something, run by the tool one at a time.
class ConsoleCommands : public QObject {
    Q_OBJECT
public:
    ConsoleCommands(CTN_ServerModel& page, const ConsoleDatabases& databases);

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

    QString confirmType;   // the server command waiting for its confirmation
    QString serverStatus;  // "running" or empty: what START and STOP act on
    bool shellProgress = false;
    // Which database commands apply to the selection.
    bool showClose = true;
    bool showOpen = true;
    bool showPause = true;
    bool showResume = true;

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

    void confirmAction(bool cancelled);
    // The server commands; each returns true when it started its command.
    bool restartFMSEAction();
    bool restartServer();
    bool startServerAction();
    bool stopServerAction();
    // A database command on the databases selected now, handed to the page as a press; during a refresh
    // it waits and then goes to those same databases as the refreshed list shows them.
    void serverActions(const QString& command);
    // Verifies the files VERIFY was pressed on (verifyTimer's interval after the press).
    void verifyDatabase();
    // How long a verification may run before it is ended. Tests shorten it (zero or less: back to
    // kVerifyLimit); a verification takes it as its tool starts.
    static constexpr std::chrono::milliseconds kVerifyLimit{20000};
    static void setVerifyLimitForTests(std::chrono::milliseconds limit);
    // The selection's statuses decide which database commands act; their buttons show with a selection.
    void selectionChanged(const QStringList& statuses);
    // The refresh told whether the server runs (none: unchanged).
    void showServerState(const std::optional<bool>& running);
    // The server is taken as running: STOP acts, START does not.
    bool serverRunning() const { return serverStatus == QLatin1String("running"); }
    // At logout: the state is no longer known, as when the page was made; the next login reads it.
    void forgetServerState();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setStartStopTints();
    void showDatabaseButtons();
    void armConfirmation(const QString& type, const QString& text);
    // A server command pressed while another one runs: not started, and said so.
    void refuseServerCommand();
    bool runServerCommand(Platform::AsyncProcess* shell, GT_Btn_Simple* own, const QString& caption,
                          const QString& words, bool orange, GT_Btn_Simple* grey1, GT_Btn_Simple* grey2);
    void serverCommandEnded(int exitCode, const QByteArray& output);
    void verifyEnded(int exitCode, const QByteArray& output);

    CTN_ServerModel& page_;
    const ConsoleDatabases& databases_;
    Canvas* CNV_ActionsBackground = nullptr;
    // The server commands' processes, and VERIFY's.
    Platform::AsyncProcess* restartServerShell = nullptr;
    Platform::AsyncProcess* stopServer = nullptr;
    Platform::AsyncProcess* startServer = nullptr;
    Platform::AsyncProcess* restartFMSE = nullptr;
    Platform::AsyncProcess* verifyShell = nullptr;
    QTimer* verifyTimer = nullptr;
    QStringList verifyFiles_;  // what the verification under way was pressed on
    quint64 verifyRun_ = 0;  // the time limit of a finished verification leaves the next one alone
};
