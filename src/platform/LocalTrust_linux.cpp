#include "platform/LocalTrust.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// Linux: system accounts end where login.defs' UID_MIN says, and /proc/net/tcp and tcp6 name the
// owner of every socket, the server's side of each connection included.
namespace Platform::LocalTrust {

namespace {

// How soon a connection not yet taken by its server is looked at again.
constexpr std::chrono::milliseconds kLookAgain(5);

std::optional<uint> userNamed(const char* name) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return uint(found->pw_uid);
    return std::nullopt;
}

std::optional<uint> groupNamed(const char* name) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (::getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return uint(found->gr_gid);
    return std::nullopt;
}

std::optional<QByteArray> readWhole(const char* path) {
    QFile f(QString::fromLatin1(path));
    // /proc files tell no size: read until the end.
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

// An address as /proc/net/tcp writes it: the 32-bit words of the address in the machine's own byte
// order, each as eight hexadecimal digits.
std::optional<QHostAddress> addressFromHex(const QByteArray& hex) {
    if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
    quint8 bytes[16] = {};
    for (qsizetype word = 0; word < hex.size() / 8; ++word) {
        bool ok = false;
        const quint32 value = hex.mid(word * 8, 8).toUInt(&ok, 16);
        if (!ok) return std::nullopt;
        std::memcpy(bytes + word * 4, &value, 4);
    }
    if (hex.size() == 8)
        return QHostAddress((quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) |
                            quint32(bytes[3]));
    return withoutMapping(QHostAddress(bytes));
}

}  // namespace

QList<Socket> socketsFromProcNet(const QByteArray& text) {
    QList<Socket> out;
    // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ..."
    const auto endpoint = [](const QByteArray& field) -> std::optional<std::pair<QHostAddress, quint16>> {
        const qsizetype colon = field.indexOf(':');
        if (colon < 0) return std::nullopt;
        const std::optional<QHostAddress> address = addressFromHex(field.left(colon));
        bool ok = false;
        const uint port = field.mid(colon + 1).toUInt(&ok, 16);
        if (!address || !ok || port > 0xffff) return std::nullopt;
        return std::pair{*address, quint16(port)};
    };
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 10 || !fields[0].endsWith(':')) continue;
        const auto local = endpoint(fields[1]);
        const auto remote = endpoint(fields[2]);
        bool stateOk = false, uidOk = false, inodeOk = false;
        const int state = fields[3].toInt(&stateOk, 16);
        const uint uid = fields[7].toUInt(&uidOk);
        const quint64 inode = fields[9].toULongLong(&inodeOk);
        if (!local || !remote || !stateOk || !uidOk || !inodeOk) continue;
        out.append(Socket{local->first, local->second, remote->first, remote->second, state, uid, inode});
    }
    return out;
}

uint firstRegularUid(const QByteArray& loginDefs) {
    uint first = 1000;
    for (const QByteArray& line : loginDefs.split('\n')) {
        const qsizetype comment = line.indexOf('#');
        const QByteArray words = (comment < 0 ? line : line.left(comment)).simplified();
        const QList<QByteArray> parts = words.split(' ');
        if (parts.size() < 2 || parts[0] != "UID_MIN") continue;
        // Numbers there are read as C reads them: 0x for hexadecimal, a leading 0 for octal.
        bool ok = false;
        const uint value = parts[1].toUInt(&ok, 0);
        if (ok) first = value;
    }
    return first;
}

Accounts accounts() {
    Accounts a;
    a.self = uint(::geteuid());
    a.server = userNamed("fmserver");
    a.serverGroup = groupNamed("fmsadmin");
    a.firstRegular = firstRegularUid(readWhole("/etc/login.defs").value_or(QByteArray()));
    return a;
}

PortCheck checkConnection(const Endpoint& client, const Endpoint& server, const std::function<bool()>& givenUp) {
    const Accounts trusted = accounts();
    for (;;) {
        // Without the system's list nothing can be told, and nothing is sent.
        const std::optional<QByteArray> v4 = readWhole("/proc/net/tcp");
        if (!v4) return {};
        QList<Socket> sockets = socketsFromProcNet(*v4);
        // A system without IPv6 has no tcp6; a server listening for both lists IPv4 connections there.
        if (const std::optional<QByteArray> v6 = readWhole("/proc/net/tcp6")) sockets += socketsFromProcNet(*v6);
        const PortCheck check = serverSide(sockets, client, server, trusted);
        if (!check.pending || givenUp()) return check;
        // The server takes a connection within moments; nothing announces it.
        std::this_thread::sleep_for(kLookAgain);
    }
}

PortCheck checkPort(const QHostAddress& address, quint16 port, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto remainingMs = [&end] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        return int(std::max<qint64>(0, left.count()));
    };
    sockaddr_storage to{};
    socklen_t length = 0;
    const QHostAddress target = withoutMapping(address);
    if (target.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* a = reinterpret_cast<sockaddr_in*>(&to);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        a->sin_addr.s_addr = htonl(target.toIPv4Address());
        length = sizeof *a;
    } else if (target.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&to);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = target.toIPv6Address();
        std::memcpy(&a->sin6_addr, &bytes, sizeof bytes);
        length = sizeof *a;
    } else {
        return {};
    }
    // Nothing is sent: the connection only shows who takes it. It never waits longer than the bound,
    // also when the listener's queue is full.
    const int fd = ::socket(to.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    PortCheck check;
    bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), length) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        connected = ::poll(&p, 1, remainingMs()) == 1 &&
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    sockaddr_storage ours{};
    socklen_t oursLength = sizeof ours;
    if (connected && ::getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &oursLength) == 0) {
        QHostAddress from;
        from.setAddress(reinterpret_cast<const sockaddr*>(&ours));
        const quint16 fromPort = ntohs(ours.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ours)->sin_port
                                                                 : reinterpret_cast<sockaddr_in6*>(&ours)->sin6_port);
        check = checkConnection({from, fromPort}, {target, port}, [&] { return remainingMs() == 0; });
    }
    ::close(fd);
    return check;
}

}  // namespace Platform::LocalTrust
