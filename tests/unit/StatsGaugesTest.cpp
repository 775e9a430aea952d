#include <gtest/gtest.h>

#include "platform/SystemStats.h"

#include <cmath>

// The gauges' figures: reading the system's processor and memory text, and the values of two samples.
namespace {

const char* kMemInfo =
    "MemTotal:        8000000 kB\nMemFree:          500000 kB\nMemAvailable:    2000000 kB\n"
    "SwapTotal:       4000000 kB\nSwapFree:        2000000 kB\n"
    "CommitLimit:    10000000 kB\nCommitted_AS:    2500000 kB\n";

TEST(SystemStats, ReadsTicksByKindAndTheMemoryShares) {
    // user nice system idle iowait irq softirq steal
    const auto s = Platform::sampleFromText("cpu  50 20 30 400 10 3 2 1 0 0\ncpu0 1 2 3 4\n", kMemInfo);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->ticksUser, 50u);
    EXPECT_EQ(s->ticksNice, 20u);
    EXPECT_EQ(s->ticksSystem, 36u);
    EXPECT_EQ(s->ticksIdle, 410u);
    EXPECT_DOUBLE_EQ(s->memoryUsed, 0.75);
}

// The machine's memory in kB, as /proc/meminfo lists it (only the lines the gauges may read, among others).
QString memInfo(qint64 total, qint64 available, qint64 swapTotal, qint64 swapFree, qint64 commitLimit,
                qint64 committed) {
    auto line = [](const char* key, qint64 kb) {
        return QString("%1%2 kB\n").arg(QString(key) + ':', -16).arg(kb, 8);
    };
    return line("MemTotal", total) + line("MemFree", available / 3) + line("MemAvailable", available) +
           line("Buffers", 26440) + line("Cached", available / 2) + line("SwapCached", 0) +
           line("SwapTotal", swapTotal) + line("SwapFree", swapFree) + line("Dirty", 1024) +
           line("CommitLimit", commitLimit) + line("Committed_AS", committed) + line("VmallocTotal", 34359738367);
}

TEST(SystemStats, VirtualIsTheShareOfMemoryAndSwapInUse) {
    struct Case {
        const char* machine;
        QString memInfo;
        double memory;
        double virtualMemory;
    } cases[] = {
        // Without swap, both gauges read the same.
        {"no swap", memInfo(8000000, 2000000, 0, 0, 4000000, 1000000), 0.75, 0.75},
        // (2 GB + 2 GB free) of (8 GB + 4 GB).
        {"swap half used", memInfo(8000000, 2000000, 4000000, 2000000, 8000000, 7000000), 0.75, 2.0 / 3.0},
        // The default overcommit mode does not enforce the commit limit: committed beyond it says nothing.
        {"committed beyond the limit", memInfo(16000000, 10000000, 4000000, 4000000, 12000000, 19500000), 0.375,
         0.3},
    };
    for (const Case& c : cases) {
        const auto s = Platform::sampleFromText("cpu 1 2 3 4\n", c.memInfo);
        ASSERT_TRUE(s) << c.machine;
        EXPECT_NEAR(s->memoryUsed, c.memory, 1e-12) << c.machine;
        EXPECT_NEAR(s->virtualUsed, c.virtualMemory, 1e-12) << c.machine;
    }
}

TEST(SystemStats, UnreadableFiguresGiveNoSample) {
    for (const auto& [stat, mem] : std::initializer_list<std::pair<const char*, const char*>>{
             {"", kMemInfo}, {"intr 1 2 3\n", kMemInfo}, {"cpu x y z w\n", kMemInfo}, {"cpu 1 2 3 4\n", ""},
             {"cpu 1 2 3 4\n", "MemTotal: 0 kB\nMemAvailable: 0 kB\n"},
             // A key is a whole name at the start of a line.
             {"cpu 1 2 3 4\n", "MemTotal: 8000 kB\nXMemAvailable: 100 kB\n"},
             {"cpu 1 2 3 4\n", "MemTotal: 8000 kB\nMemAvailableX: 100 kB\n"}})
        EXPECT_FALSE(Platform::sampleFromText(stat, mem)) << stat << "|" << mem;
}

TEST(SystemStats, GaugeValuesFromTwoSamples) {
    Platform::SystemSample a, b;
    a.ticksSystem = 1000;
    b.ticksSystem = 1030;
    b.ticksUser = 50;
    b.ticksIdle = 400;
    b.ticksNice = 20;
    b.memoryUsed = 0.875;
    b.virtualUsed = 0.75;
    auto v = Platform::gaugeValues(a, b);
    ASSERT_TRUE(v);
    EXPECT_NEAR(v->processor, 0.16, 1e-12);
    EXPECT_NEAR(v->user, 0.1, 1e-12);
    EXPECT_DOUBLE_EQ(v->memory, 0.875);
    EXPECT_DOUBLE_EQ(v->virtualMemory, 0.75);

    // A counter that went down counts by its distance.
    b.ticksSystem = 900;
    v = Platform::gaugeValues(a, b);
    ASSERT_TRUE(v);
    EXPECT_NEAR(v->processor, 150.0 / 570.0, 1e-12);

    // No tick between the samples: no values rather than NaN.
    EXPECT_FALSE(Platform::gaugeValues(a, a));
}

TEST(SystemStats, ThisMachineGivesASample) {
    const auto s = Platform::takeSystemSample();
    ASSERT_TRUE(s);
    EXPECT_GT(s->ticksUser + s->ticksSystem + s->ticksIdle, 0u);
    EXPECT_GE(s->memoryUsed, 0.0);
    EXPECT_LE(s->memoryUsed, 1.0);
}

}  // namespace
