#include "platform/CheckedRelay.h"

#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace Platform {

namespace {

using Clock = std::chrono::steady_clock;
using LocalTrust::Endpoint;
using LocalTrust::PortCheck;

// The engine names its target at once; a client that takes longer is not the engine.
constexpr int kHandshakeMs = 10000;
// Far above what the engine keeps open (six connections to a server, and a few opened ahead).
constexpr size_t kMaxConnections = 256;
constexpr size_t kBufferBytes = 64 * 1024;

// SOCKS5 (RFC 1928): its version, the one method offered (none: only the console's own user may connect
// at all), CONNECT, the address types, and the replies used.
constexpr char kVersion = 5, kNoAuthentication = 0, kConnect = 1;
constexpr char kIpv4 = 1, kName = 3, kIpv6 = 4;
constexpr char kNoMethod = char(0xFF);
enum Reply : char {
    kSucceeded = 0,
    kNotAllowed = 2,
    kHostUnreachable = 4,
    kRefused = 5,
    kCommandNotSupported = 7,
    kAddressNotSupported = 8,
};

// What a failed check answers the engine; the page says why in its own words.
char replyFor(const PortCheck& check) {
    if (check.stranger) return kNotAllowed;
    switch (check.reason) {
    case PortCheck::Reason::NothingListens: return kRefused;
    case PortCheck::Reason::NotTaken: return kHostUnreachable;
    default: return kNotAllowed;
    }
}

bool sameEnd(const Endpoint& a, const Endpoint& b) {
    return a.port == b.port && LocalTrust::withoutMapping(a.address) == LocalTrust::withoutMapping(b.address);
}

// The engine's side of one connection until the relay has answered its request: every wait bounded,
// and ended by the relay's end.
class Handshake {
public:
    Handshake(int client, int stop) : client_(client), stop_(stop), deadline_(Clock::now() + std::chrono::milliseconds(kHandshakeMs)) {}

    // At least `n` bytes received.
    bool need(qsizetype n) {
        char buffer[512];
        while (in.size() < n) {
            if (!wait(POLLIN)) return false;
            const ssize_t got = ::recv(client_, buffer, sizeof buffer, 0);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return false;
            if (got > 0) in.append(buffer, got);
        }
        return true;
    }
    bool send(const QByteArray& bytes) {
        for (qsizetype sent = 0; sent < bytes.size();) {
            const long n = CheckedRelay::sendSome(client_, bytes.constData() + sent, bytes.size() - sent);
            if (n > 0) sent += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
            else if (!wait(POLLOUT)) return false;
        }
        return true;
    }
    bool reply(char code, const std::optional<Endpoint>& bound = std::nullopt) {
        QByteArray r(10, '\0');
        r[0] = kVersion;
        r[1] = code;
        r[3] = kIpv4;
        if (bound && bound->address.protocol() == QAbstractSocket::IPv4Protocol) {
            qToBigEndian(bound->address.toIPv4Address(), r.data() + 4);
            qToBigEndian(bound->port, r.data() + 8);
        }
        return send(r);
    }
    uchar at(qsizetype i) const { return uchar(in.at(i)); }

    QByteArray in;  // received and not yet read

private:
    bool wait(short events) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p[2] = {{client_, events, 0}, {stop_, POLLIN, 0}};
            const int ready = ::poll(p, 2, int(left));
            if (ready < 0 && errno == EINTR) continue;
            return ready > 0 && p[1].revents == 0 && (p[0].revents & (events | POLLHUP | POLLERR));
        }
    }

    int client_;
    int stop_;
    Clock::time_point deadline_;
};

// The engine's request: the target it names, or the reply that refuses it. Names are not looked up:
// only an address written as such can be the server's.
struct Request {
    std::optional<Endpoint> target;
    char refusal = kSucceeded;
};

Request readRequest(Handshake& h) {
    Request r;
    r.refusal = kNotAllowed;
    if (!h.need(5) || h.at(0) != uchar(kVersion)) return r;
    const char command = char(h.at(1)), type = char(h.at(3));
    const qsizetype addressBytes = type == kIpv4 ? 4 : type == kIpv6 ? 16 : type == kName ? 1 + h.at(4) : 0;
    if (addressBytes == 0) {
        r.refusal = kAddressNotSupported;
        return r;
    }
    if (!h.need(4 + addressBytes + 2)) return r;
    const char* at = h.in.constData() + 4;
    QHostAddress address;
    if (type == kIpv4) {
        address = QHostAddress(qFromBigEndian<quint32>(at));
    } else if (type == kIpv6) {
        Q_IPV6ADDR bytes;
        std::copy(at, at + 16, reinterpret_cast<char*>(bytes.c));
        address = QHostAddress(bytes);
    } else {
        address = QHostAddress(QString::fromLatin1(at + 1, addressBytes - 1));
    }
    const quint16 port = qFromBigEndian<quint16>(at + addressBytes);
    h.in.remove(0, 4 + addressBytes + 2);
    if (command != kConnect) {
        r.refusal = kCommandNotSupported;
        return r;
    }
    if (address.isNull()) return r;
    r.target = Endpoint{address, port};
    r.refusal = kSucceeded;
    return r;
}

// One way of a relayed connection.
struct Flow {
    int from;
    int to;
    std::vector<char> data = std::vector<char>(kBufferBytes);
    size_t begin = 0, end = 0;
    bool ended = false;  // `from` sends no more
    bool shut = false;   // and `to` has been told so
};

// Carries the bytes both ways until both ways have ended; a failure on either side ends both at once, and
// the engine's side sees it as a reset, as it would from the server.
void carry(int client, int server, const QByteArray& early, int stop) {
    Flow up{client, server}, down{server, client};
    const size_t first = std::min(size_t(early.size()), kBufferBytes);
    std::copy(early.constData(), early.constData() + first, up.data.begin());
    up.end = first;
    bool failed = false;
    const auto wanted = [&](int fd) {
        short events = 0;
        for (const Flow* f : {&up, &down}) {
            if (f->from == fd && !f->ended && f->end < f->data.size()) events |= POLLIN;
            if (f->to == fd && f->end > f->begin) events |= POLLOUT;
        }
        return events;
    };
    while (!failed && !(up.shut && down.shut)) {
        pollfd p[3] = {{client, wanted(client), 0}, {server, wanted(server), 0}, {stop, POLLIN, 0}};
        // A side neither read nor written now is not watched: a closed one would wake the wait for nothing.
        for (int i = 0; i < 2; ++i)
            if (p[i].events == 0) p[i].fd = -1;
        if (::poll(p, 3, -1) < 0) {
            if (errno == EINTR) continue;
            failed = true;
            break;
        }
        if (p[2].revents) {
            failed = true;
            break;
        }
        const auto revents = [&](int fd) { return fd == client ? p[0].revents : p[1].revents; };
        for (Flow* f : {&up, &down}) {
            if ((revents(f->from) & (POLLIN | POLLHUP | POLLERR)) && !f->ended && f->end < f->data.size()) {
                const ssize_t n = ::recv(f->from, f->data.data() + f->end, f->data.size() - f->end, 0);
                if (n > 0) f->end += size_t(n);
                else if (n == 0) f->ended = true;
                else if (errno != EAGAIN && errno != EINTR) failed = true;
            }
            if ((revents(f->to) & (POLLOUT | POLLHUP | POLLERR)) && f->end > f->begin) {
                const long n = CheckedRelay::sendSome(f->to, f->data.data() + f->begin, f->end - f->begin);
                if (n > 0) f->begin += size_t(n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR) failed = true;
                if (f->begin == f->end) f->begin = f->end = 0;
            }
            if (f->ended && f->begin == f->end && !f->shut) {
                ::shutdown(f->to, SHUT_WR);
                f->shut = true;
            }
        }
    }
    if (failed) {
        const linger reset{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    ::close(server);
}

std::mutex& processMutex() {
    static std::mutex m;
    return m;
}
CheckedRelay*& processRelay() {
    static CheckedRelay* relay = nullptr;
    return relay;
}
QString& processProblemText() {
    static QString why;
    return why;
}

}  // namespace

CheckedRelay::~CheckedRelay() {
    if (stop_[1] >= 0) {
        const char end = 1;
        [[maybe_unused]] const ssize_t n = ::write(stop_[1], &end, 1);
    }
    if (acceptor_.joinable()) acceptor_.join();
    reapWorkers(true);
    for (const int fd : {listener_, stop_[0], stop_[1]})
        if (fd >= 0) ::close(fd);
}

bool CheckedRelay::start(QString* why) {
    const auto fail = [&](const char* what) {
        if (why) *why = QStringLiteral("%1 (%2)").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    if (!openPipe(stop_)) return fail("no pipe");
    listener_ = openSocket(AF_INET);
    if (listener_ < 0) return fail("no socket");
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) return fail("cannot bind 127.0.0.1");
    if (::listen(listener_, 128) != 0) return fail("cannot listen on 127.0.0.1");
    const std::optional<Endpoint> ours = LocalTrust::localEnd(listener_);
    if (!ours) return fail("no port on 127.0.0.1");
    port_ = ours->port;
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

quint64 CheckedRelay::aim(const Endpoint& target, Refused refused) {
    const std::lock_guard<std::mutex> lock(aimMutex_);
    target_ = Endpoint{LocalTrust::withoutMapping(target.address), target.port};
    refused_ = std::move(refused);
    return ++ticket_;
}

void CheckedRelay::release(quint64 ticket) {
    const std::lock_guard<std::mutex> lock(aimMutex_);
    if (ticket != ticket_) return;
    target_.reset();
    refused_ = nullptr;
}

void CheckedRelay::report(const Endpoint& target, const PortCheck& check) {
    const std::lock_guard<std::mutex> lock(aimMutex_);
    if (target_ && refused_ && sameEnd(*target_, target)) refused_(check);
}

void CheckedRelay::acceptLoop() {
    for (;;) {
        pollfd p[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        const int client = takeConnection(listener_);
        if (client < 0) {
            // Out of descriptors: the waiting connection stays until some are free again.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                pollfd end{stop_[0], POLLIN, 0};
                ::poll(&end, 1, 100);
            }
            continue;
        }
        reapWorkers(false);
        const std::lock_guard<std::mutex> lock(workersMutex_);
        if (workers_.size() >= kMaxConnections) {
            ::close(client);
            continue;
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        workers_.push_back({std::thread([this, client, done] {
                                serve(client);
                                done->store(true);
                            }),
                            done});
    }
}

void CheckedRelay::reapWorkers(bool all) {
    std::list<Worker> ended;
    {
        const std::lock_guard<std::mutex> lock(workersMutex_);
        for (auto w = workers_.begin(); w != workers_.end();) {
            if (all || w->done->load())
                ended.splice(ended.end(), workers_, w++);
            else
                ++w;
        }
    }
    for (Worker& w : ended) w.thread.join();
}

void CheckedRelay::serve(int client) {
    // Only the console's own user's connections (the engine's): no other user reaches anything through it.
    const std::optional<Endpoint> peer = LocalTrust::remoteEnd(client), ours = LocalTrust::localEnd(client);
    if (!peer || !ours || LocalTrust::peerOwner(*peer, *ours) != std::optional<uint>(uint(::geteuid()))) {
        ::close(client);
        return;
    }
    Handshake h(client, stop_[0]);
    // The greeting: the methods the client offers.
    if (!h.need(2) || h.at(0) != uchar(kVersion) || !h.need(2 + h.at(1))) {
        ::close(client);
        return;
    }
    const bool noAuthentication = h.in.mid(2, h.at(1)).contains(kNoAuthentication);
    h.in.remove(0, 2 + h.at(1));
    const char method[2] = {kVersion, noAuthentication ? kNoAuthentication : kNoMethod};
    if (!h.send(QByteArray(method, 2)) || !noAuthentication) {
        ::close(client);
        return;
    }
    const Request request = readRequest(h);
    std::optional<Endpoint> target;
    {
        const std::lock_guard<std::mutex> lock(aimMutex_);
        target = target_;
    }
    if (request.refusal != kSucceeded || !target || !sameEnd(*request.target, *target)) {
        h.reply(request.refusal != kSucceeded ? request.refusal : kNotAllowed);
        ::close(client);
        return;
    }
    // The connection to the server is ours, and checked before the engine hears of it: nothing it sends
    // can go out before.
    const LocalTrust::CheckedConnection server = LocalTrust::connectChecked(target->address, target->port);
    if (server.socket < 0) {
        // The page hears of it before the engine fails the request.
        report(*target, server.check);
        h.reply(replyFor(server.check));
        ::close(client);
        return;
    }
    if (!h.reply(kSucceeded, LocalTrust::localEnd(server.socket))) {
        ::close(server.socket);
        ::close(client);
        return;
    }
    carry(client, server.socket, h.in, stop_[0]);
    ::close(client);
}

CheckedRelay* CheckedRelay::forProcess() {
    const std::lock_guard<std::mutex> lock(processMutex());
    return processRelay();
}

bool CheckedRelay::startForProcess(QString* why) {
    const std::lock_guard<std::mutex> lock(processMutex());
    if (processRelay()) return true;
    // Kept for the life of the process: the engine was told of its port once and for all.
    auto* relay = new CheckedRelay;
    QString problem;
    if (!relay->start(&problem)) {
        delete relay;
        processProblemText() = QStringLiteral("the relay for the web admin console could not start: %1").arg(problem);
        if (why) *why = processProblemText();
        return false;
    }
    processRelay() = relay;
    return true;
}

QString CheckedRelay::processProblem() {
    const std::lock_guard<std::mutex> lock(processMutex());
    return processProblemText();
}

}  // namespace Platform
