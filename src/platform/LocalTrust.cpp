#include "platform/LocalTrust.h"

#include "platform/FileWriters.h"

#include <QFile>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <limits.h>
#include <memory>
#include <netinet/in.h>
#include <mutex>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Platform::LocalTrust {

namespace {

// More links than this on one path is a loop, as the system itself counts.
constexpr int kMaxLinks = 40;

QString groupName(uint gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid_t(gid), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(gid);
}

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Why a file or folder that is there may not be relied on, or nothing. `openToOthers` tells whether
// others may add entries to the folder (a sticky folder such as /tmp). Trusted accounts its access ACL
// names write as its owner could; so does the server's group.
std::optional<QString> ownerRefusal(const QString& path, const struct stat& st, const Accounts& accounts,
                                    bool* openToOthers) {
    *openToOthers = false;
    if (!isTrusted(uint(st.st_uid), accounts))
        return QStringLiteral("%1 belongs to another user (%2)").arg(path, accountName(uint(st.st_uid)));
    QString why;
    const std::optional<FileWriters::Writers> writers = FileWriters::of(path, uint(st.st_mode), uint(st.st_gid), &why);
    if (!writers) return QStringLiteral("%1 cannot be examined (%2)").arg(path, why);
    const auto user = std::find_if(writers->users.cbegin(), writers->users.cend(),
                                   [&](uint uid) { return !isTrusted(uid, accounts); });
    const auto group = std::find_if(writers->groups.cbegin(), writers->groups.cend(),
                                    [&](uint gid) { return !accounts.serverGroup || gid != *accounts.serverGroup; });
    if (!writers->everyone && user == writers->users.cend() && group == writers->groups.cend()) return std::nullopt;
    if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        // Others may add entries, but move or remove none that is not theirs: what comes next is checked.
        *openToOthers = true;
        return std::nullopt;
    }
    if (writers->everyone) return QStringLiteral("%1 can be changed by every user").arg(path);
    if (user != writers->users.cend())
        return QStringLiteral("%1 can be changed by another user (%2)").arg(path, accountName(*user));
    return QStringLiteral("%1 can be changed by the group %2").arg(path, groupName(*group));
}

}  // namespace

QHostAddress withoutMapping(const QHostAddress& address) {
    if (address.protocol() != QAbstractSocket::IPv6Protocol) return address;
    const Q_IPV6ADDR a = address.toIPv6Address();
    for (int i = 0; i < 10; ++i)
        if (a[i] != 0) return address;
    if (a[10] != 0xff || a[11] != 0xff) return address;
    return QHostAddress((quint32(a[12]) << 24) | (quint32(a[13]) << 16) | (quint32(a[14]) << 8) | quint32(a[15]));
}

namespace {

std::optional<Endpoint> endOf(int socket, bool remote) {
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    auto* at = reinterpret_cast<sockaddr*>(&a);
    if ((remote ? ::getpeername(socket, at, &length) : ::getsockname(socket, at, &length)) != 0) return std::nullopt;
    QHostAddress address;
    if (a.ss_family == AF_INET) {
        address.setAddress(at);
        return Endpoint{address, ntohs(reinterpret_cast<const sockaddr_in*>(&a)->sin_port)};
    }
    if (a.ss_family == AF_INET6) {
        address.setAddress(at);
        return Endpoint{address, ntohs(reinterpret_cast<const sockaddr_in6*>(&a)->sin6_port)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<Endpoint> localEnd(int socket) { return endOf(socket, false); }
std::optional<Endpoint> remoteEnd(int socket) { return endOf(socket, true); }

unsigned socketAddress(const QHostAddress& address, quint16 port, void* to) {
    const QHostAddress target = withoutMapping(address);
    if (target.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* a = static_cast<sockaddr_in*>(to);
        *a = sockaddr_in{};
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        a->sin_addr.s_addr = htonl(target.toIPv4Address());
        return sizeof *a;
    }
    if (target.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* a = static_cast<sockaddr_in6*>(to);
        *a = sockaddr_in6{};
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = target.toIPv6Address();
        std::memcpy(&a->sin6_addr, &bytes, sizeof bytes);
        return sizeof *a;
    }
    return 0;
}

namespace {

QString joined(const QStringList& parts) { return QLatin1Char('/') + parts.join(QLatin1Char('/')); }

// The session's accounts, shared by the window's checks and the tasks' requests.
std::mutex& sessionMutex() {
    static std::mutex m;
    return m;
}
std::optional<Accounts>& sessionKept() {
    static std::optional<Accounts> kept;
    return kept;
}

}  // namespace

bool isTrusted(uint uid, const Accounts& accounts) {
    return uid == 0 || uid == accounts.self || (accounts.server && uid == *accounts.server) ||
           uid < accounts.firstRegular;
}

QString accountName(uint uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid_t(uid), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

std::optional<QString> programRefusal(const QString& path) { return programRefusal(path, accounts()); }

std::optional<QString> programRefusal(const QString& path, const Accounts& accounts) {
    if (!path.startsWith(QLatin1Char('/'))) return QStringLiteral("%1 is not an absolute path").arg(path);
    // Walked as the system resolves it: each name looked up in a folder already checked, each link's
    // target walked in its place.
    QStringList pending = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList real;          // the folder reached so far, from /
    QList<bool> open{false};   // for / and each folder of `real`: may others add entries to it
    struct stat st {};
    if (::lstat("/", &st) != 0) return QStringLiteral("/ cannot be examined (%1)").arg(errorText(errno));
    bool rootOpen = false;
    if (auto why = ownerRefusal(QStringLiteral("/"), st, accounts, &rootOpen)) return why;
    open[0] = rootOpen;
    int links = 0;
    while (!pending.isEmpty()) {
        const QString name = pending.takeFirst();
        if (name == QLatin1String(".")) continue;
        if (name == QLatin1String("..")) {
            if (!real.isEmpty()) {
                real.removeLast();
                open.removeLast();
            }
            continue;
        }
        const QString next = joined(real + QStringList{name});
        const QByteArray encoded = QFile::encodeName(next);
        if (::lstat(encoded.constData(), &st) != 0) {
            const int error = errno;
            if (error != ENOENT && error != ENOTDIR)
                return QStringLiteral("%1 cannot be examined (%2)").arg(next, errorText(error));
            // Nothing there to run, so starting it fails; unless someone else could put it there first.
            if (open.last()) return QStringLiteral("%1 does not exist, and others may make it").arg(next);
            return std::nullopt;
        }
        if (S_ISLNK(st.st_mode)) {
            // The link lies in a folder already checked, and is checked itself, by its owner: in a sticky
            // folder its owner may make it again, leading elsewhere. Its target is walked from there, or from /.
            if (!isTrusted(uint(st.st_uid), accounts))
                return QStringLiteral("%1 belongs to another user (%2)").arg(next, accountName(uint(st.st_uid)));
            if (++links > kMaxLinks) return QStringLiteral("%1 leads through too many links").arg(path);
            char target[PATH_MAX];
            const ssize_t n = ::readlink(encoded.constData(), target, sizeof target);
            if (n < 0 || size_t(n) >= sizeof target)
                return QStringLiteral("%1 cannot be examined (%2)").arg(next, errorText(errno));
            const QString to = QFile::decodeName(QByteArray(target, qsizetype(n)));
            pending = to.split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
            if (to.startsWith(QLatin1Char('/'))) {
                real.clear();
                open = {open.first()};
            }
            continue;
        }
        bool nextOpen = false;
        if (auto why = ownerRefusal(next, st, accounts, &nextOpen)) return why;
        real << name;
        open << nextOpen;
    }
    return std::nullopt;
}

PortCheck serverSide(const Lookup& side, const std::function<Lookup()>& listener, const Accounts& accounts) {
    PortCheck check;
    const auto judge = [&](uint uid) {
        if (isTrusted(uid, accounts))
            check.trusted = true;
        else
            check.stranger = uid;
        return check;
    };
    const auto notBecause = [&](PortCheck::Reason reason) {
        check.reason = reason;
        return check;
    };
    if (!side.told) return notBecause(PortCheck::Reason::Untold);
    // Where no connection has these ends, the system's lookup gives the listener instead.
    if (!side.socket || side.socket->state == kListen || side.socket->state == kTimeWait)
        return notBecause(PortCheck::Reason::Closed);
    const Socket& s = *side.socket;
    // A process holds it, or the system names its owner (newer kernels name a waiting one's listener).
    if (s.inode != 0 || s.uid != 0) return judge(s.uid);
    // No process holds it, and root is named: the server let it go, or it has not taken it yet.
    if (s.state != kEstablished && s.state != kSynReceived) return notBecause(PortCheck::Reason::Closed);
    const Lookup l = listener();
    if (!l.told) return notBecause(PortCheck::Reason::Untold);
    if (!l.socket || l.socket->state != kListen) return notBecause(PortCheck::Reason::Closed);
    return judge(l.socket->uid);
}

PortCheck notTaken(const Lookup& listener, const Accounts& accounts) {
    PortCheck check;
    if (listener.told && listener.socket && listener.socket->state == kListen &&
        !isTrusted(listener.socket->uid, accounts))
        check.stranger = listener.socket->uid;
    else
        check.reason = PortCheck::Reason::NotTaken;
    return check;
}

Ask answering(const Ask& kernel, const Ask& tables, const Endpoint& ours, const Endpoint& theirs) {
    // Decided at the first answer that names no socket, and kept for the rest of the check.
    auto kernelCannotTell = std::make_shared<std::optional<bool>>();
    return [=](const Endpoint& local, const Endpoint& remote) {
        if (kernelCannotTell->value_or(false)) return tables(local, remote);
        const Lookup answer = kernel(local, remote);
        if (answer.told && answer.socket) return answer;
        if (!kernelCannotTell->has_value()) {
            const Lookup own = answer.told ? kernel(ours, theirs) : Lookup{};
            *kernelCannotTell = !(own.told && own.socket);
        }
        return **kernelCannotTell ? tables(local, remote) : answer;
    };
}

namespace {

// One end as the table writes it: the address's 32-bit words in hexadecimal, each as the machine holds
// it in memory (network order read as a native number), then the port.
std::optional<Endpoint> tableEnd(const QByteArray& text) {
    const qsizetype colon = text.indexOf(':');
    if (colon != 8 && colon != 32) return std::nullopt;
    bool ok = false;
    const quint16 port = quint16(text.mid(colon + 1).toUInt(&ok, 16));
    if (!ok) return std::nullopt;
    Q_IPV6ADDR bytes{};
    for (int word = 0; word < colon / 8; ++word) {
        const quint32 raw = text.mid(word * 8, 8).toUInt(&ok, 16);
        if (!ok) return std::nullopt;
        std::memcpy(&bytes[word * 4], &raw, 4);
    }
    if (colon == 8) return Endpoint{QHostAddress(qFromBigEndian<quint32>(bytes.c)), port};
    return Endpoint{QHostAddress(bytes), port};
}

bool isAnyAddress(const QHostAddress& address) {
    const QHostAddress a = withoutMapping(address);
    return a == QHostAddress(QHostAddress::AnyIPv4) || a == QHostAddress(QHostAddress::AnyIPv6);
}

}  // namespace

Lookup lookUpInTable(const QByteArray& table, const Endpoint& local, const Endpoint& remote) {
    Lookup found;
    if (table.trimmed().isEmpty()) return found;
    found.told = true;
    const QHostAddress wantLocal = withoutMapping(local.address), wantRemote = withoutMapping(remote.address);
    int best = 0;  // the listener found so far: 2 on this very address, 1 on every address
    for (const QByteArray& line : table.split('\n')) {
        // sl local remote st tx:rx tr:when retrnsmt uid timeout inode ...
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 10) continue;
        const std::optional<Endpoint> l = tableEnd(fields[1]), r = tableEnd(fields[2]);
        bool stateOk = false, uidOk = false, inodeOk = false;
        const int state = fields[3].toInt(&stateOk, 16);
        const uint uid = fields[7].toUInt(&uidOk);
        const quint64 inode = fields[9].toULongLong(&inodeOk);
        if (!l || !r || !stateOk || !uidOk || !inodeOk || l->port != local.port) continue;
        const Socket socket{state, uid, inode};
        if (remote.port != 0) {
            if (state != kListen && r->port == remote.port && withoutMapping(l->address) == wantLocal &&
                withoutMapping(r->address) == wantRemote) {
                found.socket = socket;
                return found;
            }
            continue;
        }
        if (state != kListen) continue;
        const int rank = withoutMapping(l->address) == wantLocal ? 2 : isAnyAddress(l->address) ? 1 : 0;
        if (rank > best) {
            best = rank;
            found.socket = socket;
        }
    }
    return found;
}

PortCheck checkPort(const QHostAddress& address, quint16 port, int timeoutMs) {
    const CheckedConnection made = connectChecked(address, port, timeoutMs);
    if (made.socket >= 0) ::close(made.socket);
    return made.check;
}

PortCheck checkConnection(const Endpoint& client, const Endpoint& server, const Ask& ask, const Accounts& accounts) {
    // The server's side: its local end is the server's, its remote end ours. Port 0 is no connection's
    // remote end, so that lookup gives the listener the system would hand a connection from us.
    return serverSide(ask(server, client), [&] { return ask(server, {client.address, 0}); }, accounts);
}

std::optional<uint> peerOwner(const Endpoint& peer, const Endpoint& ours, const Ask& ask) {
    const Lookup side = ask(peer, ours);
    // A process holds it, still connected to us.
    if (!side.told || !side.socket || side.socket->state != kEstablished || side.socket->inode == 0)
        return std::nullopt;
    return side.socket->uid;
}

Accounts sessionAccounts() {
    const std::lock_guard<std::mutex> lock(sessionMutex());
    std::optional<Accounts>& kept = sessionKept();
    if (!kept) kept = accounts();
    return *kept;
}

void startSession() {
    // Read here, where the session begins (the login's task), so no check of the window pays for it.
    Accounts fresh = accounts();
    const std::lock_guard<std::mutex> lock(sessionMutex());
    sessionKept() = std::move(fresh);
}

}  // namespace Platform::LocalTrust
