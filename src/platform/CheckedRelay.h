#pragma once
#include "platform/LocalTrust.h"

#include <QString>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace Platform {

// A SOCKS5 relay on the loopback address, named in the web engine's switches before the engine starts,
// so that every connection the engine makes meets a check of its own. For each connection it opens the
// one to the server itself and checks that very connection (LocalTrust::connectChecked); only then does it
// tell the engine that it is connected, so not a byte goes out before the check passed. A request the
// engine sends again by itself goes out on a new connection, checked again. It leads to one place alone,
// the server's address and port (aimed at run time), takes connections from the console's own user
// alone, and runs on threads of its own, never the window's.
class CheckedRelay {
public:
    // Told, on a thread of the relay's, why a connection to the place it is aimed at was refused.
    using Refused = std::function<void(const LocalTrust::PortCheck&)>;

    CheckedRelay() = default;
    // Every connection ends, and every thread of the relay's with it.
    ~CheckedRelay();
    CheckedRelay(const CheckedRelay&) = delete;
    CheckedRelay& operator=(const CheckedRelay&) = delete;

    // Listens on 127.0.0.1, on a free port, from a thread of its own; false, saying why, when it cannot.
    bool start(QString* why);
    quint16 port() const { return port_; }

    // Where it leads from now on, and whom to tell when a connection there is refused (that call must only
    // queue: the relay waits for it). Any other target is refused. The ticket ends it.
    quint64 aim(const LocalTrust::Endpoint& target, Refused refused);
    // Ends an aim that is still the latest: once this returns, its `refused` is not called again.
    void release(quint64 ticket);

    // The process's relay, started once before the web engine, which was told of it; null when it could
    // not start.
    static CheckedRelay* forProcess();
    static bool startForProcess(QString* why);
    // Why the process has no relay, once it tried.
    static QString processProblem();

    // The platform's part: a new socket, a connection taken and a pipe, each non-blocking and kept from
    // the programs the console starts (-1 or false when none could be made); a send that never raises a
    // signal, whoever closed the connection.
    static int openSocket(int family);
    static int takeConnection(int listener);
    static bool openPipe(int (&ends)[2]);
    static long sendSome(int socket, const char* data, unsigned long size);

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void acceptLoop();
    void serve(int client);
    void reapWorkers(bool all);
    // Tells the aim's holder of a refusal of `target`, while the relay is still aimed there.
    void report(const LocalTrust::Endpoint& target, const LocalTrust::PortCheck& check);

    int listener_ = -1;
    int stop_[2] = {-1, -1};  // written to once, at the end: every wait of the relay's watches it
    quint16 port_ = 0;
    std::thread acceptor_;

    std::mutex aimMutex_;
    std::optional<LocalTrust::Endpoint> target_;
    Refused refused_;
    quint64 ticket_ = 0;

    std::mutex workersMutex_;
    std::list<Worker> workers_;
};

}  // namespace Platform
