#include "PageScript.h"
#include "TestEnv.h"
#include "LoginGuiSupport.h"

#include "ui/PagePanel.h"
#include "pages/analysis/CTN_AnalyseModel.h"
#include "pages/logs/CTN_LogModel.h"
#include "pages/logs/LogList.h"
#include "pages/logs/LogScan.h"
#include "ui/GT_Btn_Menu.h"
#include "ui/Loader.h"
#include "ui/SwitchBtn.h"
#include "ui/Task.h"

#include <QSignalSpy>
#include <QWebEngineView>

// The two log pages reached from the sidebar after a login, reading the simulator's own logs.
namespace {

using namespace logintest;

class LogPagesAfterLogin : public LoginWindowTest {
protected:
    static void click(GT_Btn_Menu* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(36, 25)); }
};

TEST_F(LogPagesAfterLogin, EveryLoginTurnsTheLogPagesSeveritySwitchesOnWithoutAScan) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    WIN_Main* w = open(sim);
    CTN_LogModel* logs = w->CTN_Log;
    const QList<SwitchBtn*> switches{logs->SW_showInformation, logs->SW_showWarning, logs->SW_showError};
    for (SwitchBtn* s : switches) ASSERT_FALSE(s->value) << s->objectName().toStdString();

    // The first login, then a login after one was switched off: each turns all three on, without their
    // change events, so nothing scans until the page is visited.
    for (int login = 1; login <= 2; ++login) {
        SCOPED_TRACE(login);
        type("admin", "pw");
        pressLogin();
        ASSERT_TRUE(waitForOutcome());
        ASSERT_EQ(w->PagePanel1->Value(), 0);
        for (SwitchBtn* s : switches) EXPECT_TRUE(s->value) << s->objectName().toStdString();
        EXPECT_EQ(logs->Log_Filter->generation(), 0u);
        logs->SW_showWarning->setValue(false, false);
        ASSERT_TRUE(w->BTN_Logout_Action());
    }
}

TEST_F(LogPagesAfterLogin, TheLogButtonScansTheServersLogsEveryVisit) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    WIN_Main* w = loggedIn(sim);
    CTN_LogModel* logs = w->CTN_Log;
    for (SwitchBtn* s : {logs->SW_showInformation, logs->SW_showWarning, logs->SW_showError}) s->setValue(true, false);

    click(w->BTN_Log);
    EXPECT_EQ(w->PagePanel1->Value(), 1);
    EXPECT_TRUE(logs->Loader1->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !logs->Loader1->isVisible(); }, testenv::scaled(20000)));
    // The simulator keeps hours of history: each of the two families gives its budget.
    EXPECT_GT(logs->Listbox1->RowCount(), 50);
    EXPECT_LE(logs->Listbox1->RowCount(), 4 * 50);
    EXPECT_FALSE(logs->LBL_Message->isVisible());
    const QString newest = logs->Listbox1->CellText(0, 0);
    for (int r = 1; r < logs->Listbox1->RowCount(); ++r) EXPECT_GE(newest, logs->Listbox1->CellText(r, 0));

    const quint64 before = logs->Log_Filter->generation();
    click(w->BTN_Log);
    EXPECT_EQ(logs->Log_Filter->generation(), before + 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !logs->Loader1->isVisible(); }, testenv::scaled(20000)));
}

TEST_F(LogPagesAfterLogin, TheAnalysisButtonShowsTheHistoryChart) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    WIN_Main* w = loggedIn(sim);
    CTN_AnalyseModel* analysis = w->CTN_AnalyseModel1;
    QSignalSpy shown(analysis, &CTN_AnalyseModel::chartShown);
    click(w->BTN_Analyse);
    EXPECT_EQ(w->PagePanel1->Value(), 5);
    ASSERT_TRUE(shown.wait(testenv::scaled(20000)));
    EXPECT_TRUE(analysis->HTMLViewer1->isVisible());
    const auto rows = testenv::runScript(analysis->HTMLViewer1->page(), "typeof rows === 'undefined' ? -1 : rows.length");
    ASSERT_TRUE(rows.has_value());
    EXPECT_GT(rows->toInt(), 0);  // the simulator's statistics history reached the chart
}

}  // namespace
