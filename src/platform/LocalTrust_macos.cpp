#include "platform/LocalTrust.h"

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

// macOS, a stand-in: regular users start at 501, and no system lookup of a socket's owner is used here,
// so a port is taken as trusted, as it always was here, and a connection to the relay as the user's own.
namespace Platform::LocalTrust {

// No lookup of the system's is made here.
void setBeforeLookupForTests(std::function<void(quint32)>) {}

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
    sockaddr_storage to{};
    const socklen_t length = socketAddress(address, port, &to);
    made.check.reason = PortCheck::Reason::Untold;
    if (length == 0) return made;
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

}  // namespace Platform::LocalTrust
