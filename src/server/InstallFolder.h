#pragma once
#include <QString>

// The server's install folder: derived from the older admin API's default database folder and kept in
// the escaped form that command lines of the server's tool are written in (a backslash before each
// blank). Only the unescaped path is ever executed or opened.
namespace FmServerModule::InstallFolder {

// The standard install folder, in escaped form.
inline const QString kStandardFolder = QStringLiteral("/Library/FileMaker\\ Server/");

// The escaped install folder for a configured default database folder: the first "filemac:" becomes
// "/Volumes", every blank gets a backslash before it, and the first "Data/Databases/" goes.
QString fromDatabaseFolder(const QString& defaultDatabaseFolder);

// The real path behind an escaped folder: a backslash keeps the character after it, as the shell would.
QString unescape(const QString& escapedFolder);

// True when the escaped folder stands for an absolute path without control characters.
bool isUsable(const QString& escapedFolder);

// The server's command-line tool under an escaped install folder, as a real path.
QString fmsadminProgram(const QString& escapedFolder);

// A log file ("Event.log", "Stats.log" ...) of the server under an escaped install folder, as a real path.
QString logFile(const QString& escapedFolder, const QString& fileName);

}  // namespace FmServerModule::InstallFolder
