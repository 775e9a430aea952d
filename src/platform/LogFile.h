#pragma once
#include <QString>

class QFileDevice;

// Opening a server log for reading. Logs are outside input: a named pipe nobody writes, or a device,
// would block open() or read() for ever, so only a regular file is read, and open() itself never waits
// for a writer.
namespace Platform {

struct OpenedLog {
    enum class Status { Ok, Missing, Failed };
    Status status = Status::Missing;
    int fd = -1;     // Ok: a blocking, close-on-exec descriptor the caller owns
    QString reason;  // Failed: why, in words for a message ("permission denied", "not a regular file")
};

// Missing: no such file. Failed: anything else that is not a readable regular file (a pipe, a device or
// a folder is "not a regular file").
OpenedLog openLog(const QString& path);

// The words for an errno value, as openLog gives them.
QString openFailureReason(int error);

// Why a read of an opened log gave fewer bytes than asked for, in the same words: the device's error,
// or, when it had none, that the file became shorter while it was read (emptied, or started afresh).
QString readFailureReason(const QFileDevice& file);

}  // namespace Platform
