#pragma once
#include <QtGlobal>
#include <optional>

// What the system knows of a connected TCP socket's traffic, beyond what a client library passes on
// (an HTTP client hands over a header only once its whole line has come).
namespace Platform {

// The bytes the socket has received so far; nothing when the system cannot tell.
std::optional<quint64> socketBytesReceived(qintptr socket);

}  // namespace Platform
