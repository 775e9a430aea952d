#include <gtest/gtest.h>

#include "ForeignListener.h"
#include "TestEnv.h"
#include "platform/CheckedRelay.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>
#include <QtEndian>

#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// The relay the web engine must use: a connection to the server's port is carried only once the relay's
// own connection there has passed its check, and nothing else is carried at all.
namespace {

namespace Trust = Platform::LocalTrust;
using Reason = Trust::PortCheck::Reason;

constexpr uint kStranger = 65534;

// What the relay told of its refusals.
struct Refusals {
    std::mutex mutex;
    std::vector<Trust::PortCheck> checks;
    Platform::CheckedRelay::Refused callback() {
        return [this](const Trust::PortCheck& check) {
            const std::lock_guard<std::mutex> lock(mutex);
            checks.push_back(check);
        };
    }
    std::vector<Trust::PortCheck> taken() {
        const std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(checks, {});
    }
};

// A SOCKS5 client of the relay's, as the engine speaks it; made as `uid`'s (a socket belongs to whoever
// made it, so another user's needs root).
class Client {
public:
    Client(quint16 relayPort, uint uid) {
        const int previous = ::setfsuid(uid_t(uid));
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::setfsuid(uid_t(previous));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(relayPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return connected_; }
    // Offers the one method the relay takes; true once the relay has answered with it.
    bool greeted() { return send(QByteArray("\x05\x01\x00", 3)) && read(2) == QByteArray("\x05\x00", 2); }

    // The relay's reply code to a request for `address`:`port` (type 1: an IPv4 address, 3: a name), or -1
    // when it closed the connection without one.
    int request(const QByteArray& address, quint16 port, char command = 1, char type = 1) {
        if (!send(QByteArray("\x05\x01\x00", 3))) return -1;
        const QByteArray method = read(2);
        if (method != QByteArray("\x05\x00", 2)) return -1;
        QByteArray r("\x05", 1);
        r += command;
        r += '\0';
        r += type;
        if (type == 3) r += char(address.size());
        r += address;
        char p[2];
        qToBigEndian(port, p);
        r += QByteArray(p, 2);
        if (!send(r)) return -1;
        const QByteArray reply = read(10);
        return reply.size() == 10 ? int(uchar(reply[1])) : -1;
    }
    bool send(const QByteArray& bytes) {
        return ::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // Up to `n` bytes, as they come within a few seconds; fewer when the relay closes.
    QByteArray read(int n) {
        QByteArray in;
        QDeadlineTimer deadline(testenv::scaled(5000));
        char buffer[256];
        while (in.size() < n && !deadline.hasExpired()) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(deadline.remainingTime())) != 1) break;
            const ssize_t got = ::recv(fd_, buffer, std::min<size_t>(sizeof buffer, size_t(n - in.size())), 0);
            if (got <= 0) break;
            in.append(buffer, got);
        }
        return in;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

QByteArray loopback(quint8 last = 1) { return QByteArray("\x7f\x00\x00", 3) + char(last); }

// A server's answer through the relay, once its check passed: the bytes go both ways.
TEST(CheckedRelay, CarriesBothWaysToTheServersPortOnceTheConnectionThereIsChecked) {
    Platform::CheckedRelay relay;
    QString why;
    ASSERT_TRUE(relay.start(&why)) << why.toStdString();
    const int serverFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    ASSERT_EQ(::bind(serverFd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(serverFd, 8), 0);
    ASSERT_EQ(::getsockname(serverFd, reinterpret_cast<sockaddr*>(&at), &length), 0);
    const quint16 serverPort = ntohs(at.sin_port);
    Refusals refusals;
    relay.aim({QHostAddress::LocalHost, serverPort}, refusals.callback());

    Client client(relay.port(), uint(::geteuid()));
    ASSERT_TRUE(client.connected());
    ASSERT_EQ(client.request(loopback(), serverPort), 0);
    const int taken = ::accept4(serverFd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(taken, 0);
    ASSERT_TRUE(client.send("GET / HTTP/1.1\r\n\r\n"));
    char buffer[64] = {};
    pollfd p{taken, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, testenv::scaled(5000)), 1);
    EXPECT_EQ(QByteArray(buffer, int(::recv(taken, buffer, sizeof buffer, 0))), "GET / HTTP/1.1\r\n\r\n");
    ASSERT_EQ(::send(taken, "HTTP/1.1 204 No Content\r\n\r\n", 27, MSG_NOSIGNAL), 27);
    EXPECT_EQ(client.read(27), "HTTP/1.1 204 No Content\r\n\r\n");
    // The server closes: so does the relay, towards the engine.
    ::close(taken);
    EXPECT_EQ(client.read(1), QByteArray());
    EXPECT_TRUE(refusals.taken().empty());
    ::close(serverFd);
}

// Whatever is asked of it but the aimed-at port, by whomever but the console's own user, or where the
// port's holder is not trusted: refused, and nothing reaches the target. A refusal at the server's port
// is told, with its reason, before the engine hears of it.
TEST(CheckedRelay, RefusesEveryOtherTargetClientAndHolder) {
    const uint self = uint(::geteuid());
    struct Case {
        const char* what;
        uint listener;         // whose listener stands at the target
        bool full;             // it takes no connection
        bool listening = true; // anything at all
        bool aimedThere = true;
        uint client = 0;       // whose the engine's side is; 0: the console's own user
        QByteArray address = loopback();
        char command = 1, type = 1;
        int reply;             // -1: closed without one
        bool told;
        std::optional<uint> stranger = std::nullopt;
        Reason reason = Reason::None;
        bool needsRoot = false;
    };
    const Case cases[] = {
        {"another port", self, false, true, false, 0, loopback(), 1, 1, 2, false},
        {"another address of this machine", self, false, true, true, 0, loopback(2), 1, 1, 2, false},
        {"a name, even for this machine", self, false, true, true, 0, "localhost", 1, 3, 2, false},
        {"an address written as a name", self, false, true, true, 0, "127.0.0.1", 1, 3, 0, false},
        {"a listener of its own instead of a connection", self, false, true, true, 0, loopback(), 2, 1, 7, false},
        {"UDP", self, false, true, true, 0, loopback(), 3, 1, 7, false},
        {"nothing listens", self, false, false, true, 0, loopback(), 1, 1, 5, true, std::nullopt,
         Reason::NothingListens},
        {"its own listener that takes no connection", self, true, true, true, 0, loopback(), 1, 1, 4, true,
         std::nullopt, Reason::NotTaken},
        {"another user's listener", kStranger, false, true, true, 0, loopback(), 1, 1, 2, true, kStranger,
         Reason::None, true},
        {"another user's listener that takes no connection", kStranger, true, true, true, 0, loopback(), 1, 1, 2,
         true, kStranger, Reason::None, true},
        {"another user's connection to the relay", self, false, true, true, kStranger, loopback(), 1, 1, -1, false,
         std::nullopt, Reason::None, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && self != 0) continue;  // a socket of another user needs root
        Platform::CheckedRelay relay;
        QString why;
        ASSERT_TRUE(relay.start(&why)) << why.toStdString();
        testenv::ForeignListener target(c.listener, testenv::ForeignListener::Where::Loopback, 0, 64);
        ASSERT_NE(target.port(), 0);
        if (c.full) ASSERT_TRUE(target.fill());
        testenv::ForeignListener elsewhere(self);
        quint16 port = target.port();
        if (!c.listening) {
            // A port that was free a moment ago and is closed again.
            testenv::ForeignListener probe(self);
            port = probe.port();
        }
        Refusals refusals;
        relay.aim({QHostAddress::LocalHost, c.aimedThere ? port : elsewhere.port()}, refusals.callback());
        Client client(relay.port(), c.client ? c.client : self);
        ASSERT_TRUE(client.connected());
        EXPECT_EQ(client.request(c.address, port, c.command, c.type), c.reply);
        // Whatever the engine would send next goes nowhere.
        client.send("GET / HTTP/1.1\r\nCookie: session=secret\r\n\r\n");
        const std::vector<Trust::PortCheck> told = refusals.taken();
        ASSERT_EQ(told.size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_FALSE(told[0].trusted);
            EXPECT_EQ(told[0].stranger, c.stranger);
            EXPECT_EQ(told[0].reason, c.reason);
        }
        if (c.reply == 0) continue;
        EXPECT_EQ(client.read(1), QByteArray());  // the relay closed
        EXPECT_TRUE(target.received().isEmpty()) << target.received().toStdString();
        // The relay's own connection, where it made one to check, is the only one the target met (a full
        // one's queue holds its own).
        if (!c.full) EXPECT_EQ(target.taken(), c.told && c.listening ? 1 : 0);
    }
}

// It serves only so many connections at once: one more is refused, closed without an answer, and the
// relay goes on serving once one of them has ended.
TEST(CheckedRelay, AConnectionBeyondItsLimitIsRefusedAndTheRelayGoesOn) {
    const uint self = uint(::geteuid());
    Platform::CheckedRelay::Limits limits;
    limits.connections = 2;
    Platform::CheckedRelay relay(limits);
    QString why;
    ASSERT_TRUE(relay.start(&why)) << why.toStdString();
    auto first = std::make_unique<Client>(relay.port(), self);
    Client second(relay.port(), self);
    ASSERT_TRUE(first->greeted());
    ASSERT_TRUE(second.greeted());
    Client third(relay.port(), self);
    ASSERT_TRUE(third.connected());
    EXPECT_FALSE(third.greeted());
    EXPECT_EQ(third.read(1), QByteArray());  // closed
    first.reset();
    // The relay takes the end of the first as it comes; until then, one more is refused as before.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Client(relay.port(), self).greeted(); }, testenv::scaled(10000)));
}

// A console whose user has no thread left to give (another user of the machine may have taken them
// all). The relay made every thread it has as it started, so a connection then makes none and is served;
// a relay that cannot make its threads says why; either way the program goes on.
TEST(CheckedRelay, WithNoThreadLeftAConnectionIsServedAndTheProgramGoesOn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the relay runs as a user of its own, its tasks limited";
    // A user no other process has, so the limit counts the relay's program alone.
    const uint user = 300000 + uint(::getpid()) % 100000;
    for (const QString when : {"after", "before"}) {
        SCOPED_TRACE(when.toStdString());
        QProcess program;
        program.start(QStringLiteral(QC_BUILD_DIR "/qc-relay-under-limit"), {QString::number(user), when});
        ASSERT_TRUE(program.waitForStarted(testenv::scaled(10000)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return program.canReadLine() || program.state() != QProcess::Running; },
                                    testenv::scaled(20000)));
        const QByteArray said = program.readLine().trimmed();
        if (when == QLatin1String("before")) {
            EXPECT_TRUE(said.startsWith("no relay: no thread for it (")) << said.toStdString();
        } else {
            ASSERT_TRUE(said.startsWith("started ")) << said.toStdString() << program.readAllStandardError().toStdString();
            const quint16 port = quint16(said.mid(8).toUInt());
            Client client(port, user);
            ASSERT_TRUE(client.connected());
            // Answered: refused, since it is aimed nowhere.
            EXPECT_EQ(client.request(loopback(), 1), 2);
        }
        // It lives on.
        program.write("still there\n");
        ASSERT_TRUE(QTest::qWaitFor([&] { return program.canReadLine() || program.state() != QProcess::Running; },
                                    testenv::scaled(20000)));
        EXPECT_EQ(program.readLine(), "still there\n");
        program.closeWriteChannel();
        ASSERT_TRUE(program.waitForFinished(testenv::scaled(20000)));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    }
}

// Its listener fails: the relay says why, to the holder of its aim and to whoever asks, and nothing
// connects there any more.
TEST(CheckedRelay, AFailedListenerIsSaidWithItsReason) {
    Platform::CheckedRelay relay;
    QString why;
    ASSERT_TRUE(relay.start(&why)) << why.toStdString();
    std::mutex mutex;
    std::vector<QString> failures;
    relay.aim({QHostAddress::LocalHost, 1}, {}, [&](const QString& failure) {
        const std::lock_guard<std::mutex> lock(mutex);
        failures.push_back(failure);
    });
    EXPECT_EQ(relay.problem(), "");
    ASSERT_EQ(::shutdown(relay.listenerSocket(), SHUT_RDWR), 0);
    const QString said = "the relay for the web admin console stopped: its listener failed (Invalid argument)";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !relay.problem().isEmpty(); }, testenv::scaled(10000)));
    EXPECT_EQ(relay.problem(), said);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(failures, std::vector<QString>{said});
    }
    EXPECT_FALSE(Client(relay.port(), uint(::geteuid())).greeted());
}

}  // namespace
