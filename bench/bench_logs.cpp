// The log readers side by side with `tail`, in one run:
//   - the log page's scan (its task body, as a click on LOG starts it) on generated Event.logs of
//     10 MB, 100 MB and 1 GB, against `tail -n 10000`, with time and peak memory;
//   - the page's search against `tail -n 10000 | grep -i`;
//   - the analysis page's history reader on a day, a month and a year of Stats.log, against
//     `tail -n 10000`.
// The files are generated at run time into a temporary folder and removed at the end. After the
// usual benchmark output, a table gives each case's median next to its peer's and the ratio.
//   build/bench/bench_logs [--sizes=10,100,1000] [--periods=day,month,year] [benchmark flags]
// With --benchmark_repetitions=N the table takes the medians.
// Memory: one run in a fresh process of this program (--measure), so no earlier case's freed memory
// hides its needs. "peak" is how far its resident set grew during the run, "held" how much of that
// was still resident once the run had ended (Linux: /proc/self/clear_refs and status). The peer's
// peak is its whole process's, read through GNU time when /usr/bin/time exists; "-" when unknown.
#include <benchmark/benchmark.h>

#include "pages/analysis/StatsHistory.h"
#include "pages/logs/CTN_LogModel.h"
#include "ui/Task.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

// A word no generated line holds: the search examines its whole window, as grep reads all of tail's.
constexpr const char* kSearchWord = "timeout";

// ---- generated logs ---------------------------------------------------------------------------------

struct Template {
    const char* type;
    int code;
    const char* text;  // %s: a database name
};
// Information dominates, as on a healthy server.
const Template kEvents[] = {
    {"Information", 148, "Opening database \"%s\"..."},
    {"Information", 94, "Client \"Anna Meyer (anna-mac) [192.168.1.24]\" opening database \"%s\" as \"Anna Meyer\"."},
    {"Information", 168, "Hosting database \"%s\" using cache 48120 KB."},
    {"Information", 150, "Schedule \"Daily Backup\" has started."},
    {"Information", 152, "Schedule \"Daily Backup\" completed; 4 file(s) backed up."},
    {"Information", 701, "Consistency check of database \"%s\" completed successfully."},
    {"Information", 1008, "Script engine processed 212 request(s)."},
    {"Warning", 412, "Client \"Ben Okafor (ben-pc) [192.168.1.31]\" no longer responding; connection closed."},
    {"Warning", 740, "Free disk space is below 12 GB on the volume holding \"%s\"."},
    {"Error", 802, "Unable to open database \"%s\": file is damaged."},
    {"Error", 707, "Backup of database \"%s\" failed: the destination is not writable."},
};
const char* kDatabases[] = {"Contacts", "Invoices", "Inventory", "Sales 2024", "Projects"};

// Opens `path` for writing, making its folder.
FILE* create(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    return std::fopen(QFile::encodeName(path).constData(), "wb");
}

void stamp(char* out, std::time_t t, int millis) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::snprintf(out, 64, "%04d-%02d-%02d %02d:%02d:%02d.%03d +0000", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
}

// An Event.log of about `bytes` bytes, oldest line first.
bool writeEventLog(const QString& path, qint64 bytes) {
    FILE* f = create(path);
    if (!f) return false;
    std::mt19937 rng(20240512);
    std::time_t t = 1704067200;  // 2024-01-01 00:00:00 UTC
    qint64 written = 0;
    char when[64], text[256], line[512];
    while (written < bytes) {
        const unsigned roll = rng() % 100;
        const Template& e = roll < 80   ? kEvents[rng() % 7]
                            : roll < 93 ? kEvents[7 + rng() % 2]
                                        : kEvents[9 + rng() % 2];
        stamp(when, t, int(rng() % 1000));
        std::snprintf(text, sizeof text, e.text, kDatabases[rng() % std::size(kDatabases)]);
        const int n = std::snprintf(line, sizeof line, "%s\t%s\t%d\tfms-host\t%s\n", when, e.type, e.code, text);
        std::fwrite(line, 1, size_t(n), f);
        written += n;
        t += 1 + rng() % 8;
    }
    return std::fclose(f) == 0;
}

// A Stats.log with one record every 30 s over `days` days.
bool writeStatsLog(const QString& path, int days) {
    FILE* f = create(path);
    if (!f) return false;
    std::fputs("Timestamp\tNetwork KB/sec In\tNetwork KB/sec Out\tDisk KB/sec Read\tDisk KB/sec Written\tCache Hit %\t"
               "Cache Unsaved %\tPro Clients\tOpen Databases\tODBC/JDBC Clients\tWebDirect Clients\tCustom Web Clients\t"
               "Remote Calls/sec\tRemote Calls In Progress\tElapsed Time/call\tWait Time/call\tI/O Time/call\tGo Clients\n",
               f);
    std::mt19937 rng(7);
    // Each column's range, as a busy server's would wander; position 8 (open databases) stays put.
    const unsigned ranges[18] = {0, 900, 2500, 800, 400, 10, 5, 40, 1, 3, 4, 2, 400, 12, 20000, 3000, 5000, 3};
    const std::time_t start = 1704067200;
    char when[64];
    for (std::time_t t = start; t < start + std::time_t(days) * 86400; t += 30) {
        stamp(when, t, 0);
        std::fputs(when, f);
        for (int i = 1; i < 18; ++i) std::fprintf(f, "\t%u", i == 8 ? 5u : unsigned(rng() % ranges[i]));
        std::fputc('\n', f);
    }
    return std::fclose(f) == 0;
}

// ---- the peers ------------------------------------------------------------------------------------

// Runs the commands as a pipeline (each one's output into the next one's input), reads the last
// one's output to its end and waits for all. No shell: each is a program and its arguments.
bool runPipeline(const std::vector<std::vector<std::string>>& commands) {
    std::vector<pid_t> pids;
    int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    bool ok = input >= 0;
    for (const auto& command : commands) {
        int fds[2];
        if (!ok || pipe2(fds, O_CLOEXEC) != 0) {
            ok = false;
            break;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::vector<char*> argv;
        for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
            pids.push_back(pid);
        else
            ok = false;
        posix_spawn_file_actions_destroy(&actions);
        close(input);
        close(fds[1]);
        input = fds[0];
    }
    char buffer[65536];
    if (input >= 0) {
        while (read(input, buffer, sizeof buffer) > 0) {
        }
        close(input);
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) <= 1;  // grep says 1 when nothing matched
    }
    return ok;
}

// The peak resident set of a command's own process in MB, through GNU time; NaN without it.
double peerPeakMB(const std::vector<std::string>& command) {
    if (access("/usr/bin/time", X_OK) != 0) return NAN;
    QTemporaryDir dir;
    const std::string out = QFile::encodeName(dir.path() + "/rss").toStdString();
    std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", out};
    timed.insert(timed.end(), command.begin(), command.end());
    if (!runPipeline({timed})) return NAN;
    QFile f(QString::fromStdString(out));
    if (!f.open(QIODevice::ReadOnly)) return NAN;
    bool ok = false;
    const double kb = f.readAll().trimmed().toDouble(&ok);
    return ok ? kb / 1024.0 : NAN;
}

// ---- our readers ----------------------------------------------------------------------------------

double statusMB(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return NAN;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(int(std::strlen(key))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return NAN;
}

// Resets the peak resident set to the current one; false where the system cannot.
bool resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

struct Memory {
    double peak = NAN;  // growth of the resident set during the run
    double held = NAN;  // growth still resident after it
};

// Measures one run in the process that calls it; meant for a fresh process, whose allocator holds
// nothing yet.
template <typename Run>
Memory measure(Run run) {
    Memory m;
    const double before = statusMB("VmRSS:");
    const bool peakKnown = resetPeak();
    run();
    if (peakKnown) m.peak = statusMB("VmHWM:") - before;
    m.held = statusMB("VmRSS:") - before;
    return m;
}

// Runs this program again in its measuring mode (`--measure`, then `arguments`) and reads its figures.
Memory measureInFreshProcess(const std::vector<std::string>& arguments) {
    Memory m;
    std::vector<std::string> argv = {QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString(), "--measure"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return m;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
    close(fds[0]);
    if (!started) return m;
    int status = 0;
    waitpid(pid, &status, 0);
    std::sscanf(out.c_str(), "%lf %lf", &m.peak, &m.held);
    return m;
}

// One scan of the log page as a click on LOG runs it: its task body on a task, the report delivered.
bool logPageScan(Task& task, const QVariantMap& inputs) {
    QEventLoop loop;
    bool ok = false;
    const auto c = QObject::connect(&task, &Task::UpdateUI, &loop, [&](const QVariantMap& report) {
        ok = report.contains("UIProgress") && !report.value("result").toString().isEmpty();
        loop.quit();
    });
    task.Run(inputs);
    loop.exec();
    QObject::disconnect(c);
    task.wait();
    return ok;
}

QVariantMap pageInputs(const QString& escapedFolder, qint64 maxLines, const QString& searchText) {
    return {{"searchText", searchText}, {"showInformation", true}, {"showWarning", true}, {"showError", true},
            {"maxLines", maxLines},     {"folderURL", escapedFolder}};
}

QString escaped(const QString& folder) {
    QString e = folder;
    return e.replace(QLatin1Char(' '), QStringLiteral("\\ ")) + QLatin1Char('/');
}

void setMemory(benchmark::State& state, const Memory& m) {
    state.counters["peak_MB"] = m.peak;
    state.counters["held_MB"] = m.held;
}

// The measuring mode: one run of a reader in this fresh process, its figures on standard output.
//   --measure scan FOLDER MAXLINES SEARCH     --measure history STATS_LOG
int measureMode(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments().mid(2);
    Memory m;
    if (a.value(0) == QLatin1String("scan") && a.size() == 4) {
        Task task;
        task.onRun = &CTN_LogModel::Log_Filter_Run;
        const QVariantMap inputs = pageInputs(a[1], a[2].toLongLong(), a[3]);
        m = measure([&] { logPageScan(task, inputs); });
    } else if (a.value(0) == QLatin1String("history") && a.size() == 2) {
        m = measure([&] { benchmark::DoNotOptimize(StatsHistory::CreateJsonFromStats(a[1], 10000)); });
    } else {
        return 2;
    }
    std::printf("%f %f\n", m.peak, m.held);
    return 0;
}

// ---- the table at the end -------------------------------------------------------------------------

struct Figure {
    double ms = NAN;
    double peak = NAN, held = NAN;
};

class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            // The median when there are repetitions, the single run otherwise.
            if (r.repetitions > 1 && r.aggregate_name != "median") continue;
            if (r.repetitions <= 1 && r.run_type != Run::RT_Iteration) continue;
            Figure& f = figures[r.run_name.function_name];
            f.ms = r.GetAdjustedRealTime() / unitsPerMs(r.time_unit);
            if (auto it = r.counters.find("peak_MB"); it != r.counters.end()) f.peak = it->second.value;
            if (auto it = r.counters.find("held_MB"); it != r.counters.end()) f.held = it->second.value;
        }
    }
    std::map<std::string, Figure> figures;

private:
    static double unitsPerMs(benchmark::TimeUnit u) {
        switch (u) {
            case benchmark::kNanosecond: return 1e6;
            case benchmark::kMicrosecond: return 1e3;
            case benchmark::kMillisecond: return 1;
            case benchmark::kSecond: return 1e-3;
        }
        return 1;
    }
};

struct Pair {
    std::string label, ours, peer;
};

std::string mb(double value) {
    if (std::isnan(value)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", value);
    return text;
}

void printTable(const TableReporter& reporter, const std::vector<Pair>& pairs) {
    std::printf("\n%-34s %11s %11s %8s %11s %11s %11s\n", "case (ours against its peer)", "ours ms", "peer ms", "ratio",
                "ours peak", "ours held", "peer peak");
    for (const Pair& p : pairs) {
        const auto o = reporter.figures.find(p.ours), q = reporter.figures.find(p.peer);
        if (o == reporter.figures.end() || q == reporter.figures.end()) continue;
        std::printf("%-34s %11.2f %11.2f %7.2fx %11s %11s %11s\n", p.label.c_str(), o->second.ms, q->second.ms,
                    o->second.ms / q->second.ms, mb(o->second.peak).c_str(), mb(o->second.held).c_str(),
                    mb(q->second.peak).c_str());
    }
}

std::vector<std::string> listArg(int& argc, char** argv, const char* name, const std::vector<std::string>& fallback) {
    const std::string prefix = std::string("--") + name + "=";
    std::vector<std::string> values = fallback;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) != 0) continue;
        values.clear();
        for (const QString& v : QString::fromLocal8Bit(argv[i] + prefix.size()).split(',', Qt::SkipEmptyParts))
            values.push_back(v.toStdString());
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        --i;
    }
    return values;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--measure") == 0) return measureMode(argc, argv);
    const std::vector<std::string> sizes = listArg(argc, argv, "sizes", {"10", "100", "1000"});
    const std::vector<std::string> periods = listArg(argc, argv, "periods", {"day", "month", "year"});
    QCoreApplication app(argc, argv);  // the task reports through the event loop
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/qc-bench-logs-XXXXXX"));
    if (!root.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    std::vector<Pair> pairs;
    static Task task;
    task.onRun = &CTN_LogModel::Log_Filter_Run;

    for (const std::string& size : sizes) {
        const QString folder = root.path() + QStringLiteral("/%1 MB/FileMaker Server").arg(QString::fromStdString(size));
        const QString eventLog = folder + QStringLiteral("/Logs/Event.log");
        std::fprintf(stderr, "generating a %s MB Event.log...\n", size.c_str());
        if (!writeEventLog(eventLog, std::stoll(size) * 1000 * 1000)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(eventLog));
            return 1;
        }
        const std::string file = QFile::encodeName(eventLog).toStdString();
        const QString url = escaped(folder);
        const std::string tag = size + " MB";
        struct Scan {
            std::string name;
            QVariantMap inputs;
        };
        // The page's first row (popup 100: 50 lines a file), its last (popup 10000: 5000), and a search.
        const Scan scans[] = {{"LOG page (100)/" + tag, pageInputs(url, 49, {})},
                              {"LOG page (10000)/" + tag, pageInputs(url, 4999, {})},
                              {"LOG search/" + tag, pageInputs(url, 49, QString::fromLatin1(kSearchWord))}};
        for (const Scan& s : scans) {
            benchmark::RegisterBenchmark(s.name.c_str(), [inputs = s.inputs](benchmark::State& state) {
                if (!logPageScan(task, inputs)) {  // warm, and proves it works
                    state.SkipWithError("the scan failed");
                    return;
                }
                setMemory(state, measureInFreshProcess({"scan", inputs.value("folderURL").toString().toStdString(),
                                                        std::to_string(inputs.value("maxLines").toLongLong()),
                                                        inputs.value("searchText").toString().toStdString()}));
                for (auto _ : state) logPageScan(task, inputs);
            })->Unit(benchmark::kMillisecond)->UseRealTime();
        }
        const std::vector<std::string> tail = {"/usr/bin/tail", "-n", "10000", file};
        const std::vector<std::string> grep = {"/usr/bin/grep", "-i", kSearchWord};
        benchmark::RegisterBenchmark(("tail -n 10000/" + tag).c_str(), [tail](benchmark::State& state) {
            state.counters["peak_MB"] = peerPeakMB(tail);
            for (auto _ : state)
                if (!runPipeline({tail})) state.SkipWithError("tail failed");
        })->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("tail -n 10000 | grep/" + tag).c_str(), [tail, grep](benchmark::State& state) {
            for (auto _ : state)
                if (!runPipeline({tail, grep})) state.SkipWithError("tail | grep failed");
        })->Unit(benchmark::kMillisecond)->UseRealTime();
        pairs.push_back({"LOG page (100), " + tag, "LOG page (100)/" + tag, "tail -n 10000/" + tag});
        pairs.push_back({"LOG page (10000), " + tag, "LOG page (10000)/" + tag, "tail -n 10000/" + tag});
        pairs.push_back({"LOG search, " + tag, "LOG search/" + tag, "tail -n 10000 | grep/" + tag});
    }

    const std::map<std::string, int> days = {{"day", 1}, {"month", 30}, {"year", 365}};
    for (const std::string& period : periods) {
        if (!days.count(period)) continue;
        const QString statsLog = root.path() + QStringLiteral("/%1/Stats.log").arg(QString::fromStdString(period));
        std::fprintf(stderr, "generating a %s of Stats.log...\n", period.c_str());
        if (!writeStatsLog(statsLog, days.at(period))) return 1;
        const std::vector<std::string> tail = {"/usr/bin/tail", "-n", "10000", QFile::encodeName(statsLog).toStdString()};
        benchmark::RegisterBenchmark(("history/" + period).c_str(), [statsLog](benchmark::State& state) {
            if (StatsHistory::CreateJsonFromStats(statsLog, 10000).size() < 3) {
                state.SkipWithError("no history");
                return;
            }
            setMemory(state, measureInFreshProcess({"history", QFile::encodeName(statsLog).toStdString()}));
            for (auto _ : state) benchmark::DoNotOptimize(StatsHistory::CreateJsonFromStats(statsLog, 10000));
        })->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("tail -n 10000 Stats.log/" + period).c_str(), [tail](benchmark::State& state) {
            state.counters["peak_MB"] = peerPeakMB(tail);
            for (auto _ : state)
                if (!runPipeline({tail})) state.SkipWithError("tail failed");
        })->Unit(benchmark::kMillisecond)->UseRealTime();
        pairs.push_back({"history, a " + period, "history/" + period, "tail -n 10000 Stats.log/" + period});
    }

    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printTable(reporter, pairs);
    benchmark::Shutdown();
    return 0;
}
