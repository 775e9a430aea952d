// The fake fmsadmin: fms-sim copies it to "<root>/FileMaker Server/Database Server/bin/fmsadmin".
// It finds the simulator's root from its own location, checks the account, applies the command to the
// shared state, and records every run in <root>/fmsadmin.jsonl. See sim/README.md.
#include "Faults.h"
#include "SimLogs.h"
#include "SimState.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <poll.h>
#include <unistd.h>

#include <cstdio>

namespace {

using sim::ojson;

// Error numbers; the exit code is the number's low byte, as exit() would leave it.
constexpr int kBadAccount = 212;
constexpr int kBadParameter = 10001;
constexpr int kAlreadyInState = 10006;
constexpr int kNoSuchObject = 10007;
constexpr int kUnknownCommand = 11000;
// Used when the state cannot be read or the database server is stopped; it exits with 6.
constexpr int kHostUnreachable = 10502;

// Keeps the low byte: 10001 (0x2711) exits 17 and 11000 exits 248. A number whose low byte is
// zero, such as 256, exits 1, so an error never reads as success.
int exitCodeOf(int error) { return (error & 0xFF) ? (error & 0xFF) : 1; }

// One invocation of the tool. main and parse fill it, say accumulates output, and exit holds the
// status that main returns and records.
struct Run {
    QStringList argv;       // without argv[0]
    QStringList words;      // the command and its arguments, options removed
    QString user, password;
    bool hasUser = false, hasPassword = false, yes = false;
    QByteArray stdinData;
    QString output;
    int exit = 0;
};

void say(Run& run, const QString& line) { run.output += line + "\n"; }

// Prints the error line and sets the exit code in one step, so callers can return its result
// directly.
int error(Run& run, int number, const QString& text) {
    say(run, QString("Error: %1 (%2)").arg(number).arg(text));
    run.exit = exitCodeOf(number);
    return run.exit;
}

// Reads standard input only when something is there: a parent that leaves it open must not block us.
QByteArray readAvailableStdin() {
    QByteArray data;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    // Waits up to 50 ms for each chunk. Reading stops when nothing arrives in time, at end of
    // input (read returns 0, also after POLLHUP), on a read error, or when poll reports only other
    // events; what was read so far is kept.
    while (::poll(&p, 1, 50) > 0) {
        if (!(p.revents & (POLLIN | POLLHUP))) break;
        char buf[4096];
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) break;
        data.append(buf, n);
    }
    return data;
}

// <root> is four levels above the installed tool: <root>/FileMaker Server/Database Server/bin/fmsadmin.
QString rootFromExe() {
    // /proc/self/exe resolves to the real executable even when the tool is run through a symlink;
    // it exists only on Linux.
    QString exe = QFileInfo("/proc/self/exe").symLinkTarget();
    QDir d = QFileInfo(exe).dir();
    // Three cdUp steps from the bin folder reach the root, matching the installed path above.
    for (int i = 0; i < 3; ++i) d.cdUp();
    return d.absolutePath();
}

// Parses the options wherever they stand; returns an error number or 0.
int parse(Run& run) {
    const QStringList& a = run.argv;
    // Options may stand anywhere, e.g. 'stop -y server' gives words [stop, server] with yes set. A
    // lone '-' counts as a word.
    for (int i = 0; i < a.size(); ++i) {
        const QString& s = a[i];
        // Consumes the next argument as the option's value. At the end of the list there is none,
        // and the option is rejected.
        auto value = [&](QString& into, bool& seen) {
            if (i + 1 >= a.size()) return false;
            into = a[++i];
            seen = true;
            return true;
        };
        if (s == "-u" || s == "--username") {
            if (!value(run.user, run.hasUser)) return kBadParameter;
        } else if (s == "-p" || s == "--password") {
            if (!value(run.password, run.hasPassword)) return kBadParameter;
        } else if (s.startsWith("--username=")) {
            // 11 is the length of '--username=' (and of '--password=' below), so an empty value
            // after '=' still counts as given.
            run.user = s.mid(11), run.hasUser = true;
        } else if (s.startsWith("--password=")) {
            run.password = s.mid(11), run.hasPassword = true;
        } else if (s == "-y" || s == "--yes") {
            run.yes = true;
        } else if (s == "-f" || s == "--force") {
            // Accepted; the simulator never needs forcing.
        } else if (s.size() > 1 && s.startsWith('-')) {
            // Any other word starting with a dash is an unknown option and fails the whole run
            // with a bad-parameter error.
            return kBadParameter;
        } else {
            run.words << s;
        }
    }
    return 0;
}

const ojson& member(const ojson& o, const std::string& key) {
    static const ojson none;
    if (!o.is_object()) return none;
    auto it = o.find(key);
    return it == o.end() ? none : *it;
}

// Strings come out bare, null as an empty string, and anything else as its JSON text, e.g. 512 as
// '512' and true as 'true'.
QString str(const ojson& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_null()) return QString();
    return QString::fromStdString(v.dump());
}

QString componentName(const QString& key) {
    static const QHash<QString, QString> names{{"SERVER", "Database server"},
                                               {"ADMINSERVER", "Admin server"},
                                               {"HTTPSERVER", "HTTP server"},
                                               {"FMSE", "Script engine"},
                                               {"FMSIB", "Progressive backup"},
                                               {"XDBC", "ODBC/JDBC listener"},
                                               {"WPE", "Web publishing engine"},
                                               {"FMDAPI", "Data API engine"}};
    // An unknown key is shown as itself.
    return names.value(key, key);
}

// Without -y the question is printed and the answer is read from the stdin captured at start. 'y',
// 'Yes' or ' yes\n' confirm; empty input or anything else declines.
bool confirmed(Run& run, const QString& question) {
    if (run.yes) return true;
    say(run, question + " (y, n)");
    QByteArray answer = run.stdinData.trimmed().toLower();
    return answer.startsWith('y');
}

int serverCommand(Run& run, const sim::Paths& paths, ojson& state) {
    const QString verb = run.words[0].toUpper();
    if (run.words.size() != 2) return error(run, kBadParameter, "Invalid parameter");
    const QString what = run.words[1].toUpper();
    // The target must be SERVER or one of sim::componentKeys(); nothing is asked or changed
    // otherwise.
    if (what != "SERVER" && !sim::componentKeys().contains(what)) return error(run, kBadParameter, "Invalid parameter");
    const QString name = componentName(what);
    // Only STOP and RESTART ask first. A declined question exits 1 without changing the state,
    // because execute saves only on success.
    if (verb != "START" && !confirmed(run, QString("%1 %2?").arg(verb == "STOP" ? "Stop" : "Restart", name))) {
        say(run, "Command cancelled.");
        run.exit = 1;
        return run.exit;
    }
    // The database server's state is a boolean under server.running; a component's state is the
    // string RUNNING or STOPPED under components.
    auto isRunning = [&] {
        return what == "SERVER" ? member(member(state, "server"), "running") == true
                                : member(member(state, "components"), what.toStdString()) == "RUNNING";
    };
    auto setRunning = [&](bool on) {
        if (what == "SERVER")
            state["server"]["running"] = on;
        else
            state["components"][what.toStdString()] = on ? "RUNNING" : "STOPPED";
    };
    // The database server refuses a start or stop that changes nothing; a component takes it as done,
    // so a watchdog that starts engines blindly does not fail on a healthy server.
    if (verb == "START" && isRunning()) {
        if (what == "SERVER") return error(run, kAlreadyInState, name + " is already running");
        say(run, name + " is already running.");
        return 0;
    }
    if (verb == "STOP" && !isRunning()) {
        if (what == "SERVER") return error(run, kAlreadyInState, name + " is already stopped");
        say(run, name + " is already stopped.");
        return 0;
    }
    if (verb == "START") {
        setRunning(true);
        say(run, name + " started.");
        sim::appendEvent(paths, state, "Information", 4, name + " started.");
    } else if (verb == "STOP") {
        setRunning(false);
        say(run, name + " stopped.");
        sim::appendEvent(paths, state, "Information", 5, name + " stopped.");
    } else {
        // RESTART reports a stop and a start but only sets the target running, so a stopped target
        // ends up running.
        setRunning(true);
        say(run, name + " stopped.");
        say(run, name + " started.");
        sim::appendEvent(paths, state, "Information", 6, name + " restarted.");
    }
    return 0;
}

int getServerConfig(Run& run, ojson& state) {
    if (run.words.size() != 2 || run.words[1].toUpper() != "SERVERCONFIG")
        return error(run, kBadParameter, "Invalid parameter");
    // A missing member prints as an empty value, since str turns null into an empty string.
    // CacheFlushInterval is printed as 1 whatever the state holds.
    const ojson& g = member(member(state, "settings"), "general");
    const ojson& sec = member(member(state, "settings"), "security");
    const ojson& st = member(state, "statistics");
    auto line = [&](const QString& name, const QString& value, const QString& def) {
        say(run, QString("%1 = %2 [default: %3]").arg(name, value, def));
    };
    say(run, "Server Configuration:");
    line("CacheFlushInterval", "1", "1");
    line("CacheSize", str(member(g, "cacheSize")), "512");
    line("MaxFiles", str(member(g, "maxFiles")), "125");
    line("MaxProConnections", str(member(g, "maxProConnections")), "250");
    line("MaxPSOS", str(member(g, "maxPSOS")), "100");
    line("RequireSecureDB", str(member(sec, "requireSecureDB")), "false");
    line("StartupRestoration", str(member(g, "startupRestorationEnabled")), "true");
    line("LogSize", str(member(st, "logSize")), "40");
    line("StatsInterval", str(member(st, "statsInterval")), "30");
    line("ServerStatistics", member(st, "enabled") == true ? "on" : "off", "off");
    line("TopCallStatistics", member(st, "topCallEnabled") == true ? "on" : "off", "off");
    return 0;
}

int setServerConfig(Run& run, const sim::Paths& paths, ojson& state) {
    if (run.words.size() < 3 || run.words[1].toUpper() != "SERVERCONFIG")
        return error(run, kBadParameter, "Invalid parameter");
    struct Setting {
        const char* key;
        const char* label;
        int lo, hi, def;
    };
    // Only these two settings can be changed, each with its allowed range and the default shown in
    // the output.
    static const QHash<QString, Setting> known{{"STATSINTERVAL", {"statsInterval", "StatsInterval", 1, 1800, 30}},
                                               {"LOGSIZE", {"logSize", "LogSize", 1, 1000, 40}}};
    // Every word is checked before any change is made, so one bad word leaves the state untouched.
    QList<QPair<Setting, int>> changes;
    for (int i = 2; i < run.words.size(); ++i) {
        const QString w = run.words[i];
        const qsizetype eq = w.indexOf('=');
        // For example, 'statsinterval=60' gives the name STATSINTERVAL and the value '60'.
        const QString name = w.left(eq).toUpper(), value = eq < 0 ? QString() : w.mid(eq + 1);
        // eq < 0 (no '=') and eq == 0 (empty name, as in '=60') are both rejected, as is any name
        // not listed above.
        if (eq <= 0 || !known.contains(name)) return error(run, kBadParameter, "Invalid parameter: " + w);
        // At most nine digits keeps toInt within int range. A value with any non-digit becomes -1
        // and fails the range check, e.g. 'logsize=abc' or 'logsize=-5'; 'statsinterval=0' fails
        // as below 1.
        bool digits = !value.isEmpty() && value.size() <= 9 &&
                      std::all_of(value.begin(), value.end(), [](QChar c) { return c >= '0' && c <= '9'; });
        const Setting s = known.value(name);
        int n = digits ? value.toInt() : -1;
        if (n < s.lo || n > s.hi)
            return error(run, kBadParameter, QString("Invalid parameter: %1 must be %2 to %3").arg(s.label).arg(s.lo).arg(s.hi));
        changes.append({s, n});
    }
    // Changes apply in the order given. A setting named twice ends with its last value and logs an
    // event for each.
    for (const auto& [s, n] : changes) {
        state["statistics"][s.key] = n;
        say(run, QString("%1 = %2 [default: %3]").arg(s.label).arg(n).arg(s.def));
        sim::appendEvent(paths, state, "Information", 1010, QString("Server configuration changed: %1 = %2.").arg(s.label).arg(n));
    }
    return 0;
}

int switchStats(Run& run, const sim::Paths& paths, ojson& state) {
    if (run.words.size() != 2) return error(run, kBadParameter, "Invalid parameter");
    const bool on = run.words[0].toUpper() == "ENABLE";
    const QString what = run.words[1].toUpper();
    QString label;
    if (what == "SERVERSTATS") {
        state["statistics"]["enabled"] = on;
        label = "Server statistics logging";
        // Turning server statistics on also calls ensureStatsLog; turning it off leaves the
        // existing log in place.
        if (on) sim::ensureStatsLog(paths);
    } else if (what == "TOPCALLSTATS") {
        state["statistics"]["topCallEnabled"] = on;
        label = "Top call statistics logging";
    } else {
        return error(run, kBadParameter, "Invalid parameter");
    }
    say(run, QString("%1 %2.").arg(label, on ? "enabled" : "disabled"));
    sim::appendEvent(paths, state, "Information", 1010, QString("%1 %2.").arg(label, on ? "enabled" : "disabled"));
    return 0;
}

int verify(Run& run, const sim::Paths& paths, ojson& state) {
    // Verification needs the database server running; otherwise the run ends with 10502 (exit 6).
    if (member(member(state, "server"), "running") != true)
        return error(run, kHostUnreachable, "Host unreachable: the database server is not running");
    ojson& dbs = state["databases"];
    // A missing or malformed list is replaced by an empty one, which is saved if the command
    // succeeds.
    if (!dbs.is_array()) dbs = ojson::array();
    // Every named file must exist before any is verified.
    QList<int> chosen;
    const QStringList files = run.words.mid(1);
    for (const QString& f : files) {
        int found = -1;
        for (int i = 0; i < int(dbs.size()); ++i) {
            // A name matches the filename, or the filename cut at the extension section() looks
            // for, without regard to case. When several entries match, the last one wins.
            QString name = str(member(dbs[i], "filename"));
            if (name.compare(f, Qt::CaseInsensitive) == 0 || name.section(".fmp12", 0, 0).compare(f, Qt::CaseInsensitive) == 0)
                found = i;
        }
        if (found < 0) return error(run, kNoSuchObject, QString("Requested object does not exist: \"%1\"").arg(f));
        // A file named twice is verified once.
        if (!chosen.contains(found)) chosen << found;
    }
    // With no names given, every database is chosen.
    if (files.isEmpty())
        for (int i = 0; i < int(dbs.size()); ++i) chosen << i;
    // The question comes after the names are resolved, so an unknown name fails before anything is
    // asked.
    if (!confirmed(run, "Verify the databases? Clients are disconnected while a database is checked.")) {
        say(run, "Command cancelled.");
        run.exit = 1;
        return run.exit;
    }
    const QString now = sim::logTimeStamp(QDateTime::currentDateTime());
    for (int i : chosen) {
        const QString name = str(member(dbs[i], "filename"));
        // verified maps each filename to one stamp from logTimeStamp, shared by every file in the
        // run.
        state["verified"][name.toStdString()] = now.toStdString();
        say(run, QString("Verifying \"%1\"... no problems found.").arg(name));
        sim::appendEvent(paths, state, "Information", 701,
                         QString("Consistency check of database \"%1\" completed successfully.").arg(name.section(".fmp12", 0, 0)));
    }
    say(run, QString("%1 database(s) verified.").arg(chosen.size()));
    return 0;
}

int execute(Run& run, const sim::Paths& paths) {
    if (int e = parse(run)) return error(run, e, "Invalid parameter");
    if (run.words.isEmpty()) {
        say(run, "Usage: fmsadmin [options] COMMAND [arguments]");
        say(run, "Commands: START, STOP, RESTART, GET SERVERCONFIG, SET SERVERCONFIG, ENABLE, DISABLE, VERIFY");
        say(run, "Options: -u NAME, -p PASSWORD, -y");
        return error(run, kBadParameter, "Invalid parameter");
    }
    const QString verb = run.words[0].toUpper();
    static const QStringList verbs{"START", "STOP", "RESTART", "GET", "SET", "ENABLE", "DISABLE", "VERIFY"};
    if (!verbs.contains(verb)) return error(run, kUnknownCommand, QString("Unknown command \"%1\"").arg(run.words[0]));

    // The fault lookup receives the words uppercased, matching how every command check here
    // compares words.
    QStringList upper;
    for (const QString& w : run.words) upper << w.toUpper();
    // The fault is taken before the lock and the account check. A delay or hold therefore keeps
    // nothing locked, and a canned result stands even with a wrong password.
    const sim::Fault fault = sim::takeToolFault(paths, upper);
    // A hold waits while gateShut reports the gate shut. It checks every 20 ms, with a deadline of
    // kHoldLimitMs counted from here.
    if (fault.active && !fault.holdUntil.isEmpty()) {
        const QString gate = paths.root + "/" + fault.holdUntil;
        const QDeadlineTimer limit(sim::kHoldLimitMs);
        while (sim::gateShut(gate, paths.root, limit)) QThread::msleep(20);
    }
    if (fault.active && fault.delayMs > 0) QThread::msleep(ulong(fault.delayMs));
    // A fault with an exit code or output replaces the command. The canned output and code (0 when
    // only output is set) are returned, and the state is not touched.
    if (fault.active && (fault.exitCode || fault.output)) {
        if (fault.output) run.output = *fault.output;
        run.exit = fault.exitCode.value_or(0);
        return run.exit;
    }

    // The lock is held until execute returns, so loading, running the command and saving form one
    // step against the simulator and other runs.
    sim::StateLock lock(paths);
    ojson state = sim::loadState(paths);
    if (!state.is_object()) return error(run, kHostUnreachable, "Host unreachable");
    // START SERVER is the one command that runs without an account (the console's start-up sends none).
    const bool anonymousStart = verb == "START" && run.words.size() == 2 && run.words[1].toUpper() == "SERVER" &&
                                !run.hasUser && !run.hasPassword;
    // Apart from the anonymous start, any of these gives 212 and an access-log warning: a refuse
    // fault, a missing -u or -p, or a wrong account. START SERVER with only one of -u and -p still
    // needs a valid account.
    if (!anonymousStart && (fault.refuse || !run.hasUser || !run.hasPassword ||
                            !sim::checkAccount(state, run.user, run.password))) {
        sim::appendAccess(paths, state, "Warning", 642, QString("Command-line sign-in of \"%1\" refused.").arg(run.user));
        return error(run, kBadAccount, "Invalid user account and/or password; please try again");
    }

    int rc = 0;
    if (verb == "START" || verb == "STOP" || verb == "RESTART")
        rc = serverCommand(run, paths, state);
    else if (verb == "GET")
        rc = getServerConfig(run, state);
    else if (verb == "SET")
        rc = setServerConfig(run, paths, state);
    else if (verb == "ENABLE" || verb == "DISABLE")
        rc = switchStats(run, paths, state);
    else
        rc = verify(run, paths, state);
    // State is saved only when the command succeeded, and never for GET, so a failed or cancelled
    // command leaves the file as it was.
    if (rc == 0 && verb != "GET") sim::saveState(paths, state);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Run run;
    for (int i = 1; i < argc; ++i) run.argv << QString::fromLocal8Bit(argv[i]);
    run.stdinData = readAvailableStdin();

    const sim::Paths paths(rootFromExe());
    // Without a state file the tool answers as an unreachable host and returns before anything is
    // recorded in the tool-run log.
    if (!QFile::exists(paths.state)) {
        fprintf(stdout, "Error: %d (Host unreachable)\n", kHostUnreachable);
        return exitCodeOf(kHostUnreachable);
    }
    // The return value is not needed here, since execute leaves the exit code in run.exit.
    execute(run, paths);

    // All output is written at once after the command ends, including canned output from a fault.
    QByteArray out = run.output.toUtf8();
    fwrite(out.constData(), 1, size_t(out.size()), stdout);
    fflush(stdout);

    // Every run that gets this far is appended to paths.toolRuns as one JSON object holding its
    // arguments, captured stdin, exit code and output.
    ojson argvJson = ojson::array();
    for (const QString& a : run.argv) argvJson.push_back(a.toStdString());
    ojson record;
    record["argv"] = argvJson;
    record["stdin"] = run.stdinData.toStdString();
    record["exit"] = run.exit;
    record["output"] = out.toStdString();
    sim::appendJsonLine(paths.toolRuns, record);
    return run.exit;
}
