/*
 * Checks LogScan against small Logs folders written into temporary directories. scanLogs picks
 * lines by type words, search words and a line budget across Event.log, Access.log and their -old
 * files. scanSpan lists the lines whose stamp falls strictly inside a span given in UTC. Each test
 * writes tab-separated records with line() or stamped(), runs a scan with a yield callback, and
 * compares rows(), which checks and drops the header line that starts every listing. The time-zone
 * tests set the process zone for each case through TimeZoneGuard, since the logs keep local
 * stamps.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <limits>

#include "TimeZoneGuard.h"
#include "pages/logs/LogScan.h"

namespace {

// A Logs folder with the files a test writes into it.
class LogsFolder {
public:
    // A directory that could not be made is reported here and the test goes on; each later write
    // then fails its own assertion.
    LogsFolder() { EXPECT_TRUE(dir_.isValid()); }
    // Ends in a slash because the scans append the file names straight to the folder text.
    QString path() const { return dir_.path() + "/"; }
    void write(const QString& name, const QString& text) {
        QFile f(path() + name);
        // ASSERT_TRUE in this void helper returns from write only; the failure is still recorded
        // and the test body continues.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }

private:
    QTemporaryDir dir_;
};

// One record as the scans expect it: stamp, type, n, host and description, joined by tabs. n sets
// the minute and second, so line(79, ...) is stamped 10:01:19. n also appears verbatim as the
// third field, which keeps every line distinct.
QString line(int n, const QString& type, const QString& description = QStringLiteral("d")) {
    return QStringLiteral("2024-01-01 10:%1:%2\t%3\t%4\thost\t%5")
        .arg(n / 60, 2, 10, QLatin1Char('0'))
        .arg(n % 60, 2, 10, QLatin1Char('0'))
        .arg(type)
        .arg(n)
        .arg(description);
}

// `count` lines of one type, oldest first, each ended by a line end.
QString lines(int count, const QString& type, int first = 0) {
    QString text;
    // Every line, the last included, ends in a line feed, so none is left as the unexamined piece
    // after the final line end. The scans list them newest first, so first + count - 1 comes out
    // on top.
    for (int i = 0; i < count; ++i) text += line(first + i, type) + "\n";
    return text;
}

// The listing is the header followed by one line per row, joined by line feeds. A listing that
// holds the header alone gives an empty list.
QStringList rows(const LogScan::Outcome& out) {
    QStringList all = out.listing.split('\n');
    EXPECT_EQ(all.value(0), LogScan::headerLine());
    all.removeFirst();
    return all;
}

// A budget of 49 lists 50 lines: a scan stops only once it has taken one line more than maxLines,
// as reference::scanLogs counts. 49 is what maxLinesFor gives the popup row 100.
LogScan::Filter errorsOnly(qint64 maxLines = 49) {
    LogScan::Filter f;
    f.showError = true;
    f.maxLines = maxLines;
    return f;
}

// A yield that does nothing, for tests that neither count nor interrupt the scan.
const auto noYield = [] {};

}  // namespace

// A type matches a list when it is a piece of one of the list's words, in any case. arn lies in a
// warning word and r in a word of all three lists, while Debug lies in none and the empty type
// matches nothing.
TEST(LogScanWords, TypeIsAPieceOfTheWordListIgnoringCase) {
    struct Case {
        const char* type;
        bool warning, error, information;
    };
    const Case cases[] = {
        {"Warning", true, false, false}, {"WARNUNG", true, false, false}, {"varning", true, false, false},
        {"Error", false, true, false},   {"Fehler", false, true, false},  {"fel", false, true, false},
        {"arn", true, false, false},     {"r", true, true, true},         {"Information", false, false, true},
        {"Debug", false, false, false},  {"", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(LogScan::foundIn(c.type, LogScan::WarningWords), c.warning);
        EXPECT_EQ(LogScan::foundIn(c.type, LogScan::ErrorWords), c.error);
        EXPECT_EQ(LogScan::foundIn(c.type, LogScan::InformationWords), c.information);
    }
}

// Search text splits at blanks into words. A line matches when it holds every word as plain text,
// ignoring case and order, so brackets and dots form no pattern: d.sk does not match disk.
TEST(LogScanWords, SearchTakesEveryWordLiterallyInAnyOrder) {
    const QString l = "2024-01-01 10:00:00\tError\t9\thost\tBackup FAILED: disk (full) [x]";
    EXPECT_TRUE(LogScan::matchesAll(l, LogScan::searchWords("failed backup")));
    EXPECT_TRUE(LogScan::matchesAll(l, LogScan::searchWords("  backup  failed ")));
    EXPECT_TRUE(LogScan::matchesAll(l, LogScan::searchWords("(full)")));  // no regular expression
    EXPECT_TRUE(LogScan::matchesAll(l, LogScan::searchWords("[x]")));
    EXPECT_TRUE(LogScan::matchesAll(l, LogScan::searchWords("disk (")));
    EXPECT_FALSE(LogScan::matchesAll(l, LogScan::searchWords("d.sk")));
    EXPECT_FALSE(LogScan::matchesAll(l, LogScan::searchWords("backup timeout")));
    EXPECT_TRUE(LogScan::matchesAll(l, LogScan::searchWords("   ")));  // blanks only: every line
}

// Each popup row n gives a budget of n / 2 - 1, so 100 gives 49 and 10000 gives 4999. Text that is
// no such row still yields a number: 1, empty text and words give 0, and values beyond qint64 give
// its max or min.
TEST(LogScanWords, PopupRowsGiveTheLineBudget) {
    constexpr qint64 kMax = std::numeric_limits<qint64>::max(), kMin = std::numeric_limits<qint64>::min();
    const std::pair<const char*, qint64> cases[] = {
        {"100", 49},    {"300", 149},   {"500", 249}, {"1000", 499}, {"5000", 2499}, {"10000", 4999},
        // Texts no popup row holds: every one gives a budget, none leaves the integer's range.
        {"1", 0},       {"", 0},        {"lines", 0}, {"nan", 0},    {"1e300", kMax}, {"-1e300", kMin},
        {"inf", kMax},  {"-inf", kMin}, {"18446744073709551616", kMax}, {"-18446744073709551616", kMin}};
    for (const auto& [row, budget] : cases) EXPECT_EQ(LogScan::maxLinesFor(row), budget) << row;
}

// Event.log is read first, and its absence ends the scan at once, naming its path, so Access.log's
// errors never show.
TEST(LogScanFiles, MissingEventLogFailsWithoutReadingTheOthers) {
    LogsFolder logs;
    logs.write("Access.log", lines(3, "Error"));
    const auto out = LogScan::scanLogs(logs.path(), errorsOnly(), noYield);
    EXPECT_EQ(out.status, LogScan::Outcome::Status::EventLogMissing);
    EXPECT_TRUE(out.file.endsWith("Event.log"));
}

// The budget counts per file. In the first block, Event.log alone fills the 50 rows, 79 down to
// 30, and because it was cut, Event-old.log stays out. In the second block its 30 lines leave it
// uncut, so Event-old.log adds its own 50, with the newest, 279, at row 30.
TEST(LogScanFiles, BudgetCutsTheFamilyOrLetsTheOldFileAddItsOwn) {
    {
        LogsFolder logs;
        logs.write("Event.log", lines(80, "Error"));
        logs.write("Event-old.log", lines(20, "Error", 200));
        const QStringList r = rows(LogScan::scanLogs(logs.path(), errorsOnly(), noYield));
        ASSERT_EQ(r.size(), 50);
        EXPECT_EQ(r.first(), line(79, "Error"));  // newest first
        EXPECT_EQ(r.last(), line(30, "Error"));
    }
    {
        LogsFolder logs;
        logs.write("Event.log", lines(30, "Error"));
        logs.write("Event-old.log", lines(80, "Error", 200));
        const QStringList r = rows(LogScan::scanLogs(logs.path(), errorsOnly(), noYield));
        ASSERT_EQ(r.size(), 80);
        EXPECT_EQ(r[30], line(279, "Error"));
    }
}

// Files are read in the order Event.log, Access.log, Access-old.log, Event-old.log, each newest
// first, and appended in that order. A missing Access.log is passed over without ending the scan.
TEST(LogScanFiles, FilesAreReadInOrderAndAccessOldStandsInForAMissingAccessLog) {
    LogsFolder logs;
    logs.write("Event.log", lines(1, "Error", 1));
    logs.write("Access-old.log", lines(1, "Error", 2));
    logs.write("Event-old.log", lines(1, "Error", 3));
    const QStringList r = rows(LogScan::scanLogs(logs.path(), errorsOnly(), noYield));
    EXPECT_EQ(r, QStringList({line(1, "Error"), line(2, "Error"), line(3, "Error")}));
}

TEST(LogScanFiles, LastPieceWithoutLineEndIsNotExaminedAndEmptyFilesGiveNothing) {
    LogsFolder logs;
    logs.write("Event.log", lines(2, "Error") + line(9, "Error"));
    logs.write("Access.log", "");
    const QStringList r = rows(LogScan::scanLogs(logs.path(), errorsOnly(), noYield));
    EXPECT_EQ(r, QStringList({line(1, "Error"), line(0, "Error")}));
}

// LF, CR LF and a lone CR each end one line, so the two records give two rows whatever the ending.
TEST(LogScanFiles, LineEndingsOfEveryKindSplitAlike) {
    for (const QString& end : {QString("\n"), QString("\r\n"), QString("\r")}) {
        LogsFolder logs;
        logs.write("Event.log", line(0, "Error") + end + line(1, "Error") + end);
        EXPECT_EQ(rows(LogScan::scanLogs(logs.path(), errorsOnly(), noYield)).size(), 2);
    }
}

TEST(LogScanFiles, SwitchesAndSearchSelectTheLines) {
    // The last line has no tab; the others cover an Information, a Warning, a foreign warning word
    // and an Error.
    LogsFolder logs;
    logs.write("Event.log", line(0, "Information", "backup done") + "\n" + line(1, "Warning", "disk TIMEOUT") + "\n" +
                                line(2, "avertissement", "x") + "\n" + line(3, "Error", "failed backup") + "\n" +
                                "no tab on this line\n");
    struct Case {
        bool info, warn, err;
        const char* search;
        QList<int> expected;  // line numbers, newest first
    };
    // With every switch off, search text alone selects across all types. With switches on, a line
    // needs both a switched type and every word. avertissement counts as a warning type.
    const Case cases[] = {
        {false, false, false, "", {}},
        {false, true, false, "", {2, 1}},
        {true, true, true, "", {3, 2, 1, 0}},
        {false, false, false, "timeout", {1}},     // every type, by the words alone
        {true, false, true, "BACKUP", {3, 0}},
        {true, false, true, "backup failed", {3}},
        {true, false, true, "failed backup", {3}},
        {true, true, true, "disk (", {}},          // no regular expression, so no failure
        {false, false, false, "tab", {}},          // a line without a tab is no record
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        LogScan::Filter f;
        f.showInformation = c.info;
        f.showWarning = c.warn;
        f.showError = c.err;
        f.searchText = c.search;
        f.maxLines = 49;
        const auto out = LogScan::scanLogs(logs.path(), f, noYield);
        ASSERT_EQ(out.status, LogScan::Outcome::Status::Ok);
        QStringList expected;
        // Indexed by line number, matching the types and descriptions written above.
        const QString types[] = {"Information", "Warning", "avertissement", "Error"};
        const QString descriptions[] = {"backup done", "disk TIMEOUT", "x", "failed backup"};
        for (int n : c.expected) expected << line(n, types[n], descriptions[n]);
        EXPECT_EQ(rows(out), expected);
    }
}

TEST(LogScanFiles, SearchWindowBoundsTheExaminedLinesAndKeepsTheOldFileOut) {
    struct Case {
        int eventLines;
        qint64 maxLines;
        bool oldRead;
        int firstExamined;  // the oldest line number examined
    };
    const Case cases[] = {
        {12000, 49, false, 2000}, {10000, 49, false, 0}, {9999, 49, true, 0}, {12000, 2499, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eventLines);
        LogsFolder logs;
        // Only the oldest line of the file and the old file's line hold the word.
        QString text = line(0, "Error", "needle") + "\n";
        for (int i = 1; i < c.eventLines; ++i) text += line(i, "Error") + "\n";
        logs.write("Event.log", text);
        // The third field, 99999, tells this line apart from every line of Event.log.
        logs.write("Event-old.log", line(99999, "Error", "needle") + "\n");
        LogScan::Filter f = errorsOnly(c.maxLines);
        f.searchText = "needle";
        const QStringList r = rows(LogScan::scanLogs(logs.path(), f, noYield));
        EXPECT_EQ(r.contains(line(0, "Error", "needle")), c.firstExamined == 0);
        EXPECT_EQ(r.contains(line(99999, "Error", "needle")), c.oldRead);
    }
}

// An exception thrown by yield leaves scanLogs unhandled, so the caller can stop a scan between
// lines; here it happens on the second call.
TEST(LogScanFiles, AYieldThatThrowsStopsTheScan) {
    LogsFolder logs;
    logs.write("Event.log", lines(5, "Error"));
    int yields = 0;
    struct Stop {};
    EXPECT_THROW(LogScan::scanLogs(logs.path(), errorsOnly(),
                                   [&] {
                                       if (++yields == 2) throw Stop();
                                   }),
                 Stop);
}

// ---- the span of the analysis page ----------------------------------------------------------------------

namespace {

// A record on a fixed day at a local wall-clock time, typed Information.
QString stamped(const QString& time, const QString& text = QStringLiteral("x")) {
    return QStringLiteral("2024-03-01 %1\tInformation\t1\thost\t%2").arg(time, text);
}

// Without a time spec, fromString gives local time, matching how the logs keep their stamps.
QDateTime local(const QString& time) {
    return QDateTime::fromString("2024-03-01 " + time, "yyyy-MM-dd HH:mm:ss");
}

}  // namespace

// Both ends are open: 12:00:00 is left out, and 10:00:00 would be. The file's oldest line,
// 10:00:01, is still examined and listed. Narrowing each end by a second leaves only 10:30:00.
TEST(LogScanSpan, EndsAreExcludedAndLineZeroIsExamined) {
    LogsFolder logs;
    logs.write("Event.log", stamped("10:00:01") + "\n" + stamped("10:30:00") + "\n" + stamped("11:59:59") + "\n" +
                                stamped("12:00:00") + "\n");
    const auto out = LogScan::scanSpan(logs.path(), local("10:00:00"), local("12:00:00"), "", noYield);
    EXPECT_EQ(rows(out), QStringList({stamped("11:59:59"), stamped("10:30:00"), stamped("10:00:01")}));
    const auto closed = LogScan::scanSpan(logs.path(), local("10:00:01"), local("11:59:59"), "", noYield);
    EXPECT_EQ(rows(closed), QStringList({stamped("10:30:00")}));
}

// Each file walks back from its newest line and stops at its own first line at or before the
// start. Access.log's 13:00 is past the end and skipped, 10:30 is kept, and 09:30 stops the walk,
// so 10:10 is never reached. The two lists then merge by instant.
TEST(LogScanSpan, EachFileStopsOnItsOwnAndTheListsMergeNewestFirst) {
    LogsFolder logs;
    logs.write("Event.log", stamped("09:00:00") + "\n" + stamped("10:20:00", "e") + "\n" + stamped("10:40:00", "e") + "\n");
    logs.write("Access.log", stamped("08:00:00") + "\n" + stamped("10:10:00", "a") + "\n" + stamped("09:30:00") + "\n" +
                                 stamped("10:30:00", "a") + "\n" + stamped("13:00:00") + "\n");
    const auto out = LogScan::scanSpan(logs.path(), local("10:00:00"), local("12:00:00"), "", noYield);
    EXPECT_EQ(rows(out), QStringList({stamped("10:40:00", "e"), stamped("10:30:00", "a"), stamped("10:20:00", "e")}));
}

// Lines without a stamp, empty or not, are skipped without ending the walk. Both search words must
// occur, so the line holding only full is left out. A folder with no Event.log fails as scanLogs
// does.
TEST(LogScanSpan, LinesWithoutStampAreSkippedAndSearchApplies) {
    LogsFolder logs;
    logs.write("Event.log", stamped("10:10:00", "Disk is FULL") + "\n\ngarbage\n" + stamped("10:20:00", "full") + "\n");
    const auto out = LogScan::scanSpan(logs.path(), local("10:00:00"), local("12:00:00"), "full disk", noYield);
    EXPECT_EQ(rows(out), QStringList({stamped("10:10:00", "Disk is FULL")}));
    EXPECT_EQ(LogScan::scanSpan(logs.path() + "nowhere/", local("10:00:00"), local("12:00:00"), "", noYield).status,
              LogScan::Outcome::Status::EventLogMissing);
}

// Ten lines share each second, all inside the span. The listing stops at kSpanLimit + 1 rows
// whatever the file holds beyond them.
TEST(LogScanSpan, KeepsAtMostTenThousandAndOneLines) {
    LogsFolder logs;
    QString text;
    for (int i = 0; i < 10050; ++i)
        text += stamped(QTime(10, 0, 0).addSecs(i / 10 + 1).toString("HH:mm:ss")) + "\n";
    logs.write("Event.log", text);
    EXPECT_EQ(rows(LogScan::scanSpan(logs.path(), local("10:00:00"), local("12:00:00"), "", noYield)).size(),
              LogScan::kSpanLimit + 1);
}

// The newest line, 13:00, is past the end and is counted by the yield. The next, 08:16:39, is
// before the start and ends the walk before its yield, so the thousand older lines are never
// examined.
TEST(LogScanSpan, AFileStopsAtItsFirstLineOlderThanTheSpan) {
    LogsFolder logs;
    QString text;
    for (int i = 0; i < 1000; ++i) text += stamped(QTime(8, 0, 0).addSecs(i).toString("HH:mm:ss")) + "\n";
    logs.write("Event.log", text + stamped("13:00:00") + "\n");
    int examined = 0;
    const auto out = LogScan::scanSpan(logs.path(), local("10:00:00"), local("12:00:00"), "", [&] { ++examined; });
    EXPECT_EQ(rows(out), QStringList());
    EXPECT_EQ(examined, 1);  // the newer line only
}

TEST(LogScanSpan, UtcEndsMeetTheLogsClockInEveryZone) {
    // The span comes in UTC; the logs keep local time. Early in the morning, so that east of Greenwich the
    // span's ends fall on the day before; New York in winter has another offset than in May.
    struct Case {
        const char* zone;
        QDate day;
        int offsetMinutes;
    };
    const Case cases[] = {
        {"Asia/Kolkata", {2024, 5, 1}, 330},
        {"America/New_York", {2024, 5, 1}, -240},
        {"America/New_York", {2024, 1, 15}, -300},
        {"UTC", {2024, 5, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.day.toString(Qt::ISODate).toStdString());
        testenv::TimeZoneGuard tz(c.zone);
        const auto at = [&](const char* time) {
            return c.day.toString("yyyy-MM-dd ") + time + "\tInformation\t1\thost\tx";
        };
        LogsFolder logs;
        logs.write("Event.log", at("00:59:59") + "\n" + at("01:00:00") + "\n" + at("01:00:01") + "\n" +
                                    at("02:59:59") + "\n" + at("03:00:00") + "\n");
        const auto utc = [&](int hour) {
            // Turns a local hour on the case's day into its UTC instant by taking off the offset.
            // In Kolkata, at +330 minutes, hour 1 becomes 19:30 UTC on the day before.
            return QDateTime(c.day, QTime(hour, 0), Qt::UTC).addSecs(-60 * c.offsetMinutes);
        };
        const auto out = LogScan::scanSpan(logs.path(), utc(1), utc(3), "", noYield);
        // The ends at 01:00:00 and 03:00:00 local time are excluded, as are the lines outside
        // them.
        EXPECT_EQ(rows(out), QStringList({at("02:59:59"), at("01:00:01")}));
    }
}

namespace {


// Reads the text as a UTC wall clock, not as local time, whatever zone the test has set.
QDateTime utcText(const char* text) {
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd HH:mm:ss");
    t.setTimeSpec(Qt::UTC);
    return t;
}

// A log line at an instant as the server writes it: its wall clock, with or without the offset in force.
QString lineAt(qint64 instant, bool offset, const QString& text) {
    // toLocalTime follows the zone the guard set, so the stamp shows the wall clock of that zone.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(instant, Qt::UTC).toLocalTime();
    QString stamp = local.toString("yyyy-MM-dd HH:mm:ss");
    if (offset) {
        const int o = local.offsetFromUtc();
        // The offset is written as .000 +HHMM: 3600 seconds give +0100, and Chatham's 49500
        // seconds give +1345.
        stamp += QStringLiteral(".000 %1%2%3")
                     .arg(o < 0 ? '-' : '+')
                     .arg(std::abs(o) / 3600, 2, 10, QLatin1Char('0'))
                     .arg(std::abs(o) % 3600 / 60, 2, 10, QLatin1Char('0'));
    }
    return stamp + "\tInformation\t1\thost\t" + text;
}

}  // namespace

// Around the hour (Lord Howe: the half hour; Chatham: from a quarter to) that a zone's clock lives twice,
// Event.log and Access.log hold a line every five minutes, Access.log's two and a half minutes after
// Event.log's, with the offset in their stamps or without it. A span lists exactly the lines whose instant lies strictly between its ends, newest
// first: a zoom that starts before the repeated hour, one in its first pass, from the first pass into the
// second, and across it.
TEST(LogScanSpan, TheHourTheClockLivesTwiceIsReadByEachLinesInstant) {
    struct Zoom {
        const char* what;
        const char* from;  // UTC
        const char* to;
    };
    const std::vector<Zoom> europe = {
        {"01:30 to the first 02:30", "2026-10-24 23:30:00", "2026-10-25 00:30:00"},
        {"within the first pass", "2026-10-25 00:10:00", "2026-10-25 00:50:00"},
        {"the first 02:00 to the second", "2026-10-25 00:00:00", "2026-10-25 01:00:00"},
        {"the first 02:30 to the second 02:20", "2026-10-25 00:30:00", "2026-10-25 01:20:00"},
        {"the first 02:30 to 03:10", "2026-10-25 00:30:00", "2026-10-25 02:10:00"},
        {"within the second pass", "2026-10-25 01:05:00", "2026-10-25 01:40:00"},
        {"01:30 to 03:10", "2026-10-24 23:30:00", "2026-10-25 02:10:00"},
    };
    // The rule string takes the same zooms as the named European zone, so a zone given by rule is
    // read the same way.
    const struct {
        const char* zone;
        const char* change;  // when the clock goes back, UTC
        std::vector<Zoom> zooms;
    } cases[] = {
        {"Europe/Berlin", "2026-10-25 01:00:00", europe},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-10-25 01:00:00", europe},
        {"Australia/Lord_Howe", "2026-04-04 15:00:00",
         {{"01:00 to the first 01:40", "2026-04-04 14:00:00", "2026-04-04 14:40:00"},
          {"within the first pass", "2026-04-04 14:30:00", "2026-04-04 14:55:00"},
          {"the first 01:30 to the second", "2026-04-04 14:30:00", "2026-04-04 15:00:00"},
          {"the first 01:50 to the second 01:35", "2026-04-04 14:50:00", "2026-04-04 15:05:00"},
          {"the first 01:45 to 02:05", "2026-04-04 14:45:00", "2026-04-04 15:35:00"},
          {"01:00 to 02:05", "2026-04-04 14:00:00", "2026-04-04 15:35:00"}}},
        // 02:45 to 03:44 twice, first at +13:45, then at +12:45.
        {"Pacific/Chatham", "2026-04-04 14:00:00",
         {{"02:15 to the first 03:15", "2026-04-04 12:30:00", "2026-04-04 13:30:00"},
          {"within the first pass", "2026-04-04 13:05:00", "2026-04-04 13:55:00"},
          {"the first 03:00 to the second", "2026-04-04 13:15:00", "2026-04-04 14:15:00"},
          {"the first 03:30 to the second 03:10", "2026-04-04 13:45:00", "2026-04-04 14:25:00"},
          {"the first 03:30 to 04:00", "2026-04-04 13:45:00", "2026-04-04 15:15:00"}}},
    };
    // Both files with offsets, neither, and a mix in which only Access.log carries them, so the
    // merge compares instants read in two ways.
    const struct {
        const char* what;
        bool eventOffsets;
        bool accessOffsets;
    } writers[] = {{"with offsets", true, true}, {"without offsets", false, false}, {"Event.log without", false, true}};
    for (const auto& c : cases) {
        testenv::TimeZoneGuard tz(c.zone);
        const qint64 change = utcText(c.change).toSecsSinceEpoch();
        for (const auto& w : writers) {
            struct Line {
                qint64 at;
                QString text;
            };
            std::vector<Line> all;
            QString event = "header line\n", access = "header line\n";
            for (qint64 t = change - 3 * 3600; t <= change + 2 * 3600; t += 300) {
                const QString e = lineAt(t, w.eventOffsets, "event " + QString::number(t)),
                              a = lineAt(t + 150, w.accessOffsets, "access " + QString::number(t + 150));
                event += e + "\n";
                access += a + "\n";
                all.push_back({t, e});
                all.push_back({t + 150, a});
            }
            LogsFolder logs;
            logs.write("Event.log", event);
            logs.write("Access.log", access);
            for (const Zoom& z : c.zooms) {
                SCOPED_TRACE(std::string(c.zone) + ", " + w.what + ", " + z.what);
                const qint64 from = utcText(z.from).toSecsSinceEpoch(), to = utcText(z.to).toSecsSinceEpoch();
                QStringList expected;
                // all grows in time order, so walking it backwards gives the expected listing
                // newest first, keeping only instants strictly between the ends.
                for (auto l = all.rbegin(); l != all.rend(); ++l)
                    if (l->at > from && l->at < to) expected << l->text;
                // Every zoom must list something, or a scan that returns nothing would pass.
                ASSERT_FALSE(expected.isEmpty());
                const auto out = LogScan::scanSpan(logs.path(), utcText(z.from), utcText(z.to), "", noYield);
                // Compared as joined std::string so a failure shows both listings whole.
                EXPECT_EQ(rows(out).join('\n').toStdString(), expected.join('\n').toStdString());
            }
        }
    }
}

// A log without offsets that ends within the hour lived twice: no later line tells the pass of its newest
// line, and the file's last change does, since no line is newer than it.
TEST(LogScanSpan, TheNewestLineOfTheRepeatedHourIsOfThePassItsFileWasLastChangedIn) {
    testenv::TimeZoneGuard tz("Europe/Berlin");
    const QString older = "2026-10-25 01:50:00\tInformation\t1\thost\tolder",
                  newest = "2026-10-25 02:30:00\tInformation\t1\thost\tnewest";
    // older, 01:50, lies before the repeated hour; newest, 02:30, occurs in both passes. A change
    // at 00:31 UTC is 02:31 in the first pass, and 01:31 UTC is 02:31 in the second. In each case,
    // newest takes the later of its two readings that is not after the change time.
    const struct {
        const char* changed;  // UTC
        QStringList firstPass;   // listed by a zoom on the first 02:00 to 03:00
        QStringList secondPass;  // listed by one on the second
    } cases[] = {
        {"2026-10-25 00:31:00", {newest}, {}},
        {"2026-10-25 01:31:00", {}, {newest}},
        {"2026-12-01 12:00:00", {}, {newest}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.changed);
        LogsFolder logs;
        logs.write("Event.log", "header\n" + older + "\n" + newest + "\n");
        QFile f(logs.path() + "Event.log");
        // setFileTime needs an open file; opening it to append leaves the contents as written.
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_TRUE(f.setFileTime(utcText(c.changed), QFileDevice::FileModificationTime));
        f.close();
        // 00:00 to 01:00 UTC is the first 02:00 to 03:00, at the summer offset; 01:00 to 02:00 UTC
        // is the second, at the winter offset.
        EXPECT_EQ(rows(LogScan::scanSpan(logs.path(), utcText("2026-10-25 00:00:00"), utcText("2026-10-25 01:00:00"), "", noYield)),
                  c.firstPass);
        EXPECT_EQ(rows(LogScan::scanSpan(logs.path(), utcText("2026-10-25 01:00:00"), utcText("2026-10-25 02:00:00"), "", noYield)),
                  c.secondPass);
    }
}
