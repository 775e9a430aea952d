// The Admin API client against the simulator: exact requests in both dialects, results and failures.
#include "ServerSimSupport.h"
#include "TestEnv.h"
#include "server/CurlClient.h"
#include "server/FmApiController.h"
#include "server/InstallFolder.h"
#include "server/ServerContext.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace serversim;
using FmServerModule::CurlClient;
using FmServerModule::FmApiController;
using FmServerModule::Outcome;
using FmServerModule::ServerContext;

namespace {

// The v1 dialect: a JSON login by POST, one PUT per id with the action as the last path segment,
// then a POST logout. All requests after the login carry the bearer token from the login answer. A
// second NORMAL database with id 7 is added so that both ids name real files.
TEST_F(ApiSim, V1DatabaseCommandsLogInSendEachIdAndLogOut) {
    start("17.0.4", 17);
    // The copy of the first database gets its own id, filename and status, so the pause acts on a
    // distinct file in NORMAL state.
    editState(*sim, [](json& s) {
        json db = s["databases"][0];
        db["id"] = "7";
        db["filename"] = "Seven.fmp12";
        db["status"] = "NORMAL";
        s["databases"].push_back(db);
    });
    // Every step was accepted, so the call returns the text "{}"; any failing step turns the
    // result into "error", as the later tests show.
    EXPECT_EQ(api().actionsFiles("admin", "pw", "pause", {"3", "7"}), QString("{}"));

    const json r = sim->requests();
    ASSERT_EQ(lines(r), (std::vector<std::string>{"POST " + kV1 + "user/login", "PUT " + kV1 + "databases/3/pause",
                                                  "PUT " + kV1 + "databases/7/pause", "POST " + kV1 + "user/logout"}));
    // The login body is compact JSON with a space on each side of every colon, compared byte for
    // byte.
    EXPECT_EQ(r[0]["body"], R"({"username" : "admin","password" : "pw"})");
    EXPECT_EQ(header(r[0], "content-type"), "application/json");
    EXPECT_EQ(header(r[0], "authorization"), "<none>");
    const std::string token = bearer(r[1]);
    EXPECT_FALSE(token.empty());
    // Requests 1 to 3 are the two commands and the logout. All of them reuse the login's token,
    // send an empty body and still declare JSON.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(bearer(r[i]), token) << i;
        EXPECT_EQ(r[i]["body"], "") << i;  // the login body never goes out again
        EXPECT_EQ(header(r[i], "content-type"), "application/json") << i;
    }
    // No request, the login included, sends an Expect or an Accept header.
    for (const json& req : r) {
        EXPECT_EQ(header(req, "expect"), "<none>");
        EXPECT_EQ(header(req, "accept"), "<none>");
    }
    // The simulator's own state confirms the added file was paused, not merely that a request
    // reached it.
    EXPECT_EQ(databaseStatus(*sim, "7"), "PAUSED");
}

// The v2 dialect: login by POST to user/auth with Basic credentials and no body, a PATCH per id
// whose body names the target status, and a logout that DELETEs the session path ending in the
// token.
TEST_F(ApiSim, V2DatabaseCommandsUseBasicLoginPatchAndDelete) {
    start("18.0.3", 18);
    // In v2 the action is the target status itself ("PAUSED"), where v1 takes a verb ("pause").
    EXPECT_EQ(api().actionsFiles("admin", "pw", "PAUSED", {"1", "2"}), QString("{}"));

    const json r = sim->requests();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(lines(r)[0], "POST " + kV2 + "user/auth");
    // The Basic value is the base64 of user, colon and password, computed the same way the
    // long-credentials test builds its own expected header.
    EXPECT_EQ(header(r[0], "authorization"), "Basic YWRtaW46cHc=");
    EXPECT_EQ(header(r[0], "content-type"), "<none>");
    EXPECT_EQ(r[0]["body"], "");
    const std::string token = bearer(r[1]);
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(lines(r)[1], "PATCH " + kV2 + "databases/1");
    EXPECT_EQ(lines(r)[2], "PATCH " + kV2 + "databases/2");
    for (int i : {1, 2}) {
        // Unlike the v1 login body, this JSON has no spaces at all.
        EXPECT_EQ(r[i]["body"], R"({"status":"PAUSED"})");
        EXPECT_EQ(header(r[i], "content-type"), "application/json");
        EXPECT_EQ(bearer(r[i]), token);
    }
    // The token shows up twice: as the bearer header on each command and as the last path segment
    // of the logout.
    EXPECT_EQ(lines(r)[3], "DELETE " + kV2 + "user/auth/" + token);
    EXPECT_EQ(r[3]["body"], "");
    EXPECT_EQ(databaseStatus(*sim, "1"), "PAUSED");
    EXPECT_EQ(databaseStatus(*sim, "2"), "PAUSED");
}

// The FM version given to start picks what the client does. In these cases, 17 uses the v1 paths,
// 19 and 21 use v2, and 0 or 16 send nothing at all. A silent version returns "" from both calls,
// even though the simulator itself answers as 17.0.4.
TEST_F(ApiSim, TheServerVersionChoosesTheDialectOrSilence) {
    struct Case {
        QString simVersion;
        int fmVersion;
        std::string firstRequest;  // empty: nothing may be sent and the result is ""
    };
    const Case cases[] = {
        {"17.0.4", 0, ""},
        {"17.0.4", 16, ""},
        {"17.0.4", 17, "POST " + kV1 + "user/login"},
        {"19.6.3", 19, "POST " + kV2 + "user/auth"},
        {"21.1.2", 21, "POST " + kV2 + "user/auth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fmVersion);
        start(c.simVersion, c.fmVersion);
        // The action is written in each dialect's own form: a verb for 17, a status for the
        // others.
        const QString result = api().actionsFiles("admin", "pw", c.fmVersion == 17 ? "resume" : "RESUMED", {"3"});
        const QString config = api().getConfigAndDatabase("admin", "pw");
        const json r = sim->requests();
        if (c.firstRequest.empty()) {
            EXPECT_EQ(result, QString(""));
            EXPECT_EQ(config, QString(""));
            EXPECT_TRUE(r.empty());
        } else {
            EXPECT_EQ(result, QString("{}"));
            // The configuration read only has to avoid "error" here; its content is not checked in
            // this test.
            EXPECT_NE(config, QString("error"));
            ASSERT_FALSE(r.empty());
            EXPECT_EQ(lines(r)[0], c.firstRequest);
        }
    }
}

// Each fault makes the login unacceptable. Each of the three calls then logs in once, stops, and
// returns "error". So exactly three requests are recorded and database 1 is never touched. The
// cases cover a wrong password, unreadable or empty bodies, missing or empty tokens, a nonzero
// result, error statuses, a token with a line break and a dropped connection.
TEST_F(ApiSim, AnUnacceptedLoginIsAnErrorAfterOneRequest) {
    struct Case {
        const char* what;
        QString version;
        int fmVersion;
        QString password;
        json faults;
    };
    const json v1Login = kV1 + "user/login", v2Login = kV2 + "user/auth";
    // Each fault is keyed by the request line it alters, method and path as the records show them.
    // The case name says what the altered answer amounts to.
    const Case cases[] = {
        {"v1 wrong password", "17.0.4", 17, "nope", json::object()},
        {"v2 wrong password", "19.6.3", 19, "nope", json::object()},
        {"v1 not JSON", "17.0.4", 17, "pw", {{"POST " + kV1 + "user/login", {{"body", "<html>busy</html>"}}}}},
        {"v2 not JSON", "19.6.3", 19, "pw", {{"POST " + kV2 + "user/auth", {{"body", "{\"response\":"}}}}},
        {"v1 empty answer", "17.0.4", 17, "pw", {{"POST " + kV1 + "user/login", {{"body", ""}}}}},
        {"v1 no token", "17.0.4", 17, "pw", {{"POST " + kV1 + "user/login", {{"drop", "token"}}}}},
        {"v1 result 1", "17.0.4", 17, "pw", {{"POST " + kV1 + "user/login", {{"set", {{"result", 1}}}}}}},
        {"v2 no messages", "19.6.3", 19, "pw", {{"POST " + kV2 + "user/auth", {{"drop", "messages"}}}}},
        {"v2 empty messages", "19.6.3", 19, "pw",
         {{"POST " + kV2 + "user/auth", {{"set", {{"messages", json::array()}}}}}}},
        {"v2 no response", "19.6.3", 19, "pw", {{"POST " + kV2 + "user/auth", {{"drop", "response"}}}}},
        {"v1 empty token", "17.0.4", 17, "pw", {{"POST " + kV1 + "user/login", {{"set", {{"token", ""}}}}}}},
        {"v2 empty token", "19.6.3", 19, "pw", {{"POST " + kV2 + "user/auth", {{"set", {{"response.token", ""}}}}}}},
        // An error status is no acceptance, whatever the body says.
        {"v1 login with an error status", "17.0.4", 17, "pw", {{"POST " + kV1 + "user/login", {{"status", 500}}}}},
        {"v2 login with an error status", "19.6.3", 19, "pw", {{"POST " + kV2 + "user/auth", {{"status", 503}}}}},
        {"v2 token with a line break", "19.6.3", 19, "pw",
         {{"POST " + kV2 + "user/auth", {{"set", {{"response.token", "abc\r\nX-Evil: 1"}}}}}}},
        {"v2 login closed unanswered", "19.6.3", 19, "pw", {{"POST " + kV2 + "user/auth", {{"close", true}}}}},
    };
    // Every case begins with start(), so the count of three below covers only that case's
    // requests.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.version, c.fmVersion);
        // The faults are set after start(), so they apply to every login the three calls below
        // send.
        sim->setFaults(c.faults);
        EXPECT_EQ(api().actionsFiles("admin", c.password, c.fmVersion == 17 ? "pause" : "PAUSED", {"1"}),
                  QString("error"));
        EXPECT_EQ(api().configServer("admin", c.password, {{"cacheSize", 600}}), QString("error"));
        EXPECT_EQ(api().getConfigAndDatabase("admin", c.password), QString("error"));
        // One login each for actionsFiles, configServer and getConfigAndDatabase, and nothing
        // after any of them.
        EXPECT_EQ(sim->requests().size(), 3u);  // the three logins, nothing else
        // Database 1 stays NORMAL because no command request ever went out.
        EXPECT_EQ(databaseStatus(*sim, "1"), "NORMAL");
    }
}

// A v1 login is accepted when its result member is 0, whether as a number or as the text "0". The
// "v1 result 1" case above shows that a nonzero result is refused.
TEST_F(ApiSim, V1ResultZeroAsANumberOrTextIsAccepted) {
    for (const json& zero : {json(0), json("0")}) {
        start("17.0.4", 17);
        sim->setFaults({{"POST " + kV1 + "user/login", {{"set", {{"result", zero}}}}}});
        // With no ids, an accepted login leads straight to the logout, and the call still returns
        // "{}".
        EXPECT_EQ(api().actionsFiles("admin", "pw", "close", {}), QString("{}")) << zero.dump();
        EXPECT_EQ(lines(sim->requests()),
                  (std::vector<std::string>{"POST " + kV1 + "user/login", "POST " + kV1 + "user/logout"}));
    }
}

// One refused id makes the whole call "error", yet the next id is still sent and the session is
// still closed. outcomes() reports one entry per id, in the order the ids were given.
TEST_F(ApiSim, ARefusedCommandIsAnErrorYetTheOtherIdsAndTheLogoutFollow) {
    start("19.6.3", 19);
    // Database 4 is closed and cannot be paused; 1 can.
    FmApiController client = api();
    EXPECT_EQ(client.actionsFiles("admin", "pw", "PAUSED", {"4", "1"}), QString("error"));
    // Database 4 is CLOSED in the simulator's state, so its pause is Refused; database 1 is
    // Confirmed.
    EXPECT_EQ(client.outcomes(), (QVector<Outcome>{Outcome::Refused, Outcome::Confirmed}));
    const json r = sim->requests();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(lines(r)[1], "PATCH " + kV2 + "databases/4");
    EXPECT_EQ(lines(r)[2], "PATCH " + kV2 + "databases/1");
    EXPECT_EQ(lines(r)[3], "DELETE " + kV2 + "user/auth/" + bearer(r[1]));
    EXPECT_EQ(databaseStatus(*sim, "1"), "PAUSED");

    // After a refused login no command goes out; the login's outcome says why.
    sim->setFaults({{"POST " + kV2 + "user/auth", {{"refuse", true}}}});
    // A refused login leaves every id NotSent, and loginOutcome() reports Refused, which gives the
    // reason.
    EXPECT_EQ(client.actionsFiles("admin", "pw", "RESUMED", {"1", "2"}), QString("error"));
    EXPECT_EQ(client.outcomes(), (QVector<Outcome>{Outcome::NotSent, Outcome::NotSent}));
    EXPECT_EQ(client.loginOutcome(), Outcome::Refused);
    // An empty object clears the faults. The same client then succeeds again, and outcomes() now
    // holds the single id.
    sim->setFaults(json::object());
    EXPECT_EQ(client.actionsFiles("admin", "pw", "RESUMED", {"1"}), QString("{}"));
    EXPECT_EQ(client.outcomes(), QVector<Outcome>{Outcome::Confirmed});
}

// A request ends one stall setting after the last byte in either direction, header bytes included,
// and at the overall limit however the bytes trickle in. Only an end that comes too early, or one that
// would not come without the limit under test, is a fault: a late end gets room for a busy machine.
TEST_F(ApiSim, ARequestEndsOneStallAfterItsLastByteOrAtTheOverallLimit) {
    // The stall and overall limits are tested on a bare CurlClient sending to serverinfo, without
    // the controller. For the silent cases, endsMs is 1000 because the 1 s stall fires long before
    // the 30 s limit.
    start("19.6.3", 19);
    struct Case {
        const char* what;
        json fault;
        int overallS;   // the overall limit; the stall setting is 1 s
        long status;    // what had come when it ended
        bool someBody;
        qint64 endsMs;
    };
    // A stall outlasts every limit but the one under test, so a limit that never fires shows.
    const Case cases[] = {
        {"silent from the start", {{"stallMs", 60000}, {"stallPart", "none"}}, 30, 0, false, 1000},
        {"silent after the headers", {{"stallMs", 60000}, {"stallPart", "headers"}}, 30, 200, false, 1000},
        {"silent after part of the body", {{"stallMs", 60000}, {"stallPart", "partial"}}, 30, 200, true, 1000},
        // A byte every 200 ms: the status line is not even whole when the overall limit ends it.
        {"trickling", {{"trickleMs", 200}}, 3, 0, false, 3000},
    };
    // The info port serves serverinfo without a prefix; the GET goes straight there.
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(sim->infoPort()) + "/fmws/serverinfo";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim->setFaults({{"GET /fmws/serverinfo", c.fault}});
        // The first argument is the stall setting in seconds and the second the overall limit.
        CurlClient client(1, c.overallS);
        QElapsedTimer clock;
        clock.start();
        const CurlClient::Answer answer = client.send("GET", url);
        const qint64 elapsed = clock.elapsed();
        // No case ends with a whole answer, so transferred is false in each one.
        EXPECT_FALSE(answer.transferred);
        // The status reflects what had arrived: 0 when no complete status line came, 200 once the
        // headers had arrived.
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(!answer.body.isEmpty(), c.someBody);
        // The lower bound rejects an end that comes too early. The upper bound adds one scaled
        // second so that a busy machine can run late. Trickling gives an example: a byte every 200
        // ms keeps resetting the 1 s stall, so only the 3 s overall limit fires, near 3000 ms.
        EXPECT_GE(elapsed, c.endsMs);
        EXPECT_LE(elapsed, c.endsMs + testenv::scaled(1000));
    }
}

// An answer that never ends is refused once it passes the bound, long before any time limit: the
// client does not keep it growing in memory.
TEST_F(ApiSim, AnAnswerLargerThanTheBoundIsACommunicationError) {
    start("19.6.3", 19);
    // Both the serverinfo answer and the v2 databases list stream without end, so bytes keep
    // coming and neither the stall limit nor an early end can stop them.
    sim->setFaults({{"GET /fmws/serverinfo", {{"endless", true}}}, {"GET " + kV2 + "databases", {{"endless", true}}}});
    const int overallSeconds = 40;
    // A 10 s stall and a 40 s overall limit. Ending in under 20 s therefore shows that the size
    // bound fired and not a time limit.
    CurlClient client(10, overallSeconds);
    QElapsedTimer clock;
    clock.start();
    const CurlClient::Answer answer =
        client.send("GET", "http://127.0.0.1:" + QByteArray::number(sim->infoPort()) + "/fmws/serverinfo");
    EXPECT_FALSE(answer.transferred);
    // What the client keeps of the body never exceeds kMaxAnswerBytes.
    EXPECT_LE(answer.body.size(), CurlClient::kMaxAnswerBytes);
    EXPECT_LT(clock.elapsed(), overallSeconds * 1000 / 2);

    // In an exchange: the read fails the call, and the logout still follows.
    sim->clearRecords();
    clock.restart();
    // The same bound inside an exchange: one of the endless answers fails getConfigAndDatabase.
    // The last two arguments are the stall and overall limits, as for CurlClient above.
    EXPECT_EQ(FmApiController("127.0.0.1", sim->adminPort(), sim->legacyPort(), 10, overallSeconds)
                  .getConfigAndDatabase("admin", "pw"),
              QString("error"));
    EXPECT_LT(clock.elapsed(), overallSeconds * 1000 / 2);
    const json r = sim->requests();
    ASSERT_FALSE(r.empty());
    // The logout is still the last request, and it closes the session whose token the second
    // request carried.
    EXPECT_EQ(lines(r).back(), "DELETE " + kV2 + "user/auth/" + bearer(r[1]));
}

// One limit for the whole exchange, not one per request: three commands that each trickle end together
// at the limit, and the logout still follows. The first went out and got no whole answer; the others
// never went out.
TEST_F(ApiSim, AnExchangeEndsAtItsOverallLimitAndStillLogsOut) {
    start("19.6.3", 19);
    // The wildcard path makes every database PATCH trickle at 300 ms per byte. That is well under
    // the 2 s stall setting, so only the overall limit can end them.
    sim->setFaults({{"PATCH " + kV2 + "databases/*", {{"trickleMs", 300}}}});
    const int overallSeconds = 2;
    FmApiController client("127.0.0.1", sim->adminPort(), sim->legacyPort(), 2, overallSeconds);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(client.actionsFiles("admin", "pw", "PAUSED", {"1", "2", "3"}), QString("error"));
    // Each request on its own limit would take three limits.
    EXPECT_LT(clock.elapsed(), 2 * overallSeconds * 1000);
    // The first command went out and got no whole answer; by then the limit was spent, so the
    // other two were never sent.
    EXPECT_EQ(client.outcomes(), (QVector<Outcome>{Outcome::NoAnswer, Outcome::NotSent, Outcome::NotSent}));
    const json r = sim->requests();
    // At least the login, one PATCH and the logout must be recorded.
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(lines(r).back(), "DELETE " + kV2 + "user/auth/" + bearer(r[1]));
}

// The run's kill flag ends the request under way at once; an accepted login is still closed.
TEST_F(ApiSim, AKilledExchangeEndsAtOnceAndLogsOutOnlyAnAcceptedLogin) {
    // The request that stalls is either the login or the commands. Only a login that was accepted
    // has a session for a logout to close.
    struct Case {
        const char* what;
        std::string stalled;    // the request that stalls
        bool loggedOut;
    };
    const Case cases[] = {
        {"during the login", "POST " + kV2 + "user/auth", false},
        {"during a command", "PATCH " + kV2 + "databases/*", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start("19.6.3", 19);
        // A 20 s stall with nothing sent, longer than the 10 s stall setting, so only the kill
        // flag can end the request within the bounds below.
        sim->setFaults({{c.stalled, {{"stallMs", 20000}, {"stallPart", "none"}}}});
        // The method is the text before the first space, such as "POST" or "PATCH". It is used to
        // spot the stalled request in the records.
        const std::string stalledMethod = c.stalled.substr(0, c.stalled.find(' '));
        // The flag is shared between this thread, which sets it, and the client running on the
        // other thread.
        auto killed = std::make_shared<std::atomic<bool>>(false);
        std::atomic<bool> done{false};
        QString result;
        // actionsFiles blocks, so it runs on its own thread while this one waits for the stalled
        // request and then sets the flag.
        std::thread run([&] {
            FmApiController client("127.0.0.1", sim->adminPort(), sim->legacyPort(), 10);
            // The server version is set on the client itself, with no start() for this client.
            client.setServerVersion(19);
            client.setKillFlag(killed);
            result = client.actionsFiles("admin", "pw", "PAUSED", {"1", "2"});
            done = true;
        });
        // The flag is set only once the stalled request appears in the records, so the kill lands
        // while that request is under way.
        const auto reached = [&] {
            for (const json& r : sim->requests())
                if (r["method"] == stalledMethod) return true;
            return false;
        };
        EXPECT_TRUE(QTest::qWaitFor(reached, testenv::scaled(10000)));
        killed->store(true);
        QElapsedTimer clock;
        clock.start();
        // Without the flag reaching the request, it would wait for its 10 s stall.
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 20000));
        // The call must end within 3 s of the flag being set, far below the 10 s stall it would
        // otherwise wait out.
        EXPECT_LT(clock.elapsed(), 3000);
        run.join();
        EXPECT_EQ(result, QString("error"));
        // The login is always recorded. When the kill comes during a command, the first PATCH and
        // the logout follow, and id 2 never goes out. When it comes during the login, there is no
        // session, so no logout is sent.
        std::vector<std::string> expected{"POST " + kV2 + "user/auth"};
        if (c.loggedOut) {
            expected.push_back("PATCH " + kV2 + "databases/1");
            // The logout path uses the token that the second request carried.
            expected.push_back("DELETE " + kV2 + "user/auth/" + bearer(sim->requests()[1]));
        }
        EXPECT_EQ(lines(sim->requests()), expected);
    }
}

TEST_F(ApiSim, ACommandThatTimesOutIsAnErrorYetTheNextIdAndTheLogoutFollow) {
    // api(1) sets a 1 s stall, so the 4 s stall on id 2's close times out. The call returns
    // "error", yet id 5 is still sent, closes, and the logout follows.
    start("17.0.4", 17);
    sim->setFaults({{"PUT " + kV1 + "databases/2/close", {{"stallMs", 4000}}}});
    EXPECT_EQ(api(1).actionsFiles("admin", "pw", "close", {"1", "2", "5"}), QString("error"));
    EXPECT_EQ(lines(sim->requests()),
              (std::vector<std::string>{"POST " + kV1 + "user/login", "PUT " + kV1 + "databases/1/close",
                                        "PUT " + kV1 + "databases/2/close", "PUT " + kV1 + "databases/5/close",
                                        "POST " + kV1 + "user/logout"}));
    EXPECT_EQ(databaseStatus(*sim, "5"), "CLOSED");
}

// A command checked against the server's list: read in the command's own session, before anything goes
// out; an id that is gone or now names another file, or a file of that name in another folder, or a
// state that does not take the command, is not sent to. Each case closes or pauses what it names.
TEST_F(ApiSim, ACheckedCommandGoesOnlyWhereTheListStillShowsItsTargets) {
    struct Case {
        const char* what;
        const char* version;
        int fmVersion;
        std::function<void(json& state)> meanwhile;
        json faults;
        QString action;
        QStringList ids, names;
        std::vector<std::string> sentTo;  // the command requests after the read
        QVector<std::optional<QString>> listed;
        QString result;
    };
    // A status takes the command only when it is NORMAL. Every case passes this same check,
    // whatever its action is.
    const auto pause = [](const QString& status) { return status == "NORMAL"; };
    const auto none = [](json&) {};
    // listed holds, per id, the status the client found for a matching file, or nullopt when the
    // list shows no file with that id, name and folder. When the read itself is refused, listed
    // stays empty. sentTo holds only the command requests.
    const Case cases[] = {
        {"listed as pressed", "19.6.3", 19, none, json::object(), "CLOSED", {"1", "2"}, {"Contacts.fmp12", "Inventory.fmp12"},
         {"PATCH " + kV2 + "databases/1", "PATCH " + kV2 + "databases/2"}, {QString("NORMAL"), QString("NORMAL")}, "{}"},
        {"renumbered", "19.6.3", 19,
         [](json& s) {
             // The ids of the first two files are swapped, so id 1 now names a different file and
             // nothing may be sent to it.
             s["databases"][0]["id"] = "2";
             s["databases"][1]["id"] = "1";
         },
         json::object(), "CLOSED", {"1"}, {"Contacts.fmp12"}, {}, {std::nullopt}, "error"},
        {"gone", "19.6.3", 19, none, json::object(), "PAUSED", {"9", "1"}, {"Gone.fmp12", "Contacts.fmp12"},
         {"PATCH " + kV2 + "databases/1"}, {std::nullopt, QString("NORMAL")}, "error"},
        {"in another state", "19.6.3", 19, none, json::object(), "PAUSED", {"4"}, {"Archive 2019.fmp12"}, {},
         {QString("CLOSED")}, "error"},
        {"the same name in another folder", "19.6.3", 19,
         [](json& s) { s["databases"][0]["folder"] = s["databases"][4]["folder"]; }, json::object(), "CLOSED", {"1"},
         {"Contacts.fmp12"}, {}, {std::nullopt}, "error"},
        {"list refused", "19.6.3", 19, none, {{"GET " + kV2 + "databases", {{"refuse", true}}}}, "PAUSED", {"1"},
         {"Contacts.fmp12"}, {}, {}, "error"},
        {"v1", "17.0.4", 17, none, json::object(), "pause", {"1"}, {"Contacts.fmp12"}, {"PUT " + kV1 + "databases/1/pause"},
         {QString("NORMAL")}, "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.version, c.fmVersion);
        // Each target's folder as the list wrote it at the press, before the change meanwhile.
        QStringList folders;
        // Each folder is taken from the state before meanwhile runs and gets the "filelinux:"
        // prefix. An id missing from the state, such as 9, gets just the prefix, because the inner
        // loop finds nothing.
        const json pressed = sim->state();
        for (const QString& id : c.ids) {
            QString folder;
            for (const json& db : pressed["databases"])
                if (db["id"] == id.toStdString())
                    folder = "filelinux:" + QString::fromStdString(db["folder"].get<std::string>());
            folders << folder;
        }
        // The state changes only after the press values above were captured, so they describe the
        // moment of the press.
        editState(*sim, c.meanwhile);
        sim->setFaults(c.faults);
        const json before = sim->state()["databases"];
        FmApiController client = api();
        // This overload passes the press's names, folders and status check along with the ids.
        EXPECT_EQ(client.actionsFiles("admin", "pw", c.action, c.ids, c.names, folders, pause), c.result);
        EXPECT_EQ(client.listed(), c.listed);
        const json r = sim->requests();
        const std::string prefix = c.fmVersion == 17 ? kV1 : kV2;
        // The expected sequence is the login, the list read in the same session, the sent
        // commands, and the logout. In the "list refused" case the read still went out, so it
        // stays in the sequence.
        std::vector<std::string> expected{c.fmVersion == 17 ? "POST " + kV1 + "user/login" : "POST " + kV2 + "user/auth",
                                          "GET " + prefix + "databases"};
        expected.insert(expected.end(), c.sentTo.begin(), c.sentTo.end());
        expected.push_back(c.fmVersion == 17 ? "POST " + kV1 + "user/logout"
                                             : "DELETE " + kV2 + "user/auth/" + bearer(r[1]));
        EXPECT_EQ(lines(r), expected);
        // The login's body never goes out again.
        EXPECT_EQ(r[1]["body"], "");
        for (qsizetype i = 0; i < c.ids.size(); ++i) {
            // The command line is rebuilt in each dialect's form: v1 adds "/pause" after the id,
            // and v2 PATCHes the bare id path. An id whose line appears in sentTo must be
            // Confirmed; any other id must be NotSent.
            const bool sent = std::find(c.sentTo.begin(), c.sentTo.end(),
                                        (c.fmVersion == 17 ? "PUT " : "PATCH ") + prefix + "databases/" +
                                            c.ids[i].toStdString() + (c.fmVersion == 17 ? "/pause" : "")) != c.sentTo.end();
            EXPECT_EQ(client.outcomes()[i], sent ? Outcome::Confirmed : Outcome::NotSent) << i;
        }
        // No other database changed: a renumbered id reached nothing.
        const json after = sim->state()["databases"];
        // Every database that was not a command target keeps its status, matched by position
        // before and after. After the swap in "renumbered", this shows that id 1 reached neither
        // file.
        for (size_t i = 0; i < before.size(); ++i) {
            const std::string id = before[i]["id"];
            const bool target = std::any_of(c.sentTo.begin(), c.sentTo.end(), [&](const std::string& line) {
                return line.find("databases/" + id) != std::string::npos;
            });
            // On failure, the filename identifies which database changed.
            if (!target) EXPECT_EQ(after[i]["status"], before[i]["status"]) << before[i]["filename"];
        }
    }
}

TEST_F(ApiSim, AnEmptyIdListOnlyLogsInAndOut) {
    start("19.6.3", 19);
    // A v2 exchange with no ids sends just the login and the DELETE, and returns "{}".
    EXPECT_EQ(api().actionsFiles("admin", "pw", "OPENED", {}), QString("{}"));
    const json r = sim->requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(lines(r)[1], "DELETE " + kV2 + "user/auth/" + bearer(r[1]));
}

TEST_F(ApiSim, AnIdIsSentAsOnePathSegment) {
    start("17.0.4", 17);
    // The id contains a slash, a question mark, an equals sign and a space. No database has that
    // id, so the call fails, yet the request must stay a databases PUT.
    EXPECT_EQ(api().actionsFiles("admin", "pw", "open", {"../user/logout?x=1 y"}), QString("error"));
    // Each reserved character is percent-encoded, so the id stays one path segment. For example,
    // "/" becomes %2F and the space becomes %20, and "/open" still follows the encoded id.
    EXPECT_EQ(lines(sim->requests())[1], "PUT " + kV1 + "databases/..%2Fuser%2Flogout%3Fx%3D1%20y/open");
}

TEST_F(ApiSim, CredentialsWithQuotesBackslashesAndLengthGoOutIntact) {
    {
        testenv::FmsSim::Options o;
        // The simulator is given the same odd credentials, so the login is accepted and its body
        // can be compared.
        o.user = "ad\"m\\in";
        o.password = QString::fromUtf8("p\"w\\d \xc3\xa9\t");
        start("17.0.4", 17, o);
        EXPECT_EQ(api().actionsFiles(o.user, o.password, "open", {}), QString("{}"));
        // In the JSON body, quotes and backslashes get a backslash and the tab becomes \t. The
        // non-ASCII UTF-8 bytes go out as raw bytes, without escaping.
        EXPECT_EQ(sim->requests()[0]["body"],
                  "{\"username\" : \"ad\\\"m\\\\in\",\"password\" : \"p\\\"w\\\\d \xc3\xa9\\t\"}");
    }
    {
        testenv::FmsSim::Options o;
        // 200 characters of credentials make a Basic value far longer than a typical line. It must
        // still be the single base64 text of user, colon and password.
        o.user = QString(100, 'u');
        o.password = QString(100, 'p');
        start("19.6.3", 19, o);
        EXPECT_EQ(api().actionsFiles(o.user, o.password, "OPENED", {}), QString("{}"));
        const std::string expected =
            "Basic " + (o.user + ":" + o.password).toUtf8().toBase64().toStdString();
        EXPECT_EQ(header(sim->requests()[0], "authorization"), expected);
    }
}

// Each case calls one settings method through a pointer to member. path is relative to the dialect
// prefix, and stateGroup is where the simulator's state keeps those settings.
struct SettingsCase {
    const char* what;
    // Each method takes the user, the password and the settings, and returns "{}" or "error" like
    // the other calls.
    QString (FmApiController::*op)(const QString&, const QString&, const nlohmann::ordered_json&);
    std::string path;
    nlohmann::ordered_json settings;
    std::string stateGroup;
};

// The same four methods and paths serve both dialects; only the prefix differs.
const SettingsCase kSettings[] = {
    {"general", &FmApiController::configServer, "server/config/general",
     {{"cacheSize", 1024}, {"maxFiles", 60}}, "general"},
    {"php", &FmApiController::configPhpServer, "php/config",
     {{"characterEncoding", "ISO-8859-1"}, {"enabled", false}}, "php"},
    {"security", &FmApiController::configServerPassword, "server/config/security", {{"requireSecureDB", true}},
     "security"},
    {"xml", &FmApiController::configServerXML, "xml/config", {{"enabled", false}}, "xml"},
};

// In v1, the settings go out as a PATCH, and the logout POST then carries the same body again.
// Each key is then checked in the simulator's state.
TEST_F(ApiSim, V1SettingsArePatchedAndTheLogoutCarriesThemAgain) {
    for (const SettingsCase& c : kSettings) {
        SCOPED_TRACE(c.what);
        start("17.0.4", 17, testenv::FmsSim::macServer());
        FmApiController client = api();
        // The settings call is made through the pointer to member, on a client built for this
        // case.
        EXPECT_EQ((client.*c.op)("admin", "pw", c.settings), QString("{}"));
        const json r = sim->requests();
        ASSERT_EQ(lines(r), (std::vector<std::string>{"POST " + kV1 + "user/login", "PATCH " + kV1 + c.path,
                                                      "POST " + kV1 + "user/logout"}));
        // The body is the ordered JSON's dump, so the keys go out in the order they are written.
        EXPECT_EQ(r[1]["body"], c.settings.dump());
        EXPECT_EQ(r[2]["body"], c.settings.dump());
        EXPECT_EQ(header(r[1], "content-type"), "application/json");
        EXPECT_EQ(bearer(r[2]), bearer(r[1]));
        // Each value is converted to plain json before it is compared with the state.
        for (auto it = c.settings.begin(); it != c.settings.end(); ++it)
            EXPECT_EQ(sim->state()["settings"][c.stateGroup][it.key()], json(it.value())) << it.key();
    }
}

// In v2, the settings PATCH is followed by a DELETE logout whose body is empty.
TEST_F(ApiSim, V2SettingsArePatchedAndTheLogoutHasNoBody) {
    for (const SettingsCase& c : kSettings) {
        SCOPED_TRACE(c.what);
        start("19.1.1", 19, testenv::FmsSim::macServer());
        FmApiController client = api();
        EXPECT_EQ((client.*c.op)("admin", "pw", c.settings), QString("{}"));
        const json r = sim->requests();
        ASSERT_EQ(r.size(), 3u);
        EXPECT_EQ(lines(r)[1], "PATCH " + kV2 + c.path);
        EXPECT_EQ(r[1]["body"], c.settings.dump());
        EXPECT_EQ(lines(r)[2], "DELETE " + kV2 + "user/auth/" + bearer(r[1]));
        EXPECT_EQ(r[2]["body"], "");
    }
}

TEST_F(ApiSim, AnEmptySettingsObjectIsSentAsItsText) {
    start("19.6.3", 19);
    // An empty settings object still goes out, as the text "{}", and the call succeeds.
    EXPECT_EQ(api().configServer("admin", "pw", nlohmann::ordered_json::object()), QString("{}"));
    EXPECT_EQ(sim->requests()[1]["body"], "{}");
}

// A refused or broken settings answer makes the call "error", but exactly three requests still go
// out: login, PATCH and logout. An error status wins over a success marker in the body, and a
// success status without the marker is not success.
TEST_F(ApiSim, ARefusedOrFailedSettingsChangeIsAnErrorAndStillLogsOut) {
    struct Case {
        const char* what;
        QString version;
        int fmVersion;
        nlohmann::ordered_json settings;
        json faults;
    };
    const Case cases[] = {
        {"v1 invalid value", "17.0.4", 17, {{"cacheSize", "huge"}}, json::object()},
        {"v2 invalid value", "19.6.3", 19, {{"requireSecureDB", "yes"}}, json::object()},
        {"v2 error status with a success marker", "19.6.3", 19, {{"cacheSize", 700}},
         {{"PATCH " + kV2 + "server/config/general", {{"status", 500}}}}},
        {"v1 success status without a marker", "17.0.4", 17, {{"cacheSize", 700}},
         {{"PATCH " + kV1 + "server/config/general", {{"drop", "result"}}}}},
        {"v2 answer not JSON", "19.6.3", 19, {{"cacheSize", 700}},
         {{"PATCH " + kV2 + "server/config/general", {{"body", "OK"}}}}},
        {"v1 connection closed unanswered", "17.0.4", 17, {{"cacheSize", 700}},
         {{"PATCH " + kV1 + "server/config/general", {{"close", true}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.version, c.fmVersion);
        sim->setFaults(c.faults);
        EXPECT_EQ(api().configServer("admin", "pw", c.settings), QString("error"));
        const auto l = lines(sim->requests());
        ASSERT_EQ(l.size(), 3u);
        // The last request is the dialect's logout, with the v2 token taken from the PATCH.
        EXPECT_EQ(l[2], c.fmVersion == 17 ? "POST " + kV1 + "user/logout"
                                          : "DELETE " + kV2 + "user/auth/" + bearer(sim->requests()[1]));
    }
}

TEST_F(ApiSim, NothingListeningIsAnErrorForEveryCall) {
    for (int fm : {17, 19}) {
        // The dialect is chosen through the shared context, with no simulator started, for both 17
        // and 19.
        ServerContext::instance().FMVersion = fm;
        const int port = unusedPort();
        // Both the admin port and the legacy port point at the same unused port, so every
        // connection fails.
        FmApiController client("127.0.0.1", port, port, 2);
        EXPECT_EQ(client.actionsFiles("admin", "pw", "OPENED", {"1"}), QString("error"));
        EXPECT_EQ(client.configServerXML("admin", "pw", {{"enabled", true}}), QString("error"));
        EXPECT_EQ(client.getConfigAndDatabase("admin", "pw"), QString("error"));
        // A known folder is set before getServerFolder fails, to show that a failed call leaves it
        // unchanged.
        ServerContext::instance().folderURL = "/before/";
        EXPECT_EQ(client.getServerFolder("admin", "pw"), QString("error"));
        EXPECT_EQ(ServerContext::instance().folderURL, QString("/before/"));
    }
}

// The older admin API and the install folder.
class FolderSim : public ApiSim {
protected:
    // The blank in the root suffix puts a space into the install folder, so the escaping shows.
    // The folder is preset to "/previous/" so that a failure can be recognized by it staying.
    void SetUp() override {
        testenv::FmsSim::Options o;
        o.rootSuffix = " with blank";
        start("19.6.3", 19, o);
        ServerContext::instance().folderURL = "/previous/";
    }
    const std::string configPath = "GET /fmsadminapi/server/config";
    const std::string authPath = "GET /fmsadminapi/auth";
};

TEST_F(FolderSim, TheServersFolderBecomesTheEscapedInstallFolder) {
    // The expected folder is the simulator's install folder with each space preceded by a
    // backslash.
    QString expected = sim->installFolder();
    expected.replace(" ", "\\ ");
    EXPECT_EQ(api().getServerFolder("admin", "pw"), expected);
    EXPECT_EQ(ServerContext::instance().folderURL, expected);

    const json r = sim->requests();
    // The older API takes two GETs: auth, then server/config.
    ASSERT_EQ(lines(r), (std::vector<std::string>{"GET /fmsadminapi/auth", "GET /fmsadminapi/server/config"}));
    for (const json& req : r) {
        // Each of the two requests carries the user name and password in base64 headers, along
        // with authentication type "1".
        EXPECT_EQ(header(req, "x-fms-user-name"), "YWRtaW4=");
        EXPECT_EQ(header(req, "x-fms-password"), "cHc=");
        EXPECT_EQ(header(req, "x-fms-authentication-type"), "1");
    }
    // Only the second request carries the session key that the auth answer returned.
    EXPECT_EQ(header(r[0], "x-fms-session-key"), "<none>");
    EXPECT_NE(header(r[1], "x-fms-session-key"), "<none>");
}

TEST_F(FolderSim, ConfigurationAnswersGiveTheFolderTheFallbackOrAnError) {
    struct Case {
        const char* what;
        json faults;
        QString expected;  // "error": the folder stays "/previous/"; "standard": the standard install folder
    };
    const Case cases[] = {
        {"worked example",
         {{"GET /fmsadminapi/server/config",
           {{"set", {{"config.defaultDatabaseFolder", "filemac:/Macintosh HD/Library/FileMaker Server/Data/Databases/"}}}}}},
         "/Volumes/Macintosh\\ HD/Library/FileMaker\\ Server/"},
        // An answer the server does not mark as a success is no configuration: nothing is guessed.
        {"refused configuration read", {{"GET /fmsadminapi/server/config", {{"refuse", true}}}}, "error"},
        {"a folder in an answer whose result is not 0",
         {{"GET /fmsadminapi/server/config",
           {{"set", {{"result", 17}, {"config.defaultDatabaseFolder", "/srv/fm/Data/Databases/"}}}}}},
         "error"},
        {"a folder in an answer with an error status",
         {{"GET /fmsadminapi/server/config", {{"status", 500}}}}, "error"},
        {"no result member", {{"GET /fmsadminapi/server/config", {{"drop", "result"}}}}, "error"},
        {"no folder member",
         {{"GET /fmsadminapi/server/config", {{"drop", "config.defaultDatabaseFolder"}}}},
         "standard"},
        {"no config member",
         {{"GET /fmsadminapi/server/config", {{"drop", "config"}}}},
         "standard"},
        {"error answer without config",
         {{"GET /fmsadminapi/server/config", {{"status", 500}, {"body", R"({"result":952})"}}}}, "error"},
        {"empty answer", {{"GET /fmsadminapi/server/config", {{"body", ""}}}}, "error"},
        {"the Linux server's form",
         {{"GET /fmsadminapi/server/config",
           {{"set", {{"config.defaultDatabaseFolder", "filelinux:/opt/FileMaker/FileMaker Server/Data/Databases/"}}}}}},
         "/opt/FileMaker/FileMaker\\ Server/"},
        {"a form of no server on this machine",
         {{"GET /fmsadminapi/server/config",
           {{"set", {{"config.defaultDatabaseFolder", "filewin:/C:/Program Files/FileMaker/Data/Databases/"}}}}}},
         "error"},
        {"relative folder",
         {{"GET /fmsadminapi/server/config", {{"set", {{"config.defaultDatabaseFolder", "fm/Data/Databases/"}}}}}},
         "error"},
        {"control character",
         {{"GET /fmsadminapi/server/config", {{"set", {{"config.defaultDatabaseFolder", "/srv/a\nb/"}}}}}},
         "error"},
        {"folder not a text",
         {{"GET /fmsadminapi/server/config", {{"set", {{"config.defaultDatabaseFolder", 42}}}}}}, "error"},
        {"config not an object", {{"GET /fmsadminapi/server/config", {{"set", {{"config", "x"}}}}}}, "error"},
        {"config answer not JSON", {{"GET /fmsadminapi/server/config", {{"body", "<html/>"}}}}, "error"},
        {"config answer times out", {{"GET /fmsadminapi/server/config", {{"stallMs", 4000}}}}, "error"},
        {"config connection closed", {{"GET /fmsadminapi/server/config", {{"close", true}}}}, "error"},
        {"refused login", {{"GET /fmsadminapi/auth", {{"refuse", true}}}}, "error"},
        {"login without data", {{"GET /fmsadminapi/auth", {{"drop", "data"}}}}, "error"},
        {"login without session key", {{"GET /fmsadminapi/auth", {{"drop", "data.sessionKey"}}}}, "error"},
        {"login with an empty session key", {{"GET /fmsadminapi/auth", {{"set", {{"data.sessionKey", ""}}}}}}, "error"},
        {"login with an error status", {{"GET /fmsadminapi/auth", {{"status", 500}}}}, "error"},
        {"login not JSON", {{"GET /fmsadminapi/auth", {{"body", "Service Unavailable"}}}}, "error"},
        {"login times out", {{"GET /fmsadminapi/auth", {{"stallMs", 4000}, {"stallPart", "none"}}}}, "error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A successful case overwrites the folder, so it is reset to "/previous/" before every
        // case.
        ServerContext::instance().folderURL = "/previous/";
        sim->setFaults(c.faults);
        QString result;
        // api(1) sets a 1 s stall so that the 4 s stall cases time out. No malformed answer may
        // escape as an exception.
        EXPECT_NO_THROW(result = api(1).getServerFolder("admin", "pw"));
        // The test's own standard folder, so the fallback is told apart from a folder the server names.
        const QString expected = c.expected == "standard" ? FmServerModule::InstallFolder::standardFolder() : c.expected;
        EXPECT_EQ(result, expected);
        // On "error", the shared folder must still read "/previous/". Otherwise it must hold the
        // same folder the call returned.
        EXPECT_EQ(ServerContext::instance().folderURL, c.expected == "error" ? QString("/previous/") : expected);
    }
}

TEST_F(FolderSim, AWrongPasswordStopsAfterTheLogin) {
    // A wrong password stops at the auth request: one request in all, and the folder is unchanged.
    EXPECT_EQ(api().getServerFolder("admin", "wrong"), QString("error"));
    EXPECT_EQ(ServerContext::instance().folderURL, QString("/previous/"));
    EXPECT_EQ(sim->requests().size(), 1u);
}

TEST_F(FolderSim, LongCredentialsGoOutAsOneLineOfBase64) {
    testenv::FmsSim::Options o;
    // 100 characters of base64 come to 136: 34 groups of 3 bytes, at 4 characters each. Each
    // header must hold them as one unbroken line.
    o.user = QString(100, 'n');
    o.password = QString(100, 'w');
    start("19.6.3", 19, o);
    EXPECT_NE(api().getServerFolder(o.user, o.password), QString("error"));
    const json first = sim->requests()[0];
    EXPECT_EQ(header(first, "x-fms-user-name"), o.user.toUtf8().toBase64().toStdString());
    EXPECT_EQ(header(first, "x-fms-password"), o.password.toUtf8().toBase64().toStdString());
}

}  // namespace
