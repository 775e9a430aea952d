// The analysis chart page's messages (its document title), read strictly: a known series and
// "true"/"false", or two time stamps of the exact form. Whatever it accepts must hold that. A zoom's stamps
// are instants in UTC. A stamp of the logs, read as the logs' wall clock, is made an instant by the system's
// zone rules (here a zone with summer time and old local mean time): each reading, read back on the local
// clock, is its stamp, or for a time the clock skips, a later one, at most a day later; the second pass
// is never before the first.
#include "FuzzSupport.h"

#include "pages/analysis/StatsHistory.h"

#include <cstdlib>
#include <ctime>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    fuzz::startQt();
    return 0;
}

namespace {

void checkStamp(const QString& stamp, QStringView sent) {
    // The stamp as the title sent it, "T" made a blank, to the second.
    FUZZ_CHECK(stamp.size() == 19 && sent.size() == 24);
    FUZZ_CHECK(QStringView(stamp).left(10) == sent.left(10) && sent[10] == QLatin1Char('T') &&
               QStringView(stamp).mid(11) == sent.mid(11, 8));
    const QDateTime asUtc = StatsHistory::utcTime(stamp);
    FUZZ_CHECK(asUtc.isValid());
    const QDateTime first = StatsHistory::stampTime(stamp);
    const QDateTime second = StatsHistory::stampTime(stamp, LogTime::Pass::Second);
    FUZZ_CHECK(first.isValid() && second.isValid() && first <= second);
    for (const QDateTime& t : {first, second}) {
        const QDateTime back = t.toLocalTime();
        const qint64 ahead = asUtc.secsTo(QDateTime(back.date(), back.time(), Qt::UTC));
        const bool skipped = !QDateTime(asUtc.date(), asUtc.time()).isValid();
        FUZZ_CHECK(skipped ? (ahead > 0 && ahead <= 86400) : ahead == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString title = QString::fromUtf8(fuzz::bytes(data, size));
    const StatsHistory::Message m = StatsHistory::parseTitle(title);
    switch (m.kind) {
        case StatsHistory::Message::Kind::Series: {
            FUZZ_CHECK(m.value == QLatin1String("true") || m.value == QLatin1String("false"));
            bool known = false;
            for (const StatsHistory::Series& s : StatsHistory::kSeries)
                known = known || (m.preference == QLatin1String(s.preference) &&
                                  title == QLatin1String(s.name) + QLatin1Char('#') + m.value);
            FUZZ_CHECK(known);
            break;
        }
        case StatsHistory::Message::Kind::Zoom:
            FUZZ_CHECK(title.size() == 49 && title[24] == QLatin1Char('@'));
            checkStamp(m.from, QStringView(title).left(24));
            checkStamp(m.to, QStringView(title).mid(25));
            break;
        case StatsHistory::Message::Kind::None: break;
    }
    StatsHistory::utcTime(title);
    StatsHistory::stampTime(title);
    FUZZ_CHECK(StatsHistory::visibility(title) == QLatin1String(title == QLatin1String("false") ? "false" : "true"));
    return 0;
}
