#include <gtest/gtest.h>

#include "OwnNetwork.h"
#include "PrivateDisplay.h"
#include "TestEnv.h"
#include "app/WebEngineSetup.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Every test starts from the process-wide state of a fresh process, whatever ran before it.
class FreshState : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { testenv::resetSharedState(); }
};

}  // namespace

// Every test executable gets a QApplication: widgets and painting need one, and the harness uses QProcess.
// QC_TEST_DISPLAY (set per suite at build time) says where windows go: "offscreen" for suites that show
// nothing, "private" for suites whose windows need a real X server of their own.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest discovers them before each run) needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    // QC_TEST_NETWORK (set per suite at build time): "own" for a suite on the server's fixed ports that
    // runs beside others, each test process in a network namespace of its own. First, while no thread
    // runs, and before the display, whose server must listen where its clients connect.
    if (const char* network = getenv("QC_TEST_NETWORK"); network && strcmp(network, "own") == 0) {
        std::string why;
        if (!testenv::enterOwnNetwork(&why)) {
            fprintf(stderr,
                    "no network namespace of this test's own (%s); configure with -DQC_TEST_OWN_NETWORK=OFF "
                    "to run the tests on the server's ports one at a time\n",
                    why.c_str());
            return 1;
        }
    }
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    const char* mode = getenv("QC_TEST_DISPLAY");
    if (mode && strcmp(mode, "private") == 0) {
        if (testenv::startPrivateDisplay())
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        else
            fprintf(stderr, "no private X server (is Xvfb installed?); using DISPLAY=%s\n", getenv("DISPLAY"));
    } else if ((mode && strcmp(mode, "offscreen") == 0) || !getenv("DISPLAY")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // The views draw as the console's do on this machine (in software where there is no graphics processor),
    // and the pages a test makes share one renderer, as the console's own do.
    WebEngineSetup::beforeApplication();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshState);
    return RUN_ALL_TESTS();
}
