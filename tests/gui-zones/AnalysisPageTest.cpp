#include "PageScript.h"
#include <gtest/gtest.h>

#include "FileModesObeyed.h"
#include "InstallFolderFixture.h"
#include "TestEnv.h"
#include "TimeZoneGuard.h"
#include "UnwritableTempFolder.h"
#include "app/App.h"
#include "ui/Canvas.h"
#include "pages/analysis/CTN_AnalyseModel.h"
#include "pages/logs/CTN_LogModel.h"
#include "pages/logs/LogList.h"
#include "pages/logs/SearchField.h"
#include "server/InstallFolder.h"
#include "server/PreferencesModule.h"
#include "server/ServerContext.h"
#include "ui/Loader.h"
#include "ui/Task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

// The analysis page: its layout, the chart page it builds from the statistics log, the messages the
// chart sends back, and the scan of the span zoomed into.
namespace {

using testenv::TestZone;
using testenv::TimeZoneGuard;
using testenv::XdgGuard;

using guitest::InstallFolder;
using testenv::FileModesObeyed;

// Samples at 02:00:00 .. 02:00:0n-1 on 1 May 2024 (the logs' own clock), one log line at each second too,
// without offsets, so that the history is the same wall clock in whatever zone a test puts the console. East
// of Greenwich that is still 30 April in UTC.
void writeHistory(InstallFolder& folder, int seconds) {
    QString stats = "Timestamp\tNetwork In\n";
    QString events;
    for (int s = 0; s < seconds; ++s) {
        QStringList f;
        for (int i = 0; i < 18; ++i) f << QString::number(i);
        f[0] = QStringLiteral("2024-05-01 02:00:%1.000").arg(s, 2, 10, QLatin1Char('0'));
        stats += f.join('\t') + "\n";
        events += QStringLiteral("2024-05-01 02:00:%1.000\tInformation\t%2\thost\tline %2\n")
                      .arg(s, 2, 10, QLatin1Char('0'))
                      .arg(s);
    }
    folder.write("Stats.log", stats);
    folder.write("Event.log", "header line of the file\n" + events);
}

// A wall-clock second of the history in UTC, from the zone's offset alone.
QString utcOf(int second, const TestZone& zone) {
    return QDateTime(QDate(2024, 5, 1), QTime(2, 0, second), Qt::UTC)
        .addSecs(-60 * zone.offsetMinutesOn1May2024)
        .toString("yyyy-MM-dd HH:mm:ss");
}

// The zoom message the chart page sends for the history's seconds `from` and `to`: their stamps.
QString zoomTitle(int from, int to) {
    return QStringLiteral("2024-05-01T02:00:%1.000Z@2024-05-01T02:00:%2.000Z")
        .arg(from, 2, 10, QLatin1Char('0'))
        .arg(to, 2, 10, QLatin1Char('0'));
}

// START's or END's text for a wall-clock time: the date in the system's short format and the time in its
// long one, naming `zone`. With no zone, only the text before where the zone's name stands.
QString spanLabel(const QDateTime& stamp, const QString& zone) {
    const QLocale locale = QLocale::system();
    QString format = locale.timeFormat(QLocale::LongFormat);
    static const QRegularExpression name(QStringLiteral("t+"));
    if (!zone.isEmpty()) {
        format.replace(name, QStringLiteral("'%1'").arg(zone));
    } else {
        const QRegularExpressionMatch at = name.match(format);
        if (at.hasMatch()) format.truncate(at.capturedStart());
    }
    return locale.toString(stamp.date(), QLocale::ShortFormat) + ' ' + locale.toString(stamp.time(), format);
}

class AnalysisPage : public ::testing::Test {
protected:
    void SetUp() override {
        App::openPreferences();
        openPage();
    }
    void TearDown() override { closePage(); }
    // A page whose views take the process's time zone as it is now.
    void openPage() {
        closePage();
        page = std::make_unique<CTN_AnalyseModel>();
        page->resize(1057, 700);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }
    void closePage() {
        if (!page) return;
        page->Log_Filter->Kill();
        page->Log_Filter->wait(5000);
        page->History_Load->wait(5000);
        page.reset();
    }
    void showChart() {
        QSignalSpy shown(page.get(), &CTN_AnalyseModel::chartShown);
        page->ShowChart();
        EXPECT_FALSE(page->HTMLViewer1->isVisible());
        ASSERT_TRUE(shown.wait(testenv::scaled(20000)));
        // The chart script runs from the page's load event.
        ASSERT_TRUE(QTest::qWaitFor([&] { return evaluate("chart !== null && rows.length > 0").toBool(); }, testenv::scaled(10000)));
    }
    QVariant evaluate(const QString& script) {
        const auto out = testenv::runScript(page->HTMLViewer1->page(), script);
        EXPECT_TRUE(out.has_value()) << script.toStdString();
        return out.value_or(QVariant());
    }
    QString pref(const QString& key) { return PreferencesModule::Preferences().Get(key).toString(); }

    XdgGuard xdg;
    std::unique_ptr<CTN_AnalyseModel> page;
};

TEST_F(AnalysisPage, ControlsFollowTheirLocksAndTheSpanLabelsWaitForAZoom) {
    struct Place {
        QWidget* control;
        QRect frame;
    };
    const Place places[] = {
        {page->HTMLViewer1, {20, 20, 1017, 428}},        {page->Canvas1, {20, 463, 1017, 40}},
        {page->Listbox1, {20, 503, 1017, 177}},          {page->LBL_DateStart, {20, 480, 164, 20}},
        {page->Label1, {20, 466, 164, 15}},              {page->LBL_DateEnd, {873, 479, 164, 20}},
        {page->Label2, {873, 466, 164, 15}},             {page->CNV_SearchBackground, {200, 463, 657, 40}},
        {page->FLD_Search, {242, 474, 553, 22}},         {page->CNV_SearchDelete, {823, 474, 18, 18}},
        {page->Loader1, {488, 551, 80, 80}},
    };
    for (const Place& p : places) EXPECT_EQ(p.control->geometry(), p.frame) << p.control->objectName().toStdString();
    page->resize(1058, 800);
    EXPECT_EQ(page->Loader1->pos(), QPoint(489, 601));
    EXPECT_EQ(page->HTMLViewer1->height(), 428);

    EXPECT_EQ(page->Label1->text(), "START");
    EXPECT_EQ(page->Label2->text(), "END");
    for (QLabel* l : {page->Label1, page->Label2, page->LBL_DateStart, page->LBL_DateEnd}) EXPECT_TRUE(l->isHidden());
    EXPECT_TRUE(page->HTMLViewer1->isHidden());
    const QImage bar = page->Canvas1->grab().toImage();
    EXPECT_EQ(bar.pixelColor(2, 2), QColor("#25282D"));

    // No span chosen: the words are kept, nothing scans.
    page->FLD_Search->setText("disk");
    page->Search->FLD_Search_TextChange();
    page->refreshEventsLog();
    EXPECT_EQ(page->searchText, "disk");
    EXPECT_EQ(page->Log_Filter->generation(), 0u);
}

TEST_F(AnalysisPage, TheChartPageCarriesTheBackgroundTheDataAndTheStoredVisibility) {
    PreferencesModule::Preferences().Set("visibleGo", "false");
    PreferencesModule::Preferences().Set("visibleODBC", "alert(1)");
    const QString text = page->chartPage("[]");
    EXPECT_TRUE(text.startsWith("<!DOCTYPE HTML>"));
    EXPECT_TRUE(text.contains("<body style='background-color:rgb(44,48,54);'>"));
    EXPECT_TRUE(text.contains("<script type=\"application/json\" id=\"rows\">[]</script>"));
    EXPECT_TRUE(text.contains("{name: \"Go\", key: \"Go\", axis: \"y0\", format: \"\", visible: false}"));
    EXPECT_TRUE(text.contains("{name: \"ODBC\", key: \"ODBC\", axis: \"y0\", format: \"\", visible: true}"));
    EXPECT_TRUE(text.contains("id=\"chartContainer\" style=\"height: 70%; width: 100%;\""));
    EXPECT_TRUE(text.contains(page->srcJS));
    EXPECT_FALSE(page->srcJS.isEmpty());
    for (const char* placeholder : {"[[background]]", "[[jssource]]", "[[data]]", "[[visiblePro]]", "[[visibleWaitTime]]"})
        EXPECT_FALSE(text.contains(placeholder)) << placeholder;
}

TEST_F(AnalysisPage, LegendClicksAndZoomsComeBackAsPreferencesAndTheSpansLogLines) {
    InstallFolder folder;
    writeHistory(folder, 6);
    // The page shows the logs' own clock, sends UTC and the labels and the scan turn it back: east and
    // west of Greenwich alike.
    for (const TestZone& zone : testenv::kTestZones) {
        SCOPED_TRACE(zone.name);
        TimeZoneGuard tz(zone.name);
        testenv::expectZoneInForce(zone);
        openPage();
        showChart();
        EXPECT_TRUE(page->HTMLViewer1->isVisible());
        const QString firstFile = page->pageFile();
        // Private to its owner: nothing for the group or others.
        EXPECT_EQ(QFileInfo(firstFile).permissions() & 0x00FF, 0);
        EXPECT_EQ(evaluate("rows.length").toInt(), 6);
        EXPECT_EQ(evaluate("new Date(Date.UTC(2024, 4, 1)).getTimezoneOffset()").toInt(), -zone.offsetMinutesOn1May2024)
            << "the page is in another zone";
        EXPECT_EQ(evaluate("formatDate(labelAt(2)).join('|')").toString().toStdString(), " 01 May|02:00:02")
            << "not the logs' own clock";

        // A legend click hides the series and stores that.
        evaluate("toggleDataSeries({datasetIndex: 1, name: 'Go'})");
        ASSERT_TRUE(QTest::qWaitFor([&] { return pref("visibleGo") == "false"; }, testenv::scaled(15000)));
        evaluate("toggleDataSeries({datasetIndex: 1, name: 'Go'})");
        ASSERT_TRUE(QTest::qWaitFor([&] { return pref("visibleGo") == "true"; }, testenv::scaled(15000)));

        // A zoom from the second to the fourth sample: the page sends UTC, the labels show the logs' clock,
        // and the lines strictly between the two are listed.
        evaluate("setView(1, 3)");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->LBL_DateStart->isHidden(); }, testenv::scaled(15000)));
        EXPECT_EQ(page->datefrom.toStdString(), utcOf(1, zone).toStdString());
        EXPECT_EQ(page->dateto.toStdString(), utcOf(3, zone).toStdString());
        for (QLabel* l : {page->Label1, page->Label2, page->LBL_DateEnd}) EXPECT_FALSE(l->isHidden());
        // Each names the zone of its own time.
        for (const auto& [label, second] : {std::pair{page->LBL_DateStart, 1}, std::pair{page->LBL_DateEnd, 3}}) {
            const QDateTime stamp(QDate(2024, 5, 1), QTime(2, 0, second));
            EXPECT_EQ(label->text().toStdString(), spanLabel(stamp, stamp.timeZoneAbbreviation()).toStdString());
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->Loader1->isHidden(); }, testenv::scaled(10000)));
        ASSERT_EQ(page->Listbox1->RowCount(), 1);
        EXPECT_EQ(page->Listbox1->CellText(0, 4), "line 2");

        // The search field's words narrow the span's lines.
        page->FLD_Search->setText("line 9");
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->Listbox1->RowCount() == 0 && page->Loader1->isHidden(); }, testenv::scaled(15000)));
        page->FLD_Search->setText("");
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->Listbox1->RowCount() == 1 && page->Loader1->isHidden(); }, testenv::scaled(15000)));

        // A reset sends the first point twice: no span, the list empties.
        evaluate("setView(undefined, undefined)");
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->LBL_DateStart->isHidden(); }, testenv::scaled(15000)));
        EXPECT_EQ(page->datefrom, page->dateto);
        EXPECT_EQ(page->datefrom.toStdString(), utcOf(0, zone).toStdString());
        EXPECT_EQ(page->Listbox1->RowCount(), 0);
        for (QLabel* l : {page->Label1, page->Label2, page->LBL_DateEnd}) EXPECT_TRUE(l->isHidden());
        EXPECT_TRUE(page->Loader1->isHidden());

        // Each visit builds the page afresh; the old page file goes.
        showChart();
        EXPECT_NE(page->pageFile(), firstFile);
        EXPECT_FALSE(QFile::exists(firstFile));
    }
}

// The console in a zone, records every ten minutes and an event at each record and five minutes after it,
// stamped as the server writes them (with the offset in force after the seconds) or without the offset,
// and zooms on some of the records. The web engine's zone data may be older than the system's: Mexico City
// has had no summer time since 2022, Ciudad Juarez is newer than the engine's data, Cairo has had summer
// time again since 2023, and a POSIX rule is no zone the engine knows. Every label is its record's own
// stamp; a zoom's span is the instants of its two records, START and END name the zone of their own
// instant, and it lists exactly the events strictly between the two. In the hour that the clock lives
// twice (Lord Howe: the half hour) a stamp names two instants: the offset tells them apart, and without
// one the records' order in the file. What was zoomed before changes nothing.
struct ZoomEnd {
    const char* stamp;  // the record's wall clock
    int pass;           // of the records with that stamp, the first (1) or the second (2)
};
struct SpanZoom {
    ZoomEnd from;
    ZoomEnd to;
    const char* datefrom;  // the span's ends in UTC
    const char* dateto;
    const char* fromZone;  // the zones that START and END name
    const char* toZone;
};
struct ZoneHistory {
    const char* tz;
    bool offsets;             // the stamps carry their offset
    std::vector<QDate> days;  // records from `first` up to `until` on each day (times the clock shows once)
    QTime first;
    QTime until;
    std::vector<SpanZoom> zooms;
};

// On 25 October 2026 Berlin's clock lives 02:00 to 02:59 twice, first in CEST, then in CET.
const std::vector<SpanZoom> kBerlinAutumn = {
    {{"2026-10-25 01:30:00", 1}, {"2026-10-25 02:30:00", 1}, "2026-10-24 23:30:00", "2026-10-25 00:30:00", "CEST", "CEST"},
    {{"2026-10-25 02:10:00", 1}, {"2026-10-25 02:50:00", 1}, "2026-10-25 00:10:00", "2026-10-25 00:50:00", "CEST", "CEST"},
    {{"2026-10-25 02:00:00", 1}, {"2026-10-25 02:00:00", 2}, "2026-10-25 00:00:00", "2026-10-25 01:00:00", "CEST", "CET"},
    {{"2026-10-25 02:30:00", 1}, {"2026-10-25 02:20:00", 2}, "2026-10-25 00:30:00", "2026-10-25 01:20:00", "CEST", "CET"},
    // The same zoom after one before the repeated hour and after one behind it.
    {{"2026-10-25 01:00:00", 1}, {"2026-10-25 01:50:00", 1}, "2026-10-24 23:00:00", "2026-10-24 23:50:00", "CEST", "CEST"},
    {{"2026-10-25 02:30:00", 1}, {"2026-10-25 03:10:00", 1}, "2026-10-25 00:30:00", "2026-10-25 02:10:00", "CEST", "CET"},
    {{"2026-10-25 03:20:00", 1}, {"2026-10-25 03:50:00", 1}, "2026-10-25 02:20:00", "2026-10-25 02:50:00", "CET", "CET"},
    {{"2026-10-25 02:30:00", 1}, {"2026-10-25 03:10:00", 1}, "2026-10-25 00:30:00", "2026-10-25 02:10:00", "CEST", "CET"},
    {{"2026-10-25 01:30:00", 1}, {"2026-10-25 03:10:00", 1}, "2026-10-24 23:30:00", "2026-10-25 02:10:00", "CEST", "CET"},
    {{"2026-10-25 02:00:00", 2}, {"2026-10-25 02:50:00", 2}, "2026-10-25 01:00:00", "2026-10-25 01:50:00", "CET", "CET"},
};

std::vector<SpanZoom> withSpring(std::vector<SpanZoom> autumn) {
    // On 29 March the clock goes from 01:59:59 to 03:00.
    autumn.insert(autumn.begin(), {{"2026-03-29 01:00:00", 1}, {"2026-03-29 03:10:00", 1}, "2026-03-29 00:00:00",
                                   "2026-03-29 01:10:00", "CET", "CEST"});
    return autumn;
}

// A record's stamp at an instant, as the server writes it.
QString stampAt(qint64 instant, bool offset) {
    const QDateTime local = QDateTime::fromSecsSinceEpoch(instant, Qt::UTC).toLocalTime();
    QString stamp = local.toString("yyyy-MM-dd HH:mm:ss");
    if (!offset) return stamp;
    const int o = local.offsetFromUtc();
    return stamp + QStringLiteral(".000 %1%2%3")
                       .arg(o < 0 ? '-' : '+')
                       .arg(std::abs(o) / 3600, 2, 10, QLatin1Char('0'))
                       .arg(std::abs(o) % 3600 / 60, 2, 10, QLatin1Char('0'));
}

QString utcSeconds(qint64 instant) {
    return QDateTime::fromSecsSinceEpoch(instant, Qt::UTC).toString("yyyy-MM-dd HH:mm:ss");
}

TEST_F(AnalysisPage, ZoomsReadTheStampsByTheSystemsZoneRules) {
    const ZoneHistory zones[] = {
        {"Europe/Berlin", true, {QDate(2026, 3, 29), QDate(2026, 10, 25)}, QTime(0, 0), QTime(4, 0), withSpring(kBerlinAutumn)},
        {"Europe/Berlin", false, {QDate(2026, 3, 29), QDate(2026, 10, 25)}, QTime(0, 0), QTime(4, 0), withSpring(kBerlinAutumn)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", true, {QDate(2026, 1, 15), QDate(2026, 6, 15), QDate(2026, 10, 25)}, QTime(0, 0), QTime(4, 0),
         [] {
             std::vector<SpanZoom> zooms = kBerlinAutumn;
             zooms.insert(zooms.begin(), {{{"2026-06-15 01:00:00", 1}, {"2026-06-15 02:00:00", 1}, "2026-06-14 23:00:00",
                                           "2026-06-15 00:00:00", "CEST", "CEST"},
                                          {{"2026-01-15 01:00:00", 1}, {"2026-01-15 02:00:00", 1}, "2026-01-15 00:00:00",
                                           "2026-01-15 01:00:00", "CET", "CET"}});
             return zooms;
         }()},
        // On 5 April 2026 Lord Howe's clock lives 01:30 to 01:59 twice, first at +11, then at +10:30.
        {"Australia/Lord_Howe", true, {QDate(2026, 4, 5)}, QTime(0, 0), QTime(4, 0),
         {{{"2026-04-05 01:00:00", 1}, {"2026-04-05 01:40:00", 1}, "2026-04-04 14:00:00", "2026-04-04 14:40:00", "+11", "+11"},
          {{"2026-04-05 01:30:00", 1}, {"2026-04-05 01:50:00", 1}, "2026-04-04 14:30:00", "2026-04-04 14:50:00", "+11", "+11"},
          {{"2026-04-05 01:30:00", 1}, {"2026-04-05 01:30:00", 2}, "2026-04-04 14:30:00", "2026-04-04 15:00:00", "+11", "+1030"},
          {{"2026-04-05 01:50:00", 1}, {"2026-04-05 01:40:00", 2}, "2026-04-04 14:50:00", "2026-04-04 15:10:00", "+11", "+1030"},
          {{"2026-04-05 01:40:00", 1}, {"2026-04-05 02:10:00", 1}, "2026-04-04 14:40:00", "2026-04-04 15:40:00", "+11", "+1030"},
          {{"2026-04-05 01:00:00", 1}, {"2026-04-05 02:30:00", 1}, "2026-04-04 14:00:00", "2026-04-04 16:00:00", "+11", "+1030"}}},
        {"America/Mexico_City", false, {QDate(2026, 6, 15)}, QTime(11, 0), QTime(14, 0),
         {{{"2026-06-15 12:00:00", 1}, {"2026-06-15 13:00:00", 1}, "2026-06-15 18:00:00", "2026-06-15 19:00:00", "CST", "CST"}}},
        {"America/Ciudad_Juarez", false, {QDate(2026, 6, 15)}, QTime(11, 0), QTime(14, 0),
         {{{"2026-06-15 12:00:00", 1}, {"2026-06-15 13:00:00", 1}, "2026-06-15 18:00:00", "2026-06-15 19:00:00", "MDT", "MDT"}}},
        {"Africa/Cairo", false, {QDate(2026, 6, 15)}, QTime(11, 0), QTime(14, 0),
         {{{"2026-06-15 12:00:00", 1}, {"2026-06-15 13:00:00", 1}, "2026-06-15 09:00:00", "2026-06-15 10:00:00", "EEST", "EEST"}}},
    };
    InstallFolder folder;
    // Each zone and each zoom a check of its own: one that fails leaves the others to run.
    const auto inZone = [&](const ZoneHistory& zone) {
        SCOPED_TRACE(std::string(zone.tz) + (zone.offsets ? ", stamps with offsets" : ", stamps without offsets"));
        TimeZoneGuard tz(zone.tz);
        openPage();
        // The records' instants, oldest first; the times `first` and `until` the clock shows once.
        std::vector<qint64> records;
        for (const QDate day : zone.days) {
            const qint64 until = QDateTime(day, zone.until).toSecsSinceEpoch();
            for (qint64 t = QDateTime(day, zone.first).toSecsSinceEpoch(); t < until; t += 600) records.push_back(t);
        }
        QStringList stamps;  // the records' wall clocks
        QString stats = "Timestamp\tNetwork In\n", events;
        QStringList labels;
        struct Event {
            qint64 at;
            QString text;
        };
        std::vector<Event> all;
        for (const qint64 t : records) {
            stamps << stampAt(t, false);
            QStringList f;
            for (int i = 0; i < 18; ++i) f << QString::number(i);
            f[0] = stampAt(t, zone.offsets);
            stats += f.join('\t') + "\n";
            for (const qint64 at : {t, t + 300}) {
                all.push_back({at, "UTC " + utcSeconds(at)});
                events += stampAt(at, zone.offsets) + "\tInformation\t1\thost\t" + all.back().text + "\n";
            }
            labels << QLocale::c().toString(QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toLocalTime(), " dd MMM|HH:mm:ss");
        }
        folder.write("Stats.log", stats);
        folder.write("Event.log", "header line of the file\n" + events);
        showChart();
        ASSERT_EQ(evaluate("rows.length").toInt(), stamps.size());
        EXPECT_EQ(evaluate("times.map(function (t) { return formatDate(t).join('|'); }).join(',')").toString().toStdString(),
                  labels.join(',').toStdString());

        QSignalSpy titles(page->HTMLViewer1, &QWebEngineView::titleChanged);
        const auto titled = [&](const std::function<bool(const QString&)>& test) {
            return QTest::qWaitFor([&] {
                for (const QList<QVariant>& t : titles)
                    if (test(t.value(0).toString())) return true;
                return false;
            }, testenv::scaled(15000));
        };
        const auto zoom = [&](const SpanZoom& z) {
            SCOPED_TRACE(std::string(z.from.stamp) + " (" + std::to_string(z.from.pass) + ") to " + z.to.stamp + " (" +
                         std::to_string(z.to.pass) + ")");
            const auto record = [&](const ZoomEnd& end) {
                return end.pass == 2 ? stamps.lastIndexOf(end.stamp) : stamps.indexOf(end.stamp);
            };
            const qsizetype from = record(z.from), to = record(z.to);
            ASSERT_GE(from, 0) << "the zone is not in force";
            ASSERT_GT(to, from);
            for (const ZoomEnd& end : {z.from, z.to})
                if (end.pass == 2) ASSERT_NE(stamps.indexOf(end.stamp), stamps.lastIndexOf(end.stamp)) << "the clock lived the hour once";
            // A title the console does not read first, so that every zoom's message is a change of title.
            titles.clear();
            evaluate("document.title = 'zooming'");
            ASSERT_TRUE(titled([](const QString& t) { return t == "zooming"; }));
            titles.clear();
            evaluate(QStringLiteral("setView(%1, %2)").arg(from).arg(to));
            ASSERT_TRUE(titled([](const QString& t) { return t.contains('@'); }));
            ASSERT_FALSE(page->LBL_DateStart->isHidden()) << "no span";
            EXPECT_EQ(page->datefrom.toStdString(), z.datefrom);
            EXPECT_EQ(page->dateto.toStdString(), z.dateto);
            const QDateTime fromWall = QDateTime::fromString(z.from.stamp, "yyyy-MM-dd HH:mm:ss");
            const QDateTime toWall = QDateTime::fromString(z.to.stamp, "yyyy-MM-dd HH:mm:ss");
            EXPECT_EQ(page->LBL_DateStart->text().toStdString(), spanLabel(fromWall, QLatin1String(z.fromZone)).toStdString());
            EXPECT_EQ(page->LBL_DateEnd->text().toStdString(), spanLabel(toWall, QLatin1String(z.toZone)).toStdString());
            // Exactly the events strictly between the two records' instants, newest first.
            const qint64 start = records[size_t(from)], end = records[size_t(to)];
            QStringList expected;
            for (auto e = all.rbegin(); e != all.rend(); ++e)
                if (e->at > start && e->at < end) expected << e->text;
            ASSERT_TRUE(QTest::qWaitFor([&] { return page->Loader1->isHidden(); }, testenv::scaled(15000)));
            QStringList scanned;
            for (const QString& line : page->result.split('\n').mid(1)) scanned << line.section('\t', 4);
            EXPECT_EQ(scanned.join(", ").toStdString(), expected.join(", ").toStdString());
            // The list sorts them by their stamps' text.
            QStringList listed;
            for (int row = 0; row < page->Listbox1->RowCount(); ++row) listed << page->Listbox1->CellText(row, 4);
            listed.sort();
            expected.sort();
            EXPECT_EQ(listed.join(", ").toStdString(), expected.join(", ").toStdString());
        };
        for (const SpanZoom& z : zone.zooms) zoom(z);
    };
    for (const ZoneHistory& zone : zones) inZone(zone);
}

// The time axis's labels as drawn: each shown label's text and its box in canvas pixels.
const char* const kDrawnLabels = R"(JSON.stringify((function () {
  var s = chart.scales.x, out = [];
  var ticks = s.options.ticks.autoSkip ? s._autoSkip(s.getTicks()) : s.getTicks();
  var ctx = chart.ctx;
  ctx.font = Chart.helpers.fontString(s.options.ticks.fontSize, 'normal', Chart.defaults.global.defaultFontFamily);
  for (var i = 0; i < ticks.length; i++) {
    var lines = ticks[i].label;
    if (lines === undefined || lines === null || lines === "") continue;
    if (!Array.isArray(lines)) lines = [lines];
    var w = 0;
    for (var k = 0; k < lines.length; k++) w = Math.max(w, ctx.measureText(lines[k]).width);
    var x = s.getPixelForTick(i) + s.options.ticks.labelOffset;
    out.push({text: lines.join("|"), left: x - w / 2, right: x + w / 2});
  }
  return {width: chart.width, labels: out};
})()))";

// A drag across the plot with the mouse, as the user zooms.
QString dragScript(double fromShare, double toShare) {
    return QStringLiteral(
               "(function () { var c = document.getElementById('chartCanvas'), a = chart.chartArea, r = c.getBoundingClientRect();"
               "var y = r.top + (a.top + a.bottom) / 2;"
               "var x0 = r.left + a.left + (a.right - a.left) * %1, x1 = r.left + a.left + (a.right - a.left) * %2;"
               "c.dispatchEvent(new MouseEvent('mousedown', {clientX: x0, clientY: y, bubbles: true}));"
               "c.dispatchEvent(new MouseEvent('mousemove', {clientX: x1, clientY: y, bubbles: true}));"
               "c.dispatchEvent(new MouseEvent('mouseup', {clientX: x1, clientY: y, bubbles: true})); })()")
        .arg(fromShare)
        .arg(toShare);
}

TEST_F(AnalysisPage, TheTimeAxisEndsAtTheNewestRecordAndItsLabelsStayOnTheCanvas) {
    InstallFolder folder;
    // Three hours of one record a minute, 14:30:28 .. 17:29:28 on the logs' clock.
    QString stats = "Timestamp\tNetwork In\n";
    const QDateTime first(QDate(2024, 5, 1), QTime(14, 30, 28));
    for (int m = 0; m < 180; ++m) {
        QStringList f;
        for (int i = 0; i < 18; ++i) f << QString::number(i + m % 7);
        f[0] = first.addSecs(60 * m).toString("yyyy-MM-dd HH:mm:ss") + ".000";
        stats += f.join('\t') + "\n";
    }
    folder.write("Stats.log", stats);
    showChart();

    const auto drawn = [&] {
        return QJsonDocument::fromJson(evaluate(kDrawnLabels).toString().toUtf8()).object();
    };
    const auto expectInside = [](const QJsonObject& axis) {
        const QJsonArray labels = axis["labels"].toArray();
        ASSERT_FALSE(labels.isEmpty());
        double previousRight = -1e9;
        for (const QJsonValue& v : labels) {
            const QJsonObject l = v.toObject();
            EXPECT_GE(l["left"].toDouble(), 0.0) << l["text"].toString().toStdString();
            EXPECT_LE(l["right"].toDouble(), axis["width"].toDouble()) << l["text"].toString().toStdString();
            EXPECT_GT(l["left"].toDouble(), previousRight) << l["text"].toString().toStdString() << " overlaps";
            previousRight = l["right"].toDouble();
        }
    };

    // Unzoomed, the axis ends at the newest record, and that record's time is the last label.
    EXPECT_EQ(evaluate("chart.scales.x.min").toDouble(), 0.0);
    EXPECT_EQ(evaluate("chart.scales.x.max").toDouble(), 179.0);
    EXPECT_EQ(evaluate("formatDate(labelAt(chart.scales.x.max)).join('|')").toString().toStdString(), " 01 May|17:29:28");
    QJsonObject axis = drawn();
    expectInside(axis);
    EXPECT_EQ(axis["labels"].toArray().last().toObject()["text"].toString().toStdString(), " 01 May|17:29:28");

    // A zoom whose edges fall between records: the first label is whole, on the canvas.
    evaluate(dragScript(0.2131, 0.7377));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->LBL_DateStart->isHidden(); }, testenv::scaled(15000)));
    axis = drawn();
    expectInside(axis);
    const double min = evaluate("chart.scales.x.min").toDouble(), max = evaluate("chart.scales.x.max").toDouble();
    EXPECT_GT(min, 0.0);
    EXPECT_LT(max, 179.0);
    // The ends of the view are records, each labelled with its own time.
    EXPECT_EQ(axis["labels"].toArray().first().toObject()["text"].toString().toStdString(),
              evaluate(QStringLiteral("formatDate(labelAt(%1)).join('|')").arg(min)).toString().toStdString());
    EXPECT_EQ(axis["labels"].toArray().last().toObject()["text"].toString().toStdString(),
              evaluate(QStringLiteral("formatDate(labelAt(%1)).join('|')").arg(max)).toString().toStdString());

    // A reset: the whole history again, to its newest record.
    evaluate("setView(undefined, undefined)");
    EXPECT_EQ(evaluate("chart.scales.x.max").toDouble(), 179.0);
    expectInside(drawn());
}

// A long history as the chart shows it: its newest 10,000 records (a year of a record every 30 s holds a
// hundred times as many), one every 30 s from 1 May 2024, each value wandering between 100 and 149. One
// record spikes far above every other (Pro, 100000), one drops far below (Network In, 0). Some older records
// come first, beyond the chart's 10,000.
constexpr int kLongRows = 10000, kSpikeRow = 6543, kDropRow = 2222;
void writeLongHistory(InstallFolder& folder) {
    const int older = 200;
    QString stats = "Timestamp\tNetwork In\n";
    const QDateTime first(QDate(2024, 5, 1), QTime(0, 0));
    for (int n = 0; n < older + kLongRows; ++n) {
        const int row = n - older;
        QStringList f;
        for (int i = 0; i < 18; ++i) f << QString::number(100 + (row * 7 + i * 13 + row / 37) % 50);
        f[0] = first.addSecs(30 * qint64(row)).toString("yyyy-MM-dd HH:mm:ss") + ".000";
        if (row == kSpikeRow) f[7] = "100000";
        if (row == kDropRow) f[1] = "0";
        stats += f.join('\t') + "\n";
    }
    folder.write("Stats.log", stats);
}

// True when every series' points hold every row from `from` to `to` with the row's own value.
QString everyRowScript(int from, int to) {
    return QStringLiteral(
               "chart.data.datasets.every(function (d, s) {"
               "  var at = {}; d.data.forEach(function (p) { at[p.x] = p.y; });"
               "  for (var r = %1; r <= %2; r++) if (at[r] !== rows[r][series[s].key]) return false;"
               "  return true; })")
        .arg(from)
        .arg(to);
}

// True when no series has more than two points in a pixel column of the canvas.
const char* const kTwoPointsAColumn =
    "chart.data.datasets.every(function (d) {"
    "  var count = {}, s = chart.scales.x, ratio = window.devicePixelRatio || 1;"
    "  return d.data.every(function (p) {"
    "    var c = Math.floor(s.getPixelForValue(p.x) * ratio);"
    "    count[c] = (count[c] || 0) + 1;"
    "    return p.x < s.min || p.x > s.max || count[c] <= 2; }); })";

// True when the canvas shows the colour `rgb` near the point of row `row` at value `value` of axis `axis`.
QString drawnNearScript(int row, double value, const char* axis, const char* rgb) {
    return QStringLiteral(
               "(function () {"
               "  var ratio = window.devicePixelRatio || 1, want = [%4];"
               "  var x = Math.round(chart.scales.x.getPixelForValue(%1) * ratio);"
               "  var y = Math.round(chart.scales.%3.getPixelForValue(%2) * ratio);"
               "  var d = chart.ctx.getImageData(x - 3 * ratio, y - 3 * ratio, 7 * ratio, 7 * ratio).data;"
               "  for (var i = 0; i < d.length; i += 4)"
               "    if (Math.abs(d[i] - want[0]) < 40 && Math.abs(d[i + 1] - want[1]) < 40 && Math.abs(d[i + 2] - want[2]) < 40)"
               "      return true;"
               "  return false; })()")
        .arg(row)
        .arg(value)
        .arg(QLatin1String(axis), QLatin1String(rgb));
}

TEST_F(AnalysisPage, ALongHistoryIsDrawnOnceWithEveryPeakAndAZoomOrPanGetsEveryRowOfItsSpan) {
    InstallFolder folder;
    writeLongHistory(folder);
    // Counts the chart's drawings from the page's start.
    QWebEngineScript counter;
    counter.setInjectionPoint(QWebEngineScript::DocumentReady);
    counter.setWorldId(QWebEngineScript::MainWorld);
    counter.setSourceCode("window.drawings = 0; Chart.plugins.register({afterDraw: function () { window.drawings++; }});");
    page->HTMLViewer1->page()->scripts().insert(counter);
    showChart();
    ASSERT_EQ(evaluate("rows.length").toInt(), kLongRows);
    EXPECT_EQ(evaluate("window.drawings").toInt(), 1) << "the chart was drawn more than once while the page loaded";

    // At full width: at most two points a pixel column, and still the spike and the drop, drawn.
    EXPECT_TRUE(evaluate(kTwoPointsAColumn).toBool());
    EXPECT_LT(evaluate("chart.data.datasets[0].data.length").toInt(), kLongRows / 2);
    EXPECT_TRUE(evaluate(QStringLiteral("chart.data.datasets[0].data.some(function (p) { return p.x === %1 && p.y === 100000; })")
                             .arg(kSpikeRow))
                    .toBool());
    EXPECT_TRUE(evaluate(QStringLiteral("chart.data.datasets[5].data.some(function (p) { return p.x === %1 && p.y === 0; })")
                             .arg(kDropRow))
                    .toBool());
    EXPECT_GE(evaluate("chart.scales.y0.max").toDouble(), 100000.0);
    EXPECT_LE(evaluate("chart.scales.y0.min").toDouble(), 0.0);
    EXPECT_TRUE(evaluate(drawnNearScript(kSpikeRow, 100000, "y0", "0x46, 0x61, 0xEE")).toBool()) << "no spike on the canvas";
    // Network In's own axis: the drop's stroke down to 0 passes 20, where no other line is.
    EXPECT_TRUE(evaluate(drawnNearScript(kDropRow, 20, "y1", "0x3E, 0xA0, 0xDD")).toBool()) << "no drop on the canvas";

    // A zoom into 501 records around the spike: every record of the span, with its own value.
    const int from = kSpikeRow - 250, to = kSpikeRow + 250;
    evaluate(QStringLiteral("setView(%1, %2)").arg(from).arg(to));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->LBL_DateStart->isHidden(); }, testenv::scaled(15000)));
    EXPECT_TRUE(evaluate(everyRowScript(from, to)).toBool());
    // The span's message is the zoom's, as before.
    const auto utcOfRow = [](int row) {
        return QDateTime(QDate(2024, 5, 1), QTime(0, 0)).addSecs(30 * qint64(row)).toUTC().toString("yyyy-MM-dd HH:mm:ss");
    };
    EXPECT_EQ(page->datefrom.toStdString(), utcOfRow(from).toStdString());
    EXPECT_EQ(page->dateto.toStdString(), utcOfRow(to).toStdString());
    // The tool tip over the spike shows that record.
    evaluate(QStringLiteral(
                 "(function () { var c = document.getElementById('chartCanvas'), r = c.getBoundingClientRect();"
                 "c.dispatchEvent(new MouseEvent('mousemove', {clientX: r.left + chart.scales.x.getPixelForValue(%1),"
                 "clientY: r.top + (chart.chartArea.top + chart.chartArea.bottom) / 2, bubbles: true})); })()")
                 .arg(kSpikeRow));
    ASSERT_TRUE(QTest::qWaitFor([&] { return evaluate("chart.tooltip._model.opacity").toDouble() > 0; }, testenv::scaled(10000)));
    EXPECT_EQ(evaluate("chart.tooltip._model.title.join('|')").toString().toStdString(),
              evaluate(QStringLiteral("formatDate(labelAt(%1)).join(' ')").arg(kSpikeRow)).toString().toStdString());
    EXPECT_EQ(evaluate("chart.tooltip._model.body[0].lines[0]").toString().toStdString(), "Pro: 100000");
    // Network In and Out in the log's own unit, as the dashboard names it.
    const auto logValue = [](int row, int position) { return 100 + (row * 7 + position * 13 + row / 37) % 50; };
    EXPECT_EQ(evaluate("chart.tooltip._model.body.map(function (b) { return b.lines[0]; })"
                       ".filter(function (l) { return l.indexOf('Network') === 0; }).join('|')")
                  .toString()
                  .toStdString(),
              QStringLiteral("Network In: %1 KB/sec|Network Out: %2 KB/sec")
                  .arg(logValue(kSpikeRow, 1))
                  .arg(logValue(kSpikeRow, 2))
                  .toStdString());

    // A pan of a quarter of the plot to later records: every record of the new span.
    evaluate("setMode('pan')");
    evaluate(dragScript(0.6, 0.35));
    ASSERT_TRUE(QTest::qWaitFor([&] { return evaluate("chart.scales.x.min").toInt() > from; }, testenv::scaled(15000)));
    const int panFrom = evaluate("chart.scales.x.min").toInt(), panTo = evaluate("chart.scales.x.max").toInt();
    EXPECT_EQ(panTo - panFrom, to - from);
    EXPECT_TRUE(evaluate(everyRowScript(panFrom, panTo)).toBool());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->datefrom == utcOfRow(panFrom); }, testenv::scaled(15000)));

    // A wider zoom is thinned for its own records: the spike stays, at most two points a column.
    evaluate("setMode('zoom')");
    evaluate(QStringLiteral("setView(%1, %2)").arg(kSpikeRow - 3000).arg(kSpikeRow + 3000));
    EXPECT_TRUE(evaluate(kTwoPointsAColumn).toBool());
    EXPECT_TRUE(evaluate(QStringLiteral("chart.data.datasets[0].data.some(function (p) { return p.x === %1 && p.y === 100000; })")
                             .arg(kSpikeRow))
                    .toBool());
    EXPECT_TRUE(evaluate(drawnNearScript(kSpikeRow, 100000, "y0", "0x46, 0x61, 0xEE")).toBool());

    // A wider window: the whole history thinned for its width, the spike still there.
    evaluate("setView(undefined, undefined)");
    const int narrow = evaluate("chart.data.datasets[0].data.length").toInt();
    page->resize(1500, 700);
    ASSERT_TRUE(QTest::qWaitFor([&] { return evaluate("chart.data.datasets[0].data.length").toInt() > narrow; }, testenv::scaled(15000)));
    EXPECT_TRUE(evaluate(kTwoPointsAColumn).toBool());
    EXPECT_TRUE(evaluate(drawnNearScript(kSpikeRow, 100000, "y0", "0x46, 0x61, 0xEE")).toBool());
}

// Each y axis spans what its shown series hold over the whole history, whatever part of it is in view, and
// follows the series shown.
TEST_F(AnalysisPage, EachAxisSpansItsShownSeriesOverTheWholeHistory) {
    InstallFolder folder;
    writeLongHistory(folder);
    PreferencesModule::Preferences().Set("visibleGo", "false");
    showChart();
    const auto axes = [&] {
        return evaluate("JSON.stringify(['y0', 'y1', 'y2'].map(function (k) { return [chart.scales[k].min, chart.scales[k].max]; }))")
            .toString()
            .toStdString();
    };
    const std::string whole = axes();
    // Pro's spike lifts the axis of the client counts, and only that one.
    EXPECT_GE(evaluate("chart.scales.y0.max").toDouble(), 100000.0);
    for (const char* axis : {"y1", "y2"}) {
        EXPECT_GE(evaluate(QStringLiteral("chart.scales.%1.min").arg(axis)).toDouble(), 0.0) << axis;
        EXPECT_LT(evaluate(QStringLiteral("chart.scales.%1.max").arg(axis)).toDouble(), 1000.0) << axis;
    }
    // A zoom away from the spike and the drop keeps the axes.
    evaluate("setView(100, 400)");
    EXPECT_EQ(axes(), whole);

    // Pro hidden: its spike no longer counts.
    evaluate("toggleDataSeries({datasetIndex: 0, name: 'Pro'})");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pref("visiblePro") == "false"; }, testenv::scaled(15000)));
    EXPECT_LT(evaluate("chart.scales.y0.max").toDouble(), 1000.0);

    // Go, hidden by its stored visibility, shows with the first click on it.
    EXPECT_FALSE(evaluate("chart.isDatasetVisible(1)").toBool());
    evaluate("toggleDataSeries({datasetIndex: 1, name: 'Go'})");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pref("visibleGo") == "true"; }, testenv::scaled(15000)));
    EXPECT_TRUE(evaluate("chart.isDatasetVisible(1)").toBool());
}

TEST_F(AnalysisPage, TitlesThatAreNoMessageChangeNothing) {
    const QString before = pref("visiblePro");
    for (const char* title : {"", "Pro", "Pro#maybe", "Nope#false", "@", "#true", "2019-03-01T09:00:00.000Z@x"})
        page->HTMLViewer1_TitleChanged(title);
    EXPECT_EQ(pref("visiblePro"), before);
    EXPECT_TRUE(page->datefrom.isEmpty());
    EXPECT_TRUE(page->LBL_DateStart->isHidden());
    EXPECT_EQ(page->Log_Filter->generation(), 0u);
    page->HTMLViewer1_TitleChanged("Pro#false");
    EXPECT_EQ(pref("visiblePro"), "false");
}

TEST_F(AnalysisPage, AScanWithoutAnEventLogSaysSoAsTheLogPageDoes) {
    InstallFolder folder;
    writeHistory(folder, 6);
    folder.remove("Event.log");
    const auto zoom = [&] {
        page->HTMLViewer1_TitleChanged(zoomTitle(1, 4));
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->Loader1->isHidden(); }, testenv::scaled(10000)));
    };
    zoom();
    EXPECT_EQ(page->Listbox1->RowCount(), 0);
    ASSERT_FALSE(page->LBL_Message->isHidden());

    // The log page, on the same folder, says the same.
    CTN_LogModel logs;
    logs.refreshEventsLog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logs.Loader1->isHidden(); }, testenv::scaled(10000)));
    EXPECT_FALSE(logs.LBL_Message->isHidden());
    EXPECT_EQ(page->LBL_Message->text(), logs.LBL_Message->text());
    EXPECT_TRUE(page->LBL_Message->text().contains("Event.log"));

    // Once the file is back, the next scan lists its lines and the message goes.
    writeHistory(folder, 6);
    zoom();
    EXPECT_TRUE(page->LBL_Message->isHidden());
    EXPECT_EQ(page->Listbox1->RowCount(), 2);
    // A zoom that leaves no span empties the list, and the message goes with the span.
    folder.remove("Event.log");
    zoom();
    EXPECT_FALSE(page->LBL_Message->isHidden());
    page->HTMLViewer1_TitleChanged(zoomTitle(1, 1));
    EXPECT_TRUE(page->LBL_Message->isHidden());
}

TEST_F(AnalysisPage, AScanThatEndedButWasNotHandledYetCannotRefillAClearedSpan) {
    InstallFolder folder;
    writeHistory(folder, 6);
    page->HTMLViewer1_TitleChanged(zoomTitle(1, 4));
    ASSERT_GT(page->Log_Filter->generation(), 0u);
    // Blocks the main thread until the scan has ended, so its report is queued and not yet handled.
    ASSERT_TRUE(page->Log_Filter->wait(10000));
    page->HTMLViewer1_TitleChanged(zoomTitle(1, 1));
    QTest::qWait(500);
    EXPECT_EQ(page->Listbox1->RowCount(), 0);
    EXPECT_TRUE(page->Loader1->isHidden());
}

TEST_F(AnalysisPage, TheWindowDoesNotWaitWhileTheHistoryIsRead) {
    InstallFolder folder;
    writeHistory(folder, 6);
    // A Stats.log that cannot be read until a writer comes: reading it on the main thread would hold
    // the window until then.
    const QString stats = QDir(FmServerModule::InstallFolder::logFile(
                                   FmServerModule::ServerContext::instance().folderURL, QString()))
                              .filePath("Stats.log");
    QFile::remove(stats);
    ASSERT_EQ(mkfifo(QFile::encodeName(stats).constData(), 0600), 0);
    // The writer comes once the window is back from ShowChart; a read held on the main thread would keep
    // the window until the writer gives up waiting, and then the window was not first.
    std::atomic<bool> writerCame{false};
    std::promise<void> returned;
    std::thread writer([&, back = returned.get_future()] {
        back.wait_for(std::chrono::seconds(30));
        writerCame = true;
        // Without blocking: a reader that refused the pipe never comes back for it.
        const int fd = ::open(QFile::encodeName(stats).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            [[maybe_unused]] const auto written = ::write(fd, "Timestamp\n", 10);
            ::close(fd);
        }
    });
    QSignalSpy shown(page.get(), &CTN_AnalyseModel::chartShown);
    page->ShowChart();
    const bool returnedFirst = !writerCame;
    returned.set_value();
    writer.join();
    EXPECT_TRUE(returnedFirst);
    // The pipe is refused, and the page says so.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->LBL_ChartMessage->isHidden(); }, testenv::scaled(20000)));
    EXPECT_EQ(page->LBL_ChartMessage->text(), "cannot read Stats.log (not a regular file)");
    EXPECT_EQ(shown.count(), 0);
}

// Stats.log and Event.log end in one line of 40 GiB each: holes in sparse files, which cost no disk, but
// a reading walks them block by block. Six visits and six zooms each end the reading before; the last
// ones are ended too. Every killed reading ends within a block instead of reading on to the line's end.
TEST_F(AnalysisPage, ReadingsKilledInsideALineOfGigabytesEndAtOnce) {
    InstallFolder folder;
    writeHistory(folder, 6);
    const QString logs = FmServerModule::InstallFolder::logFile(FmServerModule::ServerContext::instance().folderURL,
                                                                QString());
    for (const char* name : {"Stats.log", "Event.log"}) {
        QFile log(logs + name);
        ASSERT_TRUE(log.resize(log.size() + 40LL * 1024 * 1024 * 1024)) << "the file system refused a sparse file";
    }
    const QString span = zoomTitle(1, 4);
    for (int visit = 0; visit < 6; ++visit) {
        page->ShowChart();
        page->HTMLViewer1_TitleChanged(span);
        page->HTMLViewer1_TitleChanged(zoomTitle(1, 1));
    }
    page->History_Load->Kill();
    EXPECT_TRUE(page->History_Load->wait(testenv::scaled(10000))) << "a killed history reading read on";
    EXPECT_TRUE(page->Log_Filter->wait(testenv::scaled(10000))) << "a killed span scan read on";
}

TEST_F(AnalysisPage, AChartWithoutAStatisticsLogSaysSoInsteadOfAnEmptyPage) {
    InstallFolder folder;
    const QString stats = QDir(FmServerModule::InstallFolder::logFile(
                                   FmServerModule::ServerContext::instance().folderURL, QString()))
                              .filePath("Stats.log");
    QSignalSpy loads(page->HTMLViewer1, &QWebEngineView::loadStarted);
    QSignalSpy done(page->History_Load, &Task::Finished);
    page->ShowChart();
    ASSERT_TRUE(done.wait(testenv::scaled(20000)));
    QTest::qWait(300);
    // No page is handed an empty history.
    EXPECT_EQ(loads.count(), 0);
    EXPECT_TRUE(page->HTMLViewer1->isHidden());
    EXPECT_FALSE(page->LBL_ChartMessage->isHidden());
    EXPECT_EQ(page->LBL_ChartMessage->text().toStdString(), ("No statistics log was found at " + stats + ".").toStdString());
}

// The history that cannot be read: the page says why where the chart would be, and no chart page is
// handed an empty history. The previous zoom's span, its labels and its lines go with the chart.
TEST_F(AnalysisPage, AStatisticsLogThatCannotBeReadIsReportedInPlaceOfTheChart) {
    InstallFolder folder;
    writeHistory(folder, 6);
    const QString stats = QDir(FmServerModule::InstallFolder::logFile(
                                   FmServerModule::ServerContext::instance().folderURL, QString()))
                              .filePath("Stats.log");
    const QFileDevice::Permissions readable = QFile::permissions(stats);
    // A chart with a zoomed span and its lines.
    auto chartWithSpan = [&] {
        showChart();
        evaluate("setView(1, 3)");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->LBL_DateStart->isHidden(); }, testenv::scaled(15000)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->Loader1->isHidden() && page->Listbox1->RowCount() == 1; }, testenv::scaled(15000)));
        EXPECT_TRUE(page->LBL_ChartMessage->isHidden());
    };
    // A visit whose reading fails: wait for its report.
    auto visit = [&] {
        QSignalSpy loads(page->HTMLViewer1, &QWebEngineView::loadStarted);
        QSignalSpy done(page->History_Load, &Task::Finished);
        page->ShowChart();
        ASSERT_TRUE(done.wait(testenv::scaled(20000)));
        QTest::qWait(200);
        EXPECT_EQ(loads.count(), 0) << "a chart page was loaded without a history";
    };
    auto expectReported = [&](const QString& message) {
        EXPECT_FALSE(page->LBL_ChartMessage->isHidden());
        EXPECT_EQ(page->LBL_ChartMessage->text().toStdString(), message.toStdString());
        EXPECT_TRUE(page->HTMLViewer1->isHidden());
        for (QLabel* l : {page->LBL_DateStart, page->LBL_DateEnd, page->Label1, page->Label2}) EXPECT_TRUE(l->isHidden());
        EXPECT_EQ(page->Listbox1->RowCount(), 0);
        EXPECT_TRUE(page->Loader1->isHidden());
        EXPECT_FALSE(page->hasSpan());
    };

    // A user outside the server's group.
    chartWithSpan();
    ASSERT_TRUE(QFile::setPermissions(stats, QFileDevice::Permissions()));
    {
        FileModesObeyed modes;
        ASSERT_TRUE(modes.ok());
        visit();
    }
    expectReported("cannot read Stats.log (permission denied)");

    // Readable again: the chart is back and the message goes.
    ASSERT_TRUE(QFile::setPermissions(stats, readable));
    chartWithSpan();
    EXPECT_TRUE(page->HTMLViewer1->isVisible());

    // A folder in the log's place: there, and no log, as a pipe is.
    ASSERT_TRUE(QFile::rename(stats, stats + ".moved"));
    ASSERT_TRUE(QDir().mkdir(stats));
    visit();
    expectReported("cannot read Stats.log (not a regular file)");
}

// A temporary folder where no page can be written, as a user meets it.
class AnalysisPageWithoutTempFolder : public AnalysisPage,
                                      public ::testing::WithParamInterface<testenv::UnwritableTempFolder::Kind> {};

TEST_P(AnalysisPageWithoutTempFolder, TheChartSaysWhyItCannotShow) {
    InstallFolder folder;
    writeHistory(folder, 6);
    QString expected;
    {
        const testenv::UnwritableTempFolder temp(GetParam());
        ASSERT_TRUE(temp.ok());
        page->ShowChart();
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->LBL_ChartMessage->isVisible(); }, testenv::scaled(20000)))
            << "nothing said why the chart is not there";
        expected = QString("cannot write the chart page in %1 (%2)").arg(temp.path(), temp.reason());
    }
    EXPECT_EQ(page->LBL_ChartMessage->text().toStdString(), expected.toStdString());
    EXPECT_FALSE(page->HTMLViewer1->isVisible());
    EXPECT_EQ(page->pageFile().toStdString(), "");

    // With the folder writable again, the next visit shows the chart, and the message goes.
    QSignalSpy shown(page.get(), &CTN_AnalyseModel::chartShown);
    page->ShowChart();
    ASSERT_TRUE(shown.wait(testenv::scaled(20000)));
    EXPECT_TRUE(page->HTMLViewer1->isVisible());
    EXPECT_FALSE(page->LBL_ChartMessage->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Kinds, AnalysisPageWithoutTempFolder, testenv::UnwritableTempFolder::kinds(),
                         testenv::UnwritableTempFolder::kindName);

}  // namespace
