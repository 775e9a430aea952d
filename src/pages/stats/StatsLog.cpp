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
// between two reads gives an empty line, which is no record.
QList<QByteArrayView> linesOf(const QByteArray& data, qsizetype begin, qsizetype end, bool dropFirst, int maxLines) {
    QList<QByteArrayView> lines;
    qsizetype from = begin;
    for (qsizetype i = begin; i < end; ++i) {
        if (!isBreak(data[i])) continue;
        lines.append(QByteArrayView(data.constData() + from, i - from));
        if (data[i] == '\r' && i + 1 < end && data[i + 1] == '\n') ++i;
        from = i + 1;
    }
    if (dropFirst && !lines.isEmpty()) lines.removeFirst();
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
    r.reason = f.error() == QFileDevice::NoError ? QStringLiteral("the file became shorter while it was read")
                                                 : f.errorString().toLower();
    return false;
}

// The lines written after `after` (or the whole file when it has become shorter than that), read back
// from the end in growing steps until they hold maxLines lines, the bytes at `after` are reached or
// limits.tailBytes are read.
Read readLog(const QString& path, quint64 after, int maxLines, const Guides& guides, const Limits& limits) {
    Read r;
    r.position = after;
    // Only a regular file is read, and opening it never waits: a pipe or device is refused with a reason.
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
    for (qint64 step = kFirstStep; from > floor;) {
        const qint64 room = limits.tailBytes - (size - from);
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
        step *= 4;
    }
    r.readable = true;

    qsizetype begin = 0;
    if (cut) {
        const qsizetype first = firstBreak(data);
        if (first < 0) {
            // All of it lies inside one line longer than any record: the next read starts after it.
            r.position = quint64(size);
            return r;
        }
        begin = first + 1;
    }
    const qsizetype end = lastBreak(data);
    const qint64 complete = end < begin ? from + begin : from + end + 1;
    // The text after the last line break waits for its end, unless it is already too long for a record.
    r.position = quint64(size - complete >= limits.lineBytes ? size : complete);
    if (end < begin) return r;
    for (const QByteArrayView line : linesOf(data, begin, end + 1, from == 0 && !cut, maxLines)) {
        if (line.size() >= limits.lineBytes) continue;  // no record, and not worth decoding
        if (std::optional<Point> p = mapLine(QString::fromUtf8(line), guides)) r.points.append(*p);
    }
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
