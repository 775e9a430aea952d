#pragma once
// The tests' builds of the console take some of its periods from the test that runs them, so a test sees
// a period pass without waiting out the real one: QC_TEST_AUTORESTART_PERIOD_MS, the automatic restart's,
// and QC_TEST_EXCHANGE_LIMIT_MS, the console page's time limit for one exchange.
#include "app/WIN_Main.h"
#include "pages/console/CTN_ServerModel.h"

#include <QtGlobal>
#include <chrono>

inline void takePeriodsFromTest() {
    if (const int ms = qEnvironmentVariableIntValue("QC_TEST_AUTORESTART_PERIOD_MS"); ms > 0)
        WIN_Main::setAutorestartPeriodForTests(ms);
    if (const int ms = qEnvironmentVariableIntValue("QC_TEST_EXCHANGE_LIMIT_MS"); ms > 0)
        CTN_ServerModel::setExchangeLimitForTests(std::chrono::milliseconds(ms));
}
