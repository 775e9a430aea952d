#include "platform/LocalTrust.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// Linux: system accounts end where login.defs' UID_MIN says, and the kernel's socket diagnostics
// (NETLINK_SOCK_DIAG, as ss asks) name the owner of one socket, looked up by its two ends; a kernel
// without them leaves its tables in /proc/net to be read.
namespace Platform::LocalTrust {

namespace {

std::function<void(quint32)>& beforeLookup() {
    static std::function<void(quint32)> hook;
    return hook;
}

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
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

// An address as the kernel's socket identity holds it: four 32-bit words in network order; an IPv4
// one in the first word.
void putAddress(__be32 (&words)[4], const QHostAddress& address, bool v6) {
    if (!v6) {
        words[0] = htonl(address.toIPv4Address());
        return;
    }
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        // ::ffff:a.b.c.d, as a dual-stack socket names an IPv4 end.
        words[2] = htonl(0xffff);
        words[3] = htonl(address.toIPv4Address());
        return;
    }
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::memcpy(words, &bytes, sizeof words);
}

// The kernel's exact lookup (SOCK_DIAG_BY_FAMILY without a dump): the TCP socket whose local end is
// `local` and remote end `remote`, or, where no connection has those ends, the listener the kernel would
// give a connection from `remote` to `local`. Its answer is made while the request is sent, so reading
// it never waits.
Lookup lookUp(const Endpoint& local, const Endpoint& remote) {
    const QHostAddress from = withoutMapping(local.address), to = withoutMapping(remote.address);
    const bool v6 = from.protocol() != QAbstractSocket::IPv4Protocol || to.protocol() != QAbstractSocket::IPv4Protocol;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = v6 ? AF_INET6 : AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;
    message.request.id.idiag_sport = htons(local.port);
    message.request.id.idiag_dport = htons(remote.port);
    putAddress(message.request.id.idiag_src, from, v6);
    putAddress(message.request.id.idiag_dst, to, v6);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return {};
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    Lookup found;
    if (const auto& hook = beforeLookup()) {
        // Bound now rather than as it sends, so the test knows where the answer will come to.
        sockaddr_nl self{};
        self.nl_family = AF_NETLINK;
        socklen_t selfLength = sizeof self;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&self), sizeof self) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLength) == 0)
            hook(self.nl_pid);
    }
    alignas(nlmsghdr) char answer[1024];
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) ==
        ssize_t(sizeof message)) {
        // Only the kernel's answer counts (sender port id 0): another process may send to our port too.
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            ::recvfrom(fd, answer, sizeof answer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
        const auto* h = reinterpret_cast<const nlmsghdr*>(answer);
        const bool fromKernel = fromLength >= sizeof from && from.nl_family == AF_NETLINK && from.nl_pid == 0;
        if (fromKernel && n >= ssize_t(sizeof(nlmsghdr)) && NLMSG_OK(h, size_t(n))) {
            if (h->nlmsg_type == NLMSG_ERROR && h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
                // No such socket, and no listener either: told, and there is none (or no diagnostics
                // for TCP at all, which answering tells apart).
                found.told = static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error == -ENOENT;
            } else if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY && h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
                found.told = true;
                found.socket = Socket{int(m->idiag_state), uint(m->idiag_uid), quint64(m->idiag_inode)};
            }
        }
    }
    ::close(fd);
    return found;
}

// Reads a file of the kernel's whole, however it reports its size.
QByteArray readKernelFile(const char* path) {
    QByteArray all;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return all;
    char buffer[65536];
    for (ssize_t n = 0; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            all.clear();
            break;
        }
        all.append(buffer, n);
    }
    ::close(fd);
    return all;
}

// Where the kernel cannot answer: its tables of every TCP socket, IPv4 and IPv6.
Lookup lookUpInTables(const Endpoint& local, const Endpoint& remote) {
    return lookUpInTable(readKernelFile("/proc/net/tcp") + readKernelFile("/proc/net/tcp6"), local, remote);
}

Ask asking(const Endpoint& ours, const Endpoint& theirs) {
    return answering(lookUp, lookUpInTables, ours, theirs);
}

}  // namespace

void setBeforeLookupForTests(std::function<void(quint32)> hook) { beforeLookup() = std::move(hook); }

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

PortCheck checkConnection(const Endpoint& client, const Endpoint& server) {
    return checkConnection(client, server, asking(client, server), sessionAccounts());
}

std::optional<uint> peerOwner(const Endpoint& peer, const Endpoint& ours) {
    return peerOwner(peer, ours, asking(ours, peer));
}

CheckedConnection connectChecked(const QHostAddress& address, quint16 port, int timeoutMs) {
    CheckedConnection made;
    made.check.reason = PortCheck::Reason::Untold;
    sockaddr_storage to{};
    const socklen_t length = socketAddress(address, port, &to);
    if (length == 0) return made;
    // Nothing is sent before the check: the connection first shows who takes it. It never waits longer
    // than the bound, also when the listener's queue is full and the system drops our request.
    const int fd = ::socket(to.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return made;
    int error = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), length) == 0 ? 0 : errno;
    // The bound is on the wait for the listener, not on the system's own work before it (choosing our
    // port among many in use may take it a while).
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto remainingMs = [&end] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        return int(std::max<qint64>(0, left.count()));
    };
    if (error == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int ready = 0;
        while ((ready = ::poll(&p, 1, remainingMs())) < 0 && errno == EINTR) {
        }
        socklen_t size = sizeof error;
        if (ready == 0)
            error = ETIMEDOUT;
        else if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            error = EIO;
    }
    const std::optional<Endpoint> ours = localEnd(fd);
    const Endpoint theirs{withoutMapping(address), port};
    if (error == ETIMEDOUT) {
        // Whose listener left it waiting: another user's with a full queue is named as theirs.
        if (ours) made.check = notTaken(asking(*ours, theirs)(theirs, {ours->address, 0}), sessionAccounts());
        else made.check.reason = PortCheck::Reason::NotTaken;
    } else if (error != 0) {
        made.check.reason = error == ECONNREFUSED ? PortCheck::Reason::NothingListens : PortCheck::Reason::Untold;
    } else if (ours) {
        made.check = checkConnection(*ours, theirs);
    }
    if (made.check.trusted)
        made.socket = fd;
    else
        ::close(fd);
    return made;
}

}  // namespace Platform::LocalTrust
