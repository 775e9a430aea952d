#include "update/UpdateInitiater.h"
#include "TestEnv.h"
#include "UpdateFeedServer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

// Installing a prepared update at quit: the script's values, and a whole swap run by the real script.
namespace {

using Updater::UpdateInitiater;

TEST(UpdateInstall, ValuesBecomeSingleQuotedShellWords) {
    const struct {
        const char* in;
        const char* out;
    } words[] = {{"It's Here.app", "'It'\\''s Here.app'"}, {"", "''"}, {"a $b `c` \"d\"", "'a $b `c` \"d\"'"}};
    for (const auto& w : words) EXPECT_EQ(UpdateInitiater::ShellQuote(QString::fromUtf8(w.in)), w.out) << w.in;
    EXPECT_EQ(UpdateInitiater::ShellPathQuote("/opt/app/"), "'/opt/app'");
    EXPECT_EQ(UpdateInitiater::ShellPathQuote("/"), "''");
    EXPECT_EQ(UpdateInitiater::GetAppVersionForScript(), "1.0.27_64-bit");

    const QString filled = UpdateInitiater::FillTemplate(
        "A=@@APP_NAME@@\r\nB=@@APP_PARENT@@\nC=@@APP_VERSION@@\nD=@@NEW_APP_NAME@@ @@NEW_APP_NAME@@\n"
        "E=@@NEW_APP_PARENT@@\nF=@@TEMP_FOLDER@@\nG=@@PID_FILE_PATH@@\nH=@@EXECUTABLE_NAME@@\nI=@@APP_PID@@\n",
        "/opt/It's Here/", "1.0.27_64-bit", "/tmp/x/decompressed/New App", "run", "/tmp/s/", "/tmp/m", 42);
    EXPECT_EQ(filled, "A='It'\\''s Here'\nB='/opt'\nC='1.0.27_64-bit'\nD='New App' 'New App'\n"
                      "E='/tmp/x/decompressed'\nF='/tmp/s'\nG='/tmp/m'\nH='run'\nI='42'\n");
}

// The archive's folder name and the feed's program name are outside input: a marker or a line end
// inside one of them stays text, so no value lands unquoted in the script or changes on the way.
TEST(UpdateInstall, AMarkerOrLineEndInsideAValueStaysText) {
    const QString filled = UpdateInitiater::FillTemplate(
        "A=@@APP_NAME@@\r\nD=@@NEW_APP_NAME@@\nE=@@NEW_APP_PARENT@@\nH=@@EXECUTABLE_NAME@@\n",
        "/opt/@@APP_PARENT@@", "1", "/tmp/@@TEMP_FOLDER@@/x@@EXECUTABLE_NAME@@\r", "$(touch pwned)", "/tmp/s b",
        "/tmp/m", 7);
    EXPECT_EQ(filled, "A='@@APP_PARENT@@'\nD='x@@EXECUTABLE_NAME@@\r'\nE='/tmp/@@TEMP_FOLDER@@'\n"
                      "H='$(touch pwned)'\n");
}

// A program that records how it was started.
void writeProgram(const QString& path, const QString& record) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(record).toUtf8());
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

qint64 endedProcess() {
    QProcess p;
    p.start("/bin/true", {});
    p.waitForFinished();
    return p.processId() > 0 ? p.processId() : 999999;
}

class UpdateInstallRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        app_ = dir_.path() + "/apps/Quorvel Console";
        fresh_ = dir_.path() + "/unpacked/decompressed/Quorvel Console";
        QDir().mkpath(app_);
        QDir().mkpath(fresh_);
        writeProgram(app_ + "/quorvel-console", dir_.path() + "/old-started.txt");
        writeProgram(fresh_ + "/quorvel-console", dir_.path() + "/new-started.txt");
        QFile(fresh_ + "/new-only").open(QIODevice::WriteOnly);
        ASSERT_TRUE(testenv::writeReleaseList(app_, {"quorvel-console"}));
        ASSERT_TRUE(testenv::writeReleaseList(fresh_, {"new-only", "quorvel-console"}));
        // The temporary folder of this test alone, so what lands in it is this test's.
        temp_ = dir_.path() + "/tmp";
        QDir().mkpath(temp_);
        savedTemp_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp_));
        UpdateInitiater::setTestHooks(app_, 100, endedProcess());
    }
    void TearDown() override {
        UpdateInitiater::setTestHooks(QString(), 1000, 0);
        if (savedTemp_.isNull()) qunsetenv("TMPDIR");
        else qputenv("TMPDIR", savedTemp_);
    }

    // Releases a prepared update of fresh_; the script starts unless the place is refused.
    void release() {
        auto initiater = std::make_shared<UpdateInitiater>();
        initiater->ReplacementAppFolder = fresh_;
        initiater->ReplacementExecutableName = "quorvel-console";
    }
    // What the new version was started with, once it has written it; empty when it never was.
    QByteArray newVersionsArguments() const {
        // The program's shell makes the file before it writes: only a whole line says it has written.
        QByteArray arguments;
        QTest::qWaitFor(
            [&] {
                QFile f(dir_.path() + "/new-started.txt");
                arguments = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                return arguments.endsWith('\n');
            },
            testenv::scaled(20000));
        return arguments.trimmed();
    }
    bool untouched() const {
        QFile program(app_ + "/quorvel-console");
        return program.open(QIODevice::ReadOnly) && program.readAll().contains("old-started") &&
               !QFileInfo::exists(app_ + "/new-only") && QFileInfo::exists(fresh_ + "/new-only") &&
               !QFileInfo::exists(dir_.path() + "/new-started.txt") && !QFileInfo::exists(dir_.path() + "/old-started.txt");
    }

    QTemporaryDir dir_;
    QString app_, fresh_, temp_;
    QByteArray savedTemp_;
};

TEST_F(UpdateInstallRun, ReleasingThePreparedUpdateSwapsTheFoldersAndStartsTheNewVersion) {
    // The script's marker never lies in the shared temporary folder, where another user could make it
    // again and hold the install; it goes in the script's own folder.
    UpdateInitiater::setTestHooks(app_, 500, endedProcess());
    std::atomic_bool watching{true};
    QStringList sharedFiles;
    std::thread watcher([&] {
        while (watching) {
            for (const QString& name : QDir(temp_).entryList(QDir::Files | QDir::Hidden | QDir::System))
                if (!sharedFiles.contains(name)) sharedFiles << name;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    release();  // the script starts
    watching = false;
    watcher.join();
    EXPECT_TRUE(sharedFiles.isEmpty()) << sharedFiles.join(", ").toStdString();
    EXPECT_EQ(newVersionsArguments(), "--update-success 1.0.27_64-bit");
    EXPECT_TRUE(QFileInfo::exists(app_ + "/new-only"));
    EXPECT_FALSE(QFileInfo::exists(fresh_));
    // The old copy is gone once the new one is in place; nothing else is left in its folder.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QDir(dir_.path() + "/apps").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size() == 1; }, testenv::scaled(15000)));
    EXPECT_FALSE(QFileInfo::exists(dir_.path() + "/old-started.txt"));
    // The emptied unpacking folder and the temporary folder around it go too.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(dir_.path() + "/unpacked"); }, testenv::scaled(5000)));
}

// Whatever stands earlier on the user's PATH (a ~/.local/bin another program can write) is never what the
// script runs: its tools come from the system's folders. The console it starts has the user's own PATH.
TEST_F(UpdateInstallRun, TheScriptRunsNoToolFromTheUsersPath) {
    const QString pathRecord = dir_.path() + "/new-path.txt";
    {
        QFile f(fresh_ + "/quorvel-console");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$PATH\" > '%1'\necho \"$@\" > '%2'\n")
                    .arg(pathRecord, dir_.path() + "/new-started.txt")
                    .toUtf8());
    }
    const QString fakes = dir_.path() + "/fakes";
    const QString record = dir_.path() + "/fakes-ran.txt";
    QDir().mkpath(fakes);
    for (const char* tool : {"mv", "rm", "date", "sleep", "nohup", "kill"}) {
        QFile f(fakes + "/" + tool);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\necho %1 >> '%2'\nexec /usr/bin/%1 \"$@\"\n").arg(tool, record).toUtf8());
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(fakes) + ":" + savedPath);
    release();
    qputenv("PATH", savedPath);
    const QString started = dir_.path() + "/new-started.txt";
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(started); }, testenv::scaled(20000)));
    EXPECT_FALSE(QFileInfo::exists(record));
    QFile path(pathRecord);
    ASSERT_TRUE(path.open(QIODevice::ReadOnly));
    EXPECT_EQ(path.readAll(), QFile::encodeName(fakes) + ":" + savedPath + "\n");
}

// The folder may gain files while the update waits: at the install it is looked at again, and a folder
// that is no longer only the console's is left as it is, with a message.
TEST_F(UpdateInstallRun, AFolderThatGainedAFileIsNotReplaced) {
    QFile(app_ + "/notes.txt").open(QIODevice::WriteOnly);
    QString shown;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->done(0);
        }
    });
    closer.start(20);
    release();
    EXPECT_TRUE(shown.startsWith("Could not complete update - ")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("notes.txt")) << shown.toStdString();
    QTest::qWait(1500);  // what must not happen: a script moving folders
    EXPECT_TRUE(untouched());
    EXPECT_TRUE(QFileInfo::exists(app_ + "/notes.txt"));
    EXPECT_TRUE(QDir(temp_).isEmpty()) << QDir(temp_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(", ").toStdString();
}

// The script moves the old copy aside under a name with the time in it, then the new one in. Whatever is
// already at a destination (here a folder of another user's at each name the old copy could take) is
// never replaced or moved into, and nothing is started.
TEST_F(UpdateInstallRun, TheScriptNeverMovesIntoAFolderAlreadyThere) {
    const QDateTime now = QDateTime::currentDateTime();
    QStringList theirs;
    for (int s = -2; s <= 30; ++s) {
        const QString path = app_ + "-" + now.addSecs(s).toString("yyyyMMddHHmmss");
        ASSERT_TRUE(QDir().mkpath(path));
        QFile(path + "/theirs").open(QIODevice::WriteOnly);
        if (::geteuid() == 0) {
            ::chown(QFile::encodeName(path + "/theirs").constData(), 65534, 65534);
            ::chown(QFile::encodeName(path).constData(), 65534, 65534);
        }
        theirs << path;
    }
    release();
    QTest::qWait(5000);  // what must not happen: a move into their folder, a program started
    EXPECT_TRUE(untouched());
    for (const QString& path : theirs)
        EXPECT_EQ(QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"theirs"}) << path.toStdString();
}

// Only a folder of the user's own that is no link is moved in and started: what else stands at the
// unpacked release's path (put there by another user, say) is left where it is, and so is the console.
TEST_F(UpdateInstallRun, TheScriptMovesInOnlyAFolderOfTheUsersOwnThatIsNoLink) {
    const QString elsewhere = dir_.path() + "/elsewhere";
    const struct {
        const char* what;
        std::function<bool()> make;
        bool needsRoot;
    } cases[] = {
        {"a link to a release folder",
         [&] { return QDir().rename(fresh_, elsewhere) && QFile::link(elsewhere, fresh_); }, false},
        {"a release folder of another user's",
         [&] { return ::chown(QFile::encodeName(fresh_).constData(), 65534, 65534) == 0; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) continue;
        if (QFileInfo(fresh_).isSymLink()) {
            ASSERT_TRUE(QFile::remove(fresh_) && QDir().rename(elsewhere, fresh_));
        }
        ASSERT_TRUE(c.make());
        QFile templateFile(":/scripts/console_updater.sh");
        ASSERT_TRUE(templateFile.open(QIODevice::ReadOnly));
        const QString script = dir_.path() + "/console_updater.sh";
        QFile out(script);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(UpdateInitiater::FillTemplate(QString::fromUtf8(templateFile.readAll()), app_, "1.0.27_64-bit",
                                                fresh_, "quorvel-console", dir_.path() + "/script-folder",
                                                dir_.path() + "/marker-gone", endedProcess())
                      .toUtf8());
        out.close();
        // The console has ended: the script goes straight on.
        QProcess run;
        run.start("/bin/bash", {script});
        ASSERT_TRUE(run.waitForFinished(testenv::scaled(20000)));
        EXPECT_EQ(run.exitCode(), 1);
        EXPECT_TRUE(untouched());
        EXPECT_EQ(QDir(dir_.path() + "/apps").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{"Quorvel Console"});
    }
}

// The one-second waits that an install script under `folder` has begun so far: its sleep processes, each
// seen while it runs.
class ScriptWaits {
public:
    explicit ScriptWaits(const QString& folder) : folder_(QFile::encodeName(folder) + "/") {
        watcher_ = std::thread([this] {
            while (!stop_) {
                look();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~ScriptWaits() {
        stop_ = true;
        watcher_.join();
    }
    int count() const { return int(seen_.load()); }

private:
    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void look() {
        for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (pid.toInt() <= 0 || pids_.contains(pid.toInt())) continue;
            // "pid (comm) state ppid ..."
            const QByteArray stat = read("/proc/" + pid + "/stat");
            const qsizetype end = stat.lastIndexOf(") ");
            if (end < 0 || !stat.startsWith(pid.toLatin1() + " (sleep)")) continue;
            const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
            if (fields.size() < 2) continue;
            const QByteArray parent = read("/proc/" + QString::fromLatin1(fields[1]) + "/cmdline");
            if (parent.contains(folder_) && parent.contains("console_updater.sh")) {
                pids_ << pid.toInt();
                ++seen_;
            }
        }
    }

    const QByteArray folder_;
    QSet<int> pids_;  // the watcher's own
    std::atomic<int> seen_{0};
    std::atomic_bool stop_{false};
    std::thread watcher_;
};

// Once its marker is gone, the console's process may take long to end (its web engine's shutdown, the
// sanitizer build's leak check, a busy machine): the script waits for that end however long it takes, past
// the ten tests it gives the marker. A process that has ended but was not yet collected by its parent has
// ended.
struct ConsoleEndCase {
    const char* name;
    bool zombie;  // it has ended, and is not collected until the install is done; else it ends after the
                  // script's eleventh one-second wait
};
void PrintTo(const ConsoleEndCase& c, std::ostream* os) { *os << c.name; }
class ConsoleEnd : public UpdateInstallRun, public ::testing::WithParamInterface<ConsoleEndCase> {};

TEST_P(ConsoleEnd, TheScriptInstallsOnceTheConsolesProcessHasEndedHoweverLongItTakes) {
    const ConsoleEndCase& c = GetParam();
    // The console's process, a child of this one: it only waits, or has ended at once.
    const pid_t console = ::fork();
    ASSERT_GE(console, 0);
    if (console == 0) {
        if (!c.zombie) ::pause();
        ::_exit(0);
    }
    struct Reap {
        pid_t pid;
        ~Reap() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reap{console};
    UpdateInitiater::setTestHooks(app_, 100, console);
    ScriptWaits waits(temp_);
    release();  // the script starts, and the marker goes 100 ms later
    if (!c.zombie) {
        // The script would have given up by now.
        ASSERT_TRUE(QTest::qWaitFor([&] { return waits.count() > 10; }, testenv::scaled(40000))) << waits.count();
        EXPECT_FALSE(QFileInfo::exists(dir_.path() + "/new-started.txt")) << "installed while the console ran";
        ::kill(console, SIGKILL);
        ::waitpid(console, nullptr, 0);
    }
    EXPECT_EQ(newVersionsArguments(), "--update-success 1.0.27_64-bit");
    EXPECT_TRUE(QFileInfo::exists(app_ + "/new-only"));
}

const ConsoleEndCase kConsoleEndCases[] = {
    {"endingLate", false},
    {"endedNotCollected", true},
};
INSTANTIATE_TEST_SUITE_P(Ends, ConsoleEnd, ::testing::ValuesIn(kConsoleEndCases),
                         [](const ::testing::TestParamInfo<ConsoleEndCase>& info) { return info.param.name; });

TEST_F(UpdateInstallRun, ACancelledOrVanishedUpdateInstallsNothing) {
    {
        auto cancelled = std::make_shared<UpdateInitiater>();
        cancelled->ReplacementAppFolder = fresh_;
        cancelled->ReplacementExecutableName = "quorvel-console";
        cancelled->Cancel();
        auto vanished = std::make_shared<UpdateInitiater>();
        vanished->ReplacementAppFolder = dir_.path() + "/not-there";
    }
    QTest::qWait(1500);
    EXPECT_TRUE(QFileInfo::exists(fresh_ + "/new-only"));
    EXPECT_FALSE(QFileInfo::exists(app_ + "/new-only"));
    EXPECT_FALSE(QFileInfo::exists(dir_.path() + "/new-started.txt"));
}

}  // namespace
