#include "platform/LocalTrust.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

// macOS, a stand-in: regular users start at 501, and no system lookup of a socket's owner is used here,
// so a port is taken as trusted, as it always was here, and a connection to the relay as the user's own.
namespace Platform::LocalTrust {

Accounts accounts() {
    Accounts a;
    a.self = uint(::geteuid());
    if (const passwd* server = ::getpwnam("fmserver")) a.server = uint(server->pw_uid);
    if (const group* admins = ::getgrnam("fmsadmin")) a.serverGroup = uint(admins->gr_gid);
    a.firstRegular = 501;
    return a;
}

PortCheck checkConnection(const Endpoint&, const Endpoint&) {
    PortCheck check;
    check.trusted = true;
    return check;
}

std::optional<uint> peerOwner(const Endpoint&, const Endpoint&) { return uint(::geteuid()); }

CheckedConnection connectChecked(const QHostAddress& address, quint16 port, int timeoutMs) {
    CheckedConnection made;
    const QHostAddress target = withoutMapping(address);
    sockaddr_storage to{};
    socklen_t length = 0;
    if (target.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* a = reinterpret_cast<sockaddr_in*>(&to);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        a->sin_addr.s_addr = htonl(target.toIPv4Address());
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in6*>(&to);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = target.toIPv6Address();
        std::memcpy(&a->sin6_addr, &bytes, sizeof bytes);
        length = sizeof *a;
    }
    made.check.reason = PortCheck::Reason::Untold;
    const int fd = ::socket(to.ss_family, SOCK_STREAM, 0);
    if (fd < 0) return made;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    int error = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), length) == 0 ? 0 : errno;
    if (error == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        socklen_t size = sizeof error;
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready == 0)
            error = ETIMEDOUT;
        else if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            error = EIO;
    }
    if (error == 0) {
        made.check.trusted = true;
        made.check.reason = PortCheck::Reason::None;
        made.socket = fd;
        return made;
    }
    made.check.reason = error == ECONNREFUSED ? PortCheck::Reason::NothingListens
                        : error == ETIMEDOUT  ? PortCheck::Reason::NotTaken
                                              : PortCheck::Reason::Untold;
    ::close(fd);
    return made;
}

PortCheck checkPort(const QHostAddress& address, quint16 port, int timeoutMs) {
    const CheckedConnection made = connectChecked(address, port, timeoutMs);
    if (made.socket >= 0) ::close(made.socket);
    return made.check;
}

}  // namespace Platform::LocalTrust
