#include "pages/console/CTN_ServerModel.h"

#include "pages/console/ConsoleLogic.h"
#include "pages/process/WIN_StartStop.h"
#include "platform/ProcessRunner.h"
#include "server/FmApiController.h"
#include "server/FmServerController.h"
#include "server/InstallFolder.h"
#include "server/ServerContext.h"
#include "ui/Anchors.h"
#include "ui/AppContext.h"
#include "ui/Canvas.h"
#include "ui/Extensions.h"
#include "ui/GT_Btn_Simple.h"
#include "ui/GlobalColor.h"
#include "ui/Images.h"
#include "ui/Labels.h"
#include "ui/Loader.h"
#include "ui/SwitchBtn.h"
#include "ui/Task.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>

using namespace ServerConsole;
namespace GC = GlobalColor;

namespace {

const QSize kPageDesign(CTN_ServerModel::kDesignWidth, CTN_ServerModel::kDesignHeight);
const QRect kDatabasesPanel(20, 20, 1017, 179);
const QRect kConfigPanel(20, 211, 626, 269);
const QRect kActionsPanel(658, 211, 379, 269);
const QColor kGrey(0x22, 0x22, 0x22);
constexpr int kVerifyDelayMs = 2000;
constexpr int kVerifyLimitMs = 20000;
constexpr int kAdminTimeoutSeconds = 10;
constexpr int kLoaderSize = 80;
const QStringList kEncodings = {QStringLiteral("UTF-8"), QStringLiteral("ISO-8859-1")};
const QStringList kLanguages = {QStringLiteral("en"), QStringLiteral("it"), QStringLiteral("de"), QStringLiteral("fr"),
                                QStringLiteral("ja")};

QColor c(GC::Color value) { return GC::color(value); }

using Labels::pixelFont;
using Labels::setTextColor;

// Orders the Size column by number; the others by text, as the list does.
class ListItem : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    bool operator<(const QTableWidgetItem& other) const override {
        if (column() == 4) return compareSizes(text(), other.text()) < 0;
        return QTableWidgetItem::operator<(other);
    }
};

// Hands every cell's painting to the page's handlers.
class ListDelegate : public QStyledItemDelegate {
public:
    ListDelegate(CTN_ServerModel* page) : QStyledItemDelegate(page), page_(page) {}
    void paint(QPainter* g, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        g->save();
        page_->Listbox1_CellBackgroundPaint(*g, option.rect, index.row());
        const bool selected = option.state & QStyle::State_Selected;
        if (selected) g->fillRect(option.rect, option.palette.highlight());
        QColor color = c(GC::text_primary);
        g->setFont(option.font);
        if (!page_->Listbox1_CellTextPaint(*g, option.rect, index.row(), index.column(), selected, color)) {
            g->setPen(color);
            Qt::Alignment align = Qt::AlignLeft;
            if (index.column() == 4 || index.column() == 6) align = Qt::AlignRight;
            if (index.column() == 3) align = Qt::AlignHCenter;
            g->drawText(option.rect.adjusted(4, 0, -4, 0), align | Qt::AlignVCenter, index.data().toString());
        }
        g->restore();
    }

private:
    CTN_ServerModel* page_;
};

// A number field: digits only, at most five; the cache size shows a thousands separator while it is
// not being edited.
class NumberField : public QLineEdit {
public:
    NumberField(QWidget* parent, bool grouped) : QLineEdit(parent), grouped_(grouped) {
        setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")), this));
    }
    void setValueText(const QString& digits) { setText(grouped_ && !hasFocus() ? groupedNumber(digits) : digits); }

protected:
    void focusInEvent(QFocusEvent* e) override {
        // Editing works on the bare digits.
        if (grouped_) setText(QString(text()).remove(QRegularExpression(QStringLiteral("\\D"))));
        QLineEdit::focusInEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        if (grouped_ && !text().isEmpty()) setText(groupedNumber(text()));
    }

private:
    bool grouped_;
};

}  // namespace

CTN_ServerModel::CTN_ServerModel(AppContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    Layout();
    CreateControls();
}

CTN_ServerModel::~CTN_ServerModel() {
    // A run still waiting on the server gives up now, so the task's thread ends promptly.
    abort_->store(true);
}

void CTN_ServerModel::Layout() {
    resize(kDesignWidth, kDesignHeight);
    setAutoFillBackground(false);
}

void CTN_ServerModel::CreateControls() {
    _CreateControls0();
    _CreateControls1();
}

// ---- creation ------------------------------------------------------------------------------------------

void CTN_ServerModel::_CreateControls0() {
    auto canvas = [this](const char* name, QRect r, Qt::Edges edges) {
        auto* cv = new Canvas(this);
        cv->setObjectName(name);
        cv->setGeometry(r);
        cv->setFocusPolicy(Qt::NoFocus);
        Anchors::lock(cv, edges, kPageDesign);
        return cv;
    };
    // A control placed on a panel at page coordinates.
    auto onPanel = [](QWidget* w, QWidget* panel, const QRect& panelDesign, const char* name, QRect pageRect,
                      Qt::Edges edges) {
        w->setObjectName(name);
        w->setGeometry(pageRect.translated(-panelDesign.topLeft()));
        Anchors::lock(w, edges, panelDesign.size());
    };
    auto iconButton = [&](QWidget* panel, const QRect& panelDesign, const char* name, QRect r, Qt::Edges edges,
                          const QString& title, const QPixmap& icon) {
        auto* b = new GT_Btn_Simple(panel);
        b->gt_title = title;
        b->gt_icon = icon;
        b->setFocusPolicy(Qt::NoFocus);
        onPanel(b, panel, panelDesign, name, r, edges);
        return b;
    };

    // Databases panel.
    CNV_BackgroundDatabase = canvas("CNV_BackgroundDatabase", kDatabasesPanel, Anchors::kAll);
    CNV_BackgroundDatabase->onPaint = [this](QPainter& g) { CNV_BackgroundDatabase_Paint(g); };
    GT_Btn_Open1 = iconButton(CNV_BackgroundDatabase, kDatabasesPanel, "GT_Btn_Open1", QRect(995, 30, 30, 30),
                              Qt::TopEdge | Qt::RightEdge, QString(), Images::IMG_Refresh());
    GT_Btn_Open1->setColor(c(GC::text_secondary), c(GC::text_primary));
    GT_Btn_Open1->onAction = [this] { return GT_Btn_Open1_Action(); };

    Listbox1 = new QTableWidget(0, 7, CNV_BackgroundDatabase);
    onPanel(Listbox1, CNV_BackgroundDatabase, kDatabasesPanel, "Listbox1", QRect(20, 70, 1017, 129), Anchors::kAll);
    Listbox1->setItemDelegate(new ListDelegate(this));
    Listbox1->setSelectionBehavior(QAbstractItemView::SelectRows);
    Listbox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Listbox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Listbox1->setShowGrid(false);
    Listbox1->setFrameShape(QFrame::NoFrame);
    Listbox1->setDragEnabled(false);
    Listbox1->verticalHeader()->setVisible(false);
    Listbox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Listbox1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Listbox1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    Listbox1->horizontalHeader()->setSortIndicatorShown(true);
    Listbox1->setStyleSheet(QStringLiteral("QTableWidget { background: %1; color: %2; border: none; }"
                                           "QHeaderView, QHeaderView::section { background: %1; color: %2; border: none; }"
                                           "QHeaderView::section { padding: 4px; }")
                                .arg(c(GC::background_dark).name(), c(GC::text_primary).name()));
    Listbox1->viewport()->installEventFilter(this);
    connect(Listbox1, &QTableWidget::itemSelectionChanged, this, [this] { Listbox1_Change(); });
    Listbox1_Open();

    GT_Btn_OpenStartStop = iconButton(CNV_BackgroundDatabase, kDatabasesPanel, "GT_Btn_OpenStartStop",
                                      QRect(25, 20, 70, 50), Anchors::kLeftTop, QStringLiteral("START/STOP"),
                                      Images::IMG_OnOff());
    GT_Btn_OpenStartStop->setColor(c(GC::red), c(GC::red_over));
    GT_Btn_OpenStartStop->onAction = [this] { return GT_Btn_OpenStartStop_Action(); };

    // Configuration panel.
    CNV_ServerConfigurationBackground = canvas("CNV_ServerConfigurationBackground", kConfigPanel,
                                               Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);
    CNV_ServerConfigurationBackground->onPaint = [this](QPainter& g) { CNV_ServerConfigurationBackground_Paint(g); };
    QWidget* cfg = CNV_ServerConfigurationBackground;
    const Qt::Edges TR = Qt::TopEdge | Qt::RightEdge;
    auto sw = [&](const char* name, int x, int y, Qt::Edges edges) {
        auto* s = new SwitchBtn(cfg);
        onPanel(s, cfg, kConfigPanel, name, QRect(x, y, 32, 15), edges);
        connect(s, &SwitchBtn::change, this, [this, s] {
            if (s == SW_PhpEnable)
                SW_PhpEnable_change();
            else
                checkConfigurationChange();
        });
        return s;
    };
    auto label = [&](const char* name, QRect r, Qt::Edges edges, const QString& text) {
        auto* l = new QLabel(text, cfg);
        l->setFont(pixelFont(font(), 12));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setAttribute(Qt::WA_TranslucentBackground);
        setTextColor(l, c(GC::text_primary));
        onPanel(l, cfg, kConfigPanel, name, r, edges);
        return l;
    };
    auto styleField = [&](QLineEdit* f, const char* name, QRect r, Qt::Edges edges) {
        f->setFont(pixelFont(font(), 12));
        f->setFrame(false);
        f->setAlignment(Qt::AlignCenter);
        f->setMaxLength(32);
        f->setFocusPolicy(Qt::ClickFocus);
        f->setAttribute(Qt::WA_MacShowFocusRect, false);
        f->setStyleSheet(QStringLiteral("QLineEdit { color: #E0E0E0; background: #000000; border: none; }"));
        onPanel(f, cfg, kConfigPanel, name, r, edges);
        connect(f, &QLineEdit::textChanged, this, [this] { checkConfigurationChange(); });
    };
    auto numberField = [&](const char* name, QRect r, bool grouped) {
        auto* f = new NumberField(cfg, grouped);
        styleField(f, name, r, Anchors::kLeftTop);
        return f;
    };

    SW_setXML = sw("SW_setXML", 152, 410, Anchors::kLeftTop);
    Label3 = label("Label3", QRect(27, 406, 114, 20), Anchors::kLeftTop, QStringLiteral("Enable XML"));
    Label4 = label("Label4", QRect(36, 260, 98, 20), Anchors::kLeftTop, QStringLiteral("Cache size (MB)"));
    Label5 = label("Label5", QRect(36, 288, 98, 20), Anchors::kLeftTop, QStringLiteral("Maximum Files"));
    Label6 = label("Label6", QRect(228, 260, 134, 20), Anchors::kLeftTop, QStringLiteral("Max Pro Connections"));
    Label7 = label("Label7", QRect(246, 287, 116, 20), Anchors::kLeftTop, QStringLiteral("Max PSoS Sessions"));
    SW_setPassword = sw("SW_setPassword", 594, 264, TR);
    Label8 = label("Label8", QRect(447, 260, 136, 20), TR, QStringLiteral("Secured files only"));
    FLD_CacheSize = numberField("FLD_CacheSize", QRect(146, 264, 66, 18), true);
    FLD_MaxFiles = numberField("FLD_MaxFiles", QRect(146, 292, 66, 18), false);
    FLD_MaxPro = numberField("FLD_MaxPro", QRect(371, 264, 66, 18), false);
    FLD_MaxPSOS = numberField("FLD_MaxPSOS", QRect(371, 291, 66, 18), false);

    BTN_SendConfig = new QLabel(QStringLiteral("APPLY CHANGES"), cfg);
    BTN_SendConfig->setFont(pixelFont(font(), 12));
    BTN_SendConfig->setAlignment(Qt::AlignCenter);
    BTN_SendConfig->setAttribute(Qt::WA_TranslucentBackground);
    setTextColor(BTN_SendConfig, c(GC::text_primary));
    onPanel(BTN_SendConfig, cfg, kConfigPanel, "BTN_SendConfig", QRect(29, 445, 608, 24),
            Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);
    BTN_SendConfig->setVisible(false);
    BTN_SendConfig->installEventFilter(this);

    SW_setRestoration = sw("SW_setRestoration", 594, 293, TR);
    FLD_PhpEncoding = new QLineEdit(cfg);
    styleField(FLD_PhpEncoding, "FLD_PhpEncoding", QRect(307, 384, 115, 18), TR);
    FLD_PhpEncoding->setReadOnly(true);
    FLD_PhpEncoding->installEventFilter(this);
    FLD_PhpLanguage = new QLineEdit(cfg);
    styleField(FLD_PhpLanguage, "FLD_PhpLanguage", QRect(307, 410, 115, 18), TR);
    FLD_PhpLanguage->setReadOnly(true);
    FLD_PhpLanguage->installEventFilter(this);
    LBL_PhpEncoding = label("LBL_PhpEncoding", QRect(231, 380, 67, 20), TR, QStringLiteral("Encoding"));
    LBL_PhpValidation = label("LBL_PhpValidation", QRect(467, 381, 116, 20), TR, QStringLiteral("Data Pre Validation"));
    LBL_PhpLanguage = label("LBL_PhpLanguage", QRect(227, 406, 71, 20), TR, QStringLiteral("Language"));
    LBL_PhpFmPhp = label("LBL_PhpFmPhp", QRect(467, 407, 116, 20), TR, QStringLiteral("Use FileMaker PHP"));
    Label13 = label("Label13", QRect(59, 380, 82, 20), Anchors::kLeftTop, QStringLiteral("Enable PHP"));
    SW_PhpEnable = sw("SW_PhpEnable", 152, 383, Anchors::kLeftTop);
    SW_Php_PreValidation = sw("SW_Php_PreValidation", 594, 384, TR);
    SW_PhpFilemaker = sw("SW_PhpFilemaker", 594, 410, TR);
    LBL_StartupRestoration =
        label("LBL_StartupRestoration", QRect(450, 286, 133, 20), TR, QStringLiteral("Startup Restoration"));
}

void CTN_ServerModel::_CreateControls1() {
    LBL_StartupRestoration1 = new QLabel(QStringLiteral("Restart required"), CNV_ServerConfigurationBackground);
    LBL_StartupRestoration1->setObjectName("LBL_StartupRestoration1");
    LBL_StartupRestoration1->setFont(pixelFont(font(), 10));
    LBL_StartupRestoration1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LBL_StartupRestoration1->setAttribute(Qt::WA_TranslucentBackground);
    setTextColor(LBL_StartupRestoration1, c(GC::red));
    LBL_StartupRestoration1->setGeometry(QRect(461, 297, 122, 20).translated(-kConfigPanel.topLeft()));
    Anchors::lock(LBL_StartupRestoration1, Qt::TopEdge | Qt::RightEdge, kConfigPanel.size());

    CNV_ActionsBackground = new Canvas(this);
    CNV_ActionsBackground->setObjectName("CNV_ActionsBackground");
    CNV_ActionsBackground->setGeometry(kActionsPanel);
    CNV_ActionsBackground->setFocusPolicy(Qt::NoFocus);
    Anchors::lock(CNV_ActionsBackground, Qt::RightEdge | Qt::BottomEdge, kPageDesign);
    CNV_ActionsBackground->onPaint = [this](QPainter& g) { CNV_ActionsBackground_Paint(g); };
    CNV_ActionsBackground->onMouseDown = [](int, int) { return false; };

    auto button = [this](const char* name, QRect pageRect, const QString& title, const QPixmap& icon,
                         GC::Color tint, GC::Color over) {
        auto* b = new GT_Btn_Simple(CNV_ActionsBackground);
        b->setObjectName(name);
        b->gt_title = title;
        b->gt_icon = icon;
        b->setFocusPolicy(Qt::NoFocus);
        b->setGeometry(pageRect.translated(-kActionsPanel.topLeft()));
        Anchors::lock(b, Anchors::kLeftTop, kActionsPanel.size());
        b->setColor(c(tint), c(over));
        return b;
    };
    GT_Btn_Open = button("GT_Btn_Open", QRect(678, 263, 50, 50), "OPEN", Images::IMG_Open(), GC::green, GC::green_over);
    GT_Btn_Open->onAction = [this] { return GT_Btn_Open_Action(); };
    GT_Btn_Close = button("GT_Btn_Close", QRect(740, 263, 50, 50), "CLOSE", Images::IMG_Close(), GC::red, GC::red_over);
    GT_Btn_Close->onAction = [this] { return GT_Btn_Close_Action(); };
    GT_Btn_Pause = button("GT_Btn_Pause", QRect(823, 263, 50, 50), "PAUSE", Images::IMG_Pause(), GC::jaune, GC::jaune_over);
    GT_Btn_Pause->onAction = [this] { return GT_Btn_Pause_Action(); };
    GT_Btn_Resume = button("GT_Btn_Resume", QRect(885, 263, 50, 50), "RESUME", Images::IMG_Resume(), GC::blue, GC::blue_over);
    GT_Btn_Resume->onAction = [this] { return GT_Btn_Resume_Action(); };
    GT_Btn_Verify = button("GT_Btn_Verify", QRect(959, 263, 64, 50), "VERIFY", Images::IMG_Verify(), GC::violet,
                           GC::violet_over);
    GT_Btn_Verify->onAction = [this] { return GT_Btn_Verify_Action(); };
    GT_Btn_Restart = button("GT_Btn_Restart", QRect(678, 377, 81, 50), "RESTART SERVER", Images::IMG_Refresh(), GC::jaune,
                            GC::jaune_over);
    GT_Btn_Restart->onAction = [this] { return GT_Btn_Restart_Action(); };
    GT_Btn_Stop = button("GT_Btn_Stop", QRect(876, 377, 64, 50), "STOP", Images::IMG_Close(), GC::red, GC::red_over);
    GT_Btn_Stop->onAction = [this] { return GT_Btn_Stop_Action(); };
    GT_Btn_Start = button("GT_Btn_Start", QRect(955, 377, 64, 50), "START", Images::IMG_Resume(), GC::green, GC::green_over);
    GT_Btn_Start->onAction = [this] { return GT_Btn_Start_Action(); };
    GT_Btn_Restart1 = button("GT_Btn_Restart1", QRect(771, 377, 80, 50), "RESTART FMSE", Images::IMG_Refresh(), GC::blue,
                             GC::blue_over);
    GT_Btn_Restart1->onAction = [this] { return GT_Btn_Restart1_Action(); };

    auto confirmLabel = [this](const char* name, QRect pageRect, const QString& text) {
        auto* l = new QLabel(text, CNV_ActionsBackground);
        l->setObjectName(name);
        l->setFont(pixelFont(font(), 12));
        l->setAlignment(Qt::AlignCenter);
        l->setAttribute(Qt::WA_TranslucentBackground);
        setTextColor(l, c(GC::text_primary));
        l->setGeometry(pageRect.translated(-kActionsPanel.topLeft()));
        Anchors::lock(l, Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge, kActionsPanel.size());
        l->setVisible(false);
        l->installEventFilter(this);
        return l;
    };
    BTN_SendConfirm = confirmLabel("BTN_SendConfirm", QRect(856, 445, 175, 24), QStringLiteral("CONFIRM"));
    BTN_SendCancel = confirmLabel("BTN_SendCancel", QRect(668, 445, 175, 24), QStringLiteral("CANCEL"));

    auto shell = [this](const char* name, void (CTN_ServerModel::*done)(int, const QByteArray&)) {
        auto* s = new Platform::AsyncProcess(this);
        s->setObjectName(name);
        connect(s, &Platform::AsyncProcess::completed, this,
                [this, done](int code, const QByteArray& out) { (this->*done)(code, out); });
        return s;
    };
    restartServerShell = shell("restartServer", &CTN_ServerModel::restartServer_Completed);
    stopServer = shell("stopServer", &CTN_ServerModel::stopServer_Completed);
    startServer = shell("startServer", &CTN_ServerModel::startServer_Completed);
    restartFMSE = shell("restartFMSE", &CTN_ServerModel::restartFMSE_Completed);
    verifyShell = shell("verifyShell", &CTN_ServerModel::verifyEnded);

    verifyTimer = new QTimer(this);
    verifyTimer->setObjectName("verifyTimer");
    verifyTimer->setSingleShot(true);
    connect(verifyTimer, &QTimer::timeout, this, &CTN_ServerModel::verifyDatabase);

    Loader1 = new Loader(this);
    Loader1->setObjectName("Loader1");
    Loader1->resize(kLoaderSize, kLoaderSize);
    Loader1->quorvel = true;
    Loader1->hide();
    // Its web view is set up before the window first shows (a later set-up replaces the native window).
    Loader1->page()->runJavaScript(QString());
    placeLoader();

    Admin_Task = new Task(this);
    Admin_Task->setObjectName("Admin_Task");
    Admin_Task->onRun = [abort = std::shared_ptr<const std::atomic<bool>>(abort_)](TaskContext& ctx) {
        Admin_Task_Run(ctx, abort);
    };
    connect(Admin_Task, &Task::UpdateUI, this, &CTN_ServerModel::Admin_Task_UpdateUI);

    showDatabaseButtons();
}

// ---- shared helpers ------------------------------------------------------------------------------------

FmServerModule::FmApiController CTN_ServerModel::api() const {
    return FmServerModule::FmApiController(QStringLiteral("127.0.0.1"), context_.adminPort, context_.legacyPort, 10);
}

bool CTN_ServerModel::credentials(QString& name, QString& password) const {
    const std::optional<AppContext::Credentials> login = context_.currentCredentials();
    if (!login) return false;
    name = login->username;
    password = login->password;
    return true;
}

static int serverVersion() { return FmServerModule::ServerContext::instance().FMVersion; }

void CTN_ServerModel::showMessage(const char* objectName, const QString& text, std::function<void()> then) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, this);
    box->setObjectName(objectName);
    // The tool's output is shown as it is: text in angle brackets is no markup.
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (then) connect(box, &QMessageBox::finished, this, [then] { then(); });
    box->show();
    emit messageShown(QString::fromLatin1(objectName), text);
}

void CTN_ServerModel::showMessages(std::vector<Message> messages, std::function<void()> then) {
    if (messages.empty()) {
        if (then) then();
        return;
    }
    const Message first = messages.front();
    messages.erase(messages.begin());
    showMessage(first.objectName, first.text, [this, messages, then] { showMessages(messages, then); });
}

QStringList CTN_ServerModel::selectedColumn(int column) const {
    QStringList out;
    for (int row = 0; row < Listbox1->rowCount(); ++row) {
        const QTableWidgetItem* item = Listbox1->item(row, column);
        if (item && item->isSelected()) out << item->text();
    }
    return out;
}

QString CTN_ServerModel::refreshErrorText(int version) {
    return version == 17 ? QStringLiteral("The ADMIN APIs are no longer available for FileMaker Server 17.")
                         : QStringLiteral("Error with ADMIN API Communication");
}

QString CTN_ServerModel::databaseCommandErrorText(const QStringList& refusedNames) {
    if (refusedNames.isEmpty()) return QStringLiteral("unknow error");
    return QStringLiteral("unknow error: %1").arg(refusedNames.join(QStringLiteral(", ")));
}

bool CTN_ServerModel::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == Listbox1->viewport() && type == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint at = me->position().toPoint();
        const QModelIndex index = Listbox1->indexAt(at);
        if (index.isValid() && me->button() == Qt::LeftButton) {
            const QRect cell = Listbox1->visualRect(index);
            if (Listbox1_CellClick(index.row(), index.column(), at.x() - cell.left(), at.y() - cell.top())) return true;
        }
    }
    if (watched == BTN_SendConfirm || watched == BTN_SendCancel || watched == BTN_SendConfig) {
        auto* label = static_cast<QLabel*>(watched);
        if (type == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            if (watched == BTN_SendConfirm) BTN_SendConfirm_MouseDown();
            else if (watched == BTN_SendCancel) BTN_SendCancel_MouseDown();
            else BTN_SendConfig_MouseDown();
            return true;
        }
        if (type == QEvent::Enter) {
            setTextColor(label, Qt::white);
            label->setCursor(Qt::PointingHandCursor);
        } else if (type == QEvent::Leave) {
            setTextColor(label, c(GC::text_primary));
            label->setCursor(Qt::ArrowCursor);
        }
    }
    if ((watched == FLD_PhpEncoding || watched == FLD_PhpLanguage) && type == QEvent::MouseButtonPress)
        return watched == FLD_PhpEncoding ? FLD_PhpEncoding_MouseDown() : FLD_PhpLanguage_MouseDown();
    return QWidget::eventFilter(watched, event);
}

void CTN_ServerModel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeLoader();
}

// Centred over the databases list, which fills the databases panel below its 50-pixel header band.
void CTN_ServerModel::placeLoader() {
    const QRect panel = CNV_BackgroundDatabase->geometry();
    const QPoint centre(panel.left() + panel.width() / 2, panel.top() + 50 + (panel.height() - 50) / 2);
    Loader1->move(centre - QPoint(kLoaderSize / 2, kLoaderSize / 2));
}

// ---- databases panel ----------------------------------------------------------------------------------

void CTN_ServerModel::CNV_BackgroundDatabase_Paint(QPainter& g) {
    const int w = CNV_BackgroundDatabase->width();
    g.fillRect(CNV_BackgroundDatabase->rect(), c(GC::background_mid));
    g.fillRect(QRect(0, 0, w, 50), c(GC::background_dark));
    g.setFont(pixelFont(g.font(), 14));
    Extensions::DrawStringWithCounter(g, QStringLiteral("DATABASES"), databasesCount, 10, 30, 0, c(GC::text_primary),
                                      c(GC::blue), 10);
}

bool CTN_ServerModel::GT_Btn_Open1_Action() {
    updateData();
    return false;
}

bool CTN_ServerModel::GT_Btn_OpenStartStop_Action() {
    // Attached to the main window, not left where the window system puts a new window.
    WIN_StartStop::instance()->ShowModalWithin(context_.window);
    return false;
}

void CTN_ServerModel::Listbox1_Open() {
    Listbox1->horizontalHeader()->setVisible(true);
    Listbox1->setHorizontalHeaderLabels({"ID", "Name", "Folder", "Encrypted", "Size", "Status", "Clients"});
    const int widths[] = {0, 300, 380, 75, 100, 100, 50};
    for (int i = 0; i < 7; ++i) Listbox1->setColumnWidth(i, widths[i]);
    Listbox1->setColumnHidden(0, true);
    Listbox1->verticalHeader()->setDefaultSectionSize(30);
    Listbox1->setSortingEnabled(true);
    Listbox1->sortByColumn(0, Qt::AscendingOrder);
}

void CTN_ServerModel::Listbox1_CellBackgroundPaint(QPainter& g, const QRect& cell, int row) {
    g.fillRect(cell, c(row % 2 == 0 ? GC::background_mid : GC::background_dark));
}

bool CTN_ServerModel::Listbox1_CellTextPaint(QPainter& g, const QRect& cell, int row, int column, bool selected,
                                             QColor& color) {
    const QString text = Listbox1->item(row, column) ? Listbox1->item(row, column)->text() : QString();
    // On the highlight every text takes the palette's selected-text colour: the column colours, the
    // size's and the state's would not read on it.
    const QColor selectedText = Listbox1->palette().color(QPalette::HighlightedText);
    color = selected ? selectedText : c(GC::text_primary);
    QFontMetrics fm(g.font());
    const int x = cell.left() + 4;
    const int y = cell.top() + (cell.height() + fm.ascent() - fm.descent()) / 2;
    switch (column) {
        case 0: if (!selected) color = c(GC::orange_over); return false;
        case 1: if (!selected) color = c(GC::turquoise); return false;
        case 3: if (!selected) color = c(GC::blue); return false;
        case 2: {
            const int r = x + Listbox1->columnWidth(2);
            g.setRenderHint(QPainter::Antialiasing);
            g.setFont(pixelFont(g.font(), 10));
            g.setPen(Qt::NoPen);
            g.setBrush(c(GC::midnightblue));
            g.drawRoundedRect(QRect(r - 74, y - 16, 65, 21), 3, 3);
            g.setPen(c(GC::text_secondary));
            g.drawPixmap(QRect(r - 68, y - 13, 15, 15), Images::IMG_FMFolder());
            g.drawText(r - 45, y - 2, QStringLiteral("OPEN"));
            g.setPen(Qt::NoPen);
            g.drawRoundedRect(QRect(r - 178, y - 16, 95, 21), 3, 3);
            g.setPen(c(GC::text_secondary));
            g.drawPixmap(QRect(r - 172, y - 13, 15, 15), Images::IMG_FMFolder());
            g.drawText(r - 149, y - 2, QStringLiteral("SELECT ALL"));
            g.setPen(selected ? selectedText : c(GC::orange));
            g.setFont(pixelFont(g.font(), 14));
            g.drawText(x, y, folderName(text));
            return true;
        }
        case 4: {
            const SizeDisplay shown = formatSize(text);
            const int right = cell.right() - 4;
            g.setPen(selected ? selectedText : shown.color);
            g.drawText(right - fm.horizontalAdvance(shown.text), y, shown.text);
            return true;
        }
        case 5: {
            QColor dot = c(GC::text_primary);
            if (text.compare(QLatin1String("NORMAL"), Qt::CaseInsensitive) == 0) dot = c(GC::green);
            else if (text.compare(QLatin1String("CLOSED"), Qt::CaseInsensitive) == 0) dot = c(GC::red);
            else if (text.compare(QLatin1String("PAUSED"), Qt::CaseInsensitive) == 0) dot = c(GC::jaune);
            g.setRenderHint(QPainter::Antialiasing);
            g.setPen(Qt::NoPen);
            g.setBrush(dot);
            g.drawEllipse(QRect(x, y - 10, 10, 10));
            g.setPen(selected ? selectedText : dot);
            g.drawText(x + 15, y, text);
            return true;
        }
        default: return false;
    }
}

void CTN_ServerModel::Listbox1_Change() {
    showOpen = showClose = showPause = showResume = false;
    for (int row = 0; row < Listbox1->rowCount(); ++row) {
        const QTableWidgetItem* item = Listbox1->item(row, 5);
        if (!item || !item->isSelected()) continue;
        const QString status = item->text();
        if (status.compare(QLatin1String("NORMAL"), Qt::CaseInsensitive) == 0) showClose = showPause = true;
        if (status.compare(QLatin1String("CLOSED"), Qt::CaseInsensitive) == 0) showOpen = true;
        if (status.compare(QLatin1String("PAUSED"), Qt::CaseInsensitive) == 0) showResume = showClose = true;
    }
    auto tint = [](GT_Btn_Simple* b, bool on, GC::Color color, GC::Color over) {
        if (on) b->setColor(c(color), c(over));
        else b->setColor(kGrey, kGrey);
    };
    tint(GT_Btn_Open, showOpen, GC::green, GC::green_over);
    tint(GT_Btn_Close, showClose, GC::red, GC::red_over);
    tint(GT_Btn_Pause, showPause, GC::jaune, GC::jaune_over);
    tint(GT_Btn_Resume, showResume, GC::blue, GC::blue_over);
    showDatabaseButtons();
    CNV_ActionsBackground->update();
}

bool CTN_ServerModel::Listbox1_CellClick(int row, int column, int x, int) {
    if (column != 2) return false;
    const int w = Listbox1->columnWidth(2);
    const QString folder = Listbox1->item(row, 2) ? Listbox1->item(row, 2)->text() : QString();
    if (w - 172 < x && x < w - 80) {
        for (int r = 0; r < Listbox1->rowCount(); ++r) {
            QTableWidgetItem* item = Listbox1->item(r, 2);
            if (item && sameFolder(item->text(), folder) && !item->isSelected())
                Listbox1->selectionModel()->select(Listbox1->model()->index(r, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        return true;
    }
    if (x > w - 74) {
        // Only a folder that exists is handed to the desktop.
        const QString path = folderPath(folder);
        if (QFileInfo(path).isDir()) QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
    return false;
}

void CTN_ServerModel::showDatabaseButtons() {
    const bool any = !Listbox1->selectionModel()->selectedRows().isEmpty();
    for (GT_Btn_Simple* b : {GT_Btn_Open, GT_Btn_Close, GT_Btn_Resume, GT_Btn_Verify, GT_Btn_Pause}) b->setVisible(any);
}

// ---- configuration panel ------------------------------------------------------------------------------

void CTN_ServerModel::CNV_ServerConfigurationBackground_Paint(QPainter& g) {
    const int w = CNV_ServerConfigurationBackground->width();
    const int h = CNV_ServerConfigurationBackground->height();
    g.fillRect(QRect(0, 0, w, h), c(GC::background_mid));
    g.fillRect(QRect(0, 0, w, 30), c(GC::background_dark));
    g.fillRect(QRect(0, 120, w, 30), c(GC::background_dark));
    g.setFont(pixelFont(g.font(), 14));
    g.setPen(c(GC::text_primary));
    Extensions::DrawStringCenter(g, QStringLiteral("GENERAL CONFIGURATION"), 20);
    Extensions::DrawStringCenter(g, QStringLiteral("CUSTOM WEB PUBLISHING"), 140);
    g.fillRect(QRect(10, h - 35, w - 20, 25), c(BTN_SendConfig->isVisible() ? GC::green : GC::background_mid));
}

void CTN_ServerModel::SW_PhpEnable_change() {
    const bool on = SW_PhpEnable->value;
    for (QWidget* w : std::initializer_list<QWidget*>{SW_PhpFilemaker, SW_Php_PreValidation, LBL_PhpEncoding, LBL_PhpFmPhp,
                                                      LBL_PhpLanguage, LBL_PhpValidation, FLD_PhpEncoding, FLD_PhpLanguage})
        w->setVisible(on);
    checkConfigurationChange();
}

void CTN_ServerModel::showPicker(QLineEdit* field, const QStringList& choices, const char* menuName) {
    auto* menu = new QMenu(this);
    menu->setObjectName(menuName);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString& choice : choices)
        connect(menu->addAction(choice), &QAction::triggered, this, [field, choice] { field->setText(choice); });
    // Not modal: the choice arrives through the action, so no event loop runs inside this handler.
    menu->popup(field->mapToGlobal(QPoint(0, 0)));
}

bool CTN_ServerModel::FLD_PhpEncoding_MouseDown() {
    showPicker(FLD_PhpEncoding, kEncodings, "EncodingMenu");
    return true;
}

bool CTN_ServerModel::FLD_PhpLanguage_MouseDown() {
    showPicker(FLD_PhpLanguage, kLanguages, "LanguageMenu");
    return true;
}

bool CTN_ServerModel::BTN_SendConfig_MouseDown() {
    sendConfiguration();
    return false;
}

void CTN_ServerModel::loadEditor(const EditorValues& v, int version) {
    // The controls raise their change handlers; the one check runs once the baselines are new.
    loading_ = true;
    static_cast<NumberField*>(FLD_CacheSize)->setValueText(v.cacheSize);
    FLD_PhpEncoding->setText(v.encoding);
    FLD_PhpLanguage->setText(v.language);
    SW_PhpEnable->setValue(v.php, true);
    SW_PhpFilemaker->setValue(v.fmPhp, true);
    SW_Php_PreValidation->setValue(v.preValidation, true);
    static_cast<NumberField*>(FLD_MaxFiles)->setValueText(v.maxFiles);
    static_cast<NumberField*>(FLD_MaxPro)->setValueText(v.maxPro);
    static_cast<NumberField*>(FLD_MaxPSOS)->setValueText(v.maxPSOS);
    SW_setXML->setValue(v.xml, true);
    SW_setPassword->setValue(v.requireSecureDB, true);
    if (version > 17) SW_setRestoration->setValue(v.restoration, true);
    originalCacheSize = fieldNumber(v.cacheSize);
    originalMaxFiles = fieldNumber(v.maxFiles);
    originalMaxPro = fieldNumber(v.maxPro);
    originalMaxPSOS = fieldNumber(v.maxPSOS);
    originalPassword = v.requireSecureDB;
    originalXML = v.xml;
    originalDataPreValidation = v.preValidation;
    originalEncodage = v.encoding;
    originalFilemakerPhp = v.fmPhp;
    originalPhp = v.php;
    originalLanguage = v.language;
    if (version > 17) originalRestoration = v.restoration;
    loading_ = false;
    loaded_ = true;
    checkConfigurationChange();
}

void CTN_ServerModel::checkConfigurationChange() {
    if (loading_) return;
    bool changed = false;
    if (loaded_) {
        auto differs = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) != 0; };
        changed = fieldNumber(FLD_CacheSize->text()) != originalCacheSize ||
                  fieldNumber(FLD_MaxFiles->text()) != originalMaxFiles ||
                  fieldNumber(FLD_MaxPro->text()) != originalMaxPro ||
                  fieldNumber(FLD_MaxPSOS->text()) != originalMaxPSOS || SW_setPassword->value != originalPassword ||
                  SW_setXML->value != originalXML || SW_setRestoration->value != originalRestoration ||
                  SW_Php_PreValidation->value != originalDataPreValidation ||
                  SW_PhpFilemaker->value != originalFilemakerPhp || SW_PhpEnable->value != originalPhp ||
                  differs(FLD_PhpEncoding->text(), originalEncodage) || differs(FLD_PhpLanguage->text(), originalLanguage);
    }
    BTN_SendConfig->setVisible(changed);
    CNV_ServerConfigurationBackground->update();
}

void CTN_ServerModel::sendConfiguration() {
    // One exchange at a time: the busy indicator shows, and the press is refused.
    if (!loaded_ || isBusy()) return;
    QString name, password;
    if (!credentials(name, password)) return;
    const int version = serverVersion();
    const double cache = fieldNumber(FLD_CacheSize->text());
    const double files = fieldNumber(FLD_MaxFiles->text());
    const double pro = fieldNumber(FLD_MaxPro->text());
    const double psos = fieldNumber(FLD_MaxPSOS->text());
    const bool restartAsked = SW_setRestoration->value != originalRestoration && version > 17;
    const bool generalDue = cache != originalCacheSize || files != originalMaxFiles || pro != originalMaxPro ||
                            psos != originalMaxPSOS || restartAsked;
    if (generalDue) {
        // A cleared or zero limit would reach the server as 0.0: refuse it here, before anything goes out.
        const bool cleared = FLD_CacheSize->text().trimmed().isEmpty() || FLD_MaxFiles->text().trimmed().isEmpty() ||
                             FLD_MaxPro->text().trimmed().isEmpty() || FLD_MaxPSOS->text().trimmed().isEmpty();
        if (cleared || cache <= 0 || files <= 0 || pro <= 0) {
            showMessage("LimitsMessage",
                        QStringLiteral("Cache size, Maximum Files and Max Pro Connections need a number above 0, "
                                       "and Max PSoS Sessions needs a number."));
            return;
        }
    }

    // The groups to send, in their order, as the controls hold them now.
    QVariantList groups;
    auto group = [&groups](const char* operation, const nlohmann::ordered_json& body, const char* message) {
        groups << QVariantMap{{QStringLiteral("operation"), QString::fromLatin1(operation)},
                              {QStringLiteral("body"), QString::fromStdString(body.dump())},
                              {QStringLiteral("message"), QString::fromLatin1(message)}};
    };
    const bool wantedRestoration = SW_setRestoration->value;
    if (generalDue) {
        nlohmann::ordered_json body = nlohmann::ordered_json::object();
        body["cacheSize"] = limitValue(cache);
        body["maxFiles"] = limitValue(files);
        body["maxProConnections"] = limitValue(pro);
        body["maxPSOS"] = limitValue(psos);
        if (version > 17) body["startupRestorationEnabled"] = wantedRestoration;
        group("general", body, "unknow error config");
    }
    auto differs = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) != 0; };
    if (SW_Php_PreValidation->value != originalDataPreValidation || SW_PhpFilemaker->value != originalFilemakerPhp ||
        SW_PhpEnable->value != originalPhp || differs(FLD_PhpEncoding->text(), originalEncodage) ||
        differs(FLD_PhpLanguage->text(), originalLanguage)) {
        nlohmann::ordered_json body = nlohmann::ordered_json::object();
        body["characterEncoding"] = FLD_PhpEncoding->text().toStdString();
        body["dataPreValidation"] = SW_Php_PreValidation->value;
        body["enabled"] = SW_PhpEnable->value;
        body["errorMessageLanguage"] = FLD_PhpLanguage->text().toStdString();
        body["useFileMakerPhp"] = SW_PhpFilemaker->value;
        group("php", body, "unknow error config");
    }
    if (SW_setPassword->value != originalPassword)
        group("security", {{"requireSecureDB", SW_setPassword->value}}, "unknow error Password");
    if (SW_setXML->value != originalXML) group("xml", {{"enabled", SW_setXML->value}}, "unknow error XML");

    QVariantMap inputs = runInputs(QStringLiteral("settings"), name, password);
    inputs[QStringLiteral("groups")] = groups;
    inputs[QStringLiteral("restartAsked")] = restartAsked;
    inputs[QStringLiteral("wantedRestoration")] = wantedRestoration;
    startRun(Run::Command, inputs);
}

void CTN_ServerModel::askRestart() {
    auto* box = new QMessageBox(QMessageBox::Question, QString(),
                                QStringLiteral("Do you want to restart FileMaker Server now ?"),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName("RestartQuestion");
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this](int result) {
        if (result != QMessageBox::Yes) return;
        if (!restartServer())
            showMessage("RestartRefusedMessage",
                        QStringLiteral("The server cannot be restarted now: another server command is running."));
    });
    box->show();
    emit messageShown(QStringLiteral("RestartQuestion"), box->text());
}

// ---- the Admin API exchanges ---------------------------------------------------------------------------

QVariantMap CTN_ServerModel::runInputs(const QString& kind, const QString& name, const QString& password) const {
    return {{QStringLiteral("kind"), kind},
            {QStringLiteral("name"), name},
            {QStringLiteral("password"), password},
            {QStringLiteral("version"), serverVersion()},
            {QStringLiteral("adminPort"), context_.adminPort},
            {QStringLiteral("legacyPort"), context_.legacyPort}};
}

void CTN_ServerModel::startRun(Run kind, QVariantMap inputs) {
    inputs[QStringLiteral("run")] = ++runNumber_;
    run_ = kind;
    placeLoader();
    Loader1->show();
    Loader1->raise();
    // A refresh still under way is replaced: its report will not reach the page.
    Admin_Task->Run(inputs);
}

void CTN_ServerModel::Admin_Task_Run(TaskContext& ctx, const std::shared_ptr<const std::atomic<bool>>& abort) {
    const QVariantMap& in = ctx.inputs();
    const QString kind = in.value(QStringLiteral("kind")).toString();
    const QString name = in.value(QStringLiteral("name")).toString();
    const QString password = in.value(QStringLiteral("password")).toString();
    const int version = in.value(QStringLiteral("version")).toInt();
    FmServerModule::FmApiController api(QStringLiteral("127.0.0.1"), in.value(QStringLiteral("adminPort")).toInt(),
                                        in.value(QStringLiteral("legacyPort")).toInt(), kAdminTimeoutSeconds);
    api.setServerVersion(version);
    api.setAbortFlag(abort);
    auto failed = [](const QString& answer) { return answer.compare(QLatin1String("error"), Qt::CaseInsensitive) == 0; };

    QVariantMap report{{QStringLiteral("kind"), kind},
                       {QStringLiteral("run"), in.value(QStringLiteral("run"))},
                       {QStringLiteral("version"), version}};
    if (kind == QLatin1String("command")) {
        const QStringList ids = in.value(QStringLiteral("ids")).toStringList();
        const QStringList names = in.value(QStringLiteral("names")).toStringList();
        QStringList refused;
        report[QStringLiteral("result")] =
            api.actionsFiles(name, password, in.value(QStringLiteral("word")).toString(), ids, &refused);
        QStringList refusedNames;
        for (const QString& id : refused) refusedNames << names.value(int(ids.indexOf(id)));
        report[QStringLiteral("refused")] = refusedNames;
        ctx.checkpoint();
    } else if (kind == QLatin1String("settings")) {
        QStringList errors;
        bool generalSent = false;
        for (const QVariant& item : in.value(QStringLiteral("groups")).toList()) {
            const QVariantMap group = item.toMap();
            const QString operation = group.value(QStringLiteral("operation")).toString();
            const std::string text = group.value(QStringLiteral("body")).toString().toStdString();
            const nlohmann::ordered_json body = nlohmann::ordered_json::parse(text, nullptr, false);
            QString answer;
            if (operation == QLatin1String("general")) answer = api.configServer(name, password, body);
            else if (operation == QLatin1String("php")) answer = api.configPhpServer(name, password, body);
            else if (operation == QLatin1String("security")) answer = api.configServerPassword(name, password, body);
            else answer = api.configServerXML(name, password, body);
            if (failed(answer)) errors << group.value(QStringLiteral("message")).toString();
            if (operation == QLatin1String("general")) generalSent = !failed(answer) && !answer.isEmpty();
        }
        report[QStringLiteral("errors")] = errors;
        report[QStringLiteral("generalSent")] = generalSent;
        report[QStringLiteral("restartAsked")] = in.value(QStringLiteral("restartAsked"));
        report[QStringLiteral("wantedRestoration")] = in.value(QStringLiteral("wantedRestoration"));
        ctx.checkpoint();
    }
    // Every exchange ends with the refresh: the page shows what the server holds now.
    report[QStringLiteral("answer")] = api.getConfigAndDatabase(name, password);
    ctx.UpdateUI(report);
}

void CTN_ServerModel::Admin_Task_UpdateUI(const QVariantMap& report) {
    // A run left behind (logout, or replaced by a newer one) changes nothing.
    if (run_ == Run::None || report.value(QStringLiteral("run")).toULongLong() != runNumber_) return;
    run_ = Run::None;
    Loader1->hide();
    const QString kind = report.value(QStringLiteral("kind")).toString();
    const int version = report.value(QStringLiteral("version")).toInt();
    const std::optional<QString> refreshError = applyRefresh(report.value(QStringLiteral("answer")).toString(), version);

    std::vector<Message> messages;
    std::function<void()> then;
    if (kind == QLatin1String("command")) {
        // The refresh shows the command's outcome first; then the message says what was refused.
        if (refreshError) messages.push_back({"RefreshErrorMessage", *refreshError});
        if (report.value(QStringLiteral("result")).toString().compare(QLatin1String("error"), Qt::CaseInsensitive) == 0)
            messages.push_back(
                {"DatabaseCommandMessage", databaseCommandErrorText(report.value(QStringLiteral("refused")).toStringList())});
    } else if (kind == QLatin1String("settings")) {
        checkConfigurationChange();
        for (const QString& error : report.value(QStringLiteral("errors")).toStringList())
            messages.push_back({"ConfigurationMessage", error});
        if (refreshError) messages.push_back({"RefreshErrorMessage", *refreshError});
        // Offer the restart only when the server took the new setting.
        const bool ask = report.value(QStringLiteral("restartAsked")).toBool() &&
                         report.value(QStringLiteral("generalSent")).toBool() && loaded_ &&
                         originalRestoration == report.value(QStringLiteral("wantedRestoration")).toBool();
        if (ask) then = [this] { askRestart(); };
    } else if (refreshError) {
        messages.push_back({"RefreshErrorMessage", *refreshError});
    }
    showMessages(std::move(messages), then);

    if (refreshAfter_) {
        refreshAfter_ = false;
        updateData();
    }
}

// ---- the refresh ---------------------------------------------------------------------------------------

void CTN_ServerModel::setStartStopTints() {
    if (serverStatus == QLatin1String("running")) {
        GT_Btn_Start->setColor(kGrey, kGrey);
        GT_Btn_Stop->setColor(c(GC::red), c(GC::red_over));
    } else {
        GT_Btn_Start->setColor(c(GC::green), c(GC::green_over));
        GT_Btn_Stop->setColor(kGrey, kGrey);
    }
}

void CTN_ServerModel::updateData() {
    QString name, password;
    if (!credentials(name, password)) return;
    // A command's run ends with a refresh of its own, but that one may come before what asked for this.
    if (run_ == Run::Command) {
        refreshAfter_ = true;
        return;
    }
    startRun(Run::Refresh, runInputs(QStringLiteral("refresh"), name, password));
}

std::optional<QString> CTN_ServerModel::applyRefresh(const QString& answer, int version) {
    if (version < 18)
        for (QWidget* w : std::initializer_list<QWidget*>{LBL_StartupRestoration, SW_setRestoration, LBL_StartupRestoration1})
            w->setVisible(false);

    QHeaderView* header = Listbox1->horizontalHeader();
    rowSorted = header->isSortIndicatorShown() ? header->sortIndicatorSection() : -1;
    const Qt::SortOrder order = header->sortIndicatorOrder();

    // A refused read keeps nothing of the answer: the page stays as it was.
    if (answer.compare(QLatin1String("error"), Qt::CaseInsensitive) == 0) return refreshErrorText(version);
    const std::optional<Snapshot> snapshot = readSnapshot(answer, version);
    if (!snapshot) {
        // Nothing trustworthy to compare edits with.
        loaded_ = false;
        checkConfigurationChange();
        return std::nullopt;
    }

    if (snapshot->running) serverStatus = *snapshot->running ? QStringLiteral("running") : QString();
    setStartStopTints();

    if (snapshot->editor) {
        loadEditor(*snapshot->editor, version);
    } else {
        loaded_ = false;
        checkConfigurationChange();
    }

    if (!snapshot->databases) return std::nullopt;
    const QVector<DatabaseRow>& rows = *snapshot->databases;
    databasesCount = QString::number(rows.size());
    CNV_BackgroundDatabase->update();

    const QStringList remembered = selectedColumn(0);
    {
        const QSignalBlocker block(Listbox1);
        Listbox1->setSortingEnabled(false);
        Listbox1->clearSelection();
        Listbox1->setRowCount(0);
        Listbox1->setHorizontalHeaderLabels({"ID", "Name", "Folder", "Encrypted", "Size", "Status", "Clients"});
        Listbox1->setRowCount(int(rows.size()));
        for (int i = 0; i < rows.size(); ++i) {
            const DatabaseRow& r = rows[i];
            const QString cells[] = {r.id, r.filename, r.folder, r.isEncrypted, r.size, r.status, r.clients};
            for (int col = 0; col < 7; ++col) Listbox1->setItem(i, col, new ListItem(cells[col]));
        }
        if (rowSorted >= 0) header->setSortIndicator(rowSorted, order);
        Listbox1->setSortingEnabled(rowSorted >= 0);
        if (snapshot->databasesComplete) {
            for (int row = 0; row < Listbox1->rowCount(); ++row)
                if (Listbox1->item(row, 0) && remembered.contains(Listbox1->item(row, 0)->text()))
                    Listbox1->selectionModel()->select(Listbox1->model()->index(row, 0),
                                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    Listbox1->viewport()->update();
    Listbox1_Change();
    return std::nullopt;
}

// ---- database commands --------------------------------------------------------------------------------

bool CTN_ServerModel::GT_Btn_Open_Action() {
    if (showOpen) serverActions(QStringLiteral("open"));
    return false;
}
bool CTN_ServerModel::GT_Btn_Close_Action() {
    if (showClose) serverActions(QStringLiteral("close"));
    return false;
}
bool CTN_ServerModel::GT_Btn_Pause_Action() {
    if (showPause) serverActions(QStringLiteral("pause"));
    return false;
}
bool CTN_ServerModel::GT_Btn_Resume_Action() {
    if (showResume) serverActions(QStringLiteral("resume"));
    return false;
}

void CTN_ServerModel::serverActions(const QString& command) {
    const QString word = actionWord(command, serverVersion());
    if (word.isEmpty()) return;
    // One exchange at a time: the busy indicator shows, and the press is refused.
    if (isBusy()) return;
    QStringList ids, names;
    bool anySelected = false;
    for (int row = 0; row < Listbox1->rowCount(); ++row) {
        const QTableWidgetItem* id = Listbox1->item(row, 0);
        const QTableWidgetItem* status = Listbox1->item(row, 5);
        if (!id || !id->isSelected()) continue;
        anySelected = true;
        // A database in a state the command does not apply to is left out, not refused by the server.
        if (status && stateAllows(command, status->text())) {
            ids << id->text();
            names << (Listbox1->item(row, 1) ? Listbox1->item(row, 1)->text() : id->text());
        }
    }
    if (!anySelected) return;
    if (ids.isEmpty()) {
        updateData();
        return;
    }
    QString name, password;
    if (!credentials(name, password)) return;
    QVariantMap inputs = runInputs(QStringLiteral("command"), name, password);
    inputs[QStringLiteral("word")] = word;
    inputs[QStringLiteral("ids")] = ids;
    inputs[QStringLiteral("names")] = names;
    startRun(Run::Command, inputs);
}

bool CTN_ServerModel::GT_Btn_Verify_Action() {
    if (GT_Btn_Verify->gt_title == QLatin1String("Checking")) return false;
    if (selectedColumn(1).isEmpty()) return false;
    GT_Btn_Verify->setColor(c(GC::orange), c(GC::orange));
    GT_Btn_Verify->setTitle(QStringLiteral("Checking"));
    verifyTimer->start(kVerifyDelayMs);
    return false;
}

void CTN_ServerModel::verifyDatabase() {
    const QStringList files = selectedColumn(1);
    QString name, password;
    const QString folder = FmServerModule::ServerContext::instance().folderURL;
    if (files.isEmpty() || !credentials(name, password) || !FmServerModule::InstallFolder::isUsable(folder)) {
        GT_Btn_Verify->setTitle(QStringLiteral("VERIFY"));
        GT_Btn_Verify->setColor(c(GC::violet), c(GC::violet_over));
        return;
    }
    verifyShell->start(FmServerModule::InstallFolder::fmsadminProgram(folder),
                       FmServerModule::FmsadminArgs::verify(files, name, password));
    const quint64 run = ++verifyRun_;
    QTimer::singleShot(kVerifyLimitMs, this, [this, run] {
        if (run == verifyRun_ && verifyShell->isRunning()) verifyShell->kill();
    });
}

void CTN_ServerModel::verifyEnded(int exitCode, const QByteArray& output) {
    updateData();
    GT_Btn_Verify->setTitle(QStringLiteral("VERIFY"));
    GT_Btn_Verify->setColor(c(GC::violet), c(GC::violet_over));
    if (exitCode != 0) {
        const QString text = QString::fromUtf8(output).trimmed();
        showMessage("VerifyMessage", text.isEmpty() ? QStringLiteral("The verification failed.") : text);
    }
}

// ---- commands panel -----------------------------------------------------------------------------------

void CTN_ServerModel::CNV_ActionsBackground_Paint(QPainter& g) {
    const qreal W = CNV_ActionsBackground->width();
    const qreal H = CNV_ActionsBackground->height();
    const int n = int(Listbox1->selectionModel()->selectedRows().size());
    g.fillRect(QRectF(0, 0, W, H), c(GC::background_mid));
    g.fillRect(QRectF(0, 0, W, 30), c(GC::background_dark));
    g.fillRect(QRectF(0, 120, W, 30), c(GC::background_dark));
    g.setFont(pixelFont(g.font(), 14));
    g.setPen(c(GC::text_primary));
    Extensions::DrawStringWithCounter(g, QStringLiteral("DATABASES COMMANDS"), QString::number(n), 10, 20, 0,
                                      c(GC::text_primary), c(GC::blue), 10);
    Extensions::DrawStringCenter(g, QStringLiteral("SERVER COMMANDS"), 140);
    g.setFont(pixelFont(g.font(), 12));
    if (n == 0) {
        g.setPen(c(GC::text_secondary));
        Extensions::DrawStringCenter(g, QStringLiteral("Select one or more databases"), 60);
        Extensions::DrawStringCenter(g, QStringLiteral("to display the available commands"), 80);
    }
    if (!confirmType.isEmpty()) {
        g.fillRect(QRectF(W / 2 + 10, H - 35, W / 2 - 20, 25), c(GC::green));
        g.fillRect(QRectF(10, H - 35, W / 2 - 20, 25), c(GC::red));
    }
}

void CTN_ServerModel::armConfirmation(const QString& type, const QString& text) {
    confirmType = type;
    BTN_SendCancel->setVisible(true);
    BTN_SendConfirm->setText(text);
    BTN_SendConfirm->setVisible(true);
    CNV_ActionsBackground->update();
}

bool CTN_ServerModel::GT_Btn_Restart_Action() {
    armConfirmation(QStringLiteral("restartServer"), QStringLiteral("CONFIRM SERVER RESTART"));
    return false;
}

bool CTN_ServerModel::GT_Btn_Restart1_Action() {
    armConfirmation(QStringLiteral("restartFMSE"), QStringLiteral("CONFIRM FMSE RESTART"));
    return false;
}

bool CTN_ServerModel::GT_Btn_Stop_Action() {
    if (serverStatus == QLatin1String("running"))
        armConfirmation(QStringLiteral("stopServer"), QStringLiteral("CONFIRM SERVER STOP"));
    return false;
}

bool CTN_ServerModel::GT_Btn_Start_Action() {
    if (serverStatus != QLatin1String("running")) startServerAction();
    return false;
}

bool CTN_ServerModel::BTN_SendConfirm_MouseDown() {
    BTN_SendConfirm->setText(QStringLiteral("In progress..."));
    confirmAction(false);
    return false;
}

bool CTN_ServerModel::BTN_SendCancel_MouseDown() {
    confirmAction(true);
    return false;
}

void CTN_ServerModel::confirmAction(bool cancelled) {
    if (!cancelled) {
        if (confirmType == QLatin1String("restartServer")) restartServer();
        if (confirmType == QLatin1String("restartFMSE")) restartFMSEAction();
        if (confirmType == QLatin1String("stopServer")) stopServerAction();
    }
    confirmType.clear();
    BTN_SendCancel->setVisible(false);
    BTN_SendConfirm->setVisible(false);
    CNV_ActionsBackground->update();
}

void CTN_ServerModel::logout() {
    if (!confirmType.isEmpty()) confirmAction(true);
    // The run goes on to its logout on its own thread; nothing of it reaches the page any more.
    ++runNumber_;
    Admin_Task->Kill();
    run_ = Run::None;
    refreshAfter_ = false;
    Loader1->hide();
}

bool CTN_ServerModel::runServerCommand(Platform::AsyncProcess* shell, GT_Btn_Simple* own, const QString& caption,
                                       const QString& words, bool orange, GT_Btn_Simple* grey1, GT_Btn_Simple* grey2) {
    if (shellProgress) return false;
    if (own->gt_title.compare(caption, Qt::CaseInsensitive) == 0) return false;
    QString name, password;
    if (!credentials(name, password)) return false;
    const QString folder = FmServerModule::ServerContext::instance().folderURL;
    // Before a login has learnt the install folder there is no tool to run.
    if (!FmServerModule::InstallFolder::isUsable(folder)) return false;
    shellProgress = true;
    if (orange) own->setColor(c(GC::orange), c(GC::orange));
    own->setTitle(caption);
    grey1->setColor(kGrey, kGrey);
    grey2->setColor(kGrey, kGrey);
    shell->start(FmServerModule::InstallFolder::fmsadminProgram(folder), serverCommandArgs(words, name, password));
    return true;
}

bool CTN_ServerModel::restartServer() {
    return runServerCommand(restartServerShell, GT_Btn_Restart, QStringLiteral("Restarting"),
                            QStringLiteral("RESTART SERVER"), true, GT_Btn_Start, GT_Btn_Stop);
}

bool CTN_ServerModel::restartFMSEAction() {
    return runServerCommand(restartFMSE, GT_Btn_Restart1, QStringLiteral("Restarting"), QStringLiteral("RESTART FMSE"),
                            true, GT_Btn_Start, GT_Btn_Stop);
}

bool CTN_ServerModel::startServerAction() {
    return runServerCommand(startServer, GT_Btn_Start, QStringLiteral("Starting..."), QStringLiteral("START SERVER"),
                            false, GT_Btn_Restart, GT_Btn_Stop);
}

bool CTN_ServerModel::stopServerAction() {
    return runServerCommand(stopServer, GT_Btn_Stop, QStringLiteral("Stopping..."), QStringLiteral("STOP SERVER"), false,
                            GT_Btn_Restart, GT_Btn_Start);
}

void CTN_ServerModel::serverCommandEnded(int exitCode, const QByteArray& output) {
    updateData();
    if (exitCode == 0) return;
    const QString text = QString::fromUtf8(output).trimmed();
    showMessage("ServerCommandMessage",
                text.isEmpty() ? QStringLiteral("The command failed (exit code %1).").arg(exitCode) : text);
}

void CTN_ServerModel::restartServer_Completed(int exitCode, const QByteArray& output) {
    GT_Btn_Restart->setTitle(QStringLiteral("RESTART SERVER"));
    GT_Btn_Start->setColor(c(GC::green), c(GC::green_over));
    GT_Btn_Stop->setColor(c(GC::red), c(GC::red_over));
    shellProgress = false;
    GT_Btn_Restart->setColor(c(GC::jaune), c(GC::jaune_over));
    serverCommandEnded(exitCode, output);
}

void CTN_ServerModel::restartFMSE_Completed(int exitCode, const QByteArray& output) {
    GT_Btn_Restart1->setTitle(QStringLiteral("RESTART FMSE"));
    GT_Btn_Start->setColor(c(GC::green), c(GC::green_over));
    GT_Btn_Stop->setColor(c(GC::red), c(GC::red_over));
    shellProgress = false;
    GT_Btn_Restart1->setColor(c(GC::blue), c(GC::blue_over));
    serverCommandEnded(exitCode, output);
}

void CTN_ServerModel::startServer_Completed(int exitCode, const QByteArray& output) {
    GT_Btn_Start->setTitle(QStringLiteral("START"));
    GT_Btn_Restart->setColor(c(GC::jaune), c(GC::jaune_over));
    GT_Btn_Stop->setColor(c(GC::red), c(GC::red_over));
    shellProgress = false;
    serverCommandEnded(exitCode, output);
}

void CTN_ServerModel::stopServer_Completed(int exitCode, const QByteArray& output) {
    GT_Btn_Stop->setTitle(QStringLiteral("STOP"));
    shellProgress = false;
    GT_Btn_Start->setColor(c(GC::green), c(GC::green_over));
    GT_Btn_Restart->setColor(c(GC::jaune), c(GC::jaune_over));
    serverCommandEnded(exitCode, output);
}
