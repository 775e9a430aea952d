/*
 * Turns two samples into gauge fractions: each tick kind's change over the sum of all changes,
 * with memory taken from the newer sample alone.
 */
#include "platform/SystemStats.h"

namespace Platform {
namespace {
// A counter that went down counts by its distance, never as a negative amount.
quint64 distance(quint64 a, quint64 b) { return a > b ? a - b : b - a; }
}  // namespace

std::optional<GaugeValues> gaugeValues(const SystemSample& previous, const SystemSample& current) {
    const quint64 dS = distance(current.ticksSystem, previous.ticksSystem);
    const quint64 dU = distance(current.ticksUser, previous.ticksUser);
    const quint64 dI = distance(current.ticksIdle, previous.ticksIdle);
    const quint64 dN = distance(current.ticksNice, previous.ticksNice);
    const quint64 total = dU + dI + dN + dS;
    if (total == 0) return std::nullopt;
    GaugeValues g;
    g.user = double(dU) / double(total);
    // Nice ticks are left out: changes of 10 system, 30 user, 10 nice and 50 idle give 0.4 here
    // and user 0.3.
    g.processor = double(dS) / double(total) + double(dU) / double(total);
    g.memory = current.memoryUsed;
    g.virtualMemory = current.virtualUsed;
    return g;
}

}  // namespace Platform
