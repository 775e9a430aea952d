#include "platform/SingleInstance.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

// Who holds the one console of a user and data folder: a launch hands over to a console that answers,
// waits for one that no longer answers (it is quitting) and takes its place once it lets go, and starts
// without the lock when it never does.
namespace {

using Platform::SingleInstance;
using Claim = SingleInstance::Claim;
const QString kApp = QStringLiteral("qc-unit-instance");

// A console already running: an instance that claimed on a thread of its own, whose event loop answers.
class RunningConsole {
public:
    RunningConsole() {
        thread_.start();
        context_.moveToThread(&thread_);
        onItsThread([this] {
            instance_ = new SingleInstance(kApp);
            QObject::connect(instance_, &SingleInstance::showRequested, [this] { ++shown; });
            claim = instance_->claim();
        });
    }
    ~RunningConsole() {
        onItsThread([this] { delete instance_; });
        thread_.quit();
        thread_.wait();
    }
    void stopAnswering() { onItsThread([this] { instance_->stopAnswering(); }); }
    void release() { onItsThread([this] { instance_->release(); }); }

    Claim claim = Claim::Unavailable;
    std::atomic<int> shown{0};

private:
    void onItsThread(const std::function<void()>& f) {
        QMetaObject::invokeMethod(&context_, f, Qt::BlockingQueuedConnection);
    }
    QThread thread_;
    QObject context_;
    SingleInstance* instance_ = nullptr;
};

// A launch claiming on a thread of its own, so the test can act while it waits.
class Launch {
public:
    explicit Launch(int waitForQuitMs)
        : thread_(QThread::create([this, waitForQuitMs] {
              SingleInstance instance(kApp, nullptr, waitForQuitMs);
              result_ = int(instance.claim());
          })) {
        thread_->start();
    }
    ~Launch() { thread_->wait(); }
    bool endsWithin(int ms) { return thread_->wait(QDeadlineTimer(ms)); }
    Claim result() const { return Claim(result_.load()); }

private:
    std::atomic<int> result_{-1};
    std::unique_ptr<QThread> thread_;
};

TEST(PlatformSingleInstance, ALaunchHandsOverToTheConsoleThatAnswers) {
    testenv::XdgGuard xdg;
    RunningConsole running;
    ASSERT_EQ(running.claim, Claim::First);
    SingleInstance launch(kApp);
    EXPECT_EQ(launch.claim(), Claim::Answered);
    EXPECT_EQ(running.shown, 1);
}

TEST(PlatformSingleInstance, ALaunchWaitsForAQuittingConsoleAndTakesItsPlace) {
    testenv::XdgGuard xdg;
    RunningConsole running;
    ASSERT_EQ(running.claim, Claim::First);
    running.stopAnswering();
    Launch launch(testenv::scaled(30000));
    // The quitting console still holds the lock: the launch neither hands over nor starts.
    EXPECT_FALSE(launch.endsWithin(1000));
    running.release();
    ASSERT_TRUE(launch.endsWithin(testenv::scaled(10000)));
    EXPECT_EQ(launch.result(), Claim::First);
    EXPECT_EQ(running.shown, 0);
}

TEST(PlatformSingleInstance, ALaunchStartsWithoutTheLockWhenItsHolderNeverLetsGo) {
    testenv::XdgGuard xdg;
    RunningConsole running;
    ASSERT_EQ(running.claim, Claim::First);
    running.stopAnswering();
    SingleInstance launch(kApp, nullptr, 1000);
    EXPECT_EQ(launch.claim(), Claim::Unavailable);
    EXPECT_TRUE(launch.why().contains("neither answered nor ended")) << launch.why().toStdString();
    EXPECT_EQ(running.shown, 0);
}

}  // namespace
