/*
 * Tests the main window's server presence check against the simulator. Each test builds a window
 * whose server-information URL points at the simulator or at a closed port. It then waits for
 * either serverGatePassed() or exactly one visible message box named "GateMessage". Finally it
 * checks the version the window kept, errorFoundAndQuit, and the quitRequested signal. In a
 * refusal the quit must wait until the box is dismissed, and must then come no sooner than 900 ms
 * later.
 */
#include <gtest/gtest.h>
#include "TestEnv.h"

#include "SimHarness.h"
#include "ui/PagePanel.h"
#include "app/WIN_Main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

// The server presence check as the main window runs it: the start command, the probe of the
// server-information endpoint against the simulator, the exact refusal message, shown once, and the
// quit that follows its dismissal.
namespace {

using testenv::FmsSim;

// Compared for exact equality with the box's text, so any change of wording on either side fails
// every refusal test.
const char* const kMessage =
    "No valid FileMaker installation were found. FileMaker Server 17 or above is required.";

class WinMainGate : public ::testing::Test {
protected:
    // Every test creates its window through WIN_Main::create and never deletes it itself; this
    // deletes whatever WIN_Main::existing() returns.
    void TearDown() override { delete WIN_Main::existing(); }

    // The default timeout is 10000 ms; the silent-server test passes 1000 so its refusal arrives
    // well inside the wait.
    WIN_Main* open(const FmsSim& sim, int timeoutMs = 10000) {
        WIN_Main::Options o;
        o.serverInfoUrl = QStringLiteral("http://127.0.0.1:%1/fmws/serverinfo").arg(sim.infoPort());
        o.serverInfoTimeoutMs = timeoutMs;
        o.fmsadminPath = sim.fmsadminPath();
        return WIN_Main::create(o);
    }
};

// Only visible boxes count, so a box that has been accepted and hidden no longer appears in the
// result.
QList<QMessageBox*> gateBoxes() {
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible() && b->objectName() == "GateMessage")
            boxes << b;
    return boxes;
}

// version is what the simulator reports, faults is JSON for setFaults or null, and fmVersion is
// what FMVersion() must hold afterwards. For example, "100.1" must leave 10 and be refused.
struct GateCase {
    const char* name;
    const char* version;
    const char* faults;
    int fmVersion;  // what the window keeps
    bool passes;
};
// Makes gtest print the case name in failure messages.
void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class WinMainGateAnswers : public WinMainGate, public ::testing::WithParamInterface<GateCase> {};

// The spies are attached right after create, before the event loop runs, so signals the check
// emits later are caught.
TEST_P(WinMainGateAnswers, KeepsTheVersionAndRefusesWithTheExactMessage) {
    const GateCase& c = GetParam();
    FmsSim::Options so;
    so.version = c.version;
    FmsSim sim(so);
    ASSERT_TRUE(sim.started());
    if (c.faults) sim.setFaults(nlohmann::json::parse(c.faults));

    WIN_Main* w = open(sim);
    QSignalSpy refused(w, &WIN_Main::serverRefused);
    QSignalSpy quit(w, &WIN_Main::quitRequested);
    EXPECT_EQ(w->PagePanel1->Value(), 3);

    if (c.passes) {
        // The short wait after passing gives a late box time to appear before asserting that none
        // did.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->serverGatePassed(); }, testenv::scaled(10000)));
        QTest::qWait(300);
        EXPECT_TRUE(gateBoxes().isEmpty());
        EXPECT_EQ(w->FMVersion(), c.fmVersion);
        EXPECT_FALSE(w->errorFoundAndQuit);
        EXPECT_EQ(quit.count(), 0);
        return;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return gateBoxes().size() == 1; }, testenv::scaled(10000))) << gateBoxes().size();
    QMessageBox* box = gateBoxes().first();
    EXPECT_EQ(box->text(), kMessage);
    EXPECT_TRUE(w->errorFoundAndQuit);
    EXPECT_FALSE(w->serverGatePassed());
    EXPECT_EQ(w->FMVersion(), c.fmVersion);
    // Nothing quits while the message waits.
    QTest::qWait(1200);
    EXPECT_EQ(quit.count(), 0);

    // The timer starts right after accept() returns. By then serverRefused must have fired exactly
    // once.
    QElapsedTimer sinceDismissal;
    box->accept();
    sinceDismissal.start();
    EXPECT_EQ(refused.count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return quit.count() == 1; }, testenv::scaled(10000))) << quit.count();
    EXPECT_GE(sinceDismissal.elapsed(), 900);
}

// Refusals cover versions below 17 and answers with no readable version; the unreadable ones leave
// FMVersion at 0. Passes cover 17, 18, a version sent as a JSON number, and a 500 status with a
// valid body.
const GateCase kCases[] = {
    {"v16_0_1", "16.0.1", nullptr, 16, false},
    {"v9_0_3", "9.0.3", nullptr, 9, false},
    {"v100_1", "100.1", nullptr, 10, false},
    {"emptyBody", "19.6.3", R"({"GET /fmws/serverinfo": {"body": ""}})", 0, false},
    {"notJson", "19.6.3", R"({"GET /fmws/serverinfo": {"body": "<html>busy</html>", "contentType": "text/html"}})", 0,
     false},
    {"dataNotObject", "19.6.3", R"({"GET /fmws/serverinfo": {"body": "{\"data\":\"19\"}"}})", 0, false},
    {"versionMissing", "19.6.3", R"({"GET /fmws/serverinfo": {"drop": "data.ServerVersion"}})", 0, false},
    {"connectionClosed", "19.6.3", R"({"GET /fmws/serverinfo": {"close": true}})", 0, false},
    {"v17_0_3", "17.0.3", nullptr, 17, true},
    {"v18_0_1", "18.0.1", nullptr, 18, true},
    {"number19_1", "19.6.3", R"({"GET /fmws/serverinfo": {"set": {"data.ServerVersion": 19.1}}})", 19, true},
    // The status of the answer is not looked at, only its body.
    {"status500", "18.2.0", R"({"GET /fmws/serverinfo": {"status": 500}})", 18, true},
};

// gtest requires the generated names to hold only letters, digits and underscores, which is why
// the case names avoid dots.
INSTANTIATE_TEST_SUITE_P(Answers, WinMainGateAnswers, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GateCase>& info) { return info.param.name; });

// Expects exactly one run of the tool, with argv START SERVER and no user or password, and exactly
// one empty GET to the information path.
TEST_F(WinMainGate, AsksTheServerToStartWithNoAccountThenProbesOnce) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    WIN_Main* w = open(sim);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->serverGatePassed(); }, testenv::scaled(10000)));
    const auto runs = sim.fmsadminRuns();
    ASSERT_EQ(runs.size(), 1u) << runs.dump();
    EXPECT_EQ(runs[0]["argv"], nlohmann::json::array({"START", "SERVER"}));
    const auto requests = sim.requests();
    ASSERT_EQ(requests.size(), 1u) << requests.dump();
    EXPECT_EQ(requests[0]["method"], "GET");
    EXPECT_EQ(requests[0]["path"], "/fmws/serverinfo");
    EXPECT_EQ(requests[0]["body"], "");
}

// The simulator sends nothing for 20 s while the window waits only 1 s, so the refusal comes from
// the timeout and no version is kept.
TEST_F(WinMainGate, AServerThatStaysSilentIsRefusedAfterTheTimeOut) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    sim.setFaults(nlohmann::json::parse(R"({"GET /fmws/serverinfo": {"stallMs": 20000, "stallPart": "none"}})"));
    WIN_Main* w = open(sim, 1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gateBoxes().size() == 1; }, testenv::scaled(10000))) << gateBoxes().size();
    EXPECT_EQ(gateBoxes().first()->text(), kMessage);
    EXPECT_EQ(w->FMVersion(), 0);
    gateBoxes().first()->accept();
}

// The simulator is still started so the window has a tool path to run.
TEST_F(WinMainGate, NoListenerIsRefusedWithTheExactMessage) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    // A port that was free a moment ago: the connection is refused, no answer at all.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    WIN_Main::Options o;
    o.serverInfoUrl = QStringLiteral("http://127.0.0.1:%1/fmws/serverinfo").arg(closedPort);
    o.fmsadminPath = sim.fmsadminPath();
    WIN_Main* w = WIN_Main::create(o);
    QSignalSpy quit(w, &WIN_Main::quitRequested);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gateBoxes().size() == 1; }, testenv::scaled(10000))) << gateBoxes().size();
    EXPECT_EQ(gateBoxes().first()->text(), kMessage);
    EXPECT_EQ(w->FMVersion(), 0);
    EXPECT_FALSE(w->serverGatePassed());
    gateBoxes().first()->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return quit.count() == 1; }, testenv::scaled(10000))) << quit.count();
}

// The body "{}" carries no version, which triggers the first refusal. Later refusals are produced
// by calling HTTPSSocket1_Error directly.
TEST_F(WinMainGate, TheMessageShowsOnceAndEveryRefusalStillEndsInAQuit) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    sim.setFaults(nlohmann::json::parse(R"({"GET /fmws/serverinfo": {"body": "{}"}})"));
    WIN_Main* w = open(sim);
    QSignalSpy quit(w, &WIN_Main::quitRequested);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gateBoxes().size() == 1; }, testenv::scaled(10000))) << gateBoxes().size();
    // A second refusal while the message shows adds no message.
    w->HTTPSSocket1_Error(QString());
    QTest::qWait(100);
    EXPECT_EQ(gateBoxes().size(), 1);
    gateBoxes().first()->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return quit.count() == 1; }, testenv::scaled(10000))) << quit.count();
    // One after the dismissal shows nothing and schedules its own quit.
    w->HTTPSSocket1_Error(QString());
    QTest::qWait(100);
    EXPECT_TRUE(gateBoxes().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return quit.count() == 2; }, testenv::scaled(10000))) << quit.count();
}

}  // namespace
