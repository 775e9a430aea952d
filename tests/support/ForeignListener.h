#pragma once
#include <QtGlobal>

#include <cstring>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testenv {

// A listening socket made for another user in this process (a socket belongs to whoever made it, so
// this needs root): another local user's listener that never takes a connection.
class ForeignListener {
public:
    enum class Where {
        Loopback,      // 127.0.0.1
        EveryIpv6Only  // [::], for IPv6 alone: it takes no IPv4 connection
    };

    explicit ForeignListener(uint uid, Where where = Where::Loopback, quint16 port = 0) {
        const int previous = ::setfsuid(uid_t(uid));
        fd_ = ::socket(where == Where::Loopback ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::setfsuid(uid_t(previous));
        if (fd_ < 0) return;
        sockaddr_storage a{};
        socklen_t length = 0;
        if (where == Where::Loopback) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            v4->sin_port = htons(port);
            length = sizeof *v4;
        } else {
            const int only = 1;
            if (::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) != 0) return;
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr = in6addr_any;
            v6->sin6_port = htons(port);
            length = sizeof *v6;
        }
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), length) != 0 || ::listen(fd_, 1) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return;
        port_ = ntohs(where == Where::Loopback ? reinterpret_cast<sockaddr_in*>(&a)->sin_port
                                               : reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    }
    ~ForeignListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    ForeignListener(const ForeignListener&) = delete;
    ForeignListener& operator=(const ForeignListener&) = delete;

    // 0 when it could not listen.
    quint16 port() const { return port_; }

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

}  // namespace testenv
