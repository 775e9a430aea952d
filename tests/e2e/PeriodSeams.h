#pragma once
// The tests' builds of the console take some of its periods from the test that runs them, so a test sees
// a period pass without waiting out the real one: QC_TEST_AUTORESTART_PERIOD_MS, the automatic restart's.
#include "app/WIN_Main.h"

#include <QtGlobal>

inline void takePeriodsFromTest() {
    if (const int ms = qEnvironmentVariableIntValue("QC_TEST_AUTORESTART_PERIOD_MS"); ms > 0)
        WIN_Main::setAutorestartPeriodForTests(ms);
}
