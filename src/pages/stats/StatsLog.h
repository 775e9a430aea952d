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

// A number's text as a chart script may take it: a decimal comma becomes a point and the text must
// then be a plain decimal number of finite value; nothing when it is not one.
std::optional<QString> numberText(const QString& text);
// 100 minus the number at the start of the text (0 when none), as the shortest decimal text.
QString cacheMissText(const QString& field);
// The point of one record; nothing for a line without a tab, a record of fewer than 18 fields, or a
// value (guides and the cache value included) that is not a finite number.
std::optional<Point> mapLine(const QString& line, const Guides& guides);

// What a read found.
struct Read {
    bool exists = false;    // the file was there
    bool readable = false;  // and could be read
    QString reason;         // why it could not be read, in words ("permission denied", "not a regular file")
    quint64 position = 0;   // where the next read starts: after the last line break read (what follows
                            // waits for its end), or past a line that began before what was read
    QList<Point> points;    // oldest first
    qint64 bytesRead = 0;   // of the file, by this read
};

// How much of the log one read may take. A log is outside input: a crashed server or a full disk can
// leave hundreds of megabytes without a line break.
struct Limits {
    // The most one read takes, back from the log's end; older bytes are passed over.
    qint64 tailBytes = 1024 * 1024;
    // A line at least this long is no record: it is never decoded.
    qint64 lineBytes = 64 * 1024;
};

// The initial load: the newest maxLines lines of the file, oldest first. Lines that yield no point (the
// header among them) are passed over. Only the file's end is read, through lines too long for a record;
// before one whose start lies out of reach, the records from where the read starts are read forwards,
// with what is left of the bound.
Read readNewest(const QString& path, int maxLines);
// A refresh: the newest maxLines complete lines appended since lastPosition. A file shorter than
// lastPosition has started afresh and is read from its beginning, which may hold no header. Read as the
// initial load reads, and the position never goes back, except for a file that started afresh.
Read readAppended(const QString& path, quint64 lastPosition, int maxLines, const Guides& guides,
                  const Limits& limits = {});
// The same for the initial load, with the guides.
Read readNewest(const QString& path, int maxLines, const Guides& guides, const Limits& limits = {});

}  // namespace StatsLog

Q_DECLARE_METATYPE(StatsLog::Read)
