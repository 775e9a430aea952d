#pragma once
#include <QList>
#include <QString>
#include <optional>

// Folders of the console's user alone. What the console writes in order to run it or show it (an
// update's download and unpacked release, the install script, the generated pages) is reached again by
// its path, so it goes where no other user can move it aside and put something of theirs in its place:
// in a folder only the user may change, under folders only the user and root may change (a sticky one,
// as /tmp, passes: there no one moves what is not theirs).
namespace Platform::PrivateFolder {

// Why someone other than the console's user and root may change `path`, a file, link or folder; empty
// when no one may. A link has no mode of its own: only its owner may make it lead elsewhere. Write
// access through an access ACL counts as the mode's; a group may write only when it is the user's own
// (named after the user, the user's primary group, no other member, and no other account's primary
// group). With `stickyAllowed` a sticky folder passes.
QString othersMayChange(const QString& path, bool stickyAllowed);

// Why someone other than the user and root may change `folder` or a folder above it, a sticky one
// passing; empty when no one may. The path is taken as it is, so give it with its links resolved.
QString pathProblem(const QString& folder);

// Where the console's private folders are made: the temporary folder (TMPDIR) when no one else may
// change it or what leads to it, else a folder of the user's own in the user's cache folder, which is
// said once on standard error. On the way to that folder a link is followed only when it is the user's
// or root's, and nothing is made through another user's. `path` is empty when there is none; `tried`
// and `why` then say the folder tried and what is wrong with it, in words for a message.
struct Base {
    QString path;
    QString tried;
    QString why;
};
Base base();

// A new folder only the user may enter, under base(), named `prefix`-XXXXXX; empty when none could be
// made, `tried` and `why` then say where and why not.
QString make(const QString& prefix, QString* tried = nullptr, QString* why = nullptr);

// Tests: the accounts the rule on groups reads (each one's user and primary group) in place of the
// system's; nothing gives the system's back.
struct Account {
    uint uid = 0;
    uint gid = 0;
};
void setAccountsForTests(std::optional<QList<Account>> accounts);

}  // namespace Platform::PrivateFolder
