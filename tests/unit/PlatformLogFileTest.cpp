/*
 * Checks Platform::openLog against a regular file, an absent path, a folder, a path through a
 * file, a FIFO and a link to a device, comparing status, reason and descriptor for each. Every
 * open runs on its own thread through openWithin, so an open that blocks fails the test after 30
 * seconds instead of hanging it. An opened file must give a blocking, close-on-exec descriptor
 * that reads back what was written. A second test strips every permission bit and expects a
 * "permission denied" reason.
 */
#include <gtest/gtest.h>

#include "FileModesObeyed.h"
#include "platform/LogFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Opening a server log: only a readable regular file opens, and nothing blocks, whatever sits at the path.
namespace {

using Platform::OpenedLog;
using Status = OpenedLog::Status;

struct Case {
    const char* name;
    Status status;
    const char* reason;
};

// fifoToRelease names a FIFO whose blocked read-open a writer can end, so pending.get() returns
// instead of waiting on a thread that never finishes.
OpenedLog openWithin(const QString& path, const QString& fifoToRelease = {}) {
    auto pending = std::async(std::launch::async, [path] { return Platform::openLog(path); });
    if (pending.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // Blocked: a writer lets it go, so the test fails instead of hanging.
        ADD_FAILURE() << "openLog blocked on " << path.toStdString();
        // A non-blocking write-open succeeds once a reader waits, which lets the stuck open
        // complete; closing at once leaves nothing held.
        if (!fifoToRelease.isEmpty()) ::close(::open(QFile::encodeName(fifoToRelease).constData(), O_WRONLY | O_NONBLOCK));
    }
    return pending.get();
}

TEST(PlatformLogFile, OnlyAReadableRegularFileOpensAndNothingBlocks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + "/";
    {
        QFile f(root + "regular.log");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("line\n");
    }
    ASSERT_TRUE(QDir().mkdir(root + "folder"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "fifo").constData(), 0600), 0);
    // A link to /dev/zero stands for a device, whose reads would never run out.
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(root + "device").constData()), 0);

    const Case cases[] = {
        {"regular.log", Status::Ok, ""},
        {"absent.log", Status::Missing, ""},
        {"folder", Status::Failed, "not a regular file"},
        {"regular.log/below", Status::Missing, ""},
        {"fifo", Status::Failed, "not a regular file"},
        {"device", Status::Failed, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OpenedLog opened = openWithin(root + c.name, root + "fifo");
        EXPECT_EQ(opened.status, c.status);
        EXPECT_EQ(opened.reason.toStdString(), c.reason);
        if (opened.status == Status::Ok) {
            EXPECT_GE(opened.fd, 0);
            // Reads block as usual: the non-blocking flag was only for the open.
            EXPECT_EQ(::fcntl(opened.fd, F_GETFL) & O_NONBLOCK, 0);
            EXPECT_NE(::fcntl(opened.fd, F_GETFD) & FD_CLOEXEC, 0);
            char buffer[8];
            // The file holds "line\n", five bytes; the eight-byte buffer shows nothing more
            // follows.
            EXPECT_EQ(::read(opened.fd, buffer, sizeof buffer), 5);
            ::close(opened.fd);
        } else {
            EXPECT_EQ(opened.fd, -1);
        }
    }
}

TEST(PlatformLogFile, AFileTheUserMayNotReadSaysPermissionDenied) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/Event.log";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
    testenv::FileModesObeyed modes;
    ASSERT_TRUE(modes.ok());
    const OpenedLog opened = Platform::openLog(path);
    EXPECT_EQ(opened.status, Status::Failed);
    EXPECT_EQ(opened.reason, "permission denied");
}

}  // namespace
