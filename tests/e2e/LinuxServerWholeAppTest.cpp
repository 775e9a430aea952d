#include <gtest/gtest.h>

#include "LoginE2eSupport.h"

// The whole console against the simulator answering as a real Linux server does (19.6.3, the default):
// a login that does without the older admin API.
namespace {

using namespace logine2e;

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
