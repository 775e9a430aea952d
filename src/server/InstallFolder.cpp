/*
 * Converts between the escaped install-folder form and real paths. Every function that yields a
 * real path goes through unescape. isUsable gates holdsTool, lacksTool and the controller's runs.
 */
#include "server/InstallFolder.h"

#include "platform/ServerLayout.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace FmServerModule::InstallFolder {

QString standardFolder() { return escape(Platform::ServerLayout::standardInstallFolder()); }

QString escape(const QString& path) {
    QString folder = path;
    folder.replace(QLatin1Char(' '), QStringLiteral("\\ "));
    return folder;
}

QString fromDatabaseFolder(const QString& defaultDatabaseFolder) {
    const std::optional<QString> local = Platform::ServerLayout::localPath(defaultDatabaseFolder);
    if (!local) return {};
    QString folder = escape(*local);
    if (const qsizetype at = folder.indexOf(QLatin1String("Data/Databases/")); at >= 0) folder.remove(at, 15);
    return folder;
}

QString unescape(const QString& escapedFolder) {
    QString path;
    path.reserve(escapedFolder.size());
    for (qsizetype i = 0; i < escapedFolder.size(); ++i) {
        // A backslash at the very end has nothing to keep, so it is copied as is.
        if (escapedFolder[i] == QLatin1Char('\\') && i + 1 < escapedFolder.size()) ++i;
        path += escapedFolder[i];
    }
    return path;
}

bool isUsable(const QString& escapedFolder) {
    const QString path = unescape(escapedFolder);
    if (!path.startsWith(QLatin1Char('/'))) return false;
    for (const QChar c : path)
        if (c.category() == QChar::Other_Control) return false;
    return true;
}

QString fmsadminProgram(const QString& escapedFolder) {
    // No separator is inserted, so the folder must end with "/".
    return unescape(escapedFolder) + QStringLiteral("Database Server/bin/fmsadmin");
}

bool holdsTool(const QString& escapedFolder) {
    if (!isUsable(escapedFolder)) return false;
    const QFileInfo tool(fmsadminProgram(escapedFolder));
    return tool.isFile() && tool.isExecutable();
}

bool lacksTool(const QString& escapedFolder) {
    if (!isUsable(escapedFolder)) return true;
    struct stat st {};
    if (::lstat(QFile::encodeName(fmsadminProgram(escapedFolder)).constData(), &st) == 0) return false;
    // Any other failure, such as EACCES, does not count as missing.
    return errno == ENOENT || errno == ENOTDIR;
}

QString logFile(const QString& escapedFolder, const QString& fileName) {
    return unescape(escapedFolder) + QStringLiteral("Logs/") + fileName;
}

}  // namespace FmServerModule::InstallFolder
