#include "pages/stats/StatsLog.h"

#include "pages/logs/LineEnds.h"
#include "platform/LogFile.h"

#include <QByteArrayView>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include <unistd.h>

namespace StatsLog {
namespace {

using LineEnds::isBreak;
using LineEnds::isEnd;

constexpr int kFields = 18;
// The most one step of the walk back reads.
constexpr qint64 kBlock = 64 * 1024;
// What a probe into a line too long for a record reads: far more than any record's line, so a probe that
// finds no line end lies inside such a line.
constexpr qint64 kProbe = 4096;
// The same for a run of NULs: a record holds none, so a short probe tells them apart.
constexpr qint64 kNulProbe = 64;

// The bytes of one log as one read takes them, within its bound. What was read once is kept and given
// again; the bound counts every byte read.
class LogBytes {
public:
    LogBytes(QFile& f, Read& r, qint64 floor, qint64 budget, qint64 block)
        : f_(f), r_(r), floor_(floor), left_(budget), block_(block) {}

    // The byte at `at`, reading a block towards the walk's start when it is not yet read; none when the
    // bound is spent or the file could not be read.
    std::optional<char> at(qint64 at) {
        if (const Chunk* c = find(at, at + 1)) return c->bytes.at(at - c->from);
        // Back from `at` a block at most, not into what is already read nor before the walk's start.
        qint64 from = at < floor_ ? at : std::max(floor_, at + 1 - block_);
        for (const Chunk& c : chunks_)
            if (c.to <= at && c.to > from) from = c.to;
        from = std::max(from, at + 1 - left_);
        if (from > at) {
            spent_ = true;
            return std::nullopt;
        }
        const Chunk* c = read(from, at + 1);
        if (!c) return std::nullopt;
        return c->bytes.at(at - c->from);
    }

    // The bytes of [from, to), read whole unless one read already holds them.
    std::optional<QByteArrayView> range(qint64 from, qint64 to) {
        const Chunk* c = find(from, to);
        if (!c) {
            if (to - from > left_) {
                spent_ = true;
                return std::nullopt;
            }
            c = read(from, to);
            if (!c) return std::nullopt;
        }
        return QByteArrayView(c->bytes.constData() + (from - c->from), to - from);
    }

    // The offset of the last byte in [from, to) that `inRun` refuses; -1 when there is none.
    template <typename InRun>
    std::optional<qint64> lastOutside(qint64 from, qint64 to, InRun inRun) {
        const std::optional<QByteArrayView> bytes = range(from, to);
        if (!bytes) return std::nullopt;
        for (qsizetype i = bytes->size() - 1; i >= 0; --i)
            if (!inRun(bytes->at(i))) return from + i;
        return -1;
    }

    // The bytes of [from, to), all already read.
    QByteArray copy(qint64 from, qint64 to) const {
        QByteArray out;
        out.reserve(to - from);
        while (from < to) {
            const Chunk* c = find(from, from + 1);
            if (!c) break;
            const qint64 n = std::min(to, c->to) - from;
            out.append(c->bytes.constData() + (from - c->from), n);
            from += n;
        }
        return out;
    }

    // What is left of the bound.
    qint64 left() const { return left_; }
    // Takes `bytes` off the bound for a later read.
    void reserve(qint64 bytes) { left_ -= bytes; }
    void release(qint64 bytes) { left_ += bytes; }
    // The bound ran out.
    bool spent() const { return spent_; }
    // A read failed; Read::reason says why.
    bool failed() const { return failed_; }

private:
    struct Chunk {
        qint64 from;
        qint64 to;
        QByteArray bytes;
    };

    const Chunk* find(qint64 from, qint64 to) const {
        if (last_ >= 0 && chunks_[last_].from <= from && to <= chunks_[last_].to) return &chunks_[last_];
        for (qsizetype i = 0; i < chunks_.size(); ++i)
            if (chunks_[i].from <= from && to <= chunks_[i].to) {
                last_ = i;
                return &chunks_[i];
            }
        return nullptr;
    }

    const Chunk* read(qint64 from, qint64 to) {
        QByteArray bytes;
        if (!f_.seek(from)) {
            r_.reason = f_.errorString().toLower();
            failed_ = true;
            return nullptr;
        }
        bytes = f_.read(to - from);
        r_.bytesRead += bytes.size();
        left_ -= bytes.size();
        if (bytes.size() != to - from) {
            r_.reason = Platform::readFailureReason(f_);
            failed_ = true;
            return nullptr;
        }
        chunks_.append({from, to, bytes});
        last_ = chunks_.size() - 1;
        return &chunks_.last();
    }

    QFile& f_;
    Read& r_;
    qint64 floor_;
    qint64 left_;
    qint64 block_;
    QList<Chunk> chunks_;
    mutable qsizetype last_ = -1;
    bool spent_ = false;
    bool failed_ = false;
};

// The walk back from the log's end to where the read starts (`floor`), line by line. A line, or a run of
// NULs, longer than a record is not kept; where it starts is found by probes, and read through to make
// sure of it when what is left of the bound allows.
class Walk {
public:
    Walk(LogBytes& bytes, qint64 floor, const Limits& limits)
        : bytes_(bytes), floor_(floor), lineBytes_(limits.lineBytes),
          textProbe_(std::max<qint64>(1, std::min(kProbe, limits.lineBytes / 4))),
          nulProbe_(std::max<qint64>(1, std::min(kNulProbe, limits.lineBytes / 4))) {}

    // Where the run that ends at `x` starts: of NULs when `nul`, else of a line's bytes (no CR, LF or
    // NUL). Never before the walk's start.
    std::optional<qint64> runStart(qint64 x, bool nul) {
        const auto inRun = [nul](char c) { return nul ? c == '\0' : !isEnd(c); };
        qint64 p = x;
        while (p > floor_) {
            if (x - p >= lineBytes_) return searchStart(p, inRun, nul ? nulProbe_ : textProbe_);
            const std::optional<char> c = bytes_.at(p - 1);
            if (!c) return std::nullopt;
            if (!inRun(*c)) return p;
            --p;
        }
        return floor_;
    }

    // Where the line end that ends at `x` starts: a CR, an LF or a CR LF with the NULs around it, or a
    // run of NULs alone. The byte before `x` is one of a line end.
    std::optional<qint64> endStart(qint64 x) {
        std::optional<qint64> p = runStart(x, true);
        if (!p || *p == floor_) return p;
        const std::optional<char> c = bytes_.at(*p - 1);
        if (!c) return std::nullopt;
        if (!isBreak(*c)) return p;
        p = runStart(*p - 1, true);
        if (!p) return p;
        if (*c == '\n' && *p > floor_) {
            const std::optional<char> cr = bytes_.at(*p - 1);
            if (!cr) return std::nullopt;
            if (*cr == '\r') p = runStart(*p - 1, true);
        }
        return p;
    }

    // Whether a line starts at the walk's start: the log's start, or a line end just before it.
    std::optional<bool> lineStartsAtFloor() {
        if (floor_ == 0) return true;
        const std::optional<char> c = bytes_.at(floor_ - 1);
        if (!c) return std::nullopt;
        return isEnd(*c);
    }

    // A run's start was taken from probes alone: something between them may have gone unseen.
    bool guessed() const { return guessed_; }

private:
    // The start of a run known from `hi` on. Probes step back from `hi`, each further than the last,
    // while they hold nothing but the run; then the stretch between the last of them and the first that
    // held something else is halved down to one probe's length. A probe far longer than any record's line
    // that holds no line end lies inside the run, unless a line as long lies between: the stretch from the
    // start found up to `hi` is then read through, when the bound allows, to make sure. When it does not,
    // its newest part is read through all the same: a probe may have stepped over records into an older
    // such run, and those records are the newest that lie behind this one.
    template <typename InRun>
    std::optional<qint64> searchStart(qint64 hi, InRun inRun, qint64 probe) {
        const qint64 known = hi;
        qint64 lo = floor_;
        for (qint64 step = probe;; step *= 4) {
            const qint64 at = std::max(floor_, hi - step);
            const std::optional<qint64> last = bytes_.lastOutside(at, std::min(at + probe, hi), inRun);
            if (!last) return std::nullopt;
            if (*last >= 0) {
                lo = *last + 1;
                break;
            }
            hi = at;
            if (at == floor_) {
                lo = floor_;
                break;
            }
        }
        while (hi - lo > probe) {
            const qint64 mid = lo + (hi - lo) / 2;
            const std::optional<qint64> last = bytes_.lastOutside(mid, std::min(mid + probe, hi), inRun);
            if (!last) return std::nullopt;
            if (*last >= 0)
                lo = *last + 1;
            else
                hi = mid;
        }
        if (hi > lo) {
            const std::optional<qint64> last = bytes_.lastOutside(lo, hi, inRun);
            if (!last) return std::nullopt;
            if (*last >= 0) lo = *last + 1;
        }
        const qint64 room = bytes_.left() - lineBytes_;
        if (known - lo > room) {
            if (room > 0) {
                const std::optional<qint64> last = bytes_.lastOutside(known - room, known, inRun);
                if (!last) return std::nullopt;
                if (*last >= 0) return *last + 1;
            }
            guessed_ = true;
            return lo;
        }
        const std::optional<qint64> last = bytes_.lastOutside(lo, known, inRun);
        if (!last) return std::nullopt;
        return *last >= 0 ? *last + 1 : lo;
    }

    LogBytes& bytes_;
    qint64 floor_;
    qint64 lineBytes_;
    qint64 textProbe_;
    qint64 nulProbe_;
    bool guessed_ = false;
};

// One line found by the walk: its point, or none for a line that is no record (too long for one among them).
struct Line {
    std::optional<Point> point;
    bool first = false;  // the log's first line: its header, no damaged one
};

// What the walk back from the end finds above `floor`.
struct Found {
    bool complete = false;      // the walk ended (its bound or the file did not stop it)
    qsizetype guessedAt = -1;   // the lines found before it first passed over a run whose start it could
                                // not make sure of; -1 when it made sure of every one
    bool recordBehind = false;  // lines that are no records took the place of a record behind them
    qint64 position = 0;
    QList<Line> lines;  // newest first
};

// The newest maxLines complete lines above `floor`, and where the next read starts: after the last line
// end, so that the text after it waits for its own; but a text that one read could not hold is passed
// over, and so is the rest of a line that began before `floor`. When lines that are no records are among
// them, the walk goes on, reading only, to the first record behind them.
Found walkBack(LogBytes& bytes, qint64 floor, qint64 size, int maxLines, const Guides& guides, const Limits& limits) {
    Found out;
    out.position = floor;
    Walk walk(bytes, floor, limits);
    const auto noteGuess = [&] {
        if (out.guessedAt < 0 && walk.guessed()) out.guessedAt = out.lines.size();
    };
    const auto done = [&]() -> Found& {
        noteGuess();
        return out;
    };
    const std::optional<qint64> tail = walk.runStart(size, false);
    if (!tail) return done();
    noteGuess();
    if (*tail == floor) {
        const std::optional<bool> starts = walk.lineStartsAtFloor();
        if (!starts) return done();
        if (!*starts) {
            out.complete = true;
            out.position = size;
            return done();
        }
    }
    out.position = size - *tail >= limits.tailBytes ? size : *tail;
    qint64 pos = *tail;
    bool tookPlaces = false;  // lines that are no records are among those wanted
    while (pos > floor) {
        const bool behind = out.lines.size() >= maxLines;
        if (behind && !tookPlaces) break;
        const std::optional<qint64> end = walk.endStart(pos);
        if (!end) return done();
        noteGuess();
        const std::optional<qint64> start = walk.runStart(*end, false);
        if (!start) return done();
        noteGuess();
        if (*start == floor) {
            const std::optional<bool> starts = walk.lineStartsAtFloor();
            if (!starts) return done();
            if (!*starts) break;  // the rest of a line read before
        }
        Line line;
        line.first = *start == 0;
        if (*end - *start < limits.lineBytes) line.point = mapLine(QString::fromUtf8(bytes.copy(*start, *end)), guides);
        pos = *start;
        if (behind) {
            if (line.point) {
                out.recordBehind = true;
                break;
            }
            continue;
        }
        if (!line.point && !line.first) tookPlaces = true;
        out.lines.append(line);
    }
    out.complete = true;
    return done();
}

// The log's first bytes, by which a later read tells a log that started afresh.
std::optional<QByteArray> headOf(LogBytes& bytes, qint64 size, const Limits& limits) {
    const std::optional<QByteArrayView> head = bytes.range(0, std::min(size, limits.headBytes));
    if (!head) return std::nullopt;
    return head->toByteArray();
}

// The lines written after `after` (or the whole file, when it has become shorter than that or begins
// otherwise than `head`), newest first, within limits.tailBytes read.
Read readLog(const QString& path, quint64 after, const QByteArray& head, int maxLines, const Guides& guides,
             const Limits& limits) {
    Read r;
    r.position = after;
    r.head = head;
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
    qint64 floor = quint64(size) < after ? 0 : qint64(after);
    if (floor == 0) r.head.clear();
    if (floor == size) {
        r.readable = true;
        r.position = quint64(size);
        return r;
    }
    const qint64 headBytes = std::min(size, limits.headBytes);
    LogBytes bytes(f, r, floor, limits.tailBytes, std::min(kBlock, limits.lineBytes));
    if (floor == 0) {
        const std::optional<QByteArray> first = headOf(bytes, size, limits);
        if (!first) return r;
        r.head = *first;
    } else {
        bytes.reserve(headBytes);
    }
    Found found = walkBack(bytes, floor, size, maxLines, guides, limits);
    if (bytes.failed()) return r;
    if (floor > 0 && !found.lines.isEmpty()) {
        // New lines came: the log's start says whether they follow what was read.
        bytes.release(headBytes);
        const std::optional<QByteArray> first = headOf(bytes, size, limits);
        if (!first) return r;
        if (!head.isEmpty() && !first->startsWith(head)) {
            LogBytes again(f, r, 0, limits.tailBytes - r.bytesRead, std::min(kBlock, limits.lineBytes));
            found = walkBack(again, 0, size, maxLines, guides, limits);
            if (again.failed()) return r;
        }
        r.head = *first;
    }
    r.readable = true;
    r.position = quint64(found.position);
    for (qsizetype i = found.lines.size() - 1; i >= 0; --i)
        if (const std::optional<Point>& p = found.lines.at(i).point) r.points.append(*p);
    if (!found.complete || found.guessedAt >= 0 || found.recordBehind) {
        // Records found behind a stretch the read could not make sure of are older than what it may hide.
        const bool newer = found.guessedAt >= 0 && std::any_of(found.lines.cbegin() + found.guessedAt, found.lines.cend(),
                                                               [](const Line& l) { return l.point.has_value(); });
        r.hidden = newer || r.points.isEmpty() ? Hidden::Some : Hidden::Older;
    }
    return r;
}

}  // namespace

bool drawable(double value) {
    const double size = std::fabs(value);
    return value == 0 || (size >= kSmallestValue && size <= kLargestValue);
}

QString hiddenMessage(Hidden hidden) {
    switch (hidden) {
    case Hidden::None: break;
    case Hidden::Older: return QStringLiteral("Damaged lines in Stats.log may hide older records from the charts.");
    case Hidden::Some: return QStringLiteral("Damaged lines in Stats.log may hide records from the charts.");
    }
    return QString();
}

std::optional<QString> numberText(const QString& text) {
    static const QRegularExpression kNumber(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
    QString t = text;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    if (!kNumber.match(t).hasMatch()) return std::nullopt;
    // Beyond the range of a double a script reads the text as an infinity, and near it a chart's span of
    // two values is one: no chart can draw either. Below it (1e-400) the text is not 0 but too small to
    // draw, as 5e-324 is: only an exact 0 reads as 0.
    bool exact = false;
    if (!drawable(t.toDouble(&exact)) || !exact) return std::nullopt;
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
    return readLog(path, 0, {}, maxLines, guides, limits);
}

Read readNewest(const QString& path, int maxLines) { return readNewest(path, maxLines, Guides()); }

Read readAppended(const QString& path, quint64 lastPosition, const QByteArray& head, int maxLines,
                  const Guides& guides, const Limits& limits) {
    return readLog(path, lastPosition, head, maxLines, guides, limits);
}

Read readAppended(const QString& path, quint64 lastPosition, int maxLines, const Guides& guides, const Limits& limits) {
    return readLog(path, lastPosition, {}, maxLines, guides, limits);
}

}  // namespace StatsLog
