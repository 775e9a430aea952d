#pragma once
#include <QString>
#include <QTemporaryDir>
#include <QByteArray>

namespace testenv {

// Path of a file in build/ (the executables) or in tests/fixtures/.
QString buildPath(const QString& name);
QString fixturePath(const QString& name);

// Puts back the process-wide state that a test may change and a later test would inherit: the
// server's version and install folder, the colour theme and the preferences store. Run before every
// test (see TestMain), so a test passes in any order.
void resetSharedState();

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
