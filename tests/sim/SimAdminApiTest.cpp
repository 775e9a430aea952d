// The Admin API in both dialects: login, tokens, the seven reads, database commands, settings changes.
#include "SimTestUtil.h"

#include <set>

using namespace simtest;

namespace {

// The same seven paths are valid under both the v1 and the v2 prefix; EveryReadChecksItsToken runs
// each of them in both dialects.
const char* kReads[] = {"server/config/general", "server/config/security", "php/config", "server/status",
                        "xml/config", "schedules", "databases"};

// Top-level member names as a sorted set, so a shape check ignores member order and values.
std::set<std::string> keysOf(const json& o) {
    std::set<std::string> k;
    for (auto it = o.begin(); it != o.end(); ++it) k.insert(it.key());
    return k;
}

// The status is written through the pointer only when one is given. The body is returned parsed,
// whatever the status.
json v2Get(const FmsSim& sim, const QByteArray& token, const QByteArray& resource, long* status = nullptr) {
    auto r = httpRequest(sim.adminPort(), "GET", "/fmi/admin/api/v2/" + resource, {bearer(token)});
    if (status) *status = r.status;
    return parse(r.body);
}

// Same as v2Get, under the v1 prefix.
json v1Get(const FmsSim& sim, const QByteArray& token, const QByteArray& resource, long* status = nullptr) {
    auto r = httpRequest(sim.adminPort(), "GET", "/fmi/admin/api/v1/" + resource, {bearer(token)});
    if (status) *status = r.status;
    return parse(r.body);
}

// Searches the state file's database list by id; returns null JSON when no database has that id.
json dbById(const json& state, const std::string& id) {
    for (const auto& db : state["databases"])
        if (db["id"] == id) return db;
    return json();
}

// The message list of a v2 success: one message whose code is the string "0", not a number.
const json kOk = json::array({{{"code", "0"}, {"text", "OK"}}});

}  // namespace

// A v2 login sends Basic credentials and gets back only response.token and messages. A logout
// names the token in the path, and after it the token is refused with 401 and a non-zero code.
TEST(SimAdminV2, LoginAnswerAndLogout) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    auto r = httpRequest(sim.adminPort(), "POST", "/fmi/admin/api/v2/user/auth", {"Authorization: Basic " + b64("admin:pw")});
    EXPECT_EQ(r.status, 200);
    json j = parse(r.body);
    EXPECT_EQ(keysOf(j), (std::set<std::string>{"response", "messages"}));
    EXPECT_EQ(keysOf(j["response"]), (std::set<std::string>{"token"}));
    EXPECT_EQ(j["messages"], kOk);
    QByteArray token = QByteArray::fromStdString(j["response"]["token"].get<std::string>());
    EXPECT_GE(token.size(), 32);
    // A second login must give a different token; a fixed token would pass every other check here.
    EXPECT_NE(loginV2(sim), token) << "tokens are random";

    long status = 0;
    EXPECT_EQ(v2Get(sim, token, "server/status", &status)["messages"], kOk);
    auto out = httpRequest(sim.adminPort(), "DELETE", "/fmi/admin/api/v2/user/auth/" + token, {bearer(token)});
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(parse(out.body)["messages"], kOk);
    // The same token that worked before the logout must now be refused.
    json after = v2Get(sim, token, "server/status", &status);
    EXPECT_EQ(status, 401);
    EXPECT_NE(after["messages"][0]["code"], "0");
    // The same token cannot be logged out twice.
    EXPECT_EQ(httpRequest(sim.adminPort(), "DELETE", "/fmi/admin/api/v2/user/auth/" + token).status, 401);
}

// A v1 login posts the credentials as a JSON body. Its answer has no messages wrapper: result 0
// and the token sit at the top level.
TEST(SimAdminV1, LoginAnswerAndLogout) {
    FmsSim sim(withVersion("17.0.3"));
    ASSERT_TRUE(sim.started());
    auto r = httpRequest(sim.adminPort(), "POST", "/fmi/admin/api/v1/user/login", {"Content-Type: application/json"},
                         R"({"username" : "admin", "password" : "pw"})");
    EXPECT_EQ(r.status, 200);
    json j = parse(r.body);
    EXPECT_EQ(keysOf(j), (std::set<std::string>{"result", "token"}));
    EXPECT_EQ(j["result"], 0);
    QByteArray token = QByteArray::fromStdString(j["token"].get<std::string>());

    EXPECT_EQ(v1Get(sim, token, "server/status")["result"], 0);
    // The console's logout carries the last request body again; it must not matter.
    auto out = httpRequest(sim.adminPort(), "POST", "/fmi/admin/api/v1/user/logout",
                           {bearer(token), "Content-Type: application/json"}, R"({"cacheSize":512.0})");
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(parse(out.body)["result"], 0);
    long status = 0;
    json after = v1Get(sim, token, "server/status", &status);
    EXPECT_EQ(status, 401);
    // After the logout the v1 answer is 401 with a non-zero result.
    EXPECT_NE(after["result"], 0);
}

TEST(SimAdmin, RefusedLogins) {
    FmsSim v1(withVersion("17.0.3"));
    FmsSim v2;
    ASSERT_TRUE(v1.started() && v2.started());
    struct Case {
        const char* name;
        bool dialect1;
        QList<QByteArray> headers;
        QByteArray body;
        long status;
    };
    // In v1, a body that is not JSON, or no body at all, is a 400, while wrong credentials are a
    // 401. Every v2 case here is a 401, which carries code "212".
    const Case cases[] = {
        {"v1 wrong password", true, {"Content-Type: application/json"}, R"({"username":"admin","password":"x"})", 401},
        {"v1 wrong user", true, {"Content-Type: application/json"}, R"({"username":"root","password":"pw"})", 401},
        {"v1 body not JSON", true, {"Content-Type: application/json"}, "username=admin&password=pw", 400},
        {"v1 no body", true, {}, QByteArray(), 400},
        {"v2 wrong password", false, {"Authorization: Basic " + b64("admin:x")}, QByteArray(), 401},
        {"v2 no colon", false, {"Authorization: Basic " + b64("adminpw")}, QByteArray(), 401},
        {"v2 not base64", false, {"Authorization: Basic ***"}, QByteArray(), 401},
        {"v2 no credentials", false, {}, QByteArray(), 401},
        {"v2 bearer instead of basic", false, {"Authorization: Bearer abc"}, QByteArray(), 401},
    };
    for (const Case& c : cases) {
        // Two simulators, one per dialect, serve all of the cases; a refused login changes nothing
        // that a later case reads.
        const FmsSim& sim = c.dialect1 ? v1 : v2;
        QByteArray path = c.dialect1 ? "/fmi/admin/api/v1/user/login" : "/fmi/admin/api/v2/user/auth";
        auto r = httpRequest(sim.adminPort(), "POST", path, c.headers, c.body);
        json j = parse(r.body);
        EXPECT_EQ(r.status, c.status) << c.name;
        ASSERT_TRUE(j.is_object()) << c.name;
        if (c.dialect1) {
            EXPECT_NE(j["result"], 0) << c.name;
            EXPECT_FALSE(j.contains("token")) << c.name;
        } else {
            EXPECT_EQ(j["messages"][0]["code"], c.status == 401 ? "212" : "10001") << c.name;
            // Even a refused v2 login answers with a response member, and that member holds no
            // token.
            EXPECT_FALSE(j["response"].contains("token")) << c.name;
        }
    }
}

TEST(SimAdmin, EveryReadChecksItsToken) {
    FmsSim v1(FmsSim::macServer("17.0.3"));
    FmsSim v2(FmsSim::macServer());
    ASSERT_TRUE(v1.started() && v2.started());
    QByteArray t1 = loginV1(v1), t2 = loginV2(v2);
    // gone1 and gone2 are real tokens that are then logged out, so the "logged out" cases test
    // whether logouts are tracked, not only whether a token looks right. The logout answers are
    // not checked.
    QByteArray gone1 = loginV1(v1), gone2 = loginV2(v2);
    httpRequest(v1.adminPort(), "POST", "/fmi/admin/api/v1/user/logout", {bearer(gone1)});
    httpRequest(v2.adminPort(), "DELETE", "/fmi/admin/api/v2/user/auth/" + gone2);
    for (const char* resource : kReads) {
        struct Case {
            const char* name;
            QList<QByteArray> headers;
            bool ok;
        };
        const Case v1Cases[] = {{"valid", {bearer(t1)}, true},
                                {"missing", {}, false},
                                {"invalid", {bearer("0123456789abcdef")}, false},
                                {"logged out", {bearer(gone1)}, false},
                                {"basic instead of bearer", {"Authorization: Basic " + b64("admin:pw")}, false}};
        const Case v2Cases[] = {{"valid", {bearer(t2)}, true},
                                {"missing", {}, false},
                                {"invalid", {bearer("0123456789abcdef")}, false},
                                {"logged out", {bearer(gone2)}, false},
                                {"basic instead of bearer", {"Authorization: Basic " + b64("admin:pw")}, false}};
        for (const Case& c : v1Cases) {
            auto r = httpRequest(v1.adminPort(), "GET", QByteArray("/fmi/admin/api/v1/") + resource, c.headers);
            EXPECT_EQ(r.status, c.ok ? 200 : 401) << resource << " v1 " << c.name;
            EXPECT_EQ(parse(r.body)["result"] == 0, c.ok) << resource << " v1 " << c.name;
        }
        for (const Case& c : v2Cases) {
            auto r = httpRequest(v2.adminPort(), "GET", QByteArray("/fmi/admin/api/v2/") + resource, c.headers);
            json j = parse(r.body);
            EXPECT_EQ(r.status, c.ok ? 200 : 401) << resource << " v2 " << c.name;
            // A v2 refusal of a token has code "952", and its answer still carries a response
            // member.
            EXPECT_EQ(j["messages"][0]["code"], c.ok ? "0" : "952") << resource << " v2 " << c.name;
            EXPECT_EQ(j.contains("response"), true) << resource << " v2 " << c.name;
        }
    }
}

// Each v2 read wraps its members in response, next to messages; its member names must match
// exactly. php/config has to answer here, which a Linux-form server would not (see
// EachVersionAndFormServesItsOwnSettings).
TEST(SimAdminV2, ReadShapes) {
    FmsSim sim(FmsSim::macServer());
    ASSERT_TRUE(sim.started());
    QByteArray t = loginV2(sim);
    const std::map<std::string, std::set<std::string>> members = {
        {"server/config/general", {"cacheSize", "maxFiles", "maxProConnections", "maxPSOS", "startupRestorationEnabled"}},
        {"server/config/security", {"requireSecureDB"}},
        {"php/config", {"enabled", "characterEncoding", "errorMessageLanguage", "dataPreValidation", "useFileMakerPhp"}},
        {"server/status", {"status"}},
        {"xml/config", {"enabled"}},
        {"schedules", {"schedules"}},
        {"databases", {"databases", "totalDBCount", "openDBCount"}},
    };
    for (const auto& [resource, keys] : members) {
        json j = v2Get(sim, t, QByteArray::fromStdString(resource));
        EXPECT_EQ(keysOf(j), (std::set<std::string>{"response", "messages"})) << resource;
        EXPECT_EQ(j["messages"], kOk) << resource;
        EXPECT_EQ(keysOf(j["response"]), keys) << resource;
    }
    json general = v2Get(sim, t, "server/config/general")["response"];
    EXPECT_TRUE(general["cacheSize"].is_number_integer());
    EXPECT_TRUE(general["startupRestorationEnabled"].is_boolean());
    EXPECT_EQ(v2Get(sim, t, "server/status")["response"]["status"], "RUNNING");
    json php = v2Get(sim, t, "php/config")["response"];
    EXPECT_EQ(php["characterEncoding"], "UTF-8");
    EXPECT_EQ(php["errorMessageLanguage"], "en");

    json dbs = v2Get(sim, t, "databases")["response"]["databases"];
    ASSERT_TRUE(dbs.is_array());
    // The read lists exactly one entry for each database in the state file.
    ASSERT_EQ(dbs.size(), sim.state()["databases"].size());
    std::set<std::string> statuses;
    for (const auto& db : dbs) {
        EXPECT_EQ(keysOf(db), (std::set<std::string>{"id", "filename", "folder", "isEncrypted", "size", "status",
                                                      "clients", "decryptHint"}));
        EXPECT_TRUE(db["id"].is_string());
        EXPECT_TRUE(db["isEncrypted"].is_boolean());
        EXPECT_TRUE(db["size"].is_number_integer());
        EXPECT_TRUE(db["clients"].is_number_integer());
        statuses.insert(db["status"].get<std::string>());
    }
    // The demo shows every status colour.
    EXPECT_EQ(statuses, (std::set<std::string>{"NORMAL", "CLOSED", "PAUSED"}));
}

// v1 reads have no wrapper: result sits next to the setting members. The v1 general settings have
// no startupRestorationEnabled.
TEST(SimAdminV1, ReadShapes) {
    FmsSim sim(FmsSim::macServer("17.0.3"));
    ASSERT_TRUE(sim.started());
    QByteArray t = loginV1(sim);
    const std::map<std::string, std::set<std::string>> members = {
        {"server/config/general", {"result", "cacheSize", "maxFiles", "maxProConnections", "maxPSOS"}},
        {"server/config/security", {"result", "requireSecureDB"}},
        {"php/config", {"result", "enabled", "characterEncoding", "errorMessageLanguage", "dataPreValidation", "useFileMakerPhp"}},
        {"server/status", {"result", "running"}},
        {"xml/config", {"result", "enabled"}},
        {"schedules", {"result", "schedules"}},
        {"databases", {"result", "files"}},
    };
    for (const auto& [resource, keys] : members) {
        json j = v1Get(sim, t, QByteArray::fromStdString(resource));
        EXPECT_EQ(keysOf(j), keys) << resource;
        EXPECT_EQ(j["result"], 0) << resource;
    }
    // Version 17 tells its state as a Boolean.
    EXPECT_EQ(v1Get(sim, t, "server/status")["running"], true);
    // The v1 database read nests twice: its files member is an object that holds the files array.
    json files = v1Get(sim, t, "databases")["files"];
    EXPECT_EQ(keysOf(files), (std::set<std::string>{"files"}));
    ASSERT_EQ(files["files"].size(), sim.state()["databases"].size());
    EXPECT_EQ(files["files"][0]["filename"], "Contacts.fmp12");
}

// Version 17 speaks only v1, and 18 and later speak only v2. The other dialect's login is a 404,
// and 16.0.1 answers neither.
TEST(SimAdmin, EachVersionSpeaksOneDialect) {
    struct Case {
        const char* version;
        bool v1, v2;
    };
    const Case cases[] = {{"17.0.3", true, false}, {"18.0.1", false, true}, {"19.6.3", false, true},
                          {"20.1.2", false, true}, {"16.0.1", false, false}};
    for (const Case& c : cases) {
        FmsSim sim(withVersion(c.version));
        ASSERT_TRUE(sim.started()) << c.version;
        auto r1 = httpRequest(sim.adminPort(), "POST", "/fmi/admin/api/v1/user/login", {"Content-Type: application/json"},
                              R"({"username":"admin","password":"pw"})");
        auto r2 = httpRequest(sim.adminPort(), "POST", "/fmi/admin/api/v2/user/auth", {"Authorization: Basic " + b64("admin:pw")});
        EXPECT_EQ(r1.status, c.v1 ? 200 : 404) << c.version;
        EXPECT_EQ(r2.status, c.v2 ? 200 : 404) << c.version;
        // A not-found answer is still JSON, in the server's own dialect.
        EXPECT_TRUE(parse(r1.body).is_object()) << c.version;
        EXPECT_TRUE(parse(r2.body).is_object()) << c.version;
    }
}

// The cases run in order, and each one starts from the state the one before left behind. Pausing
// database 1 twice is accepted both times. Once it is CLOSED, both PAUSED and RESUMED are a 400
// and it stays CLOSED, while OPENED brings it back to NORMAL. A lower-case "open" is a 400, and an
// unknown id is a 404.
TEST(SimAdminV2, DatabaseCommandsChangeTheState) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    QByteArray t = loginV2(sim);
    // Initial statuses: 1 NORMAL, 3 PAUSED, 4 CLOSED.
    struct Case {
        const char* id;
        const char* word;
        long status;
        const char* after;
    };
    const Case cases[] = {
        {"1", "PAUSED", 200, "PAUSED"},  {"1", "PAUSED", 200, "PAUSED"},  {"1", "RESUMED", 200, "NORMAL"},
        {"1", "CLOSED", 200, "CLOSED"},  {"1", "PAUSED", 400, "CLOSED"},  {"1", "RESUMED", 400, "CLOSED"},
        {"1", "OPENED", 200, "NORMAL"},  {"1", "OPENED", 200, "NORMAL"},  {"3", "RESUMED", 200, "NORMAL"},
        {"4", "OPENED", 200, "NORMAL"},  {"1", "open", 400, "NORMAL"},    {"99", "CLOSED", 404, nullptr},
    };
    for (const Case& c : cases) {
        json body = {{"status", c.word}};
        auto r = httpRequest(sim.adminPort(), "PATCH", QByteArray("/fmi/admin/api/v2/databases/") + c.id,
                             {bearer(t), "Content-Type: application/json"}, QByteArray::fromStdString(body.dump()));
        json j = parse(r.body);
        EXPECT_EQ(r.status, c.status) << c.id << " " << c.word;
        EXPECT_EQ(j["messages"][0]["code"] == "0", c.status == 200) << c.id << " " << c.word;
        // A null after marks a case with no database to check.
        if (c.after) {
            EXPECT_EQ(dbById(sim.state(), c.id)["status"], c.after) << c.id << " " << c.word;
        }
    }
    // Closing drops the clients; the database list shows what the state holds.
    json before = dbById(sim.state(), "2");
    // Database 2 has clients before the close, so the zero below shows that closing dropped them.
    EXPECT_GT(before["clients"].get<int>(), 0);
    httpRequest(sim.adminPort(), "PATCH", "/fmi/admin/api/v2/databases/2", {bearer(t)}, R"({"status":"CLOSED"})");
    const json listing = v2Get(sim, t, "databases");  // a range over a temporary's member would outlive it
    // If database 2 were missing from the list, no expectation would run for it.
    for (const auto& db : listing["response"]["databases"])
        if (db["id"] == "2") {
            EXPECT_EQ(db["status"], "CLOSED");
            EXPECT_EQ(db["clients"], 0);
        }
}

// v1 sends the command as a PUT to databases/<id>/<verb> with an empty body. Pausing a closed
// database is a 400. The v2 word OPENED is an unknown verb and gets a 400. An unknown id is a 404,
// and so is a path with no verb.
TEST(SimAdminV1, DatabaseCommandsChangeTheState) {
    FmsSim sim(withVersion("17.0.3"));
    ASSERT_TRUE(sim.started());
    QByteArray t = loginV1(sim);
    struct Case {
        const char* path;
        long status;
        const char* id;
        const char* after;
    };
    const Case cases[] = {
        {"databases/1/pause", 200, "1", "PAUSED"},  {"databases/1/resume", 200, "1", "NORMAL"},
        {"databases/1/close", 200, "1", "CLOSED"},  {"databases/1/pause", 400, "1", "CLOSED"},
        {"databases/1/open", 200, "1", "NORMAL"},   {"databases/1/OPENED", 400, "1", "NORMAL"},
        {"databases/77/open", 404, nullptr, nullptr}, {"databases/1", 404, "1", "NORMAL"},
    };
    for (const Case& c : cases) {
        auto r = httpRequest(sim.adminPort(), "PUT", QByteArray("/fmi/admin/api/v1/") + c.path,
                             {bearer(t), "Content-Type: application/json"}, "");
        json j = parse(r.body);
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(j["result"] == 0, c.status == 200) << c.path;
        if (c.id) {
            EXPECT_EQ(dbById(sim.state(), c.id)["status"], c.after) << c.path;
        }
    }
}

TEST(SimAdmin, SettingsChangesApplyInBothDialects) {
    // Version 17 is the v1 dialect and 19.6.3 is v2. Both store the same changes, and the last
    // change, an empty object, is accepted and changes nothing.
    for (const char* version : {"17.0.3", "19.6.3"}) {
        FmsSim sim(FmsSim::macServer(version));
        ASSERT_TRUE(sim.started());
        const bool v1 = QByteArray(version).startsWith("17");
        QByteArray t = v1 ? loginV1(sim) : loginV2(sim);
        QByteArray prefix = v1 ? "/fmi/admin/api/v1/" : "/fmi/admin/api/v2/";
        struct Change {
            const char* path;
            const char* body;
            const char* group;
        };
        const Change changes[] = {
            {"server/config/general", R"({"cacheSize":1024.0,"maxFiles":100.0,"maxProConnections":20,"maxPSOS":0})", "general"},
            {"server/config/security", R"({"requireSecureDB":true})", "security"},
            {"php/config", R"({"characterEncoding":"ISO-8859-1","dataPreValidation":false,"enabled":false,"errorMessageLanguage":"fr","useFileMakerPhp":false})", "php"},
            {"xml/config", R"({"enabled":false})", "xml"},
            {"xml/config", R"({})", "xml"},
        };
        for (const Change& c : changes) {
            auto r = httpRequest(sim.adminPort(), "PATCH", prefix + c.path, {bearer(t), "Content-Type: application/json"}, c.body);
            EXPECT_EQ(r.status, 200) << version << " " << c.path;
            json sent = json::parse(c.body);
            json group = sim.state()["settings"][c.group];
            for (auto it = sent.begin(); it != sent.end(); ++it) {
                // Whole numbers come back whole, also when sent as 1024.0.
                if (it->is_number()) {
                    EXPECT_TRUE(group[it.key()].is_number_integer()) << it.key();
                    // Compared as doubles, so 1024 stored and 1024.0 sent count as equal.
                    EXPECT_EQ(group[it.key()].get<double>(), it->get<double>()) << it.key();
                } else {
                    EXPECT_EQ(group[it.key()], *it) << version << " " << it.key();
                }
            }
        }
        // The changed values are what the next read shows.
        json general = v1 ? parse(httpRequest(sim.adminPort(), "GET", prefix + "server/config/general", {bearer(t)}).body)
                          : parse(httpRequest(sim.adminPort(), "GET", prefix + "server/config/general", {bearer(t)}).body)["response"];
        // 1024 and 0 come from the first change; none of the later changes touch them.
        EXPECT_EQ(general["cacheSize"], 1024);
        EXPECT_EQ(general["maxPSOS"], 0);
    }
}

TEST(SimAdmin, InvalidSettingsChangeNothing) {
    FmsSim sim(FmsSim::macServer());
    ASSERT_TRUE(sim.started());
    QByteArray t = loginV2(sim);
    const json before = sim.state()["settings"];
    struct Case {
        const char* path;
        const char* body;
    };
    // The cases fail in several ways: a wrong type, zero cache, a fraction, a negative number, an
    // unknown name, an unknown encoding or language, and a body that is not a JSON object. The
    // mixed case shows that a body naming one unknown setting is refused whole, so its valid
    // cacheSize of 600 is not applied either.
    const Case cases[] = {
        {"server/config/general", R"({"cacheSize":"1024"})"},
        {"server/config/general", R"({"cacheSize":0})"},
        {"server/config/general", R"({"maxFiles":12.5})"},
        {"server/config/general", R"({"maxPSOS":-1})"},
        {"server/config/general", R"({"cacheSize":600,"unknownSetting":1})"},
        {"server/config/security", R"({"requireSecureDB":"yes"})"},
        {"php/config", R"({"characterEncoding":"latin1"})"},
        {"php/config", R"({"errorMessageLanguage":"xx"})"},
        {"xml/config", R"([true])"},
        {"xml/config", "enabled=true"},
    };
    for (const Case& c : cases) {
        auto r = httpRequest(sim.adminPort(), "PATCH", QByteArray("/fmi/admin/api/v2/") + c.path, {bearer(t)}, c.body);
        EXPECT_EQ(r.status, 400) << c.body;
        EXPECT_EQ(parse(r.body)["messages"][0]["code"], "10001") << c.body;
    }
    // One check after all the cases: no refused body changed any setting group.
    EXPECT_EQ(sim.state()["settings"], before);
}

TEST(SimAdmin, StartupRestorationIsNotAVersion17Setting) {
    FmsSim sim(withVersion("17.0.3"));
    ASSERT_TRUE(sim.started());
    QByteArray t = loginV1(sim);
    auto r = httpRequest(sim.adminPort(), "PATCH", "/fmi/admin/api/v1/server/config/general", {bearer(t)},
                         R"({"startupRestorationEnabled":false})");
    EXPECT_EQ(r.status, 400);
    // The refusal leaves the stored value at true.
    EXPECT_EQ(sim.state()["settings"]["general"]["startupRestorationEnabled"], true);
}

// A Linux server has no PHP publishing, and XML publishing only from 19.6; from 19.1.2 startup
// restoration is no setting any more. A change naming what the version lacks is refused and changes
// nothing.
TEST(SimAdmin, EachVersionAndFormServesItsOwnSettings) {
    struct Case {
        const char* version;
        const char* form;  // nullptr: the default, the Linux form
        bool restoration;
        bool php;
        bool xml;
    };
    // For example, 19.6.3 in the default form keeps XML but has no PHP and no restoration setting.
    // The same version in the plain form has both PHP and XML.
    const Case cases[] = {
        {"17.0.3", "filemac", false, true, true}, {"17.0.3", nullptr, false, false, false},
        {"18.0.1", "filemac", true, true, true},  {"19.1.1", "filemac", true, true, true},
        {"19.1.1", nullptr, true, false, false},  {"19.1.2", "filemac", false, true, true},
        {"19.4.1", nullptr, false, false, false}, {"19.4.1", "plain", false, true, true},
        {"19.6.3", nullptr, false, false, true},  {"19.6.3", "plain", false, true, true},
        {"20.1.2", "filemac", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + (c.form ? c.form : "default"));
        FmsSim::Options o = withVersion(c.version);
        // Without a form the simulator keeps its default, the Linux form.
        if (c.form) o.extraArgs = {"--path-form", c.form};
        FmsSim sim(o);
        ASSERT_TRUE(sim.started());
        const bool v1 = QByteArray(c.version).startsWith("17");
        const QByteArray t = v1 ? loginV1(sim) : loginV2(sim);
        const QByteArray prefix = v1 ? "/fmi/admin/api/v1/" : "/fmi/admin/api/v2/";
        auto request = [&](const QByteArray& method, const QByteArray& path, const QByteArray& body = QByteArray()) {
            return httpRequest(sim.adminPort(), method, prefix + path, {bearer(t), "Content-Type: application/json"}, body);
        };
        // v1 result numbers are dumped as JSON text, so a result of 3 becomes "3" and can be
        // compared with v2's string codes.
        auto code = [&](const json& answer) {
            return v1 ? answer.value("result", json()).dump() : answer["messages"][0].value("code", "");
        };
        const json before = sim.state()["settings"];

        const auto general = request("GET", "server/config/general");
        const json generalRead = v1 ? parse(general.body) : parse(general.body)["response"];
        // The general read lists the restoration setting exactly when the version can change it.
        EXPECT_EQ(generalRead.contains("startupRestorationEnabled"), c.restoration);
        const auto restoration = request("PATCH", "server/config/general", R"({"startupRestorationEnabled":false})");
        EXPECT_EQ(restoration.status, c.restoration ? 200 : 400);
        if (!c.restoration) {
            EXPECT_EQ(code(parse(restoration.body)), "10001");
        }

        const auto php = request("GET", "php/config");
        // Publishing that the server lacks is answered with 500 and code "3"; in v2 the response
        // is then an empty object.
        EXPECT_EQ(php.status, c.php ? 200 : 500);
        const json phpAnswer = parse(php.body);
        if (c.php) {
            EXPECT_EQ((v1 ? phpAnswer : phpAnswer["response"])["characterEncoding"], "UTF-8");
        } else {
            EXPECT_EQ(code(phpAnswer), "3");
            if (!v1) {
                EXPECT_EQ(phpAnswer["response"], json::object());
            }
        }
        EXPECT_EQ(request("PATCH", "php/config", R"({"enabled":false})").status, c.php ? 200 : 500);

        const auto xml = request("GET", "xml/config");
        EXPECT_EQ(xml.status, c.xml ? 200 : 500);
        const json xmlAnswer = parse(xml.body);
        if (c.xml) {
            EXPECT_EQ((v1 ? xmlAnswer : xmlAnswer["response"])["enabled"], true);
        } else {
            EXPECT_EQ(code(xmlAnswer), "3");
        }
        EXPECT_EQ(request("PATCH", "xml/config", R"({"enabled":false})").status, c.xml ? 200 : 500);

        // Only the changes the version supports are applied; each refused change must leave its
        // setting as it was in before.
        json expected = before;
        if (c.restoration) expected["general"]["startupRestorationEnabled"] = false;
        if (c.php) expected["php"]["enabled"] = false;
        if (c.xml) expected["xml"]["enabled"] = false;
        EXPECT_EQ(sim.state()["settings"], expected);
    }
}

// The server is stopped through the tool, but logins still work. Reads then show STOPPED and no
// databases, and a database command gets 503. Starting it again brings both back for the same
// token.
TEST(SimAdmin, StoppedServerReportsStoppedAndHostsNothing) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    ASSERT_EQ(sim.runTool({"STOP", "SERVER", "-y", "-u", "admin", "-p", "pw"}).exit, 0);
    QByteArray t = loginV2(sim);
    EXPECT_EQ(v2Get(sim, t, "server/status")["response"]["status"], "STOPPED");
    EXPECT_TRUE(v2Get(sim, t, "databases")["response"]["databases"].empty());
    long status = 0;
    auto r = httpRequest(sim.adminPort(), "PATCH", "/fmi/admin/api/v2/databases/1", {bearer(t)}, R"({"status":"CLOSED"})");
    status = r.status;
    EXPECT_EQ(status, 503);
    ASSERT_EQ(sim.runTool({"START", "SERVER", "-u", "admin", "-p", "pw"}).exit, 0);
    EXPECT_EQ(v2Get(sim, t, "server/status")["response"]["status"], "RUNNING");
    EXPECT_FALSE(v2Get(sim, t, "databases")["response"]["databases"].empty());

    FmsSim old(withVersion("17.0.3"));
    ASSERT_TRUE(old.started());
    // Version 17 accepts the tool's words in lower case; its v1 status answer is then exactly
    // result 0 with running false.
    ASSERT_EQ(old.runTool({"stop", "server", "-y", "-u", "admin", "-p", "pw"}).exit, 0);
    json s = v1Get(old, loginV1(old), "server/status");
    EXPECT_EQ(s, json::parse(R"({"result":0,"running":false})"));
}

// Before 19.6 a stopped database server answers no read but its status, in either dialect and whatever
// its path form, the web publishing settings it lacks too; the settings and the list come back once it
// runs again.
TEST(SimAdmin, BeforeNineteenSixAStoppedServerAnswersOnlyItsStatus) {
    // Every pair here is before 19.6, and both dialects and three path forms are covered.
    for (const auto& [version, form] : {std::pair{"19.4.1", "filelinux"}, {"17.0.3", "filelinux"},
                                        {"19.1.1", "filemac"}, {"17.0.3", "plain"}}) {
        SCOPED_TRACE(std::string(version) + " " + form);
        FmsSim::Options o = withVersion(version);
        o.extraArgs = {"--path-form", form};
        FmsSim sim(o);
        ASSERT_TRUE(sim.started());
        ASSERT_EQ(sim.runTool({"STOP", "SERVER", "-y", "-u", "admin", "-p", "pw"}).exit, 0);
        const bool v1 = QByteArray(version).startsWith("17");
        const QByteArray t = v1 ? loginV1(sim) : loginV2(sim);
        auto get = [&](const QByteArray& resource, long* status) {
            return v1 ? v1Get(sim, t, resource, status) : v2Get(sim, t, resource, status);
        };
        long status = 0;
        const json state = get("server/status", &status);
        EXPECT_EQ(status, 200);
        // The status is the only read that still answers 200 while the server is stopped.
        EXPECT_EQ(v1 ? state["running"] : state["response"]["status"], v1 ? json(false) : json("STOPPED"));
        for (const char* resource : {"server/config/general", "server/config/security", "schedules", "databases",
                                     "xml/config", "php/config"}) {
            const json refused = get(resource, &status);
            EXPECT_EQ(status, 503) << resource;
            // The refusal code is 10502: a number in v1's result, a string in v2's messages.
            EXPECT_EQ(v1 ? refused["result"] : json(refused["messages"][0]["code"]), v1 ? json(10502) : json("10502"))
                << resource;
        }
        ASSERT_EQ(sim.runTool({"START", "SERVER", "-u", "admin", "-p", "pw"}).exit, 0);
        // After the restart only the statuses are checked, not the answer bodies.
        for (const char* resource : {"server/config/general", "databases"}) {
            get(resource, &status);
            EXPECT_EQ(status, 200) << resource;
        }
    }
}
