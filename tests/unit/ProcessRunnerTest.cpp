/*
 * Tests Platform::runSync and AsyncProcess. runSync runs a program to completion with a time-out
 * and optional standard input, and reports started, timedOut, exitCode, output, refused and
 * finding. AsyncProcess runs one program at a time and emits completed(exitCode, output) once per
 * start. The cases cover exit codes, standard error merged into the output, large input, programs
 * that cannot start, hangs, crashes and kills. A program that other users may change is refused
 * before it runs, in both forms.
 */
#include <gtest/gtest.h>
#include "TestEnv.h"

#include "platform/ProcessRunner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

using Platform::AsyncProcess;
using Platform::runSync;

namespace {

TEST(RunSync, ReportsExitCodesAndOutput) {
    struct Case {
        QString program;
        QStringList args;
        int exitCode;
        QByteArray output;
    };
    const Case cases[] = {
        {"/bin/true", {}, 0, ""},
        {"/bin/false", {}, 1, ""},
        {"/bin/echo", {"a b", "$HOME", "`id`", "\"q\"", "\\"}, 0, "a b $HOME `id` \"q\" \\\n"},
        // Standard error is merged into the output.
        {"/bin/ls", {"/no/such/path/for/the/runner"}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        const auto r = runSync(c.program, c.args, 10000);
        EXPECT_TRUE(r.started);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.ok(), c.exitCode == 0);
        if (!c.output.isEmpty()) {
            EXPECT_EQ(r.output, c.output);
        }
        if (c.exitCode == 2) {
            EXPECT_TRUE(r.output.contains("/no/such/path")) << r.output.constData();
        }
    }
}

TEST(RunSync, WritesStandardInputAndClosesIt) {
    // With 200 KiB, the input and output must both keep moving for the full size to come back from
    // cat.
    const QByteArray big(200 * 1024, 'x');  // more than a pipe holds at once
    EXPECT_EQ(runSync("/bin/cat", {}, 10000, "secret\n").output, QByteArray("secret\n"));
    EXPECT_EQ(runSync("/bin/cat", {}, 10000, big).output.size(), big.size());
    // Nothing to write still closes the input, so a reader sees its end at once.
    const auto r = runSync("/bin/cat", {}, 10000);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.output.isEmpty());
}

TEST(RunSync, AProgramThatCannotStartIsAFailure) {
    // A missing file, a file that is not executable and an empty name each give started false and
    // a non-zero exit code.
    for (const QString& program : {QString("/no/such/program"), QString("/etc/hostname"), QString()}) {
        const auto r = runSync(program, {}, 5000);
        EXPECT_FALSE(r.started) << program.toStdString();
        EXPECT_NE(r.exitCode, 0);
        EXPECT_FALSE(r.ok());
    }
}

TEST(RunSync, AHangingProgramIsKilledAtItsTimeOutAndFails) {
    QElapsedTimer clock;
    clock.start();
    // A 300 ms time-out against a 30 s sleep: timedOut is set and the exit code is non-zero.
    const auto r = runSync("/bin/sleep", {"30"}, 300);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_LT(clock.elapsed(), 20000);  // killed, not waited for
}

TEST(RunSync, ACrashIsAFailure) {
    // The child kills itself with SIGKILL: no exit code of its own.
    const auto r = runSync("/usr/bin/perl", {"-e", "kill 'KILL', $$"}, 10000);
    ASSERT_TRUE(r.started);
    EXPECT_NE(r.exitCode, 0);
}

struct Completion {
    int exitCode;
    QByteArray output;
};

// Waits up to scaled 10 s and expects exactly one emission. When none came, it returns -999 and
// empty output so the checks fail instead of indexing an empty spy.
Completion waitCompleted(AsyncProcess& p) {
    QSignalSpy spy(&p, &AsyncProcess::completed);
    EXPECT_TRUE(spy.wait(testenv::scaled(10000)));
    EXPECT_EQ(spy.count(), 1);
    if (spy.isEmpty()) return {-999, {}};
    return {spy[0][0].toInt(), spy[0][1].toByteArray()};
}

TEST(AsyncProcessTest, CompletesOnceWithCodeAndOutput) {
    AsyncProcess p;
    ASSERT_TRUE(p.start("/bin/cat", {}, "in"));
    EXPECT_TRUE(p.isRunning());
    // A second start while a program runs returns false and leaves the first run alone.
    EXPECT_FALSE(p.start("/bin/true", {}));  // one command at a time
    const Completion c = waitCompleted(p);
    EXPECT_EQ(c.exitCode, 0);
    EXPECT_EQ(c.output, QByteArray("in"));
    EXPECT_FALSE(p.isRunning());

    ASSERT_TRUE(p.start("/bin/false", {}));
    EXPECT_EQ(waitCompleted(p).exitCode, 1);
}

TEST(AsyncProcessTest, AFailedStartStillCompletesButNeverFromInsideStart) {
    AsyncProcess p;
    QSignalSpy spy(&p, &AsyncProcess::completed);
    // start returns true even for a missing program. completed arrives later from the event loop,
    // and the 100 ms wait checks that it does not arrive twice.
    ASSERT_TRUE(p.start("/no/such/program", {}));
    EXPECT_EQ(spy.count(), 0);
    ASSERT_TRUE(spy.wait(testenv::scaled(10000)));
    QTest::qWait(100);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_NE(spy[0][0].toInt(), 0);
    EXPECT_FALSE(p.isRunning());
    // The reason names the program; the next run that starts forgets it.
    EXPECT_TRUE(p.startFailure().startsWith("Could not start /no/such/program (")) << p.startFailure().toStdString();
    ASSERT_TRUE(p.start("/bin/true", {}));
    EXPECT_TRUE(p.startFailure().isEmpty());
    EXPECT_EQ(waitCompleted(p).exitCode, 0);
    EXPECT_TRUE(p.startFailure().isEmpty());
}

// A program that another user could have changed is not run, either way, and the reason says so; the
// same program that only its owner may change runs.
TEST(ProcessRunner, AProgramOthersMayChangeIsNotRun) {
    QTemporaryDir dir;
    const QString touch = dir.filePath("touch");
    ASSERT_TRUE(QFile::copy("/usr/bin/touch", touch));
    const QString marker = dir.filePath("ran");
    // At 0755 only the owner may write, so touch runs. At 0757 others may write too, so runSync
    // refuses it and fills refused and finding.
    ASSERT_EQ(::chmod(QFile::encodeName(touch).constData(), 0755), 0);
    EXPECT_TRUE(runSync(touch, {marker}, 10000).ok());
    EXPECT_TRUE(QFile::remove(marker));

    ASSERT_EQ(::chmod(QFile::encodeName(touch).constData(), 0757), 0);
    const QString why = "Did not run " + touch + ": " + touch + " can be changed by every user.";
    const auto r = runSync(touch, {marker}, 10000);
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.refused, why);
    EXPECT_EQ(r.finding, touch + " can be changed by every user");

    AsyncProcess p;
    // start still returns true, then completes with a non-zero code and the same reason in
    // startFailure. The missing marker shows touch never ran.
    ASSERT_TRUE(p.start(touch, {marker}));
    EXPECT_NE(waitCompleted(p).exitCode, 0);
    EXPECT_EQ(p.startFailure(), why);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(AsyncProcessTest, AKilledProgramCompletesAsAFailure) {
    AsyncProcess p;
    ASSERT_TRUE(p.start("/bin/sleep", {"30"}));
    QTest::qWait(50);
    // Killed after 50 ms, the program still completes exactly once, as a failure.
    p.kill();
    EXPECT_NE(waitCompleted(p).exitCode, 0);
}

}  // namespace
