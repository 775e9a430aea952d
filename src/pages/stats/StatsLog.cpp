#include "pages/stats/StatsLog.h"

#include "platform/LogFile.h"

#include <QByteArrayView>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include <unistd.h>

namespace StatsLog {
namespace {

constexpr int kFields = 18;
// The first step of a read back from the log's end; each further step is four times larger.
constexpr qint64 kFirstStep = 64 * 1024;

bool isBreak(char c) { return c == '\n' || c == '\r'; }

qsizetype lastBreak(const QByteArray& data) { return std::max(data.lastIndexOf('\n'), data.lastIndexOf('\r')); }

qsizetype firstBreak(const QByteArray& data) {
    const qsizetype lf = data.indexOf('\n');
    const qsizetype cr = data.indexOf('\r');
    if (lf < 0) return cr;
    if (cr < 0) return lf;
    return std::min(lf, cr);
}

qint64 breaksIn(const QByteArray& data) { return data.count('\n') + data.count('\r'); }

// The lines of data[begin, end), split at CR LF, CR or LF, then the newest maxLines of them. A CR LF cut
// between two reads gives an empty line, which is no record. The header is left to mapLine, which refuses
// it: a log the server started afresh after it was emptied has none, and its first line is a record.
QList<QByteArrayView> linesOf(const QByteArray& data, qsizetype begin, qsizetype end, int maxLines) {
    QList<QByteArrayView> lines;
    qsizetype from = begin;
    for (qsizetype i = begin; i < end; ++i) {
        if (!isBreak(data[i])) continue;
        lines.append(QByteArrayView(data.constData() + from, i - from));
        if (data[i] == '\r' && i + 1 < end && data[i + 1] == '\n') ++i;
        from = i + 1;
    }
    if (maxLines <= 0) return {};
    if (lines.size() > maxLines) lines = lines.mid(lines.size() - maxLines);
    return lines;
}

// Reads length bytes at offset; false, with the reason, when the file gives fewer.
bool readAt(QFile& f, qint64 offset, qint64 length, QByteArray& out, Read& r) {
    if (!f.seek(offset)) {
        r.reason = f.errorString().toLower();
        return false;
    }
    out = f.read(length);
    r.bytesRead += out.size();
    if (out.size() == length) return true;
    r.reason = Platform::readFailureReason(f);
    return false;
}

// The points of the complete lines in data[begin, end).
QList<Point> pointsOf(const QByteArray& data, qsizetype begin, qsizetype end, int maxLines, const Guides& guides,
                      const Limits& limits) {
    QList<Point> points;
    for (const QByteArrayView line : linesOf(data, begin, end, maxLines)) {
        if (line.size() >= limits.lineBytes) continue;  // no record, and not worth decoding
        if (std::optional<Point> p = mapLine(QString::fromUtf8(line), guides)) points.append(*p);
    }
    return points;
}

// The records before a line too long for one whose start the walk back from the end could not reach:
// they follow where the last read ended, so they are read forwards from `floor` up to the line's bytes
// already read (from `longFrom` on), within `budget` bytes. Only records that a long line follows are
// taken: others would not be the newest before it.
bool pointsBeforeLongLine(QFile& f, qint64 floor, qint64 longFrom, qint64 budget, int maxLines, const Guides& guides,
                          const Limits& limits, QList<Point>& points, Read& r) {
    const qint64 until = std::min(longFrom, floor + budget);
    if (until <= floor) return true;
    // The byte before says whether a line starts at `floor`.
    const qint64 readFrom = floor > 0 ? floor - 1 : floor;
    QByteArray data;
    if (!readAt(f, readFrom, until - readFrom, data, r)) return false;
    qsizetype begin = 0;
    if (readFrom < floor) {
        begin = isBreak(data.at(0)) ? 1 : firstBreak(data) + 1;
        if (begin == 0) return true;  // all of it inside one line
    }
    const qsizetype last = lastBreak(data);
    if (last < begin) return true;
    const qint64 complete = readFrom + last + 1;
    if (until == longFrom || until - complete >= limits.lineBytes)
        points = pointsOf(data, begin, last + 1, maxLines, guides, limits);
    return true;
}

// The length of data's first line, up to its first line break or its end.
qsizetype firstLineBytes(const QByteArray& data) {
    const qsizetype first = firstBreak(data);
    return first < 0 ? data.size() : first;
}

// The lines written after `after` (or the whole file when it has become shorter than that), read back
// from the end in growing steps until they hold maxLines lines, the bytes at `after` are reached or
// limits.tailBytes are read. A line too long for a record is read through like any other and never
// decoded; when the walk ends inside one, the records between `after` and it are read forwards.
Read readLog(const QString& path, quint64 after, int maxLines, const Guides& guides, const Limits& limits) {
    Read r;
    r.position = after;
    // Only a regular file is read, and opening it never waits: a pipe, device or folder is refused with a
    // reason.
    const Platform::OpenedLog opened = Platform::openLog(path);
    if (opened.status == Platform::OpenedLog::Status::Missing) return r;
    r.exists = true;
    if (opened.status == Platform::OpenedLog::Status::Failed) {
        r.reason = opened.reason;
        return r;
    }
    QFile f;
    if (!f.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        r.reason = f.errorString().toLower();
        return r;
    }
    const qint64 size = f.size();
    // A file shorter than what was read has started afresh.
    const qint64 floor = quint64(size) < after ? 0 : qint64(after);
    r.position = quint64(floor);

    QByteArray data;  // the bytes from `from` to the end
    qint64 from = size;
    bool cut = false;  // data begins inside a line
    qint64 breaks = 0;
    // How far back from the end the walk may read. Inside a line too long for a record, with `floor` out of
    // reach, half of what is left looks for the line's start; the other half is kept for reading forwards
    // from `floor`, should the line be longer than that.
    qint64 reach = limits.tailBytes;
    bool inLongLine = false;
    for (qint64 step = std::min(kFirstStep, limits.lineBytes); from > floor; step *= 4) {
        const qint64 room = reach - (size - from);
        if (room <= 0) {
            cut = true;
            break;
        }
        const qint64 at = std::max(floor, from - std::min(step, room));
        // At the bytes already read, the one before them says whether a line starts there.
        const qint64 readFrom = at == floor && floor > 0 ? at - 1 : at;
        QByteArray piece;
        if (!readAt(f, readFrom, from - readFrom, piece, r)) return r;
        if (readFrom < at) {
            cut = !isBreak(piece.at(0));
            piece.remove(0, 1);
        }
        breaks += breaksIn(piece);
        data.prepend(piece);
        from = at;
        if (from > floor && breaks > qint64(maxLines) * 2 + 2) {
            cut = true;  // enough lines; the first one may be cut
            break;
        }
        const bool inLong = from > floor && firstLineBytes(data) >= limits.lineBytes;
        const qint64 left = limits.tailBytes - (size - from);
        if (inLong && !inLongLine && from - floor > left)
            reach = (size - from) + left / 2;
        else if (!inLong)
            reach = limits.tailBytes;
        inLongLine = inLong;
    }

    qsizetype begin = 0;
    if (cut) {
        const qsizetype first = firstBreak(data);
        begin = first < 0 ? data.size() : first + 1;
    }
    const qsizetype end = lastBreak(data);
    QList<Point> points;
    if (end >= begin) points = pointsOf(data, begin, end + 1, maxLines, guides, limits);
    if (cut && from > floor && firstLineBytes(data) >= limits.lineBytes && points.size() < maxLines) {
        QList<Point> before;
        if (!pointsBeforeLongLine(f, floor, from, limits.tailBytes - (size - from), maxLines, guides, limits, before,
                                  r))
            return r;
        points = before + points;
        if (points.size() > maxLines) points = points.mid(points.size() - maxLines);
    }
    r.readable = true;
    r.points = points;
    // The text after the last line break waits for its end, long or short: once ended, a long one is no
    // record. A line that began before what was read is passed over: its rest will be a cut line.
    r.position = quint64(end < begin ? from + begin : from + end + 1);
    return r;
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

Read readNewest(const QString& path, int maxLines, const Guides& guides, const Limits& limits) {
    return readLog(path, 0, maxLines, guides, limits);
}

Read readNewest(const QString& path, int maxLines) { return readNewest(path, maxLines, Guides()); }

Read readAppended(const QString& path, quint64 lastPosition, int maxLines, const Guides& guides, const Limits& limits) {
    return readLog(path, lastPosition, maxLines, guides, limits);
}

}  // namespace StatsLog
