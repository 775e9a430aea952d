#include "platform/LocalTrust.h"

#include <QFile>
#include <QList>

#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

// Linux: system accounts end where login.defs' UID_MIN says, and /proc/net/tcp and tcp6 name the
// owner of every socket.
namespace Platform::LocalTrust {

namespace {

// The socket state /proc/net/tcp writes for a listener (TCP_LISTEN).
constexpr const char* kListening = "0A";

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
    // /proc files tell no size: read until the end.
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

// An address as /proc/net/tcp writes it: the 32-bit words of the address in the machine's own byte
// order, each as eight hexadecimal digits.
std::optional<QHostAddress> addressFromHex(const QByteArray& hex) {
    if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
    quint8 bytes[16] = {};
    for (qsizetype word = 0; word < hex.size() / 8; ++word) {
        bool ok = false;
        const quint32 value = hex.mid(word * 8, 8).toUInt(&ok, 16);
        if (!ok) return std::nullopt;
        std::memcpy(bytes + word * 4, &value, 4);
    }
    if (hex.size() == 8)
        return QHostAddress((quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) |
                            quint32(bytes[3]));
    return withoutMapping(QHostAddress(bytes));
}

}  // namespace

QList<Listener> listenersFromProcNet(const QByteArray& text) {
    QList<Listener> out;
    // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ..."
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 8 || !fields[0].endsWith(':') || fields[3] != kListening) continue;
        const qsizetype colon = fields[1].indexOf(':');
        if (colon < 0) continue;
        const std::optional<QHostAddress> address = addressFromHex(fields[1].left(colon));
        bool portOk = false, uidOk = false;
        const uint port = fields[1].mid(colon + 1).toUInt(&portOk, 16);
        const uint uid = fields[7].toUInt(&uidOk);
        if (!address || !portOk || port > 0xffff || !uidOk) continue;
        out.append(Listener{*address, quint16(port), uid});
    }
    return out;
}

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

PortCheck checkPort(const QHostAddress& address, quint16 port) {
    PortCheck check;
    // Without the system's list nothing can be told, and nothing is sent.
    const std::optional<QByteArray> v4 = readWhole("/proc/net/tcp");
    if (!v4) return check;
    QList<Listener> listeners = listenersFromProcNet(*v4);
    // A system without IPv6 has no tcp6.
    if (const std::optional<QByteArray> v6 = readWhole("/proc/net/tcp6")) listeners += listenersFromProcNet(*v6);
    const QList<uint> owners = takers(listeners, address, port);
    if (owners.isEmpty()) return check;
    const Accounts trusted = accounts();
    for (uint uid : owners) {
        if (!isTrusted(uid, trusted)) {
            check.stranger = uid;
            return check;
        }
    }
    check.trusted = true;
    return check;
}

}  // namespace Platform::LocalTrust
