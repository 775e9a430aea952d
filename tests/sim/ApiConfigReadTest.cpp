// The Admin API client's read of the server's settings, status and databases against the simulator: the
// combined answer in both dialects, the web publishing settings only where the server may have them, and
// failures.
#include "ServerSimSupport.h"
#include "TestEnv.h"

#include <algorithm>

using namespace serversim;

namespace {

// In the order they are read: the status first, on its own, and the web publishing settings last, once
// the list has told whether the server has them.
const char* const kMembers[] = {"Status",   "ConfigGeneral", "ConfigSecurity", "ConfigSchedules",
                                "Database", "ConfigXML",     "ConfigPHP"};
const char* const kReadPaths[] = {"server/status", "server/config/general", "server/config/security", "schedules",
                                  "databases",     "xml/config",            "php/config"};

// How long a request may go without a byte before the client gives it up: a second on a quiet machine,
// more where the simulator may wait that long for a processor. A stalled answer outlasts it fourfold.
int stallLimitSeconds() { return (testenv::scaled(1000) + 999) / 1000; }

TEST_F(ApiSim, ConfigReadCombinesTheSevenAnswersInBothDialects) {
    for (const auto& [version, fm] : {std::pair<QString, int>{"17.0.4", 17}, {"19.1.1", 19}}) {
        SCOPED_TRACE(fm);
        start(version, fm, testenv::FmsSim::macServer());
        // Each read answers a distinct document, so every member can be traced to its request.
        json faults = json::object();
        for (int i = 0; i < 7; ++i) {
            json answer = {{"result", 0}, {"which", kReadPaths[i]}, {"n", i + 0.5}, {"list", {1, "two", nullptr}}};
            if (fm != 17) answer = {{"response", {{"which", kReadPaths[i]}, {"nested", {{"ok", true}}}}},
                                    {"messages", {{{"code", "0"}, {"text", "OK"}}}}};
            faults["GET " + (fm == 17 ? kV1 : kV2) + kReadPaths[i]] = {{"body", answer.dump()}};
        }
        sim->setFaults(faults);
        const QString text = api().getConfigAndDatabase("admin", "pw");
        const json combined = json::parse(text.toStdString(), nullptr, false);
        ASSERT_TRUE(combined.is_object()) << text.toStdString();
        EXPECT_EQ(text.toStdString(), nlohmann::ordered_json::parse(text.toStdString()).dump());  // compact
        ASSERT_EQ(combined.size(), 7u);
        for (int i = 0; i < 7; ++i) {
            const json sent = json::parse(faults["GET " + (fm == 17 ? kV1 : kV2) + kReadPaths[i]]["body"].get<std::string>());
            EXPECT_EQ(combined[kMembers[i]], fm == 17 ? sent : sent["response"]) << kMembers[i];
        }

        const json r = sim->requests();
        ASSERT_EQ(r.size(), 9u);
        const std::string token = bearer(r[1]);
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(lines(r)[i + 1], "GET " + (fm == 17 ? kV1 : kV2) + kReadPaths[i]);
            EXPECT_EQ(bearer(r[i + 1]), token);
            EXPECT_EQ(r[i + 1]["body"], "");  // the login's name and password are not sent again
        }
        EXPECT_EQ(lines(r)[8], fm == 17 ? "POST " + kV1 + "user/logout" : "DELETE " + kV2 + "user/auth/" + token);
        EXPECT_EQ(r[8]["body"], "");
    }
}

TEST_F(ApiSim, ConfigReadCarriesTheServersOwnDocuments) {
    start("17.0.4", 17);
    const json v1 = json::parse(api().getConfigAndDatabase("admin", "pw").toStdString());
    EXPECT_EQ(v1["Database"]["files"]["files"].size(), 6u);
    EXPECT_EQ(v1["ConfigGeneral"]["result"], 0);
    EXPECT_EQ(v1["ConfigGeneral"]["cacheSize"], 512);
    start("19.6.3", 19);
    const json v2 = json::parse(api().getConfigAndDatabase("admin", "pw").toStdString());
    EXPECT_EQ(v2["Database"]["databases"].size(), 6u);
    EXPECT_EQ(v2["Status"]["status"], "RUNNING");
    EXPECT_FALSE(v2["ConfigGeneral"].contains("messages"));
}

// The server for Linux has no PHP publishing, and XML publishing only from 19.6: it is not asked for
// what it lacks. A server whose list does not tell (no databases), or whose minor version is not known, is
// asked, and a refusal leaves that group out; only a read that gets no whole answer fails the call.
TEST_F(ApiSim, ConfigReadAsksForWebPublishingOnlyWhereTheServerMayHaveIt) {
    struct Case {
        const char* what;
        QString version;
        int fmVersion;
        int minor;  // as the server's information told it; -1 unknown
        bool mac;
        json faults;
        bool phpAsked, xmlAsked;
        const char* outcome;  // the groups read ("php", "xml", "php xml", "none") or "error"
    };
    const json noDatabases = {{"GET " + kV2 + "databases", {{"set", {{"response.databases", json::array()}}}}}};
    const Case cases[] = {
        {"v2 Linux 19.6", "19.6.3", 19, 6, false, json::object(), false, true, "xml"},
        {"v2 Linux 19.4", "19.4.1", 19, 4, false, json::object(), false, false, "none"},
        {"v2 Linux 19.4 of unknown minor version", "19.4.1", 19, -1, false, json::object(), false, true, "none"},
        {"v1 Linux", "17.0.4", 17, 0, false, json::object(), false, false, "none"},
        {"v2 macOS", "19.1.1", 19, 1, true, json::object(), true, true, "php xml"},
        {"v1 macOS", "17.0.4", 17, 0, true, json::object(), true, true, "php xml"},
        {"v2 Linux 19.6 with no databases", "19.6.3", 19, 6, false, noDatabases, true, true, "xml"},
        {"v2 Linux 19.4 with no databases", "19.4.1", 19, 4, false, noDatabases, true, true, "none"},
        {"v2 macOS refusing PHP", "19.1.1", 19, 1, true, {{"GET " + kV2 + "php/config", {{"status", 404}}}}, true, true,
         "xml"},
        {"v2 macOS refusing XML", "19.1.1", 19, 1, true, {{"GET " + kV2 + "xml/config", {{"status", 500}}}}, true, true,
         "php"},
        {"v1 macOS PHP without its marker", "17.0.4", 17, 0, true, {{"GET " + kV1 + "php/config", {{"drop", "result"}}}},
         true, true, "xml"},
        {"v1 macOS XML refused", "17.0.4", 17, 0, true, {{"GET " + kV1 + "xml/config", {{"refuse", true}}}}, true, true,
         "php"},
        {"v2 macOS PHP unanswered", "19.1.1", 19, 1, true, {{"GET " + kV2 + "php/config", {{"close", true}}}}, true, true,
         "error"},
        {"v2 macOS XML unanswered", "19.1.1", 19, 1, true, {{"GET " + kV2 + "xml/config", {{"close", true}}}}, false, true,
         "error"},
        {"v2 macOS PHP without response", "19.1.1", 19, 1, true, {{"GET " + kV2 + "php/config", {{"drop", "response"}}}},
         true, true, "error"},
        {"v2 macOS XML without response", "19.1.1", 19, 1, true, {{"GET " + kV2 + "xml/config", {{"drop", "response"}}}},
         false, true, "error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.version, c.fmVersion, c.mac ? testenv::FmsSim::macServer(c.version) : testenv::FmsSim::Options{});
        FmServerModule::ServerContext::instance().FMMinorVersion = c.minor;
        sim->setFaults(c.faults);
        sim->clearRecords();
        const QString text = api().getConfigAndDatabase("admin", "pw");
        const auto l = lines(sim->requests());
        const std::string prefix = "GET " + (c.fmVersion == 17 ? kV1 : kV2);
        EXPECT_EQ(std::count(l.begin(), l.end(), prefix + "php/config"), c.phpAsked ? 1 : 0);
        EXPECT_EQ(std::count(l.begin(), l.end(), prefix + "xml/config"), c.xmlAsked ? 1 : 0);
        const std::string outcome = c.outcome;
        if (outcome == "error") {
            EXPECT_EQ(text, QString("error"));
            continue;
        }
        const json combined = json::parse(text.toStdString(), nullptr, false);
        ASSERT_TRUE(combined.is_object()) << text.toStdString();
        const bool php = outcome.find("php") != std::string::npos, xml = outcome.find("xml") != std::string::npos;
        EXPECT_EQ(combined.contains("ConfigPHP"), php);
        EXPECT_EQ(combined.contains("ConfigXML"), xml);
        if (php) {
            EXPECT_EQ(combined["ConfigPHP"]["characterEncoding"], "UTF-8");
        }
        if (xml) {
            EXPECT_EQ(combined["ConfigXML"]["enabled"], true);
        }
        EXPECT_EQ(combined.size(), 5u + (php ? 1 : 0) + (xml ? 1 : 0));
    }
}

TEST_F(ApiSim, ConfigReadFailuresAreErrorsAndNeverThrow) {
    const int limit = stallLimitSeconds();
    const int stallMs = 4000 * limit;
    struct Case {
        const char* what;
        QString version;
        int fmVersion;
        json faults;
        int requestsSent;  // including the logout that follows an accepted login
    };
    const Case cases[] = {
        {"v2 fourth answer without response", "19.6.3", 19,
         {{"GET " + kV2 + "schedules", {{"drop", "response"}}}}, 6},
        {"v1 answer not JSON", "17.0.4", 17, {{"GET " + kV1 + "databases", {{"body", "<html>Gateway</html>"}}}}, 7},
        {"v1 read times out", "17.0.4", 17, {{"GET " + kV1 + "server/status", {{"stallMs", stallMs}}}}, 3},
        {"v2 read stalls mid-body", "19.6.3", 19,
         {{"GET " + kV2 + "databases", {{"stallMs", stallMs}, {"stallPart", "partial"}}}}, 7},
        {"v1 connection closed unanswered", "17.0.4", 17, {{"GET " + kV1 + "schedules", {{"close", true}}}}, 6},
        {"v2 login times out", "19.6.3", 19, {{"POST " + kV2 + "user/auth", {{"stallMs", stallMs}}}}, 1},
        // A read counts only as a 2xx answer with the dialect's success marker.
        {"v2 reads refused", "19.6.3", 19, {{"GET " + kV2 + "*", {{"refuse", true}}}}, 3},
        {"v1 reads refused", "17.0.4", 17, {{"GET " + kV1 + "*", {{"refuse", true}}}}, 3},
        {"v1 status 500 with result 0", "17.0.4", 17, {{"GET " + kV1 + "server/config/security", {{"status", 500}}}}, 5},
        {"v1 result not 0", "17.0.4", 17, {{"GET " + kV1 + "schedules", {{"set", {{"result", 10502}}}}}}, 6},
        {"v2 status 503 with code 0", "19.6.3", 19, {{"GET " + kV2 + "databases", {{"status", 503}}}}, 7},
        {"v2 code not 0", "19.6.3", 19,
         {{"GET " + kV2 + "server/status",
           {{"body", R"({"response":{"status":"STOPPED"},"messages":[{"code":"10502","text":"stopped"}]})"}}}},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.version, c.fmVersion);
        sim->setFaults(c.faults);
        QString result;
        EXPECT_NO_THROW(result = api(limit).getConfigAndDatabase("admin", "pw"));
        EXPECT_EQ(result, QString("error"));
        const json r = sim->requests();
        ASSERT_EQ(int(r.size()), c.requestsSent);
        if (c.requestsSent > 1) {
            EXPECT_EQ(lines(r).back(), c.fmVersion == 17 ? "POST " + kV1 + "user/logout"
                                                          : "DELETE " + kV2 + "user/auth/" + bearer(r[1]));
        }
    }
}

// The status is read first and on its own: what the server says of itself stays with the client also
// when a later read fails the call, as every read of a stopped server before 19.6 does; a status that
// could not be read leaves nothing, and nothing of an earlier call stays.
TEST_F(ApiSim, TheStatusIsReadFirstAndStaysWhenALaterReadFails) {
    struct Case {
        const char* what;
        QString version;
        int fmVersion;
        bool stopped;       // stopped by the server's tool before the call
        json faults;
        const char* status;  // what lastStatus() holds; null: nothing
        bool combined;       // the call gave the combined answer (else "error")
        int requestsSent;    // the logout included
    };
    const Case cases[] = {
        {"v2 19.4 stopped", "19.4.1", 19, true, json::object(), R"({"status":"STOPPED"})", false, 4},
        {"v1 stopped", "17.0.4", 17, true, json::object(), R"({"result":0,"running":false})", false, 4},
        {"v2 19.6 stopped", "19.6.3", 19, true, json::object(), R"({"status":"STOPPED"})", true, 9},
        {"v2 running, settings refused", "19.6.3", 19, false,
         {{"GET " + kV2 + "server/config/general", {{"status", 500}}}}, R"({"status":"RUNNING"})", false, 4},
        {"v2 status refused", "19.6.3", 19, false, {{"GET " + kV2 + "server/status", {{"refuse", true}}}}, nullptr,
         false, 3},
        {"v2 status unanswered", "19.4.1", 19, true, {{"GET " + kV2 + "server/status", {{"close", true}}}}, nullptr,
         false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.version, c.fmVersion);
        if (c.stopped) ASSERT_EQ(sim->runTool({"STOP", "SERVER", "-y", "-u", "admin", "-p", "pw"}).exit, 0);
        FmServerModule::FmApiController client = api(stallLimitSeconds());
        // A first call that reads the status; the case's call must not keep what it found.
        sim->setFaults(json::object());
        client.getConfigAndDatabase("admin", "pw");
        ASSERT_TRUE(client.lastStatus().has_value());
        sim->setFaults(c.faults);
        sim->clearRecords();
        const QString text = client.getConfigAndDatabase("admin", "pw");
        EXPECT_EQ(text != QString("error"), c.combined) << text.toStdString();
        if (c.status) {
            ASSERT_TRUE(client.lastStatus().has_value());
            EXPECT_EQ(json(*client.lastStatus()), json::parse(c.status));
        } else {
            EXPECT_FALSE(client.lastStatus().has_value());
        }
        const auto l = lines(sim->requests());
        ASSERT_EQ(int(l.size()), c.requestsSent);
        EXPECT_EQ(l[1], "GET " + (c.fmVersion == 17 ? kV1 : kV2) + "server/status");
    }
}

}  // namespace
