#pragma once
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <optional>

// The instants of the logs' time stamps. A stamp is the server's wall clock, "yyyy-MM-dd HH:mm:ss" in its
// first 19 characters, and as the server writes it, the fraction of the second and the UTC offset in force
// after them ("2026-10-25 02:30:00.000 +0200"). The offset decides the instant; a stamp without one is read
// by the system's zone rules, and of a time that the clock lives twice, by its line's place in the file.
// The rules are only ever asked for the offset in force at an instant, which is one answer whatever was
// converted before: a wall clock made an instant by the C library's or Qt's local time is not (within a
// repeated hour they follow the last conversion made).
namespace LogTime {

struct Stamp {
    qint64 wall = 0;  // the wall clock in seconds since 1970-01-01 00:00:00, read as if it were UTC
    bool hasOffset = false;
    int offset = 0;  // seconds east of UTC, when the stamp carries it
};

// The stamp at the start of `text` (a line, or its first field): nothing when its first 19 characters are no
// real date and time. An offset counts when " +HHMM" or " -HHMM" follows the seconds or their fraction and
// ends the field (a tab or the end of the text); otherwise the stamp has none.
std::optional<Stamp> readStamp(QStringView text);

// The system's zone rules (TZ), as they stand when this is made.
class SystemZone {
public:
    SystemZone();

    // The offset from UTC in force at an instant (seconds since the epoch), in seconds east of UTC.
    int offsetAt(qint64 instant) const;
    // The zone's abbreviation at an instant ("CEST").
    QString abbreviation(qint64 instant) const;

    // The instants at which the clock shows `wall`: two for a time it lives twice (first < second), else
    // one (first == second). A time that the clock skips is read with the offset in force before the change.
    struct Readings {
        qint64 first = 0;
        qint64 second = 0;
        bool twice = false;
    };
    Readings readings(qint64 wall);

private:
    // Wall clocks whose only reading has one offset, so that a log's lines cost no look-up of the rules
    // each: [steadyFrom_, steadyUntil_) with steadyOffset_.
    qint64 steadyFrom_ = 0;
    qint64 steadyUntil_ = 0;
    int steadyOffset_ = 0;
    bool haveLast_ = false;
    qint64 lastWall_ = 0;
    Readings last_;
};

// Gives the stamps of one file, read from its newest line back, their instants. A stamp's own offset
// decides. Without one, of a time that the clock lives twice, the reading is the later one when it is not
// after the instant of the line after it (for the file's newest line, the file's last change), else the
// earlier: lines follow one another in time, so the second pass holds the lines after the clock went back.
class BackwardInstants {
public:
    BackwardInstants(SystemZone& zone, qint64 newest) : zone_(zone), bound_(newest) {}
    qint64 instant(const Stamp& stamp);

private:
    SystemZone& zone_;
    qint64 bound_;
};

// Which reading of a time the clock lives twice a stamp read on its own takes.
enum class Pass { First, Second };
// A stamp's instant read without its file: its own offset, else the system's rules.
qint64 instantOf(SystemZone& zone, const Stamp& stamp, Pass pass = Pass::First);

}  // namespace LogTime
