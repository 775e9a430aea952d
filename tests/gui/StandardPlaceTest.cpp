#include "LoginGuiSupport.h"
#include "TestEnv.h"

#include "platform/ServerLayout.h"
#include "server/ServerContext.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

// The console on a server installed where this platform's server installs itself, as a real one is.
// A private mount namespace puts a fresh /opt under this test and the simulator at /opt/FileMaker, so
// the console runs with its own defaults: no path of the test's choosing.
namespace {

using namespace logintest;

class StandardPlace : public LoginWindowTest {
protected:
    // Makes /opt private and empty for this test process's thread and whatever it starts.
    static bool ownOpt(std::string& why) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("qc-test-opt", "/opt", "tmpfs", 0, "mode=0755") != 0) {
            why = std::strerror(errno);
            return false;
        }
        return true;
    }
};

TEST_F(StandardPlace, StartUpStartsTheServerWithItsStandardToolAndTheLoginFindsItsFolder) {
    std::string why;
    if (!ownOpt(why)) GTEST_SKIP() << "no private mount namespace here: " << why;
    // The platform's own place, which in this namespace is the test's own.
    Platform::ServerLayout::setStandardInstallFolderForTests({});
    FmsSim::Options so;
    so.root = "/opt/FileMaker";
    FmsSim sim(so);
    ASSERT_TRUE(sim.started());
    ASSERT_EQ(sim.fmsadminPath(), "/opt/FileMaker/FileMaker Server/Database Server/bin/fmsadmin");

    App::openPreferences();
    WIN_Main::Options o;  // the tool where the platform's server has it
    o.serverInfoUrl = QStringLiteral("http://127.0.0.1:%1/fmws/serverinfo").arg(sim.infoPort());
    o.adminPort = sim.adminPort();
    o.legacyPort = sim.legacyPort();
    WIN_Main* w = WIN_Main::create(o);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->serverGatePassed(); }, testenv::scaled(10000)));
    ASSERT_FALSE(toolRuns(sim).empty());
    EXPECT_EQ(toolRuns(sim).front(), (QStringList{"START", "SERVER"}));

    type("admin", "pw");
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(errorShown(), "");
    EXPECT_EQ(w->PagePanel1->Value(), 0);
    // From the server's filelinux: folder, in the escaped form command lines are written in.
    EXPECT_EQ(FmServerModule::ServerContext::instance().folderURL, "/opt/FileMaker/FileMaker\\ Server/");
    // The credentials check ran the same tool.
    EXPECT_GE(toolRuns(sim).size(), 2u);
}

}  // namespace
