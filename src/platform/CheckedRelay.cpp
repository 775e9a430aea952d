#include "platform/CheckedRelay.h"

#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace Platform {

namespace {

using Clock = std::chrono::steady_clock;
using LocalTrust::Endpoint;
using LocalTrust::PortCheck;

// The engine names its target at once; a client that takes longer is not the engine.
constexpr auto kHandshake = std::chrono::milliseconds(10000);
// Out of descriptors or memory: the connections waiting to be taken wait this long.
constexpr auto kTakePause = std::chrono::milliseconds(100);
// Connections taken in one turn of the loop, so that those already served are not kept waiting.
constexpr int kTakenPerTurn = 64;
constexpr size_t kBufferBytes = 64 * 1024;
// The longest greeting (255 methods) and request (a 255-byte name) are well below it.
constexpr qsizetype kHandshakeBytes = 1024;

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

QByteArray replyBytes(char code, const std::optional<Endpoint>& bound = std::nullopt) {
    QByteArray r(10, '\0');
    r[0] = kVersion;
    r[1] = code;
    r[3] = kIpv4;
    if (bound && bound->address.protocol() == QAbstractSocket::IPv4Protocol) {
        qToBigEndian(bound->address.toIPv4Address(), r.data() + 4);
        qToBigEndian(bound->port, r.data() + 8);
    }
    return r;
}

// The engine's request: the target it names, or the reply that refuses it, and how many bytes it took.
// Names are not looked up: only an address written as such can be the server's.
struct Request {
    std::optional<Endpoint> target;
    char refusal = kNotAllowed;
    qsizetype length = 0;
};

// None while more bytes are needed.
std::optional<Request> readRequest(const QByteArray& in) {
    Request r;
    if (!in.isEmpty() && uchar(in[0]) != uchar(kVersion)) return r;
    if (in.size() < 5) return std::nullopt;
    const char command = in[1], type = in[3];
    const qsizetype addressBytes = type == kIpv4 ? 4 : type == kIpv6 ? 16 : type == kName ? 1 + uchar(in[4]) : 0;
    if (addressBytes == 0) {
        r.refusal = kAddressNotSupported;
        return r;
    }
    if (in.size() < 4 + addressBytes + 2) return std::nullopt;
    const char* at = in.constData() + 4;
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
    r.length = 4 + addressBytes + 2;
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

// One connection of the engine's, from its first byte to its end.
struct Connection {
    enum class State {
        Owner,     // whose it is, asked of a checker
        Greeting,  // the methods the client offers
        Request,   // the target it names
        Checking,  // the connection to the target, made and checked by a checker
        Sending,   // an answer on its way, then `after`
        Carrying,  // both ways
    };
    enum class After { Request, Close, Carry };

    int client = -1;
    int server = -1;
    State state = State::Owner;
    After after = After::Close;
    Clock::time_point deadline;
    QByteArray in;   // received in the handshake and not yet read
    QByteArray out;  // to send before `after`
    std::unique_ptr<Flow> up, down;
    short clientEvents = 0, serverEvents = 0;  // what the last wait saw
    bool ended = false;
    bool reset = false;  // ended by a failure: the engine sees a reset, as it would from the server

    bool inHandshake() const {
        return state == State::Greeting || state == State::Request || state == State::Sending;
    }
};

bool transient(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// accept()'s errors that belong to the one connection taken (Linux passes on the network's), not to
// the listener.
bool connectionsOwn(int error) {
    switch (error) {
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
#ifdef ENONET
    case ENONET:
#endif
        return true;
    default: return false;
    }
}

bool outOfResources(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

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

struct CheckedRelay::Checks {
    // No target: whose the connection is; else the connection there, made and checked.
    struct Job {
        quint64 id = 0;
        int client = -1;
        std::optional<Endpoint> target;
    };
    struct Result {
        quint64 id = 0;
        bool connect = false;
        bool ours = false;
        LocalTrust::CheckedConnection server;
    };

    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Job> jobs;
    std::vector<Result> results;
    bool stopping = false;
};

CheckedRelay::CheckedRelay() : CheckedRelay(Limits{}) {}

CheckedRelay::CheckedRelay(Limits limits, ThreadMaker makeThread)
    : limits_(limits),
      makeThread_(makeThread ? std::move(makeThread)
                             : ThreadMaker([](std::function<void()> body) { return std::thread(std::move(body)); })),
      checks_(std::make_unique<Checks>()) {}

CheckedRelay::~CheckedRelay() { stop(); }

void CheckedRelay::stop() {
    {
        const std::lock_guard<std::mutex> lock(checks_->mutex);
        checks_->stopping = true;
    }
    checks_->ready.notify_all();
    if (stop_[1] >= 0) {
        const char end = 1;
        [[maybe_unused]] const ssize_t n = ::write(stop_[1], &end, 1);
    }
    if (loop_.joinable()) loop_.join();
    for (std::thread& checker : checkers_)
        if (checker.joinable()) checker.join();
    checkers_.clear();
    for (const Checks::Result& result : checks_->results)
        if (result.server.socket >= 0) ::close(result.server.socket);
    checks_->results.clear();
    for (int* fd : {&listener_, &stop_[0], &stop_[1], &wake_[0], &wake_[1]})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

bool CheckedRelay::start(QString* why) {
    const auto fail = [&](const QString& what) {
        if (why) *why = what;
        stop();
        return false;
    };
    const auto failed = [&](const char* what) {
        return fail(QStringLiteral("%1 (%2)").arg(QLatin1String(what), errorText(errno)));
    };
    if (!openPipe(stop_) || !openPipe(wake_)) return failed("no pipe");
    listener_ = openSocket(AF_INET);
    if (listener_ < 0) return failed("no socket");
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) return failed("cannot bind 127.0.0.1");
    if (::listen(listener_, 128) != 0) return failed("cannot listen on 127.0.0.1");
    const std::optional<Endpoint> ours = LocalTrust::localEnd(listener_);
    if (!ours) return failed("no port on 127.0.0.1");
    port_ = ours->port;
    // Every thread it will have, now: a connection that comes when the system has none to give is
    // served all the same.
    try {
        loop_ = makeThread_([this] { serve(); });
        for (int i = 0; i < std::max(1, limits_.checkers); ++i) {
            try {
                checkers_.push_back(makeThread_([this] { check(); }));
            } catch (const std::system_error&) {
                // Fewer checkers still check every connection, one after another.
                if (checkers_.empty()) throw;
                break;
            }
        }
    } catch (const std::system_error& e) {
        return fail(QStringLiteral("no thread for it (%1)").arg(QString::fromLocal8Bit(e.code().message().c_str())));
    }
    return true;
}

quint64 CheckedRelay::aim(const Endpoint& target, Refused refused, Failed failed) {
    const std::lock_guard<std::mutex> lock(aimMutex_);
    target_ = Endpoint{LocalTrust::withoutMapping(target.address), target.port};
    refused_ = std::move(refused);
    failed_ = std::move(failed);
    return ++ticket_;
}

void CheckedRelay::release(quint64 ticket) {
    const std::lock_guard<std::mutex> lock(aimMutex_);
    if (ticket != ticket_) return;
    target_.reset();
    refused_ = nullptr;
    failed_ = nullptr;
}

std::optional<Endpoint> CheckedRelay::target() {
    const std::lock_guard<std::mutex> lock(aimMutex_);
    return target_;
}

QString CheckedRelay::problem() const {
    const std::lock_guard<std::mutex> lock(problemMutex_);
    return problem_;
}

void CheckedRelay::report(const Endpoint& target, const PortCheck& check) {
    const std::lock_guard<std::mutex> lock(aimMutex_);
    if (target_ && refused_ && sameEnd(*target_, target)) refused_(check);
}

void CheckedRelay::fail(const QString& why) {
    const QString said = QStringLiteral("the relay for the web admin console stopped: %1").arg(why);
    {
        const std::lock_guard<std::mutex> lock(problemMutex_);
        if (!problem_.isEmpty()) return;
        problem_ = said;
    }
    const std::lock_guard<std::mutex> lock(aimMutex_);
    if (failed_) failed_(said);
}

void CheckedRelay::check() {
    for (;;) {
        Checks::Job job;
        {
            std::unique_lock<std::mutex> lock(checks_->mutex);
            checks_->ready.wait(lock, [this] { return checks_->stopping || !checks_->jobs.empty(); });
            if (checks_->stopping) return;
            job = checks_->jobs.front();
            checks_->jobs.pop_front();
        }
        Checks::Result result;
        result.id = job.id;
        if (job.target) {
            result.connect = true;
            // The connection to the server is ours, and checked before the engine hears of it: nothing
            // it sends can go out before.
            result.server = LocalTrust::connectChecked(job.target->address, job.target->port);
            // The page hears of a refusal before the engine fails the request.
            if (result.server.socket < 0) report(*job.target, result.server.check);
        } else {
            // Only the console's own user's connections (the engine's): no other user reaches anything
            // through it.
            const std::optional<Endpoint> peer = LocalTrust::remoteEnd(job.client), ours = LocalTrust::localEnd(job.client);
            result.ours = peer && ours && LocalTrust::peerOwner(*peer, *ours) == std::optional<uint>(uint(::geteuid()));
        }
        {
            const std::lock_guard<std::mutex> lock(checks_->mutex);
            if (checks_->stopping) {
                if (result.server.socket >= 0) ::close(result.server.socket);
                return;
            }
            checks_->results.push_back(std::move(result));
        }
        const char one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &one, 1);
    }
}

void CheckedRelay::serve() {
    std::map<quint64, Connection> connections;
    quint64 lastId = 0;
    // After the system ran out of descriptors or memory, connections are taken again from then on.
    std::optional<Clock::time_point> takeAgainAt;
    std::vector<pollfd> waits;
    std::vector<std::pair<Connection*, bool>> waitsFor;  // each wait's connection, and whether its server side
    bool failed = false;

    const auto ask = [this](Checks::Job job) {
        {
            const std::lock_guard<std::mutex> lock(checks_->mutex);
            checks_->jobs.push_back(std::move(job));
        }
        checks_->ready.notify_one();
    };
    // Sends what is due; then goes on to what comes after it.
    const auto flush = [](Connection& c) {
        while (!c.out.isEmpty()) {
            const long n = sendSome(c.client, c.out.constData(), c.out.size());
            if (n > 0) {
                c.out.remove(0, n);
            } else if (n < 0 && transient(errno)) {
                return;
            } else {
                c.ended = true;
                return;
            }
        }
        if (c.state != Connection::State::Sending) return;
        switch (c.after) {
        case Connection::After::Request: c.state = Connection::State::Request; break;
        case Connection::After::Close: c.ended = true; break;
        case Connection::After::Carry:
            c.state = Connection::State::Carrying;
            c.up = std::make_unique<Flow>(Flow{c.client, c.server});
            c.down = std::make_unique<Flow>(Flow{c.server, c.client});
            c.up->end = std::min(size_t(c.in.size()), kBufferBytes);
            std::copy(c.in.constData(), c.in.constData() + c.up->end, c.up->data.begin());
            c.in.clear();
            break;
        }
    };
    const auto answer = [&](Connection& c, const QByteArray& bytes, Connection::After after) {
        c.out += bytes;
        c.state = Connection::State::Sending;
        c.after = after;
        flush(c);
    };
    // What the client's handshake bytes so far lead to.
    const auto readHandshake = [&](Connection& c, quint64 id) {
        if (c.state == Connection::State::Greeting) {
            if (!c.in.isEmpty() && uchar(c.in[0]) != uchar(kVersion)) {
                c.ended = true;
                return;
            }
            if (c.in.size() < 2 || c.in.size() < 2 + uchar(c.in[1])) return;
            const bool noAuthentication = c.in.mid(2, uchar(c.in[1])).contains(kNoAuthentication);
            c.in.remove(0, 2 + uchar(c.in[1]));
            const char method[2] = {kVersion, noAuthentication ? kNoAuthentication : kNoMethod};
            answer(c, QByteArray(method, 2), noAuthentication ? Connection::After::Request : Connection::After::Close);
        }
        if (c.state != Connection::State::Request || c.ended) return;
        const std::optional<Request> request = readRequest(c.in);
        if (!request) return;
        c.in.remove(0, request->length);
        const std::optional<Endpoint> aimed = target();
        if (request->refusal != kSucceeded || !aimed || !sameEnd(*request->target, *aimed)) {
            answer(c, replyBytes(request->refusal != kSucceeded ? request->refusal : kNotAllowed),
                   Connection::After::Close);
            return;
        }
        c.state = Connection::State::Checking;
        ask({id, c.client, *aimed});
    };
    const auto carry = [](Connection& c) {
        Flow& up = *c.up;
        Flow& down = *c.down;
        const auto revents = [&](int fd) { return fd == c.client ? c.clientEvents : c.serverEvents; };
        for (Flow* f : {&up, &down}) {
            if ((revents(f->from) & (POLLIN | POLLHUP | POLLERR)) && !f->ended && f->end < f->data.size()) {
                const ssize_t n = ::recv(f->from, f->data.data() + f->end, f->data.size() - f->end, 0);
                if (n > 0) f->end += size_t(n);
                else if (n == 0) f->ended = true;
                else if (!transient(errno)) c.reset = true;
            }
            if ((revents(f->to) & (POLLOUT | POLLHUP | POLLERR)) && f->end > f->begin) {
                const long n = CheckedRelay::sendSome(f->to, f->data.data() + f->begin, f->end - f->begin);
                if (n > 0) f->begin += size_t(n);
                else if (n < 0 && !transient(errno)) c.reset = true;
                if (f->begin == f->end) f->begin = f->end = 0;
            }
            if (f->ended && f->begin == f->end && !f->shut) {
                ::shutdown(f->to, SHUT_WR);
                f->shut = true;
            }
        }
        c.ended = c.reset || (up.shut && down.shut);
    };
    // A side neither read nor written now is not watched: a closed one would wake the wait for nothing.
    const auto wanted = [](const Connection& c, int fd) {
        short events = 0;
        for (const Flow* f : {c.up.get(), c.down.get()}) {
            if (f->from == fd && !f->ended && f->end < f->data.size()) events |= POLLIN;
            if (f->to == fd && f->end > f->begin) events |= POLLOUT;
        }
        return events;
    };
    const auto take = [&](short listenerEvents) {
        for (int taken = 0; taken < kTakenPerTurn; ++taken) {
            const int client = takeConnection(listener_);
            if (client >= 0) {
                // One more than it serves at once is refused; the relay goes on.
                if (connections.size() >= limits_.connections) {
                    ::close(client);
                    continue;
                }
                Connection& c = connections[++lastId];
                c.client = client;
                ask({lastId, client, std::nullopt});
                continue;
            }
            const int error = errno;
            if (transient(error)) {
                if (error == EINTR) continue;
                // Nothing to take, though the wait said so: the listener itself failed.
                if (listenerEvents & (POLLERR | POLLHUP | POLLNVAL)) {
                    fail(QStringLiteral("its listener failed"));
                    failed = true;
                }
                return;
            }
            if (connectionsOwn(error)) continue;
            if (outOfResources(error)) {
                // The connection stays queued until some are free again.
                takeAgainAt = Clock::now() + kTakePause;
                return;
            }
            fail(QStringLiteral("its listener failed (%1)").arg(errorText(error)));
            failed = true;
            return;
        }
    };

    while (!failed) {
        const Clock::time_point now = Clock::now();
        if (takeAgainAt && now >= *takeAgainAt) takeAgainAt.reset();
        std::optional<Clock::time_point> wakeAt = takeAgainAt;
        waits.assign({{stop_[0], POLLIN, 0}, {wake_[0], POLLIN, 0}, {takeAgainAt ? -1 : listener_, POLLIN, 0}});
        waitsFor.clear();
        for (auto& [id, c] : connections) {
            c.clientEvents = c.serverEvents = 0;
            short client = 0, server = 0;
            switch (c.state) {
            case Connection::State::Greeting:
            case Connection::State::Request: client = POLLIN | (c.out.isEmpty() ? 0 : POLLOUT); break;
            case Connection::State::Sending: client = POLLOUT; break;
            case Connection::State::Carrying:
                client = wanted(c, c.client);
                server = wanted(c, c.server);
                break;
            case Connection::State::Owner:
            case Connection::State::Checking: break;
            }
            if (c.inHandshake()) wakeAt = wakeAt ? std::min(*wakeAt, c.deadline) : c.deadline;
            if (client) {
                waits.push_back({c.client, client, 0});
                waitsFor.emplace_back(&c, false);
            }
            if (server) {
                waits.push_back({c.server, server, 0});
                waitsFor.emplace_back(&c, true);
            }
        }
        int timeoutMs = -1;
        if (wakeAt)
            timeoutMs = int(std::clamp<long long>(
                std::chrono::ceil<std::chrono::milliseconds>(*wakeAt - now).count(), 0, 60000));
        if (::poll(waits.data(), nfds_t(waits.size()), timeoutMs) < 0) {
            if (errno == EINTR) continue;
            fail(QStringLiteral("it could not wait for connections (%1)").arg(errorText(errno)));
            break;
        }
        if (waits[0].revents) break;
        for (size_t i = 3; i < waits.size(); ++i) {
            Connection& c = *waitsFor[i - 3].first;
            (waitsFor[i - 3].second ? c.serverEvents : c.clientEvents) = waits[i].revents;
        }
        if (waits[1].revents) {
            char drained[64];
            while (::read(wake_[0], drained, sizeof drained) > 0) {}
            std::vector<Checks::Result> results;
            {
                const std::lock_guard<std::mutex> lock(checks_->mutex);
                results.swap(checks_->results);
            }
            for (Checks::Result& result : results) {
                const auto found = connections.find(result.id);
                if (found == connections.end()) {
                    if (result.server.socket >= 0) ::close(result.server.socket);
                    continue;
                }
                Connection& c = found->second;
                if (!result.connect) {
                    if (!result.ours) {
                        c.ended = true;
                        continue;
                    }
                    c.state = Connection::State::Greeting;
                    c.deadline = Clock::now() + kHandshake;
                } else if (result.server.socket < 0) {
                    answer(c, replyBytes(replyFor(result.server.check)), Connection::After::Close);
                } else {
                    c.server = result.server.socket;
                    answer(c, replyBytes(kSucceeded, LocalTrust::localEnd(c.server)), Connection::After::Carry);
                }
            }
        }
        if (waits[2].revents) take(waits[2].revents);
        for (auto& [id, each] : connections) {
            Connection& c = each;
            if (c.ended) continue;
            if (c.state == Connection::State::Carrying) {
                if (c.clientEvents || c.serverEvents) carry(c);
                continue;
            }
            if (!c.clientEvents) continue;
            if (c.clientEvents & POLLOUT) flush(c);
            const auto reading = [&c] {
                return !c.ended && (c.state == Connection::State::Greeting || c.state == Connection::State::Request);
            };
            if (reading() && (c.clientEvents & (POLLIN | POLLHUP | POLLERR))) {
                char buffer[512];
                const ssize_t got = ::recv(c.client, buffer, sizeof buffer, 0);
                if (got == 0 || (got < 0 && !transient(errno)) || c.in.size() + got > kHandshakeBytes) {
                    c.ended = true;
                    continue;
                }
                if (got > 0) c.in.append(buffer, got);
            }
            // Also what came with an earlier part, once the answer to that has gone.
            if (reading()) readHandshake(c, id);
        }
        const Clock::time_point after = Clock::now();
        for (auto c = connections.begin(); c != connections.end();) {
            if (!c->second.ended && c->second.inHandshake() && after >= c->second.deadline) c->second.ended = true;
            if (!c->second.ended) {
                ++c;
                continue;
            }
            if (c->second.reset) {
                const linger reset{1, 0};
                ::setsockopt(c->second.client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            }
            if (c->second.server >= 0) ::close(c->second.server);
            ::close(c->second.client);
            c = connections.erase(c);
        }
    }
    // The end (the relay's, or a failure): what is waiting for a check is not checked, and every
    // connection ends. The listener stays, so that its port stays the relay's.
    {
        const std::lock_guard<std::mutex> lock(checks_->mutex);
        checks_->jobs.clear();
    }
    for (auto& [id, c] : connections) {
        if (c.server >= 0) ::close(c.server);
        ::close(c.client);
    }
}

CheckedRelay* CheckedRelay::forProcess() {
    const std::lock_guard<std::mutex> lock(processMutex());
    return processRelay();
}

bool CheckedRelay::startForProcess(QString* why) {
    const std::lock_guard<std::mutex> lock(processMutex());
    if (processRelay()) return true;
    // Kept until the process ends: the engine was told of its port once and for all.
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

void CheckedRelay::stopForProcess() {
    CheckedRelay* relay = nullptr;
    {
        const std::lock_guard<std::mutex> lock(processMutex());
        relay = std::exchange(processRelay(), nullptr);
        if (relay && processProblemText().isEmpty())
            processProblemText() = QStringLiteral("the relay for the web admin console has stopped");
    }
    delete relay;
}

QString CheckedRelay::processProblem() {
    const std::lock_guard<std::mutex> lock(processMutex());
    return processRelay() ? processRelay()->problem() : processProblemText();
}

}  // namespace Platform
