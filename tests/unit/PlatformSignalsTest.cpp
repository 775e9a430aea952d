#include "platform/Signals.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <csignal>

// The ends a user did not ask for from inside the console (a logout, a shutdown, a closed terminal) reach
// it as a request on its own thread, never as a sudden end; so does Ctrl+C in its terminal.
namespace {

TEST(PlatformSignals, SigtermSighupAndSigintArriveAsTerminationRequests) {
    Platform::TerminationWatcher watcher;
    ASSERT_TRUE(watcher.isActive());
    QSignalSpy requests(&watcher, &Platform::TerminationWatcher::terminationRequested);
    for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        ASSERT_EQ(::raise(signalNumber), 0);
        ASSERT_TRUE(requests.wait(testenv::scaled(5000))) << signalNumber;
        EXPECT_EQ(requests.takeFirst().at(0).toInt(), signalNumber);
    }
}

}  // namespace
