#pragma once
#include <QDateTime>
#include <QString>
#include <functional>

#include "pages/logs/LogTime.h"
#include "pages/logs/ReverseLineReader.h"

// The history of the server's statistics log as the analysis chart reads it, and the messages that
// the chart page sends back through its document title.
namespace StatsHistory {

// The newest `limit` valid lines of Stats.log at `path`, oldest first, as the chart's data text:
// "[" + one "{'Pro': 3, ... ,'date' : '2019-06-12T10:41:23Z', 'offset' : 7200}," per line + "]". The date
// is the record's wall clock; the offset (seconds east of UTC) makes it the record's instant, from the
// stamp's own offset or else the system's zone rules and the record's place in the file (LogTime). A line
// that is not a whole sample (fewer than 18 fields, no time stamp, a value no chart can draw) is passed
// over and not counted. The empty text when the file cannot be read. The file is read from its end in blocks
// of `blockSize` bytes, only as far back as the rows need; `yield`, when given, is called before each
// line and may throw to stop the reading.
QString CreateJsonFromStats(const QString& path, int limit, const std::function<void()>& yield = {},
                            qint64 blockSize = ReverseLineReader::kBlockSize);

// The same, with what kept the file from being read. `checkpoint`, when given, is called before every
// block read (inside a line of gigabytes too) and may throw to stop the reading.
struct History {
    ReverseLineReader::Status status = ReverseLineReader::Status::Ok;
    QString reason;  // Failed: why, in words ("permission denied")
    QString data;    // Ok: the chart's data text
};
History readHistory(const QString& path, int limit, const std::function<void()>& yield = {},
                    qint64 blockSize = ReverseLineReader::kBlockSize, const std::function<void()>& checkpoint = {});
// What the page says in place of the chart when the history at `path` could not be read.
QString failureMessage(const History& history, const QString& path);

// The history data text as the chart page reads it: JSON in UTF-8, placed in the page as data that is
// never run. The rows' single quotes become double quotes (the text holds no other quote) and the last
// row's trailing comma goes. A "<", which the text never holds, is escaped, so the text cannot end the
// element it sits in. Appended to `out`.
void appendPageData(QByteArray& out, const QString& data);
QByteArray pageData(const QString& data);

// A value of the log as the page may read it: a JSON number, taken as the dashboard takes it
// (StatsLog::numberText: a decimal comma is a point, and the number one that a chart can draw). Empty when
// the text is no such number.
QString numberText(const QString& value);

// The series of the chart, by legend name, with their visibility preference.
struct Series {
    const char* name;
    const char* preference;
};
inline constexpr Series kSeries[] = {
    {"Pro", "visiblePro"},
    {"Go", "visibleGo"},
    {"ODBC", "visibleODBC"},
    {"Custom Web", "visibleCustomWeb"},
    {"Web Direct", "visibleWebDirect"},
    {"Network In", "visibleNetworkIn"},
    {"Network Out", "visibleNetworkOut"},
    {"Calls/Sec", "visibleCallsSec"},
    {"Calls In Progress", "visibleCallsInProgress"},
    {"Elapsed Time", "visibleElapsedTime"},
    {"Wait Time", "visibleWaitTime"},
};

// A title that the chart page set. Anything that is not exactly one of the two messages is None.
struct Message {
    enum class Kind { None, Series, Zoom };
    Kind kind = Kind::None;
    QString preference;  // Series: the preference key
    QString value;       // Series: "true" or "false"
    QString from;        // Zoom: the instants of the view's ends in UTC, "yyyy-MM-dd HH:mm:ss"
    QString to;
};
Message parseTitle(const QString& title);

// The instant that a stamp of the logs ("yyyy-MM-dd HH:mm:ss", wall-clock time) names by the system's zone
// rules, by which the server writes them: of a time the clock lives twice, the reading of the given pass;
// of one that it skips, the time read with the offset in force before the change. The same whatever was
// converted before. Invalid (in UTC) when the text is no stamp.
QDateTime stampTime(const QString& stamp, LogTime::Pass pass = LogTime::Pass::First);
// A zoom's UTC end as a date-time; invalid when the text is not one.
QDateTime utcTime(const QString& sqlText);
// A zoom leaves a span when its ends differ and it does not start on 1 January 1970.
bool isSpan(const QString& datefrom, const QString& dateto);
// A visibility preference as the page takes it: "false" stays, anything else is "true".
QString visibility(const QString& stored);

}  // namespace StatsHistory
