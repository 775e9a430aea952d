// The server's log files: Event/Access logs with their -old files, and Stats.log growing by interval.
#include "SimTestUtil.h"
#include "TestEnv.h"
#include "TimeZoneGuard.h"

#include <cmath>

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

using namespace simtest;

namespace {

// The default account is appended to every tool command in this file.
const QStringList kAccount{"-u", "admin", "-p", "pw"};

// Waits until the file holds at least n lines, or until timeoutMs pass; returns its line count.
qsizetype waitForLines(const QString& path, qsizetype n, int timeoutMs) {
    // The time-out is scaled for slow machines. The last count is returned even when it falls
    // short, so the caller's EXPECT shows the real number.
    QDeadlineTimer deadline(testenv::scaled(timeoutMs));
    qsizetype have = 0;
    while (!deadline.hasExpired()) {
        have = lines(readFile(path)).size();
        if (have >= n) break;
        QThread::msleep(100);
    }
    return have;
}

// The line count once it has not changed for quietMs (more than the one-second interval, so a line
// begun before the writing stopped has landed); -1 when it never stands still within timeoutMs.
qsizetype settledLines(const QString& path, int quietMs, int timeoutMs) {
    // This deadline is not scaled. Each change resets the quiet timer: with quietMs 1500 and one
    // line a second, it returns only once writing has paused for 1.5 s.
    QDeadlineTimer deadline(timeoutMs), quiet(quietMs);
    qsizetype have = lines(readFile(path)).size();
    while (!deadline.hasExpired()) {
        QThread::msleep(100);
        const qsizetype now = lines(readFile(path)).size();
        if (now != have) {
            have = now;
            quiet.setRemainingTime(quietMs);
        } else if (quiet.hasExpired()) {
            return have;
        }
    }
    return -1;
}

// The regex checks the fixed shape, 23 characters of date and time plus a space and a 5-character
// offset. The parse of the first 19 characters then rejects impossible values such as a month of
// 13.
bool isTimeStamp(const QByteArray& field) {
    static const QRegularExpression re("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} [+-]\\d{4}$");
    return re.match(QString::fromUtf8(field)).hasMatch() &&
           QDateTime::fromString(QString::fromUtf8(field.left(19)), "yyyy-MM-dd HH:mm:ss").isValid();
}

}  // namespace

// Each of the four logs must end in a newline, hold at least 50 lines and split into five tab
// fields. Those fields are a time stamp, a type, a number, a non-empty field and a free text.
TEST(SimLogs, EventAndAccessLogsHaveFiveTabbedFields) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    for (const char* name : {"Event.log", "Event-old.log", "Access.log", "Access-old.log"}) {
        QByteArray text = readFile(sim.logsFolder() + name);
        ASSERT_TRUE(text.endsWith('\n')) << name;
        QList<QByteArray> all = lines(text);
        EXPECT_GE(all.size(), 50) << name;
        QSet<QByteArray> types;
        QByteArray previous;
        for (const QByteArray& line : all) {
            QList<QByteArray> f = line.split('\t');
            ASSERT_EQ(f.size(), 5) << name << ": " << line.toStdString();
            EXPECT_TRUE(isTimeStamp(f[0])) << name << ": " << f[0].toStdString();
            EXPECT_FALSE(f[3].isEmpty()) << name;
            bool numeric = false;
            f[2].toInt(&numeric);
            EXPECT_TRUE(numeric) << name;
            types.insert(f[1]);
            // Oldest first.
            EXPECT_LE(previous, f[0].left(23)) << name;
            previous = f[0].left(23);
        }
        EXPECT_TRUE(types.contains("Information")) << name;
        for (const QByteArray& t : types)
            EXPECT_TRUE(t == "Information" || t == "Warning" || t == "Error") << name << " " << t.toStdString();
    }
    // The -old files are older than the current ones.
    QByteArray lastOld = lines(readFile(sim.logsFolder() + "Event-old.log")).last().left(23);
    QByteArray firstNew = lines(readFile(sim.logsFolder() + "Event.log")).first().left(23);
    // The check compares Event-old.log's last line with Event.log's first.
    EXPECT_LT(lastOld, firstNew);
}

// `value(1)` yields an empty type for a line without a tab instead of failing.
TEST(SimLogs, LogsHoldEveryType) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    QSet<QByteArray> types;
    for (const char* name : {"Event.log", "Event-old.log"})
        for (const QByteArray& line : lines(readFile(sim.logsFolder() + name))) types.insert(line.split('\t').value(1));
    EXPECT_TRUE(types.contains("Information"));
    EXPECT_TRUE(types.contains("Warning"));
    EXPECT_TRUE(types.contains("Error"));
}

// The header and every data line have 18 fields. Each data line has a time stamp and then 17
// values that parse as numbers and are not negative, and field 5 is also capped at 100.
TEST(SimLogs, StatsLogHasHeaderAndEighteenFields) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    QList<QByteArray> all = lines(readFile(sim.logsFolder() + "Stats.log"));
    ASSERT_GE(all.size(), 2);
    EXPECT_EQ(all[0].split('\t').size(), 18);
    EXPECT_TRUE(all[0].startsWith("Timestamp\t"));
    for (qsizetype i = 1; i < all.size(); ++i) {
        QList<QByteArray> f = all[i].split('\t');
        ASSERT_EQ(f.size(), 18) << all[i].toStdString();
        EXPECT_TRUE(isTimeStamp(f[0])) << f[0].toStdString();
        for (int k = 1; k < 18; ++k) {
            bool ok = false;
            double v = f[k].toDouble(&ok);
            EXPECT_TRUE(ok && v >= 0) << "field " << k << ": " << f[k].toStdString();
        }
        EXPECT_LE(f[5].toDouble(), 100.0);
    }
}

TEST(SimLogs, StatsLogGrowsWhileEnabledAndStopsWhenDisabled) {
    FmsSim::Options o;
    o.interval = 1;
    FmsSim sim(o);
    ASSERT_TRUE(sim.started());
    const QString path = sim.logsFolder() + "Stats.log";
    // `start` counts the lines present right after start-up, header and history together.
    const qsizetype start = lines(readFile(path)).size();
    EXPECT_GE(waitForLines(path, start + 2, 15000), start + 2);
    QByteArray text = readFile(path);
    EXPECT_TRUE(text.endsWith('\n'));
    // The newest lines move: not every field is the same from one line to the next.
    QList<QByteArray> all = lines(text);
    // A time stamp is 29 characters and a tab follows, so `mid(30)` compares only the values of
    // the two newest lines.
    EXPECT_NE(all.last().mid(30), all[all.size() - 2].mid(30));
    // The first live line carries on from the history's last record (network out moves at most one
    // step and a little pull), so a chart shows no cliff where the history ends.
    ASSERT_GE(start, 2);
    const double before = all[start - 1].split('\t').value(2).toDouble();
    const double after = all[start].split('\t').value(2).toDouble();
    EXPECT_LE(std::abs(after - before), 250.0) << before << " then " << after;

    ASSERT_EQ(sim.runTool(QStringList{"disable", "SERVERSTATS"} + kAccount).exit, 0);
    const qsizetype frozen = settledLines(path, 1500, 15000);
    // `frozen` is -1 when the log never settled, so this bound also catches a log that keeps
    // growing.
    ASSERT_GE(frozen, start + 2) << "the log kept growing";
    // Waiting 2.5 s, more than two one-second intervals, shows that no late line follows.
    QThread::msleep(2500);
    EXPECT_EQ(lines(readFile(path)).size(), frozen);

    // Turning statistics back on must bring at least one new line.
    ASSERT_EQ(sim.runTool(QStringList{"enable", "SERVERSTATS"} + kAccount).exit, 0);
    EXPECT_GE(waitForLines(path, frozen + 1, 15000), frozen + 1);
}

// At the default 30 s no two lines would appear within 15 s, so growth here proves the tool's new
// interval took effect.
TEST(SimLogs, StatsIntervalFollowsTheTool) {
    FmsSim sim;  // interval 30 s at start
    ASSERT_TRUE(sim.started());
    const QString path = sim.logsFolder() + "Stats.log";
    const qsizetype start = lines(readFile(path)).size();
    ASSERT_EQ(sim.runTool(QStringList{"set", "serverconfig", "statsinterval=1"} + kAccount).exit, 0);
    EXPECT_GE(waitForLines(path, start + 2, 15000), start + 2);
}

TEST(SimLogs, NoStatsWhileTheServerIsStopped) {
    FmsSim::Options o;
    o.interval = 1;
    FmsSim sim(o);
    ASSERT_TRUE(sim.started());
    const QString path = sim.logsFolder() + "Stats.log";
    ASSERT_EQ(sim.runTool(QStringList{"STOP", "SERVER", "-y"} + kAccount).exit, 0);
    const qsizetype frozen = settledLines(path, 1500, 15000);
    // `settledLines` returns -1 when the file never stood still; 0 or more means it stopped
    // growing.
    ASSERT_GE(frozen, 0) << "the log kept growing";
    QThread::msleep(2500);
    EXPECT_EQ(lines(readFile(path)).size(), frozen);
}

TEST(SimLogs, MissingStatsLogIsRecreatedWithItsHeader) {
    FmsSim::Options o;
    o.interval = 1;
    FmsSim sim(o);
    ASSERT_TRUE(sim.started());
    const QString path = sim.logsFolder() + "Stats.log";
    ASSERT_TRUE(QFile::remove(path));
    // Two lines means that the recreated file has its header and at least one sample.
    EXPECT_GE(waitForLines(path, 2, 15000), 2);
    EXPECT_TRUE(readFile(path).startsWith("Timestamp\t"));
}

// The test treats the log size limit of 1 as 1024 * 1024 bytes.
TEST(SimLogs, StatsLogStartsAfreshPastItsSizeLimit) {
    FmsSim::Options o;
    o.interval = 1;
    FmsSim sim(o);
    ASSERT_TRUE(sim.started());
    const QString path = sim.logsFolder() + "Stats.log";
    ASSERT_EQ(sim.runTool(QStringList{"set", "serverconfig", "logsize=1"} + kAccount).exit, 0);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // The append adds 1,126,400 bytes plus a newline, past the 1,048,576-byte limit, so the
        // next write moves the file aside.
        f.write(QByteArray(1100 * 1024, 'x') + "\n");
    }
    const QString old = sim.logsFolder() + "Stats-old.log";
    QDeadlineTimer deadline(testenv::scaled(15000));
    while (!QFile::exists(old) && !deadline.hasExpired()) QThread::msleep(100);
    ASSERT_TRUE(QFile::exists(old));
    EXPECT_GE(waitForLines(path, 2, 15000), 2);
    EXPECT_LT(QFileInfo(path).size(), 1024 * 1024);
    EXPECT_TRUE(readFile(path).startsWith("Timestamp\t"));
    // The moved-aside file keeps the padding, while the new Stats.log starts over with its header.
    EXPECT_GT(QFileInfo(sim.logsFolder() + "Stats-old.log").size(), 1024 * 1024);
}

// The sim is started in each test zone, and disabling statistics makes the tool write a fresh
// Event.log line.
TEST(SimLogs, TimeStampsAreTheZonesLocalTimeWithItsOffset) {
    // The server writes its logs in the machine's local time; Event.log says the offset, Stats.log does not.
    for (const testenv::TestZone& zone : testenv::kTestZones) {
        SCOPED_TRACE(zone.name);
        testenv::TimeZoneGuard tz(zone.name);
        const QTimeZone here(zone.name);
        ASSERT_TRUE(here.isValid());
        FmsSim sim;
        ASSERT_TRUE(sim.started());
        ASSERT_EQ(sim.runTool(QStringList{"disable", "SERVERSTATS"} + kAccount).exit, 0);
        const QDateTime now = QDateTime::currentDateTimeUtc();

        // The line the tool just wrote: its wall clock less its offset is now.
        const QByteArray stamp = lines(readFile(sim.logsFolder() + "Event.log")).last().split('\t').value(0);
        ASSERT_TRUE(isTimeStamp(stamp)) << stamp.toStdString();
        // The offset sits at characters 24 to 28. For example, "+0530" gives 5 * 3600 + 30 * 60 =
        // 19800 seconds.
        const int sign = stamp.at(24) == '-' ? -1 : 1;
        const int offset = sign * (stamp.mid(25, 2).toInt() * 3600 + stamp.mid(27, 2).toInt() * 60);
        const QDateTime wall = QDateTime::fromString(QString::fromLatin1(stamp.left(19)), "yyyy-MM-dd HH:mm:ss");
        // The wall clock is read as UTC and then the offset is taken off. For example, 12:00 with
        // +0200 gives 10:00 UTC, which is then compared with now.
        const QDateTime written = QDateTime(wall.date(), wall.time(), Qt::UTC).addSecs(-offset);
        EXPECT_LE(std::abs(written.secsTo(now)), 60) << stamp.toStdString();
        // The written offset must be the zone's offset at that instant, so daylight-saving changes
        // count.
        EXPECT_EQ(offset, here.offsetFromUtc(written)) << stamp.toStdString();

        // The history's newest statistics line is less than a minute and a half old on the same clock.
        const QByteArray statsStamp = lines(readFile(sim.logsFolder() + "Stats.log")).last().left(19);
        // Stats.log has no offset, so its stamp is read as local time in the zone under test.
        const QDateTime sampled(QDateTime::fromString(QString::fromLatin1(statsStamp), "yyyy-MM-dd HH:mm:ss").date(),
                                QDateTime::fromString(QString::fromLatin1(statsStamp), "yyyy-MM-dd HH:mm:ss").time(),
                                here);
        // The stamp may not lie in the future and may be at most 90 seconds old.
        EXPECT_GE(sampled.secsTo(now), 0) << statsStamp.toStdString();
        EXPECT_LE(sampled.secsTo(now), 90) << statsStamp.toStdString();
    }
}
