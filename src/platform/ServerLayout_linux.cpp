#include "platform/ServerLayout.h"

// The server for Linux: installed under /opt, run by systemd as the service fmshelper, on file
// systems whose names are case-sensitive.
namespace Platform::ServerLayout {

QString platformInstallFolder() { return QStringLiteral("/opt/FileMaker/FileMaker Server/"); }

Qt::CaseSensitivity folderNameCase() { return Qt::CaseSensitive; }

QStringList serviceArguments(const QString& verb) {
    return {QStringLiteral("systemctl"), verb, QStringLiteral("fmshelper")};
}

}  // namespace Platform::ServerLayout
