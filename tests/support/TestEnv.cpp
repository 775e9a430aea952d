#include "TestEnv.h"

#include "server/PreferencesModule.h"
#include "server/ServerContext.h"
#include "ui/GlobalColor.h"

#include <cstdlib>

namespace testenv {

QString buildPath(const QString& name) { return QStringLiteral(QC_BUILD_DIR "/") + name; }
QString fixturePath(const QString& name) { return QStringLiteral(QC_FIXTURES_DIR "/") + name; }

void resetSharedState() {
    FmServerModule::ServerContext::instance() = FmServerModule::ServerContext();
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
