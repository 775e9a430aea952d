#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// Where the local database server keeps its files, how it writes its paths, and how its service is
// started and stopped. Each platform's answers live in ServerLayout_<platform>.cpp; nothing else in
// the console names a platform path.
namespace Platform::ServerLayout {

// The server's standard install folder on this platform, as a real path ending in "/":
// /opt/FileMaker/FileMaker Server/ on Linux, /Library/FileMaker Server/ on macOS.
QString standardInstallFolder();
// This platform's own answer (the platform's part of standardInstallFolder).
QString platformInstallFolder();
// For tests: the standard install folder is taken to be `path` (a real path ending in "/"), so a test
// can stand a simulator there; an empty path gives the platform's own back.
void setStandardInstallFolderForTests(const QString& path);

// The local path behind a path as the server writes it: a leading "filelinux:" is dropped, a leading
// "filemac:" reads as "/Volumes" (the volume's name follows it), and a path without a prefix is taken
// as it is. Nothing for any other prefix: such a path is not on this machine's file system.
std::optional<QString> localPath(const QString& serverPath);
// True when a path is written as the server for Linux writes it ("filelinux:"): that server has
// neither PHP publishing nor some other settings of the macOS one.
bool isLinuxServerPath(const QString& serverPath);

// How folder names compare: exactly where file names are case-sensitive (Linux), ignoring case
// where the file system ignores it (macOS). A deliberate platform rule, not a matter of taste:
// two names that differ only in case are two folders on Linux and one on macOS.
Qt::CaseSensitivity folderNameCase();
// True when the two folder texts name the same folder under that rule.
bool sameFolder(const QString& a, const QString& b);

struct Command {
    QString program;
    QStringList arguments;
    QByteArray input;  // for the child's standard input; holds the password: clear it after use
};

// sudo and the service manager, by absolute path: whatever comes first on the PATH (a user's own
// ~/.local/bin, say) would receive the system password.
struct ServicePrograms {
    QString sudo;
    QString manager;
};
// The system's own: /usr/bin/sudo, and systemctl (Linux) or launchctl (macOS) from its system folder.
ServicePrograms servicePrograms();

// Stops or starts the server's service as the system's administrator: `sudo -S` with the service
// manager and its words for `verb` ("stop" or "start"); the system password and a line break are its
// standard input, never an argument. Linux: systemctl <verb> fmshelper; macOS: launchctl <verb>
// com.filemaker.fms. `programs` are the system's unless a test hands in stand-ins.
Command serviceCommand(const QString& verb, const QString& systemPassword,
                       const ServicePrograms& programs = servicePrograms());

// The service manager's own words after its name (the platform's part of serviceCommand).
QStringList serviceArguments(const QString& verb);

}  // namespace Platform::ServerLayout
