/*
 * Reads how many bytes a connected TCP socket has received from macOS's record for that
 * connection; nothing when the call fails.
 */
#include "platform/SocketTraffic.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace Platform {

std::optional<quint64> socketBytesReceived(qintptr socket) {
    tcp_connection_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(int(socket), IPPROTO_TCP, TCP_CONNECTION_INFO, &info, &length) != 0) return std::nullopt;
    // tcpi_rxbytes is the connection's running total of received bytes.
    return quint64(info.tcpi_rxbytes);
}

}  // namespace Platform
