#pragma once
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

// Reading the server's statistics log (Stats.log): a header line, then one tab-separated record per
// statistics interval, and the mapping of one record to one point of the seven dashboard charts.
namespace StatsLog {

// The guide values of the clients, network and remote-calls charts; empty means no guide dataset.
struct Guides {
    QString clients;
    QString network;
    QString calls;
};

// One record as the charts take it: the label and each chart's values in its datasets' order.
struct Point {
    QString label;
    QStringList client;    // guide, Pro, Go, Custom Web, WebDirect, ODBC/JDBC
    QStringList ioTime;    // I/O time per call
    QStringList network;   // guide, in, out
    QStringList calls;     // guide, calls/sec, in progress, elapsed, wait
    QStringList diskWrite;
    QStringList diskRead;
    QStringList cache;     // 100 minus the hit rate
};

// The largest magnitude a chart takes: any span of two values, and the steps a chart rounds it to,
// stay finite.
inline constexpr double kLargestValue = 1e300;
// The smallest magnitude other than 0 that a chart takes. A chart steps a flat axis by a power of ten
// below its values' span, which is 0 below about 1e-322: the axis' ends are then infinities and nothing
// on it is drawn.
inline constexpr double kSmallestValue = 1e-300;
// Whether a chart can draw the value: 0, or a number of kSmallestValue to kLargestValue either way.
bool drawable(double value);
// A number's text as a chart script may take it: a decimal comma becomes a point and the text must
// then be a plain decimal number that a chart can draw (a text below a double's range is none); nothing
// when it is not one. The dashboard and the analysis chart take a value by this one rule.
std::optional<QString> numberText(const QString& text);
// 100 minus the number at the start of the text (0 when none), as the shortest decimal text.
QString cacheMissText(const QString& field);
// The point of one record; nothing for a line without a tab, a record of fewer than 18 fields, or a
// value (guides and the cache value included) that a chart cannot draw.
std::optional<Point> mapLine(const QString& line, const Guides& guides);

// What lines that are no records may have hidden from a read: the records behind them, when the read
// took such lines in their place, or could not make sure where a line too long for a record starts, or
// its bound ran out.
enum class Hidden {
    None,
    Older,  // only records older than every one the read found
    Some,   // records the read found none of, or that may be newer than some it found
};
// What the dashboard's message line says of it; empty for None.
QString hiddenMessage(Hidden hidden);

// What a read found.
struct Read {
    bool exists = false;    // the file was there
    bool readable = false;  // and could be read
    QString reason;         // why it could not be read, in words ("permission denied", "not a regular file")
    quint64 position = 0;   // where the next read starts: after the last line end read (what follows
                            // waits for its end), or past a text one read could not hold, or past the rest
                            // of a line that began before what was read
    QByteArray head;        // the log's first bytes as last read: a log that no longer begins with them
                            // has started afresh
    Hidden hidden = Hidden::None;  // what lines that are no records may have hidden from it
    QList<Point> points;    // oldest first
    qint64 bytesRead = 0;   // of the file, by this read
};

// How much of the log one read may take. A log is outside input: a crashed server or a full disk can
// leave hundreds of megabytes without a line end.
struct Limits {
    // The most one read takes, all told; a text after the last line end at least this long is passed over.
    qint64 tailBytes = 1024 * 1024;
    // A line at least this long is no record: it is never decoded, nor read through.
    qint64 lineBytes = 64 * 1024;
    // What a read keeps of the log's start, to tell a log that started afresh.
    qint64 headBytes = 512;
};

// The initial load: the newest maxLines lines of the file, oldest first. A line that yields no point
// gives none but keeps its place among them; when such lines other than the log's first (its header)
// took the place of records that lie behind them, the read says so (Read::hidden). Only the file's end is
// read, back from it line by line; a line or a run of NULs too long for a record is passed over without
// being read through when the bound cannot hold it, so the records before it are read whatever its
// length.
Read readNewest(const QString& path, int maxLines);
// The same for the initial load, with the guides.
Read readNewest(const QString& path, int maxLines, const Guides& guides, const Limits& limits = {});
// A refresh: the newest maxLines complete lines appended since lastPosition, read as the initial load
// reads. A file shorter than lastPosition, or whose start is no longer `head` (the head of the last read),
// has started afresh and is read from its beginning, which may hold no header. The position never goes
// back, except for a file that started afresh.
Read readAppended(const QString& path, quint64 lastPosition, const QByteArray& head, int maxLines,
                  const Guides& guides, const Limits& limits = {});
// The same when the log's start is not known: only a file shorter than lastPosition has started afresh.
Read readAppended(const QString& path, quint64 lastPosition, int maxLines, const Guides& guides,
                  const Limits& limits = {});

}  // namespace StatsLog

Q_DECLARE_METATYPE(StatsLog::Read)
