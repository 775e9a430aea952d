#pragma once
#include <QString>
#include <QVariantMap>
#include <optional>

// The login's credential check, as it runs on the login page's task: the server's command-line tool
// asked for the server configuration with the name and password, under an install folder taken when
// the attempt started. Works only on its arguments, so it can run off the main thread.
namespace LoginCheck {

struct Outcome {
    bool accepted = false;                 // the tool ended with exit code 0
    std::optional<QString> LogSize;        // as the tool printed them; nothing when a marker is missing
    std::optional<QString> StatsInterval;
    QString refused;                       // why the tool was not run at all: what the runner's check found
};

Outcome checkCredentials(const QString& escapedFolder, const QString& name, const QString& password,
                         int timeoutMs);

// The task's report: "UIProgress" 1 or 0, the server's values that were read, and "toolRefused" when
// the tool was not run because someone else could have put it there.
QVariantMap report(const Outcome& outcome);

}  // namespace LoginCheck
