#include "platform/CheckedRelay.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

// Linux: every descriptor made closed on exec and non-blocking from the start, and sends that never raise
// SIGPIPE.
namespace Platform {

int CheckedRelay::openSocket(int family) { return ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

int CheckedRelay::takeConnection(int listener) {
    return ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

bool CheckedRelay::openPipe(int (&ends)[2]) { return ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0; }

long CheckedRelay::sendSome(int socket, const char* data, unsigned long size) {
    return long(::send(socket, data, size, MSG_NOSIGNAL));
}

}  // namespace Platform
