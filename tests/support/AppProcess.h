#pragma once
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace testenv {

// Starts the console as a user would, with a private XDG_DATA_HOME; `extra` adds to or replaces
// variables of the test's own environment. It is the console built for the tests with a standard install
// folder of the test's own (QC_TEST_STANDARD_FOLDER, unless `extra` names one): the install folder of the
// simulator on the server's ports, or else an empty folder, so no test meets a server this machine has.
class AppProcess {
public:
    explicit AppProcess(const QString& xdgDataHome, const QStringList& args = {},
                        const QProcessEnvironment& extra = {});
    // Another build of the console, `program`, in its place; the test's builds take the same folder.
    AppProcess(const QString& xdgDataHome, const QStringList& args, const QProcessEnvironment& extra,
               const QString& program);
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
