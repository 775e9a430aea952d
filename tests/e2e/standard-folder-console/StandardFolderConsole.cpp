// The console as it ships, but for where it takes the server's standard install folder to be: the
// folder QC_TEST_STANDARD_FOLDER names, so a test can stand a simulator there as a server installed
// where the platform's server installs itself; and for the periods a test shortens (PeriodSeams.h). The
// whole-console tests run it unless they need another build; a test may also have it note how its window's
// thread keeps up (WindowWatch.h). Built and run only by the tests; never installed.
#include "app/ConsoleMain.h"

#include "../PeriodSeams.h"
#include "../StandardFolderSeam.h"
#include "../WindowWatch.h"

static void startWindowWatch() { windowwatch::start(); }
Q_COREAPP_STARTUP_FUNCTION(startWindowWatch)

int main(int argc, char** argv) {
    takeStandardFolderFromTest();
    takePeriodsFromTest();
    return consoleMain(argc, argv);
}
