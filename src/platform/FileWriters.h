#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// Who besides its owner may write to a file or folder. The mode's group bits alone do not say: under a
// POSIX access ACL they show the ACL's mask, and the users and groups the ACL names write as far as
// that mask lets them. Root writes anywhere and is never named.
namespace Platform::FileWriters {

struct Writers {
    bool everyone = false;
    QList<uint> groups;  // the file's own group when it may write, and the groups its ACL names
    QList<uint> users;   // the users its ACL names
};

// What the mode gives a file without an ACL.
Writers fromMode(uint mode, uint gid);

// The writers of the file at `path` (never through a link), whose mode and group its lstat gave: its
// access ACL when it has one, else its mode. None when the ACL cannot be read; `why` then says why.
std::optional<Writers> of(const QString& path, uint mode, uint gid, QString* why = nullptr);

// The writers an access ACL in the system's extended-attribute form gives (Linux's
// system.posix_acl_access), for a file of group `gid`; none when the text is no such ACL.
std::optional<Writers> fromAcl(const QByteArray& xattr, uint gid);

}  // namespace Platform::FileWriters
