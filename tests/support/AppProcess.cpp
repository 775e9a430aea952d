/*
 * Runs the console as a child process with its output on one merged channel. The constructor
 * builds the environment and starts it, output() gathers what it has printed so far, and the
 * destructor kills it if it still runs.
 */
#include "AppProcess.h"

#include "SimHarness.h"
#include "TestEnv.h"

#include <QDir>

namespace testenv {

AppProcess::AppProcess(const QString& xdgDataHome, const QStringList& args, const QProcessEnvironment& extra)
    : AppProcess(xdgDataHome, args, extra, buildPath("qc-standard-folder-console")) {}

AppProcess::AppProcess(const QString& xdgDataHome, const QStringList& args, const QProcessEnvironment& extra,
                       const QString& program) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (const FmsSim* sim = FmsSim::onServerPorts()) {
        env.insert("QC_TEST_STANDARD_FOLDER", sim->installFolder());
    } else {
        const QString none = xdgDataHome + "/no-server/";
        QDir().mkpath(none);
        env.insert("QC_TEST_STANDARD_FOLDER", none);
    }
    // `extra` is added after the standard folder, so it may name its own, but before
    // XDG_DATA_HOME, which `extra` therefore cannot replace.
    env.insert(extra);
    env.insert("XDG_DATA_HOME", xdgDataHome);
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    env.remove("QT_QPA_PLATFORM");
    proc_.setProcessEnvironment(env);
    proc_.setProcessChannelMode(QProcess::MergedChannels);
    proc_.start(program, args);
    proc_.waitForStarted(5000);
}

AppProcess::~AppProcess() {
    if (proc_.state() != QProcess::NotRunning) {
        proc_.kill();
        proc_.waitForFinished(3000);
    }
}

bool AppProcess::waitForExit(int timeoutMs) {
    if (proc_.state() == QProcess::NotRunning) return true;
    return proc_.waitForFinished(testenv::scaled(timeoutMs));
}

void AppProcess::terminate() { proc_.terminate(); }

QString AppProcess::output() {
    // readAll() empties the process's buffer, so output is kept in out_ and each call returns
    // everything printed since the start.
    out_ += proc_.readAll();
    return QString::fromUtf8(out_);
}

}  // namespace testenv
