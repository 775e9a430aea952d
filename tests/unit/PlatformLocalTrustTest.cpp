/*
 * Tests Platform::LocalTrust, which decides whether the console may trust whoever holds a local
 * TCP port and whether it may run a given program. Pure functions get hand-made inputs: isTrusted
 * over Accounts, firstRegularUid over login.defs text, serverSide and checkConnection over Lookup
 * answers supplied by lambdas, lookUpInTable over fixture /proc/net/tcp text, and programRefusal
 * over temporary directory trees. Other tests open real sockets through testenv::ForeignListener
 * and compare the verdicts of checkPort and checkConnection. Cases that need a socket or file of
 * uid 65534 are skipped unless the test runs as root. A PortCheck carries trusted, the untrusting
 * uid as stranger, and a Reason.
 */
#include <gtest/gtest.h>

#include "ForeignListener.h"
#include "platform/LocalTrust.h"

#include "AccessAcl.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSysInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// Whom the console trusts with its credentials and the programs it runs: the account rules, the
// owners of connections as the system tells of them, and the walk from / to a program.
namespace {

namespace Trust = Platform::LocalTrust;

// The uid every case uses for another user; the "nobody" case expects it to be untrusted.
constexpr uint kStranger = 65534;

// firstRegular is fixed at 1000, so uid 999 counts as a system account and is trusted. server and
// serverGroup stay unset unless a case passes them.
Trust::Accounts accountsOf(uint self, std::optional<uint> server = std::nullopt,
                           std::optional<uint> serverGroup = std::nullopt) {
    Trust::Accounts a;
    a.self = self;
    a.server = server;
    a.serverGroup = serverGroup;
    a.firstRegular = 1000;
    return a;
}

// A uid is trusted if it is root, below firstRegular, the console's own (self) or the server's
// account. A regular uid is trusted above 1000 only when it matches one of these, e.g. 1005 with
// server 1005.
TEST(LocalTrust, RootTheServerSystemAccountsAndTheConsolesOwnUserAreTrusted) {
    struct Case {
        const char* what;
        uint uid;
        Trust::Accounts accounts;
        bool trusted;
    };
    const Case cases[] = {
        {"root", 0, accountsOf(1001), true},
        {"a system account", 999, accountsOf(1001), true},
        {"the console's own user", 1001, accountsOf(1001), true},
        {"another regular user", 1002, accountsOf(1001), false},
        {"nobody", kStranger, accountsOf(1001), false},
        {"the server's account above UID_MIN", 1005, accountsOf(1001, 1005u), true},
        {"another user beside the server's", 1006, accountsOf(1001, 1005u), false},
    };
    for (const Case& c : cases) EXPECT_EQ(Trust::isTrusted(c.uid, c.accounts), c.trusted) << c.what;
}

// Only an uncommented line whose first word is exactly UID_MIN counts, with any blanks and a
// trailing comment. SYS_UID_MIN is not taken for it. Empty text, hexadecimal and non-numeric
// values all give the default 1000.
TEST(LocalTrust, TheFirstRegularUserIsLoginDefsUidMin) {
    struct Case {
        const char* text;
        uint first;
    };
    const Case cases[] = {
        {"", 1000},
        {"# UID_MIN 5\nUID_MAX 60000\n", 1000},
        {"UID_MIN\t\t\t 1000\nUID_MAX 60000\n", 1000},
        {"UID_MIN 500  # older systems\n", 500},
        {"UID_MIN 0x3e8\n", 1000},
        {"UID_MIN nonsense\n", 1000},
        {"SYS_UID_MIN 100\nUID_MIN 2000\n", 2000},
    };
    for (const Case& c : cases) EXPECT_EQ(Trust::firstRegularUid(c.text), c.first) << c.text;
}

// The server's side of our connection decides, as the system tells of it, whoever else listens on the
// port; the listener the system gives such a connection decides only for one no process has taken yet
// that the system names as root's.
TEST(LocalTrust, TheServersSideOfTheVeryConnectionIsWhatIsTrusted) {
    // Builds an answered Lookup for one socket. In these cases, inode 0 marks a socket no process
    // has taken yet.
    const auto told = [](int state, uint uid, quint64 inode) {
        return Trust::Lookup{true, Trust::Socket{state, uid, inode}};
    };
    // noSocket means the system answered but has no such socket; untold means it gave no answer.
    const Trust::Lookup noSocket{true, std::nullopt};
    const Trust::Lookup untold{};
    // An empty optional in a case means the listener callback must not be called at all.
    const std::optional<Trust::Lookup> notAsked;
    using Reason = Trust::PortCheck::Reason;
    const std::optional<uint> none;
    // A state with no Trust constant; the case expects it to count as Closed, not as trusted.
    constexpr int kFinWait2 = 0x05;
    struct Case {
        const char* what;
        Trust::Lookup side;
        std::optional<Trust::Lookup> listener;  // none: it must not be asked for
        bool trusted;
        std::optional<uint> stranger;
        Reason reason;
    };
    // A taken side decides alone, by its uid. An untaken side naming another user also decides
    // alone. Only an untaken side named as root asks for the listener, which then decides by its
    // uid. A listener lookup that finds a non-listening socket, or none, gives Closed. Any untold
    // answer gives Untold.
    const Case cases[] = {
        {"a process of root's took it", told(Trust::kEstablished, 0, 11), notAsked, true, none, Reason::None},
        {"the console's own user's server took it", told(Trust::kEstablished, 1001, 11), notAsked, true, none,
         Reason::None},
        {"another user's server took it", told(Trust::kEstablished, kStranger, 11), notAsked, false, kStranger,
         Reason::None},
        {"another user's, not taken yet, named by its listener", told(Trust::kEstablished, kStranger, 0), notAsked,
         false, kStranger, Reason::None},
        {"not taken yet and named as root, its listener root's", told(Trust::kEstablished, 0, 0),
         told(Trust::kListen, 0, 7), true, none, Reason::None},
        {"not taken yet and named as root, its listener another user's", told(Trust::kEstablished, 0, 0),
         told(Trust::kListen, kStranger, 7), false, kStranger, Reason::None},
        {"a waiting connection, its listener another user's", told(Trust::kSynReceived, 0, 0),
         told(Trust::kListen, kStranger, 7), false, kStranger, Reason::None},
        {"not taken yet and named as root, with no listener left", told(Trust::kEstablished, 0, 0), noSocket, false,
         none, Reason::Closed},
        {"not taken yet and named as root, the listener's lookup giving a connection",
         told(Trust::kEstablished, 0, 0), told(Trust::kEstablished, 0, 9), false, none, Reason::Closed},
        {"no connection with these ends", noSocket, notAsked, false, none, Reason::Closed},
        {"the lookup gave the listener: no connection with these ends", told(Trust::kListen, 0, 7), notAsked, false,
         none, Reason::Closed},
        {"an ended connection of the same ends", told(Trust::kTimeWait, 0, 0), notAsked, false, none, Reason::Closed},
        {"the server let it go, no owner named", told(kFinWait2, 0, 0), notAsked, false, none, Reason::Closed},
        {"the system could not tell", untold, notAsked, false, none, Reason::Untold},
        {"the system could not tell the listener", told(Trust::kEstablished, 0, 0), untold, false, none,
         Reason::Untold},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool asked = false;
        const Trust::PortCheck check = Trust::serverSide(
            c.side,
            [&] {
                asked = true;
                return c.listener.value_or(untold);
            },
            accountsOf(1001));
        EXPECT_EQ(check.trusted, c.trusted);
        EXPECT_EQ(check.stranger, c.stranger);
        EXPECT_EQ(check.reason, c.reason);
        // The listener is asked exactly when the case supplies an answer for it.
        EXPECT_EQ(asked, c.listener.has_value());
    }
}

// The system's exact lookup against real listeners on one port: the connection itself says who took it,
// an IPv6-only listener beside an IPv4 one takes only IPv6, a dual-stack one takes both.
TEST(LocalTrust, ThePortsHolderIsTheOneThatTookTheConnection) {
    using Where = testenv::ForeignListener::Where;
    using Reason = Trust::PortCheck::Reason;
    // Real listeners are made for this uid. Cases needing another user's listener require root.
    const uint self = uint(::geteuid());
    struct Listening {
        bool foreign;  // another user's (uid 65534), else the console's own user's
        Where where;
        // A full listener accepts nothing, so a connection to it is never taken by a process.
        bool full = false;  // its queue full: it takes no connection
    };
    struct Case {
        const char* what;
        std::vector<Listening> listeners;  // on one port, in this order
        const char* address;               // where the check connects
        bool trusted;
        bool stranger;
        Reason reason;
    };
    // A full listener of its own gives NotTaken. A full one of another user is still named as that
    // user's, since nobody else holds the port. When IPv4 and IPv6-only listeners share a port,
    // the connection's address family decides which one is judged.
    const Case cases[] = {
        {"its own listener", {{false, Where::Loopback}}, "127.0.0.1", true, false, Reason::None},
        {"nothing listens", {}, "127.0.0.1", false, false, Reason::NothingListens},
        {"its own listener that takes no connection", {{false, Where::Loopback, true}}, "127.0.0.1", false, false,
         Reason::NotTaken},
        {"another user's listener", {{true, Where::Loopback}}, "127.0.0.1", false, true, Reason::None},
        // Named as theirs: nobody else holds the port.
        {"another user's listener that takes no connection", {{true, Where::Loopback, true}}, "127.0.0.1", false,
         true, Reason::None},
        {"another user's IPv6-only listener beside its own IPv4 one, by IPv4",
         {{false, Where::EveryIpv4}, {true, Where::EveryIpv6Only}}, "127.0.0.1", true, false, Reason::None},
        {"another user's IPv6-only listener beside its own IPv4 one, by IPv6",
         {{false, Where::EveryIpv4}, {true, Where::EveryIpv6Only}}, "::1", false, true, Reason::None},
        {"its own IPv6-only listener beside another user's IPv4 one, by IPv4",
         {{true, Where::EveryIpv4}, {false, Where::EveryIpv6Only}}, "127.0.0.1", false, true, Reason::None},
        {"its own dual-stack listener, by IPv4", {{false, Where::EveryDualStack}}, "127.0.0.1", true, false,
         Reason::None},
        {"its own dual-stack listener, by IPv6", {{false, Where::EveryDualStack}}, "::1", true, false, Reason::None},
        {"another user's dual-stack listener, by IPv4", {{true, Where::EveryDualStack}}, "127.0.0.1", false, true,
         Reason::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case needs root when any of its listeners belongs to uid 65534.
        const bool needsRoot = std::any_of(c.listeners.begin(), c.listeners.end(), [](const Listening& l) { return l.foreign; });
        if (needsRoot && self != 0) continue;  // a socket of another user needs root
        std::vector<std::unique_ptr<testenv::ForeignListener>> held;
        quint16 port = 0;
        // The probe closes at the end of this block, so its port is free again and nothing listens
        // on it.
        if (c.listeners.empty()) {
            // A port that was free a moment ago and is closed again.
            testenv::ForeignListener probe(self);
            port = probe.port();
        }
        for (const Listening& l : c.listeners) {
            // The first listener gets port 0. Each later one is given the port the previous one
            // reports, so all of them share one port in the listed order.
            held.push_back(std::make_unique<testenv::ForeignListener>(l.foreign ? kStranger : self, l.where, port));
            ASSERT_NE(held.back()->port(), 0);
            port = held.back()->port();
            if (l.full) {
                ASSERT_TRUE(held.back()->fill());
            }
        }
        ASSERT_NE(port, 0);
        // checkPort connects to the address and port itself and judges the connection it made.
        const Trust::PortCheck check = Trust::checkPort(QHostAddress(c.address), port);
        EXPECT_EQ(check.trusted, c.trusted);
        // stranger must name uid 65534 exactly when the case expects another user, and be empty
        // otherwise.
        EXPECT_EQ(check.stranger, c.stranger ? std::optional<uint>(kStranger) : std::nullopt);
        EXPECT_EQ(check.reason, c.reason);
    }
}

// Only the kernel's answer about a socket counts: any process may send the socket that asks an answer of its
// own, naming whom it likes, and have it read first. The check then goes by what the system tells.
TEST(LocalTrust, AnAnswerFromAnotherNetlinkPortIsNotTaken) {
    // Cases for another user's listener run only as root.
    const uint self = uint(::geteuid());
    struct Case {
        const char* what;
        bool foreign;    // the listener is another user's (uid 65534), else the console's own user's
        uint forgedUid;  // whom the forged answer names as holding the server's side
        bool trusted;
    };
    const Case cases[] = {
        {"another user's listener, the forged answer naming root", true, 0, false},
        {"its own listener, the forged answer naming another user", false, kStranger, true},
    };
    // A sender of sock_diag answers in user space, as another process of any user could make one.
    const int forger = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    ASSERT_GE(forger, 0);
    // Clears the hook and closes the forger on every exit, including a failed ASSERT, so later
    // tests see no forged answers.
    struct Reset {
        int fd;
        ~Reset() {
            Trust::setBeforeLookupForTests({});
            ::close(fd);
        }
    } reset{forger};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.foreign && self != 0) continue;  // a socket of another user needs root
        int forged = 0;
        // Called with the netlink port of the socket about to ask. The answer is sent before the
        // lookup, so it is already waiting when the reply is read.
        Trust::setBeforeLookupForTests([&](quint32 port) {
            struct {
                nlmsghdr header;
                inet_diag_msg socket;
            } answer{};
            // The length covers the whole struct, so the forged bytes form one complete sock_diag
            // message.
            answer.header.nlmsg_len = sizeof answer;
            answer.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
            answer.socket.idiag_family = AF_INET;
            answer.socket.idiag_state = Trust::kEstablished;
            answer.socket.idiag_uid = c.forgedUid;
            // A non-zero inode makes the forged socket look already taken, so its uid would decide
            // if it were accepted.
            answer.socket.idiag_inode = 4242;
            sockaddr_nl to{};
            to.nl_family = AF_NETLINK;
            to.nl_pid = port;
            // Only full sends are counted; a partial one could not be read as an answer.
            if (::sendto(forger, &answer, sizeof answer, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
                ssize_t(sizeof answer))
                ++forged;
        });
        testenv::ForeignListener listener(c.foreign ? kStranger : self);
        ASSERT_NE(listener.port(), 0);
        const Trust::PortCheck check = Trust::checkPort(QHostAddress("127.0.0.1"), listener.port());
        // Cleared before the checks, so the next case starts with no hook.
        Trust::setBeforeLookupForTests({});
        // At least one forged answer must have been sent. The verdicts below then show that
        // checkPort ignored it and went by the real listener's owner.
        EXPECT_GT(forged, 0) << "no forged answer reached the socket that asked";
        EXPECT_EQ(check.trusted, c.trusted);
        EXPECT_EQ(check.stranger, c.foreign ? std::optional<uint>(kStranger) : std::nullopt);
    }
}

// A kernel without diagnostics for TCP answers every lookup as it answers for a socket that is not
// there. Our own connection must be there: where the kernel has nothing even of it, it cannot tell, and the
// system's tables answer for the whole check.
TEST(LocalTrust, AnEmptyAnswerAboutOurOwnConnectionMeansTheKernelCannotTell) {
    using Reason = Trust::PortCheck::Reason;
    // Fixed client and server ends. The fake sources below tell the lookups apart by these ports.
    const Trust::Endpoint client{QHostAddress("127.0.0.1"), 54321}, server{QHostAddress("127.0.0.1"), 16001};
    const auto told = [](int state, uint uid, quint64 inode) {
        return Trust::Lookup{true, Trust::Socket{state, uid, inode}};
    };
    const Trust::Lookup none{true, std::nullopt}, untold{};
    // What a source says of the server's side, of our side, and of the listener.
    struct Source {
        Trust::Lookup side, ours, listener;
    };
    // Every lookup answers with no socket, as a kernel without TCP diagnostics does.
    const Source kernelWithout{none, none, none};   // no diagnostics for TCP: nothing of anything
    const Source kernelSilent{untold, untold, untold};  // no answer at all
    const std::optional<uint> noStranger;
    struct Case {
        const char* what;
        Source kernel;
        Source tables;
        bool tablesAsked;
        bool trusted;
        std::optional<uint> stranger;
        Reason reason;
    };
    // If the kernel knows our own side, its answer stands and the tables are never asked, even
    // when it lacks the server's side (Closed). If it has nothing of ours, or gives no answer, the
    // tables answer for the whole check, the listener lookup included.
    const Case cases[] = {
        {"the kernel names the server's side", {told(Trust::kEstablished, 0, 5), none, none}, kernelWithout, false,
         true, noStranger, Reason::None},
        {"the kernel names ours but not theirs: theirs is gone", {none, told(Trust::kEstablished, 1001, 6), none},
         kernelWithout, false, false, noStranger, Reason::Closed},
        {"nothing even of ours: the tables name the server's side", kernelWithout,
         {told(Trust::kEstablished, 0, 5), told(Trust::kEstablished, 1001, 6), none}, true, true, noStranger,
         Reason::None},
        {"nothing even of ours: the tables name another user's", kernelWithout,
         {told(Trust::kEstablished, kStranger, 5), told(Trust::kEstablished, 1001, 6), none}, true, false, kStranger,
         Reason::None},
        {"nothing even of ours: a waiting one of root's, its listener from the tables", kernelWithout,
         {told(Trust::kSynReceived, 0, 0), told(Trust::kEstablished, 1001, 6), told(Trust::kListen, kStranger, 7)},
         true, false, kStranger, Reason::None},
        {"nothing even of ours, and the tables have no such connection", kernelWithout, {none, none, none}, true, false,
         noStranger, Reason::Closed},
        {"no answer from the kernel: the tables tell", kernelSilent,
         {told(Trust::kEstablished, 1001, 5), told(Trust::kEstablished, 1001, 6), none}, true, true, noStranger,
         Reason::None},
        {"neither the kernel nor the tables can tell", kernelSilent, {untold, untold, untold}, true, false, noStranger,
         Reason::Untold},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Turns a Source into a lookup function. Remote port 0 asks for the listener. Local at the
        // server and remote at the client asks for the server's side. Anything else is taken as
        // our side.
        const auto from = [&](const Source& source, bool* asked) {
            // Captures the source by reference. This holds because cases outlives the loop and
            // checkConnection is called within this iteration.
            return [&source, asked, &client, &server](const Trust::Endpoint& local, const Trust::Endpoint& remote) {
                if (asked) *asked = true;
                if (remote.port == 0) return source.listener;
                return local.port == server.port && remote.port == client.port ? source.side : source.ours;
            };
        };
        bool tablesAsked = false;
        const Trust::PortCheck check = Trust::checkConnection(
            client, server, Trust::answering(from(c.kernel, nullptr), from(c.tables, &tablesAsked), client, server),
            accountsOf(1001));
        EXPECT_EQ(check.trusted, c.trusted);
        EXPECT_EQ(check.stranger, c.stranger);
        EXPECT_EQ(check.reason, c.reason);
        // The tables must be asked exactly when the kernel had nothing of our side or gave no
        // answer.
        EXPECT_EQ(tablesAsked, c.tablesAsked);
    }
}

// The system's tables as /proc/net/tcp and tcp6 give them (a little-endian machine's, which writes each
// 32-bit word of an address as it holds it): the one socket with both ends, and the listener a connection
// would go to, on the very address before every address.
TEST(LocalTrust, TheTablesTellOfOneSocketByItsEnds) {
    // The fixture's addresses are written in a little-endian machine's word order, so on other
    // machines they would not match the endpoints below.
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian) GTEST_SKIP() << "the fixture is a little-endian machine's";
    // The cases expect these three rows as the listener, the server's side not yet taken (inode 0,
    // uid 65534) and our side.
    const QByteArray tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:3E81 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001        0 4242 1 0 100 0 0 10 0\n"
        "   1: 0100007F:3E81 0100007F:D431 01 00000000:00000000 00:00000000 00000000 65534        0 0 1 0 20 4 30 10 -1\n"
        "   2: 0100007F:D431 0100007F:3E81 01 00000000:00000000 00:00000000 00000000  1001        0 777 1 0 20 4 30 10 -1\n";
    // The cases expect the first two rows as listeners on every address and the third as an IPv4
    // connection held by an IPv6 socket.
    const QByteArray tcp6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
        "tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000000000000000000000000000:3E81 00000000000000000000000000000000:0000 0A 00000000:00000000 "
        "00:00000000 00000000 65534        0 5151 1 0 100 0 0 10 0\n"
        "   1: 00000000000000000000000000000000:3E82 00000000000000000000000000000000:0000 0A 00000000:00000000 "
        "00:00000000 00000000     0        0 6161 1 0 100 0 0 10 0\n"
        "   2: 0000000000000000FFFF00000100007F:3E83 0000000000000000FFFF00000100007F:9C40 01 00000000:00000000 "
        "00:00000000 00000000   999        0 8181 1 0 20 4 30 10 -1\n";
    const auto at = [](const char* address, quint16 port) { return Trust::Endpoint{QHostAddress(address), port}; };
    struct Case {
        const char* what;
        Trust::Endpoint local, remote;
        std::optional<Trust::Socket> socket;
    };
    // A listener bound to the very address wins over one on every address for the same port, as
    // the first listener case shows. An IPv4 connection is found in tcp6's mapped entries.
    const Case cases[] = {
        {"the server's side, not taken yet", at("127.0.0.1", 16001), at("127.0.0.1", 54321),
         Trust::Socket{Trust::kEstablished, kStranger, 0}},
        {"our side", at("127.0.0.1", 54321), at("127.0.0.1", 16001), Trust::Socket{Trust::kEstablished, 1001, 777}},
        {"the listener on the very address, before the one on every address", at("127.0.0.1", 16001),
         at("127.0.0.1", 0), Trust::Socket{Trust::kListen, 1001, 4242}},
        {"the listener on every address", at("127.0.0.1", 16002), at("127.0.0.1", 0),
         Trust::Socket{Trust::kListen, 0, 6161}},
        {"an IPv4 connection of an IPv6 socket", at("127.0.0.1", 16003), at("127.0.0.1", 40000),
         Trust::Socket{Trust::kEstablished, 999, 8181}},
        {"no connection with these ends", at("127.0.0.1", 16001), at("127.0.0.1", 54322), std::nullopt},
        {"no listener on the port", at("127.0.0.1", 16004), at("127.0.0.1", 0), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both tables are joined into one text, the second header line included, as the machine
        // test below also does.
        const Trust::Lookup found = Trust::lookUpInTable(tcp + tcp6, c.local, c.remote);
        // An answer is given even when no row matches; only the socket is then missing.
        EXPECT_TRUE(found.told);
        ASSERT_EQ(found.socket.has_value(), c.socket.has_value());
        if (!c.socket) continue;
        EXPECT_EQ(found.socket->state, c.socket->state);
        EXPECT_EQ(found.socket->uid, c.socket->uid);
        EXPECT_EQ(found.socket->inode, c.socket->inode);
    }
    // Empty text means the tables could not be read, which counts as untold rather than as no
    // socket.
    EXPECT_FALSE(Trust::lookUpInTable(QByteArray(), at("127.0.0.1", 16001), at("127.0.0.1", 54321)).told);
}

// This machine's own tables read as a kernel without diagnostics leaves them: a real connection is judged
// as the kernel's own lookup judges it.
TEST(LocalTrust, ThisMachinesTablesJudgeAConnectionAsTheKernelDoes) {
    const uint self = uint(::geteuid());
    // A listener of this process's own user, so the expected verdict is trusted and the owner is
    // self.
    testenv::ForeignListener listener(self);
    ASSERT_NE(listener.port(), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(listener.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    // Our end and the server's end as the connected socket reports them; checkConnection needs
    // both.
    const std::optional<Trust::Endpoint> ours = Trust::localEnd(client), theirs = Trust::remoteEnd(client);
    ASSERT_TRUE(ours && theirs);
    // Reads both tables fresh for each lookup. A file that cannot be opened adds nothing.
    const auto tables = [](const Trust::Endpoint& local, const Trust::Endpoint& remote) {
        QByteArray all;
        for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly)) all += f.readAll();
        }
        return Trust::lookUpInTable(all, local, remote);
    };
    // Answers every lookup with no socket, so answering falls back to the tables.
    const auto nothing = [](const Trust::Endpoint&, const Trust::Endpoint&) { return Trust::Lookup{true, std::nullopt}; };
    // The default arguments use the kernel's own lookup and the session's accounts.
    const Trust::PortCheck byKernel = Trust::checkConnection(*ours, *theirs);
    const Trust::PortCheck byTables =
        Trust::checkConnection(*ours, *theirs, Trust::answering(nothing, tables, *ours, *theirs), Trust::sessionAccounts());
    EXPECT_TRUE(byKernel.trusted);
    EXPECT_EQ(byTables.trusted, byKernel.trusted);
    EXPECT_EQ(byTables.reason, byKernel.reason);
    // answering gets the ends in the opposite order from the checkConnection call above. By tables
    // and by kernel alike, peerOwner must name this process's uid, the listener's owner.
    EXPECT_EQ(Trust::peerOwner(*ours, *theirs, Trust::answering(nothing, tables, *theirs, *ours)), self);
    EXPECT_EQ(Trust::peerOwner(*ours, *theirs), self);
    ::close(client);
}

// ---- programs ---------------------------------------------------------------------------------------------

struct Tree {
    // Removed with everything under it when the Tree goes out of scope.
    QTemporaryDir dir;
    QString path(const QString& relative) const { return dir.path() + "/" + relative; }
    // chmod after mkpath applies the mode whatever the umask allows. Calling it again re-modes an
    // existing folder, as several cases do.
    void folder(const QString& relative, int mode = 0755) const {
        QDir().mkpath(path(relative));
        ::chmod(QFile::encodeName(path(relative)).constData(), mode_t(mode));
    }
    // Opening for writing creates an empty file, or empties an existing one. The chmod after it
    // lets cases change a program's mode by calling this again.
    void program(const QString& relative, int mode = 0755) const {
        QFile f(path(relative));
        f.open(QIODevice::WriteOnly);
        f.close();
        ::chmod(QFile::encodeName(path(relative)).constData(), mode_t(mode));
    }
    // The target is stored as given, so a relative target resolves from the link's own folder.
    void link(const QString& relative, const QString& target) const {
        QFile::link(target, path(relative));
    }
    // lchown changes the link itself rather than its target. Changing the owner needs root, which
    // is why these cases are marked needsRoot.
    void owner(const QString& relative, uint uid) const {
        ASSERT_EQ(::lchown(QFile::encodeName(path(relative)).constData(), uid_t(uid), gid_t(-1)), 0);
    }
    // lstat, so a link reports its own group.
    uint group(const QString& relative) const {
        struct stat st {};
        ::lstat(QFile::encodeName(path(relative)).constData(), &st);
        return uint(st.st_gid);
    }
};

// Sets an access ACL naming users (false) or groups (true) with the given mask. In the cases, mask
// 5 denies write.
void acl(const Tree& t, const QString& relative, const QList<testenv::AclEntry>& named, int mask = 7) {
    ASSERT_TRUE(testenv::setAccessAcl(t.path(relative), named, mask)) << relative.toStdString();
}

TEST(LocalTrust, AProgramRunsOnlyWhereNoOtherUserCouldHavePutOrChangedIt) {
    const uint self = uint(::geteuid());
    const bool root = self == 0;
    struct Case {
        const char* what;
        std::function<void(const Tree&)> make;
        QString program;         // under the tree
        const char* refusal;     // the end of the reason, or null when it may run
        bool needsRoot;
        bool serverGroupIsOwn;  // the tree's group stands for the server's
        std::optional<uint> server;
    };
    // A folder and a program of the console's own user, with modes only the owner writes.
    const auto own = [](const Tree& t) {
        t.folder("a/bin");
        t.program("a/bin/tool");
    };
    const std::optional<uint> none;
    // Every folder on the path and on each link's target, and the program itself, must be writable
    // only by trusted users or the server's group. A sticky folder lets others add files but not
    // replace ours, so a program there runs unless it is missing. A link owned by another user is
    // refused wherever it lies.
    const Case cases[] = {
        {"its own", own, "a/bin/tool", nullptr, false, false, none},
        {"missing, in a folder only its owner writes", [](const Tree& t) { t.folder("a/bin"); }, "a/bin/tool",
         nullptr, false, false, none},
        {"the program writable by everyone", [&](const Tree& t) { own(t); t.program("a/bin/tool", 0757); },
         "a/bin/tool", "a/bin/tool can be changed by every user", false, false, none},
        {"a folder writable by everyone", [&](const Tree& t) { own(t); t.folder("a/bin", 0777); }, "a/bin/tool",
         "a/bin can be changed by every user", false, false, none},
        {"a folder its group may write", [&](const Tree& t) { own(t); t.folder("a/bin", 0775); }, "a/bin/tool",
         "a/bin can be changed by the group ", false, false, none},
        {"a folder the server's group may write",
         [&](const Tree& t) { own(t); t.folder("a/bin", 0775); t.program("a/bin/tool", 0775); }, "a/bin/tool",
         nullptr, false, true, none},
        {"a sticky folder everyone may add to", [](const Tree& t) { t.folder("a/tmp", 01777); t.program("a/tmp/tool"); },
         "a/tmp/tool", nullptr, false, false, none},
        {"missing in a sticky folder, where anyone may make it", [](const Tree& t) { t.folder("a/tmp", 01777); },
         "a/tmp/tool", "a/tmp/tool does not exist, and others may make it", false, false, none},
        {"through a link to its own", [&](const Tree& t) { own(t); t.link("b", "a/bin"); }, "b/tool", nullptr, false,
         false, none},
        {"through a link to a folder everyone may write",
         [](const Tree& t) { t.folder("open", 0777); t.program("open/tool"); t.link("b", "open"); }, "b/tool",
         "open can be changed by every user", false, false, none},
        {"a link in a folder everyone may write",
         [&](const Tree& t) { own(t); t.folder("open", 0777); t.link("open/b", "../a/bin"); }, "open/b/tool",
         "open can be changed by every user", false, false, none},
        {"a folder of another user", [&](const Tree& t) { own(t); t.owner("a", kStranger); }, "a/bin/tool",
         "a belongs to another user (", true, false, none},
        {"the program of another user", [&](const Tree& t) { own(t); t.owner("a/bin/tool", kStranger); },
         "a/bin/tool", "a/bin/tool belongs to another user (", true, false, none},
        {"the server's account's own",
         [&](const Tree& t) { own(t); t.owner("a", kStranger); t.owner("a/bin/tool", kStranger); }, "a/bin/tool",
         nullptr, true, false, kStranger},
        // Another user's link can be made again to lead elsewhere where its folder is sticky.
        {"another user's link in a sticky folder",
         [&](const Tree& t) { own(t); t.folder("a/tmp", 01777); t.link("a/tmp/b", "../bin"); t.owner("a/tmp/b", kStranger); },
         "a/tmp/b/tool", "a/tmp/b belongs to another user (", true, false, none},
        {"another user's link in a folder only its owner writes",
         [&](const Tree& t) { own(t); t.link("a/b", "bin"); t.owner("a/b", kStranger); }, "a/b/tool",
         "a/b belongs to another user (", true, false, none},
        {"the server's account's link", [&](const Tree& t) { own(t); t.link("a/b", "bin"); t.owner("a/b", kStranger); },
         "a/b/tool", nullptr, true, false, kStranger},
        // An access ACL writes as the mode does; the mode's group bits then show only its mask.
        {"a folder another user may write through its ACL",
         [&](const Tree& t) { own(t); acl(t, "a/bin", {{false, kStranger}}); }, "a/bin/tool",
         "a/bin can be changed by another user (", false, false, none},
        {"the server's group's folder another user may write through its ACL",
         [&](const Tree& t) { own(t); t.folder("a/bin", 0775); t.program("a/bin/tool", 0775); acl(t, "a/bin", {{false, kStranger}}); },
         "a/bin/tool", "a/bin can be changed by another user (", false, true, none},
        {"the program another user may write through its ACL",
         [&](const Tree& t) { own(t); acl(t, "a/bin/tool", {{false, kStranger}}); }, "a/bin/tool",
         "a/bin/tool can be changed by another user (", false, false, none},
        {"a folder a group of others may write through its ACL",
         [&](const Tree& t) { own(t); acl(t, "a/bin", {{true, kStranger}}); }, "a/bin/tool",
         "a/bin can be changed by the group ", false, false, none},
        {"a folder's ACL whose mask keeps the named user from writing",
         [&](const Tree& t) { own(t); acl(t, "a/bin", {{false, kStranger}}, 5); }, "a/bin/tool", nullptr, false, false,
         none},
        {"a folder's ACL naming the console's own user and the server's group",
         [&](const Tree& t) { own(t); acl(t, "a/bin", {{false, self}, {true, t.group("a/bin")}}); }, "a/bin/tool",
         nullptr, false, true, none},
        {"a sticky folder another user may add to through its ACL",
         [](const Tree& t) { t.folder("a/tmp", 01755); t.program("a/tmp/tool"); acl(t, "a/tmp", {{false, kStranger}}); },
         "a/tmp/tool", nullptr, false, false, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases that change an owner to uid 65534 need root.
        if (c.needsRoot && !root) continue;
        Tree tree;
        ASSERT_TRUE(tree.dir.isValid());
        c.make(tree);
        // serverGroup is a/bin's group, the group the temporary tree was created with, when the
        // case says that group stands for the server's.
        const Trust::Accounts accounts =
            accountsOf(self, c.server, c.serverGroupIsOwn ? std::optional<uint>(tree.group("a/bin")) : std::nullopt);
        const std::optional<QString> why = Trust::programRefusal(tree.path(c.program), accounts);
        if (!c.refusal) {
            // Prints the unexpected refusal so a failing case shows its reason.
            EXPECT_FALSE(why.has_value()) << why.value_or(QString()).toStdString();
        } else {
            ASSERT_TRUE(why.has_value());
            // A refusal starts with the full path of what can be changed, then the reason. The
            // case gives that path relative to the tree and the beginning of the reason.
            EXPECT_TRUE(why->startsWith(tree.path(c.refusal))) << why->toStdString();
        }
    }
    // A relative path is refused outright, whatever exists under it.
    EXPECT_TRUE(Trust::programRefusal("relative/tool", accountsOf(self)).has_value());
}

}  // namespace
