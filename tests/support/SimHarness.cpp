/*
 * Starts the fms-sim simulator as a child process, learns its ports from the ready line it prints,
 * and lets tests read and steer it through files in its root folder. Tests read its record files
 * requests.jsonl and fmsadmin.jsonl, replace state.json and faults.json, create gate files that
 * release held answers, and run its fake fmsadmin tool. A pointer at namespace level names the one
 * started simulator on fixed ports, and stop() and the destructor clear it. httpRequest is a
 * separate blocking libcurl client that tests use to call the simulator's ports.
 */
#include "SimHarness.h"

#include "TestEnv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>

#include <curl/curl.h>
#include <csignal>
#include <grp.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace testenv {

FmsSim::FmsSim() : FmsSim(Options{}) {}

namespace {
// Only one simulator at a time can hold the server's ports.
const FmsSim* serverPortsSim = nullptr;
}  // namespace

// Null when no started simulator uses fixed ports, and again once that simulator has stopped.
const FmsSim* FmsSim::onServerPorts() { return serverPortsSim; }

// Only the version and the folder form differ from Options{}, so ports stay ephemeral.
FmsSim::Options FmsSim::macServer(const QString& version) {
    Options o;
    o.version = version;
    o.extraArgs = {"--path-form", "filemac"};
    return o;
}

FmsSim::FmsSim(const Options& o) {
    if (o.root.isEmpty()) {
        tmp_ = std::make_unique<QTemporaryDir>();
        // The root is a subfolder of the temporary folder so rootSuffix can shape its name: the
        // suffix " with blank" gives "<tmp>/sim with blank".
        root_ = tmp_->path() + "/sim" + o.rootSuffix;
    } else {
        root_ = o.root;
    }
    QDir().mkpath(root_);
    QStringList args{"--root", root_, "--version", o.version, "--user", o.user, "--password", o.password};
    if (o.interval > 0) args << "--interval" << QString::number(o.interval);
    // Port 0 lets the system pick free ports. The real numbers come only from the ready line read
    // below.
    if (!o.fixedPorts) args << "--info-port" << "0" << "--admin-port" << "0" << "--legacy-port" << "0";
    args << o.extraArgs;
    QString program = buildPath("fms-sim");
    const int uid = o.runAsUid;
    if (uid >= 0) {
        // The other user must reach its root and start the simulator from where it may: the build folder
        // may be closed to it, so both programs are copied into the temporary folder, opened to it.
        if (!tmp_ || ::geteuid() != 0) return;
        const QString bin = tmp_->path() + "/bin";
        QFile::setPermissions(tmp_->path(), QFile::Permissions(0x7755));
        QDir().mkpath(bin);
        for (const char* name : {"fms-sim", "fmsadmin-sim"})
            if (!QFile::copy(buildPath(name), bin + "/" + name)) return;
        program = bin + "/fms-sim";
        // The root folder goes to the other user so the simulator can write its records and state
        // there.
        if (::chown(QFile::encodeName(root_).constData(), uid_t(uid), gid_t(uid)) != 0) return;
    }
    proc_ = std::make_unique<QProcess>();
    proc_->setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child between fork and exec. setgroups must come first, and setgid before
    // setuid, because after setuid to another user the process can no longer change them. Any
    // failure ends the child with 127, so it never runs as the test's own user.
    proc_->setChildProcessModifier([uid] {
        if (uid >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(uid)) != 0 || ::setuid(uid_t(uid)) != 0))
            ::_exit(127);
        // A test process that dies must not leave its simulator holding the ports (set after the user
        // changed: the change clears it).
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    proc_->start(program, args);
    if (!proc_->waitForStarted(scaled(5000))) return;
    // The simulator announces its ports on one line once every listener is up.
    static const QRegularExpression ready("fms-sim ready info=(\\d+) admin=(\\d+) legacy=(\\d+)");
    QByteArray seen;
    QDeadlineTimer deadline(scaled(15000));
    // Output is gathered across reads because the ready line can arrive in pieces. The loop also
    // ends when the simulator exits before announcing its ports.
    while (!deadline.hasExpired() && proc_->state() == QProcess::Running) {
        // Each wait lasts at most 100 ms, so the deadline and the process state are checked often.
        proc_->waitForReadyRead(100);
        seen += proc_->readAll();
        auto m = ready.match(QString::fromUtf8(seen));
        if (m.hasMatch()) {
            infoPort_ = m.captured(1).toInt();
            adminPort_ = m.captured(2).toInt();
            legacyPort_ = m.captured(3).toInt();
            started_ = true;
            // Only fixed-port simulators register, so onServerPorts() never returns one on
            // ephemeral ports.
            if (o.fixedPorts) serverPortsSim = this;
            break;
        }
    }
    if (!started_) fprintf(stderr, "fms-sim did not start:\n%s\n", seen.constData());
}

FmsSim::~FmsSim() { stop(); }

// A second call, such as the destructor's after an explicit stop(), finds the process not running
// and does nothing more.
void FmsSim::stop() {
    if (serverPortsSim == this) serverPortsSim = nullptr;
    if (proc_ && proc_->state() != QProcess::NotRunning) {
        proc_->terminate();
        // The simulator gets scaled(3000) ms after SIGTERM to end, and is then killed.
        if (!proc_->waitForFinished(scaled(3000))) {
            proc_->kill();
            proc_->waitForFinished(1000);
        }
    }
}

// Does not wait, and leaves the onServerPorts() registration in place until stop().
void FmsSim::beginStop() const {
    if (proc_ && proc_->state() != QProcess::NotRunning) proc_->terminate();
}

QString FmsSim::installFolder() const { return root_ + "/FileMaker Server/"; }
QString FmsSim::fmsadminPath() const { return installFolder() + "Database Server/bin/fmsadmin"; }
QString FmsSim::logsFolder() const { return installFolder() + "Logs/"; }
// Returns only output not read yet. What the constructor read while waiting for the ready line is
// not in it.
QString FmsSim::output() const { return proc_ ? QString::fromUtf8(proc_->readAll()) : QString(); }

// A line that is not valid JSON becomes a discarded value in the array rather than an exception. A
// missing file gives an empty array.
nlohmann::json FmsSim::readJsonLines(const QString& path) {
    nlohmann::json out = nlohmann::json::array();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.trimmed().isEmpty()) continue;
        out.push_back(nlohmann::json::parse(line.toStdString(), nullptr, false));
    }
    return out;
}

nlohmann::json FmsSim::requests() const { return readJsonLines(root_ + "/requests.jsonl"); }
nlohmann::json FmsSim::fmsadminRuns() const { return readJsonLines(root_ + "/fmsadmin.jsonl"); }

nlohmann::json FmsSim::state() const {
    QFile f(root_ + "/state.json");
    if (!f.open(QIODevice::ReadOnly)) return {};
    // An unreadable file gives null, and invalid JSON gives a discarded value.
    return nlohmann::json::parse(f.readAll().toStdString(), nullptr, false);
}

bool FmsSim::writeState(const nlohmann::json& state) const {
    // Written aside and renamed over, so the simulator never reads a half-written file.
    QSaveFile f(root_ + "/state.json");
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(QByteArray::fromStdString(state.dump(2)));
    // commit() renames the finished file over the old one. On false, the old state.json stays as
    // it was.
    return f.commit();
}

void FmsSim::setFaults(const nlohmann::json& faults) const {
    // Write then rename, so the simulator never reads a half-written file.
    QString tmp = root_ + "/faults.json.tmp";
    QFile f(tmp);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(QByteArray::fromStdString(faults.dump(2)));
    f.close();
    // The old file is removed first because QFile::rename does not replace an existing file.
    QFile::remove(root_ + "/faults.json");
    QFile::rename(tmp, root_ + "/faults.json");
}

// exit is -1 when the tool did not start, did not finish in time or crashed. After a time-out,
// output still holds whatever arrived.
ToolResult FmsSim::runTool(const QStringList& args, const QByteArray& stdinData, int timeoutMs) const {
    ToolResult r;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(fmsadminPath(), args);
    if (!p.waitForStarted(scaled(5000))) return r;
    // A null stdinData leaves standard input open. An empty, non-null one closes it at once, so a
    // tool reading it sees end of input.
    if (!stdinData.isNull()) {
        p.write(stdinData);
        p.closeWriteChannel();
    }
    if (!p.waitForFinished(scaled(timeoutMs))) {
        p.kill();
        p.waitForFinished(1000);
        r.output = QString::fromUtf8(p.readAll());
        return r;
    }
    r.output = QString::fromUtf8(p.readAll());
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// The last header of that name wins, so when an interim 100 answer and the final one share a name,
// the final value is returned. A missing header gives an empty array.
QByteArray HttpResult::header(const QByteArray& lowerName) const {
    QByteArray out;
    for (const auto& [name, value] : headers)
        if (name == lowerName) out = value;
    return out;
}

namespace {
// Returning the full size tells libcurl that every byte was taken; a smaller value would abort the
// transfer.
size_t collectBody(char* data, size_t size, size_t n, void* user) {
    static_cast<QByteArray*>(user)->append(data, qsizetype(size * n));
    return size * n;
}
// Lines without a colon are skipped, such as the status line and the blank line that ends each
// header block.
size_t collectHeader(char* data, size_t size, size_t n, void* user) {
    QByteArray line(data, qsizetype(size * n));
    qsizetype colon = line.indexOf(':');
    if (colon > 0)
        static_cast<QList<QPair<QByteArray, QByteArray>>*>(user)->append(
            {line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    return size * n;
}
}  // namespace

HttpResult httpRequest(int port, const QByteArray& method, const QByteArray& path, const QList<QByteArray>& headers,
                       const QByteArray& body, int timeoutMs) {
    HttpResult r;
    CURL* curl = curl_easy_init();
    if (!curl) return r;
    QByteArray url = "http://127.0.0.1:" + QByteArray::number(port) + path;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // An empty proxy turns off any proxy taken from the environment, so requests go straight to
    // the loopback.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    // Keeps libcurl's timeouts from using signals, which a process with Qt's threads must not
    // receive.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(timeoutMs));
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.constData());
    // Without NOBODY, libcurl would wait for a body that a HEAD answer never has.
    if (method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if (!body.isNull()) {
        // The size is set explicitly so bodies that hold zero bytes are sent whole rather than
        // measured as C strings. body outlives curl_easy_perform, which reads it there.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    }
    curl_slist* list = nullptr;
    for (const QByteArray& h : headers) list = curl_slist_append(list, h.constData());
    if (list) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r.headers);
    r.curlCode = int(curl_easy_perform(curl));
    // status stays 0 when no response arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
    // The header list must live until curl_easy_perform has returned. Freeing a null list does
    // nothing.
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return r;
}

void FmsSim::release(const QString& name) const {
    QFile gate(root_ + "/" + name);
    // Opening for writing creates the file, and it is closed when gate leaves scope.
    gate.open(QIODevice::WriteOnly);
}

void FmsSim::clearRecords() const {
    // Truncates rather than deletes, so later requests() and fmsadminRuns() calls return only
    // records made after this call.
    QFile::resize(root_ + "/requests.jsonl", 0);
    QFile::resize(root_ + "/fmsadmin.jsonl", 0);
}

}  // namespace testenv
