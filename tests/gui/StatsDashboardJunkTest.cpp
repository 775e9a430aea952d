#include "LoginGuiSupport.h"
#include "PageScript.h"
#include "TestEnv.h"

#include "charts/CHARTJS.h"
#include "pages/stats/CTN_StatsModel.h"
#include "ui/Task.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>

// The dashboard on a Stats.log that a crash left with junk: the newest records before a long junk line fill
// the charts, and the message line says when junk too long for one read to make sure of may hide records.
namespace {

using namespace logintest;

// A record at the given second.
QByteArray record(int second) {
    QByteArray line = "2026-12-12 11:22:" + QByteArray::number(second).rightJustified(2, '0');
    for (int f = 1; f < 18; ++f) line += '\t' + QByteArray::number(f + 100);
    return line + "\n";
}

QStringList labelsOf(CHARTJS* chart) {
    return testenv::runScript(chart->page(), "myChartConfig.data.labels").value_or(QVariant()).toStringList();
}

class StatsDashboardJunk : public LoginWindowTest {};

TEST_F(StatsDashboardJunk, TheNewestRecordsBeforeJunkShowAndTheMessageLineSaysWhenJunkMayHideSome) {
    // A long interval: the simulator appends nothing while the test runs.
    FmsSim::Options options;
    options.interval = 300;
    FmsSim sim(options);
    ASSERT_TRUE(sim.started());
    const QString log = sim.root() + "/FileMaker Server/Logs/Stats.log";
    QByteArray records = "Timestamp\tNetwork KB/sec In\n";
    QStringList newest;
    for (int i = 0; i < 20000; ++i) {
        records += record(i % 60);
        if (i >= 19990) newest << "11:22:" + QString::number(i % 60).rightJustified(2, '0');
    }
    {
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(records + QByteArray(600 * 1024, 'x'));
    }

    WIN_Main* w = open(sim);
    CTN_StatsModel* stats = w->CTN_Stats;
    QSignalSpy filled(stats, &CTN_StatsModel::chartsFilled);
    type("admin", "pw");
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    ASSERT_TRUE(filled.wait(testenv::scaled(30000)) || filled.count() > 0) << "the charts were never filled";
    EXPECT_EQ(labelsOf(stats->CHART_Client).mid(1).join(' ').toStdString(), newest.join(' ').toStdString());
    EXPECT_TRUE(stats->LBL_Message->isHidden());

    // The junk line goes on for megabytes, then ends, and a record follows: the record shows, and the
    // message line says that older ones may be hidden.
    {
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(5 * 1024 * 1024, 'x') + "\n" + record(42));
    }
    QSignalSpy done(stats->Stats_Load, &Task::Finished);
    stats->updateServerStats();
    ASSERT_TRUE(done.wait(testenv::scaled(20000))) << "the read never ended";
    ASSERT_TRUE(QTest::qWaitFor([&] { return labelsOf(stats->CHART_Client).last() == "11:22:42"; },
                                testenv::scaled(10000)));
    EXPECT_FALSE(stats->LBL_Message->isHidden());
    EXPECT_EQ(stats->LBL_Message->text(), "Damaged lines in Stats.log may hide older records from the charts.");
}

}  // namespace
