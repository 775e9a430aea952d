#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

#include "pages/logs/ReverseLineReader.h"

// The reading and filtering behind both log lists, with no widget: the log page's scan of the four
// log files and the analysis page's scan of a time span. Both run on a task and yield between lines.
namespace LogScan {

// Severity names of several languages run together; a Type is of a severity when it is a piece of
// the word (ignoring case).
extern const QString ErrorWords;
extern const QString WarningWords;
extern const QString InformationWords;

// True when `type` is a non-empty piece of `words`, ignoring case. The scan and the list's colours
// share it, so a row is coloured as it was filtered.
bool foundIn(const QString& type, const QString& words);

// "Timestamp", "Type", "Code", "Computer", "Description" joined by tabs.
QString headerLine();
// The number of columns of a listing: the tabs of its header plus one.
int columnCount(const QString& header);
// The line separator of listings.
inline constexpr QChar kLineEnd = QLatin1Char('\n');

// The words of a search: trimmed, split at blanks; empty pieces (two blanks in a row) hold always.
QStringList searchWords(const QString& searchText);
// True when the line holds every word, literally and ignoring case, in any order.
bool matchesAll(const QString& line, const QStringList& words);

// The line budget of a popup row: its number halved, less one, truncated ("100" gives 49); held to
// the integer's range, 0 for a text that is no number.
qint64 maxLinesFor(const QString& popupRow);

struct Filter {
    QString searchText;  // as typed; empty means no search
    bool showInformation = false;
    bool showWarning = false;
    bool showError = false;
    qint64 maxLines = 0;  // per file; 0 means no budget
};

struct Outcome {
    enum class Status { Ok, EventLogMissing, ReadFailed };
    Status status = Status::Ok;
    QString listing;  // header, then the taken lines, joined by kLineEnd (only when Ok)
    QString file;     // the file that failed
    qint64 bytesRead = 0;  // of all the files together
    QString reason;   // why it could not be read, in words ("permission denied"), for ReadFailed
};

// Reads Event.log, Access.log, Access-old.log and Event-old.log from `logsFolder` (a real path ending
// in a slash) and keeps the newest lines that pass the filter. Each file is read from its end in
// blocks of `blockSize` bytes, only as far back as the lines examined. `yield` is called after every
// examined line and file, `checkpoint` before every block read (inside a line of gigabytes too); either
// may throw to stop the scan.
Outcome scanLogs(const QString& logsFolder, const Filter& filter, const std::function<void()>& yield,
                 qint64 blockSize = ReverseLineReader::kBlockSize, const std::function<void()>& checkpoint = {});

// A scan's outcome as its task's report: "UIProgress" and "result" (the listing) when it succeeded,
// otherwise "error" with "missing" or "unreadable" (the file) and "reason".
QVariantMap report(const Outcome& outcome);

// What both log lists say in place of their rows when a scan could not read the logs, from the
// scan's "error" report ("missing" or "unreadable": the file).
QString failureMessage(const QVariantMap& report);

// The instant of a log line's stamp read on its own (LogTime: its offset, else the system's zone rules, of
// a time the clock lives twice the first); invalid when it has none.
QDateTime lineTime(const QString& line);

// The lines of Event.log and Access.log in `logsFolder` whose instant lies strictly between `from` and
// `to`, to the second, and that hold every search word, newest first. A line's instant is its stamp's
// (LogTime::BackwardInstants: its own offset, else the system's zone rules and its place in the file).
// Each file is walked from its newest line and stops at its first line at or before the span's start;
// lines without a stamp are passed over. At most kSpanLimit + 1 lines are kept. A missing Event.log gives
// EventLogMissing. `yield` and `checkpoint` as for scanLogs.
inline constexpr int kSpanLimit = 10000;
Outcome scanSpan(const QString& logsFolder, const QDateTime& from, const QDateTime& to, const QString& searchText,
                 const std::function<void()>& yield, qint64 blockSize = ReverseLineReader::kBlockSize,
                 const std::function<void()>& checkpoint = {});

}  // namespace LogScan
