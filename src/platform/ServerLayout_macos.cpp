#include "platform/ServerLayout.h"

// The server for macOS: installed under /Library, run by launchd as the job com.filemaker.fms, on
// file systems that ignore the case of names.
namespace Platform::ServerLayout {

QString platformInstallFolder() { return QStringLiteral("/Library/FileMaker Server/"); }

Qt::CaseSensitivity folderNameCase() { return Qt::CaseInsensitive; }

ServicePrograms servicePrograms() { return {QStringLiteral("/usr/bin/sudo"), QStringLiteral("/bin/launchctl")}; }

QStringList serviceArguments(const QString& verb) { return {verb, QStringLiteral("com.filemaker.fms")}; }

}  // namespace Platform::ServerLayout
