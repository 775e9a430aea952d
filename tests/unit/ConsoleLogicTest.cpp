/*
 * Tests for the server console's pure logic, all driven through the ServerConsole functions.
 * readSnapshot turns the combined JSON answer into editor fields and database rows for a given
 * server version, and the tests expect it to give all or nothing. The other tests cover
 * readRunning, size formatting and comparison, folder cells, command words and allowed states,
 * command-line arguments, locale numbers and the message that ends a press. Each case starts from
 * a fresh copy of the groups19 fixture. Damage tests first assert that the undamaged copy reads,
 * so a later failure comes from the damage alone.
 */
#include <gtest/gtest.h>

#include "pages/console/ConsoleLogic.h"
#include "ui/GlobalColor.h"

#include <QLocale>
#include <functional>

// The server console's reading of the combined answer and the values it shows and sends.
namespace {

using namespace ServerConsole;
using nlohmann::json;

// A complete answer read at version 19. The types are mixed on purpose: the first id is text and
// the second a number, and the first size is a number and the second the text "12". This lets the
// tests check that every member comes out as text.
json groups19() {
    return json::parse(R"({
      "ConfigGeneral": {"cacheSize": 512, "maxFiles": 125, "maxProConnections": 250, "maxPSOS": 100,
                        "startupRestorationEnabled": true},
      "ConfigSecurity": {"requireSecureDB": false},
      "ConfigPHP": {"enabled": true, "characterEncoding": "UTF-8", "errorMessageLanguage": "en",
                    "dataPreValidation": false, "useFileMakerPhp": true},
      "Status": {"status": "RUNNING"},
      "ConfigXML": {"enabled": false},
      "ConfigSchedules": {"schedules": []},
      "Database": {"databases": [
        {"id": "1", "filename": "A.fmp12", "folder": "filemac:/HD/Data/", "isEncrypted": false,
         "size": 4194304, "status": "NORMAL", "clients": 3},
        {"id": 2, "filename": "B.fmp12", "folder": "/x/", "isEncrypted": true, "size": "12",
         "status": "CLOSED", "clients": 0}]}
    })");
}

// readSnapshot takes a QString, so the fixture is serialised compactly with dump and converted
// here.
QString text(const json& j) { return QString::fromStdString(j.dump()); }

// Shared by both damage tests. The settings test passes the whole answer to damage, while the list
// test passes only the Database group, so "g = nullptr" there removes just that group.
struct DamagedListCase {
    const char* name;
    int version;
    std::function<void(json&)> damage;  // applied to the answer, or to its Database group
};

// Wraps a list in the version 17 layout: a result member plus files nested inside files. The tests
// read databases from this layout at version 17.
json v17Group(const json& databases) { return {{"result", 0}, {"files", {{"files", databases}}}}; }


// Numbers and Booleans are expected as text. For example, cacheSize 512 becomes "512", id 2
// becomes "2" and isEncrypted true becomes "true", while size "12" stays "12".
TEST(ConsoleSnapshot, ReadsEveryGroupOfALaterServer) {
    const auto s = readSnapshot(text(groups19()), 19);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->running, std::optional<bool>(true));
    EXPECT_EQ(s->editor.cacheSize, "512");
    EXPECT_EQ(s->editor.maxPSOS, "100");
    EXPECT_TRUE(s->editor.hasRestoration);
    EXPECT_TRUE(s->editor.restoration);
    EXPECT_TRUE(s->editor.hasPhp);
    EXPECT_TRUE(s->editor.php);
    EXPECT_TRUE(s->editor.fmPhp);
    EXPECT_EQ(s->editor.encoding, "UTF-8");
    ASSERT_EQ(s->databases.size(), 2);
    const DatabaseRow& b = s->databases[1];
    EXPECT_EQ(b.id, "2");
    EXPECT_EQ(b.isEncrypted, "true");
    EXPECT_EQ(b.size, "12");
    EXPECT_EQ(b.clients, "0");
}

// The fixture still carries startupRestorationEnabled, yet version 17 reports neither
// hasRestoration nor restoration. The mixed-case "Running" still counts as running.
TEST(ConsoleSnapshot, Version17ReadsNestedFilesAndSkipsRestoration) {
    json j = groups19();
    j["Database"] = {{"files", {{"files", j["Database"]["databases"]}}}};
    j["Status"] = {{"result", 0}, {"status", "Running"}};
    const auto s = readSnapshot(text(j), 17);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->editor.hasRestoration);
    EXPECT_FALSE(s->editor.restoration);
    EXPECT_EQ(s->databases.size(), 2);
    EXPECT_EQ(s->running, std::optional<bool>(true));
}

// Besides a dropped group, an empty text, a top-level array and unparsable text each give an empty
// optional.
TEST(ConsoleSnapshot, AMissingGroupOrNonObjectRefusesTheWholeAnswer) {
    for (const char* group : {"ConfigGeneral", "ConfigSecurity"}) {
        json j = groups19();
        j.erase(group);
        EXPECT_FALSE(readSnapshot(text(j), 19)) << group;
    }
    EXPECT_FALSE(readSnapshot(QString(), 19));
    EXPECT_FALSE(readSnapshot("[1,2]", 19));
    EXPECT_FALSE(readSnapshot("{not json", 19));
}

// A setting that every server sends, missing or of the wrong type, fails the whole answer as a damaged
// list does: nothing of it is shown.
TEST(ConsoleSnapshot, AMissingOrMistypedSettingFailsTheWholeAnswer) {
    const DamagedListCase cases[] = {
        {"cacheSize missing", 19, [](json& j) { j["ConfigGeneral"].erase("cacheSize"); }},
        {"maxFiles missing", 19, [](json& j) { j["ConfigGeneral"].erase("maxFiles"); }},
        {"maxProConnections missing", 19, [](json& j) { j["ConfigGeneral"].erase("maxProConnections"); }},
        {"maxPSOS missing", 19, [](json& j) { j["ConfigGeneral"].erase("maxPSOS"); }},
        {"maxPSOS missing at 17", 17, [](json& j) { j["ConfigGeneral"].erase("maxPSOS"); }},
        {"requireSecureDB missing", 19, [](json& j) { j["ConfigSecurity"].erase("requireSecureDB"); }},
        {"XML enabled missing", 19, [](json& j) { j["ConfigXML"].erase("enabled"); }},
        {"XML enabled a text", 19, [](json& j) { j["ConfigXML"]["enabled"] = "yes"; }},
        {"cacheSize a text", 19, [](json& j) { j["ConfigGeneral"]["cacheSize"] = "512"; }},
        {"maxFiles a Boolean", 19, [](json& j) { j["ConfigGeneral"]["maxFiles"] = true; }},
        {"maxPro null", 19, [](json& j) { j["ConfigGeneral"]["maxProConnections"] = nullptr; }},
        {"restoration a number", 19, [](json& j) { j["ConfigGeneral"]["startupRestorationEnabled"] = 1; }},
        {"PHP group without its encoding", 19, [](json& j) { j["ConfigPHP"].erase("characterEncoding"); }},
        {"PHP language a number", 19, [](json& j) { j["ConfigPHP"]["errorMessageLanguage"] = 3; }},
        {"PHP group null", 19, [](json& j) { j["ConfigPHP"] = nullptr; }},
        {"XML group null", 19, [](json& j) { j["ConfigXML"] = nullptr; }},
        {"security group an array", 19, [](json& j) { j["ConfigSecurity"] = json::array(); }},
    };
    // A fresh copy per case, so one case's damage never leaks into the next.
    for (const DamagedListCase& c : cases) {
        json j = groups19();
        // Version 17 cases need the nested Database layout. Otherwise the undamaged read at 113
        // would fail for the wrong reason.
        if (c.version == 17) j["Database"] = v17Group(j["Database"]["databases"]);
        ASSERT_TRUE(readSnapshot(text(j), c.version)) << c.name << ": the whole answer is read";
        c.damage(j);
        EXPECT_FALSE(readSnapshot(text(j), c.version)) << c.name;
    }
}

// What some servers lack is no failure: startup restoration from 19.1.2, PHP publishing on Linux, XML
// publishing on Linux before 19.6, and members the console does not know.
TEST(ConsoleSnapshot, WhatSomeServersLackIsNoFailure) {
    // Optional members are removed and an unknown member is added with a text value. The read must
    // still succeed and ignore the unknown member.
    json j = groups19();
    j["ConfigGeneral"].erase("startupRestorationEnabled");
    j["ConfigGeneral"]["openDatabasesLimit"] = "new";
    j.erase("ConfigPHP");
    j.erase("ConfigXML");
    const auto s = readSnapshot(text(j), 19);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->editor.hasRestoration);
    EXPECT_FALSE(s->editor.hasPhp);
    EXPECT_FALSE(s->editor.hasXml);
    EXPECT_EQ(s->editor.maxFiles, "125");
    EXPECT_EQ(s->databases.size(), 2);
    // What the answer carries is read.
    const auto all = readSnapshot(text(groups19()), 19);
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->editor.hasXml);
    EXPECT_FALSE(all->editor.xml);
}

// A list of databases that is missing, or holds one entry that lacks a member or has one of the wrong
// type, is a failure of the whole answer: nothing of it is shown, not even the rows before the bad one.
TEST(ConsoleSnapshot, ADamagedListOfDatabasesFailsTheWholeAnswer) {
    // Six well-formed entries with ids "1".."6", sizes 1024*i and i clients. The damage cases hit
    // the first, middle and last entries, so the failure cannot depend on position.
    const json six = [] {
        json list = json::array();
        for (int i = 1; i <= 6; ++i)
            list.push_back({{"id", std::to_string(i)}, {"filename", "F" + std::to_string(i) + ".fmp12"},
                            {"folder", "filelinux:/opt/Data/"}, {"isEncrypted", false}, {"size", 1024 * i},
                            {"status", "NORMAL"}, {"clients", i}});
        return list;
    }();
    const DamagedListCase cases[] = {
        {"v19 second size null", 19, [](json& g) { g["databases"][1]["size"] = nullptr; }},
        {"v19 last without clients", 19, [](json& g) { g["databases"][5].erase("clients"); }},
        {"v19 first without id", 19, [](json& g) { g["databases"][0].erase("id"); }},
        {"v19 status an object", 19, [](json& g) { g["databases"][2]["status"] = json::object(); }},
        {"v19 folder an array", 19, [](json& g) { g["databases"][3]["folder"] = json::array(); }},
        {"v19 entry not an object", 19, [](json& g) { g["databases"][4] = 7; }},
        {"v19 list dropped", 19, [](json& g) { g.erase("databases"); }},
        {"v19 list not an array", 19, [](json& g) { g["databases"] = json::object(); }},
        {"v19 group null", 19, [](json& g) { g = nullptr; }},
        {"v17 second without clients", 17, [](json& g) { g["files"]["files"][1].erase("clients"); }},
        {"v17 size null", 17, [](json& g) { g["files"]["files"][0]["size"] = nullptr; }},
        {"v17 inner list dropped", 17, [](json& g) { g["files"].erase("files"); }},
        {"v17 outer files dropped", 17, [](json& g) { g.erase("files"); }},
    };
    for (const DamagedListCase& c : cases) {
        json j = groups19();
        if (c.version == 17) {
            // The version 17 answer here is built without startupRestorationEnabled, and 175 still
            // asserts that it reads whole.
            j["ConfigGeneral"].erase("startupRestorationEnabled");
            j["Database"] = v17Group(six);
        } else {
            j["Database"] = {{"databases", six}};
        }
        ASSERT_TRUE(readSnapshot(text(j), c.version)) << c.name << ": the whole list is read";
        // Only the Database group is handed to the damage, matching the paths the lambdas use.
        c.damage(j["Database"]);
        EXPECT_FALSE(readSnapshot(text(j), c.version)) << c.name;
    }
    // A whole answer with an empty list is read: no databases.
    json empty = groups19();
    // An empty array is not a missing list. A missing list fails at 177, while an empty one reads
    // with no rows.
    empty["Database"]["databases"] = json::array();
    const auto none = readSnapshot(text(empty), 19);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->databases.isEmpty());
}

// An empty running value means the state could not be told from the answer.
struct RunningCase {
    const char* status;
    int version;
    std::optional<bool> running;
};

TEST(ConsoleSnapshot, RunningStateByVersion) {
    // At versions 18 and 19 the status member is compared whole and without regard to case, so
    // "NOT RUNNING" is false. At 17 a Boolean running member decides, or a "Running" text found at
    // any depth, as in the nested array case, but a member's name alone does not. null gives no
    // state at either version.
    const RunningCase cases[] = {
        {R"({"status":"RUNNING"})", 19, true},
        {R"({"status":"running"})", 18, true},
        {R"({"status":"STOPPED"})", 19, false},
        {R"({"status":"NOT RUNNING"})", 19, false},   // compared whole, not searched
        {R"({"running":"no"})", 19, std::nullopt},    // no status member
        {R"({"status":"RUNNING"})", 17, true},
        {R"({"running":"STOPPED"})", 17, false},      // a member's name does not count
        {R"({"result":0,"running":true})", 17, true},  // the real version 17 answer
        {R"({"result":0,"running":false})", 17, false},
        {R"({"a":{"b":["Server is Running"]}})", 17, true},
        {"null", 19, std::nullopt},
        {"null", 17, std::nullopt},
    };
    for (const RunningCase& c : cases)
        EXPECT_EQ(readRunning(json::parse(c.status), c.version), c.running) << c.status << " v" << c.version;
}

struct SizeCase {
    const char* bytes;
    const char* shown;
    GlobalColor::Color color;
};

// Sizes are truncated to whole units. Up to 1048576 bytes (1024 KB) the unit stays KB; 1049600 =
// 1025*1024 switches to MB and shows "1 MB". Likewise 1073741824 stays "1024 MB", while 1074790400
// = 1025 MB shows "1 GB". Each unit has its colour: green for KB, jaune for MB, red for GB. Text
// that is not a number, and empty text, count as 0 bytes.
TEST(ConsoleSizes, WholeUnitsTruncatedWithTheirColours) {
    const SizeCase cases[] = {
        {"500", "0 KB", GlobalColor::green},
        {"1024", "1 KB", GlobalColor::green},
        {"1048576", "1024 KB", GlobalColor::green},
        {"1049600", "1 MB", GlobalColor::jaune},
        {"1572864", "1 MB", GlobalColor::jaune},
        {"1073741824", "1024 MB", GlobalColor::jaune},
        {"1074790400", "1 GB", GlobalColor::red},
        {"2199023255552", "2048 GB", GlobalColor::red},
        {"not a number", "0 KB", GlobalColor::green},
        {"", "0 KB", GlobalColor::green},
    };
    for (const SizeCase& c : cases) {
        const SizeDisplay d = formatSize(c.bytes);
        EXPECT_EQ(d.text, c.shown) << c.bytes;
        EXPECT_EQ(d.color, GlobalColor::color(c.color)) << c.bytes;
    }
    // The comparison is numeric. Compared as strings, "9000" would sort after "10000".
    EXPECT_EQ(compareSizes("9000", "10000"), -1);
    EXPECT_EQ(compareSizes("10000", "9000"), 1);
    EXPECT_EQ(compareSizes("12", "12"), 0);
}

// The filelinux: prefix is stripped, filemac: maps under /Volumes/, a plain path is kept and
// filewin: opens nothing. The shown name is the last folder, with any trailing slash ignored.
TEST(ConsoleFolders, EachPathFormShowsItsLastFolderAndOpensItsLocalPath) {
    struct Case {
        const char* cell;
        const char* path;  // what OPEN opens; empty: nothing
        const char* name;  // what the cell shows
    };
    const Case cases[] = {
        {"filelinux:/opt/FileMaker/FileMaker Server/Data/Databases/", "/opt/FileMaker/FileMaker Server/Data/Databases/",
         "Databases"},
        {"filelinux:/opt/FileMaker/FileMaker Server/Data/Databases/Secure/",
         "/opt/FileMaker/FileMaker Server/Data/Databases/Secure/", "Secure"},
        {"filemac:/Macintosh HD/Databases/Sales/", "/Volumes/Macintosh HD/Databases/Sales/", "Sales"},
        {"/srv/db/Secure", "/srv/db/Secure", "Secure"},
        {"/plain/", "/plain/", "plain"},
        // A form of another system's server opens nothing but still shows its folder.
        {"filewin:/C:/Data/Sales/", "", "Sales"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(folderPath(c.cell), QString::fromUtf8(c.path)) << c.cell;
        EXPECT_EQ(folderName(c.cell), QString::fromUtf8(c.name)) << c.cell;
    }
}

TEST(ConsoleCommands, WordsByVersionAndStates) {
    // Version 17 takes the lower-case verb, 18 and later take the upper-case target state, and
    // version 16 gets nothing.
    EXPECT_EQ(actionWord("open", 17), "open");
    EXPECT_EQ(actionWord("resume", 17), "resume");
    EXPECT_EQ(actionWord("open", 18), "OPENED");
    EXPECT_EQ(actionWord("close", 19), "CLOSED");
    EXPECT_EQ(actionWord("pause", 20), "PAUSED");
    EXPECT_EQ(actionWord("resume", 19), "RESUMED");
    EXPECT_EQ(actionWord("open", 16), "");

    struct Row {
        const char* command;
        const char* status;
        bool allowed;
    };
    // open is allowed only from CLOSED, close from NORMAL or paused, pause from NORMAL and resume
    // from PAUSED. Lower-case "paused" is accepted for close, while a state in between such as
    // OPENING refuses open.
    const Row rows[] = {{"open", "CLOSED", true},   {"open", "NORMAL", false}, {"close", "NORMAL", true},
                        {"close", "paused", true},  {"close", "CLOSED", false}, {"pause", "NORMAL", true},
                        {"pause", "CLOSED", false}, {"resume", "PAUSED", true}, {"resume", "NORMAL", false},
                        {"open", "OPENING", false}};
    for (const Row& r : rows) EXPECT_EQ(stateAllows(r.command, r.status), r.allowed) << r.command << " " << r.status;
}

TEST(ConsoleCommands, ServerCommandArgumentsKeepTheCredentialsWhole) {
    // The command splits into words, then -y, -u and -p are appended. The user with a space and
    // the password with a quote, $, backticks and a backslash each stay one unchanged element,
    // with no shell quoting applied.
    EXPECT_EQ(serverCommandArgs("RESTART SERVER", "ad min", "p\"w $x `y` \\z"),
              (QStringList{"RESTART", "SERVER", "-y", "-u", "ad min", "-p", "p\"w $x `y` \\z"}));
    // Only the first three elements are checked here: the words and -y.
    EXPECT_EQ(serverCommandArgs("STOP SERVER", "a", "b").mid(0, 3), (QStringList{"STOP", "SERVER", "-y"}));
}

TEST(ConsoleNumbers, FieldsReadWithTheLocaleAndLimitsGoOutAsWholeNumbers) {
    // US English makes the comma the grouping separator. The default is reset to C at 303 so later
    // tests do not inherit it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(fieldNumber(""), 0);
    // Fields are read through the locale: a leading zero parses, "1,024" gives 1024, and empty or
    // non-numeric text gives 0.
    EXPECT_EQ(fieldNumber("0125"), 125);
    EXPECT_EQ(fieldNumber("1,024"), 1024);
    EXPECT_EQ(fieldNumber("abc"), 0);
    EXPECT_EQ(groupedNumber("1024"), "1,024");
    EXPECT_EQ(groupedNumber("99999"), "99,999");
    EXPECT_EQ(groupedNumber("512"), "512");
    EXPECT_EQ(groupedNumber(""), "");
    // Limits go out as JSON integers, so dump shows no quotes.
    EXPECT_EQ(limitValue(1024).dump(), "1024");
    EXPECT_EQ(limitValue(0).dump(), "0");
    QLocale::setDefault(QLocale::c());
}

// The one message that ends a press. While the server answered for every target and the page was read
// again, only its refusals show, in the words the console has always used; an outcome it did not tell
// (no answer, not sent) or a failed refresh brings the whole account, what it confirmed included.
TEST(ConsolePressMessage, TellsConfirmedRefusedUnansweredAndUnsentApart) {
    using FmServerModule::Outcome;
    // The console's generic refusal text, used for database items.
    const QString err = "unknow error";
    const std::optional<QString> refreshFailed = QString("Error with ADMIN API Communication");
    // nameRefusals true suits databases, where a refusal shows as "text: name". When false and
    // only refusals remain, each group's text shows alone, with duplicates merged, as in the
    // general and PHP case. Once the full account is needed, refusals are named in every case.
    struct Case {
        const char* what;
        QVector<PressItem> items;
        bool nameRefusals;
        std::optional<QString> refreshError;
        QString message;
    };
    const Case cases[] = {
        {"all confirmed", {{"A.fmp12", Outcome::Confirmed, err}, {"B.fmp12", Outcome::Confirmed, err}}, true, {}, ""},
        {"one database refused", {{"A.fmp12", Outcome::Confirmed, err}, {"B.fmp12", Outcome::Refused, err}}, true, {},
         "unknow error: B.fmp12"},
        {"one group refused",
         {{"Maximum Files", Outcome::Refused, "unknow error config"}, {"Enable XML", Outcome::Confirmed, "unknow error XML"}},
         false, {}, "unknow error config"},
        {"two groups refused",
         {{"Secured files only", Outcome::Refused, "unknow error Password"}, {"Enable XML", Outcome::Refused, "unknow error XML"}},
         false, {}, "unknow error Password\nunknow error XML"},
        {"general and PHP refused share their text",
         {{"Maximum Files", Outcome::Refused, "unknow error config"}, {"Encoding", Outcome::Refused, "unknow error config"}},
         false, {}, "unknow error config"},
        {"only the refresh failed", {{"A.fmp12", Outcome::Confirmed, err}}, true, refreshFailed,
         "The server confirmed: A.fmp12.\nError with ADMIN API Communication"},
        {"a refused change, then the refresh failed",
         {{"Maximum Files", Outcome::Confirmed, "unknow error config"}, {"Enable XML", Outcome::Refused, "unknow error XML"}},
         false, refreshFailed,
         "The server confirmed: Maximum Files.\nunknow error XML: Enable XML\nError with ADMIN API Communication"},
        {"login refused", {{"A.fmp12", Outcome::NotSent, err, true}, {"B.fmp12", Outcome::NotSent, err, true}}, true,
         {}, "The server refused the login, so nothing was sent: A.fmp12, B.fmp12."},
        {"one group's login refused",
         {{"Maximum Files", Outcome::Confirmed, "unknow error config"},
          {"Enable XML", Outcome::NotSent, "unknow error XML", true}},
         false, {},
         "The server confirmed: Maximum Files.\nThe server refused the login, so nothing was sent: Enable XML."},
        {"cut by the limit",
         {{"Contacts.fmp12", Outcome::Refused, err}, {"Inventory.fmp12", Outcome::NoAnswer, err},
          {"Invoices.fmp12", Outcome::NotSent, err}},
         true, refreshFailed,
         "unknow error: Contacts.fmp12\n"
         "No answer from the server: Inventory.fmp12. It may have been carried out all the same.\n"
         "Not sent: Invoices.fmp12.\n"
         "Error with ADMIN API Communication"},
        {"four groups, one of each",
         {{"Maximum Files", Outcome::Confirmed, "unknow error config"},
          {"Data Pre Validation", Outcome::Refused, "unknow error config"},
          {"Secured files only", Outcome::NoAnswer, "unknow error Password"},
          {"Enable XML", Outcome::NotSent, "unknow error XML"}},
         false, {},
         "The server confirmed: Maximum Files.\n"
         "unknow error config: Data Pre Validation\n"
         "No answer from the server: Secured files only. It may have been carried out all the same.\n"
         "Not sent: Enable XML."},
        {"none sent", {{"A.fmp12", Outcome::NotSent, err}, {"B.fmp12", Outcome::NotSent, err}}, true, {},
         "Not sent: A.fmp12, B.fmp12."},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case's description, since the cases share one loop.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pressMessage(c.items, c.nameRefusals, c.refreshError), c.message);
    }
}

}  // namespace
