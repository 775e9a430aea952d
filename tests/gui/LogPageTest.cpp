#include <gtest/gtest.h>

#include "FileModesObeyed.h"
#include "InstallFolderFixture.h"
#include "ShownText.h"
#include "TestEnv.h"
#include "ui/Canvas.h"
#include "pages/logs/CTN_LogModel.h"
#include "pages/logs/LogList.h"
#include "pages/logs/LogScan.h"
#include "pages/logs/SearchField.h"
#include "server/InstallFolder.h"
#include "server/ServerContext.h"
#include "ui/Loader.h"
#include "ui/SwitchBtn.h"
#include "ui/Task.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

// The log viewer as its user meets it: the page's layout, a scan of real files through the page's
// task, the filters, the list's colours and order, and the search field's timing.
namespace {

using guitest::InstallFolder;
using testenv::FileModesObeyed;

QString logLine(int second, const QString& type, int code, const QString& text = "something happened") {
    return QStringLiteral("2024-05-01 08:00:%1.000 +0000\t%2\t%3\tfms-host\t%4")
        .arg(second, 2, 10, QLatin1Char('0'))
        .arg(type)
        .arg(code)
        .arg(text);
}

class LogPage : public ::testing::Test {
protected:
    void SetUp() override {
        page = std::make_unique<CTN_LogModel>();
        page->resize(1057, 700);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        page->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    }
    void TearDown() override {
        page->Log_Filter->Kill();
        page->Log_Filter->wait(5000);
        page.reset();
    }
    void switchesOn() {
        for (SwitchBtn* s : {page->SW_showInformation, page->SW_showWarning, page->SW_showError}) s->setValue(true, false);
    }
    // Refreshes and waits for the report that hides the busy indicator.
    void refreshAndWait() {
        page->refreshEventsLog();
        EXPECT_TRUE(page->Loader1->isVisible());
        waitForScan();
    }
    void waitForScan() { ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Loader1->isVisible(); }, testenv::scaled(10000))); }
    QStringList column(int c) const {
        QStringList out;
        for (int r = 0; r < page->Listbox1->RowCount(); ++r) out << page->Listbox1->CellText(r, c);
        return out;
    }

    std::unique_ptr<CTN_LogModel> page;
};

TEST_F(LogPage, ControlsFollowTheirLocksAndTheIndicatorStaysCentred) {
    struct Place {
        QWidget* control;
        QRect frame;
    };
    const Place places[] = {
        {page->CNV_Background, {20, 20, 1017, 660}},     {page->Listbox1, {20, 131, 1017, 549}},
        {page->PM_MaxLines, {898, 95, 130, 20}},         {page->LBL_maxLines, {898, 74, 130, 20}},
        {page->LBL_showInformation, {27, 65, 91, 20}},   {page->SW_showInformation, {130, 68, 32, 15}},
        {page->SW_showWarning, {130, 89, 32, 15}},       {page->SW_showError, {130, 110, 32, 15}},
        {page->CNV_SearchBackground, {200, 82, 657, 40}}, {page->FLD_Search, {242, 93, 553, 22}},
        {page->CNV_SearchDelete, {823, 93, 18, 18}},     {page->Loader1, {488, 365, 80, 80}},
    };
    for (const Place& p : places) EXPECT_EQ(p.control->geometry(), p.frame) << p.control->objectName().toStdString();

    page->resize(1058, 701);
    EXPECT_EQ(page->Loader1->pos(), QPoint(489, 366));

    QStringList rows;
    for (int i = 0; i < page->PM_MaxLines->count(); ++i) rows << page->PM_MaxLines->itemText(i);
    EXPECT_EQ(rows, QStringList({"100", "300", "500", "1000", "5000", "10000"}));
    EXPECT_EQ(page->PM_MaxLines->currentText(), "100");
    EXPECT_EQ(page->LBL_maxLines->text(), "Max Lines by Log File");
    EXPECT_EQ(page->LBL_showWarning->palette().color(QPalette::WindowText), QColor("#D0D0D0"));
    EXPECT_FALSE(page->Loader1->isVisible());
    EXPECT_TRUE(page->Loader1->quorvel);
    EXPECT_EQ(page->FLD_Search->placeholderText(), "Filter log");
    EXPECT_EQ(page->FLD_Search->maxLength(), 32);
    EXPECT_EQ(page->Log_Filter->generation(), 0u);  // nothing scans before it is asked

    // The panel: its body, the header strip across its full width.
    const QImage panel = page->CNV_Background->grab().toImage();
    const qreal dpr = panel.devicePixelRatio();
    EXPECT_EQ(panel.pixelColor(int(3 * dpr), int(3 * dpr)), QColor("#25282D"));
    EXPECT_EQ(panel.pixelColor(int(1010 * dpr), int(28 * dpr)), QColor("#25282D"));
    EXPECT_EQ(panel.pixelColor(int(3 * dpr), int(40 * dpr)), QColor("#2C3036"));
}

TEST_F(LogPage, AScanListsTheNewestLinesOfEveryFamilyAndFollowsTheSwitches) {
    InstallFolder folder;
    folder.write("Event.log", logLine(1, "Information", 4) + "\n" + logLine(2, "Warning", 642) + "\n" +
                                  logLine(3, "Error", 10) + "\n");
    folder.write("Access.log", logLine(4, "Information", 1146) + "\n");
    switchesOn();
    refreshAndWait();
    EXPECT_EQ(page->Listbox1->RowCount(), 4);
    EXPECT_EQ(column(0).first(), logLine(4, "x", 0).section('\t', 0, 0));  // newest first
    EXPECT_TRUE(page->result.startsWith(LogScan::headerLine() + "\n"));

    // A switch's change rescans with the switches as they now stand.
    page->SW_showInformation->setValue(false, true);
    EXPECT_TRUE(page->Loader1->isVisible());
    waitForScan();
    EXPECT_EQ(column(1), QStringList({"Error", "Warning"}));

    // All off and no search: nothing is taken.
    page->SW_showError->setValue(false, false);
    page->SW_showWarning->setValue(false, true);
    waitForScan();
    EXPECT_EQ(page->Listbox1->RowCount(), 0);
}

TEST_F(LogPage, TheBudgetComesFromThePopup) {
    InstallFolder folder;
    QString text;
    for (int i = 0; i < 60; ++i) text += logLine(i % 60, "Error", i) + "\n";
    folder.write("Event.log", text);
    switchesOn();
    refreshAndWait();
    EXPECT_EQ(page->maxLines, 49);
    EXPECT_EQ(page->Listbox1->RowCount(), 50);
    page->PM_MaxLines->setCurrentText("300");  // its change rescans
    waitForScan();
    EXPECT_EQ(page->maxLines, 149);
    EXPECT_EQ(page->Listbox1->RowCount(), 60);
}

TEST_F(LogPage, TheUsersSortCarriesOverAndCodesSortByNumber) {
    InstallFolder folder;
    folder.write("Event.log", logLine(1, "Information", 152) + "\n" + logLine(2, "Information", 9) + "\n" +
                                  logLine(3, "Information", 10) + "\n");
    switchesOn();
    refreshAndWait();
    EXPECT_EQ(column(2), QStringList({"10", "9", "152"}));  // by time stamp, newest first
    page->Listbox1->sortByColumn(2, Qt::AscendingOrder);
    EXPECT_EQ(column(2), QStringList({"9", "10", "152"}));
    folder.write("Event.log", logLine(1, "Information", 152) + "\n" + logLine(4, "Information", 1) + "\n");
    refreshAndWait();
    EXPECT_EQ(column(2), QStringList({"1", "152"}));
    EXPECT_EQ(page->Listbox1->sortColumn(), 2);
    EXPECT_EQ(page->Listbox1->sortDirection(), Qt::AscendingOrder);
}

TEST_F(LogPage, AMissingEventLogSaysSoInsteadOfShowingAStaleList) {
    InstallFolder folder;
    folder.write("Event.log", logLine(1, "Error", 1) + "\n");
    switchesOn();
    refreshAndWait();
    EXPECT_EQ(page->Listbox1->RowCount(), 1);
    EXPECT_FALSE(page->LBL_Message->isVisible());
    folder.remove("Event.log");
    folder.write("Access.log", logLine(1, "Error", 1) + "\n");
    refreshAndWait();
    EXPECT_EQ(page->Listbox1->RowCount(), 0);
    EXPECT_TRUE(page->LBL_Message->isVisible());
    EXPECT_TRUE(page->LBL_Message->text().contains("Event.log"));
    // Once the file is back, the message goes.
    folder.write("Event.log", logLine(1, "Error", 1) + "\n");
    refreshAndWait();
    EXPECT_FALSE(page->LBL_Message->isVisible());
    EXPECT_EQ(page->Listbox1->RowCount(), 2);
}

TEST_F(LogPage, AnUnreadableEventLogSaysWhyInsteadOfAnEmptyList) {
    InstallFolder folder;
    folder.write("Event.log", logLine(1, "Error", 1) + "\n");
    folder.write("Access.log", logLine(2, "Error", 2) + "\n");
    switchesOn();
    refreshAndWait();
    EXPECT_EQ(page->Listbox1->RowCount(), 2);

    // The server's log, or its Logs folder, as a user outside the server's group meets it.
    const QString eventLog = FmServerModule::InstallFolder::logFile(FmServerModule::ServerContext::instance().folderURL,
                                                                   "Event.log");
    const QString logs = QFileInfo(eventLog).path();
    for (const QString& closed : {eventLog, logs}) {
        SCOPED_TRACE(closed.toStdString());
        const QFileDevice::Permissions before = QFile::permissions(closed);
        ASSERT_TRUE(QFile::setPermissions(closed, QFileDevice::Permissions()));
        {
            FileModesObeyed modes;
            ASSERT_TRUE(modes.ok());
            refreshAndWait();
        }
        EXPECT_TRUE(page->LBL_Message->isVisible());
        EXPECT_EQ(page->LBL_Message->text(), "cannot read Event.log (permission denied)");
        EXPECT_EQ(page->Listbox1->RowCount(), 0);

        // Readable again: the list is back and the message goes.
        ASSERT_TRUE(QFile::setPermissions(closed, before));
        refreshAndWait();
        EXPECT_FALSE(page->LBL_Message->isVisible());
        EXPECT_EQ(page->Listbox1->RowCount(), 2);
    }
}

TEST_F(LogPage, ARefreshDuringAScanLeavesTheIndicatorUpUntilTheNewScanReports) {
    InstallFolder folder;
    QString text;
    for (int i = 0; i < 40000; ++i) text += logLine(i % 60, "Error", i) + "\n";
    folder.write("Event.log", text);
    page->SW_showError->setValue(true, false);
    page->FLD_Search->setText("no such words");  // a search walks 10,000 lines of every file
    page->Search->pendingRefresh->stop();
    QSignalSpy reports(page->Log_Filter, &Task::UpdateUI);
    page->refreshEventsLog();
    const quint64 first = page->Log_Filter->generation();
    page->SW_showWarning->setValue(true, true);  // a second scan ends the first
    EXPECT_GT(page->Log_Filter->generation(), first);
    // The killed run reports nothing, so the indicator stays until the new run's listing arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Loader1->isVisible(); }, testenv::scaled(10000)));
    EXPECT_EQ(reports.count(), 1);
    EXPECT_TRUE(page->showWarning);
    // The listing is the run's last report; its thread ends just after it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->Log_Filter->isRunning(); }, testenv::scaled(5000)));
    EXPECT_EQ(reports.count(), 1);
}

// Event.log ends in one line of 40 GiB: a hole in a sparse file, which costs no disk, but a scan walks it
// block by block. Six visits of the page each end the scan before; the last is ended too. Every killed
// scan ends within a block instead of reading on to the line's end.
TEST_F(LogPage, ScansKilledInsideALineOfGigabytesEndAtOnce) {
    InstallFolder folder;
    folder.write("Event.log", logLine(1, "Error", 1) + "\n");
    QFile log(FmServerModule::InstallFolder::logFile(FmServerModule::ServerContext::instance().folderURL, "Event.log"));
    ASSERT_TRUE(log.resize(log.size() + 40LL * 1024 * 1024 * 1024)) << "the file system refused a sparse file";
    switchesOn();
    for (int visit = 0; visit < 6; ++visit) page->refreshEventsLog();
    page->Log_Filter->Kill();
    EXPECT_TRUE(page->Log_Filter->wait(testenv::scaled(10000))) << "a killed scan read on";
}

TEST_F(LogPage, TheSearchRefreshesHalfASecondAfterTheLastKeystrokeAndAtOnceWhenEmptied) {
    InstallFolder folder;
    folder.write("Event.log", logLine(1, "Error", 1, "disk full") + "\n" + logLine(2, "Error", 2) + "\n");
    switchesOn();
    const quint64 start = page->Log_Filter->generation();
    QLineEdit* field = page->FLD_Search;
    QTimer* pending = page->Search->pendingRefresh;
    const QStringList typed = {"d", "di", "dis"};
    for (const QString& text : typed) {
        field->setText(text);
        // No scan per keystroke; each one starts the half second again.
        EXPECT_EQ(page->Log_Filter->generation(), start) << text.toStdString();
        EXPECT_GT(pending->remainingTime(), 450) << text.toStdString();
        if (text != typed.last())
            ASSERT_TRUE(QTest::qWaitFor([&] { return !pending->isActive() || pending->remainingTime() < 400; }, testenv::scaled(5000)));
    }
    // The refresh comes no sooner than half a second after the last keystroke (a busy machine only delays it).
    QElapsedTimer sinceLast;
    sinceLast.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->Log_Filter->generation() != start; }, testenv::scaled(10000)));
    EXPECT_GE(sinceLast.elapsed(), 450);
    EXPECT_EQ(page->Log_Filter->generation(), start + 1);
    waitForScan();
    EXPECT_EQ(page->searchText, "dis");
    EXPECT_EQ(page->Listbox1->RowCount(), 1);

    // Emptying the field refreshes at once, and no later refresh follows.
    field->setText("");
    EXPECT_EQ(page->Log_Filter->generation(), start + 2);
    QTest::qWait(700);
    EXPECT_EQ(page->Log_Filter->generation(), start + 2);
    waitForScan();

    // The clear button: field emptied and focused, refreshed at once.
    field->setText("full");
    page->Search->CNV_SearchDelete_MouseDown(5, 5);
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(page->Log_Filter->generation(), start + 3);
    EXPECT_FALSE(page->Search->pendingRefresh->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, testenv::scaled(10000)));
}

TEST(LogList, RowsAreColouredBySeverityAndShadedAlternately) {
    // Rows that are not selected; a selected row's text is checked against the highlight elsewhere.
    struct Case {
        const char* type;
        int column;
        const char* colour;
    };
    const Case cases[] = {
        {"Warning", 0, "#D35400"},     {"Warning", 4, "#D35400"},     {"WARNUNG", 2, "#D35400"},
        {"r", 3, "#D35400"},           {"Error", 0, "#C0392B"},       {"fel", 4, "#C0392B"},
        {"Information", 0, "#E67E22"}, {"Information", 1, "#16A085"}, {"Information", 2, "#D35400"},
        {"Information", 3, "#2980B9"}, {"Information", 4, "#D0D0D0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogList::cellTextColor(c.type, c.column), QColor(c.colour)) << c.type << " " << c.column;
    EXPECT_EQ(LogList::cellBackground(0), QColor("#2C3036"));
    EXPECT_EQ(LogList::cellBackground(1), QColor("#25282D"));
    EXPECT_EQ(LogList::cellBackground(2), QColor("#2C3036"));
}

TEST(LogList, AListingWithOnlyItsHeadingGivesNoRowsAndCellsAreKeptWhole) {
    LogList list;
    list.Listbox1_Open();
    list.load(LogScan::headerLine(), 5);
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_EQ(list.model()->headerData(2, Qt::Horizontal).toString(), "Code");
    list.load(LogScan::headerLine() + "\nA\tB\tx\tD\tE\twith\ttabs\nshort", 5);
    ASSERT_EQ(list.RowCount(), 2);
    EXPECT_EQ(list.CellText(1, 4), "E\twith\ttabs");
    EXPECT_EQ(list.CellText(0, 1), "");
    EXPECT_EQ(LogListModel::compareCells(2, "x", "1"), -1);  // no number counts as 0
    EXPECT_EQ(list.columnWidth(0), 220);
    EXPECT_EQ(list.columnWidth(4), 500);
    EXPECT_EQ(list.verticalHeader()->defaultSectionSize(), 30);
}

TEST(LogList, ACellShowsAndTipsOnlyItsStart) {
    // A log line of megabytes stays whole in the model (sorting, colours) but only its start is drawn.
    const qsizetype shown = LogListModel::kShownChars, tip = LogListModel::kTipChars;
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");  // two UTF-16 units
    struct Case {
        const char* what;
        QString description;
        QString display;
        QString toolTip;
    };
    const QString big(20 * 1024 * 1024, QLatin1Char('x'));
    const Case cases[] = {
        {"short", "disk full", "disk full", "disk full"},
        {"as long as a cell shows", big.left(shown), big.left(shown), big.left(tip) + QChar(0x2026)},
        {"one more", big.left(shown + 1), big.left(shown), big.left(tip) + QChar(0x2026)},
        {"twenty megabytes", big, big.left(shown), big.left(tip) + QChar(0x2026)},
        {"a character across the limit", big.left(shown - 1) + emoji, big.left(shown - 1),
         big.left(tip) + QChar(0x2026)},
    };
    LogList list;
    list.Listbox1_Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list.load(LogScan::headerLine() + "\n2024-03-01 10:00:00\tError\t1\thost\t" + c.description, 5);
        ASSERT_EQ(list.RowCount(), 1);
        const QModelIndex cell = list.model()->index(0, 4);
        EXPECT_TRUE(cell.data(Qt::DisplayRole).toString() == c.display);
        EXPECT_TRUE(guitest::shownText(cell.data(Qt::ToolTipRole).toString()) == c.toolTip);
        EXPECT_EQ(list.model()->index(0, 1).data(Qt::DisplayRole).toString(), "Error");
        EXPECT_EQ(list.CellText(0, 4).size(), c.description.size());
    }
}

TEST(LogList, TheHeadingRowIsDarkPastItsLastColumnInAWideList) {
    LogList list;
    list.Listbox1_Open();
    list.load(LogScan::headerLine(), 5);
    list.resize(1500, 200);
    list.show();
    QHeaderView* header = list.horizontalHeader();
    const int end = header->sectionViewportPosition(4) + header->sectionSize(4);
    ASSERT_LT(end + 2, header->width());
    const QImage shot = header->grab().toImage();
    const int y = header->height() - 2;
    EXPECT_EQ(shot.pixelColor(header->sectionViewportPosition(1) + 2, y), QColor("#25282D"));
    EXPECT_EQ(shot.pixelColor(end + 1, y), QColor("#25282D"));
    EXPECT_EQ(shot.pixelColor(header->width() - 1, y), QColor("#25282D"));
}

}  // namespace
