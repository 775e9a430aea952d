#pragma once
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace testenv {

// Starts build/quorvel-console (or another build of it) as a user would, with a private XDG_DATA_HOME.
class AppProcess {
public:
    explicit AppProcess(const QString& xdgDataHome, const QStringList& args = {});
    // `program` instead of build/quorvel-console, with `environment` set on top of this process's.
    AppProcess(const QString& xdgDataHome, const QStringList& args, const QString& program,
               const QList<QPair<QString, QString>>& environment);
    ~AppProcess();
    bool running() const { return proc_.state() == QProcess::Running; }
    qint64 pid() const { return proc_.processId(); }
    // Waits for the process to end; false when it is still running after the time-out.
    bool waitForExit(int timeoutMs);
    int exitCode() const { return proc_.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return proc_.exitStatus(); }
    void terminate();  // SIGTERM
    QString output();

private:
    QProcess proc_;
    QByteArray out_;
};

}  // namespace testenv
