#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

// Runs external programs as a program plus an argument list; never through a shell. A program runs
// only where no one but root, the system, the server's account and the console's own user could have
// put it or changed it (LocalTrust::programRefusal); a name without a folder is looked up on the PATH
// and that file is the one checked and run.
namespace Platform {

struct ProcessResult {
    // Non-zero whenever the program failed to start, crashed or ran past its time-out.
    int exitCode = -1;
    QByteArray output;  // standard output and standard error, merged
    bool started = false;
    bool timedOut = false;
    QString refused;    // why the program was not run at all: it could have been put there by another user
    QString finding;    // what the check found there, for a message that names the program its own way
    bool ok() const { return exitCode == 0; }
};

// Blocks until the program ends or timeoutMs passes (the program is then killed).
// stdinData, when given, is written to the child's standard input, which is then closed.
ProcessResult runSync(const QString& program, const QStringList& args, int timeoutMs,
                      const QByteArray& stdinData = {});

// A reusable asynchronous process: one command at a time, completion on the owner's thread.
class AsyncProcess : public QObject {
    Q_OBJECT
public:
    explicit AsyncProcess(QObject* parent = nullptr);
    ~AsyncProcess() override;
    // Starts a command; false (and no start) while another is still running.
    bool start(const QString& program, const QStringList& args, const QByteArray& stdinData = {});
    bool isRunning() const;
    void kill();
    // Why the latest run could not be started: the program and the system's reason, or why it was
    // not run. Empty when it started (or is still starting).
    QString startFailure() const { return startFailure_; }

signals:
    // Always delivered once per start, also when the program could not be started.
    void completed(int exitCode, const QByteArray& output);

private:
    void finish(quint64 run, int exitCode);

    QProcess* proc_ = nullptr;
    QByteArray output_;
    QString startFailure_;
    bool running_ = false;
    quint64 generation_ = 0;
    quint64 finishing_ = 0;
};

}  // namespace Platform
