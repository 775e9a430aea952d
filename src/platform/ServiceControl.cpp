#include "platform/ServiceControl.h"

namespace Platform::ServiceControl {

Command launchdCommand(const QString& verb, const QString& systemPassword) {
    Command c;
    c.program = QStringLiteral("sudo");
    c.arguments = {QStringLiteral("-S"), QStringLiteral("launchctl"), verb, kServerJob};
    // What `echo "password" |` would have written: the password and a line break.
    c.input = systemPassword.toUtf8();
    c.input.append('\n');
    return c;
}

}  // namespace Platform::ServiceControl
