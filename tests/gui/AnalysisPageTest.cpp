#include <gtest/gtest.h>

#include "InstallFolderFixture.h"
#include "TestEnv.h"
#include "app/App.h"
#include "app/Canvas.h"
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
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <sys/stat.h>
#include <atomic>
#include <future>
#include <thread>

// The analysis page: its layout, the chart page it builds from the statistics log, the messages the
// chart sends back, and the scan of the span zoomed into.
namespace {

using testenv::XdgGuard;

using guitest::InstallFolder;

// Samples at 08:00:00 .. 08:00:0n-1 (the logs' own clock), one log line at each second too.
void writeHistory(InstallFolder& folder, int seconds) {
    QString stats = "Timestamp\tNetwork In\n";
    QString events;
    for (int s = 0; s < seconds; ++s) {
        QStringList f;
        for (int i = 0; i < 18; ++i) f << QString::number(i);
        f[0] = QStringLiteral("2024-05-01 08:00:%1.000").arg(s, 2, 10, QLatin1Char('0'));
        stats += f.join('\t') + "\n";
        events += QStringLiteral("2024-05-01 08:00:%1.000 +0000\tInformation\t%2\thost\tline %2\n")
                      .arg(s, 2, 10, QLatin1Char('0'))
                      .arg(s);
    }
    folder.write("Stats.log", stats);
    folder.write("Event.log", "header line of the file\n" + events);
}

// The zoom message the chart sends for two wall-clock times of the logs.
QString utcOf(const QString& localTime) {
    return QDateTime::fromString("2024-05-01 " + localTime, "yyyy-MM-dd HH:mm:ss")
        .toUTC()
        .toString("yyyy-MM-dd HH:mm:ss");
}

class AnalysisPage : public ::testing::Test {
protected:
    void SetUp() override {
        App::openPreferences();
        page = std::make_unique<CTN_AnalyseModel>();
        page->resize(1057, 700);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }
    void TearDown() override {
        page->Log_Filter->Kill();
        page->Log_Filter->wait(5000);
        page->History_Load->wait(5000);
        page.reset();
    }
    void showChart() {
        QSignalSpy shown(page.get(), &CTN_AnalyseModel::chartShown);
        page->ShowChart();
        EXPECT_FALSE(page->HTMLViewer1->isVisible());
        ASSERT_TRUE(shown.wait(20000));
        // The chart script runs from the page's load event.
        ASSERT_TRUE(QTest::qWaitFor([&] { return evaluate("chart !== null && rows.length > 0").toBool(); }, 10000));
    }
    QVariant evaluate(const QString& script) {
        QVariant out;
        bool done = false;
        page->HTMLViewer1->page()->runJavaScript(script, [&](const QVariant& v) {
            out = v;
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000)) << script.toStdString();
        return out;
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
    EXPECT_TRUE(text.contains("var data = \"[]\";"));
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
    showChart();
    EXPECT_TRUE(page->HTMLViewer1->isVisible());
    const QString firstFile = page->pageFile();
    // Private to its owner: nothing for the group or others.
    EXPECT_EQ(QFileInfo(firstFile).permissions() & 0x00FF, 0);
    EXPECT_EQ(evaluate("rows.length").toInt(), 6);
    EXPECT_EQ(evaluate("labelAt(2).getHours() + ':' + labelAt(2).getMinutes() + ':' + labelAt(2).getSeconds()")
                  .toString(),
              "8:0:2");  // the logs' own clock, read locally

    // A legend click hides the series and stores that.
    evaluate("toggleDataSeries({datasetIndex: 1, name: 'Go'})");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pref("visibleGo") == "false"; }, 15000));
    evaluate("toggleDataSeries({datasetIndex: 1, name: 'Go'})");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pref("visibleGo") == "true"; }, 15000));

    // A zoom from the second to the fourth sample: the lines strictly between them are listed.
    evaluate("setView(1, 3)");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->LBL_DateStart->isHidden(); }, 15000));
    EXPECT_EQ(page->datefrom, utcOf("08:00:01"));
    EXPECT_EQ(page->dateto, utcOf("08:00:03"));
    for (QLabel* l : {page->Label1, page->Label2, page->LBL_DateEnd}) EXPECT_FALSE(l->isHidden());
    EXPECT_TRUE(page->LBL_DateStart->text().contains(QLocale::system().toString(QTime(8, 0, 1), QLocale::LongFormat)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->Loader1->isHidden(); }, 10000));
    ASSERT_EQ(page->Listbox1->RowCount(), 1);
    EXPECT_EQ(page->Listbox1->CellText(0, 4), "line 2");

    // The search field's words narrow the span's lines.
    page->FLD_Search->setText("line 9");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->Listbox1->RowCount() == 0 && page->Loader1->isHidden(); }, 15000));
    page->FLD_Search->setText("");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->Listbox1->RowCount() == 1 && page->Loader1->isHidden(); }, 15000));

    // A reset sends the first point twice: no span, the list empties.
    evaluate("setView(undefined, undefined)");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->LBL_DateStart->isHidden(); }, 15000));
    EXPECT_EQ(page->datefrom, page->dateto);
    EXPECT_EQ(page->Listbox1->RowCount(), 0);
    for (QLabel* l : {page->Label1, page->Label2, page->LBL_DateEnd}) EXPECT_TRUE(l->isHidden());
    EXPECT_TRUE(page->Loader1->isHidden());

    // Each visit builds the page afresh; the old page file goes.
    showChart();
    EXPECT_NE(page->pageFile(), firstFile);
    EXPECT_FALSE(QFile::exists(firstFile));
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
        page->HTMLViewer1_TitleChanged(
            QStringLiteral("%1.000Z@%2.000Z").arg(utcOf("08:00:01"), utcOf("08:00:04")).replace(' ', 'T'));
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->Loader1->isHidden(); }, 10000));
    };
    zoom();
    EXPECT_EQ(page->Listbox1->RowCount(), 0);
    ASSERT_FALSE(page->LBL_Message->isHidden());

    // The log page, on the same folder, says the same.
    CTN_LogModel logs;
    logs.refreshEventsLog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logs.Loader1->isHidden(); }, 10000));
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
    page->HTMLViewer1_TitleChanged("2024-05-01T08:00:01.000Z@2024-05-01T08:00:01.000Z");
    EXPECT_TRUE(page->LBL_Message->isHidden());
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
        QFile f(stats);
        if (f.open(QIODevice::WriteOnly)) f.write("Timestamp\n");
    });
    QSignalSpy shown(page.get(), &CTN_AnalyseModel::chartShown);
    page->ShowChart();
    const bool returnedFirst = !writerCame;
    returned.set_value();
    writer.join();
    EXPECT_TRUE(returnedFirst);
    ASSERT_TRUE(shown.wait(20000));
}

TEST_F(AnalysisPage, AChartWithoutAStatisticsLogShowsAnEmptyPage) {
    InstallFolder folder;
    QSignalSpy shown(page.get(), &CTN_AnalyseModel::chartShown);
    page->ShowChart();
    ASSERT_TRUE(shown.wait(20000));
    QTest::qWait(300);
    bool done = false;
    QVariant made;
    page->HTMLViewer1->page()->runJavaScript("chart === null", [&](const QVariant& v) {
        made = v;
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 15000));
    EXPECT_TRUE(made.toBool());
}

}  // namespace
