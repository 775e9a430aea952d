#include "TestEnv.h"

#include "platform/Sanitizers.h"
#include "platform/ServerLayout.h"
#include "server/PreferencesModule.h"
#include "server/ServerContext.h"
#include "ui/GlobalColor.h"

#include <QByteArray>
#include <QDir>
#include <cmath>
#include <cstdlib>
#include <sched.h>
#include <unistd.h>

namespace testenv {

QString buildPath(const QString& name) { return QStringLiteral(QC_BUILD_DIR "/") + name; }
QString fixturePath(const QString& name) { return QStringLiteral(QC_FIXTURES_DIR "/") + name; }

namespace {
double defaultSlack() {
    double factor = 1;
#ifdef QC_ADDRESS_SANITIZER
    factor *= 3;
#endif
    // The CPUs this process may use (taskset narrows them), not the machine's.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) <= 2) factor *= 2;
    // A machine whose other work keeps more than two threads waiting for each of its CPUs gives each test
    // a fraction of one: seen at once as the last minute's load average.
    double load[1];
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    if (cpus > 0 && getloadavg(load, 1) == 1 && load[0] > 2.0 * double(cpus)) factor *= 2;
    return factor;
}
}  // namespace

double slack() {
    static const double factor = [] {
        bool ok = false;
        const double set = qEnvironmentVariable("QC_TEST_SLACK").toDouble(&ok);
        if (ok && std::isfinite(set) && set >= 1) return set;
        return defaultSlack();
    }();
    return factor;
}

int scaled(int ms) { return int(std::lround(ms * slack())); }

QString ownStandardFolder() {
    // One per test process (ctest runs each test in one of its own), made once and left empty.
    static const QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/qc-standard-folder-XXXXXX"));
    return dir.isValid() ? dir.path() + QLatin1Char('/') : QStringLiteral("/nonexistent/qc-standard-folder/");
}

void resetSharedState() {
    FmServerModule::ServerContext::instance() = FmServerModule::ServerContext();
    Platform::ServerLayout::setStandardInstallFolderForTests(ownStandardFolder());
    GlobalColor::setColor(true);
    PreferencesModule::Initialize(QStringLiteral("quorvel-console"));
}

XdgGuard::XdgGuard() {
    if (const char* old = getenv("XDG_DATA_HOME")) {
        previous_ = old;
        hadPrevious_ = true;
    }
    setenv("XDG_DATA_HOME", dir_.path().toUtf8().constData(), 1);
}

XdgGuard::~XdgGuard() {
    if (hadPrevious_)
        setenv("XDG_DATA_HOME", previous_.constData(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

QString XdgGuard::prefsFile() const { return dir_.path() + "/quorvel-console/quorvel-console.pref"; }

}  // namespace testenv
