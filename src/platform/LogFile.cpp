#include "platform/LogFile.h"

#include <QFile>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

QString openFailureReason(int error) {
    if (error == EACCES || error == EPERM) return QStringLiteral("permission denied");
    return QString::fromLocal8Bit(std::strerror(error)).toLower();
}

QString readFailureReason(const QFileDevice& file) {
    if (file.error() == QFileDevice::NoError) return QStringLiteral("the file became shorter while it was read");
    return file.errorString().toLower();
}

OpenedLog openLog(const QString& path) {
    OpenedLog out;
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: a FIFO without a writer would otherwise hold open() until one comes.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return out;
        out.status = OpenedLog::Status::Failed;
        out.reason = openFailureReason(error);
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        out.status = OpenedLog::Status::Failed;
        out.reason = openFailureReason(errno);
        ::close(fd);
        return out;
    }
    // A folder at a log's path is no log either: it is there, and it cannot be read as one.
    if (!S_ISREG(st.st_mode)) {
        out.status = OpenedLog::Status::Failed;
        out.reason = QStringLiteral("not a regular file");
        ::close(fd);
        return out;
    }
    // A regular file's reads never wait on a writer; reads behave as usual from here.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    out.status = OpenedLog::Status::Ok;
    out.fd = fd;
    return out;
}

}  // namespace Platform
