/*
 * Answers the platform-independent part of the server's layout: the install folder, with a test
 * override kept in a function-local static; turning server-written paths into local ones;
 * comparing folder names under the platform's case rule; and building the sudo command that stops
 * or starts the service from the platform's own arguments.
 */
#include "platform/ServerLayout.h"

#include <QRegularExpression>

namespace Platform::ServerLayout {

namespace {
// A function-local static, so it exists on first use whatever the order of static setup; empty
// means no override.
QString& testInstallFolder() {
    static QString folder;
    return folder;
}
}  // namespace

QString standardInstallFolder() {
    const QString& test = testInstallFolder();
    return test.isEmpty() ? platformInstallFolder() : test;
}

void setStandardInstallFolderForTests(const QString& path) { testInstallFolder() = path; }

// Example: "filemac:/Data/x" matches "filemac:", rest "/Data/x", giving "/Volumes/Data/x";
// "smb:/x" matches but returns nothing.
std::optional<QString> localPath(const QString& serverPath) {
    // A prefix is a word and a colon before the path proper, as in "filelinux:/opt/...".
    static const QRegularExpression prefix(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    const QRegularExpressionMatch m = prefix.match(serverPath);
    if (!m.hasMatch()) return serverPath;
    const QString word = m.captured(0);
    const QString rest = serverPath.mid(word.size());
    if (word.compare(QLatin1String("filelinux:"), Qt::CaseInsensitive) == 0) return rest;
    if (word.compare(QLatin1String("filemac:"), Qt::CaseInsensitive) == 0) return QStringLiteral("/Volumes") + rest;
    return std::nullopt;
}

bool isLinuxServerPath(const QString& serverPath) {
    return serverPath.startsWith(QLatin1String("filelinux:"), Qt::CaseInsensitive);
}

bool sameFolder(const QString& a, const QString& b) { return a.compare(b, folderNameCase()) == 0; }

Command serviceCommand(const QString& verb, const QString& systemPassword, const ServicePrograms& programs) {
    Command c;
    c.program = programs.sudo;
    // With "-S", sudo reads the password from standard input, which is why the input below carries
    // it.
    c.arguments = QStringList{QStringLiteral("-S"), programs.manager} + serviceArguments(verb);
    // What `echo "password" |` would have written: the password and a line break.
    c.input = systemPassword.toUtf8();
    c.input.append('\n');
    return c;
}

}  // namespace Platform::ServerLayout
