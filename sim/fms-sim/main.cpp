// fms-sim: a stand-in for the local database server, for the demo and the end-to-end tests.
// See sim/README.md for the command line, the files under the root and the fault format.
#include "Faults.h"
#include "HttpServer.h"
#include "SimLogs.h"
#include "SimServer.h"
#include "SimState.h"
#include "StatsWriter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Self-pipe for signals: onSignal writes a byte to end 1, and a QSocketNotifier on end 0 turns it
// into event-loop work, since almost nothing else may run inside a signal handler. Both ends stay
// -1 until main makes the socketpair.
int signalPipe[2] = {-1, -1};

// Only write() is called, one of the few calls allowed in a signal handler. The byte's value
// carries no meaning, and a failed write is ignored.
void onSignal(int) {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &c, 1);
}

// Prints the message to stderr under the program name and returns 1, so main can end with return
// fail(...).
int fail(const QString& message) {
    fprintf(stderr, "fms-sim: %s\n", qPrintable(message));
    return 1;
}

// Creates the database files the state names, at their reported sizes (sparse, so they cost no space).
void createDatabaseFiles(const sim::ojson& state) {
    if (!state.contains("databases") || !state["databases"].is_array()) return;
    for (const auto& db : state["databases"]) {
        if (!db.is_object() || !db.value("folder", sim::ojson()).is_string() ||
            !db.value("filename", sim::ojson()).is_string())
            continue;
        // Folder and file name are joined with nothing between them, so folder must already end
        // with a separator.
        QString folder = QString::fromStdString(db["folder"].get<std::string>());
        QString file = folder + QString::fromStdString(db["filename"].get<std::string>());
        QDir().mkpath(folder);
        // Existing files are left as they are, so starting again on an old root keeps their
        // contents and sizes.
        if (QFile::exists(file)) continue;
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly)) continue;
        f.write("FMP12 simulated database\n");
        // The header is written first, then the length is set. A missing or non-integer size gives
        // 4096 bytes, and a size below the header's length cuts it, e.g. size 10 keeps its first
        // 10 bytes.
        f.resize(db.value("size", sim::ojson(0)).is_number_integer() ? db["size"].get<qint64>() : 4096);
    }
}

// Copies fmsadmin-sim from the simulator's own folder to paths.tool with mode 0755. The old copy
// is removed first because QFile::copy refuses to overwrite an existing file.
bool installTool(const sim::Paths& paths) {
    const QString source = QCoreApplication::applicationDirPath() + "/fmsadmin-sim";
    QFile::remove(paths.tool);
    if (!QFile::copy(source, paths.tool)) return false;
    return QFile::setPermissions(paths.tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                 QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                 QFile::ExeOther);
}

}  // namespace

int main(int argc, char** argv) {
    // A real server's folders and tool can be changed by their owner alone, whatever the umask of
    // whoever starts the simulator (a user's group may write by default on some systems).
    ::umask(022);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("fms-sim");

    QCommandLineParser parser;
    parser.setApplicationDescription("Database server simulator");
    parser.addHelpOption();
    QCommandLineOption root("root", "Root folder of the simulated server.", "dir");
    QCommandLineOption version("version", "Server version reported.", "version", "19.6.3");
    QCommandLineOption user("user", "Administrator account name.", "name", "admin");
    QCommandLineOption password("password", "Administrator account password.", "password", "pw");
    QCommandLineOption interval("interval", "Seconds between Stats.log lines.", "seconds", "30");
    QCommandLineOption infoPort("info-port", "Server-information port (0: any free port).", "port", "1895");
    QCommandLineOption adminPort("admin-port", "Admin API port (0: any free port).", "port", "16001");
    QCommandLineOption legacyPort("legacy-port", "Older admin API port (0: any free port).", "port", "16002");
    QCommandLineOption noStats("no-stats", "Start with statistics logging off and no Stats.log.");
    QCommandLineOption pathForm("path-form", "How folders are written in answers: filelinux (as the Linux server "
                                "does), filemac or plain.", "form", "filelinux");
    QCommandLineOption noLegacy("no-legacy-api", "Leave the older admin API's port closed, as on a server that "
                                "does not serve it.");
    QCommandLineOption listenAddress("listen-address", "The address every port is listened on (0.0.0.0: every "
                                     "IPv4 address, as a server open to the network).", "address", "127.0.0.1");
    parser.addOptions({root, version, user, password, interval, infoPort, adminPort, legacyPort, noStats, pathForm,
                       noLegacy, listenAddress});
    parser.process(app);

    if (!parser.isSet(root)) return fail("--root is required");
    const std::optional<sim::PathForm> form = sim::pathFormNamed(parser.value(pathForm));
    if (!form) return fail("--path-form must be plain, filelinux or filemac");
    bool ok = false;
    const int statsInterval = parser.value(interval).toInt(&ok);
    if (!ok || statsInterval < 1) return fail("--interval must be a whole number of seconds, 1 or more");
    // Port 0 passes through to listen(), which then picks a free port. Negative or non-numeric
    // values fail toUInt and end the run.
    quint16 ports[3];
    const QCommandLineOption* portOptions[3] = {&infoPort, &adminPort, &legacyPort};
    for (int i = 0; i < 3; ++i) {
        uint p = parser.value(*portOptions[i]).toUInt(&ok);
        if (!ok || p > 65535) return fail("invalid port " + parser.value(*portOptions[i]));
        ports[i] = quint16(p);
    }

    // Text that QHostAddress cannot parse gives a null address, and the simulator refuses to
    // start.
    const QHostAddress address(parser.value(listenAddress));
    if (address.isNull()) return fail("invalid address " + parser.value(listenAddress));

    const sim::Paths paths(parser.value(root));
    for (const QString& dir : {paths.install + "Database Server/bin", paths.databases, paths.logs})
        if (!QDir().mkpath(dir)) return fail("cannot create " + dir);

    const sim::Account account{parser.value(user), parser.value(password)};
    {
        // The lock covers loading, saving and seeding, so the fake tool cannot change the state
        // between them. It is released at the closing brace, before the tool is installed.
        sim::StateLock lock(paths);
        sim::ojson state = sim::loadState(paths);
        if (state.is_object()) {
            // An existing root keeps its state; the command line still sets version and account.
            state["version"] = parser.value(version).toStdString();
            sim::setAccount(state, account);
            // Only an --interval given explicitly overrides an existing state's interval; its
            // default of 30 is not forced on.
            if (parser.isSet(interval)) state["statistics"]["statsInterval"] = statsInterval;
        } else {
            // A root without a usable state starts fresh, with statistics on unless --no-stats is
            // set.
            state = sim::defaultState(paths, parser.value(version), account, statsInterval, !parser.isSet(noStats));
        }
        if (!sim::saveState(paths, state)) return fail("cannot write " + paths.state);
        createDatabaseFiles(state);
        sim::seedLogs(paths, state);
    }
    if (!installTool(paths)) return fail("cannot install the fake fmsadmin at " + paths.tool);

    // Declared before the three servers, so it outlives the handlers that capture it by reference.
    sim::SimServer sim(paths, *form);
    using Door = sim::SimServer::Door;
    sim::HttpServer info([&](const sim::HttpRequest& r) { return sim.handle(Door::Info, r); });
    sim::HttpServer admin([&](const sim::HttpRequest& r) { return sim.handle(Door::Admin, r); });
    sim::HttpServer legacy([&](const sim::HttpRequest& r) { return sim.handle(Door::Legacy, r); });
    sim::HttpServer* servers[3] = {&info, &admin, &legacy};
    // With --no-legacy-api the legacy server is built but never listens, and the ready line shows
    // its port as 0.
    const int listeners = parser.isSet(noLegacy) ? 2 : 3;
    for (int i = 0; i < listeners; ++i)
        if (!servers[i]->listen(address, ports[i]))
            return fail(QString("cannot listen on %1:%2: %3")
                            .arg(address.toString())
                            .arg(ports[i])
                            .arg(servers[i]->errorString()));

    // Its constructor starts a 100 ms timer, so Stats.log lines begin as soon as the event loop
    // runs.
    sim::StatsWriter stats(paths);

    // SIGTERM and SIGINT stop it as a server stops gracefully: its listeners close first, then its open
    // connections, whose requests stay unanswered; a "stop" fault may hold the second step. Then the event
    // loop ends, so everything closes cleanly.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return fail("socketpair failed");
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    // Closes the open connections of all three servers, then ends the event loop. It runs once per
    // stop: at once, when a held stop is released, or on a second signal.
    const auto finish = [&servers] {
        for (sim::HttpServer* s : servers) s->closeConnections();
        QCoreApplication::quit();
    };
    // Active only while a stop fault holds the shutdown, which is how a second signal is
    // recognised.
    QTimer gatePoll;
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char c = 0;
        // Drains the byte the handler wrote, so the notifier does not fire again for it.
        [[maybe_unused]] ssize_t n = ::read(signalPipe[0], &c, 1);
        // A second signal while the stop is held ends it at once.
        if (gatePoll.isActive()) {
            gatePoll.stop();
            finish();
            return;
        }
        for (sim::HttpServer* s : servers) s->stopListening();
        // Takes the pending stop fault, if any. An empty holdUntil means no hold, so connections
        // close at once.
        const sim::Fault held = sim::takeStopFault(paths);
        if (held.holdUntil.isEmpty()) {
            finish();
            return;
        }
        // The gate path is taken relative to the root. The deadline is created here, when the stop
        // begins, and is passed to every gateShut check.
        QObject::connect(&gatePoll, &QTimer::timeout, &app,
                         [&, gate = paths.root + "/" + held.holdUntil, limit = QDeadlineTimer(sim::kHoldLimitMs)] {
                             if (sim::gateShut(gate, paths.root, limit)) return;
                             gatePoll.stop();
                             finish();
                         });
        gatePoll.start(20);
    });
    // Handlers are installed only after the socketpair exists, so onSignal never writes to -1.
    // SA_RESTART resumes system calls that a signal interrupts.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    sim::appendEvent(paths, sim::loadState(paths), "Information", 4, "Database server started.");
    // Options given as port 0 show here as the port actually bound. stdout is flushed because on a
    // pipe it is buffered, and the line would otherwise reach a reader late.
    printf("fms-sim ready info=%u admin=%u legacy=%u\n", info.port(), admin.port(),
           listeners == 3 ? unsigned(legacy.port()) : 0u);
    fflush(stdout);
    return app.exec();
}
