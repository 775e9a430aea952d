#include <gtest/gtest.h>

#include "ForeignListener.h"
#include "TestEnv.h"
#include "platform/CheckedRelay.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QtEndian>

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

}  // namespace
