/*
 * Tests Platform::FileWriters, which reports who besides a file's owner may write to it as a
 * Writers value: an everyone flag, a list of groups and a list of users. The first test builds
 * access-ACL attributes byte by byte with the local acl helper and passes them to fromAcl together
 * with the file's group. It covers entries that parse and malformed attributes that must be
 * refused. The second test sets real modes and ACLs on a temporary file and a link. It reads them
 * back through of, which takes the path with the mode and group that lstat reports.
 */
#include <gtest/gtest.h>

#include "platform/FileWriters.h"

#include "AccessAcl.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/stat.h>

// Who besides its owner may write to a file: its mode, or its access ACL, whose mask bounds the users
// and groups it names.
namespace {

namespace Writers = Platform::FileWriters;

// The group id passed to fromAcl as the file's own group. Cases whose owning-group entry grants
// write expect this id in groups.
constexpr uint kGroup = 50;
// Tag values written into each entry's tag field. The "an unknown tag" case shows that fromAcl
// refuses any other value, such as 0x40.
constexpr quint16 kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kNamedGroup = 0x08, kMask = 0x10, kOther = 0x20;

// One encoded ACL entry. The id defaults to all ones for entries that name no particular user or
// group.
struct Entry {
    quint16 tag;
    quint16 perm;
    quint32 id = 0xffffffff;
};

// Encodes a 32-bit version followed by one 8-byte entry per Entry, all little-endian. Three
// entries give 4 + 3 * 8 = 28 bytes. The default version 2 is the one the cases expect fromAcl to
// accept.
QByteArray acl(const QList<Entry>& entries, quint32 version = 2) {
    QByteArray out(4, '\0');
    qToLittleEndian(version, out.data());
    for (const Entry& e : entries) {
        char bytes[8];
        qToLittleEndian(e.tag, bytes);
        qToLittleEndian(e.perm, bytes + 2);
        qToLittleEndian(e.id, bytes + 4);
        out.append(bytes, 8);
    }
    return out;
}

// In the cases, write is bit 2 of perm, so 7 and 3 write and 5 does not. A mask bounds named
// users, named groups and the owning group: with mask 5 the owning group's 7 gives no writer.
// Others write whatever the mask says, which sets everyone.
TEST(FileWriters, AnAccessAclWritesThroughItsMask) {
    const struct {
        const char* what;
        QByteArray xattr;
        bool readable;
        bool everyone;
        QList<uint> groups;
        QList<uint> users;
    } cases[] = {
        {"owner, group and others only", acl({{kUserObj, 7}, {kGroupObj, 5}, {kOther, 5}}), true, false, {}, {}},
        {"the group writes, no mask", acl({{kUserObj, 7}, {kGroupObj, 7}, {kOther, 5}}), true, false, {kGroup}, {}},
        {"a named user, the mask lets it write",
         acl({{kUserObj, 7}, {kUser, 7, 65534}, {kGroupObj, 5}, {kMask, 7}, {kOther, 5}}), true, false, {}, {65534}},
        {"a named user, the mask keeps it from writing",
         acl({{kUserObj, 7}, {kUser, 7, 65534}, {kGroupObj, 7}, {kMask, 5}, {kOther, 5}}), true, false, {}, {}},
        {"a named group and the own group",
         acl({{kUserObj, 7}, {kGroupObj, 7}, {kNamedGroup, 3, 65534}, {kNamedGroup, 5, 7}, {kMask, 7}, {kOther, 5}}),
         true, false, {kGroup, 65534}, {}},
        {"others write whatever the mask",
         acl({{kUserObj, 7}, {kGroupObj, 5}, {kMask, 5}, {kOther, 7}}), true, true, {}, {}},
        {"too short", QByteArray("\x02\x00", 2), false, false, {}, {}},
        {"another version", acl({{kUserObj, 7}, {kGroupObj, 5}, {kOther, 5}}, 1), false, false, {}, {}},
        {"an entry cut short", acl({{kUserObj, 7}, {kGroupObj, 5}, {kOther, 5}}).chopped(3), false, false, {}, {}},
        {"an unknown tag", acl({{kUserObj, 7}, {0x40, 7}, {kGroupObj, 5}, {kOther, 5}}), false, false, {}, {}},
        {"no entry for others", acl({{kUserObj, 7}, {kGroupObj, 5}}), false, false, {}, {}},
        {"two masks", acl({{kUserObj, 7}, {kGroupObj, 5}, {kMask, 7}, {kMask, 7}, {kOther, 5}}), false, false, {}, {}},
    };
    for (const auto& c : cases) {
        const std::optional<Writers::Writers> w = Writers::fromAcl(c.xattr, kGroup);
        // ASSERT ends the loop at the first case whose parse result differs, so later cases are
        // not reported after it.
        ASSERT_EQ(w.has_value(), c.readable) << c.what;
        // A refused attribute has no writers to compare.
        if (!w) continue;
        EXPECT_EQ(w->everyone, c.everyone) << c.what;
        EXPECT_EQ(w->groups, c.groups) << c.what;
        EXPECT_EQ(w->users, c.users) << c.what;
    }
}

TEST(FileWriters, AFileWithoutAnAclIsItsModesAndOneWithAnAclIsTheAcls) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("file");
    // Creates an empty file to work on; the open result is not checked here.
    QFile(file).open(QIODevice::WriteOnly);
    const auto writersOf = [](const QString& path) {
        struct stat st {};
        // lstat rather than stat, so the link at the end is described by its own mode and not by
        // its target's.
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        return Writers::of(path, uint(st.st_mode), uint(st.st_gid));
    };
    // 0664 lets the owning group write and keeps others out, so exactly one group and no users are
    // expected.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0664), 0);
    std::optional<Writers::Writers> w = writersOf(file);
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->everyone);
    EXPECT_EQ(w->groups.size(), 1);
    EXPECT_TRUE(w->users.isEmpty());

    // The mode shows 0664 again (the mask), and the own group no longer writes.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    // Names uid 65534 as a user (false) with perm 6 and mask 6. The group bits of the mode then
    // show the mask, while the owning-group entry keeps 0644's 4 and does not write.
    ASSERT_TRUE(testenv::setAccessAcl(file, {{false, 65534, 6}}, 6));
    struct stat st {};
    ::lstat(QFile::encodeName(file).constData(), &st);
    // Group bits 6 come from the mask, not from the owning group's entry.
    EXPECT_EQ(st.st_mode & 0777, 0664u);
    w = writersOf(file);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->groups.isEmpty());
    EXPECT_EQ(w->users, QList<uint>{65534});

    // A link has no mode of its own.
    ASSERT_TRUE(QFile::link("file", dir.filePath("link")));
    w = writersOf(dir.filePath("link"));
    ASSERT_TRUE(w);
    // Nobody is reported as a writer of the link itself.
    EXPECT_FALSE(w->everyone || !w->groups.isEmpty() || !w->users.isEmpty());
}

}  // namespace
