// The server-information endpoint, the older admin API and the web console's sign-in page.
#include "SimTestUtil.h"

#include <QFileInfo>
#include <set>

using namespace simtest;

TEST(SimInfo, ServerInfoReportsTheVersion) {
    FmsSim sim(withVersion("18.0.4"));
    ASSERT_TRUE(sim.started());
    auto r = httpRequest(sim.infoPort(), "GET", "/fmws/serverinfo");
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.header("content-type").startsWith("application/json"));
    json j = parse(r.body);
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["data"]["ServerVersion"], "18.0.4");
    EXPECT_EQ(httpRequest(sim.infoPort(), "GET", "/fmws/other").status, 404);
}

// The root gets a suffix with a blank, so every path the sim builds from it holds a space; the
// tool run at the end checks that the tool copes with such a root.
TEST(SimInstall, InstallTreeAndToolAreInPlace) {
    FmsSim::Options o;
    o.rootSuffix = " with blank";
    FmsSim sim(o);
    ASSERT_TRUE(sim.started());
    QFileInfo tool(sim.fmsadminPath());
    ASSERT_TRUE(tool.exists());
    EXPECT_TRUE(tool.isExecutable());
    // Mode 0755.
    const auto perms = tool.permissions();
    // The loop covers the seven bits that mode 0755 sets, and a failure prints the missing flag in
    // hex; the two write bits that 0755 leaves clear are checked after the loop.
    for (auto bit : {QFile::ReadOwner, QFile::WriteOwner, QFile::ExeOwner, QFile::ReadGroup, QFile::ExeGroup,
                     QFile::ReadOther, QFile::ExeOther})
        EXPECT_TRUE(perms.testFlag(bit)) << std::hex << int(bit);
    EXPECT_FALSE(perms.testFlag(QFile::WriteGroup));
    EXPECT_FALSE(perms.testFlag(QFile::WriteOther));
    // Every database the server lists has its file in its folder.
    json state = sim.state();
    // Requiring at least four databases keeps the loop below from passing on an empty list.
    ASSERT_GE(state["databases"].size(), 4u);
    for (const auto& db : state["databases"]) {
        // Folder and filename are joined with nothing between them, so each folder in the state
        // must end with a separator for the file to be found.
        QString file = QString::fromStdString(db["folder"].get<std::string>() + db["filename"].get<std::string>());
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
        // The file on disk must be exactly the size the state reports for it.
        EXPECT_EQ(QFileInfo(file).size(), db["size"].get<qint64>());
    }
    // The tool works from a root whose path holds blanks.
    EXPECT_EQ(sim.runTool({"GET", "SERVERCONFIG", "-u", "admin", "-p", "pw"}).exit, 0);
}

// The older API takes two steps: auth with the credential headers returns a sessionKey, and config
// then needs that key sent as a header together with the same credentials.
TEST(SimLegacy, AuthThenConfigGivesTheDatabaseFolder) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    auto auth = httpRequest(sim.legacyPort(), "GET", "/fmsadminapi/auth", legacyHeaders("admin", "pw"));
    EXPECT_EQ(auth.status, 200);
    json a = parse(auth.body);
    ASSERT_TRUE(a.is_object());
    EXPECT_EQ(a["result"], 0);
    ASSERT_TRUE(a["data"]["sessionKey"].is_string());
    QByteArray key = QByteArray::fromStdString(a["data"]["sessionKey"].get<std::string>());
    // The key must be at least 16 bytes long, not merely non-empty.
    EXPECT_GE(key.size(), 16);

    auto headers = legacyHeaders("admin", "pw");
    headers << "x-fms-session-key: " + key;
    auto cfg = httpRequest(sim.legacyPort(), "GET", "/fmsadminapi/server/config", headers);
    EXPECT_EQ(cfg.status, 200);
    json c = parse(cfg.body);
    EXPECT_EQ(c["result"], 0);
    // As a real server on Linux writes it.
    EXPECT_EQ(QString::fromStdString(c["config"]["defaultDatabaseFolder"].get<std::string>()),
              "filelinux:" + sim.root() + "/FileMaker Server/Data/Databases/");

    // A second login gets its own key; both stay valid (the console never ends these sessions).
    auto again = parse(httpRequest(sim.legacyPort(), "GET", "/fmsadminapi/auth", legacyHeaders("admin", "pw")).body);
    // The second key must differ from the first, and the headers that still carry the first key
    // must still get result 0 after the second login.
    EXPECT_NE(again["data"]["sessionKey"], a["data"]["sessionKey"]);
    EXPECT_EQ(parse(httpRequest(sim.legacyPort(), "GET", "/fmsadminapi/server/config", headers).body)["result"], 0);
}

// The default database folder and every database's folder in the path form asked for, in the older
// admin API and in both Admin API dialects; the state keeps the local paths.
TEST(SimPathForm, FoldersGoOutInTheFormAskedFor) {
    struct Case {
        const char* form;  // nullptr: the default
        const char* version;
        QString prefix;    // what comes before the local path
    };
    // A null form means the sim picks its own default, which is expected to match "filelinux";
    // "plain" gives the bare local path; versions starting with 17 use the v1 Admin API below and
    // the others use v2.
    const Case cases[] = {
        {nullptr, "19.6.3", "filelinux:"},
        {"filelinux", "17.0.3", "filelinux:"},
        {"plain", "19.6.3", ""},
        {"filemac", "17.0.3", "filemac:/Macintosh HD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form ? c.form : "default");
        FmsSim::Options o = withVersion(c.version);
        // The flag is passed only when a form is named, so the first case tests the sim's own
        // default.
        if (c.form) o.extraArgs = {"--path-form", c.form};
        FmsSim sim(o);
        ASSERT_TRUE(sim.started());
        // installFolder() is joined directly to "Data/Databases/", so it is expected to end with a
        // separator.
        const QString databases = sim.installFolder() + "Data/Databases/";

        auto headers = legacyHeaders("admin", "pw");
        const json auth = parse(httpRequest(sim.legacyPort(), "GET", "/fmsadminapi/auth", headers).body);
        headers << "x-fms-session-key: " + QByteArray::fromStdString(auth["data"]["sessionKey"].get<std::string>());
        const json config = parse(httpRequest(sim.legacyPort(), "GET", "/fmsadminapi/server/config", headers).body);
        EXPECT_EQ(QString::fromStdString(config["config"]["defaultDatabaseFolder"].get<std::string>()),
                  c.prefix + databases);

        // The two dialects differ in login call, path segment and answer shape: v1 nests the list
        // under files.files, v2 under response.databases.
        const bool v1 = QByteArray(c.version).startsWith("17");
        const QByteArray token = v1 ? loginV1(sim) : loginV2(sim);
        const QByteArray path = QByteArray("/fmi/admin/api/") + (v1 ? "v1" : "v2") + "/databases";
        const json answer = parse(httpRequest(sim.adminPort(), "GET", path, {bearer(token)}).body);
        const json dbs = v1 ? answer["files"]["files"] : answer["response"]["databases"];
        // The six databases sit in two folders, Databases/ and its Secure/ subfolder, and both
        // must carry the requested prefix.
        ASSERT_EQ(dbs.size(), 6u);
        std::set<QString> folders;
        for (const auto& db : dbs) folders.insert(QString::fromStdString(db["folder"].get<std::string>()));
        EXPECT_EQ(folders, (std::set<QString>{c.prefix + databases, c.prefix + databases + "Secure/"}));
        const json state = sim.state();  // a range over a temporary's member would outlive it
        // Whatever form the API answers in, the state keeps plain local paths.
        for (const auto& db : state["databases"])
            EXPECT_TRUE(QString::fromStdString(db["folder"].get<std::string>()).startsWith(databases));
    }
    // An unknown form name makes the sim fail to start instead of falling back to the default.
    FmsSim::Options unknown;
    unknown.extraArgs = {"--path-form", "filewin"};
    EXPECT_FALSE(FmsSim(unknown).started());
}

TEST(SimLegacy, TheOlderAdminApiCanBeLeftClosed) {
    FmsSim::Options o;
    o.extraArgs = {"--no-legacy-api"};
    FmsSim sim(o);
    ASSERT_TRUE(sim.started());
    // With the older API turned off, legacyPort() reports 0.
    EXPECT_EQ(sim.legacyPort(), 0);
    // The other doors answer as ever.
    EXPECT_FALSE(loginV2(sim).isEmpty());
    EXPECT_EQ(httpRequest(sim.infoPort(), "GET", "/fmws/serverinfo").status, 200);
}

TEST(SimLegacy, AuthRefusesWrongOrMalformedHeaders) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    struct Case {
        const char* name;
        QList<QByteArray> headers;
    };
    // Each case breaks one rule of the legacy auth headers: a wrong account, a name or password
    // that is not base64, an authentication type other than 1 or none at all, a missing password,
    // or no headers.
    const Case cases[] = {
        {"wrong password", legacyHeaders("admin", "nope")},
        {"wrong user", legacyHeaders("root", "pw")},
        {"password not base64", {"x-fms-user-name: " + b64("admin"), "x-fms-password: pw!!", "x-fms-authentication-type: 1"}},
        {"plain user name", {"x-fms-user-name: admin", "x-fms-password: " + b64("pw"), "x-fms-authentication-type: 1"}},
        {"authentication type 2", {"x-fms-user-name: " + b64("admin"), "x-fms-password: " + b64("pw"), "x-fms-authentication-type: 2"}},
        {"no authentication type", {"x-fms-user-name: " + b64("admin"), "x-fms-password: " + b64("pw")}},
        {"no password", {"x-fms-user-name: " + b64("admin"), "x-fms-authentication-type: 1"}},
        {"no headers", {}},
    };
    for (const Case& c : cases) {
        auto r = httpRequest(sim.legacyPort(), "GET", "/fmsadminapi/auth", c.headers);
        json j = parse(r.body);
        EXPECT_EQ(r.status, 401) << c.name;
        ASSERT_TRUE(j.is_object()) << c.name;
        EXPECT_NE(j["result"], 0) << c.name;
        // A refusal may still carry a data member, but never a sessionKey inside it.
        EXPECT_FALSE(j.contains("data") && j["data"].contains("sessionKey")) << c.name;
    }
}

TEST(SimLegacy, ConfigNeedsAValidSessionKey) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    // The empty key sends no session header at all; the second key was never issued by the sim.
    for (QByteArray key : {QByteArray(), QByteArray("not-a-key")}) {
        auto headers = legacyHeaders("admin", "pw");
        if (!key.isEmpty()) headers << "x-fms-session-key: " + key;
        auto r = httpRequest(sim.legacyPort(), "GET", "/fmsadminapi/server/config", headers);
        json j = parse(r.body);
        EXPECT_EQ(r.status, 401);
        EXPECT_NE(j["result"], 0);
        EXPECT_FALSE(j.contains("config"));
    }
}

// The account holds a blank, quotes, a non-ASCII letter, a dollar sign, a backtick and a
// backslash, and both the older API and the v2 login must accept it.
TEST(SimLegacy, AccountWithSpecialCharactersLogsIn) {
    FmsSim::Options o;
    o.user = "Ad Min\"é";
    o.password = "p w\"$`\\x";
    FmsSim sim(o);
    ASSERT_TRUE(sim.started());
    json j = parse(httpRequest(sim.legacyPort(), "GET", "/fmsadminapi/auth",
                               legacyHeaders(o.user.toUtf8(), o.password.toUtf8())).body);
    EXPECT_EQ(j["result"], 0);
    EXPECT_FALSE(loginV2(sim, o.user.toUtf8(), o.password.toUtf8()).isEmpty());
}

TEST(SimAdminConsole, SigninPageIsLightHtml) {
    // One version from each Admin API dialect; both must serve the same light-themed HTML sign-in
    // page.
    for (const char* version : {"17.0.3", "19.6.3"}) {
        FmsSim sim(withVersion(version));
        ASSERT_TRUE(sim.started());
        auto r = httpRequest(sim.adminPort(), "GET", "/admin-console/signin");
        EXPECT_EQ(r.status, 200) << version;
        EXPECT_TRUE(r.header("content-type").startsWith("text/html")) << version;
        EXPECT_TRUE(r.body.contains("<html")) << version;
        EXPECT_TRUE(r.body.contains("background: #f4f6f8")) << version;
    }
}
