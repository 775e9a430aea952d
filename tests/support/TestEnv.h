#pragma once
#include <QString>
#include <QTemporaryDir>
#include <QByteArray>

namespace testenv {

// Path of a file in build/ (the executables) or in tests/fixtures/.
QString buildPath(const QString& name);
QString fixturePath(const QString& name);

// How many times longer than on a quiet machine a wait for an event may take here. QC_TEST_SLACK (a number
// of at least 1) sets it; by default it is 1, three times that under the sanitizers, twice that again on
// a machine (or a CPU set) of two cores or fewer, and twice again while the machine's load average is
// above twice its CPUs. Only the room given to a late event grows with it,
// never a bound that shows a fault by coming too early.
double slack();
// `ms` scaled by slack().
int scaled(int ms);

// Puts back the process-wide state that a test may change and a later test would inherit: the
// server's version and install folder, the colour theme and the preferences store. Run before every
// test (see TestMain), so a test passes in any order. The server's standard install folder becomes the
// test's own empty folder: no test meets a server this machine has in the platform's own place, and
// one that needs a server there stands its simulator in it.
void resetSharedState();
// That folder (a real path ending in "/").
QString ownStandardFolder();

// Points XDG_DATA_HOME at a fresh temporary folder for its lifetime, so no test touches real settings.
class XdgGuard {
public:
    XdgGuard();
    ~XdgGuard();
    QString dataHome() const { return dir_.path(); }
    // The preferences file the console would use under this folder.
    QString prefsFile() const;

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool hadPrevious_ = false;
};

}  // namespace testenv
