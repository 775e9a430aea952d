#include <gtest/gtest.h>

#include "LoginE2eSupport.h"

// The whole console against a server stopped, started or replaced outside it: the server's own tool run
// by someone else stops it, and one refresh shows it stopped, STOP does nothing and START starts it, in
// the same session and in the next; a first login to a stopped server shows it the same way; a server
// replaced between two logins is read at the second with its own version's requests.
namespace {

using namespace logine2e;

// Design places in the window (1130 × 700); the page stands at 73,0 and is 200 pixels taller than its
// layout. The databases panel's refresh button; STOP and START, and the red bar behind CANCEL.
constexpr QPoint kRefresh(73 + 995 + 15, 30 + 15);
constexpr QPoint kStop(73 + 876 + 32, 200 + 377 + 20), kStart(73 + 955 + 32, 200 + 377 + 20);
constexpr QPoint kCancelBar(73 + 668 + 5, 200 + 445 + 12);
const std::string kStatus = "/fmi/admin/api/v2/server/status";

// The server's tool run outside the console, as its administrator does in a terminal.
bool outside(const FmsSim& sim, const QString& verb) {
    const QStringList account{"-u", "admin", "-p", "pw"};
    return sim.runTool(QStringList{verb, "SERVER"} + (verb == "STOP" ? QStringList{"-y"} : QStringList{}) + account)
               .exit == 0;
}

// The page's exchange that began with its read of the status has ended with its logout.
bool readEnded(const FmsSim& sim, size_t statusReadsBefore) {
    return waitFor([&] { return countRequests(sim, kStatus) > statusReadsBefore; }, 15000) &&
           waitFor([&] { return sim.requests().back().value("method", "") == "DELETE"; }, 15000);
}

// LOGOUT, then a login with the name the card remembers and the password typed again; the dashboard shows.
bool logInAgain(const Console& console) {
    console.click(kLogout);
    if (!waitFor([&] { return console.onLoginCard(); }, 15000)) return false;
    console.click(kPasswordField);
    console.x.typeText("pw");
    console.x.key("Return");
    return waitFor([&] { return console.onDashboard(); }, 20000);
}

// The message a refresh shows, when it shows one, is closed; true when one showed.
bool closeMessage(const Console& console, bool expected) {
    const unsigned long box = console.windows.waitFor(console.app.pid(), false, expected ? 20000 : 0);
    if (box) console.x.closeWindow(box);
    return box != 0 && waitFor([&] { return console.windows.waitFor(console.app.pid(), false, 0) == 0; }, 5000);
}

// On a page that shows the server stopped: STOP arms nothing, START runs the tool's START SERVER, and the
// page reads the running server again.
void stopDoesNothingAndStartStarts(const FmsSim& sim, const Console& console) {
    sim.clearRecords();
    console.click(kStop);
    console.click(kStart);
    ASSERT_TRUE(waitFor([&] { return !toolRuns(sim, "START").empty(); }, 15000)) << "START ran nothing";
    EXPECT_EQ(toolRuns(sim, "START")[0], (QStringList{"START", "SERVER", "-y", "-u", "admin", "-p", "pw"}));
    EXPECT_TRUE(toolRuns(sim, "STOP").empty());
    EXPECT_FALSE(sameColor(pixelAt(console.x, console.window, kCancelBar), "#C0392B")) << "STOP armed a confirmation";
    EXPECT_EQ(sim.state()["server"]["running"], true);
    ASSERT_TRUE(waitFor([&] { return countRequests(sim, kDatabases) == 1; }, 15000)) << "no read after START";
    EXPECT_TRUE(readEnded(sim, 0));
    EXPECT_FALSE(closeMessage(console, false)) << "a message was shown";
}

// A Linux server before 19.6, which answers nothing but its status while stopped (the page's behaviour
// from 19.6 on, where it answers its empty list, is the gui suite's).
TEST(ServerStateWholeApp, AServerStoppedOutsideShowsStoppedAndStartsInThisSessionAndTheNext) {
    FmsSim::Options o;
    o.version = "19.4.1";
    WholeConsole run(o);
    ASSERT_TRUE(run.startOnConsolePage());
    FmsSim& sim = run.sim;
    Console& console = *run.console;
    ASSERT_TRUE(readEnded(sim, 0));
    ASSERT_FALSE(closeMessage(console, false)) << "a message was shown";

    ASSERT_TRUE(outside(sim, "STOP"));
    size_t reads = countRequests(sim, kStatus);
    console.click(kRefresh);
    ASSERT_TRUE(readEnded(sim, reads));
    EXPECT_TRUE(closeMessage(console, true)) << "the page did not say the server is stopped";
    ASSERT_NO_FATAL_FAILURE(stopDoesNothingAndStartStarts(sim, console));

    // Stopped outside again, then a new session.
    ASSERT_TRUE(outside(sim, "STOP"));
    ASSERT_TRUE(logInAgain(console)) << "the second login never reached the dashboard";
    reads = countRequests(sim, kStatus);
    console.click(kConsole);
    ASSERT_TRUE(readEnded(sim, reads));
    EXPECT_TRUE(closeMessage(console, true)) << "the page did not say the server is stopped";
    ASSERT_NO_FATAL_FAILURE(stopDoesNothingAndStartStarts(sim, console));

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

// The console starts the server as it opens: stopped after that, the first login's page shows it
// stopped, and START starts it.
TEST(ServerStateWholeApp, AFirstLoginToAStoppedServerShowsItStopped) {
    FmsSim::Options o = fixedPorts();
    o.version = "19.4.1";
    FmsSim sim(o);
    ASSERT_TRUE(sim.started());
    XdgGuard xdg;
    Console console(xdg.dataHome());
    ASSERT_NE(console.window, 0UL) << console.app.output().toStdString();
    ASSERT_TRUE(outside(sim, "STOP"));
    ASSERT_TRUE(console.logIn("admin", "pw")) << "the login never reached the dashboard";
    console.click(kConsole);
    ASSERT_TRUE(readEnded(sim, 0));
    EXPECT_TRUE(closeMessage(console, true)) << "the page did not say the server is stopped";
    EXPECT_EQ(countRequests(sim, kDatabases), 0u);
    ASSERT_NO_FATAL_FAILURE(stopDoesNothingAndStartStarts(sim, console));

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

// A server replaced by a version 17 under the running console: the next login reads its version, and
// the page reads it with version 17's requests, without a message.
TEST(ServerStateWholeApp, AServerReplacedBetweenTwoLoginsIsReadWithItsOwnVersion) {
    WholeConsole run;
    ASSERT_TRUE(run.startOnConsolePage());
    FmsSim& sim = run.sim;
    Console& console = *run.console;
    ASSERT_TRUE(readEnded(sim, 0));

    json state = sim.state();
    state["version"] = "17.0.4";
    ASSERT_TRUE(sim.writeState(state));
    sim.clearRecords();
    ASSERT_TRUE(logInAgain(console)) << "the second login never reached the dashboard";
    console.click(kConsole);
    const std::string v1Databases = "/fmi/admin/api/v1/databases";
    ASSERT_TRUE(waitFor([&] { return countRequests(sim, v1Databases) == 1; }, 15000)) << "no version 17 read";
    ASSERT_TRUE(waitFor([&] { return sim.requests().back().value("path", "") == "/fmi/admin/api/v1/user/logout"; },
                        15000));
    EXPECT_FALSE(closeMessage(console, false)) << "a message was shown";
    for (const auto& r : sim.requests())
        EXPECT_EQ(r.value("path", "").find("/fmi/admin/api/v2/"), std::string::npos) << r.value("path", "");

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

}  // namespace
