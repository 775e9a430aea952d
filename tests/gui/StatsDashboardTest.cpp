#include "FileModesObeyed.h"
#include "PageScript.h"
#include "TestEnv.h"
#include "LoginGuiSupport.h"
#include "UiPaintRecorder.h"
#include "UnwritableTempFolder.h"

#include "ui/GT_Btn_Menu.h"
#include "ui/Canvas.h"
#include "ui/PagePanel.h"
#include "charts/CHARTJS.h"
#include "pages/stats/CTN_StatsModel.h"
#include "server/FmServerController.h"
#include "ui/Extensions.h"
#include "ui/SwitchBtn.h"
#include "ui/Task.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTimer>
#include <QThread>
#include <QWebEnginePage>

// The dashboard after a login against the simulator: the seven charts filled from Stats.log and shown,
// the live refresh, the gauges, the statistics settings with the server's answers, and printing.
namespace {

using namespace logintest;
using nlohmann::json;
using testenv::FileModesObeyed;

template <typename F>
bool waitFor(F condition, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > testenv::scaled(timeoutMs)) return false;
        QTest::qWait(20);
    }
    return true;
}

// The value of a script in a chart's page.
QVariant js(CHARTJS* chart, const QString& script) {
    const std::optional<QVariant> value = testenv::runScript(chart->page(), script);
    // A page that never answers and one that answers nothing fail alike further on; say which it was.
    if (!value) ADD_FAILURE() << chart->objectName().toStdString() << " did not answer " << script.toStdString();
    return value.value_or(QVariant());
}

QStringList labelsOf(CHARTJS* chart) { return js(chart, "myChartConfig.data.labels").toStringList(); }
QVariantList dataOf(CHARTJS* chart, int dataset) {
    return js(chart, QString("myChartConfig.data.datasets[%1].data").arg(dataset)).toList();
}

// An 18-field record at the given second, field n holding n + 100 (field 5, the cache hit rate, 97).
QByteArray record(int second, const QByteArray& cache = "97") {
    QByteArray line = "2026-12-12 11:22:" + QByteArray::number(second).rightJustified(2, '0');
    for (int f = 1; f < 18; ++f) line += '\t' + (f == 5 ? cache : QByteArray::number(f + 100));
    return line + "\n";
}

class StatsDashboard : public LoginWindowTest {
protected:
    // Logs in and waits until the charts were filled and shown.
    CTN_StatsModel* loginAndFill(const FmsSim& sim) {
        WIN_Main* w = open(sim);
        QSignalSpy filled(w->CTN_Stats, &CTN_StatsModel::chartsFilled);
        type("admin", "pw");
        pressLogin();
        EXPECT_TRUE(waitForOutcome());
        EXPECT_EQ(w->PagePanel1->Value(), 0);
        EXPECT_TRUE(waitFor([&] { return filled.count() > 0; }, 30000)) << "the charts were never filled";
        return w->CTN_Stats;
    }
    static QString statsLog(const FmsSim& sim) { return sim.root() + "/FileMaker Server/Logs/Stats.log"; }
    static void append(const FmsSim& sim, const QByteArray& text) {
        QFile f(statsLog(sim));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(text);
    }
    // One refresh, waiting for its read of the log to be reported when it started one.
    static void refresh(CTN_StatsModel* stats) {
        const quint64 before = stats->Stats_Load->generation();
        QSignalSpy done(stats->Stats_Load, &Task::Finished);
        stats->updateServerStats();
        if (stats->Stats_Load->generation() != before) {
            ASSERT_TRUE(done.wait(testenv::scaled(20000))) << "the read never ended";
        }
    }
    static int toolCount(const FmsSim& sim, const QStringList& firstWords) {
        int n = 0;
        for (const QStringList& argv : toolRuns(sim)) n += argv.mid(0, firstWords.size()) == firstWords;
        return n;
    }
    // Waits until neither settings popup waits for the tool.
    static bool settled(const CTN_StatsModel* stats) {
        return waitFor([&] { return stats->PM_statsInterval->isEnabled() && stats->PM_statsMaxLogSize->isEnabled(); },
                       20000);
    }
    static FmsSim::Options quietServer() {
        // A long interval: the simulator appends nothing while a test runs, and the page's timer waits.
        FmsSim::Options so;
        so.interval = 300;
        return so;
    }
};

TEST_F(StatsDashboard, AfterLoginTheChartsShowTheNewestRecordsOfTheLog) {
    FmsSim sim(quietServer());
    ASSERT_TRUE(sim.started());
    CTN_StatsModel* stats = loginAndFill(sim);
    WIN_Main* w = WIN_Main::existing();

    EXPECT_EQ(stats->PM_statsMaxTicks->currentText(), "10");
    EXPECT_EQ(stats->nbTickCount, 10);
    EXPECT_EQ(stats->lastPosition, quint64(QFileInfo(statsLog(sim)).size()));
    EXPECT_EQ(w->countWebViewerLoaded, 0);
    for (CHARTJS* chart : stats->chartsInPushOrder()) {
        EXPECT_FALSE(chart->isHidden()) << chart->objectName().toStdString();
        EXPECT_EQ(chart->loadsCompleted(), 1);
        // The page's own first point and the ten newest records.
        EXPECT_EQ(labelsOf(chart).size(), 11) << chart->objectName().toStdString();
        EXPECT_EQ(js(chart, "myChart.options.animation.duration").toInt(), 0);
        // The page is a private file of its own.
        EXPECT_EQ(QFileInfo(chart->pageFile()).permissions() & 0x0077, 0) << chart->pageFile().toStdString();
    }
    EXPECT_EQ(js(stats->CHART_Client, "myChartConfig.data.datasets.length").toInt(), 5);
    EXPECT_EQ(js(stats->CHART_Calls, "myChartConfig.data.datasets.length").toInt(), 4);

    // The last point is the log's last record, chart by chart.
    QFile f(statsLog(sim));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    const QList<QByteArray> fields = lines.last().split('\t');
    ASSERT_GE(fields.size(), 18);
    EXPECT_EQ(labelsOf(stats->CHART_Network).last(), QString(fields[0].mid(11, 8)));
    EXPECT_EQ(dataOf(stats->CHART_Network, 0).last().toDouble(), fields[1].toDouble());
    EXPECT_EQ(dataOf(stats->CHART_Network, 1).last().toDouble(), fields[2].toDouble());
    EXPECT_EQ(dataOf(stats->CHART_Client, 1).last().toDouble(), fields[17].toDouble());
    EXPECT_EQ(dataOf(stats->CHART_CacheHit, 0).last().toDouble(), 100 - fields[5].toDouble());
    EXPECT_EQ(dataOf(stats->CHART_IOTimeCall, 0).last().toDouble(), fields[16].toDouble());

    // The statistics switch shows what the server answered; the timers run.
    EXPECT_TRUE(stats->SW_setServerStats->value);
    EXPECT_TRUE(stats->TIMER_Stats->isActive());
    EXPECT_TRUE(stats->TIMER_ServerStats->isActive());
    EXPECT_EQ(stats->TIMER_ServerStats->interval(), 300000);
}

TEST_F(StatsDashboard, EveryChartHasItsKindAndTakesItsOwnFieldsOfARecord) {
    FmsSim sim(quietServer());
    ASSERT_TRUE(sim.started());
    CTN_StatsModel* stats = loginAndFill(sim);

    // Each chart's kind, its datasets' names, and the record's fields each dataset shows (field n holds
    // n + 100; the cache chart shows 100 minus the hit rate of field 5).
    struct Case {
        CHARTJS* chart;
        const char* kind;
        int yAxes;  // 0: a radar's one scale
        QStringList datasets;
        QList<int> values;
    };
    const Case cases[] = {
        {stats->CHART_Client, "line", 1, {"Pro", "Go", "Custom Web", "WebDirect", "ODBC/JDBC"}, {107, 117, 111, 110, 109}},
        {stats->CHART_Network, "bar", 1, {"Network In (KB/sec)", "Network Out (KB/sec)"}, {101, 102}},
        {stats->CHART_Calls, "bar", 2,
         {"Calls/sec", "Calls In Progress", QString("Elapsed Time/call (%1s)").arg(QChar(0xb5)),
          QString("Wait Time/call (%1s)").arg(QChar(0xb5))},
         {112, 113, 114, 115}},
        {stats->CHART_DiskRead, "radar", 0, {"Disk Read (KB/sec)"}, {103}},
        {stats->CHART_DiskWrite, "radar", 0, {"Disk Write (KB/sec)"}, {104}},
        {stats->CHART_CacheHit, "radar", 0, {"Cache Hit %"}, {3}},
        {stats->CHART_IOTimeCall, "radar", 0, {QString("I/O Time/call (%1s)").arg(QChar(0xb5))}, {116}},
    };
    append(sim, record(1));
    stats->updateServerStats();
    for (const Case& c : cases) {
        const std::string name = c.chart->objectName().toStdString();
        EXPECT_EQ(js(c.chart, "myChart.config.type").toString().toStdString(), c.kind) << name;
        if (c.yAxes > 0) {
            EXPECT_EQ(js(c.chart, "myChart.options.scales.yAxes.length").toInt(), c.yAxes) << name;
        }
        ASSERT_EQ(js(c.chart, "myChartConfig.data.datasets.length").toInt(), c.datasets.size()) << name;
        ASSERT_EQ(labelsOf(c.chart).last(), "11:22:01") << name;
        for (int d = 0; d < c.datasets.size(); ++d) {
            EXPECT_EQ(js(c.chart, QString("myChartConfig.data.datasets[%1].label").arg(d)).toString(), c.datasets[d])
                << name;
            EXPECT_EQ(dataOf(c.chart, d).last().toInt(), c.values[d]) << name << " " << c.datasets[d].toStdString();
        }
    }
}

TEST_F(StatsDashboard, TheRefreshAddsEveryNewRecordAndKeepsTheNumberOfPoints) {
    FmsSim sim(quietServer());
    ASSERT_TRUE(sim.started());
    CTN_StatsModel* stats = loginAndFill(sim);
    const quint64 before = stats->lastPosition;

    // Nothing new: nothing moves.
    refresh(stats);
    EXPECT_EQ(stats->lastPosition, before);
    EXPECT_EQ(stats->nbTickCount, 10);

    // Two records and the start of a third, which waits for its end.
    const QByteArray third = record(3);
    append(sim, record(1) + record(2) + third.left(25));
    refresh(stats);
    EXPECT_EQ(stats->nbTickCount, 10);
    EXPECT_EQ(stats->lastPosition, before + record(1).size() + record(2).size());
    append(sim, third.mid(25));
    refresh(stats);
    for (CHARTJS* chart : stats->chartsInPushOrder()) {
        const QStringList labels = labelsOf(chart);
        ASSERT_EQ(labels.size(), 11) << chart->objectName().toStdString();
        EXPECT_EQ(labels.mid(8), (QStringList{"11:22:01", "11:22:02", "11:22:03"}));
    }
    EXPECT_EQ(dataOf(stats->CHART_Client, 0).last().toInt(), 107);
    EXPECT_EQ(dataOf(stats->CHART_Calls, 3).last().toInt(), 115);
    EXPECT_EQ(dataOf(stats->CHART_CacheHit, 0).last().toInt(), 3);

    // A record whose values are not numbers is no point.
    QByteArray bad = record(4);
    bad.replace("\t107\t", "\t1);x(\t");
    append(sim, bad);
    refresh(stats);
    EXPECT_EQ(labelsOf(stats->CHART_Client).last(), "11:22:03");

    // The server starts its log afresh: the new one is read from its beginning, header left out.
    QFile f(statsLog(sim));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("Timestamp\tNetwork KB/sec In\n" + record(9));
    f.close();
    refresh(stats);
    EXPECT_EQ(labelsOf(stats->CHART_DiskRead).last(), "11:22:09");
    EXPECT_EQ(stats->lastPosition, quint64(QFileInfo(statsLog(sim)).size()));

    // While the charts are rebuilt, the refresh leaves the log to their filling: no record twice.
    QSignalSpy filled(stats, &CTN_StatsModel::chartsFilled);
    WIN_Main::existing()->resetDashboard();
    append(sim, record(10));
    const quint64 atReset = stats->lastPosition;
    refresh(stats);
    EXPECT_EQ(stats->lastPosition, atReset);
    ASSERT_TRUE(waitFor([&] { return filled.count() == 1; }, 30000));
    EXPECT_EQ(labelsOf(stats->CHART_Client), (QStringList{"0", "11:22:09", "11:22:10"}));
    EXPECT_EQ(stats->nbTickCount, 2);
}

TEST_F(StatsDashboard, ChartsNobodySeesWaitAndCatchUpAtOnceWhenSeenAgain) {
    FmsSim sim(quietServer());
    ASSERT_TRUE(sim.started());
    CTN_StatsModel* stats = loginAndFill(sim);
    WIN_Main* w = WIN_Main::existing();
    const QStringList shown = labelsOf(stats->CHART_Client);
    auto caughtUp = [&](const QStringList& newest) {
        return waitFor([&] { return labelsOf(stats->CHART_Client).mid(11 - newest.size()) == newest; }, 10000);
    };

    // Another page: the records wait in the log.
    QTest::mouseClick(w->BTN_Log, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_EQ(w->PagePanel1->Value(), 1);
    const quint64 before = stats->lastPosition;
    append(sim, record(1) + record(2) + record(3));
    refresh(stats);
    EXPECT_EQ(stats->lastPosition, before);
    EXPECT_EQ(labelsOf(stats->CHART_Client), shown);

    // Back on the dashboard, every chart shows them without waiting for the next refresh.
    QTest::mouseClick(w->BTN_Stats, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(caughtUp({"11:22:01", "11:22:02", "11:22:03"}));
    for (CHARTJS* chart : stats->chartsInPushOrder()) {
        const QStringList labels = labelsOf(chart);
        ASSERT_EQ(labels.size(), 11) << chart->objectName().toStdString();
        EXPECT_EQ(labels.mid(8), (QStringList{"11:22:01", "11:22:02", "11:22:03"})) << chart->objectName().toStdString();
        // The last of them drew the chart: its scale was laid out with every new point.
        EXPECT_EQ(js(chart, "myChart.data.labels.length").toInt(), 11);
    }
    EXPECT_EQ(stats->nbTickCount, 10);
    EXPECT_EQ(dataOf(stats->CHART_Calls, 3).size(), 11);

    // A minimised window: the same.
    w->showMinimized();
    append(sim, record(4));
    refresh(stats);
    EXPECT_EQ(labelsOf(stats->CHART_Client).last(), "11:22:03");
    w->showNormal();
    ASSERT_TRUE(caughtUp({"11:22:03", "11:22:04"}));
    EXPECT_EQ(stats->lastPosition, quint64(QFileInfo(statsLog(sim)).size()));
}

TEST_F(StatsDashboard, ARecordWithAValueOutOfRangeIsNoPointInAnyChart) {
    FmsSim sim(quietServer());
    ASSERT_TRUE(sim.started());
    // As many values in every dataset as labels, and the newest labels as expected.
    auto expectPoints = [&](const QStringList& newest, const char* when) {
        for (CHARTJS* chart : WIN_Main::existing()->CTN_Stats->chartsInPushOrder()) {
            const QStringList labels = labelsOf(chart);
            EXPECT_EQ(labels.mid(labels.size() - newest.size()).join(' ').toStdString(), newest.join(' ').toStdString())
                << when << ": " << chart->objectName().toStdString();
            const int datasets = js(chart, "myChartConfig.data.datasets.length").toInt();
            for (int d = 0; d < datasets; ++d)
                EXPECT_EQ(dataOf(chart, d).size(), labels.size()) << when << ": " << chart->objectName().toStdString();
        }
    };

    // A cache hit rate of 1e400 would make the cache value minus infinity.
    append(sim, record(1) + record(2, "1e400") + record(3));
    CTN_StatsModel* stats = loginAndFill(sim);
    // Of the ten newest lines, the skipped one is no point.
    EXPECT_EQ(stats->nbTickCount, 9);
    expectPoints({"11:22:01", "11:22:03"}, "initial load");

    QByteArray huge = record(4);
    huge.replace("\t101\t", "\t1e400\t");
    append(sim, huge);
    refresh(stats);
    append(sim, record(5, "-1e400"));
    refresh(stats);
    expectPoints({"11:22:01", "11:22:03"}, "refresh");
    append(sim, record(6));
    refresh(stats);
    expectPoints({"11:22:01", "11:22:03", "11:22:06"}, "refresh");
}

// An idle server's log, every value 0, and one record whose values are too small for a chart to draw: that
// record is no point, and every chart's axes keep finite ends and draw every point.
TEST_F(StatsDashboard, AValueTooSmallToDrawIsNoPointAndEveryAxisIsDrawn) {
    FmsSim sim(quietServer());
    ASSERT_TRUE(sim.started());
    // Field 5, the cache hit rate, 100: the cache chart shows 0.
    auto flat = [](int second, const QByteArray& value) {
        QByteArray line = "2026-12-12 11:22:" + QByteArray::number(second).rightJustified(2, '0');
        for (int f = 1; f < 18; ++f) line += '\t' + (f == 5 ? QByteArray("100") : value);
        return line + "\n";
    };
    {
        QFile f(statsLog(sim));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("Timestamp\tNetwork KB/sec In\n" + flat(1, "0") + flat(2, "5e-324") + flat(3, "0"));
    }
    // Where a chart's value axes span nothing or no finite stretch, or its points are not drawn, in words;
    // empty when every axis and point is drawn.
    const QString undrawn = R"(
(function () {
  var out = [], scales = Object.keys(myChart.scales).map(function (k) { return myChart.scales[k]; });
  if (myChart.scale && scales.indexOf(myChart.scale) < 0) scales.push(myChart.scale);
  scales.forEach(function (s) {
    if (s.options.type !== 'category' && !(isFinite(s.min) && isFinite(s.max) && s.max > s.min))
      out.push(s.id + ' spans ' + s.min + '..' + s.max);
  });
  myChart.data.datasets.forEach(function (d, i) {
    var drawn = myChart.getDatasetMeta(i).data.filter(function (p) {
      return isFinite(p._model.x) && isFinite(p._model.y);
    }).length;
    if (drawn !== d.data.length) out.push(d.label + ' draws ' + drawn + ' of ' + d.data.length);
  });
  return out.join('; ');
})())";
    auto expectDrawn = [&](const QStringList& labels, const char* when) {
        for (CHARTJS* chart : WIN_Main::existing()->CTN_Stats->chartsInPushOrder()) {
            const std::string name = chart->objectName().toStdString();
            EXPECT_EQ(labelsOf(chart).mid(1).join(' ').toStdString(), labels.join(' ').toStdString()) << when << ": " << name;
            EXPECT_EQ(js(chart, undrawn).toString().toStdString(), "") << when << ": " << name;
        }
    };
    CTN_StatsModel* stats = loginAndFill(sim);
    expectDrawn({"11:22:01", "11:22:03"}, "initial load");

    append(sim, flat(4, "5e-324"));
    refresh(stats);
    append(sim, flat(5, "0"));
    refresh(stats);
    expectDrawn({"11:22:01", "11:22:03", "11:22:05"}, "refresh");
}

// Megabytes of records and then 70 KiB without a line end, as a crash can leave the log: the charts show
// the newest records, and the unfinished line waits for its end, after which only what follows counts.
TEST_F(StatsDashboard, ALargeLogEndingInALongUnfinishedLineShowsItsNewestRecords) {
    FmsSim sim(quietServer());
    ASSERT_TRUE(sim.started());
    QByteArray records = "Timestamp\tNetwork KB/sec In\n";
    QStringList newest;
    for (int i = 0; i < 20000; ++i) {
        records += record(i % 60);
        if (i >= 19990) newest << "11:22:" + QString::number(i % 60).rightJustified(2, '0');
    }
    {
        QFile f(statsLog(sim));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(records + QByteArray(70 * 1024, 'x'));
    }
    CTN_StatsModel* stats = loginAndFill(sim);
    EXPECT_EQ(stats->nbTickCount, 10);
    for (CHARTJS* chart : stats->chartsInPushOrder())
        EXPECT_EQ(labelsOf(chart).mid(1).join(' ').toStdString(), newest.join(' ').toStdString())
            << chart->objectName().toStdString();
    EXPECT_EQ(stats->lastPosition, quint64(records.size()));
    refresh(stats);
    EXPECT_EQ(stats->lastPosition, quint64(records.size()));

    append(sim, "\n" + record(42));
    refresh(stats);
    for (CHARTJS* chart : stats->chartsInPushOrder()) {
        const QStringList labels = labelsOf(chart);
        EXPECT_EQ(labels.size(), 11) << chart->objectName().toStdString();
        EXPECT_EQ(labels.mid(9), (QStringList{"11:22:19", "11:22:42"})) << chart->objectName().toStdString();
    }
    EXPECT_EQ(stats->lastPosition, quint64(QFileInfo(statsLog(sim)).size()));
}

TEST_F(StatsDashboard, AMissingLogTheServerWillNotStartGivesOneZeroPoint) {
    FmsSim::Options so = quietServer();
    so.extraArgs = {"--no-stats"};
    FmsSim sim(so);
    ASSERT_TRUE(sim.started());
    sim.setFaults(json::parse(R"({"fmsadmin ENABLE SERVERSTATS": {"exit": 1}})"));
    CTN_StatsModel* stats = loginAndFill(sim);
    // Switched on at login, then off and on again five times.
    EXPECT_EQ(toolCount(sim, {"enable", "SERVERSTATS"}), 6);
    EXPECT_EQ(toolCount(sim, {"disable", "SERVERSTATS"}), 5);
    EXPECT_FALSE(stats->SW_setServerStats->value) << "the switch shows the refusal";
    EXPECT_EQ(stats->nbTickCount, 1);
    EXPECT_EQ(stats->lastPosition, 0u);
    EXPECT_EQ(labelsOf(stats->CHART_Client), (QStringList{"0", ""}));
    EXPECT_EQ(dataOf(stats->CHART_Calls, 3).size(), 2);
    for (CHARTJS* chart : stats->chartsInPushOrder()) EXPECT_FALSE(chart->isHidden());
}

// Posts a click on a sidebar button from inside the next tick of a timer, before the timer's own handler
// runs: the click waits for whatever that tick does on the main thread, and the time it waited is kept.
class ClickAtNextTick : public QObject {
public:
    ClickAtNextTick(QTimer* timer, QWidget* button) : timer_(timer), button_(button) { timer->installEventFilter(this); }
    ~ClickAtNextTick() override { timer_->removeEventFilter(this); }
    // The milliseconds from the tick to the click's effect; -1 until then.
    qint64 waited() const { return waited_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer && !posted_) {
            posted_ = true;
            clock_.start();
            QMetaObject::invokeMethod(
                button_, [this] {
                    QTest::mouseClick(button_, Qt::LeftButton, {}, QPoint(20, 20));
                    waited_ = clock_.elapsed();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QTimer* timer_;
    QWidget* button_;
    QElapsedTimer clock_;
    bool posted_ = false;
    qint64 waited_ = -1;
};

TEST_F(StatsDashboard, ALogEndingInHundredsOfMegabytesWithoutALineBreakLeavesTheWindowAnswering) {
    FmsSim sim(quietServer());
    ASSERT_TRUE(sim.started());
    CTN_StatsModel* stats = loginAndFill(sim);
    WIN_Main* w = WIN_Main::existing();
    // A refresh every second, on the dashboard.
    stats->TIMER_ServerStats->setInterval(1000);
    ASSERT_EQ(w->PagePanel1->Value(), 0);

    // 300 MB of NUL bytes after the records, as a crash or a full disk leaves a log (a hole: no disk used).
    ClickAtNextTick click(stats->TIMER_ServerStats, w->BTN_Log);
    QFile f(statsLog(sim));
    ASSERT_TRUE(f.resize(f.size() + 300LL * 1024 * 1024));
    const quint64 size = quint64(f.size());

    // A click on LOG during the next refresh takes effect within a second.
    ASSERT_TRUE(waitFor([&] { return click.waited() >= 0; }, 60000));
    EXPECT_EQ(w->PagePanel1->Value(), 1);
    EXPECT_LT(click.waited(), testenv::scaled(1000)) << "the refresh held the window";

    // Back on the dashboard: the refresh has moved past the bytes and never reads them again.
    QTest::mouseClick(w->BTN_Stats, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(waitFor([&] { return stats->lastPosition == size; }, 20000)) << stats->lastPosition;
    ClickAtNextTick again(stats->TIMER_ServerStats, w->BTN_Log);
    ASSERT_TRUE(waitFor([&] { return again.waited() >= 0; }, 60000));
    EXPECT_LT(again.waited(), testenv::scaled(1000));
    EXPECT_EQ(stats->lastPosition, size);
}

TEST_F(StatsDashboard, AnUnreadableLogIsReportedWhereTheChartsWereAndTheyComeBackOnceItCanBeRead) {
    FmsSim sim(quietServer());
    ASSERT_TRUE(sim.started());
    CTN_StatsModel* stats = loginAndFill(sim);
    WIN_Main* w = WIN_Main::existing();
    const QString log = statsLog(sim);
    const QFileDevice::Permissions readable = QFile::permissions(log);
    const QString why = "cannot read Stats.log (permission denied)";
    auto chartsHidden = [&] {
        for (CHARTJS* chart : stats->chartsInPushOrder())
            if (!chart->isHidden()) return false;
        return true;
    };

    // The log as a user outside the server's group meets it, at a refresh: the charts stop and say why.
    ASSERT_TRUE(QFile::setPermissions(log, QFileDevice::Permissions()));
    {
        FileModesObeyed modes;
        ASSERT_TRUE(modes.ok());
        refresh(stats);
    }
    EXPECT_TRUE(chartsHidden());
    EXPECT_EQ(stats->chartsMessage().toStdString(), why.toStdString());
    // Readable again: the charts show again with what the log gained meanwhile.
    ASSERT_TRUE(QFile::setPermissions(log, readable));
    append(sim, record(1));
    refresh(stats);
    EXPECT_FALSE(chartsHidden());
    EXPECT_EQ(stats->chartsMessage().toStdString(), "");
    EXPECT_EQ(labelsOf(stats->CHART_Client).last(), "11:22:01");
    EXPECT_EQ(labelsOf(stats->CHART_Client).size(), 11);

    // The charts created again while the log cannot be read: their filling says why instead of showing
    // one zero point, and fills them once the log can be read.
    QSignalSpy filled(stats, &CTN_StatsModel::chartsFilled);
    ASSERT_TRUE(QFile::setPermissions(log, QFileDevice::Permissions()));
    {
        FileModesObeyed modes;
        ASSERT_TRUE(modes.ok());
        w->resetDashboard();
        ASSERT_TRUE(waitFor([&] { return stats->chartsMessage() == why; }, 40000)) << "no reason was given";
    }
    EXPECT_TRUE(chartsHidden());
    EXPECT_EQ(filled.count(), 0);
    ASSERT_TRUE(QFile::setPermissions(log, readable));
    append(sim, record(2));
    refresh(stats);
    ASSERT_TRUE(waitFor([&] { return filled.count() == 1; }, 20000));
    EXPECT_FALSE(chartsHidden());
    EXPECT_EQ(stats->chartsMessage().toStdString(), "");
    for (CHARTJS* chart : stats->chartsInPushOrder()) {
        const QStringList labels = labelsOf(chart);
        ASSERT_EQ(labels.size(), 11) << chart->objectName().toStdString();
        EXPECT_EQ(labels.last(), "11:22:02");
    }
    EXPECT_EQ(stats->nbTickCount, 10);
    EXPECT_EQ(stats->lastPosition, quint64(QFileInfo(log).size()));
}

// A folder in the log's place is there, and no log: the charts say it cannot be read, as for a pipe,
// instead of asking the server for a log and showing one zero point.
TEST_F(StatsDashboard, AFolderInPlaceOfTheLogIsReportedAsALogThatCannotBeRead) {
    FmsSim sim(quietServer());
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(QFile::remove(statsLog(sim)));
    ASSERT_TRUE(QDir().mkdir(statsLog(sim)));
    WIN_Main* w = open(sim);
    CTN_StatsModel* stats = w->CTN_Stats;
    QSignalSpy filled(stats, &CTN_StatsModel::chartsFilled);
    type("admin", "pw");
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    ASSERT_TRUE(waitFor([&] { return !stats->chartsMessage().isEmpty() || filled.count() > 0; }, 40000));
    EXPECT_EQ(stats->chartsMessage().toStdString(), "cannot read Stats.log (not a regular file)");
    EXPECT_EQ(filled.count(), 0);
    for (CHARTJS* chart : stats->chartsInPushOrder()) EXPECT_TRUE(chart->isHidden());
    EXPECT_EQ(toolCount(sim, {"disable", "SERVERSTATS"}), 0);
}

TEST_F(StatsDashboard, IntervalAndLogSizeGoToTheServerAndARefusalPutsThePopupBack) {
    FmsSim sim(quietServer());
    ASSERT_TRUE(sim.started());
    CTN_StatsModel* stats = loginAndFill(sim);
    PreferencesModule::Prefs& prefs = PreferencesModule::Preferences();

    Extensions::SelectByText(stats->PM_statsInterval, "60");
    ASSERT_TRUE(settled(stats));
    EXPECT_EQ(toolCount(sim, {"set", "serverconfig", "statsinterval=60"}), 1);
    EXPECT_EQ(prefs.Get("statsinterval"), QVariant(QString("60")));
    EXPECT_EQ(stats->TIMER_ServerStats->interval(), 60000);

    sim.setFaults(json::parse(R"({"fmsadmin SET SERVERCONFIG": {"exit": 1}})"));
    QSignalSpy refused(stats, &CTN_StatsModel::settingRefused);
    QSignalSpy changes(stats->PM_statsInterval, &QComboBox::currentIndexChanged);
    Extensions::SelectByText(stats->PM_statsInterval, "120");  // no such row: nothing at all
    Extensions::SelectByText(stats->PM_statsInterval, "125");
    ASSERT_TRUE(settled(stats));
    EXPECT_EQ(refused.count(), 1);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(stats->PM_statsInterval->currentText(), "60");
    EXPECT_EQ(prefs.Get("statsinterval"), QVariant(QString("60")));
    EXPECT_EQ(stats->TIMER_ServerStats->interval(), 60000);
    auto* box = stats->findChild<QMessageBox*>("StatsErrorMessage");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "error");
    box->close();

    // Log size: stored only when taken; a refusal goes back to the server's own row.
    Extensions::SelectByText(stats->PM_statsMaxLogSize, "500");
    ASSERT_TRUE(settled(stats));
    EXPECT_EQ(stats->PM_statsMaxLogSize->currentText(), "40");
    EXPECT_THROW(prefs.Get("maxlogsize"), PreferencesModule::PreferenceNotFoundException);
    EXPECT_EQ(refused.count(), 2);
    sim.setFaults(json::object());
    Extensions::SelectByText(stats->PM_statsMaxLogSize, "500");
    ASSERT_TRUE(settled(stats));
    EXPECT_EQ(toolCount(sim, {"set", "serverconfig", "LOGSIZE=500"}), 2);  // refused, then taken
    EXPECT_EQ(prefs.Get("maxlogsize"), QVariant(QString("500")));
    EXPECT_EQ(stats->PM_statsMaxLogSize->currentText(), "500");
    EXPECT_EQ(refused.count(), 2);
}

TEST_F(StatsDashboard, ASlowToolLeavesTheWindowAnswering) {
    FmsSim sim(quietServer());
    ASSERT_TRUE(sim.started());
    CTN_StatsModel* stats = loginAndFill(sim);
    PreferencesModule::Prefs& prefs = PreferencesModule::Preferences();
    QSignalSpy refused(stats, &CTN_StatsModel::settingRefused);
    QSignalSpy changes(stats->PM_statsInterval, &QComboBox::currentIndexChanged);
    const QStringList setInterval{"set", "serverconfig"};

    // Taken after a while: the change returns at once, the window goes on handling events while the tool
    // runs, and the popup waits with the value on its way. The tool holds until the test has seen all that.
    sim.setFaults(json::parse(R"({"fmsadmin SET SERVERCONFIG": {"holdUntil": "interval"}})"));
    bool answered = false;
    QTimer::singleShot(0, stats, [&] { answered = true; });
    Extensions::SelectByText(stats->PM_statsInterval, "60");
    EXPECT_EQ(toolCount(sim, setInterval), 0) << "the change waited for the tool";
    ASSERT_TRUE(waitFor([&] { return answered; }, 2000));
    EXPECT_EQ(toolCount(sim, setInterval), 0);
    EXPECT_FALSE(stats->PM_statsInterval->isEnabled());
    EXPECT_EQ(stats->PM_statsInterval->currentText(), "60");
    EXPECT_EQ(stats->TIMER_ServerStats->interval(), 300000);
    EXPECT_THROW(prefs.Get("statsinterval"), PreferencesModule::PreferenceNotFoundException);
    // Only a program can change the waiting popup: the value on its way stays, and nothing more is sent.
    Extensions::SelectByText(stats->PM_statsInterval, "30");
    EXPECT_EQ(stats->PM_statsInterval->currentText(), "60");
    // The log-size popup has a tool of its own.
    EXPECT_TRUE(stats->PM_statsMaxLogSize->isEnabled());
    sim.release("interval");
    ASSERT_TRUE(settled(stats));
    EXPECT_EQ(toolCount(sim, setInterval), 1);
    EXPECT_EQ(stats->PM_statsInterval->currentText(), "60");
    EXPECT_EQ(prefs.Get("statsinterval"), QVariant(QString("60")));
    EXPECT_EQ(stats->TIMER_ServerStats->interval(), 60000);
    EXPECT_EQ(refused.count(), 0);

    // Refused after a while: the popup goes back when the tool ends, without a change event.
    sim.setFaults(json::parse(R"({"fmsadmin SET SERVERCONFIG": {"delayMs": 2000, "exit": 1}})"));
    changes.clear();
    Extensions::SelectByText(stats->PM_statsInterval, "125");
    EXPECT_EQ(stats->PM_statsInterval->currentText(), "125");
    EXPECT_EQ(refused.count(), 0);
    ASSERT_TRUE(settled(stats));
    EXPECT_EQ(refused.count(), 1);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(stats->PM_statsInterval->currentText(), "60");
    EXPECT_EQ(prefs.Get("statsinterval"), QVariant(QString("60")));
    EXPECT_EQ(stats->TIMER_ServerStats->interval(), 60000);
    if (auto* box = stats->findChild<QMessageBox*>("StatsErrorMessage")) box->close();

    // A tool that hangs is stopped at the time limit and counts as a refusal.
    sim.setFaults(json::parse(R"({"fmsadmin SET SERVERCONFIG": {"delayMs": 60000}})"));
    stats->FmServerStats->setTimeoutMs(1000);
    Extensions::SelectByText(stats->PM_statsMaxLogSize, "100");
    ASSERT_TRUE(waitFor([&] { return refused.count() == 2; }, 20000)) << "the hung tool was never stopped";
    EXPECT_TRUE(stats->PM_statsMaxLogSize->isEnabled());
    EXPECT_EQ(stats->PM_statsMaxLogSize->currentText(), "40");
    EXPECT_THROW(prefs.Get("maxlogsize"), PreferencesModule::PreferenceNotFoundException);
}

TEST_F(StatsDashboard, ASettingOnItsWayAtLogoutIsLeftToTheTool) {
    FmsSim sim(quietServer());
    ASSERT_TRUE(sim.started());
    CTN_StatsModel* stats = loginAndFill(sim);
    PreferencesModule::Prefs& prefs = PreferencesModule::Preferences();
    QSignalSpy refused(stats, &CTN_StatsModel::settingRefused);
    WIN_Main* w = WIN_Main::existing();

    // One refused, one taken, both still running at the logout: neither outcome is shown or stored.
    sim.setFaults(json::parse(
        R"({"fmsadmin SET SERVERCONFIG STATSINTERVAL=125": {"delayMs": 2000, "exit": 1},
            "fmsadmin SET SERVERCONFIG LOGSIZE=500": {"delayMs": 2000}})"));
    Extensions::SelectByText(stats->PM_statsInterval, "125");
    Extensions::SelectByText(stats->PM_statsMaxLogSize, "500");
    ASSERT_TRUE(w->BTN_Logout_Action());
    EXPECT_EQ(stats->PM_statsInterval->currentText(), "300");
    EXPECT_EQ(stats->PM_statsMaxLogSize->currentText(), "40");
    ASSERT_TRUE(settled(stats));
    EXPECT_EQ(toolCount(sim, {"set", "serverconfig"}), 2);
    EXPECT_EQ(refused.count(), 0);
    EXPECT_EQ(stats->findChild<QMessageBox*>("StatsErrorMessage"), nullptr);
    EXPECT_EQ(stats->PM_statsInterval->currentText(), "300");
    EXPECT_EQ(stats->PM_statsMaxLogSize->currentText(), "40");
    EXPECT_THROW(prefs.Get("statsinterval"), PreferencesModule::PreferenceNotFoundException);
    EXPECT_THROW(prefs.Get("maxlogsize"), PreferencesModule::PreferenceNotFoundException);

    // The next login shows what the server keeps, and the popups act again.
    sim.setFaults(json::object());
    type("admin", "pw");
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(stats->PM_statsMaxLogSize->currentText(), "500");
    EXPECT_EQ(stats->PM_statsInterval->currentText(), "300");
    Extensions::SelectByText(stats->PM_statsInterval, "60");
    ASSERT_TRUE(settled(stats));
    EXPECT_EQ(prefs.Get("statsinterval"), QVariant(QString("60")));
}

// A logout leaves no point of its session: the charts keep only their page's own first point, and the
// next login's charts, the same pages, hold only what its own first read of the log finds, here nothing
// but the log's header.
TEST_F(StatsDashboard, ANewSessionsChartsHoldNoPointOfTheLast) {
    FmsSim sim(quietServer());
    ASSERT_TRUE(sim.started());
    CTN_StatsModel* stats = loginAndFill(sim);
    ASSERT_EQ(labelsOf(stats->CHART_Client).size(), 11);
    WIN_Main* w = WIN_Main::existing();
    ASSERT_TRUE(w->BTN_Logout_Action());
    for (CHARTJS* chart : stats->chartsInPushOrder()) {
        EXPECT_EQ(labelsOf(chart), QStringList{"0"}) << chart->objectName().toStdString();
        EXPECT_EQ(dataOf(chart, 0), QVariantList{0}) << chart->objectName().toStdString();
    }

    // The log the next session reads holds no record.
    QFile log(statsLog(sim));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray header = log.readLine();
    log.close();
    ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
    log.write(header);
    log.close();

    QSignalSpy filled(stats, &CTN_StatsModel::chartsFilled);
    type("admin", "pw");
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    ASSERT_TRUE(waitFor([&] { return filled.count() > 0; }, 30000)) << "the new session's charts were never filled";
    EXPECT_EQ(stats->nbTickCount, 0);
    for (CHARTJS* chart : stats->chartsInPushOrder()) {
        EXPECT_FALSE(chart->isHidden()) << chart->objectName().toStdString();
        EXPECT_EQ(chart->loadsCompleted(), 1) << chart->objectName().toStdString();
        // The page's own first point, and nothing of the last session.
        EXPECT_EQ(labelsOf(chart), QStringList{"0"}) << chart->objectName().toStdString();
    }

    // Records appended since reach the charts as ever.
    append(sim, record(1) + record(2));
    refresh(stats);
    EXPECT_EQ(labelsOf(stats->CHART_Client), (QStringList{"0", "11:22:01", "11:22:02"}));
}

TEST_F(StatsDashboard, ASlowSwitchLeavesTheWindowAnsweringAndARefusalPutsItBack) {
    FmsSim sim(quietServer());
    ASSERT_TRUE(sim.started());
    CTN_StatsModel* stats = loginAndFill(sim);
    SwitchBtn* server = stats->SW_setServerStats;
    SwitchBtn* topCall = stats->SW_setTopCallStats;
    ASSERT_TRUE(server->value);
    ASSERT_TRUE(topCall->value);
    QSignalSpy serverChanges(server, &SwitchBtn::change);
    QSignalSpy topCallChanges(topCall, &SwitchBtn::change);

    // Both switches at once, each on a tool of its own that answers after a while: one taken, one refused.
    struct Case {
        const char* faults;
        const char* gate;  // the tools hold until the test has seen both switches wait
        bool serverTaken;
        bool topCallTaken;
    };
    const Case cases[] = {
        {R"({"fmsadmin DISABLE SERVERSTATS": {"holdUntil": "switches-1"},
             "fmsadmin DISABLE TOPCALLSTATS": {"holdUntil": "switches-1", "exit": 1}})",
         "switches-1", true, false},
        {R"({"fmsadmin ENABLE SERVERSTATS": {"holdUntil": "switches-2", "exit": 1},
             "fmsadmin DISABLE TOPCALLSTATS": {"holdUntil": "switches-2"}})",
         "switches-2", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        sim.setFaults(json::parse(c.faults));
        sim.clearRecords();
        serverChanges.clear();
        topCallChanges.clear();
        const bool serverWas = server->value;
        const bool topCallWas = topCall->value;

        // The changes return at once, and a timer queued before them fires while the tools run.
        bool answered = false;
        QTimer::singleShot(0, stats, [&] { answered = true; });
        server->setValue(!serverWas, true);
        topCall->setValue(!topCallWas, true);
        EXPECT_TRUE(sim.fmsadminRuns().empty()) << "the change waited for the tool";
        ASSERT_TRUE(waitFor([&] { return answered; }, 2000));
        EXPECT_TRUE(sim.fmsadminRuns().empty());

        // Each switch waits disabled, showing the state on its way; a click does nothing, and a change
        // that a program makes is refused without a command.
        EXPECT_FALSE(server->isEnabled());
        EXPECT_FALSE(topCall->isEnabled());
        QTest::mouseClick(server, Qt::LeftButton, {}, QPoint(16, 7));
        EXPECT_FALSE(server->isSliding());
        topCall->setValue(topCallWas, true);
        EXPECT_EQ(server->value, !serverWas);
        EXPECT_EQ(topCall->value, !topCallWas);

        sim.release(c.gate);
        ASSERT_TRUE(waitFor([&] { return server->isEnabled() && topCall->isEnabled(); }, 20000));
        // A refusal of the statistics switch's command asks the server what it logs: one run more.
        EXPECT_EQ(sim.fmsadminRuns().size(), c.serverTaken ? 2u : 3u);
        // A refusal puts the switch back without its change event (the server logs as it did before).
        EXPECT_EQ(server->value, c.serverTaken ? !serverWas : serverWas);
        EXPECT_EQ(topCall->value, c.topCallTaken ? !topCallWas : topCallWas);
        EXPECT_EQ(serverChanges.count(), 1);
        EXPECT_EQ(topCallChanges.count(), 2);
        // The statistics switch's refusal is said.
        auto* box = stats->findChild<QMessageBox*>("StatsErrorMessage");
        EXPECT_EQ(box != nullptr, !c.serverTaken);
        if (box) box->close();
    }

    // A click slides the knob and raises the change at the other end; the server takes it.
    sim.setFaults(json::object());
    sim.clearRecords();
    serverChanges.clear();
    QTest::mouseClick(server, Qt::LeftButton, {}, QPoint(16, 7));
    ASSERT_TRUE(waitFor([&] { return serverChanges.count() > 0 && server->isEnabled(); }, 20000));
    EXPECT_TRUE(server->value);
    EXPECT_EQ(toolCount(sim, {"enable", "SERVERSTATS"}), 1);
    EXPECT_EQ(serverChanges.count(), 1);
}

// A refused logging command says so, and the switch then shows whether the server logs, as it reports it,
// not what the command would have left: a refused enabling leaves logging as it was, on or off.
TEST_F(StatsDashboard, ARefusedLoggingCommandSaysSoAndTheSwitchShowsWhatTheServerReports) {
    FmsSim sim(quietServer());
    ASSERT_TRUE(sim.started());
    const json refusedEnabling = json::parse(R"j({"fmsadmin ENABLE SERVERSTATS":
                                                     {"exit": 17, "output": "Error: 10001 (Invalid parameter)"}})j");
    const QStringList account{"-u", "admin", "-p", "pw"};
    WIN_Main* w = open(sim);
    CTN_StatsModel* stats = w->CTN_Stats;
    SwitchBtn* server = stats->SW_setServerStats;
    QSignalSpy refused(stats, &CTN_StatsModel::settingRefused);
    // Waits for the refusal, then for the server's report after it, and closes the message.
    auto expectRefusalShown = [&](int refusals) {
        ASSERT_TRUE(waitFor([&] { return refused.count() >= refusals; }, 20000)) << "no refusal came";
        const QStringList report{"GET", "SERVERCONFIG"};
        ASSERT_TRUE(waitFor(
            [&] {
                const std::vector<QStringList> runs = toolRuns(sim);
                return server->isEnabled() && !runs.empty() && runs.back().mid(0, 2) == report;
            },
            20000));
        EXPECT_EQ(refused.count(), refusals);
        auto* box = stats->findChild<QMessageBox*>("StatsErrorMessage");
        ASSERT_NE(box, nullptr) << "the refusal was not said";
        EXPECT_EQ(box->text(), "error");
        box->close();
        ASSERT_TRUE(waitFor([&] { return !stats->findChild<QMessageBox*>("StatsErrorMessage"); }, 5000));
    };
    struct Login {
        const char* what;
        bool serverLogs;  // before the login
    };
    for (const Login& l : {Login{"the server logs", true}, Login{"the server does not log", false}}) {
        SCOPED_TRACE(l.what);
        sim.setFaults(json::object());
        ASSERT_EQ(sim.runTool(QStringList{l.serverLogs ? "enable" : "disable", "serverstats"} + account).exit, 0);
        sim.setFaults(refusedEnabling);
        sim.clearRecords();
        if (!w->CTN_Login->isVisible()) ASSERT_TRUE(w->BTN_Logout_Action());
        // Counted before the login: its refusal may come while the login's outcome is awaited.
        const int before = refused.count();
        type("admin", "pw");
        pressLogin();
        ASSERT_TRUE(waitForOutcome());
        ASSERT_EQ(w->PagePanel1->Value(), 0);
        expectRefusalShown(before + 1);
        EXPECT_EQ(toolCount(sim, {"enable", "SERVERSTATS"}), 1);
        EXPECT_EQ(server->value, l.serverLogs);
        EXPECT_EQ(sim.state()["statistics"]["enabled"], l.serverLogs);
    }

    // The switch's own command: the server was made to log meanwhile, so a refused disabling leaves the
    // switch on, and a refused enabling after it was made to stop leaves it off.
    struct Press {
        const char* what;
        const char* refusal;
        const char* meanwhile;  // done at the server behind the console's back
        bool shown;
    };
    const Press presses[] = {
        {"enabling", R"({"fmsadmin ENABLE SERVERSTATS": {"exit": 17}})", "enable", true},
        {"disabling", R"({"fmsadmin DISABLE SERVERSTATS": {"exit": 17}})", "disable", false},
    };
    ASSERT_TRUE(waitFor([&] { return server->isEnabled(); }, 20000));
    for (const Press& p : presses) {
        SCOPED_TRACE(p.what);
        sim.setFaults(json::object());
        ASSERT_EQ(sim.runTool(QStringList{p.meanwhile, "serverstats"} + account).exit, 0);
        sim.setFaults(json::parse(p.refusal));
        sim.clearRecords();
        const int before = refused.count();
        server->setValue(!server->value, true);
        expectRefusalShown(before + 1);
        EXPECT_EQ(server->value, p.shown);
    }
}

TEST_F(StatsDashboard, TheLoginsEnablingLeavesTheWindowAnsweringAndALogoutDropsItsOutcome) {
    FmsSim sim(quietServer());
    ASSERT_TRUE(sim.started());
    const QStringList enable{"enable", "SERVERSTATS"};
    // The tool holds until the test has seen the login end, however long the login takes.
    sim.setFaults(json::parse(R"({"fmsadmin ENABLE SERVERSTATS": {"holdUntil": "enabling", "exit": 1}})"));
    WIN_Main* w = open(sim);
    CTN_StatsModel* stats = w->CTN_Stats;
    SwitchBtn* server = stats->SW_setServerStats;
    type("admin", "pw");
    pressLogin();
    ASSERT_TRUE(waitForOutcome());

    // The login is over while the tool runs, and the window goes on answering.
    bool answered = false;
    QTimer::singleShot(0, stats, [&] { answered = true; });
    ASSERT_TRUE(waitFor([&] { return answered; }, 2000));
    EXPECT_EQ(w->PagePanel1->Value(), 0);
    EXPECT_TRUE(stats->TIMER_ServerStats->isActive());
    // The switch waits disabled; a change meanwhile is refused without a command.
    EXPECT_FALSE(server->isEnabled());
    EXPECT_TRUE(server->value);
    server->setValue(false, true);
    EXPECT_TRUE(server->value);
    EXPECT_EQ(toolCount(sim, enable), 0);
    // Once the tool has ended, the refusal is said, and the switch shows that the server logs as it did.
    sim.release("enabling");
    ASSERT_TRUE(waitFor([&] { return server->isEnabled(); }, 20000));
    EXPECT_TRUE(server->value);
    EXPECT_EQ(toolCount(sim, enable), 1);
    EXPECT_EQ(toolCount(sim, {"disable", "SERVERSTATS"}), 0);
    auto* box = stats->findChild<QMessageBox*>("StatsErrorMessage");
    ASSERT_NE(box, nullptr);
    box->close();

    // A logout while the next login's enabling runs: its refusal is not the page's any more, and the
    // login after it enables once that command has ended.
    sim.setFaults(json::parse(R"({"fmsadmin ENABLE SERVERSTATS": [{"once": true, "holdUntil": "refusal", "exit": 1},
                                                                   {"nth": 2, "delayMs": 1000}]})"));
    sim.clearRecords();
    ASSERT_TRUE(w->BTN_Logout_Action());
    type("admin", "pw");
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    ASSERT_FALSE(server->isEnabled());
    ASSERT_TRUE(w->BTN_Logout_Action());
    type("admin", "pw");
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_TRUE(server->value);
    EXPECT_EQ(toolCount(sim, enable), 0);
    sim.release("refusal");
    bool shownOff = false;
    ASSERT_TRUE(waitFor(
        [&] {
            shownOff = shownOff || !server->value;
            return server->isEnabled();
        },
        20000));
    EXPECT_FALSE(shownOff) << "the refusal of a logged-out session was shown";
    EXPECT_TRUE(server->value);
    EXPECT_EQ(toolCount(sim, enable), 2);
}

TEST_F(StatsDashboard, AskingTheServerForAMissingLogLeavesTheWindowAnswering) {
    FmsSim::Options so = quietServer();
    so.extraArgs = {"--no-stats"};
    FmsSim sim(so);
    ASSERT_TRUE(sim.started());
    const QStringList enable{"enable", "SERVERSTATS"};
    const QStringList disable{"disable", "SERVERSTATS"};
    // The login's enabling is refused, so the filling finds no log. The first attempt's disabling holds
    // until the charts are created again; its enabling makes the server create the log.
    sim.setFaults(json::parse(R"({"fmsadmin ENABLE SERVERSTATS": {"once": true, "exit": 1},
                                  "fmsadmin DISABLE SERVERSTATS": {"holdUntil": "disable"}})"));
    WIN_Main* w = open(sim);
    CTN_StatsModel* stats = w->CTN_Stats;
    SwitchBtn* server = stats->SW_setServerStats;
    QSignalSpy filled(stats, &CTN_StatsModel::chartsFilled);
    type("admin", "pw");
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    ASSERT_TRUE(waitFor([&] { return toolCount(sim, enable) == 1 && server->isEnabled(); }, 20000));

    // The first attempt runs: the switch and the charts wait, and the window answers.
    ASSERT_TRUE(waitFor([&] { return !server->isEnabled(); }, 30000)) << "no attempt ran without blocking";
    bool answered = false;
    QTimer::singleShot(0, stats, [&] { answered = true; });
    ASSERT_TRUE(waitFor([&] { return answered; }, 1000));
    EXPECT_EQ(toolCount(sim, disable), 0);
    EXPECT_TRUE(stats->CHART_Client->isHidden());
    EXPECT_EQ(filled.count(), 0);

    // The charts are created again meanwhile: the replaced pages' attempts stop, and the new pages'
    // filling asks afresh, after the command still running.
    w->resetDashboard();
    sim.release("disable");
    ASSERT_TRUE(waitFor([&] { return filled.count() > 0; }, 40000)) << "the charts were never filled";
    EXPECT_EQ(filled.count(), 1);
    EXPECT_EQ(toolCount(sim, disable), 2);
    EXPECT_EQ(toolCount(sim, enable), 2);
    EXPECT_TRUE(QFile::exists(statsLog(sim)));
    EXPECT_EQ(stats->nbTickCount, 1);
    EXPECT_EQ(stats->lastPosition, 0u);
    EXPECT_EQ(labelsOf(stats->CHART_Client), (QStringList{"0", ""}));
    for (CHARTJS* chart : stats->chartsInPushOrder()) EXPECT_FALSE(chart->isHidden());
    // The last attempt's enabling was taken: the switch shows logging on, and it acts again.
    EXPECT_TRUE(server->isEnabled());
    EXPECT_TRUE(server->value);
}

TEST_F(StatsDashboard, TheSwitchShowsWhatTheAttemptsForAMissingLogLeft) {
    FmsSim sim(quietServer());
    ASSERT_TRUE(sim.started());
    CTN_StatsModel* stats = loginAndFill(sim);
    SwitchBtn* server = stats->SW_setServerStats;
    ASSERT_TRUE(waitFor([&] { return server->isEnabled(); }, 20000));

    // Logging switched off by hand, the log moved away, then the charts rebuilt: their filling finds no
    // log and switches logging off and on again, which makes the server log again.
    server->setValue(false, true);
    ASSERT_TRUE(waitFor([&] { return server->isEnabled(); }, 20000));
    ASSERT_FALSE(server->value);
    ASSERT_TRUE(QFile::rename(statsLog(sim), statsLog(sim) + ".moved"));
    sim.clearRecords();
    QSignalSpy filled(stats, &CTN_StatsModel::chartsFilled);
    Extensions::SelectByText(stats->PM_statsMaxTicks, "20");
    ASSERT_TRUE(waitFor([&] { return filled.count() > 0 && server->isEnabled(); }, 40000));
    const std::vector<QStringList> runs = toolRuns(sim);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].mid(0, 2), (QStringList{"disable", "SERVERSTATS"}));
    EXPECT_EQ(runs[1].mid(0, 2), (QStringList{"enable", "SERVERSTATS"}));
    EXPECT_TRUE(QFile::exists(statsLog(sim)));
    EXPECT_TRUE(server->value) << "the server logs again, and the switch says it does not";
}

// A temporary folder where no page can be written, as a user meets it.
class StatsDashboardWithoutTempFolder : public StatsDashboard,
                                        public ::testing::WithParamInterface<testenv::UnwritableTempFolder::Kind> {
protected:
    // What the four chart panels paint, each panel's texts joined without blanks (a long text wraps).
    static QStringList panelTexts(CTN_StatsModel* stats) {
        QStringList out;
        for (auto [panel, paint] : {std::pair{stats->CNV_Background1, &CTN_StatsModel::CNV_Background1_Paint},
                                    std::pair{stats->CNV_Background2, &CTN_StatsModel::CNV_Background2_Paint},
                                    std::pair{stats->CNV_Background3, &CTN_StatsModel::CNV_Background3_Paint},
                                    std::pair{stats->CNV_Background4, &CTN_StatsModel::CNV_Background4_Paint}}) {
            uitest::RecordingDevice device(panel->width(), panel->height());
            QPainter g(&device);
            (stats->*paint)(g);
            g.end();
            QString text;
            for (const uitest::RecordedText& t : device.engine.texts) text += t.text;
            out << text.remove(' ');
        }
        return out;
    }
};

TEST_P(StatsDashboardWithoutTempFolder, TheChartsSayWhyTheyCannotShowAndWaitForNoPage) {
    FmsSim sim(quietServer());
    ASSERT_TRUE(sim.started());
    WIN_Main* w = open(sim);
    CTN_StatsModel* stats = w->CTN_Stats;
    QSignalSpy filled(stats, &CTN_StatsModel::chartsFilled);
    QString expected;
    {
        const testenv::UnwritableTempFolder temp(GetParam());
        ASSERT_TRUE(temp.ok());
        type("admin", "pw");
        pressLogin();
        ASSERT_TRUE(waitForOutcome());
        ASSERT_EQ(w->PagePanel1->Value(), 0);
        ASSERT_FALSE(w->firstShow);
        expected = QString("cannot write the chart pages in %1 (%2)").arg(temp.path(), temp.reason());
    }
    // No page will load: none is waited for, and the panels say why instead of "Loading...".
    ASSERT_TRUE(waitFor([&] { return w->countWebViewerLoaded == 0; }, 5000)) << w->countWebViewerLoaded;
    EXPECT_EQ(stats->chartsMessage().toStdString(), expected.toStdString());
    for (const QString& painted : panelTexts(stats)) EXPECT_EQ(painted.toStdString(), QString(expected).remove(' ').toStdString());
    for (CHARTJS* chart : stats->chartsInPushOrder()) EXPECT_EQ(chart->pageFile().toStdString(), "");
    // Nothing fills charts that have no page (a filling comes 2 s after the last load).
    QTest::qWait(3000);
    EXPECT_EQ(filled.count(), 0);
    for (CHARTJS* chart : stats->chartsInPushOrder()) EXPECT_TRUE(chart->isHidden()) << chart->objectName().toStdString();

    // With the folder writable again, the next rebuild shows the charts, and the message goes.
    Extensions::SelectByText(stats->PM_statsMaxTicks, "20");
    ASSERT_TRUE(waitFor([&] { return filled.count() == 1; }, 30000)) << w->countWebViewerLoaded;
    EXPECT_EQ(stats->chartsMessage().toStdString(), "");
    EXPECT_EQ(stats->nbTickCount, 20);
    for (const QString& painted : panelTexts(stats)) EXPECT_EQ(painted.toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, StatsDashboardWithoutTempFolder, testenv::UnwritableTempFolder::kinds(),
                         testenv::UnwritableTempFolder::kindName);

TEST_F(StatsDashboard, PointsToKeepAndGuidesRebuildTheCharts) {
    FmsSim sim(quietServer());
    ASSERT_TRUE(sim.started());
    CTN_StatsModel* stats = loginAndFill(sim);
    WIN_Main* w = WIN_Main::existing();
    PreferencesModule::Prefs& prefs = PreferencesModule::Preferences();
    QSignalSpy filled(stats, &CTN_StatsModel::chartsFilled);

    // More points: at once, the charts hide, reload and fill again.
    const QString oldPage = stats->CHART_Client->pageFile();
    ASSERT_TRUE(QFile::exists(oldPage));
    Extensions::SelectByText(stats->PM_statsMaxTicks, "20");
    EXPECT_FALSE(QFile::exists(oldPage)) << "a replaced page's file stays behind";
    EXPECT_EQ(prefs.Get("statsmaxticks"), QVariant(QString("20")));
    EXPECT_TRUE(stats->CHART_Network->isHidden());
    EXPECT_EQ(w->countWebViewerLoaded, 7);
    ASSERT_TRUE(waitFor([&] { return filled.count() == 1; }, 30000));
    EXPECT_EQ(stats->nbTickCount, 20);
    EXPECT_EQ(labelsOf(stats->CHART_Client).size(), 21);

    // Typing a guide: each keystroke stored, one rebuild a second after the last.
    QTest::keyClicks(stats->FLD_axeNetwork, "25x0");
    EXPECT_EQ(stats->FLD_axeNetwork->text(), "250");
    EXPECT_EQ(prefs.Get("axealertnetwork"), QVariant(QString("250")));
    // A while later, the rebuild still pending, another change starts the second again.
    QTimer* rebuild = stats->guideRebuildTimer();
    ASSERT_TRUE(waitFor([&] { return !rebuild->isActive() || rebuild->remainingTime() < 800; }, 5000));
    ASSERT_TRUE(rebuild->isActive()) << "rebuilt before a second had passed since the last change";
    stats->FLD_axeCall->setText("7");
    QElapsedTimer sinceLast;
    sinceLast.start();
    EXPECT_GT(rebuild->remainingTime(), 900);
    // When the rebuild is first seen (the charts hide until they are filled again), at least that second
    // has passed; a busy machine can only make it later.
    qint64 rebuiltAfter = -1;
    ASSERT_TRUE(waitFor([&] {
        if (rebuiltAfter < 0 && (stats->CHART_Calls->isHidden() || filled.count() > 1)) rebuiltAfter = sinceLast.elapsed();
        return filled.count() >= 2;
    }, 30000)) << w->countWebViewerLoaded;
    EXPECT_GE(rebuiltAfter, 900) << "rebuilt before a second had passed since the last change";
    QTest::qWait(1500);
    EXPECT_EQ(filled.count(), 2) << "more than one rebuild";
    EXPECT_EQ(js(stats->CHART_Network, "myChartConfig.data.datasets[0].label").toString(), "Guide");
    EXPECT_EQ(dataOf(stats->CHART_Network, 0).last().toInt(), 250);
    EXPECT_EQ(js(stats->CHART_Calls, "myChartConfig.data.datasets.length").toInt(), 5);
    EXPECT_EQ(js(stats->CHART_Client, "myChartConfig.data.datasets[0].label").toString(), "Pro");
}

TEST_F(StatsDashboard, TwoRebuildsCloseTogetherFillEveryChartOnce) {
    FmsSim sim(quietServer());
    ASSERT_TRUE(sim.started());
    CTN_StatsModel* stats = loginAndFill(sim);
    WIN_Main* w = WIN_Main::existing();
    QSignalSpy filled(stats, &CTN_StatsModel::chartsFilled);

    // Every chart holds its page's own first point, then the newest records of the log, oldest first,
    // and as many values in each dataset as labels.
    auto expectFilledOnce = [&](int keep, const char* when) {
        QFile f(statsLog(sim));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        QStringList expected{"0"};
        for (const QByteArray& line : lines.mid(lines.size() - keep)) expected << QString(line.mid(11, 8));
        for (CHARTJS* chart : stats->chartsInPushOrder()) {
            const QStringList labels = labelsOf(chart);
            EXPECT_EQ(labels.join(' ').toStdString(), expected.join(' ').toStdString())
                << when << ": " << chart->objectName().toStdString();
            const int datasets = js(chart, "myChartConfig.data.datasets.length").toInt();
            for (int d = 0; d < datasets; ++d)
                EXPECT_EQ(dataOf(chart, d).size(), labels.size()) << when << ": " << chart->objectName().toStdString();
        }
    };

    // The second rebuild comes while the first one's fill is due: its pages have all loaded.
    Extensions::SelectByText(stats->PM_statsMaxTicks, "20");
    ASSERT_TRUE(waitFor([&] { return w->countWebViewerLoaded == 0; }, 30000));
    Extensions::SelectByText(stats->PM_statsMaxTicks, "30");
    ASSERT_TRUE(waitFor([&] { return filled.count() >= 1; }, 30000)) << w->countWebViewerLoaded;
    // Time for a fill of the first rebuild to come late.
    QTest::qWait(2500);
    EXPECT_EQ(filled.count(), 1);
    expectFilledOnce(30, "rebuilt while a fill was due");

    // Two rebuilds at once: the first one's pages never finish.
    filled.clear();
    Extensions::SelectByText(stats->PM_statsMaxTicks, "15");
    w->resetDashboard();
    ASSERT_TRUE(waitFor([&] { return filled.count() >= 1; }, 30000)) << w->countWebViewerLoaded;
    QTest::qWait(2500);
    EXPECT_EQ(filled.count(), 1);
    EXPECT_EQ(w->countWebViewerLoaded, 0);
    expectFilledOnce(15, "rebuilt twice at once");
}

TEST_F(StatsDashboard, BeforeTheDashboardFirstShowsOnlyTheRefreshPeriodChanges) {
    FmsSim sim(quietServer());
    ASSERT_TRUE(sim.started());
    storePreference("axealertclients", QString("40"));
    storePreference("statsmaxticks", QString("30"));
    WIN_Main* w = open(sim);
    CTN_StatsModel* stats = w->CTN_Stats;
    EXPECT_EQ(stats->FLD_axeClient->text(), "40");
    EXPECT_EQ(stats->PM_statsMaxTicks->currentText(), "30");
    sim.clearRecords();
    Extensions::SelectByText(stats->PM_statsInterval, "30");
    Extensions::SelectByText(stats->PM_statsMaxLogSize, "100");
    Extensions::SelectByText(stats->PM_statsMaxTicks, "50");
    stats->FLD_axeCall->setText("9");
    EXPECT_EQ(stats->TIMER_ServerStats->interval(), 30000);
    EXPECT_FALSE(stats->TIMER_ServerStats->isActive());
    EXPECT_TRUE(sim.fmsadminRuns().empty());
    EXPECT_THROW(PreferencesModule::Preferences().Get("statsinterval"), PreferencesModule::PreferenceNotFoundException);
    EXPECT_EQ(PreferencesModule::Preferences().Get("statsmaxticks"), QVariant(QString("30")));
    EXPECT_FALSE(stats->guideRebuildTimer()->isActive());
    for (CHARTJS* chart : stats->chartsInPushOrder()) EXPECT_TRUE(chart->isHidden());
}

TEST_F(StatsDashboard, PrintingTurnsTheTextBlackAndTheNextActivationWhiteAgain) {
    FmsSim sim(quietServer());
    ASSERT_TRUE(sim.started());
    CTN_StatsModel* stats = loginAndFill(sim);
    WIN_Main* w = WIN_Main::existing();

    // The icons lie above their charts' pages, so a click reaches them.
    for (Canvas* icon : {stats->CNV_Print_Clients, stats->CNV_Print_Network, stats->CNV_Print_Call})
        EXPECT_EQ(QApplication::widgetAt(icon->mapToGlobal(QPoint(10, 10))), icon) << icon->objectName().toStdString();
    QTest::mouseClick(stats->CNV_Print_Network, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(w->printchart, "network");
    ASSERT_TRUE(waitFor([&] { return js(stats->CHART_Network, "Chart.defaults.global.defaultFontColor") == "black"; },
                        15000));
    // 200 ms later the print dialog comes up over the window; cancelling it prints nothing.
    QPrintDialog* dialog = nullptr;
    ASSERT_TRUE(waitFor([&] { return (dialog = w->findChild<QPrintDialog*>("ChartPrintDialog")) != nullptr; }, 15000));
    dialog->reject();
    // The window's next activation hands the key on and turns the text white 100 ms later.
    w->Event_Activate();
    EXPECT_EQ(w->printchart, "");
    EXPECT_EQ(w->printchartarg, "network");
    ASSERT_TRUE(waitFor([&] { return js(stats->CHART_Network, "Chart.defaults.global.defaultFontColor") == "white"; },
                        15000));
    // An activation with nothing to print changes nothing.
    w->Event_Activate();
    EXPECT_EQ(w->printchartarg, "network");

    // Accepted, the dialog's printer gets the chart: with no printer installed, a PDF file in the home
    // folder, here a temporary one.
    QTemporaryDir home;
    const QByteArray realHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    QSignalSpy printed(stats->CHART_Client, &QWebEngineView::printFinished);
    QTest::mouseClick(stats->CNV_Print_Clients, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(w->printchart, "clients");
    dialog = nullptr;
    const bool shown =
        waitFor([&] { return (dialog = w->findChild<QPrintDialog*>("ChartPrintDialog")) != nullptr; }, 15000);
    if (shown) dialog->accept();
    const bool done = shown && waitFor([&] { return printed.count() > 0; }, 60000);
    qputenv("HOME", realHome);
    ASSERT_TRUE(shown) << "no print dialog";
    ASSERT_TRUE(done) << "nothing printed";
    EXPECT_TRUE(printed.first().first().toBool());
}

TEST_F(StatsDashboard, GaugesFollowThisMachineAndLogoutStopsEverything) {
    FmsSim sim(quietServer());
    ASSERT_TRUE(sim.started());
    CTN_StatsModel* stats = loginAndFill(sim);
    ASSERT_TRUE(waitFor([&] { return stats->memoryPercent > 0; }, 15000));
    EXPECT_LE(stats->memoryPercent, 1.0);
    EXPECT_GE(stats->processorPercent, 0.0);
    EXPECT_LE(stats->processorPercent, 1.0);
    EXPECT_LE(stats->uPercent, stats->processorPercent);
    EXPECT_GE(stats->virtualPercent, 0.0);
    EXPECT_LE(stats->virtualPercent, 1.0);

    WIN_Main* w = WIN_Main::existing();
    ASSERT_TRUE(w->BTN_Logout_Action());
    EXPECT_FALSE(stats->TIMER_Stats->isActive());
    EXPECT_FALSE(stats->TIMER_ServerStats->isActive());
    EXPECT_EQ(stats->FmServerStats, nullptr);

    // The next login starts them again and shows the same charts without rebuilding them.
    type("admin", "pw");
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_TRUE(stats->TIMER_Stats->isActive());
    EXPECT_EQ(stats->CHART_Client->loadsCompleted(), 1);
    EXPECT_FALSE(stats->CHART_Client->isHidden());
}

}  // namespace
