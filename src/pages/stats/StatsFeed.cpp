// The dashboard page's charts fed from Stats.log: the filling after their pages load, the refresh at
// every tick, and the reason in their place when the log cannot be read.
#include "pages/stats/CTN_StatsModel.h"

#include "charts/CHARTJS.h"
#include "pages/stats/StatsLog.h"
#include "server/FmServerController.h"
#include "server/InstallFolder.h"
#include "server/ServerContext.h"
#include "ui/Canvas.h"
#include "ui/Task.h"

#include <QLabel>
#include <QTimer>

// ---- the charts' feed ---------------------------------------------------------------------------------

void CTN_StatsModel::pushPoint(const StatsLog::Point& p, qint64 shift, bool draw) {
    CHART_Client->AddDatasets(p.label, p.client, shift, draw);
    CHART_IOTimeCall->AddDatasets(p.label, p.ioTime, shift, draw);
    CHART_Network->AddDatasets(p.label, p.network, shift, draw);
    CHART_Calls->AddDatasets(p.label, p.calls, shift, draw);
    CHART_DiskWrite->AddDatasets(p.label, p.diskWrite, shift, draw);
    CHART_DiskRead->AddDatasets(p.label, p.diskRead, shift, draw);
    CHART_CacheHit->AddDatasets(p.label, p.cache, shift, draw);
}

void CTN_StatsModel::revealCharts() {
    for (CHARTJS* chart : {CHART_Client, CHART_CacheHit, CHART_Calls, CHART_DiskRead, CHART_DiskWrite,
                           CHART_IOTimeCall, CHART_Network})
        chart->setVisible(true);
    // A loaded page puts its own surface into the view: the print icons stay above it.
    for (Canvas* icon : {CNV_Print_Clients, CNV_Print_Network, CNV_Print_Call}) icon->raise();
    for (Canvas* panel : {CNV_Background1, CNV_Background2, CNV_Background3, CNV_Background4}) panel->update();
}

void CTN_StatsModel::firstPointOnly() {
    static const QString script = QStringLiteral(
        "myChartConfig.data.labels = ['0'];"
        "myChartConfig.data.datasets.forEach(function (d) { d.data = [0]; });myChart.update();");
    for (CHARTJS* chart : chartsInPushOrder()) chart->ExecuteJavaScript(script);
}

void CTN_StatsModel::showCharts() {
    revealCharts();
    emit chartsFilled();
}

void CTN_StatsModel::logUnreadable(const QString& reason) {
    chartsMessage_ = QStringLiteral("cannot read Stats.log (%1)").arg(reason);
    sayHidden();
    for (CHARTJS* chart : chartsInPushOrder()) chart->setVisible(false);
    for (Canvas* panel : {CNV_Background1, CNV_Background2, CNV_Background3, CNV_Background4}) panel->update();
}

void CTN_StatsModel::loadServerStats() {
    // A filling due after a logout would bring the ended session's points back: the next login fills.
    if (!FmServerStats) return;
    nbTickCount = 0;
    for (Canvas* panel : {CNV_Background1, CNV_Background2, CNV_Background3, CNV_Background4}) panel->update();
    // An earlier filling still asking for a missing log is replaced by this one.
    missingLog_.active = false;
    const QString folder = FmServerModule::ServerContext::instance().folderURL;
    if (!FmServerModule::InstallFolder::isUsable(folder)) {
        fillWithoutLog();
        return;
    }
    // Also drops a refresh still reading: this filling reads the newest records itself.
    startStatsRead(true);
}

void CTN_StatsModel::startStatsRead(bool fill) {
    const QString folder = FmServerModule::ServerContext::instance().folderURL;
    const StatsLog::Guides g = guides();
    // More lines than a chart keeps would be shifted out again at once.
    const int keep = maxTicks();
    Stats_Load->Run(QVariantMap{{"path", FmServerModule::InstallFolder::logFile(folder, QStringLiteral("Stats.log"))},
                                {"fill", fill},
                                {"after", fill ? quint64(0) : lastPosition},
                                {"head", lastHead},
                                {"lines", fill ? keep : keep + 1},
                                {"clients", g.clients},
                                {"network", g.network},
                                {"calls", g.calls},
                                {"build", dashboardBuild_}});
}

void CTN_StatsModel::Stats_Load_Run(TaskContext& ctx) {
    const QVariantMap& in = ctx.inputs();
    const StatsLog::Guides g{in.value("clients").toString(), in.value("network").toString(), in.value("calls").toString()};
    const QString path = in.value("path").toString();
    const int lines = in.value("lines").toInt();
    const StatsLog::Read read =
        in.value("fill").toBool()
            ? StatsLog::readNewest(path, lines, g)
            : StatsLog::readAppended(path, in.value("after").toULongLong(), in.value("head").toByteArray(), lines, g);
    ctx.UpdateUI({{"read", QVariant::fromValue(read)},
                  {"fill", in.value("fill")},
                  {"path", path},
                  {"build", in.value("build")}});
}

void CTN_StatsModel::Stats_Load_UpdateUI(const QVariantMap& args) {
    // Pages created again meanwhile have a filling of their own; after a logout the read is no longer
    // the page's.
    if (args.value("build").toULongLong() != dashboardBuild_ || !FmServerStats) return;
    if (args.value("fill").toBool())
        filledFrom(args);
    else
        refreshedFrom(args);
}

void CTN_StatsModel::filledFrom(const QVariantMap& args) {
    const StatsLog::Read read = args.value("read").value<StatsLog::Read>();
    if (!read.exists) {
        fillDue_ = false;
        chartsMessage_.clear();
        if (FmServerStats) {
            // Logging switched off and on again makes the server create its log; the charts wait for the
            // attempts without blocking the window.
            missingLog_ = {true, missingLog_.filling + 1, dashboardBuild_, session_, 0, false,
                           args.value("path").toString()};
            serverStatsNext();
            return;
        }
        fillWithoutLog();
        return;
    }
    if (!read.readable) {
        // Tried again at every refresh; the first read that can fills the charts.
        fillDue_ = true;
        logUnreadable(read.reason);
        return;
    }
    fillDue_ = false;
    chartsMessage_.clear();
    lastPosition = read.position;
    lastHead = read.head;
    showHidden(read.hidden);
    nbTickCount = 0;
    firstPointOnly();
    for (const StatsLog::Point& p : read.points) {
        pushPoint(p, 0);
        ++nbTickCount;
    }
    showCharts();
}

void CTN_StatsModel::fillWithoutLog() {
    const StatsLog::Guides g = guides();
    StatsLog::Point zero;
    const QStringList z1 = {QStringLiteral("0")};
    auto zeros = [](int n) { return QStringList(n, QStringLiteral("0")); };
    zero.client = g.clients.isEmpty() ? zeros(5) : QStringList{g.clients} + zeros(5);
    zero.network = g.network.isEmpty() ? zeros(2) : QStringList{g.network} + zeros(2);
    zero.calls = g.calls.isEmpty() ? zeros(4) : QStringList{g.calls} + zeros(4);
    zero.ioTime = zero.diskWrite = zero.diskRead = zero.cache = z1;
    firstPointOnly();
    pushPoint(zero, 0);
    nbTickCount = 1;
    // The log the server starts is read from its beginning.
    lastPosition = 0;
    lastHead.clear();
    showHidden(StatsLog::Hidden::None);
    showCharts();
}

void CTN_StatsModel::endMissingLog() {
    missingLog_.active = false;
    fillWithoutLog();
}

void CTN_StatsModel::TIMER_ServerStats_Action() { updateServerStats(); }

void CTN_StatsModel::updateServerStats() {
    const bool unreadable = !chartsMessage_.isEmpty();
    // Until the charts' pages are filled, a point would be lost in a page still loading or pushed twice
    // over the filling; the filling reads the newest records itself. Charts that gave way to the reason
    // the log cannot be read try again.
    if (CHART_Client->isHidden() && !unreadable) return;
    // Redrawing seven charts nobody sees is most of what the dashboard costs: the records wait in the
    // log, and the charts catch up with the newest of them when they are seen again.
    if (!chartsSeen()) {
        chartsBehind_ = true;
        return;
    }
    chartsBehind_ = false;
    // A read still going covers this tick: a second one would read the same records again.
    if (Stats_Load->isRunning()) return;
    const QString folder = FmServerModule::ServerContext::instance().folderURL;
    if (!FmServerModule::InstallFolder::isUsable(folder)) return;
    startStatsRead(fillDue_);
}

void CTN_StatsModel::refreshedFrom(const QVariantMap& args) {
    const StatsLog::Read read = args.value("read").value<StatsLog::Read>();
    if (!read.exists) return;
    if (!read.readable) {
        logUnreadable(read.reason);
        return;
    }
    if (!chartsMessage_.isEmpty()) {
        // Readable again: the charts come back with what the log gained meanwhile, where their pages are.
        chartsMessage_.clear();
        if (pagesMessage_.isEmpty()) revealCharts();
        sayHidden();
    }
    lastPosition = read.position;
    lastHead = read.head;
    // Said until the next filling: the charts may still lack what was hidden, which lies after the
    // points they held before.
    if (read.hidden != StatsLog::Hidden::None) showHidden(StatsLog::Hidden::Some);
    const int keep = maxTicks();
    for (qsizetype i = 0; i < read.points.size(); ++i) {
        ++nbTickCount;
        const qint64 shift = nbTickCount - keep;
        if (shift > 0) --nbTickCount;
        // Several points at once (after a wait) are drawn once, with the last.
        pushPoint(read.points.at(i), shift, i == read.points.size() - 1);
    }
}

void CTN_StatsModel::showHidden(StatsLog::Hidden hidden) {
    hidden_ = hidden;
    sayHidden();
}

void CTN_StatsModel::sayHidden() {
    LBL_Message->setText(StatsLog::hiddenMessage(hidden_));
    // While the charts give way to the reason the log cannot be read, so does what they may lack.
    LBL_Message->setVisible(hidden_ != StatsLog::Hidden::None && chartsMessage_.isEmpty());
}

bool CTN_StatsModel::chartsSeen() const { return isVisible() && !window()->isMinimized(); }

void CTN_StatsModel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown again (its page chosen, or the window restored): the charts catch up at once rather than at
    // the next refresh, which may be a minute away.
    if (chartsBehind_) QTimer::singleShot(0, this, [this] {
        if (chartsBehind_) updateServerStats();
    });
}
