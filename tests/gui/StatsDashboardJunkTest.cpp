#include "LoginGuiSupport.h"
#include "PageScript.h"
#include "TestEnv.h"
#include "FileModesObeyed.h"

#include "charts/CHARTJS.h"
#include "pages/stats/CTN_StatsModel.h"
#include "ui/Task.h"

#include <QFile>
#include <QLabel>
#include <QFileInfo>
#include <QSignalSpy>

#include <random>

// The dashboard on a Stats.log that a crash left with junk: the newest records before a long junk line fill
// the charts, and the message line says when junk took the place of records or hid some from the read.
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

class StatsDashboardJunk : public LoginWindowTest {
protected:
    // A long interval: the simulator appends nothing while a test runs.
    static FmsSim::Options quietServer() {
        FmsSim::Options options;
        options.interval = 300;
        return options;
    }
    static QString statsLog(const FmsSim& sim) { return sim.root() + "/FileMaker Server/Logs/Stats.log"; }
    static void write(const FmsSim& sim, const QByteArray& content, QIODevice::OpenMode mode = QIODevice::Truncate) {
        QFile f(statsLog(sim));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | mode));
        f.write(content);
    }
    // Logs in and waits until the charts were filled.
    CTN_StatsModel* loginAndFill(const FmsSim& sim) {
        CTN_StatsModel* stats = open(sim)->CTN_Stats;
        QSignalSpy filled(stats, &CTN_StatsModel::chartsFilled);
        type("admin", "pw");
        pressLogin();
        EXPECT_TRUE(waitForOutcome());
        EXPECT_TRUE(filled.wait(testenv::scaled(30000)) || filled.count() > 0) << "the charts were never filled";
        return stats;
    }
    // One refresh, its read of the log ended.
    static void refresh(CTN_StatsModel* stats) {
        QSignalSpy done(stats->Stats_Load, &Task::Finished);
        stats->updateServerStats();
        ASSERT_TRUE(done.wait(testenv::scaled(20000))) << "the read never ended";
    }
};

const QString kOlderHidden = "Damaged lines in Stats.log may hide older records from the charts.";
const QString kSomeHidden = "Damaged lines in Stats.log may hide records from the charts.";

TEST_F(StatsDashboardJunk, TheNewestRecordsBeforeJunkShowAndTheMessageLineSaysWhenJunkMayHideSome) {
    FmsSim sim(quietServer());
    ASSERT_TRUE(sim.started());
    QByteArray records = "Timestamp\tNetwork KB/sec In\n";
    QStringList newest;
    for (int i = 0; i < 20000; ++i) {
        records += record(i % 60);
        if (i >= 19990) newest << "11:22:" + QString::number(i % 60).rightJustified(2, '0');
    }
    write(sim, records + QByteArray(600 * 1024, 'x'));
    CTN_StatsModel* stats = loginAndFill(sim);
    EXPECT_EQ(labelsOf(stats->CHART_Client).mid(1).join(' ').toStdString(), newest.join(' ').toStdString());
    EXPECT_TRUE(stats->LBL_Message->isHidden());

    // The junk line goes on for megabytes, then ends, and a record follows: the record shows, and the
    // message line says that records may be hidden, between those shown before and it.
    write(sim, QByteArray(5 * 1024 * 1024, 'x') + "\n" + record(42), QIODevice::Append);
    refresh(stats);
    ASSERT_TRUE(QTest::qWaitFor([&] { return labelsOf(stats->CHART_Client).last() == "11:22:42"; },
                                testenv::scaled(10000)));
    EXPECT_FALSE(stats->LBL_Message->isHidden());
    EXPECT_EQ(stats->LBL_Message->text().toStdString(), kSomeHidden.toStdString());
}

// Each shape of junk at the log's end, read by a filling of the charts: the records shown and what the
// message line says. It says nothing when no record lies behind the junk, and it comes back once the
// charts do after a refresh that could not read the log.
TEST_F(StatsDashboardJunk, TheMessageLineSaysWhenJunkTookThePlaceOfRecords) {
    FmsSim sim(quietServer());
    ASSERT_TRUE(sim.started());
    const QByteArray header = "Timestamp\tNetwork KB/sec In\n";
    QByteArray history = header;
    for (int s = 0; s < 30; ++s) history += record(s);
    QByteArray junkLines;
    for (int i = 0; i < 20; ++i) junkLines += "junk " + QByteArray::number(i) + "\n";
    QByteArray random;
    std::mt19937 bits(14);
    for (int i = 0; i < 64 * 1024 - 1; ++i) random += char(bits() & 0xff);
    random += '\n';
    QByteArray betweenRuns;
    for (int s = 40; s < 45; ++s) betweenRuns += record(s);
    const QStringList newest = {"11:22:20", "11:22:21", "11:22:22", "11:22:23", "11:22:24",
                                "11:22:25", "11:22:26", "11:22:27", "11:22:28", "11:22:29"};
    const struct {
        const char* name;
        QByteArray content;
        QStringList labels;
        QString said;
    } cases[] = {
        {"records", history, newest, QString()},
        {"twentyShortJunkLines", history + junkLines, {}, kSomeHidden},
        {"random64KiB", history + random, {}, kSomeHidden},
        {"junkBehindTheHeaderOnly", header + junkLines, {}, QString()},
        {"fiveShortJunkLines", history + junkLines.left(junkLines.indexOf("junk 5")), newest.mid(5), kOlderHidden},
        {"twoLongRunsWithRecordsBetween",
         history + QByteArray(500 * 1024, 'x') + "\n" + betweenRuns + QByteArray(500 * 1024, 'y') + "\n",
         newest.mid(7) + QStringList{"11:22:40", "11:22:41", "11:22:42", "11:22:43", "11:22:44"}, kSomeHidden},
    };

    CTN_StatsModel* stats = loginAndFill(sim);
    QSignalSpy filled(stats, &CTN_StatsModel::chartsFilled);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(sim, c.content);
        filled.clear();
        stats->loadServerStats();
        ASSERT_TRUE(filled.wait(testenv::scaled(20000))) << "the charts were never filled";
        EXPECT_EQ(labelsOf(stats->CHART_Client).mid(1).join(' ').toStdString(), c.labels.join(' ').toStdString());
        EXPECT_EQ(stats->LBL_Message->isHidden(), c.said.isEmpty());
        EXPECT_EQ(stats->LBL_Message->text().toStdString(), c.said.toStdString());
    }

    // A refresh that cannot read the log: the charts, and the message line with them, give way to the
    // reason; readable again, both come back.
    const QString log = statsLog(sim);
    const QFileDevice::Permissions readable = QFile::permissions(log);
    ASSERT_TRUE(QFile::setPermissions(log, QFileDevice::Permissions()));
    {
        testenv::FileModesObeyed modes;
        ASSERT_TRUE(modes.ok());
        refresh(stats);
    }
    EXPECT_EQ(stats->chartsMessage().toStdString(), "cannot read Stats.log (permission denied)");
    EXPECT_TRUE(stats->LBL_Message->isHidden());
    ASSERT_TRUE(QFile::setPermissions(log, readable));
    write(sim, record(50), QIODevice::Append);
    refresh(stats);
    EXPECT_EQ(stats->chartsMessage().toStdString(), "");
    EXPECT_EQ(labelsOf(stats->CHART_Client).last(), "11:22:50");
    EXPECT_FALSE(stats->LBL_Message->isHidden());
    EXPECT_EQ(stats->LBL_Message->text().toStdString(), kSomeHidden.toStdString());
}

}  // namespace
