// The console as it ships, but for where it takes the server's standard install folder to be: the
// folder QC_TEST_STANDARD_FOLDER names, so a test can stand a simulator there as a server installed
// where the platform's server installs itself. Built and run only by the tests; never installed.
#include "app/App.h"
#include "app/WebEngineSetup.h"
#include "platform/ServerLayout.h"

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    WebEngineSetup::beforeApplication();
    Platform::ServerLayout::setStandardInstallFolderForTests(qEnvironmentVariable("QC_TEST_STANDARD_FOLDER"));
    App app(argc, argv);
    return app.run();
}
