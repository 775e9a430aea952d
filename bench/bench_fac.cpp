// The time a console page of 44 requests (the page, 20 scripts, 10 style sheets, 13 pictures) takes to load
// from a small server of the benchmark's own, on a thread of its own:
//   - consolePage: FAC as the console runs it (CTN_AdminModel::loadPage) until its completed document, each
//     load on a fresh session (the page's logout before it), so each opens its connections afresh;
//   - consoleReload/0: the loaded console page reloaded (its renderer running, its connections kept open by
//     the server: the checks are behind it, only the carrying counts);
//   - consoleReload/1: the same with the server closing every connection after its answer, so each of the
//     44 requests has a connection of its own (and, through the relay, a check of its own);
//   - pairedFirst, pairedReload/0, pairedReload/1: the same loads in two plain views of the engine alone,
//     one through the relay (the server at 127.0.0.1) and one past it (at 127.0.0.2, which the benchmark
//     names as not to go through it), taken in turns, so that both meet the same machine: the medians of
//     each and of their ratio are its counters (without a relay both go straight to the server).
//   QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 build/bench/bench_fac [benchmark flags]
// It uses nothing of the console but WebEngineSetup, the relay where the tree has one, and the page's
// constructor, viewer, loadPage, logout and viewerLoadFinished, so the same file builds against an earlier
// tree for a figure before a change.
#include <benchmark/benchmark.h>

#include "app/WebEngineSetup.h"
#include "pages/login/CTN_AdminModel.h"
#include "ui/AppContext.h"
#if __has_include("platform/CheckedRelay.h")
#include "platform/CheckedRelay.h"
#define QC_BENCH_RELAY 1
#endif

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The console page and what it asks for, as a server's web console serves them: scripts and style sheets
// of some size, small pictures.
std::map<std::string, std::pair<std::string, std::string>> consoleFiles() {
    std::map<std::string, std::pair<std::string, std::string>> files;
    std::string head, body;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "/admin-console/app" + std::to_string(i) + ".js";
        std::string script = "window.loaded" + std::to_string(i) + " = true;\n";
        while (script.size() < 20000) script += "// " + std::string(96, 'x') + "\n";
        files[name] = {"application/javascript", script};
        head += "<script src=\"" + name + "\"></script>\n";
    }
    for (int i = 0; i < 10; ++i) {
        const std::string name = "/admin-console/style" + std::to_string(i) + ".css";
        std::string css;
        while (css.size() < 4000) css += ".c" + std::to_string(css.size()) + " { color: #123456; margin: 1px; }\n";
        files[name] = {"text/css", css};
        head += "<link rel=\"stylesheet\" href=\"" + name + "\">\n";
    }
    for (int i = 0; i < 13; ++i) {
        const std::string name = "/admin-console/icon" + std::to_string(i) + ".svg";
        files[name] = {"image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                                        "<rect width=\"16\" height=\"16\" fill=\"#2f80ed\"/></svg>"};
        body += "<img src=\"" + name + "\" width=\"16\" height=\"16\">\n";
    }
    files["/admin-console/signin"] = {"text/html; charset=utf-8",
                                      "<!DOCTYPE html><html><head><title>Admin Console</title>\n" + head +
                                          "</head><body>\n" + body + "</body></html>\n"};
    return files;
}

// A small HTTP/1.1 server with keep-alive on a thread of its own, counting what it answered.
class ConsoleServer {
public:
    // On 127.0.0.1 and, on the same port, 127.0.0.2.
    ConsoleServer() : files_(consoleFiles()) {
        for (int i = 0; i < 2; ++i) {
            fd_[i] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK + quint32(i));
            a.sin_port = htons(port_);
            socklen_t length = sizeof a;
            if (fd_[i] < 0 || ::bind(fd_[i], reinterpret_cast<sockaddr*>(&a), length) != 0 || ::listen(fd_[i], 128) != 0 ||
                ::getsockname(fd_[i], reinterpret_cast<sockaddr*>(&a), &length) != 0) {
                port_ = 0;
                return;
            }
            port_ = ntohs(a.sin_port);
        }
        if (::pipe(stop_) != 0) return;
        thread_ = std::thread([this] { serve(); });
    }
    ~ConsoleServer() {
        if (thread_.joinable()) {
            [[maybe_unused]] ssize_t n = ::write(stop_[1], "x", 1);
            thread_.join();
        }
        for (const int fd : {fd_[0], fd_[1], stop_[0], stop_[1]})
            if (fd >= 0) ::close(fd);
    }
    quint16 port() const { return port_; }
    long answered() const { return answered_.load(); }
    // Every answer closes its connection.
    void closeEach(bool on) { closeEach_ = on; }

private:
    struct Connection {
        int fd;
        std::string in, out;
        bool closing = false;
    };

    void serve() {
        std::vector<Connection> open;
        for (;;) {
            std::vector<pollfd> p{{stop_[0], POLLIN, 0}, {fd_[0], POLLIN, 0}, {fd_[1], POLLIN, 0}};
            for (const Connection& c : open) p.push_back({c.fd, short(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
            if (::poll(p.data(), p.size(), -1) < 0) continue;
            if (p[0].revents) break;
            for (int l = 1; l <= 2; ++l) {
                if (!(p[size_t(l)].revents & POLLIN)) continue;
                const int c = ::accept4(p[size_t(l)].fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (c >= 0) open.push_back({c, {}, {}});
            }
            for (size_t i = 0; i + 3 < p.size(); ++i) {
                Connection& c = open[i];
                const short r = p[i + 3].revents;
                if (r & (POLLIN | POLLHUP | POLLERR)) {
                    char buffer[16384];
                    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
                    if (n <= 0) {
                        ::close(c.fd);
                        c.fd = -1;
                        continue;
                    }
                    c.in.append(buffer, size_t(n));
                    for (size_t end; !c.closing && (end = c.in.find("\r\n\r\n")) != std::string::npos;
                         c.in.erase(0, end + 4)) {
                        c.out += answer(c.in.substr(0, end));
                        c.closing = closeEach_.load();
                    }
                }
                if ((r & POLLOUT) && !c.out.empty()) {
                    const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
                    if (n > 0) c.out.erase(0, size_t(n));
                    if (c.out.empty() && c.closing) {
                        ::close(c.fd);
                        c.fd = -1;
                    }
                }
            }
            std::erase_if(open, [](const Connection& c) { return c.fd < 0; });
        }
        for (const Connection& c : open) ::close(c.fd);
    }

    std::string answer(const std::string& head) {
        const size_t from = head.find(' ') + 1, to = head.find(' ', from);
        std::string path = head.substr(from, to - from);
        path = path.substr(0, path.find('?'));
        ++answered_;
        const auto file = files_.find(path);
        const std::string status = file == files_.end() ? "404 Not Found" : "200 OK";
        const std::string type = file == files_.end() ? "text/plain" : file->second.first;
        const std::string body = file == files_.end() ? "" : file->second.second;
        return "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nCache-Control: no-store\r\nConnection: " + (closeEach_ ? "close" : "keep-alive") + "\r\n\r\n" + body;
    }

    const std::map<std::string, std::pair<std::string, std::string>> files_;
    int fd_[2] = {-1, -1};
    int stop_[2] = {-1, -1};
    quint16 port_ = 0;
    std::thread thread_;
    std::atomic<long> answered_{0};
    std::atomic<bool> closeEach_{false};
};

ConsoleServer* gServer = nullptr;

// Runs the event loop until `done` or half a minute; false on the time-out.
bool waitFor(const bool& done) {
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(30000);
    while (!done && limit.isActive()) loop.processEvents(QEventLoop::WaitForMoreEvents);
    return done;
}

// Where the page loads: the console's FAC page, or a plain view of the engine's alone.
class Viewer {
public:
    virtual ~Viewer() = default;
    // A fresh session: no cookie, connection or renderer of an earlier one.
    virtual void fresh() = 0;
    // The first load of the session, or a reload, until its document completed.
    bool loadFirst() { return loaded([this] { first(); }); }
    bool reload() { return loaded([this] { view()->reload(); }); }

protected:
    virtual void first() = 0;
    virtual QWebEngineView* view() = 0;
    void ended(bool ok) {
        done_ = true;
        ok_ = ok;
    }

private:
    bool loaded(const std::function<void()>& start) {
        done_ = ok_ = false;
        start();
        return waitFor(done_) && ok_;
    }
    bool done_ = false, ok_ = false;
};

class ConsoleViewer : public Viewer {
public:
    ConsoleViewer() {
        context_.adminPort = gServer->port();
        page_ = std::make_unique<CTN_AdminModel>(context_);
        page_->resize(CTN_AdminModel::kDesignWidth, CTN_AdminModel::kDesignHeight);
        page_->show();
        QObject::connect(page_.get(), &CTN_AdminModel::viewerLoadFinished, [this](bool ok) { ended(ok); });
    }
    void fresh() override { page_->logout(); }

protected:
    void first() override { page_->loadPage(); }
    QWebEngineView* view() override { return page_->HTML_Admin; }

private:
    AppContext context_;
    std::unique_ptr<CTN_AdminModel> page_;
};

class PlainViewer : public Viewer {
public:
    explicit PlainViewer(const char* address = "127.0.0.1") : address_(QString::fromLatin1(address)) {
#ifdef QC_BENCH_RELAY
        // The relay leads where the console's page would aim it.
        if ((relay_ = Platform::CheckedRelay::forProcess()))
            ticket_ = relay_->aim({QHostAddress::LocalHost, gServer->port()}, [](const auto&) {});
#endif
    }
    ~PlainViewer() override {
        delete view_;
        delete profile_;
#ifdef QC_BENCH_RELAY
        if (relay_) relay_->release(ticket_);
#endif
    }
    void fresh() override {
        delete view_;
        delete profile_;
        profile_ = new QWebEngineProfile;
        view_ = new QWebEngineView;
        view_->setPage(new QWebEnginePage(profile_, view_));
        view_->resize(CTN_AdminModel::kDesignWidth, CTN_AdminModel::kDesignHeight);
        view_->show();
        QObject::connect(view_, &QWebEngineView::loadFinished, [this](bool ok) { ended(ok); });
    }

protected:
    void first() override {
        view_->load(QUrl(QStringLiteral("http://%1:%2/admin-console/signin").arg(address_).arg(gServer->port())));
    }
    QWebEngineView* view() override { return view_; }

private:
    QString address_;
    QWebEngineProfile* profile_ = nullptr;
    QWebEngineView* view_ = nullptr;
#ifdef QC_BENCH_RELAY
    Platform::CheckedRelay* relay_ = nullptr;
    quint64 ticket_ = 0;
#endif
};

// FAC on a fresh session, again and again (the session's making not timed).
void consolePage(benchmark::State& state) {
    ConsoleViewer viewer;
    const long before = gServer->answered();
    for (auto _ : state) {
        state.PauseTiming();
        viewer.fresh();
        state.ResumeTiming();
        if (!viewer.loadFirst()) {
            state.SkipWithError("the page did not load");
            return;
        }
    }
    state.counters["requests"] = benchmark::Counter(double(gServer->answered() - before), benchmark::Counter::kAvgIterations);
}

// The loaded console page reloaded; with range(0), the server closes every connection after its answer.
void consoleReload(benchmark::State& state) {
    ConsoleViewer viewer;
    viewer.fresh();
    if (!viewer.loadFirst()) {
        state.SkipWithError("the page did not load");
        return;
    }
    gServer->closeEach(state.range(0) != 0);
    const long before = gServer->answered();
    for (auto _ : state) {
        if (!viewer.reload()) {
            state.SkipWithError("the page did not load again");
            break;
        }
    }
    gServer->closeEach(false);
    state.counters["requests"] = benchmark::Counter(double(gServer->answered() - before), benchmark::Counter::kAvgIterations);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A load through the relay and the same past it, in turns: range(0) -1 for first loads of fresh sessions,
// else reloads (1: the server closing every connection). The time counted is both loads'.
void paired(benchmark::State& state) {
    PlainViewer through("127.0.0.1"), past("127.0.0.2");
    const bool firstLoads = state.range(0) < 0;
    if (!firstLoads) {
        through.fresh();
        past.fresh();
        if (!through.loadFirst() || !past.loadFirst()) {
            state.SkipWithError("the page did not load");
            return;
        }
        gServer->closeEach(state.range(0) != 0);
    }
    std::vector<double> relayed, direct, ratios;
    bool turn = false;
    for (auto _ : state) {
        double ms[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            const bool relay = (k == 0) != turn;
            PlainViewer& v = relay ? through : past;
            if (firstLoads) {
                state.PauseTiming();
                v.fresh();
                state.ResumeTiming();
            }
            QElapsedTimer t;
            t.start();
            if (!(firstLoads ? v.loadFirst() : v.reload())) {
                state.SkipWithError("the page did not load");
                gServer->closeEach(false);
                return;
            }
            ms[relay ? 0 : 1] = double(t.nsecsElapsed()) / 1e6;
        }
        turn = !turn;
        relayed.push_back(ms[0]);
        direct.push_back(ms[1]);
        ratios.push_back(ms[0] / ms[1]);
    }
    gServer->closeEach(false);
    state.counters["relay_ms"] = median(relayed);
    state.counters["direct_ms"] = median(direct);
    state.counters["ratio"] = median(ratios);
}

}  // namespace

BENCHMARK(consolePage)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(consoleReload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(paired)->Name("pairedFirst")->Arg(-1)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(paired)->Name("pairedReload")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(60);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    WebEngineSetup::beforeApplication();
    // 127.0.0.2 goes past the relay, where there is one: the paired cases' other way.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags.replace("--proxy-bypass-list=<-loopback>", "--proxy-bypass-list=<-loopback>;127.0.0.2");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    gServer = new ConsoleServer;
    if (gServer->port() == 0) {
        std::fprintf(stderr, "bench_fac: no server on 127.0.0.1 and 127.0.0.2\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    delete gServer;
    benchmark::Shutdown();
    return 0;
}
