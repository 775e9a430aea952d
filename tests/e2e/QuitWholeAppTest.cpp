#include <gtest/gtest.h>

#include "LoginE2eSupport.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

// The whole console quits clean: after every page has been shown, a quit by the menu's shortcut or by
// SIGTERM or SIGINT (Ctrl+C in its terminal) leaves none of its generated pages in the temporary folder, and no
// web page outlives its profile.
namespace {

using namespace logine2e;

// Files (not folders) anywhere under the folder, by their paths below it.
QStringList filesUnder(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (!it.fileInfo().isDir() || it.fileInfo().isSymLink()) out << QDir(folder).relativeFilePath(it.filePath());
    }
    return out;
}

// A file every open of which waits for ever, as on a network mount whose server went away: a FUSE mount
// over it whose connection nobody answers. Closing the connection at the end fails the calls waiting.
class HungFile {
public:
    explicit HungFile(const QString& path) : path_(QFile::encodeName(path)) {
        fd_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fd_ < 0) {
            why_ = std::strerror(errno);
            return;
        }
        const QByteArray options = "fd=" + QByteArray::number(fd_) + ",rootmode=100000,user_id=" +
                                   QByteArray::number(::getuid()) + ",group_id=" + QByteArray::number(::getgid());
        if (::mount("qc-hung", path_.constData(), "fuse.qc-hung", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
            why_ = std::strerror(errno);
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~HungFile() {
        if (fd_ < 0) return;
        ::close(fd_);
        ::umount2(path_.constData(), MNT_DETACH);
    }
    bool hangs() const { return fd_ >= 0; }
    const char* why() const { return why_; }

private:
    QByteArray path_;
    int fd_ = -1;
    const char* why_ = "";
};

// Threads of the process waiting on such a mount.
int threadsWaitingOnFuse(qint64 pid) {
    int n = 0;
    for (const QString& tid : QDir(QString("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile wchan(QString("/proc/%1/task/%2/wchan").arg(pid).arg(tid));
        if (wchan.open(QIODevice::ReadOnly) && wchan.readAll().startsWith("fuse_")) ++n;
    }
    return n;
}

// The pages' folders the console made in `folder`, one for each page that was written.
QStringList pageFolders(const QString& folder) {
    return QDir(folder).entryList({"quorvel-pages-*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

int pagesNamed(const QString& folder, const QString& prefix) {
    int n = 0;
    for (const QString& pages : pageFolders(folder))
        n += int(QDir(folder + "/" + pages).entryList({prefix + "-*.html"}, QDir::Files).size());
    return n;
}

TEST(QuitWholeApp, AQuitEitherWayLeavesNoPageFileAndNoPageBehindItsProfile) {
    FmsSim sim(fixedPorts());
    ASSERT_TRUE(sim.started());
    struct Way {
        const char* name;
        int signalNumber;  // 0: the menu's shortcut
    };
    for (const Way way : {Way{"Ctrl+Q", 0}, Way{"SIGTERM", SIGTERM}, Way{"SIGINT", SIGINT}}) {
        SCOPED_TRACE(way.name);
        XdgGuard xdg;
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        QProcessEnvironment env;
        env.insert("TMPDIR", tmp.path());
        Console console(xdg.dataHome(), env);
        ASSERT_NE(console.window, 0UL) << console.app.output().toStdString();
        ASSERT_TRUE(console.logIn("admin", "pw"));

        // The dashboard's seven charts and the four busy indicators (login, log, analysis, console) each keep a page file.
        ASSERT_TRUE(waitFor([&] { return pagesNamed(tmp.path(), "quorvel-chart") == 7; }, 20000))
            << filesUnder(tmp.path()).join(' ').toStdString();
        EXPECT_EQ(pagesNamed(tmp.path(), "quorvel-loader"), 4);

        console.click(kLog);
        QThread::msleep(1500);
        console.click(kAnalysis);
        ASSERT_TRUE(waitFor([&] { return pagesNamed(tmp.path(), "quorvel-analysis") == 1; }, 20000));
        QThread::msleep(1500);
        const size_t databases = countRequests(sim, "/fmi/admin/api/v2/databases");
        console.click(kConsole);
        ASSERT_TRUE(waitFor([&] { return countRequests(sim, "/fmi/admin/api/v2/databases") > databases; }, 15000));
        const size_t signins = countRequests(sim, "/admin-console/signin");
        console.click(kFac);
        ASSERT_TRUE(waitFor([&] { return countRequests(sim, "/admin-console/signin") > signins; }, 20000));
        QThread::msleep(1500);
        console.click(kStats);
        QThread::msleep(1000);

        if (way.signalNumber)
            ASSERT_EQ(::kill(pid_t(console.app.pid()), way.signalNumber), 0);
        else
            console.quitByMenu();
        ASSERT_TRUE(console.app.waitForExit(20000));
        EXPECT_EQ(console.app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(console.app.exitCode(), 0);

        EXPECT_EQ(filesUnder(tmp.path()).join(' ').toStdString(), "") << "left in the temporary folder";
        EXPECT_EQ(pageFolders(tmp.path()).join(' ').toStdString(), "") << "left in the temporary folder";
        const QString output = console.app.output();
        EXPECT_FALSE(output.contains("Release of profile requested")) << output.toStdString();
    }
}

// A quit by signal has nobody to click: preferences that cannot be saved are reported on standard error,
// also when the signal comes while the menu's quit waits on its message.
TEST(QuitWholeApp, ASignalNeverWaitsForAClickOnTheFailedSaveMessage) {
    FmsSim sim(fixedPorts());
    ASSERT_TRUE(sim.started());
    for (const bool menuFirst : {false, true}) {
        SCOPED_TRACE(menuFirst ? "SIGTERM while the menu's quit shows its message" : "SIGTERM");
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        // The data folder is a file: no preferences can be saved under it.
        const QString dataHome = tmp.filePath("data");
        QFile file(dataHome);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        Console console(dataHome);
        ASSERT_NE(console.window, 0UL) << console.app.output().toStdString();
        if (menuFirst) {
            console.quitByMenu();
            ASSERT_NE(console.windows.waitFor(console.app.pid(), false, 10000), 0UL) << "no message about the failed save";
        }
        console.app.terminate();
        ASSERT_TRUE(console.app.waitForExit(15000)) << "the console waits for a click";
        EXPECT_EQ(console.app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(console.app.exitCode(), 0);
        EXPECT_TRUE(console.app.output().contains("Could not save preferences.")) << console.app.output().toStdString();
    }
}

TEST(QuitWholeApp, SigtermEndsTheConsoleWithinSecondsWhileALogReadHangs) {
    FmsSim sim(fixedPorts());
    ASSERT_TRUE(sim.started());
    XdgGuard xdg;
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QProcessEnvironment env;
    env.insert("TMPDIR", tmp.path());
    // The sanitizer build's leak check stops every thread before it ends the process, and a thread in a
    // read the mount never answers cannot be stopped: that check would hold the exit, not the console.
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    Console console(xdg.dataHome(), env);
    ASSERT_NE(console.window, 0UL) << console.app.output().toStdString();
    ASSERT_TRUE(console.logIn("admin", "pw"));

    // Access.log, which the log page reads after Event.log, on a mount that stopped answering.
    HungFile hung(sim.logsFolder() + "Access.log");
    if (!hung.hangs()) GTEST_SKIP() << "no file system can be mounted here: " << hung.why();
    console.click(kLog);
    ASSERT_TRUE(waitFor([&] { return threadsWaitingOnFuse(console.app.pid()) > 0; }, 20000))
        << "the log page's scan never reached Access.log";

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(10000)) << "the console waits for its stuck scan";
    EXPECT_EQ(console.app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(console.app.exitCode(), 0);
    EXPECT_EQ(filesUnder(tmp.path()).join(' ').toStdString(), "") << "left in the temporary folder";
}

// A quit while the console page's exchange waits on the server still closes the login that exchange
// opened: the server is not left holding a session nobody will end. A logout the server never answers
// has its own short bound, and the quit waits that long for it: no thread of the exchange is left behind.
class QuitDuringAnExchange : public ::testing::TestWithParam<bool> {};

TEST_P(QuitDuringAnExchange, SigtermStillLogsOutOfTheServerAndLeavesNoThreadBehind) {
    const bool logoutAnswered = GetParam();
    WholeConsole run;
    ASSERT_TRUE(run.startOnConsolePage());
    FmsSim& sim = run.sim;
    Console& console = *run.console;
    const std::string auth = "/fmi/admin/api/v2/user/auth", general = "/fmi/admin/api/v2/server/config/general";

    // Every read trickles; the login does not, so the refresh's login is accepted and its first read waits.
    json faults = {{"GET /fmi/admin/api/v2/*", {{"trickleMs", 50}}}};
    if (!logoutAnswered) faults["DELETE " + auth + "/*"] = {{"stallMs", 20000}, {"stallPart", "none"}};
    sim.setFaults(faults);
    const size_t reads = countRequests(sim, general);
    console.click(QPoint(73 + 995 + 15, 30 + 15));  // the databases panel's refresh
    ASSERT_TRUE(waitFor([&] { return countRequests(sim, general) > reads; }, 15000));
    std::string token;
    for (const auto& r : sim.requests())
        if (r.value("path", "") == general) token = r["headers"].value("authorization", "");
    ASSERT_EQ(token.rfind("Bearer ", 0), 0u) << token;
    token = token.substr(7);

    ASSERT_EQ(::kill(pid_t(console.app.pid()), SIGTERM), 0);
    auto loggedOut = [&] {
        for (const auto& r : sim.requests())
            if (r.value("method", "") == "DELETE" && r.value("path", "") == auth + "/" + token) return true;
        return false;
    };
    EXPECT_TRUE(waitFor(loggedOut, 2000)) << "the exchange's login was left open";
    ASSERT_TRUE(console.app.waitForExit(15000));
    EXPECT_EQ(console.app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(console.app.exitCode(), 0);
    EXPECT_FALSE(console.app.output().contains("did not end in time")) << console.app.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Logouts, QuitDuringAnExchange, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "logoutAnswered" : "logoutUnanswered";
                         });

}  // namespace
