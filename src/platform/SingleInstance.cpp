#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace Platform {

namespace {
constexpr char kShowMessage[] = "show\n";
constexpr char kShownAnswer[] = "shown\n";
constexpr int kMaxMessage = 64;

struct Folder {
    QString path;  // empty when there is none
    QString why;
};

// Why `path` cannot hold the lock: empty when it is a folder (not a link) of this user's, which it then
// makes this user's alone.
QString privateFolderProblem(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (lstat(name.constData(), &st) != 0) return QString::fromLocal8Bit(strerror(errno)).toLower();
    if (!S_ISDIR(st.st_mode)) return QStringLiteral("not a folder");
    if (st.st_uid != getuid()) return QStringLiteral("belongs to another user");
    if ((st.st_mode & 077) != 0) chmod(name.constData(), 0700);
    return {};
}

// Why a server could not listen, in words for a message.
QString listenFailure(const QLocalServer& server) {
    // Qt says "QLocalServer::listen: <reason>", or "...: Unknown error <errno>" where it has no words.
    const QString error = server.errorString();
    QString reason = error.mid(error.indexOf(QLatin1String(": ")) + 1).trimmed();
    static const QRegularExpression unknown(QStringLiteral("^Unknown error (\\d+)$"));
    if (const QRegularExpressionMatch m = unknown.match(reason); m.hasMatch())
        reason = QString::fromLocal8Bit(strerror(m.captured(1).toInt()));
    return reason.toLower();
}

// Why the temporary folder is no folder, in the words the generated pages use.
QString tempFolderProblem() {
    const QByteArray raw = qgetenv("TMPDIR");
    const QString named = QFile::decodeName(raw);
    if (named.isEmpty()) return QStringLiteral("the temporary folder: no such folder");
    if (QFile::encodeName(named) != raw) return QStringLiteral("TMPDIR: not a UTF-8 name");
    return named + (QFileInfo::exists(named) ? QStringLiteral(": not a folder") : QStringLiteral(": no such folder"));
}

// Qt's temporary path when it is a folder. Qt gives an empty path for a TMPDIR that names nothing, and the
// path itself for one that names a file.
QString usableTempPath() {
    const QString temp = QDir::tempPath();
    return QFileInfo(temp).isDir() ? temp : QString();
}

// The user's runtime folder, or, where the session sets none, a folder of our own in the temporary
// folder that only this user may enter.
Folder privateRuntimeFolder() {
    // A TMPDIR that names no folder gives no path, and a folder made in an empty one would be at the root.
    const QString temp = usableTempPath();
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        // Qt's runtime folder falls back from an unusable session folder to one in the temporary folder.
        if (temp.isEmpty()) {
            const QString session = qEnvironmentVariable("XDG_RUNTIME_DIR");
            if (privateFolderProblem(session).isEmpty()) return {session, {}};
            return {{}, tempFolderProblem()};
        }
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (runtime.isEmpty()) return {{}, QStringLiteral("no runtime folder of this user's alone")};
        return {runtime, {}};
    }
    if (temp.isEmpty()) return {{}, tempFolderProblem()};
    const QString dir = temp + QStringLiteral("/quorvel-console-%1").arg(uint(getuid()));
    mkdir(QFile::encodeName(dir).constData(), 0700);
    const QString problem = privateFolderProblem(dir);
    if (problem.isEmpty()) return {dir, {}};
    // Another account made it first: Qt's runtime folder in the temporary folder, which Qt checks alike.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) return {runtime, {}};
    return {{}, dir + QStringLiteral(": ") + problem};
}
}  // namespace

QString temporaryFolderProblem() { return usableTempPath().isEmpty() ? tempFolderProblem() : QString(); }

SingleInstance::SingleInstance(const QString& appName, QObject* parent, int waitForQuitMs)
    : QObject(parent), waitForQuitMs_(waitForQuitMs) {
    // The data folder is part of the key, so a private XDG_DATA_HOME gets its own instance.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QByteArray hash =
        QCryptographicHash::hash(QDir::cleanPath(dataHome).toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    key_ = QStringLiteral("%1-%2-%3").arg(appName).arg(uint(getuid())).arg(QString::fromLatin1(hash));
    // The folder belongs to the user alone (0700), so no other account can reach the socket.
    const Folder folder = privateRuntimeFolder();
    dir_ = folder.path;
    why_ = folder.why;
}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();  // its socket file goes, through the folder's descriptor if need be
    if (dirFd_ >= 0) ::close(dirFd_);
}

QString SingleInstance::socketPath() {
    const QString name = key_ + QStringLiteral(".sock");
    const QString path = dir_ + QLatin1Char('/') + name;
    if (QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path))) return path;
#ifdef Q_OS_LINUX
    // The same file, named through this process's descriptor of its folder in fewer bytes.
    if (dirFd_ < 0) dirFd_ = ::open(QFile::encodeName(dir_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ >= 0) return QStringLiteral("/proc/self/fd/%1/").arg(dirFd_) + name;
#endif
    return path;
}

SingleInstance::Claim SingleInstance::claim() {
    if (dir_.isEmpty()) return Claim::Unavailable;
    const QString socketPath = this->socketPath();
    lock_ = std::make_unique<QLockFile>(dir_ + "/" + key_ + ".lock");
    lock_->setStaleLockTime(0);  // stale only when its process is gone
    // The holder may take the lock a moment before it listens, and a quitting one keeps it a while after
    // it stopped answering: try both, for a bounded while.
    QDeadlineTimer deadline(waitForQuitMs_);
    for (;;) {
        if (lock_->tryLock(0)) {
            QLocalServer::removeServer(socketPath);  // left behind by a process that was killed
            server_ = new QLocalServer(this);
            server_->setSocketOptions(QLocalServer::UserAccessOption);
            connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
            answering_ = server_->listen(socketPath);
            if (!answering_)
                why_ = dir_ + QLatin1Char('/') + key_ + QStringLiteral(".sock: ") + listenFailure(*server_);
            return Claim::First;
        }
        if (lock_->error() != QLockFile::LockFailedError) {
            why_ = lock_->error() == QLockFile::PermissionError
                       ? dir_ + QStringLiteral(": permission denied")
                       : lock_->fileName() + QStringLiteral(": cannot be made");
            lock_.reset();
            return Claim::Unavailable;
        }
        if (askToShow(socketPath)) {
            lock_.reset();
            return Claim::Answered;
        }
        if (deadline.hasExpired()) break;
        QThread::msleep(100);
    }
    qint64 pid = 0;
    QString host, app;
    lock_->getLockInfo(&pid, &host, &app);
    why_ = QStringLiteral("the console holding %1 (process %2) neither answered nor ended within %3 s")
               .arg(lock_->fileName())
               .arg(pid)
               .arg(waitForQuitMs_ / 1000.0);
    lock_.reset();
    return Claim::Unavailable;
}

bool SingleInstance::askToShow(const QString& socketPath) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(500)) return false;
    socket.write(kShowMessage);
    socket.waitForBytesWritten(1000);
    // Only an answer counts: a console that is quitting, or stopped, may take the message and say nothing.
    QDeadlineTimer deadline(2000);
    while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
        socket.waitForReadyRead(int(deadline.remainingTime()));
    return socket.canReadLine() && socket.readLine(kMaxMessage) == kShownAnswer;
}

bool SingleInstance::listening() const { return server_ && server_->isListening(); }

void SingleInstance::stopAnswering() {
    answering_ = false;
    if (server_) server_->close();  // its socket file goes with it: a launch finds nobody to ask
}

void SingleInstance::release() {
    stopAnswering();
    lock_.reset();
}

void SingleInstance::onNewConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxMessage) socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(kMaxMessage);
            // A quitting console answers nobody, also on a connection it took before.
            if (!answering_) {
                socket->abort();
                return;
            }
            if (line == kShowMessage) {
                emit showRequested();
                socket->write(kShownAnswer);
            }
            socket->disconnectFromServer();  // after the answer has gone
        });
    }
}

}  // namespace Platform
