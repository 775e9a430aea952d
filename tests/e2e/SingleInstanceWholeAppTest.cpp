#include <gtest/gtest.h>

#include "LoginE2eSupport.h"

#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>


#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// One console per user and data folder, seen from outside: a launch while the last console quits waits
// for it to end and comes up; a launch that cannot make its lock starts anyway and says why.
namespace {

using namespace logine2e;

// What the console could have made at the file system's root: entries named like its lock folder or
// lock, or like Qt's runtime folder, and what such a folder holds.
QSet<QString> lockLikeEntriesAtRoot() {
    QSet<QString> out;
    const QDir root("/");
    const auto filters = QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
    for (const QString& name : root.entryList({"quorvel-console*", "runtime-*"}, filters)) {
        out << name;
        for (const QString& inner : QDir(root.filePath(name)).entryList(filters)) out << name + "/" + inner;
    }
    return out;
}

TEST(SingleInstanceWholeApp, AConsoleStartedWhileTheLastOneQuitsShowsItsWindow) {
    FmsSim sim(fixedPorts());
    ASSERT_TRUE(sim.started());
    // The data folder is a file: the last console's quit by the menu then waits on its message that the
    // preferences could not be saved, which holds it in its quit for as long as the test needs.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dataHome = tmp.filePath("data");
    QFile file(dataHome);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    Console last(dataHome);
    ASSERT_NE(last.window, 0UL) << last.app.output().toStdString();
    last.quitByMenu();
    ASSERT_NE(last.windows.waitFor(last.app.pid(), false, 10000), 0UL) << "the last console is not in its quit";

    AppProcess next(dataHome);
    // It waits for the quitting console to let go: it neither ends nor shows a window meanwhile.
    QThread::msleep(2500);
    EXPECT_TRUE(next.running()) << "the new launch ended: " << next.output().toStdString();
    EXPECT_EQ(last.windows.waitFor(next.pid(), true, 0), 0UL);

    // The message goes (a signal never waits for a click), and the last console ends.
    last.app.terminate();
    ASSERT_TRUE(last.app.waitForExit(20000)) << "the last console never ended";
    ASSERT_NE(last.windows.waitFor(next.pid(), true, 30000), 0UL) << next.output().toStdString();
    EXPECT_FALSE(next.output().contains("single-instance lock")) << next.output().toStdString();

    // It took the lock over: a third launch hands over to it and ends.
    AppProcess third(dataHome);
    EXPECT_TRUE(third.waitForExit(15000)) << "the third launch found no console to hand over to";
    EXPECT_EQ(third.exitCode(), 0);
    EXPECT_TRUE(next.running());
    next.terminate();
    EXPECT_TRUE(next.waitForExit(15000));
}

// A runtime folder whose path is longer than a local socket's address holds: the next launch still finds
// the console and hands over. Where the socket cannot be made, the console says so.
TEST(SingleInstanceWholeApp, ALaunchFindsTheConsoleInARuntimeFolderOfALongPath) {
    FmsSim sim(fixedPorts());
    ASSERT_TRUE(sim.started());
    XdgGuard xdg;
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString runtime = tmp.filePath(QString(120, QLatin1Char('r')));
    ASSERT_TRUE(QDir().mkdir(runtime));
    ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment env;
    env.insert("XDG_RUNTIME_DIR", runtime);

    QString socket;
    {
        Console first(xdg.dataHome(), env);
        ASSERT_NE(first.window, 0UL) << first.app.output().toStdString();
        AppProcess next(xdg.dataHome(), {}, env);
        ASSERT_TRUE(next.waitForExit(30000)) << "the launch found no console to hand over to";
        EXPECT_EQ(next.exitCode(), 0) << next.output().toStdString();
        const QStringList sockets = QDir(runtime).entryList({"*.sock"}, QDir::System);
        ASSERT_EQ(sockets.size(), 1) << sockets.join(' ').toStdString();
        socket = runtime + "/" + sockets.first();
        first.app.terminate();
        ASSERT_TRUE(first.app.waitForExit(15000));
        EXPECT_FALSE(first.app.output().contains("cannot reach")) << first.app.output().toStdString();
    }

    // A folder in the socket's place.
    ASSERT_TRUE(QDir().mkdir(socket)) << "the socket outlived its console";
    Console blocked(xdg.dataHome(), env);
    ASSERT_NE(blocked.window, 0UL) << blocked.app.output().toStdString();
    blocked.app.terminate();
    ASSERT_TRUE(blocked.app.waitForExit(15000));
    const QString output = blocked.app.output();
    EXPECT_TRUE(output.contains("later launches cannot reach this console: " + socket + ": is a directory"))
        << output.toStdString();
}

// ---- a lock that cannot be made -------------------------------------------------------------------------

struct LockCase {
    const char* name;
    // Prepares the temporary folder `tmp` and returns TMPDIR's bytes; `skip` says why the case cannot run here.
    QByteArray (*prepare)(const QString& tmp, std::string* skip);
    const char* why;  // in the console's message on standard error
    bool lockMade;    // a TMPDIR that names no folder is set aside for /tmp, where the lock can be made
};
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

// Another account made the lock's folder and Qt's runtime folder first, in a temporary folder all may use.
QByteArray foldersOfAnotherUser(const QString& tmp, std::string* skip) {
    const passwd* me = getpwuid(geteuid());
    const QString mine = tmp + QString("/quorvel-console-%1").arg(getuid());
    for (const QString& folder : {mine, tmp + "/runtime-" + QString::fromLocal8Bit(me ? me->pw_name : "")}) {
        const QByteArray path = QFile::encodeName(folder);
        if (::mkdir(path.constData(), 0700) != 0 || ::chown(path.constData(), 65534, 65534) != 0) {
            *skip = "no folder of another user can be made here (not root)";
            return {};
        }
    }
    ::chmod(QFile::encodeName(tmp).constData(), 01777);
    return QFile::encodeName(tmp);
}
QByteArray missingFolder(const QString& tmp, std::string*) { return QFile::encodeName(tmp + "/missing"); }
QByteArray aFile(const QString& tmp, std::string*) {
    QFile file(tmp + "/a-file");
    if (!file.open(QIODevice::WriteOnly)) return {};
    return QFile::encodeName(file.fileName());
}
// A folder that exists, named by bytes that are no UTF-8.
QByteArray notUtf8(const QString& tmp, std::string*) {
    const QByteArray path = QFile::encodeName(tmp) + "/\xff\xfe-tmp";
    ::mkdir(path.constData(), 0700);
    return path;
}

class SingleInstanceLock : public ::testing::TestWithParam<LockCase> {};

TEST_P(SingleInstanceLock, AFolderThatCannotHoldTheLockStartsTheConsoleAnywayAndSaysWhy) {
    const LockCase& c = GetParam();
    FmsSim sim(fixedPorts());
    ASSERT_TRUE(sim.started());
    XdgGuard xdg;
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    std::string skip;
    const QByteArray tmpdir = c.prepare(tmp.path(), &skip);
    if (!skip.empty()) GTEST_SKIP() << skip;
    // QTemporaryDir cannot remove a name that is no UTF-8: a folder made for TMPDIR goes here.
    const auto removeMadeFolder = qScopeGuard([&] {
        if (tmpdir.startsWith(QFile::encodeName(tmp.path()) + "/")) ::rmdir(tmpdir.constData());
    });
    const QSet<QString> atRootBefore = lockLikeEntriesAtRoot();

    // TMPDIR's bytes go to the console as they are: the test's own environment carries them for the start.
    const QByteArray ownTmpdir = qgetenv("TMPDIR");
    const bool hadTmpdir = qEnvironmentVariableIsSet("TMPDIR");
    qputenv("TMPDIR", tmpdir);
    QProcessEnvironment env;
    env.insert("XDG_RUNTIME_DIR", "");  // no session folder: the lock's folder goes in the temporary one
    AppProcess app(xdg.dataHome(), {}, env);
    if (hadTmpdir)
        qputenv("TMPDIR", ownTmpdir);
    else
        qunsetenv("TMPDIR");

    ProcessWindows windows;
    ASSERT_NE(windows.waitFor(app.pid(), true, 30000), 0UL) << "no window: " << app.output().toStdString();
    const QSet<QString> madeAtRoot = lockLikeEntriesAtRoot() - atRootBefore;
    EXPECT_TRUE(madeAtRoot.isEmpty()) << QStringList(madeAtRoot.values()).join(' ').toStdString();
    app.terminate();
    ASSERT_TRUE(app.waitForExit(15000));
    // Its output is all read once it has ended.
    const QString output = app.output();
    EXPECT_EQ(output.contains("no single-instance lock"), !c.lockMade) << output.toStdString();
    EXPECT_TRUE(output.contains(c.why)) << output.toStdString();
}

const LockCase kLockCases[] = {
    {"foldersOfAnotherUser", foldersOfAnotherUser, "belongs to another user", false},
    {"missingTmpdir", missingFolder, "no such folder; using /tmp", true},
    {"tmpdirIsAFile", aFile, "a-file: not a folder; using /tmp", true},
    {"tmpdirNotUtf8", notUtf8, "not a UTF-8 name; using /tmp", true},
};

INSTANTIATE_TEST_SUITE_P(Folders, SingleInstanceLock, ::testing::ValuesIn(kLockCases),
                         [](const ::testing::TestParamInfo<LockCase>& info) { return info.param.name; });

}  // namespace
