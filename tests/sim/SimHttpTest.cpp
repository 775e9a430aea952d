// The simulator's HTTP/1.1 handling and its request recording.
#include "SimTestUtil.h"

using namespace simtest;

namespace {

// Splits raw bytes into complete answers (status line .. body by Content-Length).
QList<QByteArray> answers(QByteArray raw) {
    QList<QByteArray> out;
    while (true) {
        // Without a blank line the head is incomplete, so whatever bytes remain are left
        // unreturned.
        qsizetype end = raw.indexOf("\r\n\r\n");
        if (end < 0) break;
        QByteArray head = raw.left(end);
        // The head is lowercased so the header name matches in any case; 15 is the length of
        // "content-length:", and the value runs from there to the next CRLF.
        qsizetype cl = head.toLower().indexOf("content-length:");
        // For example, "Content-Length: 42" gives len 42, so the answer spans end + 4 + 42 bytes.
        qsizetype len = cl < 0 ? 0 : head.mid(cl + 15, head.indexOf("\r\n", cl) - cl - 15).trimmed().toLongLong();
        // An interim 100 answer carries no body, so it ends at its blank line.
        if (head.startsWith("HTTP/1.1 100")) len = 0;
        // A body that has not fully arrived stops the loop, so callers that poll `answers(got)`
        // see a partial answer as not there yet.
        if (raw.size() < end + 4 + len) break;
        out << raw.left(end + 4 + len);
        raw.remove(0, end + 4 + len);
    }
    return out;
}

}  // namespace

// Three requests go out in one write on one connection and must come back in the same order.
TEST(SimHttp, KeepAliveServesPipelinedRequestsInOrder) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    QByteArray raw = rawExchange(sim.infoPort(),
                                 "GET /fmws/serverinfo HTTP/1.1\r\nHost: a\r\n\r\n"
                                 "GET /nothing HTTP/1.1\r\nHost: a\r\n\r\n"
                                 "GET /fmws/serverinfo HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
                                 testenv::scaled(3000));
    QList<QByteArray> got = answers(raw);
    ASSERT_EQ(got.size(), 3) << raw.toStdString();
    EXPECT_TRUE(got[0].startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(got[0].contains("Connection: keep-alive"));
    EXPECT_TRUE(got[1].startsWith("HTTP/1.1 404"));
    EXPECT_TRUE(got[2].startsWith("HTTP/1.1 200"));
    // Only the last request asks to close, so `rawExchange` can end when the server hangs up
    // instead of waiting out the time-out. The 404 in the middle shows that a miss keeps the
    // connection alive.
    EXPECT_TRUE(got[2].contains("Connection: close"));
}

// The test uses its own socket so that it can watch for the disconnect itself.
TEST(SimHttp, ConnectionCloseEndsTheConnection) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    QTcpSocket s;
    s.connectToHost("127.0.0.1", quint16(sim.infoPort()));
    ASSERT_TRUE(s.waitForConnected(testenv::scaled(2000)));
    s.write("GET /fmws/serverinfo HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    // The server closes after its answer; waiting for that must not take the full time-out.
    EXPECT_TRUE(s.waitForDisconnected(testenv::scaled(3000)));
    // Bytes that were buffered before the close can still be read after the disconnect.
    EXPECT_TRUE(s.readAll().startsWith("HTTP/1.1 200"));
}

// The same login body is sent three ways, each on a fresh connection: with a length, chunked, and
// held back until the server says 100 Continue.
TEST(SimHttp, BodiesArriveWhateverTheirFraming) {
    FmsSim sim(withVersion("17.0.3"));
    ASSERT_TRUE(sim.started());
    const QByteArray login = R"({"username" : "admin", "password" : "pw"})";
    struct Case {
        const char* name;
        QByteArray request;
        // When set, the request holds only the headers; the body is written after the interim
        // answer is seen.
        bool expectContinue;
    };
    // The login text is 41 bytes, so the chunked case sends a chunk "a" of 10 bytes, a chunk "1f"
    // of 31 bytes, and then the zero-size closing chunk.
    const Case cases[] = {
        {"content length", "POST /fmi/admin/api/v1/user/login HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\n"
                           "Content-Length: " + QByteArray::number(login.size()) + "\r\n\r\n" + login, false},
        {"chunked", "POST /fmi/admin/api/v1/user/login HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n" +
                        QByteArray::number(10, 16) + "\r\n" + login.left(10) + "\r\n" +
                        QByteArray::number(login.size() - 10, 16) + "\r\n" + login.mid(10) + "\r\n0\r\n\r\n", false},
        {"expect 100-continue", "POST /fmi/admin/api/v1/user/login HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\n"
                                "Content-Length: " + QByteArray::number(login.size()) + "\r\n\r\n", true},
    };
    for (const Case& c : cases) {
        QTcpSocket s;
        s.connectToHost("127.0.0.1", quint16(sim.adminPort()));
        ASSERT_TRUE(s.waitForConnected(testenv::scaled(2000)));
        s.write(c.request);
        s.flush();
        QByteArray got;
        if (c.expectContinue) {
            // The body goes out only after the interim answer.
            QDeadlineTimer d(3000);
            while (!got.contains("\r\n\r\n") && !d.hasExpired() && s.waitForReadyRead(100)) got += s.readAll();
            // The interim answer must be the first whole thing received. Clearing `got` leaves
            // only the final answer for `answers()` to split.
            ASSERT_TRUE(got.startsWith("HTTP/1.1 100 Continue\r\n\r\n")) << got.toStdString();
            got.clear();
            s.write(login);
            s.flush();
        }
        QDeadlineTimer d(3000);
        // The loop polls in 100 ms steps so that the deadline is checked even while no data comes.
        while (answers(got).isEmpty() && !d.hasExpired()) {
            if (s.waitForReadyRead(100)) got += s.readAll();
        }
        QList<QByteArray> a = answers(got);
        // Exactly one answer means that nothing extra, such as a second 100, followed.
        ASSERT_EQ(a.size(), 1) << c.name << ": " << got.toStdString();
        EXPECT_TRUE(a[0].startsWith("HTTP/1.1 200")) << c.name;
        EXPECT_TRUE(a[0].contains("\"token\"")) << c.name;
    }
    // What the client sent is what was recorded, whatever the framing.
    for (const auto& r : sim.requests()) EXPECT_EQ(r["body"], login.toStdString());
}

TEST(SimHttp, LargeBodyThroughLibcurlExpectContinue) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    // The v2 login token is sent as a bearer header on the PATCH.
    QByteArray t = loginV2(sim);
    // A big settings body makes libcurl ask for 100-continue; the answer is still a normal one.
    QByteArray body = R"({"enabled":false,"pad":")" + QByteArray(2 * 1024 * 1024, 'x') + "\"}";
    auto r = httpRequest(sim.adminPort(), "PATCH", "/fmi/admin/api/v2/xml/config", {bearer(t), "Expect: 100-continue"}, body);
    EXPECT_EQ(r.curlCode, 0);
    EXPECT_EQ(r.status, 400);  // "pad" is no setting: rejected, but only after the whole body was read
    // The recorded body has every byte: a 24-byte prefix, 2,097,152 padding bytes and 2 closing
    // bytes, 2,097,178 in all.
    EXPECT_EQ(sim.requests().back()["body"].get<std::string>().size(), size_t(body.size()));
}

TEST(SimHttp, AnyMethodWithOrWithoutBody) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    QByteArray t = loginV2(sim);
    // DELETE with and without a body.
    QByteArray t2 = loginV2(sim);
    // Each DELETE names and authenticates with its own token, one without a body and one with
    // "{}".
    EXPECT_EQ(httpRequest(sim.adminPort(), "DELETE", "/fmi/admin/api/v2/user/auth/" + t, {bearer(t)}, "").status, 200);
    EXPECT_EQ(httpRequest(sim.adminPort(), "DELETE", "/fmi/admin/api/v2/user/auth/" + t2, {bearer(t2)}, "{}").status, 200);
    // PATCH without a body is a bad parameter, not a hang.
    QByteArray t3 = loginV2(sim);
    // The explicit 3000 ms limit turns a server that waits for a body that never comes into a curl
    // failure. A `curlCode` of 0 shows that an answer arrived.
    auto r = httpRequest(sim.adminPort(), "PATCH", "/fmi/admin/api/v2/databases/1", {bearer(t3)}, QByteArray(), 3000);
    EXPECT_EQ(r.curlCode, 0);
    EXPECT_EQ(r.status, 400);
    // Unknown methods get a not-found answer.
    EXPECT_EQ(httpRequest(sim.adminPort(), "BREW", "/fmi/admin/api/v2/databases", {bearer(t3)}).status, 404);
    // HEAD is sent with no headers at all.
    EXPECT_EQ(httpRequest(sim.adminPort(), "HEAD", "/admin-console/signin").status, 200);
}

TEST(SimHttp, MalformedRequestsAreRefused) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    // The three cases are a request line with too few parts, a header line with no colon, and a
    // negative Content-Length.
    for (const char* bad : {"NONSENSE\r\n\r\n", "GET /x HTTP/1.1\r\nno colon here\r\n\r\n",
                            "POST /x HTTP/1.1\r\nContent-Length: -4\r\n\r\n"}) {
        // Each bad request gets its own connection through `rawExchange`.
        QByteArray raw = rawExchange(sim.infoPort(), bad, testenv::scaled(2000));
        EXPECT_TRUE(raw.startsWith("HTTP/1.1 400")) << bad;
    }
    // The server is still there afterwards.
    EXPECT_EQ(httpRequest(sim.infoPort(), "GET", "/fmws/serverinfo").status, 200);
}

TEST(SimHttp, EveryRequestIsRecorded) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    // The recording keeps the query string in the path, lowercases header names and leaves header
    // values as sent.
    httpRequest(sim.infoPort(), "GET", "/fmws/serverinfo?x=1", {"X-Custom: Mixed Case"});
    httpRequest(sim.adminPort(), "POST", "/fmi/admin/api/v2/user/auth", {"Authorization: Basic " + b64("admin:pw")});
    httpRequest(sim.adminPort(), "PATCH", "/fmi/admin/api/v2/databases/1", {"Content-Type: application/json"},
                "{\"status\":\"CLOSED\",\"note\":\"é\"}");
    httpRequest(sim.legacyPort(), "GET", "/fmsadminapi/auth", legacyHeaders("admin", "pw"));
    json req = sim.requests();
    // There is one record per request, across all three ports, in the order sent.
    ASSERT_EQ(req.size(), 4u);
    EXPECT_EQ(req[0]["port"], sim.infoPort());
    EXPECT_EQ(req[0]["method"], "GET");
    EXPECT_EQ(req[0]["path"], "/fmws/serverinfo?x=1");
    EXPECT_EQ(req[0]["headers"]["x-custom"], "Mixed Case");
    EXPECT_EQ(req[0]["body"], "");
    EXPECT_EQ(req[1]["port"], sim.adminPort());
    EXPECT_EQ(req[1]["headers"]["authorization"], "Basic " + b64("admin:pw").toStdString());
    // No Content-Type was sent with this POST, so none is recorded.
    EXPECT_FALSE(req[1]["headers"].contains("content-type"));
    EXPECT_EQ(req[2]["method"], "PATCH");
    EXPECT_EQ(req[2]["body"], "{\"status\":\"CLOSED\",\"note\":\"é\"}");
    EXPECT_EQ(req[2]["headers"]["content-type"], "application/json");
    EXPECT_EQ(req[3]["port"], sim.legacyPort());
    EXPECT_EQ(req[3]["headers"]["x-fms-authentication-type"], "1");
    // Faulted and dropped requests are recorded too.
    sim.clearRecords();
    // The fault key is method plus path; "close" drops the answer, yet the request is still
    // counted after `clearRecords`.
    sim.setFaults({{"GET /fmws/serverinfo", {{"close", true}}}});
    httpRequest(sim.infoPort(), "GET", "/fmws/serverinfo");
    EXPECT_EQ(sim.requests().size(), 1u);
}
