// The main window's dashboard methods: creating the seven chart pages, counting their loads, and
// printing a chart.
#include "app/WIN_Main.h"
#include "charts/CHARTJS.h"
#include "charts/DashboardDatasets.h"
#include "pages/logs/CTN_LogModel.h"
#include "pages/stats/CTN_StatsModel.h"
#include "ui/GT_Btn_Menu.h"
#include "ui/PagePanel.h"
#include "ui/SwitchBtn.h"

#include <QLineEdit>
#include <QTimer>

namespace {

// The wait after the seventh chart page has loaded before the statistics are pushed into the
// charts.
constexpr int kFillDelayMs = 2000;
// The wait after the window is activated again, following a print, before resetChart runs.
constexpr int kResetChartDelayMs = 100;
// The wait between a print request and printingChart.
constexpr int kPrintDelayMs = 200;
// JavaScript run inside a chart page by resetChart: it sets the chart's default font colour to
// white and redraws the chart.
const QString kWhiteText = QStringLiteral("Chart.defaults.global.defaultFontColor = 'white';myChart.update();");

// The creation parameters of one chart page. The pointer-to-member lets one table drive
// createCharts, connectDashboard and the page count.
struct ChartRow {
    CHARTJS* CTN_StatsModel::*chart;
    const char* key;
    const char* type;
    const char* display;
    bool dualAxis;
    // Text appended to the y-axis ticks options. The Clients callback returns a value only when it
    // is a whole number, so that axis labels only integer ticks.
    const char* yTicksExtra;
};

// In creation order.
const ChartRow kCharts[] = {
    {&CTN_StatsModel::CHART_DiskWrite, "Processeur", "radar", "false", false, ""},
    {&CTN_StatsModel::CHART_DiskRead, "Disk", "radar", "false", false, ""},
    {&CTN_StatsModel::CHART_CacheHit, "Cache", "radar", "false", false, ""},
    {&CTN_StatsModel::CHART_IOTimeCall, "Memory", "radar", "false", false, ""},
    {&CTN_StatsModel::CHART_Client, "Clients", "line", "true", false,
     ",callback: function(value, index, values) {if (Math.floor(value) === value) {return value;}}"},
    {&CTN_StatsModel::CHART_Network, "Network", "bar", "true", false, ""},
    {&CTN_StatsModel::CHART_Calls, "Calls", "bar", "true", true, ""},
};

// Goes through kCharts in table order and builds each chart's datasets from its key. It then shows
// the chart with the single label "0", its type, its display flag passed twice, and ticks starting
// at min 0.
void createCharts(WIN_Main* main) {
    for (const ChartRow& row : kCharts) {
        CHARTJS* chart = main->CTN_Stats->*row.chart;
        chart->datasetsArray = main->createDatasets(QString::fromLatin1(row.key));
        const QString display = QString::fromLatin1(row.display);
        chart->ShowChart({QStringLiteral("0")}, QString::fromLatin1(row.type), display, display,
                         QStringLiteral("min:0,"), row.dualAxis, QString::fromLatin1(row.yTicksExtra));
    }
}

// Only these three keys map to a chart. Any other key gives null, so printingChart and resetChart
// do nothing for it.
CHARTJS* chartForKey(const CTN_StatsModel* stats, const QString& key) {
    if (key == QLatin1String("clients")) return stats->CHART_Client;
    if (key == QLatin1String("network")) return stats->CHART_Network;
    if (key == QLatin1String("calls")) return stats->CHART_Calls;
    return nullptr;
}

}  // namespace

// Must run before the charts are created, or a load that completes early would never decrement the
// count.
void WIN_Main::connectDashboard() {
    // Every completed load of a chart page counts towards the filling, before anyone else hears of it.
    for (const ChartRow& row : kCharts) {
        connect(CTN_Stats->*row.chart, &CHARTJS::documentComplete, this, &WIN_Main::newWebViewerLoaded);
        connect(CTN_Stats->*row.chart, &CHARTJS::pageFailed, this, &WIN_Main::chartPageFailed);
    }
    connect(CTN_Stats, &CTN_StatsModel::dashboardRequested, this, &WIN_Main::showDashboard);
    connect(CTN_Stats, &CTN_StatsModel::chartsRebuildRequested, this, &WIN_Main::resetDashboard);
    // The key stays in printchart after the print so that Event_Activate can later restore the
    // chart's text colour.
    connect(CTN_Stats, &CTN_StatsModel::chartPrintRequested, this, [this](const QString& key) {
        printchart = key;
        QTimer::singleShot(kPrintDelayMs, this, &WIN_Main::printingChart);
    });
    connect(CTN_Stats, &CTN_StatsModel::sessionStarted, this, [this] {
        // A new session shows every level of the event log again.
        for (const char* name : {"SW_showError", "SW_showInformation", "SW_showWarning"})
            if (auto* sw = CTN_Log->findChild<SwitchBtn*>(QLatin1String(name))) sw->setValue(true, false);
    });
}

// The guide texts are read from the three axis fields at creation time, so an edited field takes
// effect at the next rebuild.
QString WIN_Main::createDatasets(const QString& key) {
    Dashboard::GuideTexts guides;
    guides.clients = CTN_Stats->FLD_axeClient->text();
    guides.network = CTN_Stats->FLD_axeNetwork->text();
    guides.calls = CTN_Stats->FLD_axeCall->text();
    return Dashboard::datasetsLiteral(key, guides);
}

// Always switches to page 0 and marks the Stats button active, but creates the charts only on the
// first call.
void WIN_Main::showDashboard() {
    PagePanel1->setValue(0);
    BTN_Stats->setActive();
    if (!firstShow) return;
    firstShow = false;
    // The count must equal the number of rows in kCharts; each load or failure takes one off.
    countWebViewerLoaded = 7;
    chartPageFailed_ = false;
    // A new build number makes any fill already scheduled for the previous pages do nothing.
    ++dashboardBuild_;
    CTN_Stats->setDashboardState(!firstShow, dashboardBuild_);
    createCharts(this);
}

// Hides all seven charts, then creates their pages again, with the same counting as the first
// show.
void WIN_Main::resetDashboard() {
    for (CHARTJS* chart : {CTN_Stats->CHART_Client, CTN_Stats->CHART_CacheHit, CTN_Stats->CHART_Calls,
                           CTN_Stats->CHART_DiskRead, CTN_Stats->CHART_DiskWrite, CTN_Stats->CHART_IOTimeCall,
                           CTN_Stats->CHART_Network})
        chart->setVisible(false);
    countWebViewerLoaded = 7;
    chartPageFailed_ = false;
    ++dashboardBuild_;
    CTN_Stats->setDashboardState(!firstShow, dashboardBuild_);
    createCharts(this);
}

// With seven pages, the seventh completed load brings the count to 0 and schedules the fill two
// seconds later. If any page failed, the count still reaches 0, but nothing is filled.
void WIN_Main::newWebViewerLoaded() {
    --countWebViewerLoaded;
    // Charts of which a page is missing are not filled: they keep saying why.
    if (countWebViewerLoaded != 0 || chartPageFailed_) return;
    // A filling due after the pages were created again would push into the new pages, whose own filling
    // pushes the same records once more.
    const quint64 build = dashboardBuild_;
    // Tied to CTN_Stats, so the timer is dropped if that object is destroyed first.
    QTimer::singleShot(kFillDelayMs, CTN_Stats, [this, build] {
        if (build == dashboardBuild_) CTN_Stats->loadServerStats();
    });
}

// A failure also takes one off the count, so the loads that succeed still bring it to 0.
void WIN_Main::chartPageFailed(const QString& folder, const QString& reason) {
    --countWebViewerLoaded;
    // One message for the creation: every page goes to the same folder.
    if (!chartPageFailed_)
        CTN_Stats->setChartsMessage(QStringLiteral("cannot write the chart pages in %1 (%2)").arg(folder, reason));
    chartPageFailed_ = true;
}

void WIN_Main::printingChart() {
    if (CHARTJS* chart = chartForKey(CTN_Stats, printchart)) chart->Print();
}

// A non-empty printchart means a print took place. The key moves to printchartarg and is cleared,
// so each print leads to a single colour reset.
void WIN_Main::Event_Activate() {
    if (printchart.isEmpty()) return;
    printchartarg = printchart;
    QTimer::singleShot(kResetChartDelayMs, this, &WIN_Main::resetChart);
    printchart.clear();
}

void WIN_Main::resetChart() {
    if (CHARTJS* chart = chartForKey(CTN_Stats, printchartarg)) chart->ExecuteJavaScript(kWhiteText);
}
