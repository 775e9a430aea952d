#pragma once
#include "platform/LocalTrust.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Platform {

// A SOCKS5 relay on the loopback address, named in the web engine's switches before the engine starts,
// so that every connection the engine makes meets a check of its own. For each connection it opens the
// one to the server itself and checks that very connection (LocalTrust::connectChecked); only then does it
// tell the engine that it is connected, so not a byte goes out before the check passed. A request the
// engine sends again by itself goes out on a new connection, checked again. It leads to one place alone,
// the server's address and port (aimed at run time), takes connections from the console's own user
// alone, and runs on threads of its own, never the window's: one loop that serves every connection, and
// a fixed few that run the checks, all made as it starts. No connection makes a thread.
class CheckedRelay {
public:
    // Told, on a thread of the relay's, why a connection to the place it is aimed at was refused.
    using Refused = std::function<void(const LocalTrust::PortCheck&)>;
    // Told, on a thread of the relay's, that it takes no connection any more, and why.
    using Failed = std::function<void(const QString& why)>;
    // How it makes its threads (a test may refuse some); std::thread's own by default.
    using ThreadMaker = std::function<std::thread(std::function<void()>)>;

    struct Limits {
        // Connections served at once; one more is refused. Far above what the engine keeps open (six
        // connections to a server, and a few opened ahead).
        size_t connections = 256;
        // Threads that run the checks (each waits at most a moment for the server).
        int checkers = 4;
    };

    CheckedRelay();
    explicit CheckedRelay(Limits limits, ThreadMaker makeThread = {});
    // Every connection ends, and every thread of the relay's with it.
    ~CheckedRelay();
    CheckedRelay(const CheckedRelay&) = delete;
    CheckedRelay& operator=(const CheckedRelay&) = delete;

    // Listens on 127.0.0.1, on a free port, and makes its threads; false, saying why, when it cannot.
    bool start(QString* why);
    quint16 port() const { return port_; }
    // The socket it takes connections on.
    int listenerSocket() const { return listener_; }

    // Where it leads from now on, and whom to tell when a connection there is refused, or when the relay
    // stops taking connections (those calls must only queue: the relay waits for them). Any other target
    // is refused. The ticket ends it.
    quint64 aim(const LocalTrust::Endpoint& target, Refused refused, Failed failed = {});
    // Ends an aim that is still the latest: once this returns, neither of its calls is made again.
    void release(quint64 ticket);
    // Why it takes no connection any more; empty while it does. Its port stays its own, so that no other
    // program can take the engine's connections.
    QString problem() const;

    // The process's relay, started once before the web engine, which was told of it; null when it could
    // not start, and once stopped.
    static CheckedRelay* forProcess();
    static bool startForProcess(QString* why);
    // Ends the process's relay and its threads: before the program's statics go, which they read.
    static void stopForProcess();
    // Why the process has no relay, once it tried, or why it stopped taking connections.
    static QString processProblem();

    // The platform's part: a new socket, a connection taken and a pipe, each non-blocking and kept from
    // the programs the console starts (-1 or false when none could be made); a send that never raises a
    // signal, whoever closed the connection.
    static int openSocket(int family);
    static int takeConnection(int listener);
    static bool openPipe(int (&ends)[2]);
    static long sendSome(int socket, const char* data, unsigned long size);

private:
    // The checks asked for and their results, between the loop and the checkers.
    struct Checks;

    void serve();
    void check();
    void stop();
    // Tells the aim's holder of a refusal of `target`, while the relay is still aimed there.
    void report(const LocalTrust::Endpoint& target, const LocalTrust::PortCheck& check);
    // It takes no connection any more: says why, once.
    void fail(const QString& why);
    std::optional<LocalTrust::Endpoint> target();

    const Limits limits_;
    const ThreadMaker makeThread_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};  // written to once, at the end
    int wake_[2] = {-1, -1};  // a check ended
    quint16 port_ = 0;
    std::thread loop_;
    std::vector<std::thread> checkers_;

    std::unique_ptr<Checks> checks_;

    std::mutex aimMutex_;
    std::optional<LocalTrust::Endpoint> target_;
    Refused refused_;
    Failed failed_;
    quint64 ticket_ = 0;

    mutable std::mutex problemMutex_;
    QString problem_;
};

}  // namespace Platform
