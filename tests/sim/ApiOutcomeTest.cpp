// What became of each request of a command or settings change, and the one limit an owner gives all of
// its calls together.
#include "ServerSimSupport.h"
#include "TestEnv.h"
#include "server/FmApiController.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <thread>

using namespace serversim;
using FmServerModule::FmApiController;
using FmServerModule::Outcome;

namespace {

// Only a whole answer tells a refusal; a request that went out without one may have been carried out,
// and one that never went out was not.
TEST_F(ApiSim, ASettingsChangeTellsConfirmedRefusedUnansweredAndUnsentApart) {
    struct Case {
        const char* what;
        json faults;
        bool limitSpent;  // the owner's limit has passed before the call
        Outcome outcome;
        Outcome login;
        std::vector<std::string> requests;  // method and path, the logout's token left out
    };
    const std::string login = "POST " + kV2 + "user/auth";
    const std::string patch = "PATCH " + kV2 + "xml/config";
    const std::string logout = "DELETE " + kV2 + "user/auth/";
    const Case cases[] = {
        {"confirmed", json::object(), false, Outcome::Confirmed, Outcome::Confirmed, {login, patch, logout}},
        {"refused", {{patch, {{"refuse", true}}}}, false, Outcome::Refused, Outcome::Confirmed, {login, patch, logout}},
        {"answered 500", {{patch, {{"status", 500}}}}, false, Outcome::Refused, Outcome::Confirmed,
         {login, patch, logout}},
        {"closed without an answer", {{patch, {{"close", true}}}}, false, Outcome::NoAnswer, Outcome::Confirmed,
         {login, patch, logout}},
        {"stalled past the wait for a byte", {{patch, {{"stallMs", 4000}, {"stallPart", "none"}}}}, false,
         Outcome::NoAnswer, Outcome::Confirmed, {login, patch, logout}},
        // Without an accepted login the change itself never went out.
        {"login refused", {{login, {{"refuse", true}}}}, false, Outcome::NotSent, Outcome::Refused, {login}},
        {"login closed without an answer", {{login, {{"close", true}}}}, false, Outcome::NotSent, Outcome::NoAnswer,
         {login}},
        {"limit spent before the call", json::object(), true, Outcome::NotSent, Outcome::NotSent, {}},
    };
    start("19.6.3", 19);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim->setFaults(c.faults);
        sim->clearRecords();
        FmApiController client = api(1);
        if (c.limitSpent) client.setDeadline(FmApiController::Clock::now());
        const QString result = client.configServerXML("admin", "pw", {{"enabled", false}});
        EXPECT_EQ(result, c.outcome == Outcome::Confirmed ? QString("{}") : QString("error"));
        EXPECT_EQ(client.outcomes(), QVector<Outcome>{c.outcome});
        EXPECT_EQ(client.loginOutcome(), c.login);
        std::vector<std::string> requests = lines(sim->requests());
        for (std::string& r : requests)
            if (r.rfind(logout, 0) == 0) r = logout;
        EXPECT_EQ(requests, c.requests);
    }
}

// One limit for every call of the owner: the call under way at the limit gets no answer, a later call
// sends nothing, and the accepted login is still closed.
TEST_F(ApiSim, OneLimitForEveryCallLeavesTheLaterOnesUnsent) {
    start("19.6.3", 19);
    sim->setFaults({{"PATCH " + kV2 + "server/config/general", {{"trickleMs", 300}}}});
    FmApiController client("127.0.0.1", sim->adminPort(), sim->legacyPort(), 10);
    const int limitMs = 2000;
    client.setDeadline(FmApiController::Clock::now() + std::chrono::milliseconds(limitMs));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(client.configServer("admin", "pw", {{"maxFiles", 150.0}}), QString("error"));
    EXPECT_EQ(client.outcomes(), QVector<Outcome>{Outcome::NoAnswer});
    EXPECT_EQ(client.configServerXML("admin", "pw", {{"enabled", false}}), QString("error"));
    EXPECT_EQ(client.outcomes(), QVector<Outcome>{Outcome::NotSent});
    EXPECT_EQ(client.getConfigAndDatabase("admin", "pw"), QString("error"));
    // Each call on a limit of its own would still be sending.
    EXPECT_LT(clock.elapsed(), 2 * limitMs);
    const std::vector<std::string> requests = lines(sim->requests());
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1], "PATCH " + kV2 + "server/config/general");
    EXPECT_EQ(requests[2], "DELETE " + kV2 + "user/auth/" + bearer(sim->requests()[1]));
}

// A killed run's logout gets a short bound of its own, not what is left of the run's limit: a server that
// holds the logout cannot hold a quit.
TEST_F(ApiSim, AKilledRunsLogoutIsBoundShort) {
    start("19.6.3", 19);
    sim->setFaults({{"PATCH " + kV2 + "databases/*", {{"stallMs", 20000}, {"stallPart", "none"}}},
                    {"DELETE " + kV2 + "user/auth/*", {{"stallMs", 20000}, {"stallPart", "none"}}}});
    auto killed = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> done{false};
    std::thread run([&] {
        FmApiController client("127.0.0.1", sim->adminPort(), sim->legacyPort(), 10);
        client.setServerVersion(19);
        client.setKillFlag(killed);
        client.setDeadline(FmApiController::Clock::now() + std::chrono::seconds(60));
        client.actionsFiles("admin", "pw", "PAUSED", {"1"});
        done = true;
    });
    const auto reached = [&] {
        for (const json& r : sim->requests())
            if (r["method"] == "PATCH") return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(reached, testenv::scaled(10000)));
    killed->store(true);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 20000));
    run.join();
    // The logout went out and was given about 2 s; the wait for a byte alone would have been 10 s.
    EXPECT_LT(clock.elapsed(), 2000 + testenv::scaled(2000));
    const std::vector<std::string> requests = lines(sim->requests());
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().rfind("DELETE " + kV2 + "user/auth/", 0), 0u);
}

}  // namespace
