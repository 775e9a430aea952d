#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <optional>

// Which local accounts the console relies on. The server's ports and its tool are only worth trusting
// when they belong to the server or the system: on a machine with other users, any of them may listen
// on a port the server left free, or leave a program where the console would run it. Trust goes by
// owner, never by a process's name. The account rules and the port owners are the platform's
// (LocalTrust_<platform>.cpp); the program walk and the rules' use are shared.
namespace Platform::LocalTrust {

// The accounts besides root that the console relies on.
struct Accounts {
    uint self = 0;                     // the console's own user
    std::optional<uint> server;        // the server's account, fmserver, when the machine has one
    std::optional<uint> serverGroup;   // the server's group, fmsadmin, which may write in its folders
    uint firstRegular = 1000;          // accounts below it are the system's
};

// This machine's, read afresh each time: accounts may come and go while the console runs.
Accounts accounts();

// root, the server's account, a system account or the console's own user.
bool isTrusted(uint uid, const Accounts& accounts);

// An account's name for a message; its number when it has none.
QString accountName(uint uid);

// Why the program at `path` must not be run, or nothing when it may: it, every folder on the way to
// it and every link on the way (links followed, and the folders that hold the links) belong to trusted
// accounts, and none can be changed by anyone else, through the mode or an access ACL. Group write is
// allowed only for the server's group; a folder that others may write in is allowed only with its
// sticky bit (as /tmp), where no one can move or remove what is not theirs. A program that does not
// exist is no reason for refusal, as long as no one else could put one there: starting it then fails
// on its own.
std::optional<QString> programRefusal(const QString& path, const Accounts& accounts);
std::optional<QString> programRefusal(const QString& path);

// A TCP socket listening on this machine.
struct Listener {
    QHostAddress address;  // an IPv4-mapped IPv6 address is kept as the IPv4 one
    quint16 port = 0;
    uint uid = 0;
};

// An IPv4-mapped IPv6 address (::ffff:a.b.c.d) as the IPv4 one; any other as it is.
QHostAddress withoutMapping(const QHostAddress& address);

// The owners of the listeners that would take a connection to address:port: those bound to that very
// address when there are any (the system prefers them), else those bound to every address.
QList<uint> takers(const QList<Listener>& listeners, const QHostAddress& address, quint16 port);

struct PortCheck {
    bool trusted = false;          // something listens there, and every taker is trusted
    std::optional<uint> stranger;  // an untrusted taker, when that is why not
};

// Whether credentials may go to a listener on address:port of this machine.
PortCheck checkPort(const QHostAddress& address, quint16 port);

// The listening sockets of a /proc/net/tcp or /proc/net/tcp6 text (Linux).
QList<Listener> listenersFromProcNet(const QByteArray& text);
// The first regular user's number as a login.defs text sets it (UID_MIN), 1000 when it does not (Linux).
uint firstRegularUid(const QByteArray& loginDefs);

}  // namespace Platform::LocalTrust
