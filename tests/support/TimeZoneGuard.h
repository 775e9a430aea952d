#pragma once
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>

namespace testenv {

// Puts the process in another time zone (an IANA name in TZ) for its lifetime and back afterwards.
// QDateTime's local time and QTimeZone::systemTimeZone() both read TZ again once tzset() has run.
class TimeZoneGuard {
public:
    explicit TimeZoneGuard(const char* zone) : had_(qEnvironmentVariableIsSet("TZ")), previous_(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~TimeZoneGuard() {
        if (had_)
            qputenv("TZ", previous_);
        else
            qunsetenv("TZ");
        tzset();
    }
    TimeZoneGuard(const TimeZoneGuard&) = delete;
    TimeZoneGuard& operator=(const TimeZoneGuard&) = delete;

private:
    bool had_;
    QByteArray previous_;
};

// The zones the time conversions are tested in: one east of Greenwich by a part hour, one west with
// summer time, and Greenwich itself.
struct TestZone {
    const char* name;
    int offsetMinutesOn1May2024;  // local time minus UTC
};
inline constexpr TestZone kTestZones[] = {
    {"Asia/Kolkata", 330},
    {"America/New_York", -240},
    {"UTC", 0},
};

// The zone is in force for Qt's local time and for its system zone alike.
inline void expectZoneInForce(const TestZone& zone) {
    const QDateTime noon(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(noon.toLocalTime().offsetFromUtc(), zone.offsetMinutesOn1May2024 * 60) << zone.name;
    EXPECT_EQ(QTimeZone::systemTimeZone().offsetFromUtc(noon), zone.offsetMinutesOn1May2024 * 60) << zone.name;
}

}  // namespace testenv
