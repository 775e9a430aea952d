#pragma once
#include <QByteArray>
#include <QString>
#include <QWidget>
#include <optional>

#include "platform/ServerLayout.h"

class Canvas;
class GT_Btn_Simple;
class QLabel;
class SwitchBtn;
class AppContext;
class WIN_Password;
namespace Platform {
class AsyncProcess;
}

// The start/stop sheet of the server's components: one row per component with a stop and a start
// button, the automatic-restart switch, and "CLOSE". It exists at most once: instance() returns the
// open sheet or makes a new one, unseen; closing it destroys it. One command runs at a time.
class WIN_StartStop : public QWidget {
    Q_OBJECT
public:
    static WIN_StartStop* instance();
    // The open sheet, or null.
    static WIN_StartStop* existing();
    // The context every sheet made from now on works with: it hangs from the context's window, reads the
    // login's credentials there and reports engines stopped by hand and the automatic restart's switch.
    static void useContext(AppContext* context);
    // sudo and the service manager that the service's row runs: the system's, unless a test has
    // handed in stand-ins (nothing gives the system's back).
    static void useServicePrograms(std::optional<Platform::ServerLayout::ServicePrograms> programs);
    ~WIN_StartStop() override;

    static constexpr int kWidth = 300;
    static constexpr int kHeight = 544;

    // Shows the sheet attached to `parent` (the main window), blocking the parent's input until it closes.
    void ShowModalWithin(QWidget* parent);

    // State of the sheet's one command.
    QString currentLabel;      // the busy row's caption before it read "In progress..."
    QString currentStartStop;  // "stop" or "start": the service verb chosen before the password is asked
    QString currentType;       // the key whose command runs; empty while idle

    // Controls, in creation order.
    Canvas* CNV_Background = nullptr;
    Canvas* CNV_Logo = nullptr;
    QLabel* LBL_AppName = nullptr;
    QLabel* BTN_SendCancel1 = nullptr;
    GT_Btn_Simple* GT_Btn_Stop1 = nullptr;
    GT_Btn_Simple* GT_Btn_Start1 = nullptr;
    QLabel* LBL_filemakerService = nullptr;
    QLabel* LBL_adminserver = nullptr;
    QLabel* LBL_fmse = nullptr;
    QLabel* LBL_serverProgressive = nullptr;
    QLabel* LBL_xdbc = nullptr;
    QLabel* LBL_wpe = nullptr;
    QLabel* LBL_dataapi = nullptr;
    GT_Btn_Simple* GT_Btn_Start2 = nullptr;
    GT_Btn_Simple* GT_Btn_Stop2 = nullptr;
    GT_Btn_Simple* GT_Btn_Start3 = nullptr;
    GT_Btn_Simple* GT_Btn_Stop3 = nullptr;
    GT_Btn_Simple* GT_Btn_Start4 = nullptr;
    GT_Btn_Simple* GT_Btn_Stop4 = nullptr;
    GT_Btn_Simple* GT_Btn_Start5 = nullptr;
    GT_Btn_Simple* GT_Btn_Stop5 = nullptr;
    GT_Btn_Simple* GT_Btn_Start6 = nullptr;
    GT_Btn_Simple* GT_Btn_Stop6 = nullptr;
    GT_Btn_Simple* GT_Btn_Start7 = nullptr;
    GT_Btn_Simple* GT_Btn_Stop7 = nullptr;
    QLabel* LBL_filemakerService1 = nullptr;
    QLabel* LBL_filemakerService2 = nullptr;
    GT_Btn_Simple* GT_Btn_Start8 = nullptr;
    GT_Btn_Simple* GT_Btn_Stop8 = nullptr;
    QLabel* LBL_httpserver = nullptr;
    SwitchBtn* SW_AutoRestart = nullptr;
    QLabel* LBL_filemakerService3 = nullptr;
    QLabel* LBL_fmse1 = nullptr;
    Platform::AsyncProcess* adminServer = nullptr;

    // The row's buttons by their number (1 to 8), and a row's caption label by its key.
    GT_Btn_Simple* stopButton(int number) const;
    GT_Btn_Simple* startButton(int number) const;
    QLabel* captionOf(const QString& key) const;

    void CNV_Background_Paint(QPainter& g);
    void CNV_Logo_Paint(QPainter& g);
    void BTN_SendCancel1_Open();
    bool BTN_SendCancel1_MouseDown(int x, int y);
    void BTN_SendCancel1_MouseEnter();
    void BTN_SendCancel1_MouseExit();
    // The service row: asks for the system password unless a command runs (then only repaints).
    bool GT_Btn_Stop1_Action();
    bool GT_Btn_Start1_Action();
    // Arms or stops the main window's automatic restart and remembers the choice.
    void SW_AutoRestart_change();
    void adminServer_Completed(int exitCode, const QByteArray& output);
    // Sets the switch from the remembered choice, without its change event.
    void Event_Open();

    // Runs the server tool's START or STOP of a component; nothing while a command runs.
    void startStopService(const QString& key, const QString& action);
    // The password sheet's answer: empty is a cancel; otherwise the server's service is started or stopped.
    void validatePassword(const QString& systemPassword);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WIN_StartStop(QWidget* parent);
    void Layout();
    void CreateControls();
    void _CreateControls0();
    void _CreateControls1();
    void markBusy(const QString& key);
    // A command that was not sent ends like one that failed, its reason shown as its output.
    void failWithoutStart(const QString& reason);
    void showFailure(const QString& output);

    GT_Btn_Simple* stops_[9] = {};
    GT_Btn_Simple* starts_[9] = {};
    // The tool's action of the running command, for the bookkeeping of engines stopped by hand.
    QString currentAction_;
};
