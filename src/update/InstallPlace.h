#pragma once
#include <QString>

// Where the console may update itself. An update replaces the whole folder the console runs from, so it
// does so only in a folder of the console's own, one that a release unpacked, and only where no other
// user can change the folders around it (the install script moves and starts what it finds there).
namespace Updater {

// A release's list of its files, in the release's folder: one path a line, relative to the folder with
// "/" between steps. A folder is listed through what it holds, or by its path ending in "/".
inline constexpr char kReleaseListName[] = "quorvel-console.files";

struct InstallPlace {
    bool ok = false;
    QString problem;  // one line: why the console cannot update itself where it is
    QString advice;   // why, and where to put the console so that it can
};

// True when `folder` holds its release's list and nothing the list does not name. The walk stops at the
// first entry the list does not name, so it reads no more than the list's length whatever the folder
// holds. `why`, when given, receives what makes it no release folder.
bool IsReleaseFolder(const QString& folder, QString* why = nullptr);

// Whether the console in `folder` may update itself there: a release folder which, with everything in it
// and its parent, belongs to the console's user or root and no one else may write to (but the user's own
// group), and whose higher folders no other user may change (a shared folder such as /tmp only with its
// sticky bit). Write access given by an access ACL counts as the mode's does.
InstallPlace CheckInstallPlace(const QString& folder);

}  // namespace Updater
