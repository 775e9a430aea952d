#include "platform/ServerLayout.h"

#include <QFileInfo>

// The server for Linux: installed under /opt, run by systemd as the service fmshelper, on file
// systems whose names are case-sensitive.
namespace Platform::ServerLayout {

QString platformInstallFolder() { return QStringLiteral("/opt/FileMaker/FileMaker Server/"); }

Qt::CaseSensitivity folderNameCase() { return Qt::CaseSensitive; }

ServicePrograms servicePrograms() {
    // systemd's folder: /usr/bin, or /bin where /usr is not merged into /.
    const QString usrBin = QStringLiteral("/usr/bin/systemctl");
    const QString bin = QStringLiteral("/bin/systemctl");
    return {QStringLiteral("/usr/bin/sudo"), QFileInfo::exists(usrBin) || !QFileInfo::exists(bin) ? usrBin : bin};
}

QStringList serviceArguments(const QString& verb) { return {verb, QStringLiteral("fmshelper")}; }

}  // namespace Platform::ServerLayout
