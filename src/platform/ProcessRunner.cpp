#include "platform/ProcessRunner.h"

#include "platform/LocalTrust.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

namespace Platform {

namespace {

// Exit code reported for a program that did not start, crashed or was killed at its time-out.
constexpr int kFailedExit = -1;

// Hands the data to the child and closes its standard input, also when there is nothing to
// write, so that a child reading it sees end-of-file instead of waiting for more.
void feedStdin(QProcess& proc, const QByteArray& data) {
    if (!data.isEmpty()) proc.write(data);
    proc.closeWriteChannel();
}

// The program as it is run: a name without a folder becomes the file the PATH gives, so that the file
// checked is the file started. What the check found that keeps it from running, or nothing.
std::optional<QString> refusal(QString& program) {
    if (!program.contains(QLatin1Char('/'))) {
        const QString found = QStandardPaths::findExecutable(program);
        // Not found: starting it fails on its own.
        if (found.isEmpty()) return std::nullopt;
        program = found;
    }
    return LocalTrust::programRefusal(program);
}

QString refusalText(const QString& program, const QString& finding) {
    return QStringLiteral("Did not run %1: %2.").arg(program, finding);
}

}  // namespace

ProcessResult runSync(const QString& given, const QStringList& args, int timeoutMs,
                      const QByteArray& stdinData) {
    ProcessResult result;
    QString program = given;
    if (const std::optional<QString> why = refusal(program)) {
        result.refused = refusalText(program, *why);
        result.finding = *why;
        result.exitCode = kFailedExit;
        return result;
    }
    QProcess proc;
    proc.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    proc.start(program, args, QIODevice::ReadWrite);
    const int startWait = timeoutMs < 0 ? -1 : timeoutMs;
    if (!proc.waitForStarted(startWait)) {
        if (proc.state() != QProcess::NotRunning) {  // still starting after the whole time-out
            proc.kill();
            proc.waitForFinished(2000);
            result.timedOut = true;
        }
        result.exitCode = kFailedExit;
        return result;
    }
    result.started = true;
    feedStdin(proc, stdinData);

    int remaining = -1;
    if (timeoutMs >= 0) remaining = std::max<qint64>(0, timeoutMs - clock.elapsed());
    if (!proc.waitForFinished(remaining) && proc.state() != QProcess::NotRunning) {
        proc.kill();
        proc.waitForFinished(2000);
        result.timedOut = true;
        result.output = proc.readAll();
        result.exitCode = kFailedExit;
        return result;
    }
    result.output = proc.readAll();
    // A crashed child may leave any code behind; a crash is never a success.
    result.exitCode = proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : kFailedExit;
    return result;
}

AsyncProcess::AsyncProcess(QObject* parent) : QObject(parent) {}

AsyncProcess::~AsyncProcess() {
    if (proc_) {
        proc_->disconnect(this);
        if (proc_->state() != QProcess::NotRunning) {
            proc_->kill();
            proc_->waitForFinished(2000);
        }
    }
}

bool AsyncProcess::start(const QString& given, const QStringList& args, const QByteArray& stdinData) {
    // Busy until this run's completion has been delivered, so runs never overlap for the caller.
    if (running_) return false;
    running_ = true;
    const quint64 run = ++generation_;
    output_.clear();
    startFailure_.clear();
    if (proc_) {
        proc_->disconnect(this);
        proc_->deleteLater();
        proc_ = nullptr;
    }
    QString program = given;
    if (const std::optional<QString> why = refusal(program)) {
        // Reported like a start that failed: later, and once.
        startFailure_ = refusalText(program, *why);
        finish(run, kFailedExit);
        return true;
    }
    proc_ = new QProcess(this);
    proc_->setProcessChannelMode(QProcess::MergedChannels);
    QProcess* p = proc_;
    connect(p, &QProcess::readyRead, this, [this, p] {
        if (p == proc_) output_ += p->readAll();
    });
    connect(p, &QProcess::finished, this, [this, p, run](int code, QProcess::ExitStatus status) {
        if (p != proc_) return;
        output_ += p->readAll();
        finish(run, status == QProcess::NormalExit ? code : kFailedExit);
    });
    connect(p, &QProcess::errorOccurred, this, [this, p, run, program](QProcess::ProcessError error) {
        // Crashes and kills arrive through finished(); only a failed start ends here.
        if (p != proc_ || error != QProcess::FailedToStart) return;
        startFailure_ = QStringLiteral("Could not start %1 (%2).").arg(program, p->errorString());
        finish(run, kFailedExit);
    });
    p->start(program, args, QIODevice::ReadWrite);
    feedStdin(*p, stdinData);
    return true;
}

void AsyncProcess::finish(quint64 run, int exitCode) {
    if (run != generation_ || finishing_ == run) return;  // one completion per start
    finishing_ = run;
    // Queued, so a start that fails at once never reports from inside start() itself.
    QPointer<AsyncProcess> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, run, exitCode] {
            if (!self || self->generation_ != run) return;
            self->running_ = false;
            emit self->completed(exitCode, self->output_);
        },
        Qt::QueuedConnection);
}

bool AsyncProcess::isRunning() const { return running_; }

void AsyncProcess::kill() {
    if (proc_ && running_ && proc_->state() != QProcess::NotRunning) proc_->kill();
}

}  // namespace Platform
