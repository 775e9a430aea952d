/*
 * Tests Task, which runs a body (onRun, or a lambda passed to Run) on another thread with a
 * TaskContext. The body's Begin, UpdateUI, Finished and Killed reports reach the main thread
 * through the event loop. Journal logs every report, and whether any was emitted off the main
 * thread. drain() flushes the queue, so exact event lists catch extra or late reports. Further
 * cases cover kills, which drop reports still queued, runs that replace a running one, exceptions,
 * which go to a static handler, and destroying a task that is looping or blocked.
 */
#include <gtest/gtest.h>
#include "TestEnv.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <unistd.h>

#include "ui/Task.h"

namespace {

// Records what a task reports, and on which thread.
struct Journal {
    explicit Journal(Task& task) {
        // With no context object, the lambdas run on whichever thread emits, so add() sees the
        // emitting thread.
        QObject::connect(&task, &Task::Begin, [this] { add("Begin"); });
        QObject::connect(&task, &Task::Finished, [this] { add("Finished"); });
        QObject::connect(&task, &Task::Killed, [this] { add("Killed"); });
        QObject::connect(&task, &Task::UpdateUI, [this](const QVariantMap& d) {
            QStringList parts;
            // QVariantMap iterates in key order, so {b: 2, a: 3} prints as "a=3,b=2" regardless of
            // insertion order.
            for (auto it = d.begin(); it != d.end(); ++it) parts << it.key() + "=" + it.value().toString();
            add("UpdateUI " + parts.join(","));
        });
    }
    void add(const QString& what) {
        events << what;
        if (QThread::currentThread() != qApp->thread()) offMainThread = true;
    }
    bool ended() const { return events.contains("Finished") || events.contains("Killed"); }
    QStringList events;
    bool offMainThread = false;
};

// Lets the event loop deliver what is queued without waiting for anything in particular.
void drain() {
    // Five rounds of processEvents, enough for events posted while earlier ones are being handled.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

TEST(Task, ReportsBeginTheUpdatesInOrderThenFinishedOnTheMainThread) {
    Task task;
    Journal journal(task);
    Qt::HANDLE bodyThread = nullptr;
    task.onRun = [&](TaskContext& ctx) {
        bodyThread = QThread::currentThreadId();
        ctx.UpdateUI({{"UIProgress", 1}});
        ctx.UpdateUI({{"UIProgress", 2}});
        ctx.UpdateUI({{"UIProgress", 3}});
    };
    task.Run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return journal.ended(); }, testenv::scaled(10000)));
    // Runs after the end report so that any report arriving late would show up in the exact
    // comparison.
    drain();
    EXPECT_EQ(journal.events, QStringList({"Begin", "UpdateUI UIProgress=1", "UpdateUI UIProgress=2",
                                           "UpdateUI UIProgress=3", "Finished"}));
    EXPECT_FALSE(journal.offMainThread);
    // The body ran on a thread other than the test's main thread.
    EXPECT_NE(bodyThread, QThread::currentThreadId());
    EXPECT_EQ(task.State(), Task::NotRunning);
}

TEST(Task, AnEmptyOrMissingBodyStillBeginsAndFinishes) {
    for (bool withBody : {true, false}) {
        Task task;
        Journal journal(task);
        // With withBody false, onRun is never assigned.
        if (withBody) task.onRun = [](TaskContext&) {};
        task.Run();
        ASSERT_TRUE(QTest::qWaitFor([&] { return journal.ended(); }, testenv::scaled(10000)));
        drain();
        EXPECT_EQ(journal.events, QStringList({"Begin", "Finished"}));
    }
}

TEST(Task, PairsMakeAFreshDictionaryTheLaterEqualKeyWinning) {
    Task task;
    Journal journal(task);
    task.Run([](TaskContext& ctx) {
        // Key "a" appears twice, and the later value 3 wins. The empty map that follows prints as
        // "UpdateUI " with nothing after the space.
        ctx.UpdateUI({{"a", 1}, {"b", 2}, {"a", 3}});
        ctx.UpdateUI({});
        QVariantMap given{{"error", true}};
        ctx.UpdateUI(given);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return journal.ended(); }, testenv::scaled(10000)));
    EXPECT_EQ(journal.events, QStringList({"Begin", "UpdateUI a=3,b=2", "UpdateUI ", "UpdateUI error=true", "Finished"}));
}

TEST(Task, InputsAreASnapshotTakenAtTheStart) {
    Task task;
    QVariantMap inputs{{"file", "Event.log"}};
    QString seen;
    QSemaphore go;
    task.onRun = [&](TaskContext& ctx) {
        // Blocks the body until the test has changed its own inputs map after Run.
        go.acquire();
        seen = ctx.inputs().value("file").toString();
    };
    task.Run(inputs);
    // Changed after Run has returned, yet the body reads the value from the start.
    inputs["file"] = "Access.log";
    go.release();
    ASSERT_TRUE(task.wait(testenv::scaled(10000)));
    EXPECT_EQ(seen, "Event.log");
}

TEST(Task, AKillReportsKilledAndNoFinished) {
    Task task;
    Journal journal(task);
    QSemaphore working;
    task.onRun = [&](TaskContext& ctx) {
        working.release();
        for (;;) {
            // The loop is left only by checkpoint() throwing once the task is killed.
            ctx.checkpoint();
            QThread::msleep(2);
        }
    };
    task.Run();
    ASSERT_TRUE(working.tryAcquire(1, 10000));
    EXPECT_EQ(task.State(), Task::Running);
    task.Kill();
    // State reads NotRunning immediately after Kill, before the thread has ended.
    EXPECT_EQ(task.State(), Task::NotRunning);
    ASSERT_TRUE(task.wait(testenv::scaled(10000)));  // the thread ends
    ASSERT_TRUE(QTest::qWaitFor([&] { return journal.events.contains("Killed"); }, testenv::scaled(10000)));
    drain();
    EXPECT_EQ(journal.events.count("Killed"), 1);
    EXPECT_FALSE(journal.events.contains("Finished"));
    EXPECT_FALSE(journal.offMainThread);
}

TEST(Task, AKilledRunsReportsNeverReachThePage) {
    Task task;
    Journal journal(task);
    QSemaphore posted, killed;
    task.onRun = [&](TaskContext& ctx) {
        ctx.UpdateUI({{"UIProgress", "queued before the kill"}});
        posted.release();
        // Holds the body until after the kill, so its second report is sent from a killed run.
        killed.acquire();
        // A body that ignores the kill and reports anyway.
        ctx.UpdateUI({{"UIProgress", "after the kill"}});
    };
    task.Run();
    // The first report waits in the queue: the event loop has not run since it was posted.
    ASSERT_TRUE(posted.tryAcquire(1, 10000));
    task.Kill();
    killed.release();
    ASSERT_TRUE(task.wait(testenv::scaled(10000)));
    drain();
    // Even Begin, which was still queued, is dropped: a kill discards everything the run had
    // posted.
    EXPECT_EQ(journal.events, QStringList({"Killed"}));
}

TEST(Task, AKillAfterTheBodyEndedDropsTheReportsStillQueued) {
    Task task;
    Journal journal(task);
    task.Run([](TaskContext& ctx) { ctx.UpdateUI({{"UIProgress", 1}}); });
    // The body has ended; its reports wait for the event loop, which has not run since.
    ASSERT_TRUE(task.wait(testenv::scaled(10000)));
    // The thread is done, but its Begin, UpdateUI and Finished reports are still waiting in the
    // queue.
    EXPECT_FALSE(task.isRunning());
    task.Kill();
    drain();
    EXPECT_EQ(journal.events, QStringList({"Killed"}));
    // A later kill finds nothing left of the run.
    task.Kill();
    drain();
    EXPECT_EQ(journal.events, QStringList({"Killed"}));
}

TEST(Task, ANewRunReplacesTheRunningOne) {
    Task task;
    Journal journal(task);
    task.Run([](TaskContext& ctx) {
        ctx.UpdateUI({{"run", "old"}});
        while (!ctx.isKilled()) QThread::msleep(1);
        ctx.UpdateUI({{"run", "old, late"}});
    });
    task.Run([](TaskContext& ctx) { ctx.UpdateUI({{"run", "new"}}); });
    // Each Run increases the generation, so after two runs it is 2.
    EXPECT_EQ(task.generation(), 2u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return journal.events.contains("Finished"); }, testenv::scaled(10000)));
    ASSERT_TRUE(task.wait(testenv::scaled(10000)));
    drain();
    // Only the new run's reports follow Killed. Both of the old run's updates, including the late
    // one, are dropped.
    EXPECT_EQ(journal.events, QStringList({"Killed", "Begin", "UpdateUI run=new", "Finished"}));
}

TEST(Task, KillingAnIdleTaskDoesNothing) {
    Task task;
    Journal journal(task);
    // A kill before any run emits nothing.
    task.Kill();
    task.Run([](TaskContext&) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return journal.ended(); }, testenv::scaled(10000)));
    drain();
    // A kill after Finished has been delivered emits nothing.
    task.Kill();
    drain();
    EXPECT_EQ(journal.events, QStringList({"Begin", "Finished"}));
}

TEST(Task, AnExceptionNeverLeavesTheBody) {
    QString type, what;
    bool onTaskThread = false;
    // A static handler that receives the exception's type name and its what() text. It is reset
    // below so later tests don't call into this lambda's dead captures.
    Task::unhandledExceptionHandler = [&](const QString& t, const QString& w) {
        type = t;
        what = w;
        onTaskThread = QThread::currentThread() != qApp->thread();
    };
    {
        Task task;
        Journal journal(task);
        task.Run([](TaskContext& ctx) {
            ctx.UpdateUI({{"step", 1}});
            throw std::out_of_range("row 7");
        });
        ASSERT_TRUE(task.wait(testenv::scaled(10000)));
        drain();
        // The body ended by throwing, so it reports neither Finished nor Killed.
        EXPECT_EQ(journal.events, QStringList({"Begin", "UpdateUI step=1"}));  // neither Finished nor Killed
    }
    Task::unhandledExceptionHandler = nullptr;
    EXPECT_EQ(type, "std::out_of_range");
    EXPECT_EQ(what, "row 7");
    EXPECT_TRUE(onTaskThread);
}

TEST(Task, DestroyingAStillRunningTaskEndsItsThread) {
    std::atomic<bool> ended{false};
    {
        Task task;
        // The body only leaves its loop when checkpoint throws TaskKilledException. It sets ended
        // and rethrows so the task sees the exception.
        task.Run([&](TaskContext& ctx) {
            try {
                for (;;) {
                    ctx.checkpoint();
                    QThread::msleep(1);
                }
            } catch (const TaskKilledException&) {
                ended = true;
                throw;
            }
        });
        QThread::msleep(10);
    }
    // ended is already true when the scope closes, so the task's destructor killed the body and
    // waited for it to end.
    EXPECT_TRUE(ended);
}

TEST(Task, DestroyingATaskWhoseRunBlocksReturnsAndTheRunEndsLaterUnheard) {
    // A body held in a call that watches no kill flag, as a read on a hung mount is: a pipe nobody
    // writes until the test lets it go, at the latest after kRelease.
    constexpr auto kRelease = std::chrono::seconds(20);
    // fds[0] is the read end and fds[1] the write end.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::thread writer([&] {
        std::unique_lock lock(m);
        // Writes its single byte either when released or after kRelease, whichever comes first.
        cv.wait_for(lock, kRelease, [&] { return release; });
        [[maybe_unused]] ssize_t n = ::write(fds[1], "x", 1);
    });
    std::atomic<bool> ended{false};
    QElapsedTimer took;
    {
        auto task = std::make_unique<Task>();
        Journal journal(*task);
        task->Run([fd = fds[0], &ended](TaskContext& ctx) {
            char c;
            [[maybe_unused]] ssize_t n = ::read(fd, &c, 1);
            // The task is gone by now: these go nowhere.
            ctx.UpdateUI({{"late", 1}});
            ended = true;
            ctx.checkpoint();
        });
        // Begin shows the body has started and is about to block in read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return journal.events.contains("Begin"); }, 10000));
        took.start();
        // Destroys the task while its body is still blocked in read.
        task.reset();
    }
    const qint64 elapsed = took.elapsed();
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    writer.join();
    // If destruction had waited for the blocked body, elapsed would be at least the 20 s release
    // time.
    EXPECT_LT(elapsed, std::chrono::milliseconds(kRelease).count()) << "the destruction waited for the blocked run";
    // Once the byte arrives, the body continues after its task is gone, calling UpdateUI and
    // checkpoint with nothing left to hear them.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended.load(); }, 10000));
    drain();
    ::close(fds[0]);
    ::close(fds[1]);

    // Later tasks work as ever.
    Task next;
    Journal journal(next);
    next.Run([](TaskContext& ctx) { ctx.UpdateUI({{"step", 1}}); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return journal.ended(); }, 10000));
    drain();
    // A new task after the orphaned run still delivers the full Begin, UpdateUI, Finished
    // sequence.
    EXPECT_EQ(journal.events, QStringList({"Begin", "UpdateUI step=1", "Finished"}));
}

}  // namespace
