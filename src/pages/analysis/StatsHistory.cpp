#include "pages/analysis/StatsHistory.h"

#include "pages/logs/LogTime.h"
#include "pages/logs/ReverseLineReader.h"
#include "pages/stats/StatsLog.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace StatsHistory {

namespace {

// Appends a value of the log as the page may read it; false when it is no number that a chart can draw,
// which the dashboard does not take either: one rule for both (StatsLog::numberText).
bool appendNumber(QString& out, QStringView value) {
    // Most values are whole numbers of a few digits without a leading zero: valid as they stand.
    const bool digits = !value.isEmpty() && value.size() <= 15 && std::all_of(value.begin(), value.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    if (digits && (value.size() == 1 || value[0] != QLatin1Char('0'))) {
        out += value;
        return true;
    }
    const std::optional<QString> number = StatsLog::numberText(value.toString());
    if (!number) return false;
    static const QRegularExpression json(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?$"));
    // Other number forms (a bare point, a plus) are written out anew.
    out += json.match(*number).hasMatch() ? *number : QString::number(number->toDouble(), 'g', 15);
    return true;
}

}  // namespace

QString numberText(const QString& value) {
    QString out;
    return appendNumber(out, value) ? out : QString();
}

QString CreateJsonFromStats(const QString& path, int limit, const std::function<void()>& yield, qint64 blockSize) {
    const History history = readHistory(path, limit, yield, blockSize);
    return history.status == ReverseLineReader::Status::Ok ? history.data : QString();
}

QString failureMessage(const History& history, const QString& path) {
    if (history.status == ReverseLineReader::Status::Missing)
        return QStringLiteral("No statistics log was found at %1.").arg(path);
    return QStringLiteral("cannot read Stats.log (%1)").arg(history.reason);
}

History readHistory(const QString& path, int limit, const std::function<void()>& yield, qint64 blockSize,
                    const std::function<void()>& checkpoint) {
    History history;
    // From the file's end: only the blocks that hold the rows charted are read.
    ReverseLineReader reader(path, blockSize, checkpoint);
    const auto failed = [&] {
        history.status = reader.status();
        history.reason = reader.failureReason();
        return history;
    };
    if (reader.status() != ReverseLineReader::Status::Ok) return failed();
    struct Column {
        const char* literal;
        int position;
    };
    static const Column columns[] = {
        {"{'Pro': ", 7},           {", 'Go': ", 17},          {", 'IOIn': ", 1},
        {", 'IOOut': ", 2},        {", 'CallsSec': ", 12},    {", 'CallsInProgress': ", 13},
        {", 'ElapsedTimeCall': ", 14}, {", 'WaitTimeCall': ", 15}, {", 'CustomWeb' : ", 11},
        {" , 'WebDirect' : ", 10}, {" , 'ODBC' : ", 9},
    };
    QStringList rows;
    QString line;
    LogTime::SystemZone zone;
    LogTime::BackwardInstants instants(zone, reader.modified());
    // From the last line before the final line end down to the first line after the header.
    while (rows.size() < limit && reader.previous(line) && !reader.atStart()) {
        if (yield) yield();
        // Every stamped line tells where the clock was, also one that is no whole sample.
        const std::optional<LogTime::Stamp> stamp = LogTime::readStamp(line);
        if (!stamp) continue;
        const qint64 at = instants.instant(*stamp);
        const QList<QStringView> fields = QStringView(line).split(u'\t');
        if (fields.size() < 18) continue;
        QString row;
        row.reserve(260);
        bool valid = true;
        for (const Column& c : columns) {
            row += QLatin1String(c.literal);
            if (!appendNumber(row, fields[c.position])) {
                valid = false;
                break;
            }
        }
        if (!valid) continue;
        // "yyyy-MM-ddTHH:mm:ssZ", the record's wall clock, and the offset that makes it the record's instant.
        row += QLatin1String(" ,'date' : '");
        row += QStringView(line).left(10);
        row += QLatin1Char('T');
        row += QStringView(line).mid(11, 8);
        row += QLatin1String("Z', 'offset' : ");
        row += QString::number(stamp->wall - at);
        row += QLatin1String("},");
        rows.append(row);
    }
    if (reader.status() != ReverseLineReader::Status::Ok) return failed();
    // Megabytes of rows: one allocation, not one per doubling.
    qsizetype size = 2;
    for (const QString& r : rows) size += r.size();
    QString out;
    out.reserve(size);
    out += QLatin1Char('[');
    for (qsizetype i = rows.size() - 1; i >= 0; --i) out += rows[i];
    out += QLatin1Char(']');
    history.data = out;
    return history;
}

void appendPageData(QByteArray& out, const QString& data) {
    // Megabytes of rows: converted in one pass, straight into the page.
    const qsizetype start = out.size();
    out.reserve(start + data.size() + 2);
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char16_t c = data[i].unicode();
        if (c == u'\'')
            out += '"';
        else if (c == u'<')
            out += "\\u003c";
        else if (c < 0x80)
            out += char(c);
        else {
            const qsizetype n = (QChar::isHighSurrogate(c) && i + 1 < data.size()) ? 2 : 1;
            out += QStringView(data).mid(i, n).toUtf8();
            i += n - 1;
        }
    }
    if (out.size() - start >= 2 && out.endsWith(",]")) out.remove(out.size() - 2, 1);
}

QByteArray pageData(const QString& data) {
    QByteArray out;
    appendPageData(out, data);
    return out;
}

QDateTime stampTime(const QString& stamp, LogTime::Pass pass) {
    const std::optional<LogTime::Stamp> s = stamp.size() == 19 ? LogTime::readStamp(stamp) : std::nullopt;
    if (!s) return {};
    LogTime::SystemZone zone;
    return QDateTime::fromSecsSinceEpoch(LogTime::instantOf(zone, *s, pass), Qt::UTC);
}

QDateTime utcTime(const QString& sqlText) {
    const std::optional<LogTime::Stamp> s = sqlText.size() == 19 ? LogTime::readStamp(sqlText) : std::nullopt;
    if (!s) return {};
    return QDateTime::fromSecsSinceEpoch(s->wall, Qt::UTC);
}

Message parseTitle(const QString& title) {
    Message m;
    const qsizetype hash = title.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        const QString name = title.left(hash);
        const QString value = title.mid(hash + 1);
        if (value != QLatin1String("true") && value != QLatin1String("false")) return m;
        for (const Series& s : kSeries)
            if (name == QLatin1String(s.name)) {
                m.kind = Message::Kind::Series;
                m.preference = QLatin1String(s.preference);
                m.value = value;
            }
        return m;
    }
    static const QRegularExpression zoom(QStringLiteral(
        "^(\\d{4}-\\d{2}-\\d{2})T(\\d{2}:\\d{2}:\\d{2})\\.\\d{3}Z@(\\d{4}-\\d{2}-\\d{2})T(\\d{2}:\\d{2}:\\d{2})\\.\\d{3}Z$"));
    const QRegularExpressionMatch z = zoom.match(title);
    if (!z.hasMatch()) return m;
    const QString from = z.captured(1) + QLatin1Char(' ') + z.captured(2);
    const QString to = z.captured(3) + QLatin1Char(' ') + z.captured(4);
    // Real dates and times, which the logs' stamps are.
    if (!utcTime(from).isValid() || !utcTime(to).isValid()) return m;
    m.kind = Message::Kind::Zoom;
    m.from = from;
    m.to = to;
    return m;
}

bool isSpan(const QString& datefrom, const QString& dateto) {
    return !datefrom.startsWith(QLatin1String("1970-01-01")) && datefrom != dateto;
}

QString visibility(const QString& stored) {
    return stored == QLatin1String("false") ? QStringLiteral("false") : QStringLiteral("true");
}

}  // namespace StatsHistory
