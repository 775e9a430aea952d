// The console as it ships, but for where it takes the server's standard install folder to be: the
// folder QC_TEST_STANDARD_FOLDER names, so a test can stand a simulator there as a server installed
// where the platform's server installs itself. QC_TEST_EXCHANGE_LIMIT_MS, when set, shortens the console
// page's time limit for one exchange, so a test can spend it without waiting a minute. The whole-console
// tests run it unless they need another build; a test may also have it note how its window's thread keeps
// up (WindowWatch.h). Built and run only by the tests; never installed.
#include "app/ConsoleMain.h"
#include "pages/console/CTN_ServerModel.h"

#include "../StandardFolderSeam.h"
#include "../WindowWatch.h"

static void startWindowWatch() { windowwatch::start(); }
Q_COREAPP_STARTUP_FUNCTION(startWindowWatch)

#include <chrono>

int main(int argc, char** argv) {
    takeStandardFolderFromTest();
    CTN_ServerModel::setExchangeLimitForTests(
        std::chrono::milliseconds(qEnvironmentVariableIntValue("QC_TEST_EXCHANGE_LIMIT_MS")));
    return consoleMain(argc, argv);
}
