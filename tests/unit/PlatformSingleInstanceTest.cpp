#include "platform/SingleInstance.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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
    bool listening() {
        bool out = false;
        onItsThread([&] { out = instance_->listening(); });
        return out;
    }
    QString why() {
        QString out;
        onItsThread([&] { out = instance_->why(); });
        return out;
    }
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

// A variable of this process's environment, given a value for as long as the guard lives.
class EnvironmentVariable {
public:
    explicit EnvironmentVariable(const char* name)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), previous_(qgetenv(name)) {}
    ~EnvironmentVariable() {
        if (had_)
            qputenv(name_, previous_);
        else
            qunsetenv(name_);
    }
    void set(const QString& value) { qputenv(name_, QFile::encodeName(value)); }

private:
    const char* name_;
    bool had_;
    QByteArray previous_;
};

// A TMPDIR that names no folder, missing or a file, is one to set aside.
TEST(PlatformSingleInstance, ATemporaryFolderThatIsNoFolderIsSaidSo) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    QFile file(base.filePath("a-file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EnvironmentVariable tmpdir("TMPDIR");
    const struct {
        QString tmpdir;
        QString problem;
    } cases[] = {
        {base.path(), {}},
        {base.filePath("missing"), base.filePath("missing") + ": no such folder"},
        {file.fileName(), file.fileName() + ": not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpdir.toStdString());
        tmpdir.set(c.tmpdir);
        EXPECT_EQ(Platform::temporaryFolderProblem().toStdString(), c.problem.toStdString());
    }
}

// The session's runtime folder, a folder of this user's alone at a path of the given length, while it lives.
class RuntimeFolder {
public:
    explicit RuntimeFolder(int length) {
        QString path = base_.path() + "/";
        path += QString(std::max(1, int(length - path.size())), QLatin1Char('r'));
        // A folder's name has at most 255 bytes: longer paths take more of them.
        for (qsizetype at = base_.path().size() + 200; at < path.size() - 1; at += 200) path[at] = QLatin1Char('/');
        path_ = path;
        ok_ = QDir().mkpath(path_) && QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        variable_.set(path_);
    }
    bool ok() const { return ok_; }
    QString path() const { return path_; }

private:
    QTemporaryDir base_;
    QString path_;
    EnvironmentVariable variable_{"XDG_RUNTIME_DIR"};
    bool ok_ = false;
};

// A local socket's path has room for about 108 bytes: a console in a runtime folder of a longer path is
// reached all the same.
TEST(PlatformSingleInstance, ALaunchReachesTheConsoleWhateverTheLengthOfTheRuntimeFoldersPath) {
    for (const int length : {40, 100, 200, 1000}) {
        SCOPED_TRACE(length);
        testenv::XdgGuard xdg;
        RuntimeFolder runtime(length);
        ASSERT_TRUE(runtime.ok()) << runtime.path().toStdString();
        RunningConsole running;
        ASSERT_EQ(running.claim, Claim::First);
        EXPECT_TRUE(running.listening()) << running.why().toStdString();
        // A launch that found nobody to answer would wait for the lock and then start on its own.
        SingleInstance launch(kApp, nullptr, 0);
        EXPECT_EQ(launch.claim(), Claim::Answered) << launch.why().toStdString();
        EXPECT_EQ(running.shown, 1);
    }
}

// Something else in the socket's place: the console runs, and says why later launches cannot reach it.
TEST(PlatformSingleInstance, AConsoleThatCannotListenSaysWhy) {
    testenv::XdgGuard xdg;
    RuntimeFolder runtime(40);
    ASSERT_TRUE(runtime.ok());
    const QString socket = runtime.path() + "/" + SingleInstance(kApp).key() + ".sock";
    ASSERT_TRUE(QDir().mkdir(socket));
    RunningConsole running;
    ASSERT_EQ(running.claim, Claim::First);
    EXPECT_FALSE(running.listening());
    EXPECT_TRUE(running.why().startsWith(socket + ": ")) << running.why().toStdString();
}

}  // namespace
