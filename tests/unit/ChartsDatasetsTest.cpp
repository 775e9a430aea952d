/*
 * Checks Dashboard::datasetsLiteral, which maps a chart key and a GuideTexts of three strings to a
 * one-line Chart.js datasets text in which every series starts with data [0]. Each test pins one
 * group of keys: the series' labels, colours, order and extra fields, and which of the three guide
 * texts, when not empty, puts a 'Guide' series first. The unknown keys tested give an empty
 * string.
 */
#include <gtest/gtest.h>

#include "charts/DashboardDatasets.h"

// The datasets literal of each dashboard chart: the series, their colours and order, and the guide line.
namespace {

using Dashboard::datasetsLiteral;
using Dashboard::GuideTexts;

// Network reads only the second guide text. {"", "250", ""} adds the guide, while {"9", "", "9"}
// adds none although the other two texts are set.
TEST(DashboardDatasets, NetworkWithAndWithoutItsGuide) {
    const QString withGuide =
        "datasets: [{label: 'Guide',type: 'line',backgroundColor:'rgba(192,57,43, 0.3)',borderColor: 'rgba(192,57,43, "
        "0.8)',fill: false,pointRadius: 0,data: [0],},{label: 'Network In (KB/sec)',backgroundColor:'rgba(39,174,96, "
        "0.8)',borderColor: 'rgba(39,174,96, 0.8)',fill: true,data: [0],},{label: 'Network Out "
        "(KB/sec)',backgroundColor:'rgba(192,57,43, 0.8)',borderColor: 'rgba(192,57,43, 0.8)',fill: true,data: [0],}]";
    // The guide's value does not appear in the literal: its data starts at [0] like every series,
    // so 250 never shows here.
    EXPECT_EQ(datasetsLiteral("Network", GuideTexts{"", "250", ""}), withGuide);
    const QString without = datasetsLiteral("Network", GuideTexts{"9", "", "9"});
    EXPECT_TRUE(without.startsWith("datasets: [{label: 'Network In (KB/sec)',")) << without.toStdString();
    // Without the guide the literal is exactly the guided one with the guide entry cut out, so the
    // guide changes no other series.
    EXPECT_EQ(without, "datasets: [" + withGuide.mid(withGuide.indexOf("{label: 'Network In")));
}

// These keys give one series each, with fill and border at alpha 0.4, and they ignore all three
// guide texts even when every one is set.
TEST(DashboardDatasets, RadarChartsHaveOneSeriesAndReadNoGuide) {
    const GuideTexts all{"1", "2", "3"};
    EXPECT_EQ(datasetsLiteral("Disk", all),
              "datasets: [{label: 'Disk Read (KB/sec)',backgroundColor:'rgba(192,57,43, 0.4)',borderColor: "
              "'rgba(192,57,43, 0.4)',fill: true,data: [0],}]");
    EXPECT_EQ(datasetsLiteral("Processeur", all),
              "datasets: [{label: 'Disk Write (KB/sec)',backgroundColor:'rgba(189,195,199, 0.4)',borderColor: "
              "'rgba(189,195,199, 0.4)',fill: true,data: [0],}]");
    EXPECT_EQ(datasetsLiteral("Cache", all),
              "datasets: [{label: 'Cache Hit %',backgroundColor:'rgba(230,126,34, 0.4)',borderColor: "
              "'rgba(230,126,34, 0.4)',fill: true,data: [0],}]");
    const QString memory = datasetsLiteral("Memory", all);
    EXPECT_EQ(memory,
              QString::fromUtf8("datasets: [{label: 'I/O Time/call (\xC2\xB5s)',backgroundColor:'rgba(243,156,18, "
                                "0.4)',borderColor: 'rgba(243,156,18, 0.4)',fill: true,data: [0],}]"));
    // The label's non-ASCII character is checked again as its UTF-8 bytes after toUtf8, beside the
    // QString comparison above.
    EXPECT_TRUE(memory.toUtf8().contains("(\xC2\xB5s)"));
}

// Clients reads the first guide text. Its five series fill at alpha 0.3 with borders at 0.8, and
// its guide, unlike those of Network and Calls, carries no type field.
TEST(DashboardDatasets, ClientsGuideHasNoTypeAndComesFirst) {
    const QString without = datasetsLiteral("Clients", GuideTexts{});
    // Counting "{label: " counts series: five without the guide and six with it.
    EXPECT_EQ(without.count("{label: "), 5);
    EXPECT_TRUE(without.startsWith("datasets: [{label: 'Pro',backgroundColor:'rgba(39,174,96, 0.3)',borderColor: "
                                   "'rgba(39,174,96, 0.8)',fill: true,data: [0],},{label: 'Go',"));
    EXPECT_TRUE(without.contains("{label: 'Custom Web',backgroundColor:'rgba(243,156,18, 0.3)'"));
    EXPECT_TRUE(without.contains("{label: 'WebDirect',backgroundColor:'rgba(41,128,185, 0.3)'"));
    EXPECT_TRUE(without.endsWith("{label: 'ODBC/JDBC',backgroundColor:'rgba(142,68,173, 0.3)',borderColor: "
                                 "'rgba(142,68,173, 0.8)',fill: true,data: [0],}]"));
    const QString with = datasetsLiteral("Clients", GuideTexts{"50", "", ""});
    EXPECT_EQ(with.count("{label: "), 6);
    EXPECT_TRUE(with.startsWith("datasets: [{label: 'Guide',backgroundColor:'rgba(192,57,43, 0.3)',borderColor: "
                                "'rgba(192,57,43, 0.8)',fill: false,pointRadius: 0,data: [0],},{label: 'Pro',"));
}

// Calls reads the third guide text. Each of its four series names a type and a y axis, with the
// lines on y-axis-2 and the bars on y-axis-1. The guide has type 'line' but no axis, so yAxisID
// still counts 4 with the guide.
TEST(DashboardDatasets, CallsSeriesCarryTypeAndAxisButTheGuideNoAxis) {
    const QString with = datasetsLiteral("Calls", GuideTexts{"", "", "7"});
    EXPECT_TRUE(with.startsWith("datasets: [{label: 'Guide',type: 'line',backgroundColor:'rgba(192,57,43, 0.3)'"));
    EXPECT_EQ(with.count("yAxisID"), 4);
    EXPECT_TRUE(with.contains("{label: 'Calls/sec',type: 'line',yAxisID: 'y-axis-2',backgroundColor:'rgba(39,174,96, "
                              "0.8)',borderColor: 'rgba(39,174,96, 0.8)',fill: false,data: [0],}"));
    EXPECT_TRUE(with.contains("{label: 'Calls In Progress',type: 'line',yAxisID: 'y-axis-2',"));
    EXPECT_TRUE(with.contains(QString::fromUtf8("{label: 'Elapsed Time/call (\xC2\xB5s)',type: 'bar',yAxisID: "
                                                "'y-axis-1',backgroundColor:'rgba(189,195,199, 0.8)'")));
    EXPECT_TRUE(with.contains(QString::fromUtf8("{label: 'Wait Time/call (\xC2\xB5s)',type: 'bar',yAxisID: "
                                                "'y-axis-1',backgroundColor:'rgba(142,68,173, 0.8)'")));
    EXPECT_EQ(datasetsLiteral("Calls", GuideTexts{}).count("{label: "), 4);
}

TEST(DashboardDatasets, AnyNonEmptyGuideCountsAndUnknownKeysGiveNothing) {
    // A guide text counts whenever it is not empty, even if it holds only a blank.
    EXPECT_TRUE(datasetsLiteral("Clients", GuideTexts{" ", "", ""}).startsWith("datasets: [{label: 'Guide',"));
    // Keys match exactly: a different case, a different spelling, a trailing blank or an empty key
    // each give an empty literal.
    for (const char* key : {"", "clients", "Processor", "Network "}) EXPECT_EQ(datasetsLiteral(key, GuideTexts{}), "");
    for (const char* key : {"Clients", "Network", "Calls", "Disk", "Processeur", "Cache", "Memory"}) {
        const QString literal = datasetsLiteral(key, GuideTexts{"1", "2", "3"});
        // Every literal is one line, joins entries with no blank between } and {, and ends its
        // last entry with a trailing comma before }].
        EXPECT_FALSE(literal.contains('\n')) << key;
        EXPECT_FALSE(literal.contains("}, {")) << key;
        EXPECT_TRUE(literal.endsWith("data: [0],}]")) << key;
    }
}

}  // namespace
