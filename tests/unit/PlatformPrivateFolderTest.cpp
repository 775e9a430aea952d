#include <gtest/gtest.h>

#include "platform/PrivateFolder.h"

#include "AccessAcl.h"
#include "OwnGroup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// Where the console writes what it runs or shows: the temporary folder when no other user can move what
// lies in it, else a folder of the user's own, said once on standard error.
namespace {

namespace Private = Platform::PrivateFolder;

constexpr uint kStranger = 65534;

// A variable of this process's environment, given a value for as long as the guard lives.
class Variable {
public:
    Variable(const char* name, const QString& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), previous_(qgetenv(name)) {
        qputenv(name_, QFile::encodeName(value));
    }
    ~Variable() {
        if (had_)
            qputenv(name_, previous_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray previous_;
};

bool makeFolder(const QString& path, int mode) {
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

int modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

TEST(PrivateFolder, TheTemporaryFolderServesOnlyWhereNoOtherUserCanMoveWhatLiesInIt) {
    const std::optional<gid_t> group = testenv::ownNamedGroup();
    const auto groupFolder = [&group](const QString& path) {
        return makeFolder(path, 0770) && ::chown(QFile::encodeName(path).constData(), uid_t(-1), *group) == 0;
    };
    // A temporary folder every user may write to, and in a shared folder (sticky, as /tmp) a link named
    // `name` of `owner`'s to the user's folder `target`.
    const auto sharedLink = [](const char* name, const char* target, uint owner) {
        return [=](const QString& r) {
            const QString link = r + "/shared/" + name;
            return makeFolder(r + "/tmp", 0777) && makeFolder(r + "/shared", 01777) &&
                   makeFolder(r + "/" + target, 0700) && QFile::link(r + "/" + target, link) &&
                   ::lchown(QFile::encodeName(link).constData(), owner, owner) == 0;
        };
    };
    struct Case {
        const char* what;
        const char* temp;  // TMPDIR, under the test's own folder
        std::function<bool(const QString& root)> make;
        const char* problem;  // how the reason why the temporary folder does not serve ends; none: it serves
        bool needsRoot = false;
        const char* says = "";  // what that reason also holds
        // The user's own primary group, named after the user and naming no other member, is made another
        // account's primary group too.
        bool sharedPrimaryGroup = false;
        bool needsOwnGroup = false;
        const char* cache = "home/.cache";                // the user's cache folder (XDG_CACHE_HOME)
        const char* own = "home/.cache/quorvel-console";  // where the user's own folder then lies
        // How the reason why that folder does not serve either ends, and a folder where nothing may be
        // made then; none: it serves.
        const char* ownRefused = nullptr;
        const char* untouched = nullptr;
    };
    const Case cases[] = {
        {"a folder of the user's alone", "tmp", [](const QString& r) { return makeFolder(r + "/tmp", 0700); }, nullptr},
        {"a sticky folder every user may add to, as /tmp", "tmp",
         [](const QString& r) { return makeFolder(r + "/tmp", 01777); }, nullptr},
        {"a folder another user may write to through its access list", "tmp",
         [](const QString& r) {
             return makeFolder(r + "/tmp", 0755) && testenv::setAccessAcl(r + "/tmp", {{false, kStranger}});
         },
         "/tmp through its access list"},
        {"a folder every user may write to, without the sticky bit", "tmp",
         [](const QString& r) { return makeFolder(r + "/tmp", 0777); }, "/tmp"},
        {"a folder under one every user may write to", "open/tmp",
         [](const QString& r) { return makeFolder(r + "/open/tmp", 0700) && makeFolder(r + "/open", 0777); },
         "/open"},
        {"a folder of another user's", "tmp",
         [](const QString& r) {
             return makeFolder(r + "/tmp", 0755) && ::chown(QFile::encodeName(r + "/tmp").constData(), kStranger, kStranger) == 0;
         },
         "/tmp belongs to another user", true},
        {.what = "a folder the user's own group may write to",
         .temp = "tmp",
         .make = [&](const QString& r) { return groupFolder(r + "/tmp"); },
         .problem = nullptr,
         .needsOwnGroup = true},
        {.what = "a folder the user's group may write to, which another account has as its primary group",
         .temp = "tmp",
         .make = [&](const QString& r) { return groupFolder(r + "/tmp"); },
         .problem = "/tmp",
         .says = "other users of its group may write to",
         .sharedPrimaryGroup = true,
         .needsOwnGroup = true},
        {.what = "the user's own folder, another user's link in a shared folder",
         .temp = "tmp",
         .make = sharedLink("quorvel-console", "home/elsewhere", kStranger),
         .problem = "/tmp",
         .needsRoot = true,
         .cache = "shared",
         .own = "shared/quorvel-console",
         .ownRefused = "/shared/quorvel-console is another user's link",
         .untouched = "home/elsewhere"},
        {.what = "another user's link on the way to the user's own folder",
         .temp = "tmp",
         .make = sharedLink("cache", "home", kStranger),
         .problem = "/tmp",
         .needsRoot = true,
         .cache = "shared/cache",
         .own = "shared/cache/quorvel-console",
         .ownRefused = "/shared/cache is another user's link",
         .untouched = "home"},
        {.what = "the user's own folder, the user's own link in a shared folder",
         .temp = "tmp",
         .make = sharedLink("quorvel-console", "home/elsewhere", uint(::geteuid())),
         .problem = "/tmp",
         .cache = "shared",
         .own = "home/elsewhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) continue;
        if (c.needsOwnGroup && !group) continue;
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(c.make(root.path()));
        ASSERT_TRUE(makeFolder(root.path() + "/home", 0700));
        std::optional<testenv::AnotherAccountInGroup> sharing;
        if (c.sharedPrimaryGroup) sharing.emplace(*group);
        const Variable tmpdir("TMPDIR", root.path() + "/" + c.temp);
        const Variable cache("XDG_CACHE_HOME", root.path() + "/" + c.cache);
        const QString temp = QFileInfo(root.path() + "/" + c.temp).canonicalFilePath();
        const QString top = QFileInfo(root.path()).canonicalFilePath();
        const QString own = top + "/" + c.own;

        testing::internal::CaptureStderr();
        const Private::Base first = Private::base();
        const std::string said = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        const Private::Base second = Private::base();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "said once";
        EXPECT_EQ(second.path, first.path);
        const QString line = QString::fromStdString(said);
        if (!c.problem) {
            EXPECT_EQ(first.path, temp);
            EXPECT_EQ(said, "");
            EXPECT_FALSE(QFileInfo::exists(own));
        } else if (!c.ownRefused) {
            // The user's own folder, made for the user alone.
            EXPECT_EQ(first.path, own);
            EXPECT_EQ(modeOf(own), 0700);
            if (QString(c.cache) == "home/.cache") {
                EXPECT_EQ(modeOf(root.path() + "/home/.cache"), 0700);
            }
            EXPECT_TRUE(line.startsWith("quorvel-console: the temporary folder is not the console's alone (")) << said;
            EXPECT_TRUE(line.contains(QString(c.problem) + "); its files go to " + own + " instead\n")) << said;
        } else {
            // Neither serves, and the line says why not for each.
            EXPECT_EQ(first.path, "");
            EXPECT_EQ(first.tried, temp);
            EXPECT_TRUE(line.contains(QString(c.problem) + "), nor is " + own + " (" + top + c.ownRefused +
                                      "): the console writes no page and no update\n"))
                << said;
        }
        EXPECT_TRUE(line.contains(c.says)) << said;
        if (c.ownRefused) {
            EXPECT_EQ(Private::make("quorvel-test"), "");
            EXPECT_EQ(QDir(top + "/" + c.untouched).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
            continue;
        }
        // What is made there is the user's alone.
        const QString made = Private::make("quorvel-test");
        ASSERT_FALSE(made.isEmpty());
        EXPECT_EQ(QFileInfo(made).path(), first.path);
        EXPECT_TRUE(QFileInfo(made).fileName().startsWith("quorvel-test-"));
        EXPECT_EQ(modeOf(made), 0700);
        EXPECT_EQ(Private::othersMayChange(made, false), "");
    }
}

// Where neither serves, nothing is made, and why says what is wrong with the temporary folder.
TEST(PrivateFolder, NoFolderServesWhereOthersMayChangeTheUsersOwnToo) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(makeFolder(root.path() + "/tmp", 0777));
    ASSERT_TRUE(makeFolder(root.path() + "/home/.cache", 0777));
    const Variable tmpdir("TMPDIR", root.path() + "/tmp");
    const Variable cache("XDG_CACHE_HOME", root.path() + "/home/.cache");
    const QString temp = QFileInfo(root.path() + "/tmp").canonicalFilePath();
    testing::internal::CaptureStderr();
    QString tried, why;
    EXPECT_EQ(Private::make("quorvel-test", &tried, &why), "");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(tried, temp);
    EXPECT_EQ(why, "other users may write to " + temp);
    EXPECT_NE(said.find("the console writes no page and no update"), std::string::npos) << said;
    EXPECT_EQ(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

}  // namespace
