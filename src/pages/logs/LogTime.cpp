/*
 * Turns the stamp at the start of a log line into seconds since the epoch. readStamp checks the
 * fixed 19-character pattern and reads the wall clock as if it were UTC, then reads an optional
 * offset. SystemZone asks localtime_r for the offset in force at instants. Its readings() finds
 * which instants show a given wall clock, and it caches a steady window and the last answer, so it
 * changes state. BackwardInstants carries the previous line's instant as a bound, so its calls
 * must go from the newest line to the oldest.
 */
#include "pages/logs/LogTime.h"

#include <QDate>

#include <algorithm>
#include <ctime>

namespace LogTime {

namespace {

constexpr qint64 kDay = 86400;
// Beyond 14 hours east or 12 west no zone's offset goes; the rules near a wall clock are asked within a day.
constexpr qint64 kSteadyReach = 9 * 3600;
constexpr qint64 kEpochJulianDay = 2440588;  // 1970-01-01

// False when the run would pass the end, so callers can probe beyond the text without checking its
// length first.
bool digitsAt(QStringView text, qsizetype at, qsizetype count) {
    if (at + count > text.size()) return false;
    for (qsizetype i = at; i < at + count; ++i)
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9')) return false;
    return true;
}

// Checks nothing; every caller has already seen digits at these places.
int numberAt(QStringView text, qsizetype at, qsizetype count) {
    int n = 0;
    for (qsizetype i = at; i < at + count; ++i) n = n * 10 + (text[i].unicode() - u'0');
    return n;
}

bool localTime(qint64 instant, std::tm& out) {
    const std::time_t t = static_cast<std::time_t>(instant);
    return localtime_r(&t, &out) != nullptr;
}

}  // namespace

std::optional<Stamp> readStamp(QStringView text) {
    static constexpr char form[] = "dddd-dd-dd dd:dd:dd";
    if (text.size() < 19) return std::nullopt;
    for (int i = 0; i < 19; ++i) {
        const char16_t c = text[i].unicode();
        if (form[i] == 'd' ? (c < u'0' || c > u'9') : c != char16_t(form[i])) return std::nullopt;
    }
    const QDate date(numberAt(text, 0, 4), numberAt(text, 5, 2), numberAt(text, 8, 2));
    const int hour = numberAt(text, 11, 2), minute = numberAt(text, 14, 2), second = numberAt(text, 17, 2);
    // QDate rejects a day the month lacks; a leap second (60) is rejected too.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    Stamp s;
    // Days since the epoch times 86400 plus the second of the day: 01:00:00 on the epoch's day
    // gives 3600.
    s.wall = (date.toJulianDay() - kEpochJulianDay) * kDay + hour * 3600 + minute * 60 + second;
    qsizetype at = 19;
    if (at < text.size() && text[at] == QLatin1Char('.')) {
        ++at;
        while (digitsAt(text, at, 1)) ++at;
    }
    // The offset must be exactly five characters that end the field: " +02000" has no tab after
    // "+0200", so the stamp is kept but has no offset.
    if (at + 6 <= text.size() && text[at] == QLatin1Char(' ') &&
        (text[at + 1] == QLatin1Char('+') || text[at + 1] == QLatin1Char('-')) && digitsAt(text, at + 2, 4) &&
        (at + 6 == text.size() || text[at + 6] == QLatin1Char('\t'))) {
        const int hours = numberAt(text, at + 2, 2), minutes = numberAt(text, at + 4, 2);
        // Hours above 18 leave the stamp without an offset rather than rejecting it; " -0130"
        // gives -5400.
        if (hours <= 18 && minutes <= 59) {
            s.hasOffset = true;
            s.offset = (text[at + 1] == QLatin1Char('-') ? -1 : 1) * (hours * 3600 + minutes * 60);
        }
    }
    return s;
}

SystemZone::SystemZone() {
    // localtime_r reads TZ again only after tzset.
    tzset();
}

int SystemZone::offsetAt(qint64 instant) const {
    std::tm tm{};
    // A failed conversion counts as offset 0.
    return localTime(instant, tm) ? int(tm.tm_gmtoff) : 0;
}

QString SystemZone::abbreviation(qint64 instant) const {
    std::tm tm{};
    return localTime(instant, tm) && tm.tm_zone ? QString::fromLocal8Bit(tm.tm_zone) : QString();
}

SystemZone::Readings SystemZone::readings(qint64 wall) {
    // Inside the steady window there is one reading and no lookup: first == second, twice false.
    if (wall >= steadyFrom_ && wall < steadyUntil_) return {wall - steadyOffset_, wall - steadyOffset_, false};
    if (haveLast_ && wall == lastWall_) return last_;
    // The offsets in force around the wall clock; each that shows it there gives a reading.
    const int offsets[3] = {offsetAt(wall - kDay), offsetAt(wall), offsetAt(wall + kDay)};
    qint64 found[3];
    int n = 0;
    for (const int o : offsets) {
        const qint64 t = wall - o;
        // A candidate counts only if its own offset gives it back. Equal offsets give the same
        // instant, so duplicates are dropped. If the clock goes back from +2 to +1, a repeated
        // wall clock yields wall-7200 and wall-3600: two readings.
        if (offsetAt(t) == o && std::find(found, found + n, t) == found + n) found[n++] = t;
    }
    std::sort(found, found + n);
    Readings r;
    // In a forward change from +1 to +2, a skipped wall clock reads as wall-3600.
    if (n == 0) {
        // The clock went forward over it: the offset of the day before.
        r.first = r.second = wall - offsets[0];
    } else {
        r.first = found[0];
        r.second = found[n - 1];
        r.twice = n > 1;
    }
    // The window is only set when all three offsets agree. It stays narrower than a day, which
    // keeps it clear of the next change.
    if (offsets[0] == offsets[1] && offsets[1] == offsets[2]) {
        // No change within a day either way: every wall clock near this one has its one reading.
        steadyFrom_ = wall - kSteadyReach;
        steadyUntil_ = wall + kSteadyReach;
        steadyOffset_ = offsets[1];
    }
    haveLast_ = true;
    lastWall_ = wall;
    last_ = r;
    return r;
}

qint64 BackwardInstants::instant(const Stamp& stamp) {
    qint64 at;
    if (stamp.hasOffset) {
        at = stamp.wall - stamp.offset;
    } else {
        const SystemZone::Readings r = zone_.readings(stamp.wall);
        // A later line that already took a second-pass instant X lets this line take its second
        // reading only if that is at most X. Otherwise it falls back to the earlier hour.
        at = r.twice && r.second <= bound_ ? r.second : r.first;
    }
    // Stamps with their own offset move the bound too, so the next older line is compared with
    // them.
    bound_ = at;
    return at;
}

// Keeps no bound: without an offset, the caller's pass alone picks the reading of a repeated wall
// clock.
qint64 instantOf(SystemZone& zone, const Stamp& stamp, Pass pass) {
    if (stamp.hasOffset) return stamp.wall - stamp.offset;
    const SystemZone::Readings r = zone.readings(stamp.wall);
    return pass == Pass::Second ? r.second : r.first;
}

}  // namespace LogTime
