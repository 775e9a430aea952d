#include "pages/stats/StatsLog.h"

#include <QFile>
#include <QRegularExpression>
#include <cmath>

namespace StatsLog {
namespace {

constexpr int kFields = 18;
// Appended bytes beyond which a refresh reads the log's tail instead.
constexpr quint64 kTailReadFrom = 1024 * 1024;

// Splits text at CR LF, CR or LF.
QStringList splitLines(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t.split(QLatin1Char('\n'));
}

qsizetype lastBreak(const QByteArray& data) { return std::max(data.lastIndexOf('\n'), data.lastIndexOf('\r')); }

// The complete lines of `data` (what follows its last line break is left out), optionally without the
// first, then the newest maxLines of them.
QStringList completeLines(const QByteArray& data, bool dropFirst, int maxLines) {
    const qsizetype end = lastBreak(data);
    if (end < 0) return {};
    QStringList lines = splitLines(QString::fromUtf8(data.constData(), end));
    if (dropFirst && !lines.isEmpty()) lines.removeFirst();
    if (maxLines <= 0) return {};
    if (lines.size() > maxLines) lines = lines.mid(lines.size() - maxLines);
    return lines;
}

QList<Point> pointsOf(const QStringList& lines, const Guides& guides) {
    QList<Point> points;
    for (const QString& line : lines)
        if (std::optional<Point> p = mapLine(line, guides)) points.append(*p);
    return points;
}

}  // namespace

std::optional<QString> numberText(const QString& text) {
    static const QRegularExpression kNumber(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
    QString t = text;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    if (!kNumber.match(t).hasMatch()) return std::nullopt;
    // Beyond the range of a double, a script reads the text as an infinity, which no chart can draw.
    if (!std::isfinite(t.toDouble())) return std::nullopt;
    // A leading zero would make a script read the digits as octal.
    const qsizetype digits = (t.startsWith('+') || t.startsWith('-')) ? 1 : 0;
    qsizetype k = digits;
    while (k + 1 < t.size() && t.at(k) == QLatin1Char('0') && t.at(k + 1).isDigit()) ++k;
    if (k > digits) t.remove(digits, k - digits);
    return t;
}

QString cacheMissText(const QString& field) {
    static const QRegularExpression kLeading(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?"));
    QString t = field;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    const QRegularExpressionMatch m = kLeading.match(t);
    const double hit = m.hasMatch() ? m.captured(0).toDouble() : 0.0;
    const double miss = 100.0 - hit;
    if (miss == std::floor(miss) && std::fabs(miss) < 1e15) return QString::number(qint64(miss));
    return QString::number(miss, 'g', 15);
}

std::optional<Point> mapLine(const QString& line, const Guides& guides) {
    if (!line.contains(QLatin1Char('\t'))) return std::nullopt;
    const QStringList f = line.split(QLatin1Char('\t'));
    if (f.size() < kFields) return std::nullopt;
    bool valid = true;
    auto value = [&](const QString& text) {
        const std::optional<QString> n = numberText(text);
        if (!n) valid = false;
        return n.value_or(QString());
    };
    Point p;
    p.label = f.at(0).mid(11, 8);
    if (!guides.clients.isEmpty()) p.client << value(guides.clients);
    p.client << value(f.at(7)) << value(f.at(17)) << value(f.at(11)) << value(f.at(10)) << value(f.at(9));
    p.ioTime << value(f.at(16));
    if (!guides.network.isEmpty()) p.network << value(guides.network);
    p.network << value(f.at(1)) << value(f.at(2));
    if (!guides.calls.isEmpty()) p.calls << value(guides.calls);
    p.calls << value(f.at(12)) << value(f.at(13)) << value(f.at(14)) << value(f.at(15));
    p.diskWrite << value(f.at(4));
    p.diskRead << value(f.at(3));
    p.cache << value(cacheMissText(f.at(5)));
    if (!valid) return std::nullopt;
    return p;
}

Read readNewest(const QString& path, int maxLines, const Guides& guides) {
    Read r;
    QFile f(path);
    if (!f.exists()) return r;
    r.exists = true;
    if (!f.open(QIODevice::ReadOnly)) return r;
    const qint64 size = f.size();
    // Read the tail in growing steps until it holds enough lines, or the whole file.
    qint64 chunk = 64 * 1024;
    QByteArray data;
    qint64 from = 0;
    for (;;) {
        from = std::max<qint64>(0, size - chunk);
        if (!f.seek(from)) return r;
        data = f.read(size - from);
        if (data.size() != size - from) return r;
        if (from == 0 || data.count('\n') + data.count('\r') > qint64(maxLines) * 2 + 2) break;
        chunk *= 4;
    }
    r.readable = true;
    const qsizetype end = lastBreak(data);
    r.position = end < 0 ? quint64(from) : quint64(from + end + 1);
    if (from > 0) {
        // The first line of the tail may be cut: start after its break.
        qsizetype firstBreak = data.indexOf('\n');
        const qsizetype cr = data.indexOf('\r');
        if (cr >= 0 && (firstBreak < 0 || cr < firstBreak)) firstBreak = cr;
        data = data.mid(firstBreak + 1);
    }
    r.points = pointsOf(completeLines(data, from == 0, maxLines), guides);
    return r;
}

Read readNewest(const QString& path, int maxLines) { return readNewest(path, maxLines, Guides()); }

Read readAppended(const QString& path, quint64 lastPosition, int maxLines, const Guides& guides) {
    Read r;
    r.position = lastPosition;
    QFile f(path);
    if (!f.exists()) return r;
    r.exists = true;
    if (!f.open(QIODevice::ReadOnly)) return r;
    const quint64 size = quint64(f.size());
    // A file shorter than what was read has started afresh.
    const quint64 start = size < lastPosition ? 0 : lastPosition;
    // From the beginning, or after a long wait (charts nobody saw, a machine that slept), only the newest
    // lines count: read the tail, as the initial load does, rather than everything appended. A megabyte
    // holds thousands of records, more than a chart keeps.
    if (start == 0 || size - start > kTailReadFrom) {
        f.close();
        return readNewest(path, maxLines, guides);
    }
    if (!f.seek(qint64(start))) return r;
    const QByteArray data = f.readAll();
    r.readable = true;
    const qsizetype end = lastBreak(data);
    if (end < 0) {
        r.position = start;
        return r;
    }
    r.position = start + quint64(end) + 1;
    r.points = pointsOf(completeLines(data, start == 0, maxLines), guides);
    return r;
}

}  // namespace StatsLog
