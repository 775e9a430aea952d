#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// Which local accounts the console relies on. The server's ports and its tool are only worth trusting
// when they belong to the server or the system: on a machine with other users, any of them may listen
// on a port the server left free, or leave a program where the console would run it. Trust goes by
// owner, never by a process's name. The account rules and the connections' owners are the platform's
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

// The kernel's TCP states that matter here.
constexpr int kSynReceived = 0x03;
constexpr int kTimeWait = 0x06;
constexpr int kListen = 0x0A;

// A TCP socket of this machine, as the system lists it.
struct Socket {
    QHostAddress local;   // an IPv4-mapped IPv6 address is kept as the IPv4 one
    quint16 localPort = 0;
    QHostAddress remote;
    quint16 remotePort = 0;
    int state = 0;        // the kernel's TCP state (kListen, kSynReceived, ...)
    uint uid = 0;
    quint64 inode = 0;    // 0 while no process holds it: a connection its server has not taken yet
};

// One end of a TCP connection.
struct Endpoint {
    QHostAddress address;
    quint16 port = 0;
};

// An IPv4-mapped IPv6 address (::ffff:a.b.c.d) as the IPv4 one; any other as it is.
QHostAddress withoutMapping(const QHostAddress& address);

struct PortCheck {
    bool trusted = false;          // the server's side is there and belongs to a trusted account
    std::optional<uint> stranger;  // an untrusted account that holds it, or could, when that is why not
    bool pending = false;          // not told yet: look again once the server has taken the connection
};

// Whose the server's side of our connection from `client` to `server` is, in the system's list of
// sockets: the one whose remote end is ours. A connection the server has not taken yet is named as
// root's by older systems; it is then trusted when listeners that could have taken it are there and all
// are trusted, and is pending otherwise. No server's side (the connection is gone) is not trusted.
PortCheck serverSide(const QList<Socket>& sockets, const Endpoint& client, const Endpoint& server,
                     const Accounts& accounts);

// Whether credentials may go over our connection from `client` to `server` on this machine, looked at
// again while pending until `givenUp` says so.
PortCheck checkConnection(const Endpoint& client, const Endpoint& server, const std::function<bool()>& givenUp);

// Whether a request may go to address:port of this machine: connects there, without sending anything,
// and checks that connection, for at most `timeoutMs`.
constexpr int kPortCheckMs = 2000;
PortCheck checkPort(const QHostAddress& address, quint16 port, int timeoutMs = kPortCheckMs);

// The sockets of a /proc/net/tcp or /proc/net/tcp6 text (Linux).
QList<Socket> socketsFromProcNet(const QByteArray& text);
// The first regular user's number as a login.defs text sets it (UID_MIN), 1000 when it does not (Linux).
uint firstRegularUid(const QByteArray& loginDefs);

}  // namespace Platform::LocalTrust
