#include <gtest/gtest.h>

#include "pages/analysis/StatsHistory.h"
#include "pages/logs/LogScan.h"
#include "pages/stats/StatsLog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

// Logs as a power loss or a crash leaves them: runs of NULs where data never reached the disk, with or
// without a line end, and lines far longer than any record. The dashboard, the analysis history and the
// log page each find every record that the others find.
namespace {

// A record at the given second, its fields 1 to 17 numbers.
QByteArray record(int second) {
    QByteArray line = "2026-12-12 10:15:" + QByteArray::number(second).rightJustified(2, '0');
    for (int f = 1; f < 18; ++f) line += '\t' + QByteArray::number(f + 100);
    return line;
}

const QByteArray kHeader = "Timestamp\tNetwork KB/sec In\tetc\n";

// The seconds of stamps, from their last two characters.
QList<int> secondsOf(const QStringList& stamps) {
    QList<int> out;
    for (const QString& s : stamps) out << s.right(2).toInt();
    return out;
}

QList<int> dashboard(const QString& path) {
    QStringList labels;
    for (const StatsLog::Point& p : StatsLog::readNewest(path, 10).points) labels << p.label;
    return secondsOf(labels);
}

QList<int> analysis(const QString& path) {
    const StatsHistory::History h = StatsHistory::readHistory(path, 10000);
    EXPECT_EQ(h.status, ReverseLineReader::Status::Ok);
    QStringList dates;
    for (const QJsonValue& row : QJsonDocument::fromJson(StatsHistory::pageData(h.data)).array())
        dates << row.toObject()["date"].toString().chopped(1);
    return secondsOf(dates);
}

// Every line of Event.log that holds the day, oldest first.
QList<int> logPage(const QString& folder) {
    LogScan::Filter filter;
    filter.searchText = QStringLiteral("2026-12-12");
    const LogScan::Outcome out = LogScan::scanLogs(folder, filter, [] {});
    EXPECT_EQ(out.status, LogScan::Outcome::Status::Ok);
    QStringList stamps;
    for (const QString& line : out.listing.split(LogScan::kLineEnd).mid(1)) stamps.prepend(line.left(19));
    return secondsOf(stamps);
}

}  // namespace

TEST(DamagedLogs, EveryReaderFindsTheRecordsAroundNulsAndLongLines) {
    const QByteArray r1 = record(1), r2 = record(2), r3 = record(3), r4 = record(4);
    const QByteArray three = kHeader + r1 + "\n" + r2 + "\n" + r3 + "\n";
    const QByteArray nuls(4096, '\0');
    const struct {
        const char* name;
        QByteArray content;
        QList<int> seconds;
    } cases[] = {
        {"nulsAfterALineEnd", three + nuls + r4 + "\n", {1, 2, 3, 4}},
        {"nulsInPlaceOfALineEnd", kHeader + r1 + "\n" + r2 + "\n" + r3 + nuls + r4 + "\n", {1, 2, 3, 4}},
        {"nulsCuttingARecord", kHeader + r1 + "\n" + r2 + "\n" + r3.left(15) + nuls + r4 + "\n", {1, 2, 4}},
        {"nulsInPlaceOfTheHeader", QByteArray(512, '\0') + r1 + "\n" + r2 + "\n", {1, 2}},
        {"nulsAtTheEnd", three + nuls, {1, 2, 3}},
        {"nulsBetweenCrAndLf", kHeader + r1 + "\r" + nuls + "\n" + r2 + "\r\n", {1, 2}},
        {"aLongRunOfNuls", three + QByteArray(2 * 1024 * 1024, '\0') + r4 + "\n", {1, 2, 3, 4}},
        {"aLongLine", three + QByteArray(100 * 1024, 'x') + "\n" + r4 + "\n", {1, 2, 3, 4}},
        {"aLongUnfinishedLine", three + QByteArray(100 * 1024, 'x'), {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        for (const char* name : {"Stats.log", "Event.log"}) {
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        EXPECT_EQ(dashboard(dir.filePath("Stats.log")), c.seconds);
        EXPECT_EQ(analysis(dir.filePath("Stats.log")), c.seconds);
        EXPECT_EQ(logPage(dir.path() + "/"), c.seconds);
    }
}
