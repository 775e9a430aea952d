/*
 * Checks that the readers which walk a file backwards in blocks give exactly what whole-file
 * readers give. The readers under test are ReverseLineReader's lines, LogScan::scanLogs and
 * scanSpan with a block size, and StatsHistory::CreateJsonFromStats. The reference namespace holds
 * the whole-file versions. Each test writes crafted or seeded random texts to a temporary folder,
 * runs the reference once, then runs the block reader at many block sizes down to one byte, and
 * expects the same status, file, listing and yield count. Other tests bound bytesRead to show that
 * only the end of a large file is read, and check that a line past kLineLimit is cut yet still
 * counted once.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "pages/analysis/StatsHistory.h"
#include "pages/logs/LogScan.h"
#include "pages/logs/LogTime.h"
#include "pages/logs/ReverseLineReader.h"

// The log page's scan, the span scan and the history read their files backwards from the end in
// blocks. They must give exactly what the readers that loaded each file whole gave; those readers are
// kept here as the reference, with runs of NULs ending lines, and each line's instant as LogTime gives it.
namespace reference {

// A run of NULs ends a line, and NULs next to a CR or LF belong to that line end: such NULs go, and a
// run left alone becomes a line feed.
QStringList splitLines(const QString& text) {
    // Matches NUL runs right before a CR or LF, or right after one. These belong to the line end
    // and are removed before any other NUL run is turned into a break.
    static const QRegularExpression nulsAtABreak(QStringLiteral("\\x{0}+(?=[\\r\\n])|(?<=[\\r\\n])\\x{0}+"));
    static const QRegularExpression nuls(QStringLiteral("\\x{0}+"));
    QString t = text;
    t.remove(nulsAtABreak);
    // Each remaining run becomes one line end, so a run of NULs between two letters splits them
    // into two lines.
    t.replace(nuls, QStringLiteral("\n"));
    // CR LF is folded before a lone CR, or each CR LF would end two lines. Because NULs at a break
    // go first, CR, a NUL run and LF still count as one end.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // The last piece is whatever follows the final line end, empty when the text ends in one;
    // callers never examine it.
    return t.split(QLatin1Char('\n'));
}

enum class Read { Ok, Missing, Failed };

// A directory counts as Missing here. QString::fromUtf8 turns bytes that are not UTF-8 into the
// replacement character, which one of the filters searches for.
Read readLines(const QString& path, QStringList& lines) {
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) return Read::Missing;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return Read::Failed;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return Read::Failed;
    lines = splitLines(QString::fromUtf8(bytes));
    return Read::Ok;
}

using LogScan::Filter;
using LogScan::Outcome;

// Gives the block scan's results and makes the same yield calls. Files come in a fixed order in
// two families. Each file has its own budget, and a search window can cut a family so that its old
// file is skipped.
Outcome scanLogs(const QString& logsFolder, const Filter& filter, const std::function<void()>& yield) {
    using namespace LogScan;
    Outcome out;
    struct Step {
        QString name;
        int family;
        bool current;
    };
    // Family 0 is Event and family 1 is Access. Each current file comes before its old one, and
    // Event-old.log comes last.
    const Step steps[] = {{QStringLiteral("Event.log"), 0, true},
                          {QStringLiteral("Access.log"), 1, true},
                          {QStringLiteral("Access-old.log"), 1, false},
                          {QStringLiteral("Event-old.log"), 0, false}};
    // cut[f] is set when a current file stopped early, by budget or by window, and makes its old
    // file skip.
    bool cut[2] = {false, false};
    const bool searching = !filter.searchText.isEmpty();
    const QStringList words = searchWords(filter.searchText);
    const bool anySwitch = filter.showError || filter.showInformation || filter.showWarning;
    // The search window in lines: 10000, or 50000 once maxLines passes 1000.
    const qsizetype window = filter.maxLines > 1000 ? 50000 : 10000;
    QStringList taken;

    for (const Step& step : steps) {
        // A skipped file still yields once, like a missing one, so the yield counts stay
        // comparable.
        if (!step.current && cut[step.family]) {
            yield();
            continue;
        }
        QStringList lines;
        const QString path = logsFolder + step.name;
        const Read r = readLines(path, lines);
        if (r == Read::Missing) {
            // Only a missing Event.log is an error; the other files may be absent.
            if (step.name == QLatin1String("Event.log")) {
                out.status = Outcome::Status::EventLogMissing;
                out.file = path;
                return out;
            }
            yield();
            continue;
        }
        if (r == Read::Failed) {
            out.status = Outcome::Status::ReadFailed;
            out.file = path;
            return out;
        }
        // last is the index of the piece after the final line end, and the walk starts one below
        // it. An empty file gives last 0, so no line is examined.
        const qsizetype last = lines.size() - 1;
        qsizetype lowest = 0;
        if (searching && last >= window) {
            lowest = last - window;
            // Only a current file's cut matters, since nothing of its family comes after its old
            // file.
            if (step.current) cut[step.family] = true;
        }
        qint64 count = 0;
        for (qsizetype i = last - 1; i >= lowest; --i) {
            const QString& line = lines[i];
            bool take = false;
            const qsizetype tab = line.indexOf(QLatin1Char('\t'));
            // A line without a tab is no record: it is never taken, but it still yields.
            const bool skip = tab < 0;
            if (anySwitch && !skip) {
                const qsizetype next = line.indexOf(QLatin1Char('\t'), tab + 1);
                // The type is the text between the first and second tab, or up to the line's end
                // when there is no second tab.
                const QString type = line.mid(tab + 1, next < 0 ? -1 : next - tab - 1);
                take = (filter.showError && foundIn(type, ErrorWords)) ||
                       (filter.showInformation && foundIn(type, InformationWords)) ||
                       (filter.showWarning && foundIn(type, WarningWords));
            }
            // With search, a line needs every word and, if any switch is on, a switched type.
            // Without search, the type decides alone, so with all switches off nothing is listed.
            if (!skip && searching) take = matchesAll(line, words) && (take || !anySwitch);
            if (!skip && take) {
                taken.append(line);
                ++count;
                // maxLines 0 means no budget. Otherwise the line that makes count exceed it is
                // kept and the file ends, so 49 lists 50. The break skips this line's yield.
                if (filter.maxLines != 0 && count > filter.maxLines) {
                    if (step.current) cut[step.family] = true;
                    break;
                }
            }
            yield();
        }
        // One yield per file after its lines, besides the one per examined line.
        yield();
    }
    // Lines stay in reading order: each file newest first, and files in the order of steps.
    taken.prepend(headerLine());
    out.listing = taken.join(kLineEnd);
    return out;
}

// Each line's instant as LogTime gives it, from the newest line back; the walk ends at the first line at or
// before the span's start.
Outcome scanSpan(const QString& logsFolder, const QDateTime& from, const QDateTime& to, const QString& searchText,
                 const std::function<void()>& yield) {
    using namespace LogScan;
    Outcome out;
    // Both ends as whole seconds since the epoch, to compare with each line's resolved instant.
    const qint64 start = from.toSecsSinceEpoch(), end = to.toSecsSinceEpoch();
    const QStringList words = searchWords(searchText);
    const bool searching = !searchText.isEmpty();
    LogTime::SystemZone zone;
    QList<std::pair<QString, qint64>> perFile[2];
    const QString names[2] = {QStringLiteral("Event.log"), QStringLiteral("Access.log")};
    for (int f = 0; f < 2; ++f) {
        QStringList lines;
        const QString path = logsFolder + names[f];
        const Read r = readLines(path, lines);
        if (r == Read::Missing) {
            if (f == 0) {
                out.status = Outcome::Status::EventLogMissing;
                out.file = path;
                return out;
            }
            continue;
        }
        if (r == Read::Failed) {
            out.status = Outcome::Status::ReadFailed;
            out.file = path;
            return out;
        }
        // A fresh BackwardInstants per file, given the file's last change in seconds and fed
        // stamps from the newest line back. The repeated-hour tests show the change time settling
        // which pass the newest line of a repeated hour belongs to.
        LogTime::BackwardInstants instants(zone, QFileInfo(path).lastModified().toSecsSinceEpoch());
        for (qsizetype i = lines.size() - 2; i >= 0; --i) {
            const QString& line = lines[i];
            if (const auto stamp = LogTime::readStamp(line)) {
                const qint64 at = instants.instant(*stamp);
                // The first line at or before the start ends this file's walk before its yield. A
                // line past the end is skipped, and the walk goes on.
                if (at <= start) break;
                if (at < end && (!searching || matchesAll(line, words))) {
                    perFile[f].append({line, at});
                    // A file stops once it holds kSpanLimit + 1 lines; the merge never needs more
                    // from it.
                    if (perFile[f].size() > kSpanLimit) break;
                }
            }
            yield();
        }
    }
    QStringList taken;
    taken.append(headerLine());
    // Merges the two newest-first lists by instant, taking Event.log first on a tie, until the
    // header and kSpanLimit + 1 lines are listed.
    qsizetype a = 0, b = 0;
    while ((a < perFile[0].size() || b < perFile[1].size()) && taken.size() <= kSpanLimit + 1) {
        const bool fromEvent =
            b >= perFile[1].size() || (a < perFile[0].size() && perFile[0][a].second >= perFile[1][b].second);
        taken.append(fromEvent ? perFile[0][a++].first : perFile[1][b++].first);
    }
    out.listing = taken.join(kLineEnd);
    return out;
}


// Reads Stats.log whole and turns up to limit of its newest samples into rows, listed oldest
// first. A file that cannot be opened or read gives an empty string, not [].
QString CreateJsonFromStats(const QString& path, int limit) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return {};
    const QStringList lines = splitLines(QString::fromUtf8(bytes));
    struct Column {
        const char* literal;
        int position;
    };
    // Each entry pairs the text placed before a value with the tab field that value comes from, in
    // output order.
    static const Column columns[] = {
        {"{'Pro': ", 7},           {", 'Go': ", 17},          {", 'IOIn': ", 1},
        {", 'IOOut': ", 2},        {", 'CallsSec': ", 12},    {", 'CallsInProgress': ", 13},
        {", 'ElapsedTimeCall': ", 14}, {", 'WaitTimeCall': ", 15}, {", 'CustomWeb' : ", 11},
        {" , 'WebDirect' : ", 10}, {" , 'ODBC' : ", 9},
    };
    QStringList rows;
    LogTime::SystemZone zone;
    LogTime::BackwardInstants instants(zone, QFileInfo(path).lastModified().toSecsSinceEpoch());
    for (qsizetype i = lines.size() - 2; i >= 1 && rows.size() < limit; --i) {
        const auto stamp = LogTime::readStamp(lines[i]);
        // A line gives no row if it lacks a readable stamp, has fewer than 18 fields, or has a
        // column numberText cannot read.
        if (!stamp) continue;
        // Resolved before the field checks, so every stamped line passes through instants in
        // order, whether or not it becomes a row.
        const qint64 at = instants.instant(*stamp);
        const QStringList fields = lines[i].split(QLatin1Char('\t'));
        if (fields.size() < 18) continue;
        // Takes the line's first 10 characters and the 8 after the blank, so any fraction of a
        // second is dropped, and writes them as yyyy-MM-ddTHH:mm:ssZ.
        const QString date = lines[i].left(10) + QLatin1Char('T') + lines[i].mid(11, 8) + QLatin1Char('Z');
        QString row;
        bool valid = true;
        for (const Column& c : columns) {
            const QString value = StatsHistory::numberText(fields[c.position]);
            if (value.isEmpty()) {
                valid = false;
                break;
            }
            row += QLatin1String(c.literal) + value;
        }
        if (!valid) continue;
        row += QStringLiteral(" ,'date' : '") + date + QStringLiteral("', 'offset' : ") +
               QString::number(stamp->wall - at) + QStringLiteral("},");
        rows.append(row);
    }
    QString out = QStringLiteral("[");
    // Rows were gathered newest first; walking them backwards lists them oldest first.
    for (qsizetype i = rows.size() - 1; i >= 0; --i) out += rows[i];
    out += QLatin1Char(']');
    return out;
}

}  // namespace reference

namespace {

// Blocks that split lines, line endings and characters everywhere, and the one the pages use.
const qint64 kBlockSizes[] = {1, 2, 3, 4, 5, 7, 16, 61, ReverseLineReader::kBlockSize};

class Folder {
public:
    QString path() const { return dir_.path() + "/"; }
    // Opened with truncation, so writing a name again replaces the file.
    void write(const QString& name, const QByteArray& bytes) {
        QFile f(path() + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    void remove(const QString& name) { QFile::remove(path() + name); }

private:
    QTemporaryDir dir_;
};

// The minute wraps every hour: second 99950 gives 10:45:50, so stamps repeat in long files. The
// type and text bytes are appended unchanged, so they may hold any bytes.
QByteArray stamped(int second, const char* type, const QByteArray& text) {
    return QStringLiteral("2024-03-01 10:%1:%2\t")
               .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
               .arg(second % 60, 2, 10, QLatin1Char('0'))
               .toUtf8() +
           type + "\t7\thost\t" + text;
}

// Files that are hard on a reader going backwards: every kind of line ending, none at the end, lines
// without a tab or a stamp, empty lines, characters of two to four bytes, bytes that are no UTF-8,
// byte order marks, zero bytes and lines longer than the small blocks.
struct Text {
    const char* what;
    QByteArray bytes;
};
// Raw bytes, so invalid sequences, NULs and byte order marks reach the readers unchanged.
std::vector<Text> texts() {
    const QByteArray a = stamped(1, "Information", "backup done");
    const QByteArray b = stamped(2, "Warning", "disk full on \xc3\xa9t\xc3\xa9 volume \xe2\x82\xac");
    const QByteArray c = stamped(3, "Error", "backup FAILED \xf0\x9f\x98\x80 \xe4\xb8\xad\xe6\x96\x87");
    const QByteArray d = stamped(4, "avertissement", "backup disk");
    const QByteArray longLine = stamped(5, "Error", QByteArray(300, 'x') + " backup " + QByteArray(200, 'y'));
    return {
        {"empty", ""},
        {"one line end", "\n"},
        {"line ends only", "\r\n\r\n\n\r\r"},
        {"LF", a + "\n" + b + "\n" + c + "\n" + d + "\n"},
        {"CR LF", a + "\r\n" + b + "\r\n" + c + "\r\n" + d + "\r\n"},
        {"CR", a + "\r" + b + "\r" + c + "\r" + d + "\r"},
        {"mixed endings", a + "\r\r\n" + b + "\n\r" + c + "\r\n\n" + d + "\r"},
        {"no final line end", a + "\n" + b + "\n" + c},
        {"no line end at all", a},
        {"lines without tab or stamp", "header of the file\n" + a + "\nno tab here\n\n" + b + "\n\t\n" + c + "\n"},
        {"long lines", longLine + "\n" + a + "\n" + longLine + "\r\n" + c + "\n"},
        {"invalid UTF-8",
         a + "\xe2\x82\n" + stamped(6, "Error", "bad \xff\xfe bytes \x80 \xc0\x8a \xed\xa0\x80 \xf8\x88\x80\x80\x80") +
             "\n\xf0\x9f\x98\r\n" + b + "\xe4\xb8\n" + c + "\n\x80\x80\n"},
        {"truncated character at the end", a + "\n" + b + "\n\xe2\x82"},
        {"byte order mark at the start", "\xef\xbb\xbf" + a + "\n" + b + "\n"},
        {"byte order marks on later lines", a + "\n\xef\xbb\xbf" + b + "\n\xef\xbb\xbf\xef\xbb\xbf" + c + "\n\xef\xbb\xbf\n"},
        {"zero bytes", a + "\n" + QByteArray("x\0\ty\tz", 7) + "\n" + QByteArray(5, '\0') + "\n" + c + "\n"},
        // As a power loss leaves them: at the start, after a line end, in place of one, between CR and LF,
        // at the end.
        {"runs of zero bytes", QByteArray(3, '\0') + a + "\n" + QByteArray(8, '\0') + b + QByteArray(5, '\0') + c + "\r" +
                                   QByteArray(2, '\0') + "\n" + d + "\n" + QByteArray(4, '\0')},
        {"type with a multi-byte letter", stamped(7, "Fehl\xc3\xa9r", "x") + "\n" + stamped(8, "fel", "\xc3\xa9") + "\n"},
    };
}

// Random files made of the pieces that matter to a reader, from a fixed seed.
QByteArray randomText(QRandomGenerator& rng) {
    static const QByteArray pieces[] = {
        "2024-03-01 10:00:0",  "2024-03-01 10:30:15", "2024-03-01 11:59:5", "2024-03-01 12:00:00", "\t",
        "\tError\t",           "\tWarning\t",          "\tInformation\t",     "\tvarning\t",           "backup",
        " disk ",              "\n",                   "\r\n",                "\r",                    "\n",
        "\xc3\xa9",            "\xe2\x82\xac",         "\xf0\x9f\x98\x80",    "\xe2\x82",              "\x80",
        "\xf0\x9f",            "\xef\xbb\xbf",         QByteArray(1, '\0'),   "x",                     "0",
        "1",                   "2,5",                  "2024-02-30 10:00:00", "-",                     " ",
    };
    QByteArray text;
    // Between 0 and 119 pieces. The line feed appears twice in the table, so it is drawn twice as
    // often as any other piece.
    const int count = rng.bounded(0, 120);
    for (int i = 0; i < count; ++i) text += pieces[rng.bounded(int(std::size(pieces)))];
    return text;
}

// A scan's outcome and how often it yielded.
struct Scan {
    LogScan::Outcome outcome;
    int yields = 0;
};

template <typename Run>
Scan counted(Run run) {
    Scan s;
    s.outcome = run([&s] { ++s.yields; });
    return s;
}

// Yield counts must match too, so the block readers must yield at the same points as the
// reference.
void expectSame(const Scan& before, const Scan& now) {
    EXPECT_EQ(now.outcome.status, before.outcome.status);
    EXPECT_EQ(now.outcome.file, before.outcome.file);
    EXPECT_EQ(now.outcome.listing, before.outcome.listing);
    EXPECT_EQ(now.yields, before.yields);
}

LogScan::Filter filter(bool info, bool warn, bool err, qint64 maxLines, const QString& search = {}) {
    LogScan::Filter f;
    f.showInformation = info;
    f.showWarning = warn;
    f.showError = err;
    f.maxLines = maxLines;
    f.searchText = search;
    return f;
}

// Budgets of 49, 1 and 0 (none), all switches off, search alone, several words under a small
// budget, a non-ASCII word, the replacement character and blanks only.
const LogScan::Filter kFilters[] = {
    filter(true, true, true, 49),
    filter(false, false, true, 1),
    filter(true, true, false, 0),
    filter(false, false, false, 49),
    filter(false, false, false, 49, "backup"),
    filter(true, true, true, 2, "BACKUP disk"),
    filter(true, true, true, 49, QString::fromUtf8("\xc3\xa9")),
    filter(true, false, true, 49, QString(QChar(0xFFFD))),  // what bytes that are no UTF-8 become
    filter(true, true, true, 49, "   "),
};

}  // namespace

// previous() gives lines newest first, and prepending rebuilds file order. atStart after the last
// call tells whether the oldest line was reached, which the test expects only when the file holds
// a line end.
TEST(LogTailReading, ReaderGivesTheWholeFilesLinesNewestFirst) {
    for (const Text& t : texts()) {
        Folder folder;
        folder.write("f.log", t.bytes);
        const QStringList whole = reference::splitLines(QString::fromUtf8(t.bytes));
        for (qint64 block : kBlockSizes) {
            SCOPED_TRACE(std::string(t.what) + ", block " + std::to_string(block));
            ReverseLineReader reader(folder.path() + "f.log", block);
            ASSERT_EQ(reader.status(), ReverseLineReader::Status::Ok);
            QStringList lines;
            QString line;
            bool startSeen = false;
            while (reader.previous(line)) {
                lines.prepend(line);
                startSeen = reader.atStart();
            }
            EXPECT_EQ(lines, whole.mid(0, whole.size() - 1));  // the piece after the last line end is none
            EXPECT_EQ(startSeen, whole.size() > 1);
            EXPECT_EQ(reader.status(), ReverseLineReader::Status::Ok);
        }
    }
    Folder folder;
    // An absent file is Missing.
    EXPECT_EQ(ReverseLineReader(folder.path() + "none.log").status(), ReverseLineReader::Status::Missing);
    // A folder is no log: it is there, and it cannot be read as one.
    EXPECT_EQ(ReverseLineReader(folder.path()).status(), ReverseLineReader::Status::Failed);
    EXPECT_EQ(ReverseLineReader(folder.path()).failureReason(), "not a regular file");
}

// Each line is 55 bytes, 54 and a line feed, so reading 50 lines back from the end of 100000
// should cost at most 50 * 55 + 4096 = 6846 bytes, not the whole file.
TEST(LogTailReading, ReaderReadsOnlyTheBlocksThatHoldTheLinesAskedFor) {
    Folder folder;
    QByteArray text;
    for (int i = 0; i < 100000; ++i) text += stamped(i, "Information", "line of the log") + "\n";  // ~5 MB
    folder.write("f.log", text);
    const qint64 lineSize = stamped(0, "Information", "line of the log").size() + 1;
    ReverseLineReader reader(folder.path() + "f.log", 4096);
    QString line;
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(reader.previous(line));
    // The 50th line from the newest, 99999, is 99950.
    EXPECT_EQ(line, QString::fromUtf8(stamped(99950, "Information", "line of the log")));
    EXPECT_LE(reader.bytesRead(), 50 * lineSize + 4096);
}

// A log line may be megabytes long (a writer that crashed, a file copied in by hand). The reader keeps
// only the line's first kLineLimit bytes, cut where a character starts, and still gives it as one line.
namespace huge {

const QByteArray a = stamped(1, "Information", "backup done");
const QByteArray b = stamped(2, "Warning", "disk full");
// Its first kLineLimit - 1 bytes are ASCII; a three-byte character straddles the limit.
QByteArray line(qsizetype size) {
    QByteArray l = stamped(3, "Error", "backup of ");
    l += QByteArray(ReverseLineReader::kLineLimit - 1 - l.size(), 'x');
    l += "\xe2\x82\xac";
    // size must be at least kLineLimit + 2 so the three-byte character is whole.
    l += QByteArray(size - l.size(), 'y');
    return l;
}
// For lines built by line(), a line over the limit keeps kLineLimit - 1 bytes, since the
// three-byte character starting at that byte would cross the limit. Shorter lines stay whole.
QByteArray kept(const QByteArray& l) { return l.size() > ReverseLineReader::kLineLimit ? l.left(ReverseLineReader::kLineLimit - 1) : l; }

}  // namespace huge

TEST(LogTailReading, AHugeLineIsOneLineOfWhichOnlyTheStartIsKept) {
    // Three blocks of the page's size plus 17 bytes, so the line spans several blocks of every
    // size tried.
    const QByteArray big = huge::line(3 * ReverseLineReader::kBlockSize + 17);
    struct Case {
        const char* what;
        QByteArrayList lines;  // oldest first
        const char* end;       // after every line
        bool finalEnd;         // after the last line too
    };
    const Case cases[] = {
        {"at the start", {big, huge::a, huge::b}, "\n", true},
        {"in the middle", {huge::a, big, huge::b}, "\n", true},
        {"at the end", {huge::a, huge::b, big}, "\n", true},
        {"alone", {big}, "\n", true},
        {"CR LF", {huge::a, big, huge::b}, "\r\n", true},
        {"CR", {big, huge::a}, "\r", true},
        {"last, without a line end", {huge::a, huge::b, big}, "\n", false},
        {"before a last line without a line end", {huge::a, big, huge::b}, "\n", false},
    };
    for (const Case& c : cases) {
        QByteArray bytes = c.lines.join(c.end);
        if (c.finalEnd) bytes += c.end;
        QStringList expected;
        // Without a final line end, the last line is the unexamined piece. expected is built
        // newest first, the order previous() gives.
        for (qsizetype i = 0; i < c.lines.size() - (c.finalEnd ? 0 : 1); ++i)
            expected.prepend(QString::fromUtf8(huge::kept(c.lines[i])));
        Folder folder;
        folder.write("f.log", bytes);
        for (qint64 block : {qint64(61), qint64(4096), ReverseLineReader::kBlockSize}) {
            SCOPED_TRACE(std::string(c.what) + ", block " + std::to_string(block));
            ReverseLineReader reader(folder.path() + "f.log", block);
            QStringList lines;
            QString line;
            while (reader.previous(line)) lines << line;
            EXPECT_EQ(reader.status(), ReverseLineReader::Status::Ok);
            ASSERT_EQ(lines.size(), expected.size());
            // EXPECT_TRUE keeps a failure from printing lines of megabytes.
            for (qsizetype i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i] == expected[i]) << "line " << i;
        }
    }
}

TEST(LogTailReading, AScanCountsAHugeLineOnceAndSearchesWhatItKeeps) {
    // Twenty megabytes of one line, as a server that crashed mid-record might leave.
    const QByteArray big = huge::line(20 * 1024 * 1024);
    const QByteArray c = stamped(4, "Error", "backup failed");
    Folder folder;
    folder.write("Event.log", huge::a + "\n" + big + "\n" + huge::b + "\n" + c + "\n");
    const QString kept = QString::fromUtf8(huge::kept(big));
    const auto join = [](const QStringList& lines) { return (QStringList{LogScan::headerLine()} + lines).join('\n'); };

    // A budget of 1 gives two lines: the huge one counts as one.
    const auto budget = LogScan::scanLogs(folder.path(), filter(true, true, true, 1), [] {});
    ASSERT_EQ(budget.status, LogScan::Outcome::Status::Ok);
    EXPECT_TRUE(budget.listing == join({QString::fromUtf8(c), QString::fromUtf8(huge::b)}));
    const auto all = LogScan::scanLogs(folder.path(), filter(true, true, true, 49), [] {});
    EXPECT_TRUE(all.listing == join({QString::fromUtf8(c), QString::fromUtf8(huge::b), kept, QString::fromUtf8(huge::a)}));
    // Errors only with backup: c and the kept start of the huge line qualify, while a is an
    // Information line and stays out.
    const auto search = LogScan::scanLogs(folder.path(), filter(false, false, true, 49, "backup"), [] {});
    EXPECT_TRUE(search.listing == join({QString::fromUtf8(c), kept}));
}

// Each text of the table goes into Event.log, with other texts of the table in the other files,
// under every filter and block size. The reference runs once per filter.
TEST(LogTailReading, LogScanAgreesWithTheWholeFileReader) {
    struct Layout {
        const char* what;
        bool access, accessOld, eventOld;
    };
    const Layout layouts[] = {{"event log alone", false, false, false},
                              {"all four files", true, true, true},
                              {"old files only", false, true, true}};
    const std::vector<Text> all = texts();
    for (size_t i = 0; i < all.size(); ++i) {
        for (const Layout& l : layouts) {
            Folder folder;
            folder.write("Event.log", all[i].bytes);
            // The other files take other texts of the table, so each family mixes two kinds.
            if (l.access) folder.write("Access.log", all[(i + 3) % all.size()].bytes);
            if (l.accessOld) folder.write("Access-old.log", all[(i + 5) % all.size()].bytes);
            if (l.eventOld) folder.write("Event-old.log", all[(i + 7) % all.size()].bytes);
            for (const LogScan::Filter& f : kFilters) {
                const Scan before = counted([&](auto y) { return reference::scanLogs(folder.path(), f, y); });
                for (qint64 block : kBlockSizes) {
                    SCOPED_TRACE(std::string(all[i].what) + ", " + l.what + ", search '" + f.searchText.toStdString() +
                                 "', budget " + std::to_string(f.maxLines) + ", block " + std::to_string(block));
                    expectSame(before, counted([&](auto y) { return LogScan::scanLogs(folder.path(), f, y, block); }));
                }
            }
        }
    }
    // No Event.log.
    Folder empty;
    // Without Event.log, both must fail alike and name the same path, here with a block of 3.
    empty.write("Access.log", all[3].bytes);
    expectSame(counted([&](auto y) { return reference::scanLogs(empty.path(), kFilters[0], y); }),
               counted([&](auto y) { return LogScan::scanLogs(empty.path(), kFilters[0], y, 3); }));
}

TEST(LogTailReading, LogScanAgreesOnRandomFiles) {
    // A fixed seed makes the 300 files the same on every run; Access-old.log is left out here.
    QRandomGenerator rng(20240611);
    for (int n = 0; n < 300; ++n) {
        Folder folder;
        folder.write("Event.log", randomText(rng));
        if (rng.bounded(2)) folder.write("Access.log", randomText(rng));
        if (rng.bounded(2)) folder.write("Event-old.log", randomText(rng));
        const LogScan::Filter& f = kFilters[rng.bounded(int(std::size(kFilters)))];
        const Scan before = counted([&](auto y) { return reference::scanLogs(folder.path(), f, y); });
        for (qint64 block : {qint64(1), qint64(3), qint64(7), ReverseLineReader::kBlockSize}) {
            SCOPED_TRACE("file " + std::to_string(n) + ", block " + std::to_string(block));
            expectSame(before, counted([&](auto y) { return LogScan::scanLogs(folder.path(), f, y, block); }));
        }
    }
}

TEST(LogTailReading, LogScanAgreesAtTheSearchWindowsEdges) {
    // The window is 10,000 lines (50,000 past a budget of 1,000): files just under, at and over it.
    struct Case {
        int lines;
        qint64 maxLines;
    };
    const Case cases[] = {{9999, 49}, {10000, 49}, {10001, 49}, {10001, 2499}, {50001, 2499}};
    for (const Case& c : cases) {
        Folder folder;
        QByteArray text;
        for (int i = 0; i < c.lines; ++i)
            text += stamped(i, i % 3 ? "Information" : "Error", i == 0 || i % 997 == 0 ? "needle" : "hay") + "\n";
        folder.write("Event.log", text);
        folder.write("Event-old.log", stamped(0, "Error", "needle in the old file") + "\n");
        const LogScan::Filter f = filter(true, true, true, c.maxLines, "needle");
        const Scan before = counted([&](auto y) { return reference::scanLogs(folder.path(), f, y); });
        for (qint64 block : {qint64(7), ReverseLineReader::kBlockSize}) {
            SCOPED_TRACE(std::to_string(c.lines) + " lines, block " + std::to_string(block));
            expectSame(before, counted([&](auto y) { return LogScan::scanLogs(folder.path(), f, y, block); }));
        }
    }
}

TEST(LogTailReading, LogScanReadsOnlyTheEndOfALargeLog) {
    Folder folder;
    QByteArray text;
    // Two hundred thousand lines make about 10 MB; a plain scan needs only the last 50.
    for (int i = 0; i < 200000; ++i) text += stamped(i, "Information", "line of the log") + "\n";  // ~10 MB
    folder.write("Event.log", text);
    const auto out = LogScan::scanLogs(folder.path(), filter(true, true, true, 49), [] {});
    ASSERT_EQ(out.status, LogScan::Outcome::Status::Ok);
    // The header and 50 lines are joined by 50 line feeds.
    EXPECT_EQ(out.listing.count('\n'), 50);
    // The last 50 short lines lie in the final block, so at most two blocks are read.
    EXPECT_LE(out.bytesRead, 2 * ReverseLineReader::kBlockSize);
    // A search examines its window of 10,000 lines, and no more.
    const auto search = LogScan::scanLogs(folder.path(), filter(true, true, true, 49, "nothing"), [] {});
    // text.size() / 200000 is the mean line length, so the bound is the window's 10000 lines plus
    // one block.
    EXPECT_LE(search.bytesRead, 10000 * (text.size() / 200000) + ReverseLineReader::kBlockSize);
}

TEST(LogTailReading, SpanScanAgreesWithTheWholeFileReader) {
    const auto local = [](const char* time) {
        return QDateTime::fromString(QStringLiteral("2024-03-01 ") + time, "yyyy-MM-dd HH:mm:ss");
    };
    struct Span {
        QDateTime from, to;
        const char* search;
    };
    // A wide span; one whose open ends keep only the table's lines at seconds 2 and 3; a search; a
    // non-ASCII search; and one that ends before every stamp the table holds.
    const Span spans[] = {{local("10:00:00"), local("12:00:00"), ""},
                          {local("10:00:01"), local("10:00:04"), ""},
                          {local("10:00:00"), local("12:00:00"), "backup"},
                          {local("10:30:00"), local("11:00:00"), "\xc3\xa9"},
                          {local("09:00:00"), local("09:30:00"), ""}};
    const std::vector<Text> all = texts();
    for (size_t i = 0; i < all.size(); ++i) {
        for (bool access : {false, true}) {
            Folder folder;
            folder.write("Event.log", all[i].bytes);
            if (access) folder.write("Access.log", all[(i + 4) % all.size()].bytes);
            for (const Span& s : spans) {
                const QString search = QString::fromUtf8(s.search);
                const Scan before =
                    counted([&](auto y) { return reference::scanSpan(folder.path(), s.from, s.to, search, y); });
                for (qint64 block : kBlockSizes) {
                    SCOPED_TRACE(std::string(all[i].what) + (access ? ", with Access.log" : "") + ", " +
                                 s.from.toString().toStdString() + ", block " + std::to_string(block));
                    expectSame(before, counted([&](auto y) {
                                   return LogScan::scanSpan(folder.path(), s.from, s.to, search, y, block);
                               }));
                }
            }
        }
    }
    QRandomGenerator rng(7);
    // The random files add partial stamps, an impossible date and stray line ends.
    for (int n = 0; n < 300; ++n) {
        Folder folder;
        folder.write("Event.log", randomText(rng));
        if (rng.bounded(2)) folder.write("Access.log", randomText(rng));
        const Span& s = spans[rng.bounded(int(std::size(spans)))];
        const Scan before =
            counted([&](auto y) { return reference::scanSpan(folder.path(), s.from, s.to, s.search, y); });
        for (qint64 block : {qint64(1), qint64(5), ReverseLineReader::kBlockSize}) {
            SCOPED_TRACE("random file " + std::to_string(n) + ", block " + std::to_string(block));
            expectSame(before,
                       counted([&](auto y) { return LogScan::scanSpan(folder.path(), s.from, s.to, s.search, y, block); }));
        }
    }
}

TEST(LogTailReading, HistoryAgreesWithTheWholeFileReader) {
    // A sample of 18 tab fields holding i * 10, with the stamp in field 0 and the values of fields
    // 1 and 7 chosen by the caller.
    const auto sample = [](const char* stamp, const char* pro = "3", const char* in = "12,5") {
        QByteArrayList f;
        for (int i = 0; i < 18; ++i) f << QByteArray::number(i * 10);
        f[0] = stamp;
        f[1] = in;
        f[7] = pro;
        return f.join('\t');
    };
    const QByteArray header = "Timestamp\tNetwork KB/sec In\tNetwork KB/sec Out";
    const QByteArray a = sample("2019-06-12 10:41:23.456"), b = sample("2019-06-12 10:42:23"),
                     c = sample("2019-06-12 10:43:23", "4", "1\xc3\xa9"), d = sample("2019-06-12 10:44:23", "5");
    // The malformed case mixes an empty line, noise, a sample with non-ASCII bytes in field 1, an
    // impossible date and a line of two fields.
    std::vector<Text> files = {
        {"empty", ""},
        {"header only", header + "\n"},
        {"header without line end", header},
        {"LF", header + "\n" + a + "\n" + b + "\n" + d + "\n"},
        {"CR LF", header + "\r\n" + a + "\r\n" + b + "\r\n" + d + "\r\n"},
        {"CR", header + "\r" + a + "\r" + b + "\r" + d + "\r"},
        {"no final line end", header + "\n" + a + "\n" + b + "\n" + d},
        {"a sample as the first line", a + "\n" + b + "\n" + d + "\n"},
        {"malformed lines between", header + "\n" + a + "\n\nnoise\n" + c + "\n" + sample("2019-02-30 10:00:00") +
                                        "\n" + b + "\n1\t2\n" + d + "\n"},
        {"invalid UTF-8 and marks", "\xef\xbb\xbf" + header + "\n" + a + "\xe2\x82\n\xef\xbb\xbf" + b + "\n" + d +
                                        "\n\x80\n"},
    };
    for (const Text& t : texts()) files.push_back(t);  // lines of the event log are no samples
    for (const Text& t : files) {
        Folder folder;
        folder.write("Stats.log", t.bytes);
        // Limits from none to more than any file holds.
        for (int limit : {0, 1, 2, 3, 10000}) {
            const QString before = reference::CreateJsonFromStats(folder.path() + "Stats.log", limit);
            for (qint64 block : kBlockSizes) {
                SCOPED_TRACE(std::string(t.what) + ", limit " + std::to_string(limit) + ", block " +
                             std::to_string(block));
                EXPECT_EQ(StatsHistory::CreateJsonFromStats(folder.path() + "Stats.log", limit, {}, block), before);
            }
        }
    }
    QRandomGenerator rng(11);
    for (int n = 0; n < 300; ++n) {
        Folder folder;
        QByteArray text = header + "\n";
        const int lines = rng.bounded(0, 12);
        for (int i = 0; i < lines; ++i) {
            const QByteArray endings[] = {"\n", "\r\n", "\r"};
            // Two of every three lines are samples and the rest random text, each with a random
            // ending; a random tail without a line end may follow.
            text += (rng.bounded(3) ? sample("2019-06-12 10:41:23") : randomText(rng)) + endings[rng.bounded(3)];
        }
        if (rng.bounded(2)) text += randomText(rng);
        folder.write("Stats.log", text);
        const int limit = rng.bounded(0, 6);
        const QString before = reference::CreateJsonFromStats(folder.path() + "Stats.log", limit);
        for (qint64 block : {qint64(1), qint64(4), ReverseLineReader::kBlockSize}) {
            SCOPED_TRACE("random file " + std::to_string(n) + ", block " + std::to_string(block));
            EXPECT_EQ(StatsHistory::CreateJsonFromStats(folder.path() + "Stats.log", limit, {}, block), before);
        }
    }
    // A file that cannot be opened gives an empty string, as the reference does.
    EXPECT_EQ(StatsHistory::CreateJsonFromStats("/nonexistent/Stats.log", 10), QString());
}
