#pragma once
#include <QByteArray>
#include <QHostAddress>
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

// This machine's, read afresh.
Accounts accounts();
// The accounts as they were when this session began, kept for every check until the next session, so
// no request pays for reading them (read at the first check when no session began yet).
Accounts sessionAccounts();
// A new session (a login): the accounts are read again, here.
void startSession();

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
constexpr int kEstablished = 0x01;
constexpr int kSynReceived = 0x03;
constexpr int kTimeWait = 0x06;
constexpr int kListen = 0x0A;

// One TCP socket of this machine, as the system tells of it.
struct Socket {
    int state = 0;        // the kernel's TCP state (kListen, kSynReceived, ...)
    uint uid = 0;
    quint64 inode = 0;    // 0 while no process holds it: a connection its server has not taken yet
};

// What the system answered when asked about one socket: whether it could tell, and the socket, when it
// has one.
struct Lookup {
    bool told = false;
    std::optional<Socket> socket;
};

// One end of a TCP connection.
struct Endpoint {
    QHostAddress address;
    quint16 port = 0;
};

// An IPv4-mapped IPv6 address (::ffff:a.b.c.d) as the IPv4 one; any other as it is.
QHostAddress withoutMapping(const QHostAddress& address);

// The ends of a socket of ours, as the system names them; nothing for one that is not connected.
std::optional<Endpoint> localEnd(int socket);
std::optional<Endpoint> remoteEnd(int socket);
// address:port as connect() takes it, in `to` (a sockaddr_storage); its length, 0 for no IP address.
unsigned socketAddress(const QHostAddress& address, quint16 port, void* to);

struct PortCheck {
    bool trusted = false;          // the server's side is there and belongs to a trusted account
    std::optional<uint> stranger;  // an untrusted account that holds it, when that is why not
    // Why not, when no stranger is why.
    enum class Reason {
        None,
        NothingListens,  // the connection was refused
        NotTaken,        // no one took the connection within the bound (a hung server, a full queue)
        Closed,          // the server's side of the connection is gone
        Untold,          // the system could not say whose it is
    };
    Reason reason = Reason::None;
};

// How the system is asked about one TCP socket: the one whose local end is `local` and remote end `remote`
// or, with port 0 as the remote end, the listener the system would give a connection from there.
using Ask = std::function<Lookup(const Endpoint& local, const Endpoint& remote)>;

// The kernel's answers, unless it cannot tell. It names no socket both where there is none and where it
// has no diagnostics for TCP at all (a kernel without them, whose modules cannot be loaded), and it may
// not answer at all; our own socket from `ours` to `theirs` must exist, so where the kernel has nothing
// even of it, every answer of this check comes from `tables` (the system's tables of every socket).
Ask answering(const Ask& kernel, const Ask& tables, const Endpoint& ours, const Endpoint& theirs);

// What the system's table of TCP sockets (as /proc/net/tcp or tcp6 gives it, header first) tells of the
// socket with these ends, or of the listener the system would give a connection (port 0 as `remote`):
// one on that very address before one on every address. Untold where the table has no line at all.
Lookup lookUpInTable(const QByteArray& table, const Endpoint& local, const Endpoint& remote);

// Whose the server's side of a connection is: `side` is what the system tells of that very socket (the
// one whose remote end is ours). A process holds it, or the system names its owner; one that no process
// has taken yet and that the system names as root's (older kernels do so for every such connection, and
// for a waiting one) belongs to the listener that the system gives such a connection, which `listener`
// asks for. A socket that is gone, or ending with no owner named, is trusted by no one.
PortCheck serverSide(const Lookup& side, const std::function<Lookup()>& listener, const Accounts& accounts);

// A connection that no one took within the bound: a listener of another user with a full queue is
// named as that user's; otherwise (the server's own, hung, or none that the system names) it is said as
// not taken.
PortCheck notTaken(const Lookup& listener, const Accounts& accounts);

// Whether credentials may go over our connection from `client` to `server` on this machine. The system
// is asked about that one connection (and, where needed, its one listener), never for its list of every
// socket, so the cost does not grow with other users' sockets; the accounts are the session's. Only a
// kernel that cannot tell (see answering) makes it read the tables of every socket.
PortCheck checkConnection(const Endpoint& client, const Endpoint& server);
// The same, asking `ask` (answering's) about the sockets.
PortCheck checkConnection(const Endpoint& client, const Endpoint& server, const Ask& ask, const Accounts& accounts);

// The account whose socket at `peer` connected to us at `ours` (a connection this process took), as the
// system tells of that one socket; nothing when it cannot tell or the socket no longer stands.
std::optional<uint> peerOwner(const Endpoint& peer, const Endpoint& ours);
// The same, asking `ask` (answering's).
std::optional<uint> peerOwner(const Endpoint& peer, const Endpoint& ours, const Ask& ask);

// Whether a request may go to address:port of this machine: connects there, without sending anything,
// and checks that connection. A loopback connection is taken at once or not at all, so the connection
// waits at most `timeoutMs`: the check never holds its caller (the window) for long.
constexpr int kPortCheckMs = 100;
PortCheck checkPort(const QHostAddress& address, quint16 port, int timeoutMs = kPortCheckMs);

// The same connection, kept when its check passed: the socket (non-blocking, nothing sent on it yet), or
// -1 with the check saying why not. The caller closes it.
struct CheckedConnection {
    int socket = -1;
    PortCheck check;
};
CheckedConnection connectChecked(const QHostAddress& address, quint16 port, int timeoutMs = kPortCheckMs);

// Tests only: run in each of the system's lookups of one socket, once the socket that asks is bound and before
// it asks, with the address the answer will come to (on Linux, that socket's netlink port id), so that a test
// can send it an answer of its own first. Nothing (the default) runs nothing.
void setBeforeLookupForTests(std::function<void(quint32 answerAddress)> hook);

// The first regular user's number as a login.defs text sets it (UID_MIN), 1000 when it does not (Linux).
uint firstRegularUid(const QByteArray& loginDefs);

}  // namespace Platform::LocalTrust
