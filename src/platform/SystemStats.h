#pragma once
#include <QString>
#include <optional>

// This machine's processor and memory figures for the dashboard's four gauges.
namespace Platform {

// One sample: cumulative processor tick counters by kind, and the two memory fractions of that moment.
struct SystemSample {
    quint64 ticksSystem = 0;
    quint64 ticksUser = 0;
    quint64 ticksIdle = 0;
    quint64 ticksNice = 0;
    double memoryUsed = 0;     // share of physical memory in use, 0..1
    double virtualUsed = 0;    // share of physical memory and swap together in use, 0..1
};

// A new sample; nothing when the system's figures cannot be read.
std::optional<SystemSample> takeSystemSample();

// The readers behind it, for the figures' text as the system gives it.
std::optional<SystemSample> sampleFromText(const QString& procStat, const QString& memInfo);

// Gauge values from two samples.
struct GaugeValues {
    double processor = 0;  // system and user ticks over all ticks
    double user = 0;       // user ticks over all ticks
    double memory = 0;
    double virtualMemory = 0;
};
// Nothing when no tick passed between the two samples (a sample that says nothing).
std::optional<GaugeValues> gaugeValues(const SystemSample& previous, const SystemSample& current);

}  // namespace Platform
