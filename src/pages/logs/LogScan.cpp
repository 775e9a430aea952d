/*
 * Reads the server's logs newest line first and turns them into a listing: a header line, then
 * tab-separated records joined by kLineEnd. scanLogs serves the log viewer by walking Event.log,
 * Access.log, Access-old.log and Event-old.log in that order. It keeps lines by severity switches
 * and search words under a per-file line budget, and it skips an old file once its current file
 * has ended on that budget. scanSpan instead takes from the two current files the lines whose
 * stamps fall in a time span and merges them newest first. report and failureMessage turn an
 * Outcome into the map the page receives and the text it shows on failure.
 */
#include "pages/logs/LogScan.h"

#include "pages/logs/LogTime.h"
#include "pages/logs/ReverseLineReader.h"

#include <QFileInfo>

#include <cmath>
#include <limits>
#include <vector>

namespace LogScan {

// Each list is one string searched as a whole: foundIn accepts a Type that occurs anywhere in it,
// ignoring case.
const QString ErrorWords = QStringLiteral("errorerreurfehlerverwechslungsbagliofel");
const QString WarningWords = QStringLiteral("warningavertissementsavvertimentowarnungvarning");
const QString InformationWords = QStringLiteral("informationsnyheternotizieinformazioniinformazione");

bool foundIn(const QString& type, const QString& words) {
    // An empty Type matches nothing, although an empty string is contained in every text.
    return !type.isEmpty() && words.contains(type, Qt::CaseInsensitive);
}

QString headerLine() {
    return QStringLiteral("Timestamp\tType\tCode\tComputer\tDescription");
}

// Tabs plus one: the header line has four tabs and so five columns, the UIProgress value the page
// loads with.
int columnCount(const QString& header) { return int(header.count(QLatin1Char('\t'))) + 1; }

QStringList searchWords(const QString& searchText) {
    // Split at single spaces, and the empty pieces that runs of spaces leave are removed, so "a
    // b" gives two words.
    QStringList words = searchText.trimmed().split(QLatin1Char(' '));
    words.removeAll(QString());
    return words;
}

bool matchesAll(const QString& line, const QStringList& words) {
    // Every word must occur somewhere in the whole line, in any order and any case; an empty list
    // matches every line.
    for (const QString& w : words)
        if (!line.contains(w, Qt::CaseInsensitive)) return false;
    return true;
}

qint64 maxLinesFor(const QString& popupRow) {
    bool ok = false;
    const double n = popupRow.toDouble(&ok);
    // Text that is no number, or NaN, gives 0, which scanLogs reads as no limit.
    if (!ok || std::isnan(n)) return 0;
    // Half the popup's number, less one, is the budget per file: "100" gives 49 and "10000" gives
    // 4999. As scanLogs stops after the line that passes the budget, each file adds up to budget +
    // 1 lines.
    const double budget = n / 2.0 - 1.0;
    // A budget beyond the integer's range is as good as its end.
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    // Converting a double beyond qint64 into it is undefined, so both ends are clamped before the
    // cast.
    if (budget >= kLimit) return std::numeric_limits<qint64>::max();
    if (budget < -kLimit) return std::numeric_limits<qint64>::min();
    // The cast truncates toward zero, so a budget of 49.5 would give 49.
    return qint64(budget);
}

namespace {

// Whether a Type passes the switches. A log holds a handful of Type texts, so the answers for the
// last few are kept and the word lists are searched once per text, not once per line.
class SeverityTest {
public:
    explicit SeverityTest(const Filter& filter) : filter_(filter) {}
    bool taken(QStringView type) {
        // A kept answer is returned without searching the word lists.
        for (const Known& k : known_)
            if (k.type == type) return k.taken;
        const QString text = type.toString();
        const bool taken = (filter_.showError && foundIn(text, ErrorWords)) ||
                           (filter_.showInformation && foundIn(text, InformationWords)) ||
                           (filter_.showWarning && foundIn(text, WarningWords));
        // With 8 answers kept, the oldest is dropped, so the eight most recently added Types
        // remain.
        if (known_.size() == kKept) known_.erase(known_.begin());
        known_.push_back({text, taken});
        return taken;
    }

private:
    struct Known {
        QString type;
        bool taken;
    };
    static constexpr size_t kKept = 8;
    // Held by reference: the Filter must outlive the test, as it does within scanLogs.
    const Filter& filter_;
    std::vector<Known> known_;
};

}  // namespace

Outcome scanLogs(const QString& logsFolder, const Filter& filter, const std::function<void()>& yield,
                 qint64 blockSize, const std::function<void()>& checkpoint) {
    Outcome out;
    struct Step {
        QString name;
        int family;  // 0 Event, 1 Access
        bool current;
    };
    // Each current file comes before its old one, so a family's old file is reached only after its
    // current file has had the chance to set cut.
    const Step steps[] = {{QStringLiteral("Event.log"), 0, true},
                          {QStringLiteral("Access.log"), 1, true},
                          {QStringLiteral("Access-old.log"), 1, false},
                          {QStringLiteral("Event-old.log"), 0, false}};
    // One flag per family, 0 Event and 1 Access, set when the current file ends on the line budget
    // or on the search window.
    bool cut[2] = {false, false};
    const bool searching = !filter.searchText.isEmpty();
    const QStringList words = searchWords(filter.searchText);
    const bool anySwitch = filter.showError || filter.showInformation || filter.showWarning;
    // The search window grows with the budget: "1000" gives 499 and a window of 10000 lines, while
    // "5000" gives 2499 and a window of 50000.
    const qint64 window = filter.maxLines > 1000 ? 50000 : 10000;
    SeverityTest severities(filter);
    QStringList taken;

    for (const Step& step : steps) {
        // A skipped step still yields once, so a checkpoint is reached between steps.
        if (!step.current && cut[step.family]) {
            yield();
            continue;
        }
        const QString path = logsFolder + step.name;
        // Newest line first, from the file's end: only the blocks that hold the lines examined are read.
        ReverseLineReader reader(path, blockSize, checkpoint);
        if (reader.status() == ReverseLineReader::Status::Missing) {
            // Only a missing Event.log ends the scan; any other missing file is passed over.
            if (step.name == QLatin1String("Event.log")) {
                out.status = Outcome::Status::EventLogMissing;
                out.file = path;
                return out;
            }
            yield();
            continue;
        }
        // count restarts at 0 for each file, so the budget limits each file, not the listing.
        qint64 count = 0;
        qint64 examined = 0;
        QString line;
        // With a search, only the newest `window` lines are examined; a current file that has as many
        // keeps its old file out.
        while (!(searching && examined == window) && reader.previous(line)) {
            ++examined;
            bool take = false;
            // A line without a tab has no Type field: it is no log record.
            const qsizetype tab = line.indexOf(QLatin1Char('\t'));
            const bool skip = tab < 0;
            if (anySwitch && !skip) {
                const qsizetype next = line.indexOf(QLatin1Char('\t'), tab + 1);
                // The Type is the text between the first and second tab, or up to the line's end
                // when there is no second tab: "t\tError\tx" gives "Error".
                take = severities.taken(QStringView(line).mid(tab + 1, next < 0 ? -1 : next - tab - 1));
            }
            // With a search, a line needs every word and, when any switch is on, a passing Type;
            // with no switch on, the words alone decide. With neither a switch nor a search, take
            // stays false and no line is kept.
            if (!skip && searching) take = matchesAll(line, words) && (take || !anySwitch);
            if (!skip && take) {
                taken.append(line);
                ++count;
                // The line that passes the budget is already appended, so a budget of 49 stops
                // with 50 lines from this file; 0 means no limit.
                if (filter.maxLines != 0 && count > filter.maxLines) {
                    // Only a current file sets cut; an old file that hits its budget has no later
                    // file of its family to hold back.
                    if (step.current) cut[step.family] = true;
                    break;
                }
            }
            // Yields once per line examined, whether kept or not.
            yield();
        }
        // Bytes are counted even for a file whose read failed, before the failure is returned.
        out.bytesRead += reader.bytesRead();
        if (reader.status() == ReverseLineReader::Status::Failed) {
            out.status = Outcome::Status::ReadFailed;
            out.file = path;
            out.reason = reader.failureReason();
            return out;
        }
        // A search that used the full window in a current file keeps its old file out, as the
        // budget does.
        if (searching && examined == window && step.current) cut[step.family] = true;
        yield();
    }
    // The header goes first, so the listing's first line is the heading row that setContent
    // expects.
    taken.prepend(headerLine());
    out.listing = taken.join(kLineEnd);
    return out;
}

QVariantMap report(const Outcome& outcome) {
    switch (outcome.status) {
        case Outcome::Status::Ok:
            // Success carries the column count under UIProgress, which the page takes as its mark
            // of success.
            return {{"UIProgress", columnCount(headerLine())}, {"result", outcome.listing}};
        case Outcome::Status::EventLogMissing:
            return {{"error", 0}, {"missing", outcome.file}};
        case Outcome::Status::ReadFailed:
            break;
    }
    // ReadFailed falls through to here, with the file's path and the reader's reason.
    return {{"error", 0}, {"unreadable", outcome.file}, {"reason", outcome.reason}};
}

QString failureMessage(const QVariantMap& report) {
    // A missing file is named by its full path; an unreadable one by its file name only, with the
    // reason in parentheses.
    if (report.contains("missing"))
        return QStringLiteral("No event log was found at %1.").arg(report.value("missing").toString());
    return QStringLiteral("cannot read %1 (%2)")
        .arg(QFileInfo(report.value("unreadable").toString()).fileName(), report.value("reason").toString());
}

QDateTime lineTime(const QString& line) {
    const std::optional<LogTime::Stamp> stamp = LogTime::readStamp(line);
    // A line without a readable stamp gives an invalid QDateTime.
    if (!stamp) return {};
    LogTime::SystemZone zone;
    // The stamp's wall-clock time becomes an instant in the system's zone and is returned in UTC.
    return QDateTime::fromSecsSinceEpoch(LogTime::instantOf(zone, *stamp), Qt::UTC);
}

Outcome scanSpan(const QString& logsFolder, const QDateTime& from, const QDateTime& to, const QString& searchText,
                 const std::function<void()>& yield, qint64 blockSize, const std::function<void()>& checkpoint) {
    Outcome out;
    // Both ends and every line are instants, to the second: the wall clock's text is out of order in the hour
    // that it lives twice.
    const qint64 start = from.toSecsSinceEpoch(), end = to.toSecsSinceEpoch();
    const QStringList words = searchWords(searchText);
    // As in scanLogs, a non-empty text of spaces only counts as a search with no words, which
    // matches every line.
    const bool searching = !searchText.isEmpty();
    LogTime::SystemZone zone;
    struct Taken {
        QString line;
        qint64 at;
    };
    // One list per file, Event then Access, each newest first with each line's instant.
    QList<Taken> perFile[2];
    const QString names[2] = {QStringLiteral("Event.log"), QStringLiteral("Access.log")};
    for (int f = 0; f < 2; ++f) {
        const QString path = logsFolder + names[f];
        ReverseLineReader reader(path, blockSize, checkpoint);
        // Only the Event log must exist; a missing Access log leaves its list empty.
        if (reader.status() == ReverseLineReader::Status::Missing) {
            if (f == 0) {
                out.status = Outcome::Status::EventLogMissing;
                out.file = path;
                return out;
            }
            continue;
        }
        // Turns stamps into instants from the file's modification time and the lines as the reader
        // yields them, newest first.
        LogTime::BackwardInstants instants(zone, reader.modified());
        QString line;
        while (reader.previous(line)) {
            // A line with no stamp is neither kept nor ends the walk.
            if (const std::optional<LogTime::Stamp> stamp = LogTime::readStamp(line)) {
                const qint64 at = instants.instant(*stamp);
                // The walk goes back in time: every line before one from before the span is older still.
                if (at <= start) break;
                // Both ends are excluded: a line at exactly from, or exactly to, is not taken.
                if (at < end && (!searching || matchesAll(line, words))) {
                    perFile[f].append({line, at});
                    // Stops once a file holds kSpanLimit + 1 lines.
                    if (perFile[f].size() > kSpanLimit) break;
                }
            }
            yield();
        }
        out.bytesRead += reader.bytesRead();
        if (reader.status() == ReverseLineReader::Status::Failed) {
            out.status = Outcome::Status::ReadFailed;
            out.file = path;
            out.reason = reader.failureReason();
            return out;
        }
    }
    // Both lists run newest first; merge them the same way.
    QStringList taken;
    taken.reserve(perFile[0].size() + perFile[1].size() + 1);
    taken.append(headerLine());
    qsizetype a = 0, b = 0;
    // The header counts in taken, so the merge stops after kSpanLimit + 1 lines below it.
    while ((a < perFile[0].size() || b < perFile[1].size()) && taken.size() <= kSpanLimit + 1) {
        // The Event line is taken when Access is used up or when the Event instant is the same or
        // newer, so ties go to Event.
        const bool fromEvent = b >= perFile[1].size() || (a < perFile[0].size() && perFile[0][a].at >= perFile[1][b].at);
        taken.append(fromEvent ? perFile[0][a++].line : perFile[1][b++].line);
    }
    out.listing = taken.join(kLineEnd);
    return out;
}

}  // namespace LogScan
