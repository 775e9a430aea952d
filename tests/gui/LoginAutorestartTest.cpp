#include "LoginGuiSupport.h"
#include "TestEnv.h"

#include "ui/PagePanel.h"
#include "pages/process/AutoRestartPlan.h"
#include "pages/process/WIN_StartStop.h"
#include "platform/ProcessRunner.h"
#include "server/FmServerController.h"
#include "ui/SwitchBtn.h"

#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>

// The automatic restart of the scripting, web publishing and data API engines as the main window runs
// it after a login, against the simulator's tool: armed from the preference, its commands, logout, the
// start/stop sheet's switch, and giving up after failed cycles.
namespace {

using namespace logintest;
using nlohmann::json;

// Records the order in which the window's three shells start their commands.
class StartOrder : public QObject {
public:
    explicit StartOrder(WIN_Main* w) {
        for (QObject* shell : {static_cast<QObject*>(w->FMSE), static_cast<QObject*>(w->WPE),
                               static_cast<QObject*>(w->FMDAPI)})
            shell->installEventFilter(this);
    }
    QStringList order;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Each start gives the shell a new process object.
        if (event->type() == QEvent::ChildAdded) order << watched->objectName();
        return false;
    }
};

std::vector<QStringList> startRuns(const FmsSim& sim) {
    std::vector<QStringList> out;
    for (const QStringList& argv : toolRuns(sim))
        if (!argv.isEmpty() && argv[0] == "START") out.push_back(argv);
    return out;
}

bool shellsIdle(const WIN_Main* w) { return !w->FMSE->isRunning() && !w->WPE->isRunning() && !w->FMDAPI->isRunning(); }

QMessageBox* stoppedMessage() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible() && box->objectName() == "AutorestartStoppedMessage")
            return box;
    return nullptr;
}

class LoginAutorestart : public LoginWindowTest {
protected:
    WIN_Main* loginWith(const FmsSim& sim, bool autorestart) {
        storePreference("autorestartprocess", autorestart);
        return loggedIn(sim);
    }
};

TEST_F(LoginAutorestart, ArmedFromThePreferenceItStartsTheThreeEnginesEachPeriodUntilLogout) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    WIN_Main* w = loginWith(sim, true);
    ASSERT_TRUE(w->AutorestartTimer->isActive());
    EXPECT_EQ(w->AutorestartTimer->interval(), 30000);
    ASSERT_NE(WIN_StartStop::existing(), nullptr);
    EXPECT_TRUE(WIN_StartStop::existing()->SW_AutoRestart->value);
    EXPECT_EQ(PreferencesModule::Preferences().Get("autorestartprocess"), QVariant(true));

    // A period long enough for a cycle's commands to end on a busy machine: a command still running at
    // the next period would fail that cycle's start of its engine, and the order would tell nothing.
    StartOrder starts(w);
    const int period = testenv::scaled(2000);
    w->AutorestartTimer->setInterval(period);
    w->AutorestartTimer->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return startRuns(sim).size() >= 6; }, testenv::scaled(30000)));
    ASSERT_GE(starts.order.size(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(starts.order[i], AutoRestart::engines()[i % 3]) << i;
    QSet<QStringList> seen;
    for (const QStringList& argv : startRuns(sim)) seen.insert(argv);
    for (const QString& engine : AutoRestart::engines())
        EXPECT_TRUE(seen.contains(QStringList{"START", engine, "-y", "-u", "admin", "-p", "pw"})) << engine.toStdString();
    EXPECT_EQ(seen.size(), 3);

    ASSERT_TRUE(w->BTN_Logout_Action());
    EXPECT_FALSE(w->AutorestartTimer->isActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shellsIdle(w); }, testenv::scaled(10000)));
    QTest::qWait(300);
    const size_t afterLogout = startRuns(sim).size();
    QTest::qWait(1500);
    EXPECT_EQ(startRuns(sim).size(), afterLogout);
    // Logout leaves the preference: the next login arms the restart again.
    EXPECT_EQ(PreferencesModule::Preferences().Get("autorestartprocess"), QVariant(true));
    type("admin", "pw");
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_TRUE(w->AutorestartTimer->isActive());
    EXPECT_EQ(w->AutorestartTimer->interval(), period);
}

TEST_F(LoginAutorestart, EachCycleUsesTheCredentialsOfTheLatestLogin) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    WIN_Main* w = loginWith(sim, true);
    // What a later login leaves behind: new credentials in the login page's object.
    page()->FmServerStatsCheck = std::make_unique<FmServerModule::FmServerController>("other", "p w2");
    w->AutorestartTimer_Action();
    ASSERT_TRUE(QTest::qWaitFor([&] { return startRuns(sim).size() == 3; }, testenv::scaled(10000)));
    for (const QStringList& argv : startRuns(sim)) EXPECT_EQ(argv.mid(2), (QStringList{"-y", "-u", "other", "-p", "p w2"}));
}

TEST_F(LoginAutorestart, TheSheetsSwitchArmsAndStopsItAndIsRemembered) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    WIN_Main* w = loginWith(sim, false);
    SwitchBtn* sw = WIN_StartStop::instance()->SW_AutoRestart;
    EXPECT_FALSE(sw->value);
    EXPECT_FALSE(w->AutorestartTimer->isActive());
    // A user's click slides the knob, then the switch changes.
    QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(5, 7));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sw->value; }, testenv::scaled(10000)));
    EXPECT_TRUE(w->AutorestartTimer->isActive());
    EXPECT_EQ(PreferencesModule::Preferences().Get("autorestartprocess"), QVariant(true));
    QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(20, 7));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sw->value; }, testenv::scaled(10000)));
    EXPECT_FALSE(w->AutorestartTimer->isActive());
    EXPECT_EQ(PreferencesModule::Preferences().Get("autorestartprocess"), QVariant(false));
    // Closing the sheet destroys it; the next use makes it afresh from the preference.
    WIN_StartStop::existing()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return WIN_StartStop::existing() == nullptr; }, testenv::scaled(10000)));
    PreferencesModule::Preferences().Set("autorestartprocess", true);
    EXPECT_TRUE(WIN_StartStop::instance()->SW_AutoRestart->value);
    EXPECT_FALSE(w->AutorestartTimer->isActive());
}

TEST_F(LoginAutorestart, AnEngineStoppedByHandIsNotStartedUntilStartedByHandAgain) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    WIN_Main* w = loginWith(sim, true);
    w->setStoppedByHand("WPE", true);
    w->AutorestartTimer_Action();
    ASSERT_TRUE(QTest::qWaitFor([&] { return startRuns(sim).size() == 2 && shellsIdle(w); }, testenv::scaled(10000)));
    for (const QStringList& argv : startRuns(sim)) EXPECT_NE(argv[1], "WPE");
    w->setStoppedByHand("WPE", false);
    w->AutorestartTimer_Action();
    ASSERT_TRUE(QTest::qWaitFor([&] { return startRuns(sim).size() == 5; }, testenv::scaled(10000)));
}

TEST_F(LoginAutorestart, ThreeFailedCyclesInARowStopItWithAMessage) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    // No engine can be started.
    sim.setFaults(json::parse(R"json({"fmsadmin START": {"exit": 3, "output": "Error: 10502 (Host unreachable)"}})json"));
    WIN_Main* w = loginWith(sim, true);
    QSignalSpy gaveUp(w, &WIN_Main::autorestartGaveUp);
    // The cycles one after another, each once the last has ended (the timer's own period is the
    // first test's matter); the timer runs meanwhile with a period no test reaches, so giving up must stop it.
    w->AutorestartTimer->start(3600000);
    for (int cycle = 1; cycle <= 3; ++cycle) {
        w->AutorestartTimer_Action();
        ASSERT_TRUE(QTest::qWaitFor([&] { return startRuns(sim).size() == size_t(3 * cycle) && shellsIdle(w); }, testenv::scaled(20000)))
            << cycle;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return stoppedMessage() != nullptr; }, testenv::scaled(15000)));
    EXPECT_EQ(gaveUp.count(), 1);
    EXPECT_FALSE(w->AutorestartTimer->isActive());
    EXPECT_FALSE(WIN_StartStop::existing()->SW_AutoRestart->value);
    EXPECT_EQ(PreferencesModule::Preferences().Get("autorestartprocess"), QVariant(false));
    EXPECT_TRUE(stoppedMessage()->text().contains("3 times"));
    EXPECT_FALSE(stoppedMessage()->text().contains("pw"));
    EXPECT_EQ(startRuns(sim).size(), 9u);
}

TEST_F(LoginAutorestart, AnEngineTheServerLacksDoesNotStopTheRestartOfTheOthers) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    sim.setFaults(json::parse(R"json({"fmsadmin START FMDAPI": {"exit": 3, "output": "Error: 10502 (Host unreachable)"}})json"));
    WIN_Main* w = loginWith(sim, true);
    QSignalSpy gaveUp(w, &WIN_Main::autorestartGaveUp);
    w->AutorestartTimer->start(3600000);
    for (int cycle = 1; cycle <= 5; ++cycle) {
        w->AutorestartTimer_Action();
        ASSERT_TRUE(QTest::qWaitFor([&] { return startRuns(sim).size() == size_t(3 * cycle) && shellsIdle(w); }, testenv::scaled(20000)))
            << cycle;
    }
    EXPECT_EQ(gaveUp.count(), 0);
    EXPECT_EQ(stoppedMessage(), nullptr);
    EXPECT_TRUE(w->AutorestartTimer->isActive());
    EXPECT_EQ(w->autorestartPlan().failedCyclesInARow(), 0);
}

TEST_F(LoginAutorestart, AGoodCycleBetweenFailedOnesStartsTheCountAgain) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    // Three starts per cycle: every start of the first cycle fails, the second cycle's succeed, and
    // from the third cycle on every start fails again.
    sim.setFaults(json::parse(R"({"fmsadmin START": [{"nth": 1, "count": 3, "exit": 3}, {"nth": 7, "exit": 3}]})"));
    WIN_Main* w = loginWith(sim, true);
    QSignalSpy gaveUp(w, &WIN_Main::autorestartGaveUp);
    w->AutorestartTimer->start(3600000);
    for (int cycle = 1; cycle <= 4; ++cycle) {
        w->AutorestartTimer_Action();
        ASSERT_TRUE(QTest::qWaitFor([&] { return startRuns(sim).size() == size_t(3 * cycle) && shellsIdle(w); }, testenv::scaled(20000)));
        QTest::qWait(50);
    }
    // Failed, good, failed, failed: not yet three in a row.
    EXPECT_EQ(gaveUp.count(), 0);
    EXPECT_EQ(w->autorestartPlan().failedCyclesInARow(), 2);
    EXPECT_TRUE(w->AutorestartTimer->isActive());
}

}  // namespace
