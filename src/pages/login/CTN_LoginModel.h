#pragma once
#include <QVariantMap>
#include <QWidget>
#include <memory>

class AppContext;
class Canvas;
class GT_InputField;
class Loader;
class QLabel;
class QPainter;
class Task;
class TaskContext;
namespace FmServerModule {
class FmServerController;
}

// The login page: one card, centred on the page, with the administrator's name and password. A login
// reads the server's version again, then checks them against the server on a background task (the older
// admin API, which also tells the install folder, then the server's tool) and hands them to the
// statistics page.
class CTN_LoginModel : public QWidget {
    Q_OBJECT
public:
    explicit CTN_LoginModel(AppContext& context, QWidget* parent = nullptr);
    ~CTN_LoginModel() override;

    static constexpr int kDesignWidth = 700;
    static constexpr int kDesignHeight = 500;
    static constexpr int kCardWidth = 300;
    static constexpr int kCardHeight = 450;
    // How long the login waits before it reads the fields, so the busy card shows first.
    static constexpr int kDeferMs = 1000;

    // The credentials of the latest attempt that passed the field checks; the other pages read them.
    std::unique_ptr<FmServerModule::FmServerController> FmServerStatsCheck;

    // Controls, in creation order (bottom to top).
    Canvas* CNV_Background = nullptr;
    GT_InputField* FLD_User = nullptr;
    GT_InputField* FLD_Password = nullptr;
    QLabel* BTN_Login = nullptr;
    Canvas* CNV_ImgPassword = nullptr;
    Canvas* CNV_ImgUser = nullptr;
    Canvas* CNV_Logo = nullptr;
    QLabel* LBL_AppName = nullptr;
    QLabel* LBL_Version = nullptr;
    Loader* Loader1 = nullptr;
    QLabel* LBL_Error = nullptr;
    Task* Login_Task = nullptr;

    void CNV_Background_Paint(QPainter& g);
    void FLD_User_Open();
    void FLD_Password_Open();
    void FLD_Password_enterPress();
    void BTN_Login_Open();
    bool BTN_Login_MouseDown(int x, int y);
    void BTN_Login_MouseEnter();
    void BTN_Login_MouseExit();
    void CNV_ImgPassword_Paint(QPainter& g);
    void CNV_ImgUser_Paint(QPainter& g);
    void CNV_Logo_Paint(QPainter& g);
    void LBL_Version_Open();
    // On the task's thread: works only on the run's inputs and reports through the context.
    static void Login_Task_Run(TaskContext& ctx);
    void Login_Task_UpdateUI(const QVariantMap& args);

    void Event_Open();
    void Event_Resized();

    // Starts a login (LOGIN pressed, or Return or Enter in the password field).
    void LoginBTN();
    // The deferred step of a login: field checks, then the task's run.
    void LoginBTN1();

    // At logout: an attempt under way is dropped, the password field is cleared and the credentials go.
    void logout();
    // True from the start of an attempt until its outcome shows.
    bool isBusy() const { return busy_; }

signals:
    // The server accepted the login: FmServerStatsCheck holds what was checked, the install folder is
    // stored; the window starts the session's pages.
    void loginAccepted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Layout();
    void CreateControls();
    void _CreateControls0();
    void showIdle();
    void showError(const QString& message);
    // Once the server's version has been read: the name and password are checked on the task.
    void checkCredentials();

    AppContext& context_;
    bool busy_ = false;
    quint64 attempt_ = 0;  // a deferred step of an earlier attempt finds a newer number and does nothing
};
