#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// Starting and stopping the server's launchd job as the system's administrator. sudo reads the user's
// system password from standard input (-S), so the password never appears in an argument list.
namespace Platform::ServiceControl {

// The server's launchd job.
inline const QString kServerJob = QStringLiteral("com.filemaker.fms");

struct Command {
    QString program;
    QStringList arguments;
    QByteArray input;  // for the child's standard input; holds the password: clear it after use
};

// `sudo -S launchctl <verb> com.filemaker.fms`, the password and a line break as its input. sudo and
// launchctl are found on the PATH, as a command line typed by the user would find them.
Command launchdCommand(const QString& verb, const QString& systemPassword);

}  // namespace Platform::ServiceControl
