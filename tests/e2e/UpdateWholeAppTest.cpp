#include <gtest/gtest.h>

#include "AccessAcl.h"
#include "AppProcess.h"
#include "SimHarness.h"
#include "TestEnv.h"
#include "UpdateFeedServer.h"
#include "X11Driver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>

#include <sys/stat.h>

#include "ShellWindows.h"

// The self-update as a whole, the way a user meets it: the console built with the tests' feed key
// (qc-update-test-console) checks a local HTTPS feed, offers the update, downloads, checks and unpacks
// it; Quit & Install swaps its folder and starts the new version. Also: Cancel on a required update
// quits, a link clicked that asks for a new window goes to the system browser (and the notes open
// nothing by themselves), and an end nobody confirmed
// (SIGTERM, SIGHUP) at "Ready to install" installs nothing.
namespace {

using namespace testenv;
using namespace shelltest;

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeExecutable(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

// Waits while this thread's event loop runs, so the feed server keeps answering.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs) { return QTest::qWaitFor(condition, testenv::scaled(timeoutMs)); }

// The stand-in programs' records: the shell makes the file before it writes, so only a whole line
// says the program has written.
bool holdsALine(const QString& path) { return readAll(path).contains('\n'); }

FmsSim::Options fixedPorts() {
    FmsSim::Options o;
    o.fixedPorts = true;
    return o;
}

const QString kFeedDir = QStringLiteral(QC_TEST_FEED_DIR);
const QString kWhatsNew = QStringLiteral("https://quorvel.example/whats-new");
const QString kUnasked = QStringLiteral("https://quorvel.example/unasked-");
// Design places of the update window's buttons and notes (window coordinates).
const QPoint kOkButton(705, 335);
const QPoint kCancelButton(543, 335);
const QPoint kNotes(400, 230);

// One console of the tests' build in a folder of its own, a private temporary folder, a fake system
// browser, and the local feed it was built for.
class UpdateRun {
public:
    FmsSim sim{fixedPorts()};
    XdgGuard xdg;
    QTemporaryDir root;
    X11Driver x;
    ProcessWindows windows;
    HttpsTestServer feed{readAll(kFeedDir + "/tls-certificate.pem"), readAll(kFeedDir + "/tls-key.pem"),
                         quint16(QC_TEST_FEED_PORT)};
    FeedSigner signer{readAll(kFeedDir + "/signing-key.pem")};
    std::unique_ptr<AppProcess> app;

    QString apps() const { return root.path() + "/apps"; }
    QString appFolder() const { return apps() + "/Quorvel Console"; }
    QString temp() const { return root.path() + "/tmp"; }
    QString cache() const { return root.path() + "/cache"; }
    // Where the console keeps the update's files: the temporary folder, or its own folder in the user's
    // cache when other users may change the temporary folder.
    bool sharedTemp = false;
    QString work() const { return sharedTemp ? cache() + "/quorvel-console" : temp(); }
    QString browserRecord() const { return root.path() + "/browser.txt"; }
    QString newVersionRecord() const { return root.path() + "/new-version-started.txt"; }

    // Ready when everything is in place: the simulator, the feed, the console's folder (a release's, with
    // its list of files, unless told otherwise).
    void prepare(bool releaseFolder = true) {
        ASSERT_TRUE(sim.started());
        ASSERT_TRUE(x.ok() && windows.ok());
        ASSERT_TRUE(feed.listening()) << "port " << QC_TEST_FEED_PORT;
        ASSERT_FALSE(signer.publicKeyHex().isEmpty());
        ASSERT_TRUE(QDir().mkpath(appFolder()) && QDir().mkpath(temp()) && QDir().mkpath(root.path() + "/bin"));
        ASSERT_TRUE(QFile::copy(buildPath("qc-update-test-console"), appFolder() + "/quorvel-console"));
        QFile::setPermissions(appFolder() + "/quorvel-console", QFile::permissions(buildPath("qc-update-test-console")));
        if (releaseFolder) ASSERT_TRUE(writeReleaseList(appFolder(), {"quorvel-console"}));
        // The system browser: records the address it is given.
        writeExecutable(root.path() + "/bin/xdg-open",
                        QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\n").arg(browserRecord()).toUtf8());
    }

    // The feed offers 1.0.28, whose program records how it was started.
    void publish(bool required) {
        const QByteArray zip = makeZip({{"Quorvel Console 1.0.28/", {}, 0755, {}, true},
                                        {"Quorvel Console 1.0.28/quorvel-console",
                                         QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(newVersionRecord()).toUtf8(),
                                         0755},
                                        {"Quorvel Console 1.0.28/new-only", "1.0.28"},
                                        {"Quorvel Console 1.0.28/quorvel-console.files",
                                         releaseList({"new-only", "quorvel-console"})}});
        feed.setPage("/files/update.zip", 200, zip);
        // The notes also try to open windows by themselves, at once and later: only a click may.
        const QString notes = QStringLiteral(R"(<p>Fixes.</p><a href=\"%1\" target=\"_blank\" )"
                                             R"(style=\"display:block;height:150px\">What is new</a>)"
                                             R"(<script>for (var i = 0; i < 5; i++) window.open('%2' + i);)"
                                             R"(setTimeout(function () { window.open('%2later'); }, 500);</script>)")
                                  .arg(kWhatsNew, kUnasked);
        const QString item =
            QStringLiteral(R"({"AppName":"Quorvel Console","Version":"1.0.28","Security Token":"t",)"
                           R"("ReleaseNotes":"%1",%2"LinuxBinary64bit":{"URL":"%3","Hash":"%4",)"
                           R"("ExecutableName":"quorvel-console"}})")
                .arg(notes, required ? QStringLiteral(R"("MinimumRequiredVersion":"1.0.28",)") : QString(),
                     feed.url("/files/update.zip"),
                     QString::fromLatin1(QCryptographicHash::hash(zip, QCryptographicHash::Sha256).toHex()));
        feed.setPage("/UpdateInformation.json", 200, signer.packet("[" + item.toUtf8() + "]"));
    }

    void start() {
        QProcessEnvironment env;
        env.insert("TMPDIR", temp());
        env.insert("XDG_CACHE_HOME", cache());
        env.insert("PATH", root.path() + "/bin:" + qEnvironmentVariable("PATH"));
        app = std::make_unique<AppProcess>(xdg.dataHome(), QStringList(), env, appFolder() + "/quorvel-console");
    }

    // The update window of the running console, if it shows.
    unsigned long currentUpdateWindow() const {
        for (const ProcessWindows::Info& w : windows.list(app->pid(), QString()))
            if (w.title.startsWith("Update Available")) return w.id;
        return 0;
    }
    // Waits for the update window to show; the window as first seen, 0 when none showed. It looks often,
    // so the window is seen as it first shows, and answers the feed in between.
    unsigned long updateWindowShows(int timeoutMs = 60000) {
        QDeadlineTimer deadline(testenv::scaled(timeoutMs));
        while (!deadline.hasExpired() && app->running()) {
            if (const unsigned long seen = currentUpdateWindow()) return seen;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            QThread::usleep(500);
        }
        return currentUpdateWindow();
    }

    // Clicks a place of the update window until `done` holds. The window is looked up for each click: its
    // native window may be made anew once the web views in it start, and a click may come too early.
    bool clickUntil(QPoint at, const std::function<bool()>& done, int timeoutMs = 30000) {
        return waitUntil(
            [&] {
                const unsigned long window = currentUpdateWindow();
                if (!window) return done();
                windows.focus(window);
                x.click(window, at.x(), at.y());
                return waitUntil(done, 2000);
            },
            timeoutMs);
    }

    // What the console keeps in its folder for the update: download and unpacking folders, install script
    // folders, marker files.
    QStringList leftovers() const {
        return QDir(work()).entryList({"quorvel-update-*"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // What of the console's own the temporary folder holds: the update's folders, the pages' folders.
    QStringList inTemp() const {
        return QDir(temp()).entryList({"quorvel-update-*", "quorvel-pages-*"},
                                      QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // The install scripts in the console's folder for the update, while they are there.
    QStringList installScripts() const {
        QStringList scripts;
        for (const QString& name : leftovers())
            if (QFileInfo::exists(work() + "/" + name + "/console_updater.sh")) scripts << name;
        return scripts;
    }
    // An install script of this run's console runs (one that has ended has no command line).
    bool installScriptRuns() const {
        const QByteArray folder = QFile::encodeName(work()) + "/quorvel-update-";
        for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (pid.toInt() <= 0) continue;
            const QByteArray line = readAll("/proc/" + pid + "/cmdline");
            if (line.contains(folder) && line.contains("/console_updater.sh")) return true;
        }
        return false;
    }

    // The chosen update is unpacked and the window waits for Quit & Install: the archive goes in the same
    // step that shows "Ready to install".
    bool readyToInstall() const {
        for (const QString& name : leftovers()) {
            const QString folder = work() + "/" + name;
            if (QFileInfo::exists(folder + "/decompressed/Quorvel Console 1.0.28/quorvel-console") &&
                !QFileInfo::exists(folder + "/update.zip"))
                return true;
        }
        return false;
    }

    // Offer, Install Update, then the wait for "Ready to install".
    void downloadTheUpdate() {
        ASSERT_TRUE(updateWindowShows()) << report();
        ASSERT_TRUE(clickUntil(kOkButton, [&] { return feed.requests().contains("/files/update.zip"); }));
        ASSERT_TRUE(waitUntil([&] { return readyToInstall(); }, 60000)) << report();
    }

    bool exited(int timeoutMs) { return waitUntil([&] { return !app->running(); }, timeoutMs); }
    // For a failure's message: how the console ended, and what it printed.
    std::string report() const {
        const QString state = app->running() ? QStringLiteral("running")
                              : app->exitStatus() == QProcess::NormalExit
                                  ? QStringLiteral("ended with %1").arg(app->exitCode())
                                  : QStringLiteral("crashed");
        return (state + "\n" + app->output()).toStdString();
    }

    // A window of the console whose title starts so shows.
    bool shows(const QString& title) const {
        const QList<ProcessWindows::Info> shown = windows.list(app->pid(), QString());
        return std::any_of(shown.begin(), shown.end(), [&](const auto& w) { return w.title.startsWith(title); });
    }

    // The console's folder still holds the console it started with.
    bool untouched() const {
        return readAll(appFolder() + "/quorvel-console") == readAll(buildPath("qc-update-test-console")) &&
               !QFileInfo::exists(appFolder() + "/new-only") &&
               QDir(apps()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() == 1;
    }
};

// Where other users may change the temporary folder (a named user in its access list, as setfacl -m
// u:nobody:rwx), one of them could swap the unpacked release before the script moves it in: the console
// then keeps the update's files in a folder of the user's own, says so once, and the temporary folder
// holds nothing of it.
TEST(UpdateWholeApp, QuitAndInstallSwapsTheFolderAndStartsTheNewVersion) {
    const struct {
        const char* what;
        bool sharedTemp;
    } temps[] = {
        {"a temporary folder of the user's alone", false},
        {"a temporary folder another user may write to through its ACL", true},
    };
    for (const auto& t : temps) {
        SCOPED_TRACE(t.what);
        UpdateRun run;
        run.sharedTemp = t.sharedTemp;
        ASSERT_NO_FATAL_FAILURE(run.prepare());
        if (t.sharedTemp) {
            ASSERT_TRUE(testenv::setAccessAcl(run.temp(), {{false, 65534}}));
        }
        run.publish(false);
        run.start();
        ASSERT_NO_FATAL_FAILURE(run.downloadTheUpdate());
        if (t.sharedTemp) {
            EXPECT_TRUE(run.inTemp().isEmpty()) << run.inTemp().join(", ").toStdString();
        }
        ASSERT_TRUE(run.updateWindowShows(5000));
        ASSERT_TRUE(run.clickUntil(kOkButton, [&] { return !run.app->running(); }))  // Quit & Install
            << run.report();
        EXPECT_EQ(run.app->exitCode(), 0);

        // The script, started as the console quit, waits for the console's process to end, however long
        // the rest of its quit takes; then it swaps the folders, starts the new version and removes itself.
        ASSERT_TRUE(waitUntil([&] { return !run.installScriptRuns(); }, 30000)) << "the install script still runs";
        ASSERT_TRUE(run.installScripts().isEmpty()) << "the install script ended without installing";
        ASSERT_TRUE(waitUntil([&] { return holdsALine(run.newVersionRecord()); }, 30000));
        EXPECT_EQ(readAll(run.newVersionRecord()).trimmed(), "--update-success 1.0.27_64-bit");
        EXPECT_EQ(readAll(run.appFolder() + "/new-only"), "1.0.28");
        // The old copy goes once the new one is in place; the script, the marker and the emptied download
        // and unpacking folders go too.
        EXPECT_TRUE(waitUntil([&] { return QDir(run.apps()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() == 1; },
                              10000));
        EXPECT_TRUE(waitUntil([&] { return run.leftovers().isEmpty(); }, 10000)) << run.leftovers().join(", ").toStdString();
        if (t.sharedTemp) {
            EXPECT_TRUE(run.inTemp().isEmpty()) << run.inTemp().join(", ").toStdString();
        }
        const QString said = "the temporary folder is not the console's alone";
        EXPECT_EQ(run.app->output().count(said), t.sharedTemp ? 1 : 0) << run.report();
    }
}

// An update replaces the whole folder the console runs from. Beside other files (as in ~/.local/bin), in a
// release's folder that gained a file, or in a folder that other users may write to (where one of them
// could take the console's place while the script moves folders), also only through its access ACL, it
// may not: the offer says why and where to put the console, Install downloads nothing, and every file
// stays.
TEST(UpdateWholeApp, NoUpdateReplacesAFolderNotTheConsolesOwnOrOneOthersMayChange) {
    const struct {
        const char* what;
        bool releaseFolder;
        QStringList others;
        bool sharedParent;  // mode 1777, as /tmp
        bool parentAcl = false;  // another user (65534) may write to it through its ACL, as setfacl -m u:nobody:rwx
    } places[] = {
        {"beside other files", false, {"my-other-tool", "notes.txt"}, false},
        {"a release's folder that gained a file", true, {"notes.txt"}, false},
        {"in a folder every user may write to", true, {}, true},
        {"in a folder another user may write to through its ACL", true, {}, false, true},
    };
    for (const auto& place : places) {
        UpdateRun run;
        ASSERT_NO_FATAL_FAILURE(run.prepare(place.releaseFolder));
        for (const QString& name : place.others) writeExecutable(run.appFolder() + "/" + name, name.toUtf8());
        if (place.sharedParent) {
            ASSERT_EQ(::chmod(QFile::encodeName(run.apps()).constData(), 01777), 0);
        }
        if (place.parentAcl) {
            ASSERT_TRUE(testenv::setAccessAcl(run.apps(), {{false, 65534}}));
        }
        run.publish(false);
        run.start();
        ASSERT_TRUE(run.updateWindowShows()) << place.what << ": " << run.report();
        EXPECT_TRUE(run.clickUntil(kOkButton, [&] { return run.shows("Cannot Install Here"); }))  // Install Update
            << place.what;
        QTest::qWait(1000);  // what must not happen: a download
        EXPECT_FALSE(run.feed.requests().contains("/files/update.zip")) << place.what;
        run.app->terminate();
        EXPECT_TRUE(run.exited(20000)) << place.what;
        EXPECT_TRUE(run.untouched()) << place.what;
        for (const QString& name : place.others)
            EXPECT_EQ(readAll(run.appFolder() + "/" + name), name.toUtf8()) << place.what << ": " << name.toStdString();
        EXPECT_TRUE(run.leftovers().isEmpty()) << place.what << ": " << run.leftovers().join(", ").toStdString();
    }
}

TEST(UpdateWholeApp, CancelOnARequiredUpdateQuits) {
    UpdateRun run;
    ASSERT_NO_FATAL_FAILURE(run.prepare());
    run.publish(true);
    run.start();
    ASSERT_TRUE(run.updateWindowShows()) << run.report();
    ASSERT_TRUE(run.clickUntil(kCancelButton, [&] { return !run.app->running(); }))  // "Remind Me Later"
        << "the console kept running after a required update was refused";
    EXPECT_EQ(run.app->exitCode(), 0);
    EXPECT_FALSE(run.feed.requests().contains("/files/update.zip"));
    EXPECT_TRUE(run.untouched());
}

TEST(UpdateWholeApp, ALinkAskingForANewWindowGoesToTheSystemBrowser) {
    UpdateRun run;
    ASSERT_NO_FATAL_FAILURE(run.prepare());
    run.publish(false);
    run.start();
    const unsigned long shown = run.updateWindowShows();
    ASSERT_NE(shown, 0UL) << run.report();
    // Clicked until the notes have loaded and the browser was asked.
    EXPECT_TRUE(run.clickUntil(kNotes, [&] { return holdsALine(run.browserRecord()); }))
        << run.report();
    // The window shown first is the window still: its web views did not make it replace its native window.
    EXPECT_EQ(run.currentUpdateWindow(), shown);
    // What must not happen: the notes' own window.open calls, run as they loaded and after, reach the browser.
    QTest::qWait(2000);
    EXPECT_EQ(readAll(run.browserRecord()).toStdString(), (kWhatsNew + "\n").toStdString());
    EXPECT_TRUE(run.app->running());
    EXPECT_FALSE(run.feed.requests().contains("/whats-new"));
    run.app->terminate();
    EXPECT_TRUE(run.exited(20000));
}

// A logout or a shutdown ends the console with SIGTERM or SIGHUP, Ctrl+C in its terminal with SIGINT: no
// consent to install.
TEST(UpdateWholeApp, AnEndNobodyConfirmedAtReadyToInstallInstallsNothing) {
    for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        UpdateRun run;
        ASSERT_NO_FATAL_FAILURE(run.prepare());
        run.publish(false);
        run.start();
        ASSERT_NO_FATAL_FAILURE(run.downloadTheUpdate());
        ASSERT_EQ(::kill(pid_t(run.app->pid()), signalNumber), 0);
        ASSERT_TRUE(run.exited(30000)) << signalNumber;
        EXPECT_EQ(run.app->exitCode(), 0) << signalNumber;
        // No install script was made, and what was downloaded and unpacked is gone.
        EXPECT_TRUE(run.leftovers().isEmpty()) << signalNumber << ": " << run.leftovers().join(", ").toStdString();
        EXPECT_TRUE(run.untouched()) << signalNumber;

        // The next start checks again and offers the same update.
        const qsizetype checks = run.feed.requests().count("/UpdateInformation.json");
        run.start();
        ASSERT_TRUE(run.updateWindowShows()) << signalNumber << ": " << run.report();
        EXPECT_GT(run.feed.requests().count("/UpdateInformation.json"), checks) << signalNumber;
        EXPECT_FALSE(QFileInfo::exists(run.newVersionRecord())) << signalNumber;
        EXPECT_TRUE(run.untouched()) << signalNumber;
        run.app->terminate();
        EXPECT_TRUE(run.exited(20000)) << signalNumber;
    }
}

}  // namespace
