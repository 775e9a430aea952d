#include "platform/SocketTraffic.h"

#include <cstddef>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace Platform {

std::optional<quint64> socketBytesReceived(qintptr socket) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(int(socket), IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
    // Older kernels give a shorter record without the counter.
    if (length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) return std::nullopt;
    return quint64(info.tcpi_bytes_received);
}

}  // namespace Platform
