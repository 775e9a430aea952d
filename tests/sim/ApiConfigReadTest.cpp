// The Admin API client's read of the server's settings, status and databases against the simulator: the
// combined answer in both dialects, the PHP settings only where the server may have them, and failures.
#include "ServerSimSupport.h"
#include "TestEnv.h"

#include <algorithm>

using namespace serversim;

namespace {

// In the order they are read: the PHP settings last, once the list has told whether the server has them.
const char* const kMembers[] = {"ConfigGeneral", "ConfigSecurity", "Status",   "ConfigXML",
                                "ConfigSchedules", "Database",     "ConfigPHP"};
const char* const kReadPaths[] = {"server/config/general", "server/config/security", "server/status", "xml/config",
                                  "schedules",             "databases",              "php/config"};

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

// The server for Linux has no PHP publishing: it is not asked for it. A server whose list does not tell
// (no databases) is asked, and its refusal leaves the PHP settings out; only no answer fails the read.
TEST_F(ApiSim, ConfigReadAsksForPhpOnlyWhereTheServerMayHaveIt) {
    struct Case {
        const char* what;
        QString version;
        int fmVersion;
        bool mac;
        bool stopped;  // the database server stopped: the list is empty
        json faults;
        bool asked;
        const char* outcome;  // "php", "none" or "error"
    };
    const Case cases[] = {
        {"v2 Linux", "19.6.3", 19, false, false, json::object(), false, "none"},
        {"v1 Linux", "17.0.4", 17, false, false, json::object(), false, "none"},
        {"v2 macOS", "19.1.1", 19, true, false, json::object(), true, "php"},
        {"v1 macOS", "17.0.4", 17, true, false, json::object(), true, "php"},
        {"v2 Linux with no databases", "19.6.3", 19, false, true, json::object(), true, "none"},
        {"v2 macOS refusing", "19.1.1", 19, true, false, {{"GET " + kV2 + "php/config", {{"status", 404}}}}, true, "none"},
        {"v1 macOS without its marker", "17.0.4", 17, true, false, {{"GET " + kV1 + "php/config", {{"drop", "result"}}}},
         true, "none"},
        {"v2 macOS unanswered", "19.1.1", 19, true, false, {{"GET " + kV2 + "php/config", {{"close", true}}}}, true,
         "error"},
        {"v2 macOS without response", "19.1.1", 19, true, false, {{"GET " + kV2 + "php/config", {{"drop", "response"}}}},
         true, "error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.version, c.fmVersion, c.mac ? testenv::FmsSim::macServer() : testenv::FmsSim::Options{});
        if (c.stopped) {
            ASSERT_EQ(sim->runTool({"STOP", "SERVER", "-y", "-u", "admin", "-p", "pw"}).exit, 0);
        }
        sim->setFaults(c.faults);
        sim->clearRecords();
        const QString text = api().getConfigAndDatabase("admin", "pw");
        const auto l = lines(sim->requests());
        const std::string php = "GET " + (c.fmVersion == 17 ? kV1 : kV2) + "php/config";
        EXPECT_EQ(std::count(l.begin(), l.end(), php), c.asked ? 1 : 0);
        if (std::string(c.outcome) == "error") {
            EXPECT_EQ(text, QString("error"));
            continue;
        }
        const json combined = json::parse(text.toStdString(), nullptr, false);
        ASSERT_TRUE(combined.is_object()) << text.toStdString();
        EXPECT_EQ(combined.contains("ConfigPHP"), std::string(c.outcome) == "php");
        if (combined.contains("ConfigPHP")) {
            EXPECT_EQ(combined["ConfigPHP"]["characterEncoding"], "UTF-8");
        }
        EXPECT_EQ(combined.size(), std::string(c.outcome) == "php" ? 7u : 6u);
    }
}

TEST_F(ApiSim, ConfigReadFailuresAreErrorsAndNeverThrow) {
    struct Case {
        const char* what;
        QString version;
        int fmVersion;
        json faults;
        int requestsSent;  // including the logout that follows an accepted login
    };
    const Case cases[] = {
        {"v2 fourth answer without response", "19.6.3", 19,
         {{"GET " + kV2 + "xml/config", {{"drop", "response"}}}}, 6},
        {"v1 answer not JSON", "17.0.4", 17, {{"GET " + kV1 + "xml/config", {{"body", "<html>Gateway</html>"}}}}, 6},
        {"v1 read times out", "17.0.4", 17, {{"GET " + kV1 + "server/status", {{"stallMs", 4000}}}}, 5},
        {"v2 read stalls mid-body", "19.6.3", 19,
         {{"GET " + kV2 + "databases", {{"stallMs", 4000}, {"stallPart", "partial"}}}}, 8},
        {"v1 connection closed unanswered", "17.0.4", 17, {{"GET " + kV1 + "schedules", {{"close", true}}}}, 7},
        {"v2 login times out", "19.6.3", 19, {{"POST " + kV2 + "user/auth", {{"stallMs", 4000}}}}, 1},
        // A read counts only as a 2xx answer with the dialect's success marker.
        {"v2 reads refused", "19.6.3", 19, {{"GET " + kV2 + "*", {{"refuse", true}}}}, 3},
        {"v1 reads refused", "17.0.4", 17, {{"GET " + kV1 + "*", {{"refuse", true}}}}, 3},
        {"v1 status 500 with result 0", "17.0.4", 17, {{"GET " + kV1 + "xml/config", {{"status", 500}}}}, 6},
        {"v1 result not 0", "17.0.4", 17, {{"GET " + kV1 + "schedules", {{"set", {{"result", 10502}}}}}}, 7},
        {"v2 status 503 with code 0", "19.6.3", 19, {{"GET " + kV2 + "databases", {{"status", 503}}}}, 8},
        {"v2 code not 0", "19.6.3", 19,
         {{"GET " + kV2 + "server/status",
           {{"body", R"({"response":{"status":"STOPPED"},"messages":[{"code":"10502","text":"stopped"}]})"}}}},
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.version, c.fmVersion);
        sim->setFaults(c.faults);
        QString result;
        EXPECT_NO_THROW(result = api(1).getConfigAndDatabase("admin", "pw"));
        EXPECT_EQ(result, QString("error"));
        const json r = sim->requests();
        ASSERT_EQ(int(r.size()), c.requestsSent);
        if (c.requestsSent > 1) {
            EXPECT_EQ(lines(r).back(), c.fmVersion == 17 ? "POST " + kV1 + "user/logout"
                                                          : "DELETE " + kV2 + "user/auth/" + bearer(r[1]));
        }
    }
}

}  // namespace
