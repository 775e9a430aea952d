// The cost of one trust check of a local port, as the web console's relay makes one for each connection
// it carries (Platform::LocalTrust::checkPort: a connection that sends nothing, and the system's word on
// whose the server's side of it is), against a listener of this process's that takes each connection:
//   - with the few sockets the machine has;
//   - with N sockets more held by another process (N/2 loopback connections it made to itself), or by
//     several where one may not open that many files (without CAP_SYS_RESOURCE, each stays within the
//     limit of open files).
//   build/bench/bench_trust [--sockets=100000] [benchmark flags]
// It uses nothing of the check but checkPort(address, port), so the same file builds against an earlier
// tree for a figure before a change.
#include <benchmark/benchmark.h>

#include "platform/LocalTrust.h"

#include <QHostAddress>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int gSockets = 100000;

// A loopback listener; port 0 takes any free one.
int listenOn(quint16 port, int backlog, quint16* bound) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    socklen_t length = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), length) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *bound = ntohs(a.sin_port);
    return fd;
}

// A server of this process's own: it takes each connection and keeps it open a while, as a server does
// while it answers (the check asks about it after the server may have taken it). A deep queue, so a
// taker held back on a busy machine never makes the system drop a connection.
class OwnServer {
public:
    OwnServer() {
        fd_ = listenOn(0, 4096, &port_);
        if (fd_ >= 0)
            taker_ = std::thread([this] {
                std::vector<int> open;
                for (int c; (c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0 || errno == EINTR;) {
                    if (c < 0) continue;
                    open.push_back(c);
                    // The checks are one at a time: those of the older connections have ended.
                    if (open.size() > 64) {
                        for (size_t i = 0; i < 32; ++i) ::close(open[i]);
                        open.erase(open.begin(), open.begin() + 32);
                    }
                }
                for (const int c : open) ::close(c);
            });
    }
    ~OwnServer() {
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);  // the taker's accept ends
        if (taker_.joinable()) taker_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    quint16 port() const { return port_; }

private:
    int fd_ = -1;
    quint16 port_ = 0;
    std::thread taker_;
};

// Other processes holding `sockets` TCP sockets in all: both ends of loopback connections to listeners
// of their own. One process holds them all where its limit of open files may be raised so far (root
// with CAP_SYS_RESOURCE); otherwise each holds as many as its limit allows.
class SocketHolder {
public:
    explicit SocketHolder(int sockets) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        const rlimit wanted{rlim_t(sockets) + 1024, rlim_t(sockets) + 1024};
        const bool raised = ::setrlimit(RLIMIT_NOFILE, &wanted) == 0;
        if (raised) ::setrlimit(RLIMIT_NOFILE, &limit);
        const int each = raised ? sockets : int(limit.rlim_max) - 1024;
        if (each < 2) return;
        ok_ = true;
        for (int left = sockets; left > 0 && ok_; left -= each) ok_ = spawn(std::min(left, each), raised);
        processes_ = int(children_.size());
    }
    ~SocketHolder() {
        for (const pid_t pid : children_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    bool ok() const { return ok_; }
    int processes() const { return processes_; }

private:
    bool spawn(int sockets, bool raise) {
        int ready[2];
        if (::pipe(ready) != 0) return false;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            const char answer = hold(sockets, raise) ? '1' : '0';
            (void)!::write(ready[1], &answer, 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        if (pid < 0) return false;
        children_.push_back(pid);
        char answer = '0';
        const bool held = ::read(ready[0], &answer, 1) == 1 && answer == '1';
        ::close(ready[0]);
        return held;
    }

    static bool hold(int sockets, bool raise) {
        const rlimit limit{rlim_t(sockets) + 1024, rlim_t(sockets) + 1024};
        if (raise && ::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            std::fprintf(stderr, "bench_trust: cannot open %d files: %s\n", sockets, std::strerror(errno));
            return false;
        }
        constexpr int kPerPort = 20000;
        const int connections = sockets / 2;
        std::vector<int> listeners;
        std::vector<quint16> ports;
        for (int made = 0; made < connections; made += kPerPort) {
            quint16 port = 0;
            const int l = listenOn(0, 4096, &port);
            if (l < 0) return false;
            listeners.push_back(l);
            ports.push_back(port);
        }
        for (int i = 0; i < connections; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(ports[size_t(i / kPerPort)]);
            if (c < 0 || ::connect(c, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
                ::accept4(listeners[size_t(i / kPerPort)], nullptr, nullptr, SOCK_CLOEXEC) < 0) {
                std::fprintf(stderr, "bench_trust: connection %d: %s\n", i, std::strerror(errno));
                return false;
            }
        }
        return true;
    }

    std::vector<pid_t> children_;
    int processes_ = 0;
    bool ok_ = false;
};

OwnServer* gServer = nullptr;
SocketHolder* gHolder = nullptr;

void check(benchmark::State& state) {
    if (!gServer || gServer->port() == 0) {
        state.SkipWithError("no listener");
        return;
    }
    for (auto _ : state) {
        const Platform::LocalTrust::PortCheck c = Platform::LocalTrust::checkPort(QHostAddress::LocalHost, gServer->port());
        if (!c.trusted) {
            state.SkipWithError("the own listener was not trusted");
            return;
        }
        benchmark::DoNotOptimize(c);
    }
}

void checkFewSockets(benchmark::State& state) { check(state); }

void checkManySockets(benchmark::State& state) {
    if (!gHolder) gHolder = new SocketHolder(gSockets);
    if (!gHolder->ok()) {
        state.SkipWithError("the other process could not hold its sockets");
        return;
    }
    state.SetLabel(std::to_string(gSockets) + " sockets of " + std::to_string(gHolder->processes()) +
                   (gHolder->processes() == 1 ? " other process" : " other processes"));
    check(state);
}

}  // namespace

BENCHMARK(checkFewSockets)->Unit(benchmark::kMicrosecond);
BENCHMARK(checkManySockets)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sockets=", 10) == 0)
            gSockets = std::atoi(argv[i] + 10);
        else
            rest.push_back(argv[i]);
    }
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    gServer = new OwnServer;
    benchmark::RunSpecifiedBenchmarks();
    delete gHolder;
    delete gServer;
    benchmark::Shutdown();
    return 0;
}
