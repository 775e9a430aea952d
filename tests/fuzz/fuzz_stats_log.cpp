// Stats.log as the dashboard reads it: every line mapped to a point, the initial load of the newest
// lines and the refresh from a position, all on the input as the file.
#include "FuzzSupport.h"

#include "pages/stats/StatsLog.h"

#include <QRegularExpression>
#include <cmath>

namespace {

// What a point may hold: texts a chart script reads as decimal numbers that a chart can draw: 0, or from
// 1e-300 to 1e300 either way (a script reads what is below a double's range as 0).
void checkPoint(const StatsLog::Point& p) {
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
    for (const QStringList* values : {&p.client, &p.ioTime, &p.network, &p.calls, &p.diskWrite, &p.diskRead, &p.cache})
        for (const QString& v : *values) {
            FUZZ_CHECK(number.match(v).hasMatch());
            const double size = std::fabs(v.toDouble());
            FUZZ_CHECK(size == 0 || (size >= 1e-300 && size <= 1e300));
        }
}

// A read's position is where the next one starts: after a line end (CR, LF or NUL), where the last read
// started, or at the end past a text one read could not hold. It never goes back, a read stays within its
// bound, and the head it keeps is the file's start.
void checkRead(const StatsLog::Read& r, const QByteArray& content, quint64 start, const StatsLog::Limits& limits) {
    FUZZ_CHECK(r.position <= quint64(content.size()));
    FUZZ_CHECK(r.position >= start);
    FUZZ_CHECK(r.bytesRead <= limits.tailBytes + 1);
    if (r.position > 0 && r.position != start && r.position != quint64(content.size())) {
        const char before = content[qsizetype(r.position - 1)];
        FUZZ_CHECK(before == '\n' || before == '\r' || before == '\0');
    }
    FUZZ_CHECK(content.startsWith(r.head) && r.head.size() <= limits.headBytes);
    for (const StatsLog::Point& p : r.points) checkPoint(p);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray content = fuzz::bytes(data, size);
    const StatsLog::Guides none;
    const StatsLog::Guides guides{QStringLiteral("20"), QStringLiteral("1,5"), QStringLiteral("0300")};

    const QString text = QString::fromUtf8(content);
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        for (const StatsLog::Guides* g : {&none, &guides})
            if (const auto p = StatsLog::mapLine(line, *g)) checkPoint(*p);
        StatsLog::cacheMissText(line);
    }

    const QString path = fuzz::writeFile(QStringLiteral("Stats.log"), content);
    const int maxLines = 1 + int(size % 7);
    // The bounds small enough for the inputs to cross them.
    for (const StatsLog::Limits& limits :
         {StatsLog::Limits{}, StatsLog::Limits{64 + qint64(size % 64), 16 + qint64(size % 32), 8 + qint64(size % 8)}}) {
        const StatsLog::Read first = StatsLog::readNewest(path, maxLines, guides, limits);
        FUZZ_CHECK(first.exists && first.readable);
        FUZZ_CHECK(first.points.size() <= maxLines);
        checkRead(first, content, 0, limits);
        for (const quint64 from : {first.position, quint64(size / 2), quint64(size) + 1}) {
            // With the head the first read kept: the same file, so it never reads again from the start.
            const StatsLog::Read next = StatsLog::readAppended(path, from, first.head, maxLines, none, limits);
            FUZZ_CHECK(next.points.size() <= maxLines);
            checkRead(next, content, from > quint64(size) ? 0 : from, limits);
        }
        // A head the file does not begin with: read again from the start.
        const StatsLog::Read afresh = StatsLog::readAppended(path, first.position, "\x01", maxLines, none, limits);
        if (!afresh.points.isEmpty()) FUZZ_CHECK(afresh.head == first.head);
    }
    return 0;
}
