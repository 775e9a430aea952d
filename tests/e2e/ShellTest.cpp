#include <gtest/gtest.h>

#include "AppProcess.h"
#include "SimHarness.h"
#include "TestEnv.h"
#include "X11Driver.h"
#include "server/PreferencesModule.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include "ShellWindows.h"

// The console as a whole against the simulator on the server's own ports: first start and quit, the
// version gate, hiding and the second launch, termination, the crash report and the inert sidebar.
namespace {

using namespace testenv;
using namespace shelltest;
using nlohmann::ordered_json;

ordered_json readPrefs(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return ordered_json();
    const QString plain = PreferencesModule::Prefs::Decrypt(QString::fromLatin1(f.readAll()));
    return ordered_json::parse(plain.toStdString(), nullptr, false);
}

void writePrefs(const QString& path, const std::string& json) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(PreferencesModule::Prefs::Encrypt(QString::fromStdString(json)).toLatin1());
}

ino_t inodeOf(const QString& path) {
    struct stat st {};
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(testenv::scaled(timeoutMs));
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
    return true;
}

// Waits until the preferences file exists and has not been replaced or rewritten for longer than the
// console's one-second saving delay; false when it never stands still.
bool settledFile(const QString& path, int timeoutMs = 30000) {
    const auto look = [&] {
        struct stat st {};
        if (stat(QFile::encodeName(path).constData(), &st) != 0) return QByteArray();
        return QByteArray::number(qulonglong(st.st_ino)) + ' ' + QByteArray::number(qlonglong(st.st_size)) + ' ' +
               QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
    };
    QDeadlineTimer deadline(timeoutMs), quiet(2500);
    QByteArray seen = look();
    while (!deadline.hasExpired()) {
        QThread::msleep(100);
        const QByteArray now = look();
        if (now.isEmpty() || now != seen) {
            seen = now;
            quiet.setRemainingTime(2500);
        } else if (quiet.hasExpired()) {
            return true;
        }
    }
    return false;
}

bool probed(const FmsSim& sim) {
    for (const auto& r : sim.requests())
        if (r.value("path", "") == "/fmws/serverinfo") return true;
    return false;
}

FmsSim::Options fixedPorts(const QString& version = "19.6.3") {
    FmsSim::Options o;
    o.fixedPorts = true;
    o.version = version;
    return o;
}

const QStringList kDefaultKeys = {"visiblePro",       "visibleGo",        "visibleODBC",      "visibleCustomWeb",
                                  "visibleWebDirect", "visibleNetworkIn", "visibleNetworkOut", "visibleCallsSec",
                                  "visibleCallsInProgress", "visibleElapsedTime", "visibleWaitTime", "adminuser",
                                  "adminpassword",    "statsmaxticks"};

// Quits with the menu's shortcut, the window in front with the keyboard.
void pressQuit(const X11Driver& x, const ProcessWindows& windows, unsigned long window) {
    windows.focus(window);
    x.click(window, 600, 660 + designTop(x.geometry(window)));  // an inert spot of the login page
    x.key("q", true);
}

// The console started against a simulator on the server's own ports, with a private data folder.
struct ConsoleRun {
    FmsSim sim{fixedPorts()};
    XdgGuard xdg;
    X11Driver x;
    ProcessWindows windows;
    std::unique_ptr<AppProcess> app;
    unsigned long w = 0;  // the main window once shown

    // Starts the console and waits for its window; false when none showed.
    bool start() {
        app = std::make_unique<AppProcess>(xdg.dataHome());
        w = windows.waitFor(app->pid(), true, 30000);
        return w != 0;
    }
    std::string output() const { return app ? app->output().toStdString() : std::string(); }
};

// ---- first start ---------------------------------------------------------------------------------------

TEST(ShellStart, FirstStartThenQuitLeavesTheFourteenDefaults) {
    ConsoleRun run;
    ASSERT_TRUE(run.sim.started());
    ASSERT_TRUE(run.x.ok() && run.windows.ok());
    ASSERT_TRUE(run.start()) << run.output();
    pressQuit(run.x, run.windows, run.w);
    ASSERT_TRUE(run.app->waitForExit(15000));
    EXPECT_EQ(run.app->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.app->exitCode(), 0);

    const ordered_json prefs = readPrefs(run.xdg.prefsFile());
    ASSERT_TRUE(prefs.is_object()) << "no readable preferences file";
    ASSERT_EQ(prefs.size(), 14u) << prefs.dump();
    for (int i = 0; i < kDefaultKeys.size(); ++i) {
        const std::string key = kDefaultKeys[i].toStdString();
        const std::string expected = i < 11 ? "true" : (i == 13 ? "10" : "");
        EXPECT_EQ(prefs.value(key, nlohmann::ordered_json()), expected) << key;
    }
}

TEST(ShellStart, StoredValuesAreKeptAndOnlyMissingKeysGetDefaults) {
    ConsoleRun run;
    ASSERT_TRUE(run.sim.started());
    writePrefs(run.xdg.prefsFile(), R"({"visibleGo":"false","adminuser":"bob","visibleODBC":null,"autorestartprocess":true})");
    ASSERT_TRUE(run.x.ok() && run.windows.ok());
    ASSERT_TRUE(run.start()) << run.output();
    pressQuit(run.x, run.windows, run.w);
    ASSERT_TRUE(run.app->waitForExit(15000));

    const ordered_json prefs = readPrefs(run.xdg.prefsFile());
    ASSERT_TRUE(prefs.is_object());
    EXPECT_EQ(prefs.size(), 15u) << prefs.dump();
    EXPECT_EQ(prefs.value("visibleGo", ""), "false");
    EXPECT_EQ(prefs.value("adminuser", ""), "bob");
    EXPECT_EQ(prefs.value("visibleODBC", ""), "true");  // a null gets its default
    EXPECT_EQ(prefs.value("statsmaxticks", ""), "10");
    EXPECT_EQ(prefs.value("autorestartprocess", false), true);
    for (const QString& key : kDefaultKeys) EXPECT_TRUE(prefs.contains(key.toStdString())) << key.toStdString();
}

// Run as root with the web engine's sandbox on, the engine would end the console at its first web view
// with a line that says nothing of what to do: the console says why and what to do, and ends at once.
TEST(ShellStart, AsRootWithTheSandboxOnItSaysWhyAndWhatToDo) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the web engine's sandbox starts for any other user";
    XdgGuard xdg;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QTWEBENGINE_DISABLE_SANDBOX");
    env.remove("QTWEBENGINE_CHROMIUM_FLAGS");
    env.insert("XDG_DATA_HOME", xdg.dataHome());
    QProcess console;
    console.setProcessEnvironment(env);
    console.start(buildPath("quorvel-console"), {});
    ASSERT_TRUE(console.waitForStarted(scaled(5000)));
    ASSERT_TRUE(console.waitForFinished(scaled(60000)));
    EXPECT_EQ(console.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(console.exitCode(), 1);
    const std::string err = console.readAllStandardError().trimmed().toStdString();
    EXPECT_EQ(err, "quorvel-console: run as root, the web views cannot start their sandbox; set "
                   "QTWEBENGINE_DISABLE_SANDBOX=1 to run them without it, or run the console as a normal user.");
    EXPECT_FALSE(QFile::exists(xdg.prefsFile()));
}

// ---- the version gate ----------------------------------------------------------------------------------

struct GateCase {
    const char* name;
    const char* version;      // the simulator's version; null: no server at all
    const char* faults;       // faults.json, or null
    bool passes;
};

void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class ShellGate : public ::testing::TestWithParam<GateCase> {};

TEST_P(ShellGate, RefusesTooOldOrUnreadableServersAndQuits) {
    const GateCase& c = GetParam();
    std::unique_ptr<FmsSim> sim;
    if (c.version) {
        sim = std::make_unique<FmsSim>(fixedPorts(c.version));
        ASSERT_TRUE(sim->started());
        if (c.faults) sim->setFaults(nlohmann::json::parse(c.faults));
    }
    XdgGuard xdg;
    ProcessWindows windows;
    X11Driver x;

    AppProcess app(xdg.dataHome());
    ASSERT_NE(windows.waitFor(app.pid(), true, 30000), 0UL) << app.output().toStdString();
    if (c.passes) {
        ASSERT_TRUE(waitFor([&] { return probed(*sim); }, 10000));
        // The answer has been read well before this; no message follows and the console stays.
        QThread::msleep(2500);
        EXPECT_EQ(windows.waitFor(app.pid(), false, 0), 0UL);
        EXPECT_TRUE(app.running());
        EXPECT_NE(windows.waitFor(app.pid(), true, 0), 0UL);
        app.terminate();
        EXPECT_TRUE(app.waitForExit(15000));
        return;
    }
    const unsigned long box = windows.waitFor(app.pid(), false, 15000);
    ASSERT_NE(box, 0UL) << "no refusal message";
    // The quit waits for the message to be dismissed.
    QThread::msleep(1500);
    EXPECT_TRUE(app.running());
    EXPECT_EQ(windows.list(app.pid(), kTitle).size(), 2);
    x.closeWindow(box);
    ASSERT_TRUE(app.waitForExit(10000)) << "still running after the message was dismissed";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}

const GateCase kGateCases[] = {
    {"v16_0_1", "16.0.1", nullptr, false},
    {"v9_0_3", "9.0.3", nullptr, false},
    {"v100_1", "100.1", nullptr, false},
    {"noListener", nullptr, nullptr, false},
    {"emptyBody", "19.6.3", R"({"GET /fmws/serverinfo": {"body": ""}})", false},
    {"notJson", "19.6.3", R"({"GET /fmws/serverinfo": {"body": "<html>busy</html>", "contentType": "text/html"}})", false},
    {"v17_0_3", "17.0.3", nullptr, true},
    {"v18_0_1", "18.0.1", nullptr, true},
    {"number19_1", "19.6.3", R"({"GET /fmws/serverinfo": {"set": {"data.ServerVersion": 19.1}}})", true},
};

INSTANTIATE_TEST_SUITE_P(Answers, ShellGate, ::testing::ValuesIn(kGateCases),
                         [](const ::testing::TestParamInfo<GateCase>& info) { return info.param.name; });

// ---- hiding, the second launch, quitting ---------------------------------------------------------------

TEST(ShellLife, CloseHidesAndASecondLaunchShowsTheRunningConsole) {
    ConsoleRun run;
    ASSERT_TRUE(run.sim.started());
    ASSERT_TRUE(run.x.ok() && run.windows.ok());
    ASSERT_TRUE(run.start()) << run.output();
    run.x.closeWindow(run.w);
    ASSERT_TRUE(waitFor([&] { return !run.x.isViewable(run.w); }, 10000));
    QThread::msleep(500);
    EXPECT_TRUE(run.app->running());
    EXPECT_TRUE(run.windows.list(run.app->pid(), kTitle).isEmpty());

    AppProcess second(run.xdg.dataHome());
    ASSERT_TRUE(second.waitForExit(15000)) << "the second launch stayed";
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return run.x.isViewable(run.w); }, 10000)) << "the running console did not show itself";
    EXPECT_EQ(run.windows.list(run.app->pid(), kTitle).size(), 1);
    EXPECT_TRUE(run.app->running());

    pressQuit(run.x, run.windows, run.w);
    ASSERT_TRUE(run.app->waitForExit(15000));
    EXPECT_EQ(run.app->exitCode(), 0);
}

TEST(ShellLife, ConsolesWithDifferentDataFoldersRunSideBySide) {
    FmsSim sim(fixedPorts());
    ASSERT_TRUE(sim.started());
    XdgGuard xdg;
    XdgGuard otherXdg;
    ProcessWindows windows;

    AppProcess first(xdg.dataHome());
    ASSERT_NE(windows.waitFor(first.pid(), true, 30000), 0UL);
    AppProcess second(otherXdg.dataHome());
    ASSERT_NE(windows.waitFor(second.pid(), true, 30000), 0UL) << second.output().toStdString();
    EXPECT_TRUE(first.running());
    first.terminate();
    second.terminate();
    EXPECT_TRUE(first.waitForExit(15000));
    EXPECT_TRUE(second.waitForExit(15000));
}

// Quitting, by the menu's shortcut or by SIGTERM, writes the preferences once more on the way out.
struct QuitCase {
    const char* name;
    bool bySignal;
};
void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }
class ShellQuit : public ::testing::TestWithParam<QuitCase> {};

TEST_P(ShellQuit, SavesThePreferencesOnTheWayOut) {
    ConsoleRun run;
    ASSERT_TRUE(run.sim.started());
    ASSERT_TRUE(run.x.ok() && run.windows.ok());
    ASSERT_TRUE(run.start()) << run.output();
    // The defaults written at start reach the file within a second; once it stands still, take its identity.
    ASSERT_TRUE(settledFile(run.xdg.prefsFile()));
    const ino_t before = inodeOf(run.xdg.prefsFile());
    ASSERT_NE(before, 0u);

    if (GetParam().bySignal)
        run.app->terminate();
    else
        pressQuit(run.x, run.windows, run.w);
    ASSERT_TRUE(run.app->waitForExit(15000));
    EXPECT_EQ(run.app->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.app->exitCode(), 0);
    // Saving replaces the file as a whole.
    EXPECT_NE(inodeOf(run.xdg.prefsFile()), before);
    EXPECT_EQ(readPrefs(run.xdg.prefsFile()).size(), 14u);
}

INSTANTIATE_TEST_SUITE_P(Ways, ShellQuit, ::testing::Values(QuitCase{"menuShortcut", false}, QuitCase{"sigterm", true}),
                         [](const ::testing::TestParamInfo<QuitCase>& info) { return info.param.name; });

TEST(ShellLife, AFailedSaveAtQuitIsReportedOnceAndTheConsoleStillEnds) {
    ConsoleRun run;
    ASSERT_TRUE(run.sim.started());
    ASSERT_TRUE(run.x.ok() && run.windows.ok());
    ASSERT_TRUE(run.start()) << run.output();
    ASSERT_TRUE(settledFile(run.xdg.prefsFile()));
    // A folder where the file should be: the save cannot replace it.
    ASSERT_TRUE(QFile::remove(run.xdg.prefsFile()));
    ASSERT_TRUE(QDir().mkdir(run.xdg.prefsFile()));

    pressQuit(run.x, run.windows, run.w);
    const unsigned long box = run.windows.waitFor(run.app->pid(), false, 10000);
    ASSERT_NE(box, 0UL) << "no message about the failed save";
    EXPECT_TRUE(run.app->running());
    run.x.closeWindow(box);
    ASSERT_TRUE(run.app->waitForExit(10000));
    EXPECT_EQ(run.app->exitCode(), 0);
}

// ---- the sidebar before a login ------------------------------------------------------------------------

TEST(ShellSidebar, PageButtonsOnTheLoginPageSendNothingToTheServer) {
    ConsoleRun run;
    ASSERT_TRUE(run.sim.started());
    ASSERT_TRUE(run.x.ok() && run.windows.ok());
    ASSERT_TRUE(run.start()) << run.output();
    ASSERT_TRUE(waitFor([&] { return probed(run.sim); }, 10000));
    // STATS, LOG, ANALYSIS, CONSOLE, FAC at their design places.
    run.windows.focus(run.w);
    const int top = designTop(run.x.geometry(run.w));
    for (int y : {25, 93, 149, 217, 273}) run.x.click(run.w, 36, top + y);
    QThread::msleep(1500);
    for (const auto& r : run.sim.requests())
        EXPECT_EQ(r.value("path", ""), "/fmws/serverinfo") << r.dump();
    EXPECT_TRUE(run.x.isViewable(run.w));
    run.app->terminate();
    EXPECT_TRUE(run.app->waitForExit(15000));
}

// ---- the crash report ----------------------------------------------------------------------------------

TEST(ShellCrash, AHandlersExceptionIsReportedWithTypeAndStackThenTheConsoleEndsWithFailure) {
    FmsSim sim(fixedPorts());
    ASSERT_TRUE(sim.started());
    XdgGuard xdg;

    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", xdg.dataHome());
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    env.insert("QC_TEST_STANDARD_FOLDER", sim.installFolder());
    env.remove("QT_QPA_PLATFORM");
    app.setProcessEnvironment(env);
    app.start(buildPath("qc-shell-crash-app"), {});
    ASSERT_TRUE(app.waitForStarted(5000));
    ASSERT_TRUE(app.waitForFinished(30000)) << "still running";
    const QString out = QString::fromUtf8(app.readAllStandardOutput());
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(app.exitCode(), 0);

    const qsizetype begin = out.indexOf("BOX-TEXT-BEGIN\n");
    const qsizetype end = out.indexOf("\nBOX-TEXT-END");
    ASSERT_TRUE(begin >= 0 && end > begin) << out.toStdString();
    const QStringList lines = out.mid(begin + 15, end - begin - 15).split('\n');
    ASSERT_GE(lines.size(), 3) << out.toStdString();
    EXPECT_EQ(lines[0], "std::runtime_error");
    EXPECT_EQ(lines[1], "");
    // The stack is the thrower's: its own handler stands in it before the delivery of the event that
    // caught the exception (a sanitizer's interceptor of the throw may stand before both).
    qsizetype handler = -1;
    for (qsizetype i = 2; i < lines.size() && handler < 0; ++i)
        if (lines[i].contains("FailingHandler::event")) handler = i;
    ASSERT_GE(handler, 2) << lines.join('\n').toStdString();
    for (qsizetype i = 2; i < handler; ++i) EXPECT_FALSE(lines[i].contains("notify")) << lines.join('\n').toStdString();
    for (int i = 2; i < lines.size(); ++i) EXPECT_FALSE(lines[i].isEmpty()) << i;
    EXPECT_TRUE(out.contains("BOX-INFO the handler failed <b>here</b>")) << out.toStdString();
    // Both the report and the exception's own words show as written.
    EXPECT_EQ(out.count("BOX-LABEL-FORMAT "), 2) << out.toStdString();
    EXPECT_EQ(out.count(QString("BOX-LABEL-FORMAT %1\n").arg(int(Qt::PlainText))), 2) << out.toStdString();

    // The preferences were saved on the way out: the file was replaced after the report showed.
    EXPECT_EQ(readPrefs(xdg.prefsFile()).size(), 14u);
    const qsizetype at = out.indexOf("PREFS-INODE-AT-BOX ");
    ASSERT_GE(at, 0) << out.toStdString();
    const qulonglong inodeAtBox = out.mid(at + 19).section('\n', 0, 0).toULongLong();
    EXPECT_NE(qulonglong(inodeOf(xdg.prefsFile())), inodeAtBox);
}

}  // namespace
