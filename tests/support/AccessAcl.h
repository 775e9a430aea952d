#pragma once
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace testenv {

// A user or group an access ACL names, with its permission bits (4 read, 2 write, 1 search).
struct AclEntry {
    bool group = false;
    uint id = 0;
    int perm = 7;
};

// Gives `path` an access ACL as `setfacl -m u:ID:rwx,m::MASK` would, written straight into its extended
// attribute: owner, group and others keep what the mode gives them, the named users and groups are added
// and the mask is `mask` (the mode's group bits then show it). False when the file system keeps no ACLs.
inline bool setAccessAcl(const QString& path, QList<AclEntry> named, int mask = 7) {
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &st) != 0) return false;
    // The kernel takes the entries in order: tag, then id.
    std::sort(named.begin(), named.end(),
              [](const AclEntry& a, const AclEntry& b) { return a.group != b.group ? !a.group : a.id < b.id; });
    QByteArray acl;
    const auto add = [&acl](quint16 tag, int perm, quint32 id) {
        char entry[8];
        qToLittleEndian<quint16>(tag, entry);
        qToLittleEndian<quint16>(quint16(perm), entry + 2);
        qToLittleEndian<quint32>(id, entry + 4);
        acl.append(entry, 8);
    };
    char version[4];
    qToLittleEndian<quint32>(2, version);
    acl.append(version, 4);
    const quint32 none = 0xffffffff;
    add(0x01, (st.st_mode >> 6) & 7, none);
    for (const AclEntry& e : named)
        if (!e.group) add(0x02, e.perm, e.id);
    add(0x04, (st.st_mode >> 3) & 7, none);
    for (const AclEntry& e : named)
        if (e.group) add(0x08, e.perm, e.id);
    add(0x10, mask, none);
    add(0x20, st.st_mode & 7, none);
    return ::lsetxattr(name.constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) == 0;
}

}  // namespace testenv
