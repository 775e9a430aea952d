#include <gtest/gtest.h>

#include "FileModesObeyed.h"
#include "pages/stats/StatsLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <future>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Reading Stats.log: the mapping of a record to the seven charts' values, the initial read of the newest
// lines and the refresh's read of what was appended.
namespace {

using StatsLog::Guides;

// An 18-field record whose field n holds n + 100, its time stamp at the given second.
QByteArray record(int second, const QByteArray& cache = "97") {
    QByteArray line = "2026-12-12 10:15:" + QByteArray::number(second).rightJustified(2, '0');
    for (int f = 1; f < 18; ++f) line += '\t' + (f == 5 ? cache : QByteArray::number(f + 100));
    return line;
}
const QByteArray kHeader = "Timestamp\tNetwork KB/sec In\tetc\n";
// What the dashboard's message line says of a read.
const QString kNothingHidden;
const QString kOlderHidden = "Damaged lines in Stats.log may hide older records from the charts.";
const QString kSomeHidden = "Damaged lines in Stats.log may hide records from the charts.";
// Short lines that are no records, as many as asked.
QByteArray junkLines(int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i) out += "junk " + QByteArray::number(i) + "\n";
    return out;
}

class StatsLogFile : public ::testing::Test {
protected:
    QString write(const QByteArray& content) {
        QFile f(path());
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        return path();
    }
    void append(const QByteArray& content) {
        QFile f(path());
        EXPECT_TRUE(f.open(QIODevice::Append));
        f.write(content);
    }
    QString path() const { return dir_.filePath("Stats.log"); }
    static QStringList labels(const StatsLog::Read& r) {
        QStringList out;
        for (const auto& p : r.points) out << p.label;
        return out;
    }

    QTemporaryDir dir_;
};

TEST(StatsLogMapping, OneRecordGivesEachChartItsValuesInDatasetOrder) {
    const auto p = StatsLog::mapLine(QString::fromUtf8(record(7)), Guides{});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->label, "10:15:07");
    EXPECT_EQ(p->client, (QStringList{"107", "117", "111", "110", "109"}));
    EXPECT_EQ(p->ioTime, QStringList{"116"});
    EXPECT_EQ(p->network, (QStringList{"101", "102"}));
    EXPECT_EQ(p->calls, (QStringList{"112", "113", "114", "115"}));
    EXPECT_EQ(p->diskWrite, QStringList{"104"});
    EXPECT_EQ(p->diskRead, QStringList{"103"});
    EXPECT_EQ(p->cache, QStringList{"3"});

    const auto g = StatsLog::mapLine(QString::fromUtf8(record(7)), Guides{"50", "250", "7"});
    ASSERT_TRUE(g);
    EXPECT_EQ(g->client, (QStringList{"50", "107", "117", "111", "110", "109"}));
    EXPECT_EQ(g->network, (QStringList{"250", "101", "102"}));
    EXPECT_EQ(g->calls, (QStringList{"7", "112", "113", "114", "115"}));
}

TEST(StatsLogMapping, LinesThatGiveNoPoint) {
    QByteArray nonNumber = record(1);
    nonNumber.replace("\t107\t", "\tabc\t");
    QByteArray emptyValue = record(1);
    emptyValue.replace("\t107\t", "\t\t");
    for (const QByteArray& line : {QByteArray(""), QByteArray("no tab at all"), QByteArray("a\tb"),
                                   record(1).left(record(1).lastIndexOf('\t')), nonNumber, emptyValue})
        EXPECT_FALSE(StatsLog::mapLine(QString::fromUtf8(line), Guides{})) << line.constData();
    // A value beyond the range of a double, the cache value (100 minus the field) included.
    QByteArray huge = record(1);
    huge.replace("\t101\t", "\t1e400\t");
    EXPECT_FALSE(StatsLog::mapLine(QString::fromUtf8(huge), Guides{}));
    EXPECT_FALSE(StatsLog::mapLine(QString::fromUtf8(record(1, "1e400")), Guides{}));
    EXPECT_FALSE(StatsLog::mapLine(QString::fromUtf8(record(1, "-1e400")), Guides{}));
    // A guide that is not a number spoils every point.
    EXPECT_FALSE(StatsLog::mapLine(QString::fromUtf8(record(1)), Guides{" ", "", ""}));
    // Fields after 17 change nothing.
    EXPECT_TRUE(StatsLog::mapLine(QString::fromUtf8(record(1) + "\tmore\tfields"), Guides{}));
}

TEST(StatsLogMapping, LabelsNumbersAndTheCacheValue) {
    QByteArray shortStamp = record(1);
    shortStamp.replace(0, 19, "2026-12-12");
    EXPECT_EQ(StatsLog::mapLine(QString::fromUtf8(shortStamp), Guides{})->label, "");

    const struct {
        const char* in;
        std::optional<QString> out;
    } numbers[] = {{"12", "12"},     {"12.5", "12.5"}, {"12,5", "12.5"}, {"-3", "-3"}, {".5", ".5"},
                   {"1e3", "1e3"},   {"007", "7"},     {"0.25", "0.25"}, {"0", "0"},   {"", std::nullopt},
                   {" 1", std::nullopt}, {"1 000", std::nullopt}, {"1,000.5", std::nullopt}, {"0x10", std::nullopt},
                   {"NaN", std::nullopt}, {"1);alert(1", std::nullopt}, {"inf", std::nullopt},
                   {"1e400", std::nullopt}, {"-1e400", std::nullopt}, {"1,5e999", std::nullopt},
                   {"1e300", "1e300"}, {"-1e300", "-1e300"},
                   // Near a double's limit the span of two values is an infinity: no chart draws it.
                   {"1e308", std::nullopt}, {"-1e301", std::nullopt}, {"1,1e300", std::nullopt},
                   // Nor one so small that a flat axis of it and 0 has no finite ends, also below a double's range,
                   // where the text would read as 0; an exact 0 is 0.
                   {"5e-324", std::nullopt}, {"1e-301", std::nullopt}, {"1e-300", "1e-300"}, {"-1e-300", "-1e-300"},
                   {"1.1e300", std::nullopt}, {"-0", "-0"}, {"-1e-301", std::nullopt}, {"0,5e-323", std::nullopt},
                   {"1e-330", std::nullopt}, {"1e-400", std::nullopt}, {"-1,5e-400", std::nullopt}, {"0e-400", "0e-400"},
                   {"0,000", "0.000"}};
    for (const auto& c : numbers) EXPECT_EQ(StatsLog::numberText(c.in), c.out) << c.in;

    const struct {
        const char* field;
        const char* miss;
    } cache[] = {{"97", "3"}, {"100", "0"}, {"", "100"}, {"97.5", "2.5"}, {"97,5", "2.5"}, {"abc", "100"},
                 {"150", "-50"}, {"99.9", "0.0999999999999943"}};
    for (const auto& c : cache) EXPECT_EQ(StatsLog::cacheMissText(c.field), c.miss) << c.field;
}

TEST_F(StatsLogFile, TheInitialReadTakesTheNewestLinesOldestFirst) {
    QByteArray content = kHeader;
    for (int s = 1; s <= 25; ++s) content += record(s) + "\n";
    const StatsLog::Read r = StatsLog::readNewest(write(content), 10, Guides{});
    EXPECT_TRUE(r.exists && r.readable);
    EXPECT_EQ(r.points.size(), 10);
    EXPECT_EQ(r.points.first().label, "10:15:16");
    EXPECT_EQ(r.points.last().label, "10:15:25");
    EXPECT_EQ(r.position, quint64(content.size()));
}

TEST_F(StatsLogFile, TheInitialReadOfSmallAndOddFiles) {
    const struct {
        const char* name;
        QByteArray content;
        int maxLines;
        int points;
        qint64 position;  // -1: the whole file
    } cases[] = {
        {"nineOfTen", kHeader + record(1) + "\n" + record(2) + "\n" + record(3) + "\n" + record(4) + "\n" + record(5) +
                          "\n" + record(6) + "\n" + record(7) + "\n" + record(8) + "\n" + record(9) + "\n",
         10, 9, -1},
        {"headerOnly", kHeader, 10, 0, -1},
        {"empty", "", 10, 0, 0},
        {"lastLineUnfinished", kHeader + record(1) + "\n" + record(2), 10, 1,
         qint64(kHeader.size() + record(1).size() + 1)},
        {"emptyAndMalformedLinesSkipped", kHeader + record(1) + "\n\n" + "1\t2\n" + record(4) + "\n", 10, 2, -1},
        {"infiniteValueSkipped", kHeader + record(1) + "\n" + record(2, "1e400") + "\n" + record(3) + "\n", 10, 2, -1},
        {"crlfAndCr", kHeader + record(1) + "\r\n" + record(2) + "\r" + record(3) + "\r\n", 10, 3, -1},
        {"noLinesWanted", kHeader + record(1) + "\n", 0, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StatsLog::Read r = StatsLog::readNewest(write(c.content), c.maxLines, Guides{});
        EXPECT_TRUE(r.exists && r.readable);
        EXPECT_EQ(r.points.size(), c.points);
        EXPECT_EQ(r.position, quint64(c.position < 0 ? c.content.size() : c.position));
    }
    EXPECT_FALSE(StatsLog::readNewest(dir_.filePath("missing.log"), 10, Guides{}).exists);
}

TEST_F(StatsLogFile, TheInitialReadOfALargeLogReadsItsTail) {
    QByteArray content = kHeader;
    for (int s = 0; s < 60000; ++s) content += record(s % 60) + "\n";
    content += record(42) + "\n";
    const StatsLog::Read r = StatsLog::readNewest(write(content), 100, Guides{});
    ASSERT_EQ(r.points.size(), 100);
    EXPECT_EQ(r.points.last().label, "10:15:42");
    EXPECT_EQ(r.points.first().label, "10:15:" + QString::number((60000 - 99) % 60).rightJustified(2, '0'));
    EXPECT_EQ(r.position, quint64(content.size()));
}

TEST_F(StatsLogFile, ARefreshReadsEveryCompleteLineAppendedAndWaitsForTheRest) {
    write(kHeader + record(1) + "\n");
    StatsLog::Read r = StatsLog::readNewest(path(), 10, Guides{});
    quint64 pos = r.position;

    // Nothing new.
    r = StatsLog::readAppended(path(), pos, 11, Guides{});
    EXPECT_TRUE(r.points.isEmpty());
    EXPECT_EQ(r.position, pos);

    // Two records in one tick, the second caught mid-write.
    const QByteArray third = record(3);
    append(record(2) + "\n" + third.left(20));
    r = StatsLog::readAppended(path(), pos, 11, Guides{});
    EXPECT_EQ(labels(r), QStringList{"10:15:02"});
    pos = r.position;
    // The rest of the record arrives with another one: both are read whole.
    append(third.mid(20) + "\n" + record(4) + "\n");
    r = StatsLog::readAppended(path(), pos, 11, Guides{});
    EXPECT_EQ(labels(r), (QStringList{"10:15:03", "10:15:04"}));
    EXPECT_EQ(r.position, quint64(QFile(path()).size()));

    // A record with a value out of range is no point.
    pos = r.position;
    append(record(5, "1e400") + "\n");
    r = StatsLog::readAppended(path(), pos, 11, Guides{});
    EXPECT_TRUE(r.points.isEmpty());
    EXPECT_EQ(r.position, quint64(QFile(path()).size()));

    // More than a chart keeps: only the newest.
    pos = r.position;
    for (int s = 10; s < 30; ++s) append(record(s) + "\n");
    r = StatsLog::readAppended(path(), pos, 3, Guides{});
    EXPECT_EQ(labels(r), (QStringList{"10:15:27", "10:15:28", "10:15:29"}));
}

TEST_F(StatsLogFile, ARefreshAfterALongWaitReadsOnlyTheTailAndKeepsTheSameResult) {
    write(kHeader + record(1) + "\n");
    const quint64 pos = StatsLog::readNewest(path(), 10, Guides{}).position;
    // Megabytes appended while nobody looked, the last record caught mid-write.
    QByteArray appended;
    for (int s = 0; s < 30000; ++s) appended += record(s % 60) + "\n";
    appended += record(7) + "\n" + record(8).left(20);
    append(appended);
    ASSERT_GT(appended.size(), 2 * 1024 * 1024);
    const StatsLog::Read r = StatsLog::readAppended(path(), pos, 11, Guides{});
    EXPECT_TRUE(r.exists && r.readable);
    ASSERT_EQ(r.points.size(), 11);
    EXPECT_EQ(r.points.last().label, "10:15:07");
    EXPECT_EQ(r.points.first().label, "10:15:" + QString::number((30000 - 10) % 60).rightJustified(2, '0'));
    // The cut record is read once it is whole.
    EXPECT_EQ(r.position, quint64(QFile(path()).size()) - 20);
}

TEST_F(StatsLogFile, ARefreshOfANewOrMissingLog) {
    // Missing: nothing changes.
    StatsLog::Read r = StatsLog::readAppended(path(), 0, 11, Guides{});
    EXPECT_FALSE(r.exists);
    EXPECT_EQ(r.position, 0u);

    // Read from its beginning, the header is no record.
    write(kHeader + record(1) + "\n");
    r = StatsLog::readAppended(path(), 0, 11, Guides{});
    EXPECT_EQ(labels(r), QStringList{"10:15:01"});

    // A file shorter than what was read has started afresh.
    const quint64 far = 100000;
    write(kHeader + record(5) + "\n");
    r = StatsLog::readAppended(path(), far, 11, Guides{});
    EXPECT_EQ(labels(r), QStringList{"10:15:05"});
    EXPECT_EQ(r.position, quint64(QFile(path()).size()));

    // A CR LF split between two reads yields no empty record.
    write(kHeader + record(1) + "\r");
    r = StatsLog::readAppended(path(), 0, 11, Guides{});
    EXPECT_EQ(labels(r), QStringList{"10:15:01"});
    append("\n" + record(2) + "\r\n");
    r = StatsLog::readAppended(path(), r.position, 11, Guides{});
    EXPECT_EQ(labels(r), QStringList{"10:15:02"});
}

// Logs that are not as a server writes them: no line break at all, NUL bytes, a last line far longer than
// any record. A read takes only the log's end, and where the next read starts never moves back, so a
// refresh never reads the same bytes again.
TEST_F(StatsLogFile, LogsWithoutLineBreaksOrWithHugeLinesAreNeverReadAgain) {
    const QByteArray records = kHeader + record(1) + "\n" + record(2) + "\n";
    // Above what one read takes from a log's end.
    const QByteArray noBreak(3 * 1024 * 1024, 'x');
    const QByteArray nul(3 * 1024 * 1024, '\0');
    const struct {
        const char* name;
        QByteArray content;
        QStringList first;  // the initial read's labels
    } cases[] = {
        {"noLineBreakAtAll", noBreak, {}},
        {"nulBytesOnly", nul, {}},
        // The records before a line too long for one are read.
        {"nulBytesAppended", records + nul, {"10:15:01", "10:15:02"}},
        {"hugeLastLine", records + noBreak + "\n", {"10:15:01", "10:15:02"}},
        {"hugeLastLineUnfinished", records + noBreak, {"10:15:01", "10:15:02"}},
        {"hugeLineThenARecord", records + noBreak + "\n" + record(3) + "\n", {"10:15:01", "10:15:02", "10:15:03"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.content);
        const quint64 size = quint64(c.content.size());
        StatsLog::Read r = StatsLog::readNewest(path(), 10, Guides{});
        EXPECT_TRUE(r.exists && r.readable);
        EXPECT_EQ(labels(r), c.first);
        // What was read holds no record to wait for: the next read starts at the end.
        EXPECT_EQ(r.position, size);

        // Nothing new: nothing is read again.
        r = StatsLog::readAppended(path(), r.position, 11, Guides{});
        EXPECT_TRUE(r.points.isEmpty());
        EXPECT_EQ(r.position, size);

        // The unfinished line ends and a record follows: only the record counts.
        append("\n" + record(4) + "\n");
        r = StatsLog::readAppended(path(), r.position, 11, Guides{});
        EXPECT_EQ(labels(r), QStringList{"10:15:04"});
        EXPECT_EQ(r.position, quint64(QFile(path()).size()));
    }

    // The same bytes appended after records already read: the refresh moves on past them.
    write(records);
    StatsLog::Read r = StatsLog::readNewest(path(), 10, Guides{});
    for (const QByteArray& junk : {noBreak, nul}) {
        const quint64 before = r.position;
        append(junk);
        r = StatsLog::readAppended(path(), before, 11, Guides{});
        EXPECT_TRUE(r.points.isEmpty());
        EXPECT_EQ(r.position, quint64(QFile(path()).size()));
        EXPECT_GT(r.position, before);
    }
}

// The same with bounds small enough to show in a few bytes: what one read takes stays within them, a
// line too long for a record is passed over, and every read starts where the last one ended.
TEST_F(StatsLogFile, AReadTakesNoMoreThanItsBoundAndNeverGoesBack) {
    const StatsLog::Limits small{4096, 512};
    const QByteArray records = kHeader + record(1) + "\n" + record(2) + "\n";
    const QByteArray noBreak(20000, 'x');
    const struct {
        const char* name;
        QByteArray content;
        QStringList first;
        qint64 position;  // -1: the end
    } cases[] = {
        {"records", records, {"10:15:01", "10:15:02"}, -1},
        {"noLineBreakAtAll", noBreak, {}, -1},
        {"nulBytesAppended", records + QByteArray(20000, '\0'), {"10:15:01", "10:15:02"}, -1},
        {"lineTooLongBetweenRecords", records + QByteArray(600, 'x') + "\n" + record(3) + "\n",
         {"10:15:01", "10:15:02", "10:15:03"}, -1},
        {"shortUnfinishedRecordWaits", records + record(3).left(30), {"10:15:01", "10:15:02"}, records.size()},
        {"longUnfinishedLineWaits", records + QByteArray(600, 'x'), {"10:15:01", "10:15:02"}, records.size()},
        {"onlyAHeaderBeingWritten", QByteArray("Timestamp\tNetwork"), {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.content);
        const quint64 end = quint64(c.content.size());
        StatsLog::Read r = StatsLog::readNewest(path(), 10, Guides{}, small);
        EXPECT_TRUE(r.exists && r.readable);
        EXPECT_LE(r.bytesRead, small.tailBytes + 1);
        EXPECT_EQ(labels(r), c.first);
        EXPECT_EQ(r.position, c.position < 0 ? end : quint64(c.position));

        // Ticks that find nothing new read nothing they read before, or only a record still being written.
        for (int tick = 0; tick < 3; ++tick) {
            const quint64 before = r.position;
            r = StatsLog::readAppended(path(), before, 11, Guides{}, small);
            EXPECT_TRUE(r.points.isEmpty());
            EXPECT_EQ(r.position, before);
            EXPECT_LE(r.bytesRead, qint64(end - before) + 1);
        }
        // Much more appended than the bound: only the newest records, and the position at the end.
        QByteArray more = "\n";
        for (int s = 0; s < 200; ++s) more += record(s % 60) + "\n";
        append(more);
        const quint64 before = r.position;
        r = StatsLog::readAppended(path(), before, 3, Guides{}, small);
        EXPECT_LE(r.bytesRead, small.tailBytes + 1);
        EXPECT_EQ(labels(r), (QStringList{"10:15:17", "10:15:18", "10:15:19"}));
        EXPECT_EQ(r.position, quint64(QFile(path()).size()));
        EXPECT_GE(r.position, before);
    }
}

// Every complete record is read once: in a log the server started afresh without a header (emptied with
// `: > Stats.log`, then appended to), and before a line far longer than one read takes, finished or not.
// Each case's steps are read in turn, the first as the initial read and the others as refreshes.
TEST_F(StatsLogFile, EveryCompleteRecordIsReadOnce) {
    struct Step {
        bool afresh;  // the file is emptied first
        QByteArray bytes;
    };
    const QByteArray noBreak(2 * 1024 * 1024, 'x');
    const QByteArray nul(2 * 1024 * 1024, '\0');
    const StatsLog::Limits small{4096, 512};
    const struct {
        const char* name;
        std::vector<Step> steps;
        StatsLog::Limits limits;
        QStringList labels;  // of every read, in order
    } cases[] = {
        {"emptiedThenAppendedTo",
         {{true, kHeader + record(1) + "\n"}, {true, ""}, {false, record(2) + "\n" + record(3) + "\n"}},
         {},
         {"10:15:01", "10:15:02", "10:15:03"}},
        {"cutShortAndWrittenAfresh",
         {{true, kHeader + record(1) + "\n" + record(2) + "\n" + record(3) + "\n"}, {true, record(4) + "\n"}},
         {},
         {"10:15:01", "10:15:02", "10:15:03", "10:15:04"}},
        {"startedWithoutAHeader", {{true, record(1) + "\n" + record(2) + "\n"}}, {}, {"10:15:01", "10:15:02"}},
        {"recordsThenAHugeUnfinishedLine",
         {{true, kHeader + record(1) + "\n"},
          {false, record(2) + "\n" + record(3) + "\n" + noBreak},
          {false, "\n" + record(4) + "\n"}},
         {},
         {"10:15:01", "10:15:02", "10:15:03", "10:15:04"}},
        {"recordsThenAHugeLineThenARecord",
         {{true, kHeader + record(1) + "\n"}, {false, record(2) + "\n" + noBreak + "\n" + record(3) + "\n"}},
         {},
         {"10:15:01", "10:15:02", "10:15:03"}},
        {"recordsThenNulBytes",
         {{true, kHeader + record(1) + "\n"}, {false, record(2) + "\n" + nul}, {false, "\n" + record(4) + "\n"}},
         {},
         {"10:15:01", "10:15:02", "10:15:04"}},
        {"recordsThenAHugeUnfinishedLineAtTheStart", {{true, kHeader + record(1) + "\n" + noBreak}}, {}, {"10:15:01"}},
        {"recordsThenALongUnfinishedLineWithinSmallBounds",
         {{true, kHeader + record(1) + "\n"},
          {false, record(2) + "\n" + record(3) + "\n" + QByteArray(20000, 'x')},
          {false, "\n" + record(4) + "\n"}},
         small,
         {"10:15:01", "10:15:02", "10:15:03", "10:15:04"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList seen;
        quint64 position = 0;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            if (c.steps[i].afresh)
                write(c.steps[i].bytes);
            else
                append(c.steps[i].bytes);
            const StatsLog::Read r = i == 0 ? StatsLog::readNewest(path(), 10, Guides{}, c.limits)
                                            : StatsLog::readAppended(path(), position, 11, Guides{}, c.limits);
            EXPECT_TRUE(r.exists && r.readable);
            EXPECT_LE(r.bytesRead, c.limits.tailBytes + 1);
            seen << labels(r);
            position = r.position;
        }
        EXPECT_EQ(seen, c.labels) << seen.join(QLatin1Char(' ')).toStdString();
        // Nothing is left to read again.
        EXPECT_EQ(position, quint64(QFile(path()).size()));
        EXPECT_TRUE(StatsLog::readAppended(path(), position, 11, Guides{}, c.limits).points.isEmpty());
    }
}

// A log emptied and written afresh beyond where the last read ended, with a header or not, is read from
// its start: its beginning is no longer the one the last read found. A log that only grew keeps its place.
TEST_F(StatsLogFile, ALogWrittenAfreshBeyondTheLastReadIsReadFromItsStart) {
    const QByteArray first = kHeader + record(1) + "\n";
    QByteArray twenty;
    QStringList all;
    for (int s = 20; s < 40; ++s) {
        twenty += record(s) + "\n";
        all << "10:15:" + QString::number(s);
    }
    const struct {
        const char* name;
        QByteArray content;  // the file at the refresh
    } cases[] = {
        {"writtenAfreshWithoutAHeader", twenty},
        {"writtenAfreshWithAHeader", kHeader + twenty},
        {"grownAsBefore", first + twenty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(first);
        const StatsLog::Read before = StatsLog::readNewest(path(), 10, Guides{});
        ASSERT_EQ(labels(before), QStringList{"10:15:01"});
        write(c.content);
        StatsLog::Read r = StatsLog::readAppended(path(), before.position, before.head, 21, Guides{});
        EXPECT_EQ(labels(r).join(' ').toStdString(), all.join(' ').toStdString());
        EXPECT_EQ(r.position, quint64(c.content.size()));
        EXPECT_LE(r.bytesRead, StatsLog::Limits().tailBytes + 1);
        // From there on, only what is appended.
        append(record(50) + "\n");
        r = StatsLog::readAppended(path(), r.position, r.head, 21, Guides{});
        EXPECT_EQ(labels(r), QStringList{"10:15:50"});
    }
}

// A line or a run of NULs too long for a record is passed over; when what is left of the read's bound
// cannot hold it, its start is taken from probes alone, and the read says that records may lie within
// it, newer than those before it. It says that older records may lie behind when more such lines come
// than one read can pass, and whenever lines that are no records took the place of records behind them.
TEST_F(StatsLogFile, AReadSaysWhenLinesThatAreNoRecordsHidSome) {
    const StatsLog::Limits small{4096, 512};
    const QByteArray records = kHeader + record(1) + "\n" + record(2) + "\n";
    const QByteArray longLine = QByteArray(600, 'x') + "\n";
    const struct {
        const char* name;
        QByteArray content;
        QStringList labels;
        QString said;
    } cases[] = {
        {"records", records, {"10:15:01", "10:15:02"}, kNothingHidden},
        {"aLongLine", records + longLine + record(3) + "\n", {"10:15:01", "10:15:02", "10:15:03"}, kNothingHidden},
        {"aRunOfNuls", records + QByteArray(2000, '\0') + record(3) + "\n", {"10:15:01", "10:15:02", "10:15:03"},
         kNothingHidden},
        {"aRunOfNulsLongerThanOneRead", records + QByteArray(100000, '\0') + record(3) + "\n",
         {"10:15:01", "10:15:02", "10:15:03"}, kSomeHidden},
        {"moreLongLinesThanOneReadPasses", records + longLine.repeated(12) + record(3) + "\n", {"10:15:03"},
         kOlderHidden},
        // Short junk lines in the place of records: said only when a record lies behind them.
        {"shortJunkLinesAfterOnlyAHeader", kHeader + junkLines(30), {}, kNothingHidden},
        {"shortJunkLinesAmongAsManyAsWanted", records + junkLines(18), {"10:15:01", "10:15:02"}, kNothingHidden},
        {"shortJunkLinesTakingTheRecordsPlaces", records + junkLines(30), {}, kSomeHidden},
        {"shortJunkLinesBetweenRecords", records + junkLines(18) + record(3) + "\n" + record(4) + "\n",
         {"10:15:03", "10:15:04"}, kOlderHidden},
        // More of them than the bound holds: records may lie behind.
        {"shortJunkLinesBeyondTheBound", records + junkLines(1000), {}, kSomeHidden},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.content);
        const StatsLog::Read r = StatsLog::readNewest(path(), 20, Guides{}, small);
        EXPECT_LE(r.bytesRead, small.tailBytes + 1);
        EXPECT_EQ(labels(r), c.labels);
        EXPECT_EQ(StatsLog::hiddenMessage(r.hidden).toStdString(), c.said.toStdString());
        EXPECT_EQ(r.position, quint64(c.content.size()));
    }
}

// A log of megabytes whose end is junk, as a crash can leave it: a line too long for a record, of any
// length, random bytes, short lines. The initial read still shows the newest records, before and after
// such a line, within its bound, and what the message line says of what may be hidden; an unfinished one
// waits for its end like a short one, unless one read could not hold it, and once it ends it is no record
// while what follows is read.
TEST_F(StatsLogFile, TheNewestRecordsAroundJunkAtTheEndOfALargeLogAreRead) {
    QByteArray history = kHeader;
    for (int s = 0; s < 20000; ++s) history += record(s % 60) + "\n";
    ASSERT_GT(history.size(), 1024 * 1024);
    const QByteArray longLine(70 * 1024, 'x');
    const QByteArray nulBlock(70 * 1024, '\0');
    const auto junk = [](qint64 kib, char c = 'x') { return QByteArray(kib * 1024, c); };
    // Random bytes, CR, LF and NUL among them, ending in a line end.
    QByteArray random;
    std::mt19937 bits(14);
    for (int i = 0; i < 64 * 1024 - 1; ++i) random += char(bits() & 0xff);
    random += '\n';
    // The newest ten records of the history, oldest first: seconds 10 to 19.
    QStringList newest;
    for (int s = 19990; s < 20000; ++s) newest << "10:15:" + QString::number(s % 60);
    QByteArray betweenRuns;
    for (int s = 40; s < 45; ++s) betweenRuns += record(s) + "\n";
    const struct {
        const char* name;
        QByteArray content;
        QStringList first;  // the initial read's labels
        qint64 waiting;     // the bytes at the end still waiting for their line end
        QString said = kNothingHidden;
    } cases[] = {
        {"unfinishedLongLine", history + longLine, newest, longLine.size()},
        // A run of NULs is a line end: nothing waits.
        {"nulBytesAtTheEnd", history + nulBlock, newest, 0},
        // Of the newest ten lines, a finished long line is no record: it took the place of one.
        {"finishedLongLine", history + longLine + "\n", newest.mid(1), 0, kOlderHidden},
        {"longLineThenRecords", history + longLine + "\n" + record(1) + "\n" + record(2) + "\n",
         newest.mid(3) + QStringList{"10:15:01", "10:15:02"}, 0, kOlderHidden},
        // Longer than half of what one read takes, or than all of it: a longer one is passed over, and
        // records may lie within what the read could not make sure of.
        {"unfinished600KiB", history + junk(600), newest, 600 * 1024},
        {"unfinished2MiB", history + junk(2048), newest, 0, kSomeHidden},
        {"nulBytes2MiB", history + junk(2048, '\0'), newest, 0, kSomeHidden},
        {"finished700KiB", history + junk(700) + "\n", newest.mid(1), 0, kOlderHidden},
        {"finished5MiB", history + junk(5120) + "\n", newest.mid(1), 0, kSomeHidden},
        // Short lines, or random bytes, in the place of every record wanted.
        {"twentyShortJunkLines", history + junkLines(20), {}, 0, kSomeHidden},
        {"fiveShortJunkLines", history + junkLines(5), newest.mid(5), 0, kOlderHidden},
        {"random64KiB", history + random, {}, 0, kSomeHidden},
        // Two runs too long for one read to hold both, records between them: those records are the
        // newest, and the older ones shown after them may hide some that the second run covers.
        {"twoLongRunsWithRecordsBetween", history + junk(500) + "\n" + betweenRuns + junk(500, 'y') + "\n",
         newest.mid(7) + QStringList{"10:15:40", "10:15:41", "10:15:42", "10:15:43", "10:15:44"}, 0, kSomeHidden},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.content);
        const quint64 size = quint64(c.content.size());
        StatsLog::Read r = StatsLog::readNewest(path(), 10, Guides{});
        EXPECT_TRUE(r.exists && r.readable);
        EXPECT_LE(r.bytesRead, StatsLog::Limits().tailBytes + 1);
        EXPECT_EQ(labels(r).join(' ').toStdString(), c.first.join(' ').toStdString());
        EXPECT_EQ(r.position, size - quint64(c.waiting));
        EXPECT_EQ(StatsLog::hiddenMessage(r.hidden).toStdString(), c.said.toStdString());

        // Nothing new: the unfinished line still waits.
        r = StatsLog::readAppended(path(), r.position, 11, Guides{});
        EXPECT_TRUE(r.points.isEmpty());
        EXPECT_EQ(r.position, size - quint64(c.waiting));

        // Its line end comes, then records: the long line is no record, the records are.
        append("\n" + record(3) + "\n" + record(4) + "\n");
        r = StatsLog::readAppended(path(), r.position, 11, Guides{});
        EXPECT_EQ(labels(r), (QStringList{"10:15:03", "10:15:04"}));
        EXPECT_EQ(r.position, quint64(QFile(path()).size()));
    }
}

TEST_F(StatsLogFile, ALogThatCannotBeReadSaysWhyAndNothingWaits) {
    write(kHeader + record(1) + "\n");
    ASSERT_TRUE(QFile::setPermissions(path(), QFileDevice::Permissions()));
    {
        testenv::FileModesObeyed modes;
        ASSERT_TRUE(modes.ok());
        for (const StatsLog::Read& r : {StatsLog::readNewest(path(), 10, Guides{}),
                                         StatsLog::readAppended(path(), 5, 11, Guides{})}) {
            EXPECT_TRUE(r.exists);
            EXPECT_FALSE(r.readable);
            EXPECT_EQ(r.reason, "permission denied");
            EXPECT_TRUE(r.points.isEmpty());
        }
    }

    // A named pipe nobody writes: refused at once, not waited on.
    const QString fifo = dir_.filePath("fifo.log");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    auto pending = std::async(std::launch::async, [fifo] { return StatsLog::readNewest(fifo, 10, Guides{}); });
    if (pending.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the read waited on the pipe";
        ::close(::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK));
    }
    const StatsLog::Read r = pending.get();
    EXPECT_TRUE(r.exists);
    EXPECT_FALSE(r.readable);
    EXPECT_EQ(r.reason, "not a regular file");

    // A folder of the log's name is there, and no log: read as a pipe is.
    const QString folder = dir_.filePath("folder.log");
    ASSERT_TRUE(QDir().mkdir(folder));
    for (const StatsLog::Read& f : {StatsLog::readNewest(folder, 10, Guides{}), StatsLog::readAppended(folder, 0, 11, Guides{})}) {
        EXPECT_TRUE(f.exists);
        EXPECT_FALSE(f.readable);
        EXPECT_EQ(f.reason, "not a regular file");
    }
}

}  // namespace
