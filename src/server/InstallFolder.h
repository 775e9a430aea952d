#pragma once
#include <QString>

// The server's install folder: derived from the older admin API's default database folder and kept in
// the escaped form that command lines of the server's tool are written in (a backslash before each
// blank). Only the unescaped path is ever executed or opened.
namespace FmServerModule::InstallFolder {

// This platform's standard install folder, in escaped form.
QString standardFolder();

// The escaped install folder for a configured default database folder: the server's path form read
// as a local path (Platform::ServerLayout::localPath), every blank given a backslash before it, and
// the first "Data/Databases/" removed. Empty, so not usable, when the path form is refused.
QString fromDatabaseFolder(const QString& defaultDatabaseFolder);

// A real path in escaped form: a backslash before every blank.
QString escape(const QString& path);

// The real path behind an escaped folder: a backslash keeps the character after it, as the shell would.
QString unescape(const QString& escapedFolder);

// True when the escaped folder stands for an absolute path without control characters.
bool isUsable(const QString& escapedFolder);

// The server's command-line tool under an escaped install folder, as a real path.
QString fmsadminProgram(const QString& escapedFolder);
// True when the server's tool is there under the escaped install folder: an executable file.
bool holdsTool(const QString& escapedFolder);
// True when nothing is at the tool's place under the escaped install folder, as far as can be told: a
// tool that a folder on its way hides (no right to enter it) may still be there.
bool lacksTool(const QString& escapedFolder);

// A log file ("Event.log", "Stats.log" ...) of the server under an escaped install folder, as a real path.
QString logFile(const QString& escapedFolder, const QString& fileName);

}  // namespace FmServerModule::InstallFolder
