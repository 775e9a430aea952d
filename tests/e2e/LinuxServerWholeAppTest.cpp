#include <gtest/gtest.h>

#include "LoginE2eSupport.h"

// The whole console against the simulator answering as a real Linux server does (19.6.3, the default):
// no PHP publishing, startup restoration built in, and a login that does without the older admin API;
// and as one before 19.6 does: no XML publishing either, and no read but its status while stopped.
namespace {

using namespace logine2e;

// Design places in the window (1130 × 700); the page stands at 73,0 and is 200 pixels taller than its
// layout. The first row of the databases list (Contacts, by id), PAUSE, and in the configuration panel
// Maximum Files, APPLY CHANGES with its bar, and where the PHP encoding field would be.
constexpr QPoint kFirstRow(73 + 20 + 150, 115);
constexpr QPoint kPause(73 + 823 + 25, 200 + 263 + 25);
constexpr QRect kMaxFilesField(73 + 146, 200 + 292, 66, 18);
constexpr QPoint kApply(73 + 29 + 304, 200 + 445 + 12);
constexpr QPoint kApplyBar(73 + 20 + 14, 200 + 445 + 3);
constexpr QRect kPhpEncodingField(73 + 307, 200 + 384, 115, 18);
// The server commands STOP and START, and CONFIRM below them.
constexpr QPoint kStop(73 + 876 + 32, 200 + 377 + 20), kStart(73 + 955 + 32, 200 + 377 + 20);
constexpr QPoint kConfirm(73 + 856 + 87, 200 + 445 + 12);
const std::string kGeneral = "/fmi/admin/api/v2/server/config/general";

std::vector<json> requestsOf(const FmsSim& sim, const std::string& method, const std::string& path) {
    std::vector<json> out;
    for (const auto& r : sim.requests())
        if (r.value("method", "") == method && r.value("path", "").find(path) == 0) out.push_back(r);
    return out;
}

// Pixels of an area in a field's black.
int blackPixels(const Console& console, QRect area) {
    const QImage shot = grabArea(console.x, console.window, area);
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) n += (shot.pixel(x, y) & 0xffffffu) == 0 ? 1 : 0;
    return n;
}

// The page's last exchange has ended with its logout, and no message shows.
bool readWithoutMessage(const FmsSim& sim, const Console& console) {
    return waitFor([&] { return sim.requests().back().value("method", "") == "DELETE"; }, 15000) &&
           waitFor([&] { return console.windows.waitFor(console.app.pid(), false, 0) == 0; }, 2000);
}

// The databases show: Contacts is selected and paused (once the server's list, read first, still shows it
// there), and the page reads the server again.
void pauseTheFirstDatabase(const FmsSim& sim, const Console& console) {
    console.click(kFirstRow);
    console.click(kPause);
    ASSERT_TRUE(waitFor([&] { return !requestsOf(sim, "PATCH", "/fmi/admin/api/v2/databases/").empty(); }, 15000))
        << "no pause went out";
    const auto pauses = requestsOf(sim, "PATCH", "/fmi/admin/api/v2/databases/");
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_EQ(pauses[0]["path"], "/fmi/admin/api/v2/databases/1");
    EXPECT_EQ(pauses[0]["body"], R"({"status":"PAUSED"})");
    EXPECT_TRUE(waitFor([&] { return sim.state()["databases"][0]["status"] == "PAUSED"; }, 5000));
    EXPECT_TRUE(waitFor([&] { return countRequests(sim, kDatabases) == 3; }, 15000));
}

TEST(LinuxServerWholeApp, TheConsoleListsPausesAndAppliesWithoutPhpOrRestoration) {
    WholeConsole run;
    ASSERT_TRUE(run.startOnConsolePage());
    FmsSim& sim = run.sim;
    Console& console = *run.console;
    ASSERT_TRUE(readWithoutMessage(sim, console)) << "a message was shown";
    ASSERT_NO_FATAL_FAILURE(pauseTheFirstDatabase(sim, console));

    // No PHP setting shows.
    EXPECT_EQ(blackPixels(console, kPhpEncodingField), 0);

    // Maximum Files by APPLY CHANGES: the server holds the new value.
    console.click(kMaxFilesField.center());
    console.x.key("a", true);
    console.x.typeText("156");
    ASSERT_TRUE(waitFor([&] { return sameColor(pixelAt(console.x, console.window, kApplyBar), "#27AE60"); }, 5000))
        << "APPLY CHANGES did not show";
    console.click(kApply);
    ASSERT_TRUE(waitFor([&] { return sim.state()["settings"]["general"]["maxFiles"] == 156; }, 15000))
        << "the server does not hold the new value";
    const auto general = requestsOf(sim, "PATCH", kGeneral);
    ASSERT_EQ(general.size(), 1u);
    // Only what was changed.
    EXPECT_EQ(general[0]["body"], R"({"maxFiles":156})");
    EXPECT_TRUE(waitFor([&] { return !sameColor(pixelAt(console.x, console.window, kApplyBar), "#27AE60"); }, 15000));
    EXPECT_EQ(console.windows.waitFor(console.app.pid(), false, 0), 0UL) << "a message was shown";

    // Nothing went to PHP's settings, for anything.
    for (const auto& r : sim.requests()) EXPECT_EQ(r.value("path", "").find("php/config"), std::string::npos);

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

// A Linux server of 19.4: the page lists its databases and a PAUSE goes out, though the server has no XML
// publishing; a confirmed STOP runs the tool, the stopped server's read fails with its message and its
// rows go; START, green, then runs the tool's START SERVER and the page reads the server again.
TEST(LinuxServerWholeApp, BeforeNineteenSixTheConsoleListsPausesStopsAndStartsTheServer) {
    FmsSim::Options o;
    o.version = "19.4.1";
    WholeConsole run(o);
    ASSERT_TRUE(run.startOnConsolePage());
    FmsSim& sim = run.sim;
    Console& console = *run.console;
    ASSERT_TRUE(readWithoutMessage(sim, console)) << "a message was shown";
    for (const auto& r : sim.requests()) EXPECT_EQ(r.value("path", "").find("xml/config"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(pauseTheFirstDatabase(sim, console));
    EXPECT_TRUE(readWithoutMessage(sim, console)) << "a message was shown";

    console.click(kStop);
    console.click(kConfirm);
    ASSERT_TRUE(waitFor([&] { return !toolRuns(sim, "STOP").empty(); }, 15000)) << "STOP never ran";
    EXPECT_EQ(toolRuns(sim, "STOP")[0], (QStringList{"STOP", "SERVER", "-y", "-u", "admin", "-p", "pw"}));
    // The stopped server's read fails: its message.
    const unsigned long box = console.windows.waitFor(console.app.pid(), false, 20000);
    ASSERT_NE(box, 0UL) << "the failed read said nothing";
    console.x.closeWindow(box);
    ASSERT_TRUE(waitFor([&] { return console.windows.waitFor(console.app.pid(), false, 0) == 0; }, 5000));

    const size_t readsBeforeStart = countRequests(sim, kDatabases);
    console.click(kStart);
    ASSERT_TRUE(waitFor([&] { return !toolRuns(sim, "START").empty(); }, 15000)) << "START ran nothing";
    EXPECT_EQ(toolRuns(sim, "START")[0], (QStringList{"START", "SERVER", "-y", "-u", "admin", "-p", "pw"}));
    EXPECT_EQ(sim.state()["server"]["running"], true);
    // The page reads the running server again, without a message.
    ASSERT_TRUE(waitFor([&] { return countRequests(sim, kDatabases) > readsBeforeStart; }, 15000));
    EXPECT_TRUE(readWithoutMessage(sim, console)) << "a message was shown";

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

// The older admin API not served at all: the console finds the server in its standard install folder
// (here the simulator's, through a build of the console that takes it from the test), logs in with the
// tool there, and the dashboard's tool runs.
TEST(LinuxServerWholeApp, WithoutTheOlderAdminApiTheLoginGoesThroughTheStandardFolder) {
    FmsSim::Options o = fixedPorts();
    o.extraArgs = {"--no-legacy-api"};
    FmsSim sim(o);
    ASSERT_TRUE(sim.started());
    XdgGuard xdg;
    QProcessEnvironment env;
    env.insert("QC_TEST_STANDARD_FOLDER", sim.installFolder());
    Console console(xdg.dataHome(), env, buildPath("qc-standard-folder-console"));
    ASSERT_NE(console.window, 0UL) << console.app.output().toStdString();
    ASSERT_TRUE(console.logIn("admin", "pw")) << "the login never reached the dashboard";
    const auto checks = toolRuns(sim, "GET");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0], (QStringList{"GET", "SERVERCONFIG", "-u", "admin", "-p", "pw"}));
    // The dashboard switches the server's statistics on with the same tool.
    EXPECT_TRUE(waitFor([&] { return !toolRuns(sim, "enable").empty(); }, 15000)) << "the dashboard's tool never ran";
    for (const auto& r : sim.requests()) EXPECT_NE(r.value("port", 0), 16002);

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

}  // namespace
