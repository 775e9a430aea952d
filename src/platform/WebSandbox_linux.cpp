#include "platform/WebSandbox.h"

#include <QByteArray>
#include <QList>

#include <unistd.h>

// Linux: the engine's sandbox refuses to start as root, unless the sandbox is switched off.
namespace Platform {

std::optional<QString> webSandboxProblem() {
    if (::geteuid() != 0) return std::nullopt;
    // The engine takes the variable's mere presence as the switch, whatever its value.
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) return std::nullopt;
    const QList<QByteArray> flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").simplified().split(' ');
    if (flags.contains(QByteArrayLiteral("--no-sandbox"))) return std::nullopt;
    return QStringLiteral("quorvel-console: run as root, the web views cannot start their sandbox; set "
                          "QTWEBENGINE_DISABLE_SANDBOX=1 to run them without it, or run the console as a normal user.");
}

}  // namespace Platform
