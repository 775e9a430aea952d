#include "pages/login/CTN_LoginModel.h"

#include "pages/login/LoginCheck.h"
#include "platform/LocalTrust.h"
#include "server/FmApiController.h"
#include "server/FmServerController.h"
#include "server/InstallFolder.h"
#include "server/PreferencesModule.h"
#include "server/ServerContext.h"
#include "ui/AppContext.h"
#include "ui/Canvas.h"
#include "ui/Extensions.h"
#include "ui/GT_InputField.h"
#include "ui/GlobalColor.h"
#include "ui/Labels.h"
#include "ui/Images.h"
#include "ui/Loader.h"
#include "ui/OutsideText.h"
#include "ui/SwitchBtn.h"
#include "ui/Task.h"
#include "ui/Trad.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>

namespace {

QLabel* makeLabel(QWidget* parent, const char* name, QRect geometry, const QString& text, int pixelSize,
                  Qt::Alignment alignment) {
    QLabel* label = Labels::make(parent, name, geometry, text, pixelSize, alignment);
    label->setAutoFillBackground(false);
    return label;
}

using Labels::setTextColor;

// What the report says of the older admin API's port when another user held it: nothing was sent there.
void noteUntrustedPort(const FmServerModule::FmApiController& api, QVariantMap& report) {
    const auto held = api.untrustedPort();
    if (!held || !held->owner) return;
    report.insert(QStringLiteral("heldPort"), held->port);
    report.insert(QStringLiteral("heldBy"), Platform::LocalTrust::accountName(*held->owner));
}

// Why the login failed, when it was a port or the tool that could not be trusted, or no tool at all;
// empty otherwise.
QString untrustedMessage(const QVariantMap& args) {
    if (args.contains(QStringLiteral("toolMissing")))
        return QStringLiteral("The server's tool fmsadmin was not found, neither in the folder the server "
                              "names nor in its standard install folder.");
    if (args.contains(QStringLiteral("toolRefused")))
        return QStringLiteral("The server's tool was not run: %1.").arg(args.value(QStringLiteral("toolRefused")).toString());
    if (args.contains(QStringLiteral("heldPort")))
        return QStringLiteral("Port %1 is held by another user (%2), not by the server: the name and password "
                              "were not sent.")
            .arg(args.value(QStringLiteral("heldPort")).toInt())
            .arg(args.value(QStringLiteral("heldBy")).toString());
    return {};
}

Canvas* makeCanvas(QWidget* parent, const char* name, QRect geometry) {
    auto* canvas = new Canvas(parent);
    canvas->setObjectName(name);
    canvas->setGeometry(geometry);
    canvas->setAttribute(Qt::WA_TranslucentBackground);
    return canvas;
}

}  // namespace

CTN_LoginModel::CTN_LoginModel(AppContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    Layout();
    CreateControls();
    Event_Open();
}

CTN_LoginModel::~CTN_LoginModel() = default;

// ---- construction -------------------------------------------------------------------------------------

void CTN_LoginModel::Layout() {
    resize(kDesignWidth, kDesignHeight);
    setFocusPolicy(Qt::NoFocus);
}

void CTN_LoginModel::CreateControls() { _CreateControls0(); }

void CTN_LoginModel::_CreateControls0() {
    CNV_Background = new Canvas(this);
    CNV_Background->setObjectName("CNV_Background");
    CNV_Background->setGeometry(200, 30, kCardWidth, kCardHeight);
    CNV_Background->onPaint = [this](QPainter& g) { CNV_Background_Paint(g); };

    FLD_User = new GT_InputField(CNV_Background);
    FLD_User->setObjectName("FLD_User");
    FLD_User->setGeometry(48, 249, 241, 40);
    FLD_User->BackText = Trad::user();
    FLD_User->isPassword = false;
    FLD_User->AlignLeft = true;
    FLD_User->isPopup = false;

    FLD_Password = new GT_InputField(CNV_Background);
    FLD_Password->setObjectName("FLD_Password");
    FLD_Password->setGeometry(48, 301, 241, 40);
    FLD_Password->BackText = Trad::password();
    FLD_Password->isPassword = true;
    FLD_Password->AlignLeft = true;
    FLD_Password->isPopup = false;
    connect(FLD_Password, &GT_InputField::enterPress, this, &CTN_LoginModel::FLD_Password_enterPress);
    setTabOrder(FLD_User, FLD_Password);

    BTN_Login = makeLabel(CNV_Background, "BTN_Login", QRect(52, 356, 232, 24), Trad::login(), 16, Qt::AlignLeft);
    setTextColor(BTN_Login, QColor(0xAB, 0xAB, 0xAB));
    BTN_Login->installEventFilter(this);

    CNV_ImgPassword = makeCanvas(CNV_Background, "CNV_ImgPassword", QRect(20, 316, 20, 20));
    CNV_ImgPassword->onPaint = [this](QPainter& g) { CNV_ImgPassword_Paint(g); };
    CNV_ImgUser = makeCanvas(CNV_Background, "CNV_ImgUser", QRect(20, 266, 20, 20));
    CNV_ImgUser->onPaint = [this](QPainter& g) { CNV_ImgUser_Paint(g); };
    CNV_Logo = makeCanvas(CNV_Background, "CNV_Logo", QRect(110, 88, 80, 80));
    CNV_Logo->onPaint = [this](QPainter& g) { CNV_Logo_Paint(g); };

    LBL_AppName = makeLabel(CNV_Background, "LBL_AppName", QRect(22, 178, 258, 20), QStringLiteral("Quorvel Console"),
                            14, Qt::AlignHCenter);
    setTextColor(LBL_AppName, QColor(0xFF, 0xFF, 0xFF));
    LBL_Version = makeLabel(CNV_Background, "LBL_Version", QRect(22, 196, 258, 20), QString(), 10, Qt::AlignHCenter);

    Loader1 = new Loader(CNV_Background);
    Loader1->setObjectName("Loader1");
    Loader1->setGeometry(107, 85, 87, 87);
    Loader1->quorvel = true;
    Loader1->hide();
    // Set up its web view now, before the window first shows: a web view set up once the window exists
    // makes the window replace its native window, under the feet of whoever holds on to it.
    Loader1->page()->runJavaScript(QString());

    LBL_Error = makeLabel(CNV_Background, "LBL_Error", QRect(13, 388, 274, 58), QStringLiteral("Error"), 12,
                          Qt::AlignHCenter);
    LBL_Error->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    LBL_Error->setWordWrap(true);
    // It may name an account or quote the check's reason: text from outside, never markup.
    OutsideText::plain(LBL_Error);
    setTextColor(LBL_Error, QColor(0xDE, 0x34, 0x2E));
    LBL_Error->hide();

    Login_Task = new Task(this);
    Login_Task->setObjectName("Login_Task");
    Login_Task->onRun = &CTN_LoginModel::Login_Task_Run;
    connect(Login_Task, &Task::UpdateUI, this, &CTN_LoginModel::Login_Task_UpdateUI);

    // The controls' open handlers, in creation order.
    FLD_User_Open();
    FLD_Password_Open();
    BTN_Login_Open();
    LBL_Version_Open();
}

// ---- look ---------------------------------------------------------------------------------------------

void CTN_LoginModel::Event_Open() {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, GlobalColor::color(GlobalColor::background_light));
    setPalette(p);
}

void CTN_LoginModel::CNV_Background_Paint(QPainter& g) {
    // A fixed header: it stays English whatever the button's text.
    Extensions::DrawTitledCard(g, CNV_Background->width(), CNV_Background->height(), QStringLiteral("LOGIN"),
                               GlobalColor::color(GlobalColor::text_primary));
}

void CTN_LoginModel::CNV_ImgPassword_Paint(QPainter& g) {
    Images::drawScaled(g, Images::IMG_Lock(), QRect(0, 0, CNV_ImgPassword->width(), CNV_ImgPassword->height()));
}

void CTN_LoginModel::CNV_ImgUser_Paint(QPainter& g) {
    Images::drawScaled(g, Images::IMG_User(), QRect(0, 0, CNV_ImgUser->width(), CNV_ImgUser->height()));
}

void CTN_LoginModel::CNV_Logo_Paint(QPainter& g) {
    Images::drawScaled(g, Images::IMG_logo(), QRect(0, 0, CNV_Logo->width(), CNV_Logo->height()));
}

void CTN_LoginModel::FLD_User_Open() {
    // The store always holds the name once the application has opened; a store without it leaves the
    // field empty.
    try {
        FLD_User->setText(PreferencesModule::Preferences().Get(QStringLiteral("adminuser")).toString());
    } catch (const PreferencesModule::PreferenceNotFoundException&) {
    }
}

void CTN_LoginModel::FLD_Password_Open() {}

void CTN_LoginModel::BTN_Login_Open() { setTextColor(BTN_Login, GlobalColor::color(GlobalColor::orange_over)); }

void CTN_LoginModel::BTN_Login_MouseEnter() { setTextColor(BTN_Login, GlobalColor::color(GlobalColor::orange)); }

void CTN_LoginModel::BTN_Login_MouseExit() { setTextColor(BTN_Login, GlobalColor::color(GlobalColor::orange_over)); }

void CTN_LoginModel::LBL_Version_Open() {
    setTextColor(LBL_Version, GlobalColor::color(GlobalColor::orange_over));
    LBL_Version->setText(QStringLiteral("Version %1.%2.%3").arg(AppContext::MajorVersion).arg(AppContext::MinorVersion).arg(AppContext::BugVersion));
}

bool CTN_LoginModel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == BTN_Login &&
        Labels::buttonEvent(
            event, [this](int x, int y) { BTN_Login_MouseDown(x, y); }, [this] { BTN_Login_MouseEnter(); },
            [this] { BTN_Login_MouseExit(); }))
        return true;
    return QWidget::eventFilter(watched, event);
}

void CTN_LoginModel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Event_Resized();
}

void CTN_LoginModel::Event_Resized() {
    // Truncated toward zero: an odd page size drops the half pixel.
    CNV_Background->move(static_cast<int>(width() / 2.0 - kCardWidth / 2.0),
                         static_cast<int>(height() / 2.0 - kCardHeight / 2.0));
}

// ---- the login flow -------------------------------------------------------------------------------------

bool CTN_LoginModel::BTN_Login_MouseDown(int, int) {
    LoginBTN();
    return false;
}

void CTN_LoginModel::FLD_Password_enterPress() { LoginBTN(); }

void CTN_LoginModel::LoginBTN() {
    // One attempt at a time: a press while one runs is ignored.
    if (busy_) return;
    busy_ = true;
    Loader1->ShowChart();
    LBL_Error->hide();
    Loader1->show();
    CNV_Logo->hide();
    BTN_Login->setText(Trad::authentication());
    BTN_Login->repaint();
    const quint64 attempt = ++attempt_;
    QTimer::singleShot(kDeferMs, this, [this, attempt] {
        if (attempt == attempt_) LoginBTN1();
    });
}

void CTN_LoginModel::showIdle() {
    busy_ = false;
    Loader1->hide();
    CNV_Logo->show();
    BTN_Login->setText(Trad::login());
}

void CTN_LoginModel::showError(const QString& message) {
    LBL_Error->setText(message);
    LBL_Error->show();
}

void CTN_LoginModel::LoginBTN1() {
    if (FLD_User->getText().isEmpty() || FLD_Password->getText().isEmpty()) {
        showIdle();
        showError(FLD_User->getText().isEmpty() ? Trad::errorusermissing() : Trad::errorpasswordmissing());
        return;
    }
    // Until the server has been found to be a supported one, nothing is sent to it.
    if (!context_.serverGatePassed) {
        showIdle();
        showError(Trad::nofilemakerserverfound());
        return;
    }

    FmServerStatsCheck.reset();
    FmServerStatsCheck =
        std::make_unique<FmServerModule::FmServerController>(FLD_User->getText(), FLD_Password->getText(), true, QString());

    // The server may have been replaced since the last login: its version is read again first, and
    // nothing goes to a server the console does not support.
    if (!context_.readServerVersion) {
        checkCredentials();
        return;
    }
    const quint64 attempt = attempt_;
    context_.readServerVersion([this, page = QPointer<CTN_LoginModel>(this), attempt](bool supported) {
        if (!page || attempt != attempt_ || !FmServerStatsCheck) return;
        if (!supported) {
            showIdle();
            showError(Trad::nofilemakerserverfound());
            return;
        }
        checkCredentials();
    });
}

void CTN_LoginModel::checkCredentials() {
    // Both exchanges with the server run on the task, so a slow server never holds the window. The task
    // gets its own copy of what it needs; the report carries the outcome and the folder back.
    Login_Task->Run({{QStringLiteral("name"), FmServerStatsCheck->username},
                     {QStringLiteral("password"), FmServerStatsCheck->password},
                     {QStringLiteral("adminPort"), context_.adminPort},
                     {QStringLiteral("legacyPort"), context_.legacyPort}});
}

void CTN_LoginModel::Login_Task_Run(TaskContext& ctx) {
    const QVariantMap& in = ctx.inputs();
    const QString name = in.value(QStringLiteral("name")).toString();
    const QString password = in.value(QStringLiteral("password")).toString();
    // A login begins a session: whom the checks of its requests trust is read once, here.
    Platform::LocalTrust::startSession();
    // The older admin API first: it tells the install folder, under which the tool is found.
    FmServerModule::FmApiController api(QStringLiteral("127.0.0.1"), in.value(QStringLiteral("adminPort")).toInt(),
                                        in.value(QStringLiteral("legacyPort")).toInt());
    api.setAbortFlag(ctx.killFlag());
    QString folder = api.fetchServerFolder(name, password);
    ctx.checkpoint();
    // A server that does not serve that older door, or names a folder where its tool is not (one on
    // another machine, say): its standard install folder, where its tool is found. The tool's own run
    // then checks the name and password.
    const bool named = folder != QLatin1String("error");
    if (!named || !FmServerModule::InstallFolder::holdsTool(folder)) {
        const QString standard = FmServerModule::InstallFolder::standardFolder();
        if (FmServerModule::InstallFolder::holdsTool(standard)) {
            folder = standard;
        } else if (named && FmServerModule::InstallFolder::lacksTool(folder)) {
            // The server answered, but no tool is to be found: the password was never checked. One that
            // may be there unseen is left to the run's own check, which says what it found.
            ctx.UpdateUI({{QStringLiteral("folder"), QStringLiteral("error")}, {QStringLiteral("toolMissing"), true}});
            return;
        }
    }
    if (folder == QLatin1String("error")) {
        QVariantMap report{{QStringLiteral("folder"), folder}};
        noteUntrustedPort(api, report);
        ctx.UpdateUI(report);
        return;
    }
    const LoginCheck::Outcome outcome =
        LoginCheck::checkCredentials(folder, name, password, FmServerModule::FmServerController::kDefaultTimeoutMs);
    ctx.checkpoint();
    QVariantMap report = LoginCheck::report(outcome);
    report.insert(QStringLiteral("folder"), folder);
    noteUntrustedPort(api, report);
    ctx.UpdateUI(report);
}

void CTN_LoginModel::Login_Task_UpdateUI(const QVariantMap& args) {
    const QString folder = args.value(QStringLiteral("folder")).toString();
    if (folder == QLatin1String("error")) {
        // The older admin API refused or could not be read: the tool was not asked.
        const QString untrusted = untrustedMessage(args);
        showError(!untrusted.isEmpty() ? untrusted
                  : FmServerModule::ServerContext::instance().FMVersion == 17
                      ? QStringLiteral("The ADMIN APIs are no longer available for FileMaker Server 17.")
                      : QStringLiteral("Connection error with ADMIN API"));
        showIdle();
        return;
    }
    // Learnt on the task, stored here: the shared state is the main thread's alone.
    if (!folder.isEmpty()) FmServerModule::ServerContext::instance().folderURL = folder;
    if (!args.contains(QStringLiteral("UIProgress"))) return;
    const int progress = args.value(QStringLiteral("UIProgress")).toInt();
    LBL_Error->hide();
    showIdle();
    if (progress != 1 || !FmServerStatsCheck) {
        const QString untrusted = untrustedMessage(args);
        showError(untrusted.isEmpty() ? Trad::errorauthenticate() : untrusted);
        return;
    }

    // What was checked is what is kept and handed on, whatever the fields hold by now.
    FmServerModule::FmServerController& checked = *FmServerStatsCheck;
    if (args.contains(QStringLiteral("LogSize"))) checked.LogSize = args.value(QStringLiteral("LogSize")).toString();
    if (args.contains(QStringLiteral("StatsInterval")))
        checked.StatsInterval = args.value(QStringLiteral("StatsInterval")).toString();
    PreferencesModule::Preferences().Set(QStringLiteral("adminuser"), checked.username);

    emit loginAccepted();
}

void CTN_LoginModel::logout() {
    ++attempt_;
    // Also drops a report that has come in but not yet been handled.
    Login_Task->Kill();
    if (busy_) showIdle();
    FLD_Password->setText(QString());
    FmServerStatsCheck.reset();
}
