#include <gtest/gtest.h>

#include "platform/PrivateFolder.h"

#include "AccessAcl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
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
    struct Case {
        const char* what;
        const char* temp;  // TMPDIR, under the test's own folder
        std::function<bool(const QString& root)> make;
        const char* problem;  // how the reason why the temporary folder does not serve ends; none: it serves
        bool needsRoot = false;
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) continue;
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(c.make(root.path()));
        ASSERT_TRUE(makeFolder(root.path() + "/home", 0700));
        const Variable tmpdir("TMPDIR", root.path() + "/" + c.temp);
        const Variable cache("XDG_CACHE_HOME", root.path() + "/home/.cache");
        const QString temp = QFileInfo(root.path() + "/" + c.temp).canonicalFilePath();
        const QString own = QFileInfo(root.path()).canonicalFilePath() + "/home/.cache/quorvel-console";

        testing::internal::CaptureStderr();
        const Private::Base first = Private::base();
        const std::string said = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        const Private::Base second = Private::base();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "said once";
        EXPECT_EQ(second.path, first.path);
        if (!c.problem) {
            EXPECT_EQ(first.path, temp);
            EXPECT_EQ(said, "");
            EXPECT_FALSE(QFileInfo::exists(own));
        } else {
            // The user's own folder, made for the user alone.
            EXPECT_EQ(first.path, own);
            EXPECT_EQ(modeOf(own), 0700);
            EXPECT_EQ(modeOf(root.path() + "/home/.cache"), 0700);
            const QString line = QString::fromStdString(said);
            EXPECT_TRUE(line.startsWith("quorvel-console: the temporary folder is not the console's alone (")) << said;
            EXPECT_TRUE(line.contains(QString(c.problem) + "); its files go to " + own + " instead\n")) << said;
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
