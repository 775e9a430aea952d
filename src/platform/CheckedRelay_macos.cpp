#include "platform/CheckedRelay.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

// macOS: descriptors are made closed on exec and non-blocking right after they are made, and a socket is
// told never to raise SIGPIPE before it is written to.
namespace Platform {

namespace {
int privateNonBlocking(int fd) {
    if (fd < 0) return fd;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}
}  // namespace

int CheckedRelay::openSocket(int family) { return privateNonBlocking(::socket(family, SOCK_STREAM, 0)); }

int CheckedRelay::takeConnection(int listener) { return privateNonBlocking(::accept(listener, nullptr, nullptr)); }

bool CheckedRelay::openPipe(int (&ends)[2]) {
    if (::pipe(ends) != 0) return false;
    privateNonBlocking(ends[0]);
    privateNonBlocking(ends[1]);
    return true;
}

long CheckedRelay::sendSome(int socket, const char* data, unsigned long size) {
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
    return long(::send(socket, data, size, 0));
}

}  // namespace Platform
