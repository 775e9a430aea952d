#include <gtest/gtest.h>

#include "ForeignListener.h"
#include "platform/LocalTrust.h"

#include "AccessAcl.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

// Whom the console trusts with its credentials and the programs it runs: the account rules, the
// owners of connections that /proc/net/tcp names, and the walk from / to a program.
namespace {

namespace Trust = Platform::LocalTrust;

constexpr uint kStranger = 65534;

Trust::Accounts accountsOf(uint self, std::optional<uint> server = std::nullopt,
                           std::optional<uint> serverGroup = std::nullopt) {
    Trust::Accounts a;
    a.self = self;
    a.server = server;
    a.serverGroup = serverGroup;
    a.firstRegular = 1000;
    return a;
}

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

TEST(LocalTrust, SocketsAreReadFromProcNetWithTheirOwners) {
    const QByteArray tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:3E82 00000000:0000 0A 00000000:00000000 00:00000000 00000000 65534        0 1 1\n"
        "   1: 00000000:076F 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 2 1\n"
        "   2: 0100007F:3E81 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000        0 3 1\n"
        "   3: broken\n";
    const QByteArray tcp6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
        "tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000000000000000000000000000:3E81 00000000000000000000000000000000:0000 0A 00000000:00000000 "
        "00:00000000 00000000   998        0 4 1\n"
        "   1: 0000000000000000FFFF00000100007F:3E80 00000000000000000000000000000000:0000 0A 00000000:00000000 "
        "00:00000000 00000000  1000        0 5 1\n"
        "   2: 00000000000000000000000001000000:3E7F 00000000000000000000000000000000:0000 0A 00000000:00000000 "
        "00:00000000 00000000     7        0 6 1\n"
        "   3: 0000000000000000FFFF00000100007F:3E81 0000000000000000FFFF00000100007F:D432 01 00000000:00000000 "
        "00:00000000 00000000     0        0 0 1\n";
    const QList<Trust::Socket> v4 = Trust::socketsFromProcNet(tcp);
    ASSERT_EQ(v4.size(), 3);  // the broken line is none
    EXPECT_EQ(v4[0].local, QHostAddress("127.0.0.1"));
    EXPECT_EQ(v4[0].localPort, 16002);
    EXPECT_EQ(v4[0].state, Trust::kListen);
    EXPECT_EQ(v4[0].uid, kStranger);
    EXPECT_EQ(v4[0].inode, 1u);
    EXPECT_EQ(v4[1].local, QHostAddress(QHostAddress::AnyIPv4));
    EXPECT_EQ(v4[1].localPort, 1903);
    EXPECT_EQ(v4[1].uid, 0u);
    // A connection: its remote end and its state.
    EXPECT_EQ(v4[2].localPort, 16001);
    EXPECT_EQ(v4[2].remote, QHostAddress("127.0.0.1"));
    EXPECT_EQ(v4[2].remotePort, 0xD431);
    EXPECT_EQ(v4[2].state, 0x01);
    EXPECT_EQ(v4[2].uid, 1000u);
    const QList<Trust::Socket> v6 = Trust::socketsFromProcNet(tcp6);
    ASSERT_EQ(v6.size(), 4);
    EXPECT_EQ(v6[0].local, QHostAddress(QHostAddress::AnyIPv6));
    EXPECT_EQ(v6[0].uid, 998u);
    // An IPv4-mapped address is the IPv4 one.
    EXPECT_EQ(v6[1].local, QHostAddress("127.0.0.1"));
    EXPECT_EQ(v6[1].localPort, 16000);
    EXPECT_EQ(v6[2].local, QHostAddress("::1"));
    EXPECT_EQ(v6[3].remote, QHostAddress("127.0.0.1"));
    EXPECT_EQ(v6[3].remotePort, 0xD432);
    EXPECT_EQ(v6[3].inode, 0u);
}

// The server's side of our connection from 127.0.0.1:50000 to 127.0.0.1:16001 decides, whoever else
// listens on the port.
TEST(LocalTrust, TheServersSideOfTheVeryConnectionIsWhatIsTrusted) {
    const QHostAddress lo("127.0.0.1");
    const Trust::Endpoint client{lo, 50000}, server{lo, 16001};
    const auto listening = [](const char* address, uint uid) {
        return Trust::Socket{QHostAddress(address), 16001, QHostAddress(QHostAddress::AnyIPv4), 0, Trust::kListen, uid, 7};
    };
    // The server's side: local end the server's, remote end ours.
    const auto taken = [&](uint uid, quint64 inode, int state = 0x01, const char* local = "127.0.0.1") {
        return Trust::Socket{QHostAddress(local), 16001, lo, 50000, state, uid, inode};
    };
    const Trust::Socket ours{lo, 50000, lo, 16001, 0x01, 1001, 9};
    struct Case {
        const char* what;
        QList<Trust::Socket> sockets;
        bool trusted;
        std::optional<uint> stranger;
        bool pending;
    };
    const std::optional<uint> none;
    const Case cases[] = {
        {"the server on every IPv4 address took it, another user listens on [::] for IPv6 only",
         {listening("0.0.0.0", 0), listening("::", kStranger), taken(0, 11), ours}, true, none, false},
        {"a server listening for both took it (an IPv4-mapped address)",
         {listening("::", 0), taken(0, 11, 0x01, "::ffff:127.0.0.1"), ours}, true, none, false},
        {"another user's server took it", {listening("127.0.0.1", kStranger), taken(kStranger, 11), ours}, false,
         kStranger, false},
        {"another user's, not taken yet, named by its listener",
         {listening("127.0.0.1", kStranger), taken(kStranger, 0), ours}, false, kStranger, false},
        {"not taken yet and named as root, where only trusted listeners could have it",
         {listening("0.0.0.0", 0), listening("::1", kStranger), taken(0, 0), ours}, true, none, false},
        {"not taken yet and named as root, where another user's listener could have it",
         {listening("0.0.0.0", 0), listening("::", kStranger), taken(0, 0), ours}, false, kStranger, true},
        {"not taken yet and named as root, with no listener left", {taken(0, 0), ours}, false, none, true},
        {"a waiting connection names its listener's owner", {listening("127.0.0.1", 0), taken(0, 0, Trust::kSynReceived), ours},
         true, none, false},
        {"only our own side", {listening("127.0.0.1", 0), ours}, false, none, false},
        {"another client's connection to the server",
         {listening("127.0.0.1", 0), Trust::Socket{lo, 16001, lo, 50001, 0x01, 0, 11}, ours}, false, none, false},
        {"an ended connection of the same ends", {listening("127.0.0.1", 0), taken(0, 0, Trust::kTimeWait), ours},
         false, none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Trust::PortCheck check = Trust::serverSide(c.sockets, client, server, accountsOf(1001));
        EXPECT_EQ(check.trusted, c.trusted);
        EXPECT_EQ(check.stranger, c.stranger);
        EXPECT_EQ(check.pending, c.pending);
    }
}

TEST(LocalTrust, APortIsTrustedWhenItsListenerIsAndOnlyWhenOneListens) {
    QTcpServer own;
    ASSERT_TRUE(own.listen(QHostAddress::LocalHost, 0));
    const Trust::PortCheck mine = Trust::checkPort(QHostAddress::LocalHost, own.serverPort());
    EXPECT_TRUE(mine.trusted);
    EXPECT_FALSE(mine.stranger.has_value());

    const quint16 closed = own.serverPort();
    own.close();
    const Trust::PortCheck nobodyThere = Trust::checkPort(QHostAddress::LocalHost, closed);
    EXPECT_FALSE(nobodyThere.trusted);
    EXPECT_FALSE(nobodyThere.stranger.has_value());

    if (::geteuid() != 0) GTEST_SKIP() << "needs root: a socket of another user";
    testenv::ForeignListener foreign(kStranger);
    ASSERT_NE(foreign.port(), 0);
    const Trust::PortCheck theirs = Trust::checkPort(QHostAddress::LocalHost, foreign.port());
    EXPECT_FALSE(theirs.trusted);
    EXPECT_EQ(theirs.stranger, std::optional<uint>(kStranger));
}

// ---- programs ---------------------------------------------------------------------------------------------

struct Tree {
    QTemporaryDir dir;
    QString path(const QString& relative) const { return dir.path() + "/" + relative; }
    void folder(const QString& relative, int mode = 0755) const {
        QDir().mkpath(path(relative));
        ::chmod(QFile::encodeName(path(relative)).constData(), mode_t(mode));
    }
    void program(const QString& relative, int mode = 0755) const {
        QFile f(path(relative));
        f.open(QIODevice::WriteOnly);
        f.close();
        ::chmod(QFile::encodeName(path(relative)).constData(), mode_t(mode));
    }
    void link(const QString& relative, const QString& target) const {
        QFile::link(target, path(relative));
    }
    void owner(const QString& relative, uint uid) const {
        ASSERT_EQ(::lchown(QFile::encodeName(path(relative)).constData(), uid_t(uid), gid_t(-1)), 0);
    }
    uint group(const QString& relative) const {
        struct stat st {};
        ::lstat(QFile::encodeName(path(relative)).constData(), &st);
        return uint(st.st_gid);
    }
};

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
    const auto own = [](const Tree& t) {
        t.folder("a/bin");
        t.program("a/bin/tool");
    };
    const std::optional<uint> none;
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
        if (c.needsRoot && !root) continue;
        Tree tree;
        ASSERT_TRUE(tree.dir.isValid());
        c.make(tree);
        const Trust::Accounts accounts =
            accountsOf(self, c.server, c.serverGroupIsOwn ? std::optional<uint>(tree.group("a/bin")) : std::nullopt);
        const std::optional<QString> why = Trust::programRefusal(tree.path(c.program), accounts);
        if (!c.refusal) {
            EXPECT_FALSE(why.has_value()) << why.value_or(QString()).toStdString();
        } else {
            ASSERT_TRUE(why.has_value());
            EXPECT_TRUE(why->startsWith(tree.path(c.refusal))) << why->toStdString();
        }
    }
    EXPECT_TRUE(Trust::programRefusal("relative/tool", accountsOf(self)).has_value());
}

}  // namespace
