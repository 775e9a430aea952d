/*
 * Builds and runs the statistics page: three chart panels for clients, network and calls, a panel
 * of four disk and cache charts, the system gauges, and the server-stats settings panel.
 * TIMER_Stats samples the machine for the gauges. showAfterLogin creates or updates the server
 * controller, starts both timers and asks for the dashboard. stopAfterLogout stops the timers,
 * drops the controller, advances session_ and puts back any control whose command is still
 * running. Change handlers store preferences and request chart rebuilds, but they do nothing until
 * the dashboard has shown.
 */
#include "pages/stats/CTN_StatsModel.h"

#include "charts/CHARTJS.h"
#include "pages/stats/StatsLog.h"
#include "platform/ProcessRunner.h"
#include "server/FmServerController.h"
#include "server/InstallFolder.h"
#include "server/PreferencesModule.h"
#include "server/ServerContext.h"
#include "ui/Anchors.h"
#include "ui/Canvas.h"
#include "ui/Extensions.h"
#include "ui/GlobalColor.h"
#include "ui/Images.h"
#include "ui/Labels.h"
#include "ui/SwitchBtn.h"
#include "ui/Task.h"
#include "ui/Trad.h"

#include <QComboBox>
#include <QFile>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTimer>

namespace {

// The page's design size. Every top-level control is anchored against it, and the page is resized
// to it before they are built.
constexpr QSize kPage(1057, 700);
// The gauges are sampled every 800 ms.
constexpr int kGaugeTimerMs = 800;
// The server-stats timer starts at one second.
constexpr int kRefreshTimerMs = 1000;
// A guide field's rebuild waits one second after the last keystroke.
constexpr int kGuideDelayMs = 1000;

// Sets the chart library's default font colour to black and redraws, before a chart is printed.
const QString kBlackText = QStringLiteral("Chart.defaults.global.defaultFontColor = 'black';myChart.update();");

// Positions are given in page coordinates, also inside another control.
QRect inParent(QRect pageRect, QPoint parentOrigin) { return pageRect.translated(-parentOrigin); }

// The panel canvases are opaque and paint their whole area. The print icons are translucent over
// their chart.
Canvas* makeCanvas(QWidget* parent, const char* name, QRect geometry, Qt::Edges edges, QSize parentDesign,
                   bool transparent) {
    auto* c = new Canvas(parent);
    c->setObjectName(name);
    c->setGeometry(geometry);
    if (transparent)
        c->setAttribute(Qt::WA_TranslucentBackground);
    else
        c->setAttribute(Qt::WA_OpaquePaintEvent);
    Anchors::lock(c, edges, parentDesign);
    return c;
}

CHARTJS* makeChart(QWidget* parent, const char* name, QRect geometry, Qt::Edges edges, QSize parentDesign) {
    auto* chart = new CHARTJS(parent);
    chart->setObjectName(name);
    chart->setGeometry(geometry);
    Anchors::lock(chart, edges, parentDesign);
    return chart;
}

QFont smallFont(const QWidget* w) { return Labels::pixelFont(w->font(), 11); }

QLabel* makeLabel(QWidget* parent, const char* name, QRect geometry, const QString& text, Qt::Alignment align,
                  QSize parentDesign) {
    // Every caption is 11 pixels, black at first, and pinned to its parent's left and top.
    QLabel* l = Labels::make(parent, name, geometry, text, 11, align);
    Labels::setTextColor(l, Qt::black);
    Anchors::lock(l, Anchors::kLeftTop, parentDesign);
    return l;
}

QComboBox* makePopup(QWidget* parent, const char* name, QRect geometry, const QStringList& rows, int selected,
                     QSize parentDesign) {
    auto* popup = new QComboBox(parent);
    popup->setObjectName(name);
    popup->setGeometry(geometry);
    popup->setFont(smallFont(popup));
    popup->addItems(rows);
    // Starts on the given row. The login and the open handlers may select another one later.
    popup->setCurrentIndex(selected);
    Anchors::lock(popup, Anchors::kLeftTop, parentDesign);
    return popup;
}

QLineEdit* makeGuideField(QWidget* parent, const char* name, QRect geometry, QSize parentDesign) {
    auto* f = new QLineEdit(parent);
    f->setObjectName(name);
    f->setGeometry(geometry);
    f->setFont(smallFont(f));
    // The length cap is 32, but the validator below allows at most five digits.
    f->setMaxLength(32);
    // Digits only, at most five.
    f->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")), f));
    f->setFrame(false);
    f->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    f->setFocusPolicy(Qt::ClickFocus);
    f->setAttribute(Qt::WA_MacShowFocusRect, false);
    f->setStyleSheet(QStringLiteral("QLineEdit { color: #E0E0E0; background-color: #000000; border: none; }"));
    // Pinned left, top and right, so it stretches with its panel.
    Anchors::lock(f, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge, parentDesign);
    return f;
}

SwitchBtn* makeSwitch(QWidget* parent, const char* name, QRect geometry) {
    auto* s = new SwitchBtn(parent);
    s->setObjectName(name);
    s->setGeometry(geometry);
    s->setFocusPolicy(Qt::NoFocus);
    return s;
}

void setPixelSize(QPainter& g, int pixels) {
    QFont f = g.font();
    f.setPixelSize(pixels);
    g.setFont(f);
}

}  // namespace

CTN_StatsModel::CTN_StatsModel(QWidget* parent) : QWidget(parent) {
    // Sized to the design size before the controls are built, so the anchors start from the sizes
    // they were laid out for.
    resize(kPage);
    setFocusPolicy(Qt::NoFocus);
    CreateControls();
    // Takes the first machine sample, so the first gauge tick already has a baseline.
    Event_Open();
}

CTN_StatsModel::~CTN_StatsModel() = default;

// ---- construction -------------------------------------------------------------------------------------

void CTN_StatsModel::CreateControls() {
    // Panel origins and sizes in page coordinates. The controls inside are given in page
    // coordinates too and shifted with inParent.
    const QPoint bg1(485, 21), bg2(485, 248), bg3(485, 468), bg4(20, 292), bg(20, 137), bg5(20, 20);
    const QSize bg1Size(552, 215), bg2Size(552, 205), bg3Size(552, 213), bg4Size(453, 390), bgSize(453, 143),
        bg5Size(453, 107);
    const Qt::Edges ltr = Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge;
    const Qt::Edges tr = Qt::TopEdge | Qt::RightEdge;

    CNV_Background3 = makeCanvas(this, "CNV_Background3", QRect(bg3, bg3Size), Anchors::kAll, kPage, false);
    CNV_Background3->onPaint = [this](QPainter& g) { CNV_Background3_Paint(g); };
    // The chart fills its panel: the page rectangle minus the panel's origin gives (0, 0, 552,
    // 213).
    CHART_Calls = makeChart(CNV_Background3, "CHART_Calls", inParent(QRect(485, 468, 552, 213), bg3), Anchors::kAll,
                            bg3Size);
    // The print icon is a child of the chart at (527, 5), pinned top and right so it follows the
    // chart's right edge.
    CNV_Print_Call = makeCanvas(CHART_Calls, "CNV_Print_Call", inParent(QRect(1012, 473, 20, 20), bg3), tr, bg3Size,
                                true);
    CNV_Print_Call->onPaint = [this](QPainter& g) { CNV_Print_Call_Paint(g); };
    CNV_Print_Call->onMouseDown = [this](int x, int y) { return CNV_Print_Call_MouseDown(x, y); };

    CNV_Background1 = makeCanvas(this, "CNV_Background1", QRect(bg1, bg1Size), ltr, kPage, false);
    CNV_Background1->onPaint = [this](QPainter& g) { CNV_Background1_Paint(g); };
    CHART_Client = makeChart(CNV_Background1, "CHART_Client", inParent(QRect(485, 21, 552, 215), bg1), Anchors::kAll,
                             bg1Size);
    CNV_Print_Clients = makeCanvas(CHART_Client, "CNV_Print_Clients", inParent(QRect(1012, 26, 20, 20), bg1), tr,
                                   bg1Size, true);
    CNV_Print_Clients->onPaint = [this](QPainter& g) { CNV_Print_Clients_Paint(g); };
    CNV_Print_Clients->onMouseDown = [this](int x, int y) { return CNV_Print_Clients_MouseDown(x, y); };

    CNV_Background2 = makeCanvas(this, "CNV_Background2", QRect(bg2, bg2Size), ltr, kPage, false);
    CNV_Background2->onPaint = [this](QPainter& g) { CNV_Background2_Paint(g); };
    CHART_Network = makeChart(CNV_Background2, "CHART_Network", inParent(QRect(485, 248, 552, 205), bg2),
                              Anchors::kAll, bg2Size);
    CNV_Print_Network = makeCanvas(CHART_Network, "CNV_Print_Network", inParent(QRect(1012, 253, 20, 20), bg2), tr,
                                   bg2Size, true);
    CNV_Print_Network->onPaint = [this](QPainter& g) { CNV_Print_Network_Paint(g); };
    CNV_Print_Network->onMouseDown = [this](int x, int y) { return CNV_Print_Network_MouseDown(x, y); };

    // Created stopped. Only a login starts it.
    TIMER_Stats = new QTimer(this);
    TIMER_Stats->setObjectName("TIMER_Stats");
    TIMER_Stats->setInterval(kGaugeTimerMs);
    connect(TIMER_Stats, &QTimer::timeout, this, &CTN_StatsModel::TIMER_Stats_Action);

    // Pinned left, top and bottom, so this panel grows in height but not in width.
    CNV_Background4 = makeCanvas(this, "CNV_Background4", QRect(bg4, bg4Size),
                                 Qt::LeftEdge | Qt::TopEdge | Qt::BottomEdge, kPage, false);
    CNV_Background4->onPaint = [this](QPainter& g) { CNV_Background4_Paint(g); };
    // The four charts form a two-by-two grid in the panel at (0,0), (226,0), (0,194) and
    // (226,194), each 227 by 195 and pinned left and top.
    CHART_CacheHit = makeChart(CNV_Background4, "CHART_CacheHit", inParent(QRect(246, 486, 227, 195), bg4),
                               Anchors::kLeftTop, bg4Size);
    CHART_IOTimeCall = makeChart(CNV_Background4, "CHART_IOTimeCall", inParent(QRect(20, 486, 227, 195), bg4),
                                 Anchors::kLeftTop, bg4Size);
    CHART_DiskWrite = makeChart(CNV_Background4, "CHART_DiskWrite", inParent(QRect(246, 292, 227, 195), bg4),
                                Anchors::kLeftTop, bg4Size);
    CHART_DiskRead = makeChart(CNV_Background4, "CHART_DiskRead", inParent(QRect(20, 292, 227, 195), bg4),
                               Anchors::kLeftTop, bg4Size);

    CNV_Background = makeCanvas(this, "CNV_Background", QRect(bg, bgSize), Anchors::kLeftTop, kPage, false);
    CNV_Background->onPaint = [this](QPainter& g) { CNV_Background_Paint(g); };
    // Opaque, so the gauges' redraw every second leaves the panel under them alone.
    CNV_SystemStat = makeCanvas(CNV_Background, "CNV_SystemStat", inParent(QRect(31, 178, 430, 96), bg),
                                Anchors::kLeftTop, bgSize, false);
    CNV_SystemStat->onPaint = [this](QPainter& g) { CNV_SystemStat_Paint(g); };

    CNV_Background5 = makeCanvas(this, "CNV_Background5", QRect(bg5, bg5Size), Anchors::kLeftTop, kPage, false);
    CNV_Background5->onPaint = [this](QPainter& g) { CNV_Background5_Paint(g); };
    QWidget* const s = CNV_Background5;
    // Row 1, "5", is selected at first. The login selects the server's own value later.
    PM_statsInterval = makePopup(s, "PM_statsInterval", inParent(QRect(157, 56, 54, 20), bg5),
                                 {"1", "5", "10", "15", "20", "25", "30", "40", "50", "60", "80", "100", "125", "150",
                                  "175", "200", "225", "250", "275", "300"},
                                 1, bg5Size);
    Label3 = makeLabel(s, "Label3", inParent(QRect(31, 57, 114, 20), bg5), Trad::statsinterval(QString()),
                       Qt::AlignLeft, bg5Size);
    // Row 6, "40", is selected at first.
    PM_statsMaxLogSize = makePopup(s, "PM_statsMaxLogSize", inParent(QRect(157, 78, 54, 20), bg5),
                                   {"5", "10", "15", "20", "25", "30", "40", "50", "60", "80", "100", "125", "150",
                                    "175", "200", "225", "250", "275", "300", "400", "500", "600", "700", "800", "900",
                                    "1000"},
                                   6, bg5Size);
    Label4 = makeLabel(s, "Label4", inParent(QRect(31, 79, 114, 20), bg5), Trad::maxlogsize(QString()), Qt::AlignLeft,
                       bg5Size);
    SW_setServerStats = makeSwitch(s, "SW_setServerStats", inParent(QRect(432, 27, 32, 15), bg5));
    // Row 0, "5", is selected at first. PM_statsMaxTicks_Open reselects the stored number if there
    // is one.
    PM_statsMaxTicks = makePopup(s, "PM_statsMaxTicks", inParent(QRect(157, 100, 54, 20), bg5),
                                 {"5", "10", "15", "20", "25", "30", "40", "50", "60", "70", "80", "90", "100"}, 0,
                                 bg5Size);
    Label5 = makeLabel(s, "Label5", inParent(QRect(31, 101, 114, 20), bg5), Trad::maxgraphticks(QString()),
                       Qt::AlignLeft, bg5Size);
    Label2 = makeLabel(s, "Label2", inParent(QRect(208, 29, 74, 19), bg5), QStringLiteral("Top Call Stats"),
                       Qt::AlignRight, bg5Size);
    // The Top Call Stats caption and switch are built and connected but kept hidden.
    Label2->setVisible(false);
    SW_setTopCallStats = makeSwitch(s, "SW_setTopCallStats", inParent(QRect(294, 29, 32, 17), bg5));
    SW_setTopCallStats->setVisible(false);
    Label1 = makeLabel(s, "Label1", inParent(QRect(373, 24, 53, 20), bg5), QStringLiteral("Activate"), Qt::AlignRight,
                       bg5Size);
    Label14 = makeLabel(s, "Label14", inParent(QRect(276, 99, 122, 20), bg5), QStringLiteral("Remote calls guide"),
                        Qt::AlignRight, bg5Size);
    Label13 = makeLabel(s, "Label13", inParent(QRect(284, 77, 114, 20), bg5), QStringLiteral("Network guide"),
                        Qt::AlignRight, bg5Size);
    Label12 = makeLabel(s, "Label12", inParent(QRect(284, 55, 114, 20), bg5), QStringLiteral("Client count guide"),
                        Qt::AlignRight, bg5Size);
    FLD_axeClient = makeGuideField(s, "FLD_axeClient", inParent(QRect(410, 59, 54, 15), bg5), bg5Size);
    FLD_axeNetwork = makeGuideField(s, "FLD_axeNetwork", inParent(QRect(410, 80, 54, 15), bg5), bg5Size);
    FLD_axeCall = makeGuideField(s, "FLD_axeCall", inParent(QRect(410, 102, 54, 15), bg5), bg5Size);

    TIMER_ServerStats = new QTimer(this);
    TIMER_ServerStats->setObjectName("TIMER_ServerStats");
    TIMER_ServerStats->setInterval(kRefreshTimerMs);
    connect(TIMER_ServerStats, &QTimer::timeout, this, &CTN_StatsModel::TIMER_ServerStats_Action);

    Stats_Load = new Task(this);
    Stats_Load->setObjectName("Stats_Load");
    // The task runs this member function. Its UpdateUI signal is handled on the page by
    // Stats_Load_UpdateUI.
    Stats_Load->onRun = &CTN_StatsModel::Stats_Load_Run;
    connect(Stats_Load, &Task::UpdateUI, this, &CTN_StatsModel::Stats_Load_UpdateUI);

    // The strip under the panels, kept at the page's bottom.
    LBL_Message = Labels::makeMessage(this, "LBL_Message", QRect(20, 682, 1017, 18), kPage);
    Anchors::lock(LBL_Message, Qt::LeftEdge | Qt::BottomEdge | Qt::RightEdge, kPage);

    // Each setting gets its own tool run, tied here to the handler that takes its end.
    intervalRun_ = makeToolRun("statsIntervalShell", &CTN_StatsModel::PM_statsInterval_Completed);
    logSizeRun_ = makeToolRun("statsMaxLogSizeShell", &CTN_StatsModel::PM_statsMaxLogSize_Completed);
    serverStatsRun_ = makeToolRun("serverStatsShell", &CTN_StatsModel::SW_setServerStats_Completed);
    topCallRun_ = makeToolRun("topCallStatsShell", &CTN_StatsModel::SW_setTopCallStats_Completed);

    guideRebuild_ = new QTimer(this);
    guideRebuild_->setObjectName("GuideRebuildTimer");
    // Single-shot and restarted by each guide change, so a burst of edits leads to one rebuild.
    guideRebuild_->setSingleShot(true);
    guideRebuild_->setInterval(kGuideDelayMs);
    connect(guideRebuild_, &QTimer::timeout, this, &CTN_StatsModel::chartsRebuildRequested);

    setTabOrder(PM_statsInterval, PM_statsMaxLogSize);
    setTabOrder(PM_statsMaxLogSize, PM_statsMaxTicks);

    // The open handlers, in creation order; what they change raises the change handlers, which do
    // nothing before the dashboard has first shown.
    Label3_Open();
    Label4_Open();
    PM_statsMaxTicks_Open();
    Label5_Open();
    Label2_Open();
    Label1_Open();
    Label14_Open();
    Label13_Open();
    Label12_Open();
    FLD_axeClient_Open();
    FLD_axeNetwork_Open();
    FLD_axeCall_Open();

    // The change handlers are connected only after every control holds its opening value.
    connect(PM_statsInterval, &QComboBox::currentIndexChanged, this, &CTN_StatsModel::PM_statsInterval_Change);
    connect(PM_statsMaxLogSize, &QComboBox::currentIndexChanged, this, &CTN_StatsModel::PM_statsMaxLogSize_Change);
    connect(PM_statsMaxTicks, &QComboBox::currentIndexChanged, this, &CTN_StatsModel::PM_statsMaxTicks_Change);
    connect(SW_setServerStats, &SwitchBtn::change, this, &CTN_StatsModel::SW_setServerStats_change);
    connect(SW_setTopCallStats, &SwitchBtn::change, this, &CTN_StatsModel::SW_setTopCallStats_change);
    connect(FLD_axeClient, &QLineEdit::textChanged, this, &CTN_StatsModel::FLD_axeClient_TextChange);
    connect(FLD_axeNetwork, &QLineEdit::textChanged, this, &CTN_StatsModel::FLD_axeNetwork_TextChange);
    connect(FLD_axeCall, &QLineEdit::textChanged, this, &CTN_StatsModel::FLD_axeCall_TextChange);
}

void CTN_StatsModel::Event_Open() {
    // Only when there is no sample yet. updateProcessor uses last as the start of each period.
    if (!last) last = Platform::takeSystemSample();
}

bool CTN_StatsModel::dashboardShown() const { return dashboardShown_; }

void CTN_StatsModel::setDashboardState(bool shown, quint64 build) {
    // The build value is stored alongside the shown flag.
    dashboardShown_ = shown;
    dashboardBuild_ = build;
    // New pages wait for their own filling, which reads the log afresh.
    fillDue_ = false;
    chartsMessage_.clear();
    setChartsMessage(QString());
    showHidden(StatsLog::Hidden::None);
}

void CTN_StatsModel::setChartsMessage(const QString& text) {
    // An unchanged text repaints nothing. A new one repaints all four chart panels, which draw it
    // while the charts are hidden.
    if (text == pagesMessage_) return;
    pagesMessage_ = text;
    for (Canvas* panel : {CNV_Background1, CNV_Background2, CNV_Background3, CNV_Background4}) panel->update();
}

QList<CHARTJS*> CTN_StatsModel::chartsInPushOrder() const {
    // A fixed order, independent of where the charts sit on the page.
    return {CHART_Client, CHART_IOTimeCall, CHART_Network, CHART_Calls, CHART_DiskWrite, CHART_DiskRead,
            CHART_CacheHit};
}

// The number the selected row starts with, for example 40 for "40".
int CTN_StatsModel::maxTicks() const { return leadingNumber(PM_statsMaxTicks->currentText()); }

StatsLog::Guides CTN_StatsModel::guides() const {
    // Always three texts, in the order clients, network, calls. Any of them may be empty.
    return {FLD_axeClient->text(), FLD_axeNetwork->text(), FLD_axeCall->text()};
}

// ---- painting and printing -----------------------------------------------------------------------------

void CTN_StatsModel::paintChartPanel(Canvas* canvas, QPainter& g) {
    g.fillRect(QRect(0, 0, canvas->width(), canvas->height()), GlobalColor::color(GlobalColor::background_mid));
    g.setPen(GlobalColor::color(GlobalColor::text_primary));
    // Every panel follows the clients chart: the seven are hidden and shown together.
    if (!CHART_Client->isHidden()) return;
    const QString message = chartsMessage();
    // Hidden charts with no message mean the filling has not ended yet.
    if (message.isEmpty()) {
        Extensions::DrawStringCenter(g, QStringLiteral("Loading..."), canvas->height() / 2);
        return;
    }
    // It can quote a long path: wrapped within the panel.
    g.drawText(QRect(10, 0, canvas->width() - 20, canvas->height()), Qt::AlignCenter | Qt::TextWordWrap, message);
}

void CTN_StatsModel::paintTitledPanel(Canvas* canvas, QPainter& g, const QString& title) {
    g.fillRect(QRect(0, 0, canvas->width(), canvas->height()), GlobalColor::color(GlobalColor::background_mid));
    // A dark 30-pixel title band, with the 14-pixel title centred on the line at y 20.
    g.fillRect(QRect(0, 0, canvas->width(), 30), GlobalColor::color(GlobalColor::background_dark));
    setPixelSize(g, 14);
    g.setPen(GlobalColor::color(GlobalColor::text_primary));
    Extensions::DrawStringCenter(g, title, 20);
}

void CTN_StatsModel::CNV_Background1_Paint(QPainter& g) { paintChartPanel(CNV_Background1, g); }
void CTN_StatsModel::CNV_Background2_Paint(QPainter& g) { paintChartPanel(CNV_Background2, g); }
void CTN_StatsModel::CNV_Background3_Paint(QPainter& g) { paintChartPanel(CNV_Background3, g); }
void CTN_StatsModel::CNV_Background4_Paint(QPainter& g) { paintChartPanel(CNV_Background4, g); }
void CTN_StatsModel::CNV_Background_Paint(QPainter& g) {
    paintTitledPanel(CNV_Background, g, Trad::systemstats(QString()));
}
void CTN_StatsModel::CNV_Background5_Paint(QPainter& g) {
    paintTitledPanel(CNV_Background5, g, QStringLiteral("SERVER STATS"));
}

void CTN_StatsModel::CNV_SystemStat_Paint(QPainter& g) {
    struct Gauge {
        const char* caption;
        double value;
        int x;
        int centre;
    };
    // The gauges are 110 pixels apart. Each caption is centred 30 pixels right of its gauge's x,
    // the middle of a 60-pixel gauge.
    const Gauge gauges[] = {{"PROCESSOR", processorPercent, 20, 50},
                            {"MEMORY", memoryPercent, 130, 160},
                            {"VIRTUAL", virtualPercent, 240, 270},
                            {"USER", uPercent, 350, 380}};
    // The panel's own colour under the title band (paintTitledPanel).
    g.fillRect(QRect(0, 0, CNV_SystemStat->width(), CNV_SystemStat->height()),
               GlobalColor::color(GlobalColor::background_mid));
    const QColor accent = GlobalColor::color(GlobalColor::orange_over);
    // Each gauge is drawn at y 10 and is 60 pixels in size, in the orange hover accent.
    for (const Gauge& gauge : gauges) Extensions::DrawPourcentage(g, gauge.value, accent, gauge.x, 10, 60);
    g.setPen(GlobalColor::color(GlobalColor::text_secondary));
    setPixelSize(g, 11);
    const QFontMetricsF m(g.font(), g.device());
    for (const Gauge& gauge : gauges) {
        const QString caption = QString::fromLatin1(gauge.caption);
        // Centred by half the measured width. For example, a 60-pixel caption around centre 50
        // starts at x 20, on the baseline at y 90.
        g.drawText(QPointF(gauge.centre - m.horizontalAdvance(caption) / 2.0, 90), caption);
    }
}

void CTN_StatsModel::paintPrintIcon(Canvas* canvas, QPainter& g) {
    const QPixmap picture = Images::IMG_print_orange();
    // With no picture the icon area stays transparent, though it still takes clicks.
    if (picture.isNull()) return;
    g.setRenderHint(QPainter::SmoothPixmapTransform, true);
    g.drawPixmap(QRect(0, 0, canvas->width(), canvas->height()), picture);
}

void CTN_StatsModel::CNV_Print_Clients_Paint(QPainter& g) { paintPrintIcon(CNV_Print_Clients, g); }
void CTN_StatsModel::CNV_Print_Network_Paint(QPainter& g) { paintPrintIcon(CNV_Print_Network, g); }
void CTN_StatsModel::CNV_Print_Call_Paint(QPainter& g) { paintPrintIcon(CNV_Print_Call, g); }

bool CTN_StatsModel::printPressed(CHARTJS* chart, const QString& key) {
    // The chart's text turns black before the page asks for the print, so the copy reads on white
    // paper.
    chart->ExecuteJavaScript(kBlackText);
    emit chartPrintRequested(key);
    return true;
}

bool CTN_StatsModel::CNV_Print_Clients_MouseDown(int, int) { return printPressed(CHART_Client, QStringLiteral("clients")); }
bool CTN_StatsModel::CNV_Print_Network_MouseDown(int, int) {
    return printPressed(CHART_Network, QStringLiteral("network"));
}
bool CTN_StatsModel::CNV_Print_Call_MouseDown(int, int) { return printPressed(CHART_Calls, QStringLiteral("calls")); }

// ---- gauges -------------------------------------------------------------------------------------------

void CTN_StatsModel::TIMER_Stats_Action() { updateProcessor(); }

void CTN_StatsModel::updateProcessor() {
    // With no baseline, this tick only takes one. The gauges change from the next tick on.
    if (!last) {
        last = Platform::takeSystemSample();
        return;
    }
    // A sample that failed, or in which no tick passed, is skipped; the next one covers both periods.
    const std::optional<Platform::SystemSample> current = Platform::takeSystemSample();
    if (!current) return;
    const std::optional<Platform::GaugeValues> values = Platform::gaugeValues(*last, *current);
    if (!values) return;
    processorPercent = values->processor;
    uPercent = values->user;
    memoryPercent = values->memory;
    virtualPercent = values->virtualMemory;
    CNV_SystemStat->update();
    // The baseline moves only after a sample is used, so a skipped one folds into the next period.
    last = current;
}

// ---- login and logout ---------------------------------------------------------------------------------

void CTN_StatsModel::showAfterLogin(const QString& name, const QString& password, bool, const QString&) {
    if (!FmServerStats) {
        // The first login creates the controller and turns both switches on without change events.
        // Later logins only hand the controller the new credentials.
        FmServerStats = std::make_unique<FmServerModule::FmServerController>(name, password, true, QString());
        SW_setServerStats->setValue(true, false);
        SW_setTopCallStats->setValue(true, false);
    } else {
        FmServerStats->setCredentials(name, password, true, QString());
    }
    // Logging on, after any command still running from before; once the tool has ended, the switch shows
    // what the server answered, not what was asked.
    loginEnableWaits_ = true;
    serverStatsNext();

    emit sessionStarted();

    // The login selected the server's own interval and log size without change events: they are the
    // rows to return to after a refusal, and the interval gives the refresh period.
    intervalRow_ = PM_statsInterval->currentIndex();
    logSizeRow_ = PM_statsMaxLogSize->currentIndex();
    // Applies the server's own interval to the refresh at once, without waiting for a change.
    applyInterval(PM_statsInterval->currentText());

    // Both timers start only here, once the login's values are in place.
    TIMER_Stats->start();
    TIMER_ServerStats->start();
    // The charts a logout emptied are filled from the new session's own log.
    if (refillAtLogin_) {
        refillAtLogin_ = false;
        loadServerStats();
    }
    // Asked for at every login, also when nothing had to be refilled.
    emit dashboardRequested();
}

void CTN_StatsModel::stopAfterLogout() {
    TIMER_Stats->stop();
    TIMER_ServerStats->stop();
    // No controller is left for the ended login.
    FmServerStats.reset();
    // A command still on its way is left to the tool; its control shows what the server kept before and
    // waits for the tool's end, and the next login sets them from the server. Nothing more is sent for
    // this login: a missing log's attempts end with the running command.
    ++session_;
    loginEnableWaits_ = false;
    reportWaits_ = false;
    if (intervalRun_.shell->isRunning()) putBack(PM_statsInterval, intervalRow_);
    if (logSizeRun_.shell->isRunning()) putBack(PM_statsMaxLogSize, logSizeRow_);
    // The server-stats switch is put back only while its run is in the switch step. Putting a
    // switch back means showing the opposite of the value that was sent.
    if (serverStatsRun_.shell->isRunning() && serverStatsStep_ == StatsStep::Switch)
        SW_setServerStats->setValue(!serverStatsRun_.sent, false);
    if (topCallRun_.shell->isRunning()) SW_setTopCallStats->setValue(!topCallRun_.sent, false);
    // No point of the session stays on the dashboard: the charts keep only their first point until the
    // next login fills them.
    if (dashboardShown_) {
        // Trims the charts to their first point and makes the next login refill them from its own
        // log.
        firstPointOnly();
        refillAtLogin_ = true;
    }
    // Clears whatever hidden state the page was showing.
    showHidden(StatsLog::Hidden::None);
}

// ---- the charts' number of points, guides and captions ---------------------------------------------------

void CTN_StatsModel::PM_statsMaxTicks_Change() {
    // Before the dashboard has shown, nothing is stored and nothing is rebuilt.
    if (!dashboardShown()) return;
    // Stores the row's text, for example "40", which PM_statsMaxTicks_Open selects again by text.
    PreferencesModule::Preferences().Set(QStringLiteral("statsmaxticks"), PM_statsMaxTicks->currentText());
    emit chartsRebuildRequested();
}

void CTN_StatsModel::PM_statsMaxTicks_Open() {
    QString stored;
    try {
        stored = PreferencesModule::Preferences().Get(QStringLiteral("statsmaxticks")).toString();
    } catch (...) {
        return;  // no stored number: the laid-out row stays
    }
    // Selects the row whose text matches the stored value.
    Extensions::SelectByText(PM_statsMaxTicks, stored);
}

void CTN_StatsModel::guideChanged(const QString& key, QLineEdit* field) {
    // Before the dashboard has shown, edits are neither stored nor rebuilt.
    if (!dashboardShown()) return;
    PreferencesModule::Preferences().Set(key, field->text());
    // One rebuild, a second after the last change in any of the three fields.
    guideRebuild_->start();
}

void CTN_StatsModel::FLD_axeClient_TextChange() { guideChanged(QStringLiteral("axealertclients"), FLD_axeClient); }
void CTN_StatsModel::FLD_axeNetwork_TextChange() { guideChanged(QStringLiteral("axealertnetwork"), FLD_axeNetwork); }
void CTN_StatsModel::FLD_axeCall_TextChange() { guideChanged(QStringLiteral("axealertcalls"), FLD_axeCall); }

void CTN_StatsModel::guideOpen(const QString& key, QLineEdit* field) {
    QString stored;
    try {
        stored = PreferencesModule::Preferences().Get(key).toString();
    } catch (...) {
        return;  // never stored: the field stays empty
    }
    // Only what the field itself would accept.
    int pos = 0;
    // For example, "12345" is set, while "123456" or "abc" leave the field empty.
    if (field->validator()->validate(stored, pos) == QValidator::Acceptable) field->setText(stored);
}

void CTN_StatsModel::FLD_axeClient_Open() { guideOpen(QStringLiteral("axealertclients"), FLD_axeClient); }
void CTN_StatsModel::FLD_axeNetwork_Open() { guideOpen(QStringLiteral("axealertnetwork"), FLD_axeNetwork); }
void CTN_StatsModel::FLD_axeCall_Open() { guideOpen(QStringLiteral("axealertcalls"), FLD_axeCall); }

void CTN_StatsModel::colourCaption(QLabel* label) {
    QPalette p = label->palette();
    // Only the caption's text colour changes. The rest of the palette stays as it was.
    p.setColor(QPalette::WindowText, GlobalColor::color(GlobalColor::text_primary));
    label->setPalette(p);
}

void CTN_StatsModel::Label1_Open() { colourCaption(Label1); }
void CTN_StatsModel::Label2_Open() { colourCaption(Label2); }
void CTN_StatsModel::Label3_Open() { colourCaption(Label3); }
void CTN_StatsModel::Label4_Open() { colourCaption(Label4); }
void CTN_StatsModel::Label5_Open() { colourCaption(Label5); }
void CTN_StatsModel::Label12_Open() { colourCaption(Label12); }
void CTN_StatsModel::Label13_Open() { colourCaption(Label13); }
void CTN_StatsModel::Label14_Open() { colourCaption(Label14); }
