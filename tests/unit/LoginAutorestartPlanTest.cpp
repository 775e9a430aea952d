/*
 * Tests the automatic-restart plan and the login check's report. The plan is driven by three
 * calls: beginCycle hands out a cycle id, enginesOf gives the engines of that cycle that were not
 * stopped by hand, and commandEnded takes each engine's result. commandEnded returns true only
 * when a cycle's last command completes the third failed cycle in a row, and only the first time
 * that happens. arm clears the count and forgets open cycles, but keeps the engines stopped by
 * hand. The login tests check which keys report puts in its map from an Outcome, and that
 * checkCredentials does not accept an unusable install folder.
 */
#include <gtest/gtest.h>

#include "pages/login/LoginCheck.h"
#include "pages/process/AutoRestartPlan.h"

// The bookkeeping of the automatic restart: the words of each start, the engines left alone after a stop
// by hand, and when failed cycles in a row make it give up. And the login task's report.
namespace {

using AutoRestart::Plan;

TEST(AutorestartPlan, StartsTheThreeEnginesInOrderWithTheCredentialsAsSingleWords) {
    EXPECT_EQ(AutoRestart::engines(), (QStringList{"FMSE", "WPE", "FMDAPI"}));
    const QString name = "ad min";
    // The password holds a quote, dollar, backtick, backslash and space, so the expected list
    // shows it is passed as one unaltered word with no shell quoting.
    const QString password = "a\"b$c`d\\e f";
    EXPECT_EQ(AutoRestart::startArguments("WPE", name, password),
              (QStringList{"START", "WPE", "-y", "-u", name, "-p", password}));
}

TEST(AutorestartPlan, AnEngineStoppedByHandIsLeftAloneUntilStartedByHandAgain) {
    Plan plan;
    plan.setStoppedByHand("WPE", true);
    EXPECT_EQ(plan.enginesOf(plan.beginCycle()), (QStringList{"FMSE", "FMDAPI"}));
    // Arming again does not forget it.
    plan.arm();
    // Stops by hand survive arm, unlike the failure count and the open cycles.
    EXPECT_TRUE(plan.isStoppedByHand("WPE"));
    EXPECT_EQ(plan.enginesOf(plan.beginCycle()), (QStringList{"FMSE", "FMDAPI"}));
    plan.setStoppedByHand("WPE", false);
    EXPECT_EQ(plan.enginesOf(plan.beginCycle()), AutoRestart::engines());
}

TEST(AutorestartPlan, ACycleWithEveryEngineStoppedByHandRunsNothingAndCountsForNothing) {
    Plan plan;
    for (const QString& e : AutoRestart::engines()) plan.setStoppedByHand(e, true);
    // Five cycles in a row would pass the give-up threshold if they counted, so a count of zero
    // shows that empty cycles are not failures, and zero open cycles shows that they close at
    // once.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(plan.enginesOf(plan.beginCycle()).isEmpty());
    EXPECT_EQ(plan.failedCyclesInARow(), 0);
    EXPECT_EQ(plan.openCycles(), 0);
}

// Each cycle is a string of three outcomes, F for a failed command and o for a good one.
struct CountCase {
    const char* name;
    // Character k of each string is the outcome for the k-th engine in enginesOf order, FMSE, WPE,
    // FMDAPI.
    std::vector<const char*> cycles;
    int gaveUpAfter;  // 1-based cycle at whose end the restart gives up; 0: never
};
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class AutorestartCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(AutorestartCount, GivesUpOnceAtTheThirdFailedCycleInARow) {
    const CountCase& c = GetParam();
    Plan plan;
    int gaveUp = 0;
    int times = 0;
    for (size_t i = 0; i < c.cycles.size(); ++i) {
        const quint64 cycle = plan.beginCycle();
        const QStringList engines = plan.enginesOf(cycle);
        for (int k = 0; k < engines.size(); ++k) {
            if (plan.commandEnded(cycle, engines[k], c.cycles[i][k] == 'o')) {
                ++times;
                gaveUp = int(i) + 1;
                // The restart's verdict comes with the cycle's last command, not before.
                EXPECT_EQ(k, engines.size() - 1);
            }
        }
    }
    EXPECT_EQ(gaveUp, c.gaveUpAfter);
    // In onlyOnceThoughMoreFail, cycles 4 and 5 fail too, yet gaveUp stays 3 and times stays 1, so
    // the verdict is not repeated.
    EXPECT_LE(times, 1);
    EXPECT_EQ(plan.openCycles(), 0);
}

// A cycle is failed only when all three commands fail. In twoBadThenGood, the ooF cycle resets the
// count, so FFF FFF after it reach only 2. In goodResetsTheCount, the count restarts after ooo and
// reaches 3 at cycle 6.
const CountCase kCountCases[] = {
    {"allGood", {"ooo", "ooo", "ooo", "ooo"}, 0},
    {"threeBad", {"FFF", "FFF", "FFF"}, 3},
    {"oneEngineEachTime", {"Foo", "oFo", "ooF"}, 0},
    {"sameEngineAlwaysLacking", {"ooF", "ooF", "ooF", "ooF"}, 0},
    {"twoBadThenGood", {"FFF", "FFF", "ooF", "FFF", "FFF"}, 0},
    {"goodResetsTheCount", {"FFF", "FFF", "ooo", "FFF", "FFF", "FFF"}, 6},
    {"onlyOnceThoughMoreFail", {"FFF", "FFF", "FFF", "FFF", "FFF"}, 3},
};
INSTANTIATE_TEST_SUITE_P(Cycles, AutorestartCount, ::testing::ValuesIn(kCountCases),
                         [](const ::testing::TestParamInfo<CountCase>& info) { return info.param.name; });

TEST(AutorestartPlan, ACycleEndsWhenItsLastCommandEndsEvenOutOfOrder) {
    Plan plan;
    // A slow command of the first cycle ends after the second cycle has ended.
    const quint64 first = plan.beginCycle();
    EXPECT_FALSE(plan.commandEnded(first, "FMSE", false));
    EXPECT_FALSE(plan.commandEnded(first, "FMDAPI", false));
    const quint64 second = plan.beginCycle();
    for (const QString& e : AutoRestart::engines()) EXPECT_FALSE(plan.commandEnded(second, e, false));
    EXPECT_EQ(plan.failedCyclesInARow(), 1);
    EXPECT_EQ(plan.openCycles(), 1);
    const quint64 third = plan.beginCycle();
    for (const QString& e : AutoRestart::engines()) EXPECT_FALSE(plan.commandEnded(third, e, false));
    // Cycles are counted as they complete, not in the order they began. The second and third
    // cycles bring the count to 2, and the first cycle's late WPE makes it 3.
    EXPECT_TRUE(plan.commandEnded(first, "WPE", false));
    EXPECT_EQ(plan.failedCyclesInARow(), 3);
}

TEST(AutorestartPlan, ArmingStartsTheCountAgainAndForgetsEarlierCycles) {
    Plan plan;
    for (int i = 0; i < 2; ++i) {
        const quint64 c = plan.beginCycle();
        for (const QString& e : AutoRestart::engines()) plan.commandEnded(c, e, false);
    }
    const quint64 pending = plan.beginCycle();
    plan.commandEnded(pending, "FMSE", false);
    // This clears the two failed cycles and drops the pending third one, whose FMSE has already
    // ended.
    plan.arm();
    EXPECT_EQ(plan.failedCyclesInARow(), 0);
    EXPECT_EQ(plan.openCycles(), 0);
    // A late command of the forgotten cycle counts for nothing.
    EXPECT_FALSE(plan.commandEnded(pending, "WPE", false));
    EXPECT_FALSE(plan.commandEnded(pending, "FMDAPI", false));
    EXPECT_EQ(plan.failedCyclesInARow(), 0);
    // After giving up, arming lets it give up again.
    for (int i = 0; i < 3; ++i) {
        const quint64 c = plan.beginCycle();
        for (const QString& e : AutoRestart::engines()) plan.commandEnded(c, e, false);
    }
    // arm after giving up, so the next three failed cycles must report giving up once more.
    plan.arm();
    bool gaveUp = false;
    for (int i = 0; i < 3; ++i) {
        const quint64 c = plan.beginCycle();
        for (const QString& e : AutoRestart::engines()) gaveUp = plan.commandEnded(c, e, false) || gaveUp;
    }
    EXPECT_TRUE(gaveUp);
}

TEST(AutorestartPlan, AnEngineReportedTwiceOrUnknownChangesNothing) {
    Plan plan;
    const quint64 c = plan.beginCycle();
    EXPECT_FALSE(plan.commandEnded(c, "FMSE", false));
    EXPECT_FALSE(plan.commandEnded(c, "FMSE", true));
    EXPECT_FALSE(plan.commandEnded(c, "XDBC", false));
    // Neither an unknown engine name nor an unknown id such as c+7 closes anything. One open cycle
    // shows that the repeated FMSE did not complete cycle c either.
    EXPECT_FALSE(plan.commandEnded(c + 7, "WPE", false));
    EXPECT_EQ(plan.openCycles(), 1);
}

TEST(LoginCheckReport, CarriesTheOutcomeAndOnlyTheValuesTheToolPrinted) {
    struct Case {
        const char* what;
        LoginCheck::Outcome outcome;
        QVariantMap expected;
    };
    const Case cases[] = {
        {"refused", {false, std::nullopt, std::nullopt, QString()}, {{"UIProgress", 0}}},
        {"accepted", {true, QString("40"), QString("30"), QString()},
         {{"UIProgress", 1}, {"LogSize", "40"}, {"StatsInterval", "30"}}},
        {"no interval printed", {true, QString("40"), std::nullopt, QString()}, {{"UIProgress", 1}, {"LogSize", "40"}}},
        {"tool not run", {false, std::nullopt, std::nullopt, QString("Did not run /x: why.")},
         {{"UIProgress", 0}, {"toolRefused", "Did not run /x: why."}}},
    };
    for (const Case& c : cases) EXPECT_EQ(LoginCheck::report(c.outcome), c.expected) << c.what;
}

TEST(LoginCheck, WithoutAUsableInstallFolderNothingRunsAndTheCheckFails) {
    // An empty path, a relative one, and one holding a newline must each leave accepted false and
    // LogSize empty.
    for (const QString& folder : {QString(), QString("relative/FileMaker\\ Server/"), QString("/tmp/a\nb/")}) {
        const LoginCheck::Outcome o = LoginCheck::checkCredentials(folder, "admin", "pw", 2000);
        EXPECT_FALSE(o.accepted) << folder.toStdString();
        EXPECT_FALSE(o.LogSize.has_value());
    }
}

}  // namespace
