// Injected faults: every kind, for HTTP requests and for the fake tool, and their counting.
#include "SimTestUtil.h"

#include <QElapsedTimer>

using namespace simtest;

namespace {
// Credential arguments appended to every tool command below.
const QStringList kAccount{"-u", "admin", "-p", "pw"};
}

// Each fault key pairs a method with a path; setFaults replaces the whole set on every case, so no
// case's fault carries over to the next.
TEST(SimFaults, AnswerShapingFaults) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    struct Case {
        const char* name;
        json fault;
        long status;
        const char* body;  // expected body, or nullptr to check the JSON below
        json data;         // expected "data" member when body is nullptr (null: member absent)
    };
    // "status" changes only the code and leaves the normal body; "body" replaces the body word for
    // word; "drop" takes a dotted path or an array of paths; "set" writes a value at a dotted
    // path, here a number where a string was.
    const Case cases[] = {
        {"status", {{"status", 500}}, 500, nullptr, {{"ServerVersion", "19.6.3"}}},
        {"non-JSON body", {{"body", "<html>oops</html>"}, {"contentType", "text/html"}}, 200, "<html>oops</html>", nullptr},
        {"empty body", {{"body", ""}}, 200, "", nullptr},
        {"JSON body with a number", {{"body", R"({"data":{"ServerVersion":19.1}})"}}, 200, R"({"data":{"ServerVersion":19.1}})", nullptr},
        {"drop member", {{"drop", "data.ServerVersion"}}, 200, nullptr, json::object()},
        {"drop whole object", {{"drop", json::array({"data"})}}, 200, nullptr, nullptr},
        {"set member", {{"set", {{"data.ServerVersion", 16.0}}}}, 200, nullptr, {{"ServerVersion", 16.0}}},
    };
    for (const Case& c : cases) {
        sim.setFaults({{"GET /fmws/serverinfo", c.fault}});
        auto r = httpRequest(sim.infoPort(), "GET", "/fmws/serverinfo");
        EXPECT_EQ(r.status, c.status) << c.name;
        if (c.body) {
            EXPECT_EQ(r.body, QByteArray(c.body)) << c.name;
            continue;
        }
        json j = parse(r.body);
        ASSERT_TRUE(j.is_object()) << c.name;
        // A null expected data means the whole data member must be gone; an empty object means
        // data stays but ServerVersion is gone.
        if (c.data.is_null()) {
            EXPECT_FALSE(j.contains("data")) << c.name;
        } else {
            json data = j["data"];
            // Only the listed keys are compared, so other members of data may differ.
            for (auto it = c.data.begin(); it != c.data.end(); ++it) EXPECT_EQ(data[it.key()], *it) << c.name;
            if (c.data.empty()) {
                EXPECT_FALSE(data.contains("ServerVersion")) << c.name;
            }
        }
    }
    // The faults left over from the last case do not touch the content type, so the default JSON
    // type with its charset comes back; a contentType fault then replaces it exactly, with no
    // charset added.
    EXPECT_EQ(httpRequest(sim.infoPort(), "GET", "/fmws/serverinfo").header("content-type"), "application/json; charset=utf-8");
    sim.setFaults({{"GET /fmws/serverinfo", {{"body", "<html/>"}, {"contentType", "text/html"}}}});
    EXPECT_EQ(httpRequest(sim.infoPort(), "GET", "/fmws/serverinfo").header("content-type"), "text/html");
}

TEST(SimFaults, RefuseTurnsAwayLoginsAndTokens) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    // The token is taken before the faults are set, so the refusal below is tested against a token
    // that is otherwise valid.
    QByteArray token = loginV2(sim);
    ASSERT_FALSE(token.isEmpty());
    sim.setFaults({{"POST /fmi/admin/api/v2/user/auth", {{"refuse", true}}},
                   {"GET /fmi/admin/api/v2/databases", {{"refuse", true}}},
                   {"GET /fmsadminapi/auth", {{"refuse", true}}}});
    auto login = httpRequest(sim.adminPort(), "POST", "/fmi/admin/api/v2/user/auth", {"Authorization: Basic " + b64("admin:pw")});
    EXPECT_EQ(login.status, 401);
    // Both refusals give 401, but each carries its own message code: one for the login and one for
    // the database list.
    EXPECT_EQ(parse(login.body)["messages"][0]["code"], "212");
    auto dbs = httpRequest(sim.adminPort(), "GET", "/fmi/admin/api/v2/databases", {bearer(token)});
    EXPECT_EQ(dbs.status, 401);
    EXPECT_EQ(parse(dbs.body)["messages"][0]["code"], "952");
    // Other requests with the same token still work.
    EXPECT_EQ(httpRequest(sim.adminPort(), "GET", "/fmi/admin/api/v2/server/status", {bearer(token)}).status, 200);
    // A refused legacy auth gives a non-zero result instead of a session.
    EXPECT_NE(parse(httpRequest(sim.legacyPort(), "GET", "/fmsadminapi/auth", legacyHeaders("admin", "pw")).body)["result"], 0);
}

TEST(SimFaults, DelayHoldsTheAnswerBack) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    // The 600 ms delay is checked against 550 to allow for timer slack, and the client time-out of
    // 5000 ms leaves room for the full answer to arrive.
    sim.setFaults({{"GET /fmws/serverinfo", {{"delayMs", 600}}}});
    QElapsedTimer t;
    t.start();
    auto r = httpRequest(sim.infoPort(), "GET", "/fmws/serverinfo", {}, QByteArray(), 5000);
    EXPECT_GE(t.elapsed(), 550);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(parse(r.body)["data"]["ServerVersion"], "19.6.3");
}

TEST(SimFaults, DelayedAnswerDoesNotHoldOtherConnections) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    // The one-minute stall is longer than the whole test, so the first client is still hanging
    // when the second request is made.
    sim.setFaults({{"GET /fmws/serverinfo", {{"stallMs", 60000}}}});
    // One client hangs on the stalled answer while another is served at once.
    QTcpSocket hanging;
    hanging.connectToHost("127.0.0.1", quint16(sim.infoPort()));
    ASSERT_TRUE(hanging.waitForConnected(testenv::scaled(2000)));
    hanging.write("GET /fmws/serverinfo HTTP/1.1\r\nHost: x\r\n\r\n");
    hanging.flush();
    // The pause lets the sim start stalling before the second request is sent on the admin port.
    QThread::msleep(200);
    auto r = httpRequest(sim.adminPort(), "GET", "/admin-console/signin", {}, QByteArray(), 10000);
    EXPECT_EQ(r.status, 200);
}

TEST(SimFaults, StallsSendPartThenGoSilent) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    struct Case {
        const char* part;
        bool statusLine;
        bool someBody;
    };
    // stallPart picks what goes out before the silence: "headers" sends the status line and
    // headers, "partial" also some of the body, "none" sends nothing.
    const Case cases[] = {{"headers", true, false}, {"partial", true, true}, {"none", false, false}};
    for (const Case& c : cases) {
        sim.setFaults({{"GET /fmws/serverinfo", {{"stallMs", 1500}, {"stallPart", c.part}}}});
        // The client gives up on its own time-out, before the stall ends.
        auto r = httpRequest(sim.infoPort(), "GET", "/fmws/serverinfo", {}, QByteArray(), 700);
        EXPECT_EQ(r.curlCode, 28) << c.part;  // CURLE_OPERATION_TIMEDOUT
        // Curl reports 200 only when the status line got through before the time-out.
        EXPECT_EQ(r.status == 200, c.statusLine) << c.part;
        EXPECT_EQ(!r.body.isEmpty(), c.someBody) << c.part;
        // Waiting longer than the stall: the server closes the connection with the answer incomplete.
        QByteArray raw = rawExchange(sim.infoPort(), "GET /fmws/serverinfo HTTP/1.1\r\nHost: x\r\n\r\n", testenv::scaled(4000));
        EXPECT_EQ(raw.startsWith("HTTP/1.1 200"), c.statusLine) << c.part;
        // The full answer ends with this text, so its absence shows the body was cut off.
        EXPECT_FALSE(raw.contains("\"result\":0}")) << c.part;
    }
}

TEST(SimFaults, TrickleSendsTheWholeAnswerOneByteAtATime) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    sim.setFaults({{"GET /fmws/serverinfo", {{"trickleMs", 10}}}});
    const QByteArray request = "GET /fmws/serverinfo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    // Early on, only the first bytes of the head have come.
    const QByteArray early = rawExchange(sim.infoPort(), request, 300);
    EXPECT_GT(early.size(), 0);
    EXPECT_LT(early.size(), 60);
    EXPECT_TRUE(QByteArray("HTTP/1.1 200 OK").startsWith(early.left(15)));
    // Given the time, the whole answer arrives, at about a byte per 10 ms.
    QElapsedTimer t;
    t.start();
    const QByteArray whole = rawExchange(sim.infoPort(), request, testenv::scaled(15000));
    EXPECT_TRUE(whole.startsWith("HTTP/1.1 200")) << whole.toStdString();
    EXPECT_TRUE(whole.endsWith("\"result\":0}")) << whole.toStdString();
    // n bytes need n-1 gaps; counting 9 ms per gap leaves 1 ms of slack each, so 200 bytes must
    // take at least 1791 ms.
    EXPECT_GE(t.elapsed(), (whole.size() - 1) * 9);
}

TEST(SimFaults, EndlessSendsAChunkedBodyThatNeverEnds) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    sim.setFaults({{"GET /fmws/serverinfo", {{"endless", true}}}});
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", quint16(sim.infoPort()));
    ASSERT_TRUE(socket.waitForConnected(testenv::scaled(5000)));
    socket.write("GET /fmws/serverinfo HTTP/1.1\r\nHost: x\r\n\r\n");
    // The answer keeps coming, chunk after chunk, far past any real answer, and the connection stays open.
    QByteArray got;
    QDeadlineTimer deadline(30000);
    // Reading stops after more than 4 MiB, after 30 s, or on a disconnect; only the first of these
    // counts as a pass.
    while (got.size() <= 4 * 1024 * 1024 && !deadline.hasExpired() && socket.state() == QAbstractSocket::ConnectedState)
        if (socket.waitForReadyRead(100)) got += socket.readAll();
    EXPECT_GT(got.size(), 4 * 1024 * 1024);
    EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(got.startsWith("HTTP/1.1 200")) << got.left(200).toStdString();
    // The head is everything before the first blank line, lowercased so header names match
    // whatever their case.
    const QByteArray head = got.left(got.indexOf("\r\n\r\n")).toLower();
    EXPECT_TRUE(head.contains("transfer-encoding: chunked"));
    EXPECT_FALSE(head.contains("content-length"));
    EXPECT_FALSE(got.contains("\r\n0\r\n\r\n"));  // no last chunk
}

TEST(SimFaults, CloseDropsTheConnectionAndSkipsTheRequest) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    QByteArray t = loginV2(sim);
    // The wildcard matches any database id under the path.
    sim.setFaults({{"PATCH /fmi/admin/api/v2/databases/*", {{"close", true}}}});
    auto r = httpRequest(sim.adminPort(), "PATCH", "/fmi/admin/api/v2/databases/1", {bearer(t)}, R"({"status":"CLOSED"})");
    EXPECT_NE(r.curlCode, 0);
    EXPECT_EQ(r.status, 0);
    // The close happens before the request is carried out, so the first database's status stays
    // NORMAL.
    EXPECT_EQ(sim.state()["databases"][0]["status"], "NORMAL");
}

TEST(SimFaults, NthAndCountPickTheMatches) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    QByteArray t = loginV2(sim);
    // The second of three database commands stalls; the first and third go through.
    sim.setFaults({{"PATCH /fmi/admin/api/v2/databases/*", {{"nth", 2}, {"once", true}, {"stallMs", 5000}}}});
    std::vector<int> curlCodes;
    for (const char* id : {"1", "2", "5"}) {
        auto r = httpRequest(sim.adminPort(), "PATCH", QByteArray("/fmi/admin/api/v2/databases/") + id, {bearer(t)},
                             R"({"status":"PAUSED"})", 2000);
        curlCodes.push_back(r.curlCode);
    }
    EXPECT_EQ(curlCodes[0], 0);
    EXPECT_NE(curlCodes[1], 0);
    EXPECT_EQ(curlCodes[2], 0);
    // The stalled request was still carried out.
    const json state = sim.state();  // a range over a temporary's member would outlive it
    // A stall holds back only the answer, so the second PATCH was still applied, and all three
    // databases end up PAUSED.
    for (const auto& db : state["databases"])
        if (db["id"] == "1" || db["id"] == "2" || db["id"] == "5") {
            EXPECT_EQ(db["status"], "PAUSED");
        }

    // An array of faults: the first two requests fail with 500, every later one gets 503.
    sim.setFaults({{"GET /fmws/serverinfo", json::array({{{"count", 2}, {"status", 500}}, {{"nth", 3}, {"status", 503}}})}});
    std::vector<long> statuses;
    for (int i = 0; i < 4; ++i) statuses.push_back(httpRequest(sim.infoPort(), "GET", "/fmws/serverinfo").status);
    EXPECT_EQ(statuses, (std::vector<long>{500, 500, 503, 503}));

    // Replacing the file starts the counting again.
    sim.setFaults({{"GET /fmws/serverinfo", {{"once", true}, {"status", 500}}}});
    EXPECT_EQ(httpRequest(sim.infoPort(), "GET", "/fmws/serverinfo").status, 500);
    EXPECT_EQ(httpRequest(sim.infoPort(), "GET", "/fmws/serverinfo").status, 200);
    sim.setFaults({{"GET /fmws/serverinfo", {{"once", true}, {"status", 500}}}});
    EXPECT_EQ(httpRequest(sim.infoPort(), "GET", "/fmws/serverinfo").status, 500);
}

TEST(SimFaults, MostSpecificNameWins) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    QByteArray t = loginV2(sim);
    sim.setFaults({{"/fmi/admin/api/v2/*", {{"status", 501}}},
                   {"GET /fmi/admin/api/v2/*", {{"status", 502}}},
                   {"GET /fmi/admin/api/v2/server/*", {{"status", 503}}},
                   {"GET /fmi/admin/api/v2/server/status", {{"status", 504}}}});
    struct Case {
        const char* method;
        const char* path;
        long status;
    };
    // The PATCH matches only the method-less key, and the sign-in page lies outside every pattern,
    // so it gets its normal 200.
    const Case cases[] = {{"GET", "/fmi/admin/api/v2/server/status", 504},
                          {"GET", "/fmi/admin/api/v2/server/config/general", 503},
                          {"GET", "/fmi/admin/api/v2/databases", 502},
                          {"PATCH", "/fmi/admin/api/v2/xml/config", 501},
                          {"GET", "/admin-console/signin", 200}};
    for (const Case& c : cases)
        EXPECT_EQ(httpRequest(sim.adminPort(), c.method, c.path, {bearer(t)}, "{}").status, c.status) << c.path;
}

TEST(SimFaults, ToolFaults) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    struct Case {
        const char* name;
        json faults;
        QStringList args;
        int exit;
        const char* output;
        bool carriedOut;  // the FMSE stop took effect
    };
    // Tool fault keys are "fmsadmin" followed by the leading words of a command; an exit, output
    // or refuse fault stops the command from being carried out, while a key for another command
    // has no effect, even when the command is written in lowercase.
    const Case cases[] = {
        {"exit code", {{"fmsadmin", {{"exit", 3}}}}, QStringList{"STOP", "FMSE", "-y"} + kAccount, 3, "", false},
        {"output", {{"fmsadmin STOP", {{"output", "Something odd\n"}}}}, QStringList{"STOP", "FMSE", "-y"} + kAccount, 0, "Something odd\n", false},
        {"output and exit", {{"fmsadmin STOP FMSE", {{"output", "boom\n"}, {"exit", 9}}}}, QStringList{"STOP", "FMSE", "-y"} + kAccount, 9, "boom\n", false},
        {"refused account", {{"fmsadmin", {{"refuse", true}}}}, QStringList{"STOP", "FMSE", "-y"} + kAccount, 212, "Error: 212", false},
        {"other command untouched", {{"fmsadmin START", {{"exit", 4}}}}, QStringList{"stop", "fmse", "-y"} + kAccount, 0, "stopped", true},
    };
    for (const Case& c : cases) {
        sim.setFaults(c.faults);
        auto r = sim.runTool(c.args);
        EXPECT_EQ(r.exit, c.exit) << c.name;
        EXPECT_TRUE(r.output.contains(c.output)) << c.name << ": " << r.output.toStdString();
        // carriedOut is checked against the state, so a faulted run must leave FMSE as it was.
        EXPECT_EQ(sim.state()["components"]["FMSE"] == "STOPPED", c.carriedOut) << c.name;
        // Every run is recorded with its exit code, faulted runs included.
        EXPECT_EQ(sim.fmsadminRuns().back()["exit"], c.exit) << c.name;
        // After a real stop, the faults are cleared and FMSE is started again, so the next case
        // begins with it running.
        if (c.carriedOut) {
            sim.setFaults(json::object());
            ASSERT_EQ(sim.runTool(QStringList{"START", "FMSE"} + kAccount).exit, 0);
        }
    }
    // GET SERVERCONFIG can be made to lack its markers.
    sim.setFaults({{"fmsadmin GET SERVERCONFIG", {{"output", "CacheSize = 512\n"}}}});
    auto r = sim.runTool(QStringList{"GET", "SERVERCONFIG"} + kAccount);
    EXPECT_EQ(r.exit, 0);
    EXPECT_FALSE(r.output.contains("LogSize"));
}

TEST(SimFaults, ToolHangsForItsDelay) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    sim.setFaults({{"fmsadmin VERIFY", {{"delayMs", 30000}}}});
    QElapsedTimer t;
    t.start();
    // The caller's time-out ends the hang; nothing is carried out or recorded.
    auto r = sim.runTool(QStringList{"VERIFY", "-y"} + kAccount, QByteArray(), 800);
    EXPECT_EQ(r.exit, -1);
    // Finishing well under 20 s shows the caller did not wait out the delay.
    EXPECT_LT(t.elapsed(), 20000);
    EXPECT_FALSE(sim.state().contains("verified"));
    // A short delay is served in full, and the command then runs as normal.
    sim.setFaults({{"fmsadmin VERIFY", {{"delayMs", 300}}}});
    t.restart();
    EXPECT_EQ(sim.runTool(QStringList{"VERIFY", "-y"} + kAccount).exit, 0);
    EXPECT_GE(t.elapsed(), 300);
}

TEST(SimFaults, ToolHangsUntilItsGateIsOpened) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    // The second gate name is a relative path, not a plain name, so that rule does not hold the
    // run and its exit 4 applies at once.
    sim.setFaults({{"fmsadmin VERIFY", {{"holdUntil", "verify-gate"}, {"exit", 3}}},
                   {"fmsadmin GET", {{"holdUntil", "../gate"}, {"exit", 4}}}});
    // Held: the caller's time-out ends it, nothing recorded.
    EXPECT_EQ(sim.runTool(QStringList{"VERIFY", "-y"} + kAccount, QByteArray(), 800).exit, -1);
    // A held run that the caller abandons is not recorded.
    EXPECT_TRUE(sim.fmsadminRuns().empty());
    sim.release("verify-gate");
    // Once the gate is opened, the rest of the fault, exit 3, still applies.
    EXPECT_EQ(sim.runTool(QStringList{"VERIFY", "-y"} + kAccount).exit, 3);
    // A gate is a plain name in the root; any other is no gate.
    EXPECT_EQ(sim.runTool(QStringList{"GET", "SERVERCONFIG"} + kAccount).exit, 4);
}

TEST(SimFaults, AnAnswerIsHeldUntilItsGateIsOpened) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    sim.setFaults({{"GET /fmws/serverinfo", {{"holdUntil", "info-gate"}, {"status", 503}}}});
    // Held: the caller gives up without an answer.
    EXPECT_EQ(httpRequest(sim.infoPort(), "GET", "/fmws/serverinfo", {}, QByteArray(), 800).status, 0);
    // Other requests are served meanwhile.
    EXPECT_EQ(httpRequest(sim.adminPort(), "GET", "/admin-console/signin").status, 200);
    sim.release("info-gate");
    // After the gate is opened, the same fault's status is served.
    EXPECT_EQ(httpRequest(sim.infoPort(), "GET", "/fmws/serverinfo").status, 503);
}

// A stop as a server makes it gracefully: no new connection is taken from the first moment, the open ones
// (a held answer's too) stay until the stop's own gate opens, and then close unanswered.
TEST(SimFaults, AStopClosesTheListenersFirstAndTheOpenConnectionsOnceReleased) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    // The "never" gate is never opened, so the sign-in answer stays held for the whole test, and
    // the stop itself waits at its own gate.
    sim.setFaults({{"GET /admin-console/signin", {{"holdUntil", "never"}}}, {"stop", {{"holdUntil", "stop-gate"}}}});
    QTcpSocket open;
    open.connectToHost(QHostAddress::LocalHost, quint16(sim.adminPort()));
    ASSERT_TRUE(open.waitForConnected(testenv::scaled(5000)));
    open.write("GET /admin-console/signin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(open.waitForBytesWritten(testenv::scaled(5000)));
    QDeadlineTimer recorded(testenv::scaled(5000));
    while (sim.requests().empty() && !recorded.hasExpired()) QThread::msleep(20);
    ASSERT_FALSE(sim.requests().empty());

    // beginStop returns while the stop waits at its gate, so the loop below probes during the
    // stop.
    sim.beginStop();
    QDeadlineTimer deadline(testenv::scaled(10000));
    bool refused = false;
    // New connections are tried until one is refused or 10 s scaled pass; a time-out does not
    // count as a refusal.
    while (!refused && !deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(sim.adminPort()));
        refused = !probe.waitForConnected(testenv::scaled(1000)) &&
                  probe.error() == QAbstractSocket::ConnectionRefusedError;
        if (!refused) QThread::msleep(20);
    }
    EXPECT_TRUE(refused) << "the listener stayed";
    // The held connection must survive at least 300 ms after the listener is gone.
    EXPECT_FALSE(open.waitForDisconnected(300)) << "what must not happen: the open connection closed before its time";
    EXPECT_EQ(open.state(), QAbstractSocket::ConnectedState);

    sim.release("stop-gate");
    // After the gate opens the connection closes, and it may already have closed by the time its
    // state is read.
    EXPECT_TRUE(open.state() == QAbstractSocket::UnconnectedState || open.waitForDisconnected(testenv::scaled(10000)));
    // Nothing was ever sent on the held connection, not even a status line.
    EXPECT_EQ(open.readAll(), QByteArray());
}

TEST(SimFaults, MalformedFaultsFileIsIgnored) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    // Unparsable JSON is written straight to the faults file in the root.
    QFile f(sim.root() + "/faults.json");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{ not json");
    f.close();
    EXPECT_EQ(httpRequest(sim.infoPort(), "GET", "/fmws/serverinfo").status, 200);
    EXPECT_EQ(sim.runTool(QStringList{"GET", "SERVERCONFIG"} + kAccount).exit, 0);
    // Values of the wrong type, a text status and a text nth, leave the request unchanged.
    sim.setFaults({{"GET /fmws/serverinfo", {{"status", "five hundred"}, {"nth", "x"}}}});
    EXPECT_EQ(httpRequest(sim.infoPort(), "GET", "/fmws/serverinfo").status, 200);
}
