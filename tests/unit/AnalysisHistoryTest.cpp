#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <map>
#include <vector>

#include "TimeZoneGuard.h"
#include "pages/analysis/StatsHistory.h"
#include "pages/stats/StatsLog.h"

namespace {

// One 18-field sample; `pro` in position 7, `in` in position 1.
QString sample(const QString& stamp, const QString& pro = "3", const QString& in = "12,5") {
    QStringList f;
    for (int i = 0; i < 18; ++i) f << QString::number(i * 10);
    f[0] = stamp;
    f[1] = in;
    f[2] = "3,25";
    f[7] = pro;
    return f.join('\t');
}

QString row(const QString& date, const QString& pro = "3", const QString& in = "12.5", int offset = 0) {
    return "{'Pro': " + pro + ", 'Go': 170, 'IOIn': " + in +
           ", 'IOOut': 3.25, 'CallsSec': 120, 'CallsInProgress': 130, 'ElapsedTimeCall': 140, 'WaitTimeCall': 150, "
           "'CustomWeb' : 110 , 'WebDirect' : 100 , 'ODBC' : 90 ,'date' : '" +
           date + "', 'offset' : " + QString::number(offset) + "},";
}

const QString kHeader = "Timestamp\tNetwork KB/sec In\tNetwork KB/sec Out\t...";

class StatsFile {
public:
    QString path() const { return dir_.path() + "/Stats.log"; }
    void write(const QString& text) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }

private:
    QTemporaryDir dir_;
};

}  // namespace

TEST(AnalysisHistory, RowsAreTheNewestValidLinesOldestFirst) {
    testenv::TimeZoneGuard tz("UTC");
    struct Case {
        const char* what;
        QString file;
        int limit;
        QString expected;
    };
    const QString a = sample("2019-06-12 10:41:23.456"), b = sample("2019-06-12 10:42:23"),
                  c = sample("2019-06-12 10:43:23");
    const QString ra = row("2019-06-12T10:41:23Z"), rb = row("2019-06-12T10:42:23Z"), rc = row("2019-06-12T10:43:23Z");
    const Case cases[] = {
        {"empty file", "", 10, "[]"},
        {"header only", kHeader + "\n", 10, "[]"},
        {"one line", kHeader + "\n" + a + "\n", 10, "[" + ra + "]"},
        {"limit keeps the newest", kHeader + "\n" + a + "\n" + b + "\n" + c + "\n", 2, "[" + rb + rc + "]"},
        {"no line end after the last line", kHeader + "\n" + a + "\n" + b, 10, "[" + ra + "]"},
        {"CR LF", kHeader + "\r\n" + a + "\r\n" + b + "\r\n", 10, "[" + ra + rb + "]"},
        {"CR", kHeader + "\r" + a + "\r" + b + "\r", 10, "[" + ra + rb + "]"},
        {"lines without tab are passed over and not counted",
         kHeader + "\n" + a + "\n\nnoise\n" + b + "\n\n", 2, "[" + ra + rb + "]"},
        // Malformed samples are passed over rather than emptying the chart.
        {"too few fields", kHeader + "\n" + a + "\n2019-06-12 10:50:00\t1\t2\t3\t4\n", 10, "[" + ra + "]"},
        {"no time stamp", kHeader + "\n" + sample("yesterday at noon") + "\n" + a + "\n", 10, "[" + ra + "]"},
        {"impossible date", kHeader + "\n" + sample("2019-02-30 10:00:00") + "\n" + a + "\n", 10, "[" + ra + "]"},
        {"empty value", kHeader + "\n" + sample("2019-06-12 10:50:00", "") + "\n" + a + "\n", 10, "[" + ra + "]"},
        {"comma outside the network columns, as the dashboard takes it",
         kHeader + "\n" + a + "\n" + sample("2019-06-12 10:50:00", "1,5") + "\n", 10,
         "[" + ra + row("2019-06-12T10:50:00Z", "1.5") + "]"},
        {"script in a value", kHeader + "\n" + sample("2019-06-12 10:50:00", "alert(1)") + "\n" + a + "\n", 10,
         "[" + ra + "]"},
        {"quote in a value", kHeader + "\n" + sample("2019-06-12 10:50:00", "1'") + "\n" + a + "\n", 10,
         "[" + ra + "]"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        StatsFile f;
        f.write(k.file);
        EXPECT_EQ(StatsHistory::CreateJsonFromStats(f.path(), k.limit), k.expected);
    }
    EXPECT_EQ(StatsHistory::CreateJsonFromStats("/nonexistent/Stats.log", 10), QString());
}

TEST(AnalysisHistory, ThePageGetsTheRowsAsJson) {
    struct Case {
        const char* what;
        QString data;
        QString expected;
    };
    const QString ra = row("2019-06-12T10:41:23Z"), rb = row("2019-06-12T10:42:23Z", "-7", "0.5");
    const QString ja = QString(ra).replace('\'', '"'), jb = QString(rb).replace('\'', '"');
    const Case cases[] = {
        {"no rows", "[]", "[]"},
        {"one row", "[" + ra + "]", "[" + ja.chopped(1) + "]"},
        {"two rows", "[" + ra + rb + "]", "[" + ja + jb.chopped(1) + "]"},
        // Never in a history, but it could end the element that holds the data.
        {"a tag", "[" + ra + "'</script>'," + "]", "[" + ja + "\"\\u003c/script>\"]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray json = StatsHistory::pageData(c.data);
        EXPECT_EQ(json.toStdString(), c.expected.toStdString());
        QJsonParseError error;
        QJsonDocument::fromJson(json, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    }
    // Every key and value of a row, as the page reads them.
    const QJsonObject o = QJsonDocument::fromJson(StatsHistory::pageData("[" + rb + "]")).array()[0].toObject();
    EXPECT_EQ(o.keys(), QStringList({"CallsInProgress", "CallsSec", "CustomWeb", "ElapsedTimeCall", "Go", "IOIn", "IOOut",
                                     "ODBC", "Pro", "WaitTimeCall", "WebDirect", "date", "offset"}));
    EXPECT_EQ(o["Pro"].toDouble(), -7);
    EXPECT_EQ(o["IOIn"].toDouble(), 0.5);
    EXPECT_EQ(o["date"].toString(), "2019-06-12T10:42:23Z");
    EXPECT_EQ(o["offset"].toInt(), 0);
}

TEST(AnalysisHistory, NumbersReachThePageAsJsonNumbers) {
    const std::pair<const char*, const char*> cases[] = {
        {"12", "12"},   {"12.5", "12.5"}, {"12,5", "12.5"}, {"-3", "-3"},     {"007", "7"},   {".5", "0.5"},
        {"+4", "4"},    {"5.", "5"},      {"1e3", "1e3"},   {"", ""},         {"abc", ""},    {"1 2", ""},
        {"NaN", ""},    {"Infinity", ""},
        // Only what a chart can draw, as the dashboard takes it.
        {"1e300", "1e300"}, {"-1e300", "-1e300"}, {"1e999", ""}, {"1e308", ""}, {"-1e308", ""}, {"1,5e307", ""},
        // Nor too small: 0, or from 1e-300 on either way.
        {"5e-324", ""},     {"1e-301", ""},   {"1e-300", "1e-300"}, {"1.1e300", ""}, {"0", "0"}, {"-0", "-0"},
        {"-1e-300", "-1e-300"}, {"0e-400", "0e-400"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(StatsHistory::numberText(value), QString(expected)) << value;
}

// A value of Stats.log is taken by the dashboard and by the analysis chart alike, or by neither: a decimal
// comma is a point wherever it stands, and a text too small to draw is refused, also where it reads as 0.
TEST(AnalysisHistory, TheDashboardAndTheHistoryTakeAValueAlike) {
    testenv::TimeZoneGuard tz("UTC");
    const struct {
        const char* value;  // in Remote Calls/sec (position 12)
        const char* taken;  // the number both views show; nothing when neither takes the record
    } cases[] = {
        {"40", "40"},      {"1,5", "1.5"},     {"1.5", "1.5"}, {"0", "0"},         {"0e-400", "0"},
        {"1e-300", "1e-300"}, {"1e-330", nullptr}, {"1e-400", nullptr}, {"-1e-400", nullptr}, {"5e-324", nullptr},
        {"1,5e-400", nullptr}, {"1e999", nullptr}, {"1,5,0", nullptr}, {"", nullptr},
    };
    // Each value a check of its own: one that fails leaves the others to run.
    const auto check = [](const char* value, const char* taken) {
        SCOPED_TRACE(value);
        QStringList f = sample("2019-06-12 10:41:23").split('\t');
        f[12] = value;
        StatsFile file;
        file.write(kHeader + "\n" + f.join('\t') + "\n");
        const StatsLog::Read dashboard = StatsLog::readNewest(file.path(), 10);
        // The row's value as the page's script reads it.
        static const QRegularExpression callsSec(QStringLiteral("'CallsSec': ([^,]*),"));
        const QRegularExpressionMatch row = callsSec.match(StatsHistory::CreateJsonFromStats(file.path(), 10));
        if (!taken) {
            EXPECT_TRUE(dashboard.points.isEmpty()) << "the dashboard takes it";
            EXPECT_FALSE(row.hasMatch()) << "the history takes it";
            return;
        }
        ASSERT_EQ(dashboard.points.size(), 1) << "the dashboard refuses it";
        ASSERT_TRUE(row.hasMatch()) << "the history refuses it";
        const double expected = QString(taken).toDouble();
        EXPECT_EQ(dashboard.points[0].calls.value(0).toDouble(), expected);  // no guide: the first is calls/sec
        EXPECT_EQ(row.captured(1).toDouble(), expected);
    };
    for (const auto& c : cases) check(c.value, c.taken);
}

// Values out of a chart's range in a thousand records: an infinity, a run of 400 digits, and a pair so far
// apart that the span of their axis is an infinity. Each costs only its own record; every other value
// reaches the page, and each axis keeps a finite span.
TEST(AnalysisHistory, AValueOutOfRangeCostsOnlyItsOwnRecord) {
    const QString digits(400, '9');
    const struct {
        int record;
        int position;
        QString value;
    } bad[] = {{100, 12, "1e999"}, {200, 13, digits}, {300, 7, "1e308"}, {301, 9, "-1e308"}};
    QString file = kHeader + "\n";
    for (int n = 0; n < 1000; ++n) {
        QStringList f = sample(QDateTime(QDate(2024, 5, 1), QTime(0, 0)).addSecs(30 * n).toString("yyyy-MM-dd HH:mm:ss"))
                            .split('\t');
        for (const auto& b : bad)
            if (b.record == n) f[b.position] = b.value;
        file += f.join('\t') + "\n";
    }
    StatsFile f;
    f.write(file);
    const QJsonArray rows = QJsonDocument::fromJson(StatsHistory::pageData(StatsHistory::CreateJsonFromStats(f.path(), 10000)))
                                .array();
    ASSERT_EQ(rows.size(), 1000 - int(std::size(bad)));
    double low = 0, high = 0;
    for (const QJsonValue& row : rows)
        for (const QString& key : row.toObject().keys())
            if (key != "date") {
                low = std::min(low, row.toObject()[key].toDouble());
                high = std::max(high, row.toObject()[key].toDouble());
            }
    EXPECT_TRUE(std::isfinite(high - low));
    EXPECT_EQ(high, 170);
}

TEST(AnalysisHistory, TitlesAreReadStrictly) {
    using Kind = StatsHistory::Message::Kind;
    struct Case {
        QString title;
        Kind kind;
        const char* preference;
        const char* value;
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        {"Pro#false", Kind::Series, "visiblePro", "false", "", ""},
        {"Calls In Progress#true", Kind::Series, "visibleCallsInProgress", "true", "", ""},
        {"Calls/Sec#false", Kind::Series, "visibleCallsSec", "false", "", ""},
        {"Web Direct#true", Kind::Series, "visibleWebDirect", "true", "", ""},
        {"Nope#true", Kind::None, "", "", "", ""},
        {"#true", Kind::None, "", "", "", ""},
        {"pro#true", Kind::None, "", "", "", ""},
        {"Pro#true#x", Kind::None, "", "", "", ""},
        {"Pro#1", Kind::None, "", "", "", ""},
        {"", Kind::None, "", "", "", ""},
        {"file:///tmp/quorvel-analysis-x.html", Kind::None, "", "", "", ""},
        {"2019-03-01T09:00:00.000Z@2019-03-01T11:30:00.000Z", Kind::Zoom, "", "", "2019-03-01 09:00:00",
         "2019-03-01 11:30:00"},
        {"@", Kind::None, "", "", "", ""},
        {"2019-03-01T09:00:00.000Z@", Kind::None, "", "", "", ""},
        {"2019-03-01T09:00:00Z@2019-03-01T11:30:00Z", Kind::None, "", "", "", ""},
        {"2019-13-01T09:00:00.000Z@2019-03-01T11:30:00.000Z", Kind::None, "", "", "", ""},
        {"2019-03-01T09:00:00.000Z@2019-03-01T11:30:00.000Z ", Kind::None, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const StatsHistory::Message m = StatsHistory::parseTitle(c.title);
        EXPECT_EQ(m.kind, c.kind);
        EXPECT_EQ(m.preference, QString(c.preference));
        EXPECT_EQ(m.value, QString(c.value));
        EXPECT_EQ(m.from, QString(c.from));
        EXPECT_EQ(m.to, QString(c.to));
    }
}

TEST(AnalysisHistory, ASpanNeedsTwoEndsAndNoStartOnTheEpochDay) {
    EXPECT_TRUE(StatsHistory::isSpan("2019-03-01 09:00:00", "2019-03-01 11:30:00"));
    EXPECT_FALSE(StatsHistory::isSpan("2019-03-01 09:00:00", "2019-03-01 09:00:00"));
    EXPECT_FALSE(StatsHistory::isSpan("1970-01-01 09:00:00", "2019-03-01 11:30:00"));
    EXPECT_EQ(StatsHistory::visibility("false"), "false");
    EXPECT_EQ(StatsHistory::visibility("true"), "true");
    EXPECT_EQ(StatsHistory::visibility("alert(1)"), "true");
    EXPECT_EQ(StatsHistory::visibility(""), "true");
}

TEST(AnalysisHistory, DatesKeepTheLogsClockInEveryZone) {
    // An ordinary time, one that New York skips in spring and one it lives twice in autumn: the chart's
    // dates are texts of the logs' clock, whatever the zone, and each offset makes the record's instant. The
    // skipped time is read with the offset before the change; the newest record, of the hour lived twice,
    // is of its second pass, as the log was changed after both.
    const QString stamps[] = {"2024-05-01 00:10:00", "2024-03-10 02:30:00", "2024-11-03 01:30:00"};
    const std::map<std::string, std::vector<int>> offsets = {
        {"Asia/Kolkata", {19800, 19800, 19800}}, {"America/New_York", {-14400, -18000, -18000}}, {"UTC", {0, 0, 0}}};
    for (const testenv::TestZone& zone : testenv::kTestZones) {
        SCOPED_TRACE(zone.name);
        testenv::TimeZoneGuard tz(zone.name);
        testenv::expectZoneInForce(zone);
        StatsFile f;
        QString file = kHeader + "\n", expected = "[";
        for (size_t i = 0; i < std::size(stamps); ++i) {
            file += sample(stamps[i]) + "\n";
            expected += row(QString(stamps[i]).replace(' ', 'T') + "Z", "3", "12.5", offsets.at(zone.name)[i]);
        }
        f.write(file);
        EXPECT_EQ(StatsHistory::CreateJsonFromStats(f.path(), 10).toStdString(), (expected + "]").toStdString());
        const StatsHistory::Message m = StatsHistory::parseTitle("2024-03-10T02:30:00.000Z@2024-11-03T01:30:00.000Z");
        EXPECT_EQ(m.from, "2024-03-10 02:30:00");
        EXPECT_EQ(m.to, "2024-11-03 01:30:00");
    }
}

TEST(AnalysisHistory, AZoomsStampsAreInstantsByTheSystemsZoneRules) {
    const struct {
        const char* zone;
        const char* stamp;
        const char* utc;  // empty: no instant
    } cases[] = {
        // Zones whose rules changed after 2022: Mexico City has no summer time any more, Cairo has it again.
        {"America/Mexico_City", "2026-06-15 12:00:00", "2026-06-15 18:00:00"},
        {"Africa/Cairo", "2026-06-15 12:00:00", "2026-06-15 09:00:00"},
        // Cairo's clock goes from 23:59:59 to 01:00 on 24 April: the skipped time is read as the clock before.
        {"Africa/Cairo", "2026-04-24 00:30:00", "2026-04-23 22:30:00"},
        {"Asia/Kolkata", "2024-05-01 00:10:00", "2024-04-30 18:40:00"},
        {"America/New_York", "2024-03-10 02:30:00", "2024-03-10 07:30:00"},
        // Of the hour the clock lives twice, the first unless the second is asked for.
        {"America/New_York", "2024-11-03 01:30:00", "2024-11-03 05:30:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-06-15 12:00:00", "2026-06-15 10:00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-01-15 12:00:00", "2026-01-15 11:00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-03-29 02:30:00", "2026-03-29 01:30:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-10-25 02:30:00", "2026-10-25 00:30:00"},
        {"UTC", "2026-06-15 12:00:00", "2026-06-15 12:00:00"},
        {"UTC", "2026-02-30 12:00:00", ""},
        {"UTC", "2026-06-15T12:00:00", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.stamp);
        testenv::TimeZoneGuard tz(c.zone);
        const QDateTime t = StatsHistory::stampTime(c.stamp);
        EXPECT_EQ(t.toUTC().toString("yyyy-MM-dd HH:mm:ss").toStdString(), c.utc);
    }
}

// Within the hour that the clock lives twice, a stamp's instant is the reading of the pass asked for,
// whatever the process converted before: Qt's and the C library's local time follow their last conversion
// there, so a January stamp converted first would make the first pass the second.
TEST(AnalysisHistory, AStampsInstantDoesNotDependOnWhatWasConvertedBefore) {
    const struct {
        const char* zone;
        const char* stamp;  // in the hour lived twice
        const char* first;  // its readings in UTC
        const char* second;
    } cases[] = {
        {"Europe/Berlin", "2026-10-25 02:30:00", "2026-10-25 00:30:00", "2026-10-25 01:30:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-10-25 02:00:00", "2026-10-25 00:00:00", "2026-10-25 01:00:00"},
        // Half an hour lived twice: 01:30 to 02:00 at +11, then again at +10:30.
        {"Australia/Lord_Howe", "2026-04-05 01:45:00", "2026-04-04 14:45:00", "2026-04-04 15:15:00"},
        {"America/New_York", "2024-11-03 01:30:00", "2024-11-03 05:30:00", "2024-11-03 06:30:00"},
    };
    // What the process converted before: a January stamp, a June one, the stamp itself.
    const struct {
        const char* what;
        std::vector<QString> stamps;
    } orders[] = {{"January first", {"2026-01-15 12:00:00"}},
                  {"June first", {"2026-06-15 12:00:00"}},
                  {"January, then June", {"2026-01-15 12:00:00", "2026-06-15 12:00:00"}},
                  {"June, then January", {"2026-06-15 12:00:00", "2026-01-15 12:00:00"}}};
    const auto utc = [](const QDateTime& t) { return t.toUTC().toString("yyyy-MM-dd HH:mm:ss").toStdString(); };
    for (const auto& c : cases) {
        testenv::TimeZoneGuard tz(c.zone);
        for (const auto& order : orders) {
            for (const bool twice : {false, true}) {
                SCOPED_TRACE(std::string(c.zone) + ", " + order.what + (twice ? ", converted twice" : ""));
                for (const QString& stamp : order.stamps) {
                    // Through Qt's local time, as any code of the process may, and through the console's own.
                    QDateTime::fromString(stamp, "yyyy-MM-dd HH:mm:ss").toMSecsSinceEpoch();
                    StatsHistory::stampTime(stamp);
                }
                if (twice) StatsHistory::stampTime(c.stamp, LogTime::Pass::Second);
                EXPECT_EQ(utc(StatsHistory::stampTime(c.stamp)), c.first);
                EXPECT_EQ(utc(StatsHistory::stampTime(c.stamp, LogTime::Pass::First)), c.first);
                EXPECT_EQ(utc(StatsHistory::stampTime(c.stamp, LogTime::Pass::Second)), c.second);
            }
        }
    }
}

// Each record's offset makes its instant: the stamp's own when it carries one, else the system's zone rules
// and, within the hour that the clock lives twice, the record's place in the file.
TEST(AnalysisHistory, RecordsAcrossTheRepeatedHourGetTheirOwnOffsets) {
    const struct {
        const char* what;
        const char* zone;
        std::vector<const char*> stamps;  // oldest first
        std::vector<int> offsets;         // of each record, in seconds east of UTC
    } cases[] = {
        {"offsets in the stamps", "Europe/Berlin",
         {"2026-10-25 01:50:00.000 +0200", "2026-10-25 02:30:00.000 +0200", "2026-10-25 02:50:00.000 +0200",
          "2026-10-25 02:10:00.000 +0100", "2026-10-25 02:30:00.000 +0100", "2026-10-25 03:10:00.000 +0100"},
         {7200, 7200, 7200, 3600, 3600, 3600}},
        {"no offsets: the clock going back starts the second pass", "Europe/Berlin",
         {"2026-10-25 01:50:00", "2026-10-25 02:30:00", "2026-10-25 02:50:00", "2026-10-25 02:10:00",
          "2026-10-25 02:30:00", "2026-10-25 03:10:00"},
         {7200, 7200, 7200, 3600, 3600, 3600}},
        {"no offsets, a POSIX rule", "CET-1CEST,M3.5.0,M10.5.0/3",
         {"2026-10-25 01:50:00", "2026-10-25 02:30:00", "2026-10-25 02:50:00", "2026-10-25 02:10:00",
          "2026-10-25 02:30:00", "2026-10-25 03:10:00"},
         {7200, 7200, 7200, 3600, 3600, 3600}},
        {"no offsets, half an hour twice", "Australia/Lord_Howe",
         {"2026-04-05 01:20:00", "2026-04-05 01:40:00", "2026-04-05 01:50:00", "2026-04-05 01:35:00",
          "2026-04-05 01:50:00", "2026-04-05 02:10:00"},
         {39600, 39600, 39600, 37800, 37800, 37800}},
        {"the same stamp in a row stays in its pass", "Europe/Berlin",
         {"2026-10-25 02:30:00", "2026-10-25 02:30:00", "2026-10-25 02:40:00", "2026-10-25 02:00:00",
          "2026-10-25 02:00:00", "2026-10-25 03:00:00"},
         {7200, 7200, 7200, 3600, 3600, 3600}},
        {"an offset that is not the system's decides", "Europe/Berlin",
         {"2026-10-25 00:30:00.000 +0000", "2026-10-25 02:30:00.000 -0330", "2026-10-25 02:30:00"},
         {0, -12600, 3600}},
        {"mixed: a stamp with its offset places the one without", "Europe/Berlin",
         {"2026-10-25 02:20:00", "2026-10-25 02:40:00.000 +0200", "2026-10-25 02:50:00", "2026-10-25 02:05:00.000 +0100",
          "2026-10-25 03:00:00"},
         {7200, 7200, 7200, 3600, 3600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testenv::TimeZoneGuard tz(c.zone);
        QString file = kHeader + "\n";
        for (const char* stamp : c.stamps) file += sample(stamp) + "\n";
        StatsFile f;
        f.write(file);
        const QJsonArray rows =
            QJsonDocument::fromJson(StatsHistory::pageData(StatsHistory::CreateJsonFromStats(f.path(), 100))).array();
        ASSERT_EQ(rows.size(), qsizetype(c.stamps.size()));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].toObject()["date"].toString(), QString(c.stamps[i]).left(19).replace(' ', 'T') + "Z") << i;
            EXPECT_EQ(rows[i].toObject()["offset"].toInt(), c.offsets[i]) << c.stamps[i] << " (" << i << ")";
        }
    }
}
