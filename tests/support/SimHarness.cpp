#include "SimHarness.h"

#include "TestEnv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

namespace testenv {

FmsSim::FmsSim() : FmsSim(Options{}) {}

FmsSim::FmsSim(const Options& o) {
    tmp_ = std::make_unique<QTemporaryDir>();
    root_ = tmp_->path() + "/sim" + o.rootSuffix;
    QDir().mkpath(root_);
    QStringList args{"--root", root_, "--version", o.version, "--user", o.user, "--password", o.password};
    if (o.interval > 0) args << "--interval" << QString::number(o.interval);
    if (!o.fixedPorts) args << "--info-port" << "0" << "--admin-port" << "0" << "--legacy-port" << "0";
    args << o.extraArgs;
    proc_ = std::make_unique<QProcess>();
    proc_->setProcessChannelMode(QProcess::MergedChannels);
    proc_->start(buildPath("fms-sim"), args);
    if (!proc_->waitForStarted(5000)) return;
    // The simulator announces its ports on one line once every listener is up.
    static const QRegularExpression ready("fms-sim ready info=(\\d+) admin=(\\d+) legacy=(\\d+)");
    QByteArray seen;
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired() && proc_->state() == QProcess::Running) {
        proc_->waitForReadyRead(100);
        seen += proc_->readAll();
        auto m = ready.match(QString::fromUtf8(seen));
        if (m.hasMatch()) {
            infoPort_ = m.captured(1).toInt();
            adminPort_ = m.captured(2).toInt();
            legacyPort_ = m.captured(3).toInt();
            started_ = true;
            break;
        }
    }
    if (!started_) fprintf(stderr, "fms-sim did not start:\n%s\n", seen.constData());
}

FmsSim::~FmsSim() { stop(); }

void FmsSim::stop() {
    if (proc_ && proc_->state() != QProcess::NotRunning) {
        proc_->terminate();
        if (!proc_->waitForFinished(3000)) {
            proc_->kill();
            proc_->waitForFinished(1000);
        }
    }
}

QString FmsSim::installFolder() const { return root_ + "/FileMaker Server/"; }
QString FmsSim::fmsadminPath() const { return installFolder() + "Database Server/bin/fmsadmin"; }
QString FmsSim::logsFolder() const { return installFolder() + "Logs/"; }
QString FmsSim::output() const { return proc_ ? QString::fromUtf8(proc_->readAll()) : QString(); }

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
    return nlohmann::json::parse(f.readAll().toStdString(), nullptr, false);
}

void FmsSim::setFaults(const nlohmann::json& faults) const {
    // Write then rename, so the simulator never reads a half-written file.
    QString tmp = root_ + "/faults.json.tmp";
    QFile f(tmp);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(QByteArray::fromStdString(faults.dump(2)));
    f.close();
    QFile::remove(root_ + "/faults.json");
    QFile::rename(tmp, root_ + "/faults.json");
}

void FmsSim::clearRecords() const {
    QFile::resize(root_ + "/requests.jsonl", 0);
    QFile::resize(root_ + "/fmsadmin.jsonl", 0);
}

}  // namespace testenv
