#include <gtest/gtest.h>

#include "platform/SystemStats.h"

#include <cmath>

// The gauges' figures: reading the system's processor and memory text, and the values of two samples.
namespace {

const char* kMemInfo =
    "MemTotal:        8000000 kB\nMemFree:          500000 kB\nMemAvailable:    2000000 kB\n"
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
    EXPECT_DOUBLE_EQ(s->virtualUsed, 0.25);

    // Overcommitted: clamped to a full gauge.
    const auto over = Platform::sampleFromText(
        "cpu 1 2 3 4\n", "MemTotal: 100 kB\nMemAvailable: 100 kB\nCommitLimit: 10 kB\nCommitted_AS: 30 kB\n");
    ASSERT_TRUE(over);
    EXPECT_DOUBLE_EQ(over->virtualUsed, 1.0);
    EXPECT_DOUBLE_EQ(over->memoryUsed, 0.0);
}

TEST(SystemStats, UnreadableFiguresGiveNoSample) {
    for (const auto& [stat, mem] : std::initializer_list<std::pair<const char*, const char*>>{
             {"", kMemInfo}, {"intr 1 2 3\n", kMemInfo}, {"cpu x y z w\n", kMemInfo}, {"cpu 1 2 3 4\n", ""},
             {"cpu 1 2 3 4\n", "MemTotal: 0 kB\nMemAvailable: 0 kB\n"}})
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
