#pragma once
#include <QByteArray>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace testenv {

// A listening socket made for another user in this process (a socket belongs to whoever made it, so
// this needs root): another local user's listener that never takes a connection. Made for the test's
// own user, it is a listener of the console's user.
class ForeignListener {
public:
    enum class Where {
        Loopback,       // 127.0.0.1
        EveryIpv4,      // 0.0.0.0
        EveryIpv6Only,  // [::], for IPv6 alone: it takes no IPv4 connection
        EveryDualStack  // [::], for IPv4 too
    };

    // `backlog` as listen() takes it: how many connections may wait in its queue.
    explicit ForeignListener(uint uid, Where where = Where::Loopback, quint16 port = 0, int backlog = 1)
        : uid_(uid), v6_(where == Where::EveryIpv6Only || where == Where::EveryDualStack), backlog_(backlog) {
        const int previous = ::setfsuid(uid_t(uid));
        fd_ = ::socket(v6_ ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::setfsuid(uid_t(previous));
        if (fd_ < 0) return;
        // Its port may have been a server's a moment ago, with connections still ending there.
        const int yes = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_storage a{};
        socklen_t length = 0;
        if (!v6_) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(where == Where::Loopback ? INADDR_LOOPBACK : INADDR_ANY);
            v4->sin_port = htons(port);
            length = sizeof *v4;
        } else {
            const int only = where == Where::EveryIpv6Only ? 1 : 0;
            if (::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) != 0) return;
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr = in6addr_any;
            v6->sin6_port = htons(port);
            length = sizeof *v6;
        }
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), length) != 0 || ::listen(fd_, backlog) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return;
        port_ = ntohs(!v6_ ? reinterpret_cast<sockaddr_in*>(&a)->sin_port
                           : reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    }
    ~ForeignListener() {
        for (const int c : clients_) ::close(c);
        for (const int c : taken_) ::close(c);
        if (fd_ >= 0) ::close(fd_);
    }
    ForeignListener(const ForeignListener&) = delete;
    ForeignListener& operator=(const ForeignListener&) = delete;

    // 0 when it could not listen.
    quint16 port() const { return port_; }

    // Fills its queue with connections of its own, so that it takes no other: the system drops their
    // requests, as it does for a hung server's or for a listener with a full queue. False when it could not.
    bool fill() {
        for (int i = 0; i <= backlog_; ++i) {
            const int c = ::socket(v6_ ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (c < 0) return false;
            clients_.push_back(c);
            sockaddr_storage to{};
            socklen_t length = 0;
            if (!v6_) {
                auto* v4 = reinterpret_cast<sockaddr_in*>(&to);
                v4->sin_family = AF_INET;
                v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                v4->sin_port = htons(port_);
                length = sizeof *v4;
            } else {
                auto* v6 = reinterpret_cast<sockaddr_in6*>(&to);
                v6->sin6_family = AF_INET6;
                v6->sin6_addr = in6addr_loopback;
                v6->sin6_port = htons(port_);
                length = sizeof *v6;
            }
            // The queue has room for these: each is taken into it at once.
            if (::connect(c, reinterpret_cast<sockaddr*>(&to), length) != 0) {
                if (errno != EINPROGRESS) return false;
                pollfd p{c, POLLOUT, 0};
                int error = 0;
                socklen_t size = sizeof error;
                if (::poll(&p, 1, 10000) != 1 || ::getsockopt(c, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
                    return false;
            }
        }
        return true;
    }

    // Takes the connections waiting in its queue, and says how many there were.
    int takeWaiting() {
        int taken = 0;
        for (pollfd p{fd_, POLLIN, 0}; ::poll(&p, 1, 0) == 1; p.revents = 0) {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) break;
            ::close(c);
            ++taken;
        }
        return taken;
    }

    // As a server of its user would: takes the connections waiting in its queue (a socket taken belongs to
    // whoever takes it, so it is taken as its user), keeps them open, and gives every byte they have
    // brought so far.
    QByteArray received() {
        for (pollfd p{fd_, POLLIN, 0}; ::poll(&p, 1, 0) == 1; p.revents = 0) {
            const int previous = ::setfsuid(uid_t(uid_));
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            ::setfsuid(uid_t(previous));
            if (c < 0) break;
            taken_.push_back(c);
        }
        char buffer[4096];
        for (const int c : taken_)
            for (ssize_t n = 0; (n = ::recv(c, buffer, sizeof buffer, 0)) > 0;) received_.append(buffer, n);
        return received_;
    }

    // How many connections received() has taken.
    int taken() const { return int(taken_.size()); }

private:
    uint uid_ = 0;
    int fd_ = -1;
    quint16 port_ = 0;
    bool v6_ = false;
    int backlog_ = 1;
    std::vector<int> clients_;
    std::vector<int> taken_;
    QByteArray received_;
};

}  // namespace testenv
