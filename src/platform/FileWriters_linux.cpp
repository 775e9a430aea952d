#include "platform/FileWriters.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/xattr.h>

// Linux: the access ACL is the extended attribute system.posix_acl_access, a version word and then one
// entry of eight bytes per user or group, all little-endian.
namespace Platform::FileWriters {

namespace {

constexpr quint32 kVersion = 2;
// Entry tags and the write bit.
constexpr quint16 kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20;
constexpr quint16 kWrite = 0x02;
constexpr char kAttribute[] = "system.posix_acl_access";

}  // namespace

std::optional<Writers> fromAcl(const QByteArray& xattr, uint gid) {
    if (xattr.size() < 4 || (xattr.size() - 4) % 8 != 0) return std::nullopt;
    const auto* bytes = reinterpret_cast<const uchar*>(xattr.constData());
    if (qFromLittleEndian<quint32>(bytes) != kVersion) return std::nullopt;
    struct Named {
        uint id;
        bool group;
    };
    QList<Named> named;  // the named users and groups that may write, before the mask
    bool groupObjWrites = false, otherWrites = false, maskLets = true;
    int userObj = 0, groupObj = 0, other = 0, mask = 0;
    for (qsizetype at = 4; at < xattr.size(); at += 8) {
        const quint16 tag = qFromLittleEndian<quint16>(bytes + at);
        const bool writes = (qFromLittleEndian<quint16>(bytes + at + 2) & kWrite) != 0;
        const quint32 id = qFromLittleEndian<quint32>(bytes + at + 4);
        switch (tag) {
        case kUserObj: ++userObj; break;
        case kGroupObj: ++groupObj; groupObjWrites = writes; break;
        case kOther: ++other; otherWrites = writes; break;
        case kMask: ++mask; maskLets = writes; break;
        case kUser:
        case kGroup:
            if (writes) named.append({uint(id), tag == kGroup});
            break;
        default: return std::nullopt;
        }
    }
    if (userObj != 1 || groupObj != 1 || other != 1 || mask > 1) return std::nullopt;
    Writers w;
    w.everyone = otherWrites;
    // The mask bounds every entry but the owner's and everyone's.
    if (!maskLets) return w;
    if (groupObjWrites) w.groups << gid;
    for (const Named& n : named) (n.group ? w.groups : w.users) << n.id;
    return w;
}

std::optional<Writers> of(const QString& path, uint mode, uint gid, QString* why) {
    if (S_ISLNK(mode)) return Writers{};  // a link has no mode or ACL of its own
    const QByteArray name = QFile::encodeName(path);
    // Its size first; an ACL changed in between is read as unreadable rather than in part.
    QByteArray value;
    ssize_t n = ::lgetxattr(name.constData(), kAttribute, nullptr, 0);
    if (n > 0) {
        value.resize(n);
        n = ::lgetxattr(name.constData(), kAttribute, value.data(), size_t(value.size()));
    }
    if (n < 0) {
        const int error = errno;
        // No ACL, or a file system that keeps none: the mode says it all.
        if (error == ENODATA || error == ENOTSUP) return fromMode(mode, gid);
        if (why) *why = QString::fromLocal8Bit(std::strerror(error));
        return std::nullopt;
    }
    value.truncate(n);
    std::optional<Writers> w = fromAcl(value, gid);
    if (!w) {
        if (why) *why = QStringLiteral("its access list cannot be read");
        return std::nullopt;
    }
    // Everyone's bits are the mode's too.
    if (mode & S_IWOTH) w->everyone = true;
    return w;
}

}  // namespace Platform::FileWriters
