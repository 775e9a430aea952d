#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {
constexpr char kShowMessage[] = "show\n";
constexpr int kMaxMessage = 64;

// The user's runtime folder, or, where the session sets none, a folder of our own in the temporary
// folder that only this user may enter.
QString privateRuntimeFolder() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QString dir = QDir::tempPath() + QStringLiteral("/quorvel-console-%1").arg(uint(getuid()));
    mkdir(QFile::encodeName(dir).constData(), 0700);
    struct stat st {};
    if (lstat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if ((st.st_mode & 077) != 0) chmod(QFile::encodeName(dir).constData(), 0700);
    return dir;
}
}  // namespace

SingleInstance::SingleInstance(const QString& appName, QObject* parent) : QObject(parent) {
    // The data folder is part of the key, so a private XDG_DATA_HOME gets its own instance.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QByteArray hash =
        QCryptographicHash::hash(QDir::cleanPath(dataHome).toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    key_ = QStringLiteral("%1-%2-%3").arg(appName).arg(uint(getuid())).arg(QString::fromLatin1(hash));
    // The folder belongs to the user alone (0700), so no other account can reach the socket.
    dir_ = privateRuntimeFolder();
}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
}

bool SingleInstance::claim() {
    const QString socketPath = dir_ + "/" + key_ + ".sock";
    lock_ = std::make_unique<QLockFile>(dir_ + "/" + key_ + ".lock");
    lock_->setStaleLockTime(0);  // stale only when its process is gone
    if (lock_->tryLock(0)) {
        QLocalServer::removeServer(socketPath);  // left behind by a process that was killed
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
        server_->listen(socketPath);
        return true;
    }
    lock_.reset();
    // The first instance may hold the lock a moment before it listens: try for a short while.
    QDeadlineTimer deadline(3000);
    do {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(500)) {
            socket.write(kShowMessage);
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
            return false;
        }
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return false;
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
            if (line == kShowMessage) emit showRequested();
            socket->disconnectFromServer();
        });
    }
}

}  // namespace Platform
