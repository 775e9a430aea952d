#include "pages/analysis/StatsHistory.h"

#include "pages/logs/ReverseLineReader.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace StatsHistory {

QString numberText(const QString& value, bool decimalComma) {
    // Most values are whole numbers without a leading zero: valid as they stand.
    const bool digits = !value.isEmpty() && std::all_of(value.begin(), value.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    if (digits && (value.size() == 1 || value[0] != QLatin1Char('0'))) return value;
    QString v = value;
    if (decimalComma) v.replace(QLatin1Char(','), QLatin1Char('.'));
    static const QRegularExpression json(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?$"));
    if (json.match(v).hasMatch()) return v;
    // Other number forms (leading zeros, a bare point) are written out anew; anything else is refused.
    static const QRegularExpression loose(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!loose.match(v).hasMatch()) return {};
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return {};
    return QString::number(d, 'g', 15);
}

namespace {

// "yyyy-MM-ddTHH:mm:ssZ" from a stamp whose first 19 characters are a real date and time.
QString dateText(const QString& field) {
    const QDateTime t = utcTime(field.left(19));
    if (!t.isValid()) return {};
    return field.left(10) + QLatin1Char('T') + field.mid(11, 8) + QLatin1Char('Z');
}

}  // namespace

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
    // From the last line before the final line end down to the first line after the header.
    while (rows.size() < limit && reader.previous(line) && !reader.atStart()) {
        if (yield) yield();
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 18) continue;
        const QString date = dateText(fields[0]);
        if (date.isEmpty()) continue;
        QString row;
        bool valid = true;
        for (const Column& c : columns) {
            const QString value = numberText(fields[c.position], c.position == 1 || c.position == 2);
            if (value.isEmpty()) {
                valid = false;
                break;
            }
            row += QLatin1String(c.literal) + value;
        }
        if (!valid) continue;
        row += QStringLiteral(" ,'date' : '") + date + QStringLiteral("'},");
        rows.append(row);
    }
    if (reader.status() != ReverseLineReader::Status::Ok) return failed();
    QString out = QStringLiteral("[");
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

QDateTime utcTime(const QString& sqlText) {
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
    if (!form.match(sqlText).hasMatch()) return {};
    const QDate d = QDate::fromString(sqlText.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime t = QTime::fromString(sqlText.mid(11), QStringLiteral("HH:mm:ss"));
    if (!d.isValid() || !t.isValid()) return {};
    return QDateTime(d, t, Qt::UTC);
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
    if (!utcTime(from).isValid() || !utcTime(to).isValid()) return m;
    m.kind = Message::Kind::Zoom;
    m.datefrom = from;
    m.dateto = to;
    return m;
}

bool isSpan(const QString& datefrom, const QString& dateto) {
    return !datefrom.startsWith(QLatin1String("1970-01-01")) && datefrom != dateto;
}

QString visibility(const QString& stored) {
    return stored == QLatin1String("false") ? QStringLiteral("false") : QStringLiteral("true");
}

}  // namespace StatsHistory
