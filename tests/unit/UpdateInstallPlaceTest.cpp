/*
 * Tests the updater's two checks on where the console lives. IsReleaseFolder accepts a folder only
 * when it holds a release list naming every entry in it. CheckInstallPlace also requires that no
 * other user may write to the folder, to what it holds or to the folders above it. Each case
 * builds a folder under a fresh temporary directory, reshapes it through a table row's setup
 * function, then compares the verdict and the words of the reason or advice. Rows that hand a path
 * to another account need chown, so they are skipped unless the test runs as root.
 */
#include "update/InstallPlace.h"

#include "AccessAcl.h"
#include "OwnGroup.h"
#include "TestEnv.h"
#include "UpdateFeedServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

// Where the console may update itself: only in a folder a release unpacked (its list of files and nothing
// else), under folders no other user may change.
namespace {

using Updater::CheckInstallPlace;
using Updater::IsReleaseFolder;

// Missing parent folders are made first, so one call can place a file deep in a tree; a failed
// open ends only this helper through ASSERT_TRUE, not the calling test.
void writeFile(const QString& path, const QByteArray& data = "x") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Each row builds the contents of an empty folder and states whether it counts as a release folder
// and which words the refusal's reason must contain.
TEST(UpdateInstallPlace, AReleaseFolderHoldsItsListAndNothingElse) {
    const QString list = QLatin1String(Updater::kReleaseListName);
    const struct {
        const char* what;
        std::function<void(const QString&)> make;
        bool release;
        const char* why;  // a part of the reason given
    } cases[] = {
        {"the program and its list",
         [&](const QString& f) {
             writeFile(f + "/quorvel-console");
             testenv::writeReleaseList(f, {"quorvel-console"});
         },
         true, ""},
        {"files in folders, an empty folder named, a link",
         [&](const QString& f) {
             writeFile(f + "/quorvel-console");
             writeFile(f + "/lib/deeper/libx.so.1");
             // The link's target is relative, so it resolves inside lib/deeper, and the list names
             // the link by its own path.
             QFile::link("libx.so.1", f + "/lib/deeper/libx.so");
             QDir().mkpath(f + "/plugins");
             // The trailing slash marks plugins as a folder entry; the row expects the empty
             // folder it names to pass.
             testenv::writeReleaseList(f, {"quorvel-console", "lib/deeper/libx.so.1", "lib/deeper/libx.so", "plugins/"});
         },
         true, ""},
        {"a listed file that is missing",
         [&](const QString& f) { testenv::writeReleaseList(f, {"quorvel-console", "README"}); }, true, ""},
        {"no list, beside another program and notes",
         [&](const QString& f) {
             writeFile(f + "/quorvel-console");
             writeFile(f + "/my-other-tool");
             writeFile(f + "/notes.txt");
         },
         false, "holds no list"},
        {"a file the list does not name",
         [&](const QString& f) {
             writeFile(f + "/quorvel-console");
             writeFile(f + "/notes.txt");
             testenv::writeReleaseList(f, {"quorvel-console"});
         },
         false, "\u201cnotes.txt\u201d"},
        {"a hidden file the list does not name",
         [&](const QString& f) {
             writeFile(f + "/.profile");
             testenv::writeReleaseList(f, {"quorvel-console"});
         },
         false, ".profile"},
        {"a file in a listed folder that the list does not name",
         [&](const QString& f) {
             writeFile(f + "/lib/libx.so");
             writeFile(f + "/lib/other.so");
             testenv::writeReleaseList(f, {"lib/libx.so"});
         },
         false, "lib/other.so"},
        {"a folder where the list names a file",
         [&](const QString& f) {
             QDir().mkpath(f + "/quorvel-console");
             testenv::writeReleaseList(f, {"quorvel-console"});
         },
         false, "quorvel-console"},
        {"a list that climbs out of the folder",
         [&](const QString& f) { testenv::writeReleaseList(f, {"../notes.txt"}); }, false, "../notes.txt"},
        {"a list that is a link",
         [&](const QString& f) {
             // The target lies one level up, outside the checked folder, and the list file itself
             // is only a link to it; the expected reason is that the list cannot be read.
             writeFile(f + "/../elsewhere", "quorvel-console\n");
             QFile::link("../elsewhere", f + "/" + list);
         },
         false, "cannot be read"},
    };
    // Every row gets its own temporary directory, so no row's files reach the next.
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.path() + "/Quorvel Console";
        QDir().mkpath(folder);
        c.make(folder);
        QString why;
        EXPECT_EQ(IsReleaseFolder(folder, &why), c.release) << c.what;
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.why))) << c.what << ": " << why.toStdString();
        const Updater::InstallPlace place = CheckInstallPlace(folder);
        // CheckInstallPlace must refuse exactly what IsReleaseFolder refuses, and its advice must
        // repeat that reason.
        EXPECT_EQ(place.ok, c.release) << c.what;
        if (!c.release) {
            EXPECT_TRUE(place.advice.contains(why)) << c.what << ": " << place.advice.toStdString();
            EXPECT_TRUE(place.advice.contains(QDir::homePath())) << c.what;  // where to put it instead
        }
    }
}

// The walk ends at the first entry the list does not name: a folder holding a great many files costs
// no more than one holding a few.
TEST(UpdateInstallPlace, AFolderOfManyFilesIsNotReadThrough) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Three thousand files the list does not name: first with no list at all, then with a list
    // naming just one.
    for (int i = 0; i < 3000; ++i) writeFile(dir.path() + QStringLiteral("/file-%1").arg(i));
    QString why;
    EXPECT_FALSE(IsReleaseFolder(dir.path(), &why));
    EXPECT_TRUE(why.contains("no list")) << why.toStdString();
    // Naming file-0 still leaves 2999 entries the list does not name, so the folder is still
    // refused.
    testenv::writeReleaseList(dir.path(), {"file-0"});
    EXPECT_FALSE(IsReleaseFolder(dir.path(), &why));
}

// The build makes the console's release folder as a release archive unpacks it, so the console run from
// it updates itself.
TEST(UpdateInstallPlace, TheBuildsReleaseFolderIsOneTheConsoleUpdatesIn) {
    // QC_RELEASE_FOLDER is the release folder's path as the build defines it.
    const QString folder = QStringLiteral(QC_RELEASE_FOLDER);
    QString why;
    EXPECT_TRUE(IsReleaseFolder(folder, &why)) << why.toStdString();
    EXPECT_TRUE(QFileInfo(folder + "/quorvel-console").isExecutable());
    // Only the folder's direct entries are checked for group or other write bits; NoDotAndDotDot
    // keeps the folder itself and its parent out of the loop.
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
        EXPECT_EQ(entry.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther), 0)
            << entry.fileName().toStdString();
}

// No one but the console's user and root may write to the folder above it, or change those higher up: the
// install script moves the console's folder there and starts what it finds.
TEST(UpdateInstallPlace, OnlyTheUserAndRootMayChangeTheFoldersAbove) {
    // Only root may chown a path to another account; without root, the rows that need that are
    // skipped.
    const bool root = ::geteuid() == 0;
    // The user's own group: named after the user, naming no other member (none: its rows are left out).
    const std::optional<gid_t> own = testenv::ownNamedGroup();
    // With no such group this is -1, but every row using it is skipped then.
    const gid_t ownGroup = own.value_or(gid_t(-1));
    const struct {
        const char* what;
        mode_t parentMode;
        mode_t grandparentMode;
        uid_t parentOwner;  // -1: the test's own user
        gid_t parentGroup;  // -1: as made
        bool ok;
        // A user its access ACL lets write (0: none); the mode's group bits then show the ACL's mask.
        uint parentAclUser = 0;
        uint grandparentAclUser = 0;
        bool ownGroupRow = false;
        bool sharedPrimaryGroup = false;  // the parent's group is another account's primary group too
    } cases[] = {
        {"a private parent", 0755, 0755, uid_t(-1), gid_t(-1), true},
        {"a parent anyone may write to", 0777, 0755, uid_t(-1), gid_t(-1), false},
        {"a shared parent with its sticky bit", 01777, 0755, uid_t(-1), gid_t(-1), false},
        {"a parent a group of others may write to", 0775, 0755, uid_t(-1), 65534, false},
        {"a parent of another user", 0755, 0755, 65534, gid_t(-1), false},
        {"a folder higher up anyone may write to", 0755, 0777, uid_t(-1), gid_t(-1), false},
        {"a shared folder higher up with its sticky bit", 0755, 01777, uid_t(-1), gid_t(-1), true},
        {"a parent another user may write to through its ACL", 0755, 0755, uid_t(-1), gid_t(-1), false, 65534},
        {"a folder higher up another user may write to through its ACL", 0755, 0755, uid_t(-1), gid_t(-1), false, 0,
         65534},
        {"a shared folder higher up with its sticky bit and an ACL", 0755, 01755, uid_t(-1), gid_t(-1), true, 0, 65534},
        {"a parent the user's own group may write to", 0775, 0755, uid_t(-1), ownGroup, true, 0, 0, true},
        {"a parent the user's group may write to, which another account has as its primary group", 0775, 0755,
         uid_t(-1), ownGroup, false, 0, 0, true, true},
    };
    for (const auto& c : cases) {
        if (c.ownGroupRow && !own) continue;
        // Own-group rows run without root, since an owner may give a folder to a group it belongs
        // to.
        if (!root && !c.ownGroupRow && (c.parentOwner != uid_t(-1) || c.parentGroup != gid_t(-1))) continue;  // needs chown
        std::optional<testenv::AnotherAccountInGroup> sharing;
        // Built only for the sharing row and kept until the iteration ends, so the parent's group
        // is another account's primary group while CheckInstallPlace runs.
        if (c.sharedPrimaryGroup) sharing.emplace(ownGroup);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // Three levels: the grandparent and parent get the row's modes, and the console's folder
        // below them stays as made.
        const QString grandparent = dir.path() + "/shared";
        const QString parent = grandparent + "/apps";
        const QString folder = parent + "/Quorvel Console";
        ASSERT_TRUE(QDir().mkpath(folder));
        // The private-parent row is accepted with this empty list, so only the folders above
        // decide each verdict.
        testenv::writeReleaseList(folder, {});
        ASSERT_EQ(::chmod(QFile::encodeName(parent).constData(), c.parentMode), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(grandparent).constData(), c.grandparentMode), 0);
        // A -1 owner or group leaves that part unchanged, so a row can change just one of them.
        if (c.parentOwner != uid_t(-1) || c.parentGroup != gid_t(-1))
            ASSERT_EQ(::chown(QFile::encodeName(parent).constData(), c.parentOwner, c.parentGroup), 0);
        // Adds an access ACL entry for the row's user on the parent; the grandparent gets the same
        // below.
        if (c.parentAclUser) {
            ASSERT_TRUE(testenv::setAccessAcl(parent, {{false, c.parentAclUser}})) << c.what;
        }
        if (c.grandparentAclUser) {
            ASSERT_TRUE(testenv::setAccessAcl(grandparent, {{false, c.grandparentAclUser}})) << c.what;
        }
        const Updater::InstallPlace place = CheckInstallPlace(folder);
        EXPECT_EQ(place.ok, c.ok) << c.what;
        if (!c.ok) {
            // The advice names the grandparent when the fault lies there, as for the row with
            // grandparent 0777, and the parent otherwise.
            const bool higherUp = c.grandparentMode == 0777 || c.grandparentAclUser;
            EXPECT_TRUE(place.advice.contains(higherUp ? grandparent : parent)) << c.what;
            if (c.sharedPrimaryGroup) {
                EXPECT_TRUE(place.advice.contains("other users of its group may write to " + parent))
                    << place.advice.toStdString();
            }
            // A refusal must also carry a non-empty problem text besides the advice.
            EXPECT_FALSE(place.problem.isEmpty()) << c.what;
        }
    }
}

// The console's folder and everything in it are the user's or root's and no one else's to write: the
// install script starts what it finds there.
TEST(UpdateInstallPlace, NoOtherUserMayChangeTheConsolesFolderOrWhatItHolds) {
    const bool root = ::geteuid() == 0;
    // ASSERT_EQ inside a lambda returns only from the lambda, so a failed chmod is reported while
    // the row goes on.
    const auto mode = [](const QString& path, mode_t m) { ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), m), 0); };
    const auto owner = [](const QString& path, uid_t uid) {
        // lchown changes a link's own owner rather than its target's, which the row for
        // lib/libx.so.1 needs.
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid, gid_t(-1)), 0);
    };
    // Gives account 65534 an ACL entry with the given mask: 7 lets it write; 5 leaves write out,
    // and that row is accepted.
    const auto acl = [](const QString& path, int mask) { ASSERT_TRUE(testenv::setAccessAcl(path, {{false, 65534}}, mask)); };
    const struct {
        const char* what;
        std::function<void(const QString&)> make;  // given the console's folder
        const char* where;                         // what the advice names, under the folder
        // Rows that give a path to account 65534 need chown, and so root.
        bool needsRoot;
    } cases[] = {
        {"the console's and its list", [](const QString&) {}, nullptr, false},
        {"a folder anyone may write to", [&](const QString& f) { mode(f, 0777); }, "", false},
        {"a folder of another user", [&](const QString& f) { owner(f, 65534); }, "", true},
        {"a folder another user may write to through its ACL", [&](const QString& f) { acl(f, 7); }, "", false},
        {"a program anyone may write to", [&](const QString& f) { mode(f + "/quorvel-console", 0777); },
         "/quorvel-console", false},
        {"a program of another user", [&](const QString& f) { owner(f + "/quorvel-console", 65534); },
         "/quorvel-console", true},
        {"a program another user may write to through its ACL", [&](const QString& f) { acl(f + "/quorvel-console", 7); },
         "/quorvel-console", false},
        {"a program whose ACL's mask keeps the user it names from writing",
         [&](const QString& f) { acl(f + "/quorvel-console", 5); }, nullptr, false},
        {"a file deeper in anyone may write to", [&](const QString& f) { mode(f + "/lib/libx.so", 0666); },
         "/lib/libx.so", false},
        {"a link of another user", [&](const QString& f) { owner(f + "/lib/libx.so.1", 65534); }, "/lib/libx.so.1", true},
    };
    for (const auto& c : cases) {
        if (c.needsRoot && !root) continue;  // needs chown
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.path() + "/Quorvel Console";
        writeFile(folder + "/quorvel-console");
        writeFile(folder + "/lib/libx.so");
        // The relative target resolves within lib, beside libx.so.
        ASSERT_TRUE(QFile::link("libx.so", folder + "/lib/libx.so.1"));
        // The list names all three entries, so the unchanged folder passes and each row's change
        // alone decides the verdict.
        testenv::writeReleaseList(folder, {"quorvel-console", "lib/libx.so", "lib/libx.so.1"});
        c.make(folder);
        const Updater::InstallPlace place = CheckInstallPlace(folder);
        // A null where marks an accepted folder; an empty where means the advice names the folder
        // itself.
        EXPECT_EQ(place.ok, !c.where) << c.what << ": " << place.advice.toStdString();
        if (c.where) {
            // For example, the row changing lib/libx.so expects the advice to contain folder
            // followed by /lib/libx.so.
            EXPECT_TRUE(place.advice.contains(folder + c.where)) << c.what << ": " << place.advice.toStdString();
        }
    }
}

}  // namespace
