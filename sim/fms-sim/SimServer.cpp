/*
 * Answers simulated admin-server HTTP requests from a JSON state that is reloaded on every
 * request. Each request goes through handle, which logs it, takes any pending fault for its method
 * and path, routes it by door and server version, then lets the fault reshape or override the
 * answer. The 17 dialect (v1) and the 18+ dialect (v2) share readResource, patchSettings and
 * databaseCommand and differ only in envelopes and paths. Tokens live in memory in tokens_, mapped
 * to the dialect that issued them, and the legacy door keeps its own sessions_. Writes reload the
 * state under a StateLock and save it back.
 */
#include "SimServer.h"

#include "Faults.h"
#include "SimLogs.h"

#include <QRandomGenerator>
#include <QUrl>

#include <tuple>

namespace sim {

namespace {

// Error numbers the simulator answers with (the same numbers the fake tool uses).
constexpr int kBadAccount = 212;
constexpr int kBadToken = 952;
constexpr int kBadParameter = 10001;
constexpr int kWrongState = 10006;
constexpr int kNoSuchObject = 10007;
constexpr int kHostUnreachable = 10502;
// What the Linux server answers for the web publishing settings it does not have (our assumption of the
// code and text; the status 500 and the envelope are what it sends).
constexpr int kUnavailable = 3;

// Every envelope takes its message text from here, so a code missing from this switch is answered
// as "Unknown error".
const char* errorText(int code) {
    switch (code) {
    case kUnavailable: return "Command is unavailable";
    case kBadAccount: return "Invalid user account and/or password; please try again";
    case kBadToken: return "Invalid or expired Admin API token";
    case kBadParameter: return "Invalid parameter";
    case kWrongState: return "The database is not in a state that allows this command";
    case kNoSuchObject: return "Requested object does not exist";
    case kHostUnreachable: return "Host unreachable: the database server is not running";
    default: return "Unknown error";
    }
}

// A one-element message array whose code is written as a string, e.g. 0 becomes "0".
ojson v2Messages(int code, const QString& text) {
    return ojson::array({{{"code", std::to_string(code)}, {"text", text.toStdString()}}});
}

// A v2 success always carries the message code "0" with the text "OK".
ojson v2Ok(const ojson& response) {
    ojson o;
    o["response"] = response;
    o["messages"] = v2Messages(0, "OK");
    return o;
}

// A v2 error still has an empty object as its response, so the envelope has the same shape as a
// success.
ojson v2Error(int code) {
    ojson o;
    o["response"] = ojson::object();
    o["messages"] = v2Messages(code, errorText(code));
    return o;
}

// Spreads the members at the top level next to result 0, e.g. {"token":"ab"} becomes
// {"result":0,"token":"ab"}. Members that are not an object add nothing.
ojson v1Ok(const ojson& members) {
    ojson o;
    o["result"] = 0;
    if (members.is_object())
        for (auto it = members.begin(); it != members.end(); ++it) o[it.key()] = it.value();
    return o;
}

ojson v1Error(int code) {
    ojson o;
    o["result"] = code;
    o["errorMessage"] = errorText(code);
    return o;
}

// Codes not listed here, such as kBadParameter and kWrongState, answer 400.
int httpStatusOf(int code) {
    switch (code) {
    case kBadAccount:
    case kBadToken: return 401;
    case kNoSuchObject: return 404;
    case kHostUnreachable: return 503;
    case kUnavailable: return 500;
    default: return 400;
    }
}

// Returns an empty string when o is not an object, the key is absent or the value is not a string,
// e.g. a numeric version reads as "".
QString text(const ojson& o, const char* key) {
    return o.is_object() && o.contains(key) && o[key].is_string() ? QString::fromStdString(o[key].get<std::string>())
                                                                    : QString();
}

// A member of an object, or null when the object or the member is missing (never inserts).
const ojson& member(const ojson& o, const std::string& key) {
    // Returned by reference, so it must outlive the call; being static and const, it is shared and
    // never changes.
    static const ojson none;
    if (!o.is_object()) return none;
    auto it = o.find(key);
    return it == o.end() ? none : *it;
}

// Only a JSON true counts as running; a missing server object or member reads as null and so as
// stopped.
bool serverRunning(const ojson& state) { return member(member(state, "server"), "running") == true; }

// Keeps the text before the first ".fmp12", e.g. "Sales.fmp12" gives "Sales"; a filename without
// it is kept whole.
QString dbName(const ojson& db) { return text(db, "filename").section(".fmp12", 0, 0); }

// Whether a version ("19.4.1") comes before major.minor.patch.
bool before(const QString& version, int major, int minor, int patch = 0) {
    // Missing or non-numeric parts count as 0, so "19" reads as 19.0.0 and an empty version as
    // 0.0.0.
    const QStringList parts = version.split('.');
    auto part = [&](int i) { return i < parts.size() ? parts[i].toInt() : 0; };
    // Tuples compare left to right, e.g. (19,4,1) < (19,6,0) because 4 < 6.
    return std::make_tuple(part(0), part(1), part(2)) < std::make_tuple(major, minor, patch);
}

// Startup restoration is a setting from 18 on, until 19.1.2 made it built in.
bool hasStartupRestoration(const QString& version) { return !before(version, 18, 0) && before(version, 19, 1, 2); }

// Before 19.6 a stopped database server leaves the Admin API nothing to read but the server's status.
bool readsRefusedWhileStopped(const ojson& state) {
    // With an empty version this reads as 0.0.0, which is before 19.6, so a stopped server with no
    // version refuses reads.
    return !serverRunning(state) && before(text(state, "version"), 19, 6);
}

// Values of a settings group that the server accepts: name -> check.
enum class Kind { Bool, Count, CountOrZero, Encoding, Language };
// A group missing from this table yields an empty hash through value(), so every member of a PATCH
// to it is refused.
const QHash<QString, QHash<QString, Kind>>& settingKinds() {
    static const QHash<QString, QHash<QString, Kind>> kinds{
        {"general",
         {{"cacheSize", Kind::Count},
          {"maxFiles", Kind::Count},
          {"maxProConnections", Kind::Count},
          {"maxPSOS", Kind::CountOrZero},
          {"startupRestorationEnabled", Kind::Bool}}},
        {"security", {{"requireSecureDB", Kind::Bool}}},
        {"php",
         {{"enabled", Kind::Bool},
          {"characterEncoding", Kind::Encoding},
          {"errorMessageLanguage", Kind::Language},
          {"dataPreValidation", Kind::Bool},
          {"useFileMakerPhp", Kind::Bool}}},
        {"xml", {{"enabled", Kind::Bool}}}};
    return kinds;
}

// The setting's value as stored, or null when the value is not acceptable.
ojson acceptSetting(Kind kind, const ojson& v) {
    // A null return means "refused", and callers test only is_null; JSON null is never a valid
    // setting value.
    switch (kind) {
    case Kind::Bool: return v.is_boolean() ? v : ojson();
    case Kind::Count:
    case Kind::CountOrZero: {
        // Numbers only: the string "512" is refused.
        if (!v.is_number()) return ojson();
        double d = v.get<double>();
        // A whole number, also when it comes written with a fraction digit (512.0).
        if (d != double(qint64(d)) || d < (kind == Kind::Count ? 1 : 0) || d > 1e9) return ojson();
        // Stored as an integer, so 512.0 is saved as 512.
        return ojson(qint64(d));
    }
    case Kind::Encoding:
        // The match is exact and case-sensitive, so "utf-8" is refused.
        return v.is_string() && (v == "UTF-8" || v == "ISO-8859-1") ? v : ojson();
    case Kind::Language: {
        static const QStringList langs{"en", "it", "de", "fr", "ja"};
        return v.is_string() && langs.contains(QString::fromStdString(v.get<std::string>())) ? v : ojson();
    }
    }
    return ojson();
}

// Maps a resource path to its settings group. An empty result tells callers that the resource is
// not a settings resource.
QString groupOfResource(const QString& resource) {
    if (resource == "server/config/general") return "general";
    if (resource == "server/config/security") return "security";
    if (resource == "php/config") return "php";
    if (resource == "xml/config") return "xml";
    return QString();
}

}  // namespace

// Appends the request as one JSON line. Repeated headers are joined with ", " as
// HttpRequest::header does, and "path" keeps the full target, query included.
void SimServer::record(const HttpRequest& req) {
    ojson headers = ojson::object();
    for (const auto& [name, value] : req.headers) {
        std::string n = name.toStdString();
        std::string v = value.toStdString();
        if (headers.contains(n))
            headers[n] = headers[n].get<std::string>() + ", " + v;
        else
            headers[n] = v;
    }
    ojson r;
    r["port"] = req.port;
    r["method"] = req.method.toStdString();
    r["path"] = req.target.toStdString();
    r["headers"] = headers;
    r["body"] = req.body.toStdString();
    appendJsonLine(paths_.requests, r);
}

HttpReply SimServer::handle(Door door, const HttpRequest& req) {
    // Recorded first, so requests whose connection is then dropped still show in the log.
    record(req);
    Fault fault = takeHttpFault(paths_, QString::fromUtf8(req.method), QString::fromUtf8(req.path));
    HttpReply reply;
    // A close fault returns before route runs, so the request changes no state and writes no
    // access or event log.
    if (fault.close) {
        reply.dropConnection = true;
        return reply;
    }
    // A refuse fault makes every sign-in and token check in the dialects fail, even with valid
    // credentials.
    Answer a = route(door, req, fault.refuse);
    if (a.isJson) {
        // Only JSON answers are reshaped; the raw sign-in page is sent as built.
        reshape(a.json, fault);
        reply.body = QByteArray::fromStdString(dumpSafe(a.json));
    } else {
        reply.body = a.raw;
    }
    reply.status = a.status;
    reply.contentType = a.contentType;
    // A fault's status overrides the routed status, and a fault body replaces both the body and
    // the content type.
    if (fault.status) reply.status = *fault.status;
    if (fault.body) {
        reply.body = *fault.body;
        reply.contentType = fault.contentType;
    }
    reply.delayMs = fault.delayMs;
    if (!fault.holdUntil.isEmpty()) {
        // The gate file is named relative to the state root, and waiting ends if that root folder
        // is removed.
        reply.holdGate = paths_.root + "/" + fault.holdUntil;
        reply.holdWhile = paths_.root;
    }
    reply.trickleMs = fault.trickleMs;
    reply.endless = fault.endless;
    if (fault.stallMs >= 0) {
        reply.stallMs = fault.stallMs;
        // Only "none" and "partial" are recognised; any other stall part falls back to Headers.
        reply.stallPart = fault.stallPart == "none"      ? HttpReply::Part::None
                          : fault.stallPart == "partial" ? HttpReply::Part::Partial
                                                         : HttpReply::Part::Headers;
    }
    return reply;
}

SimServer::Answer SimServer::route(Door door, const HttpRequest& req, bool refuse) {
    // Read fresh on every request, so edits to the state file show up on the next request.
    const ojson state = loadState(paths_);
    if (door == Door::Info) return info(req, state);
    if (door == Door::Legacy) return legacy(req, state, refuse);

    const QString path = QString::fromUtf8(req.path);
    // The sign-in page is served before the version check, so every version has it.
    if (path == "/admin-console/signin" && (req.method == "GET" || req.method == "HEAD")) return signinPage();
    const int major = majorVersion(text(state, "version"));
    static const QString v1 = "/fmi/admin/api/v1/", v2 = "/fmi/admin/api/v2/";
    // Each version speaks one dialect; the other dialect's paths do not exist on it.
    if (path.startsWith(v1) && major == 17) return adminV1(req, path.mid(v1.size()), state, refuse);
    // v1 paths exist only on 17 and v2 paths only on 18 and later, e.g. a v1 path on 18.0.3 falls
    // through to the 404 below.
    if (path.startsWith(v2) && major >= 18) return adminV2(req, path.mid(v2.size()), state, refuse);
    Answer a;
    a.status = 404;
    // The 404 comes in the envelope of the dialect that the version speaks.
    a.json = major == 17 ? v1Error(kNoSuchObject) : v2Error(kNoSuchObject);
    return a;
}

SimServer::Answer SimServer::info(const HttpRequest& req, const ojson& state) {
    Answer a;
    // Only GET or HEAD on exactly /fmws/serverinfo gets the data; anything else is a 404 in the
    // v1-style envelope.
    if (req.path != "/fmws/serverinfo" || (req.method != "GET" && req.method != "HEAD")) {
        a.status = 404;
        a.json = {{"result", kNoSuchObject}, {"errorMessage", errorText(kNoSuchObject)}};
        return a;
    }
    ojson data;
    data["ServerName"] = text(state, "computer").toStdString();
    data["ServerVersion"] = text(state, "version").toStdString();
    // The address list is always the loopback address, whatever the state says.
    data["ServerIPAddress"] = ojson::array({"127.0.0.1"});
    a.json = {{"data", data}, {"result", 0}};
    return a;
}

SimServer::Answer SimServer::signinPage() const {
    Answer a;
    // Marked as not JSON, so handle sends raw and skips reshape.
    a.isJson = false;
    a.contentType = "text/html; charset=utf-8";
    a.raw = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Admin Console Sign In</title>
<style>
  html, body { margin: 0; height: 100%; background: #f4f6f8; color: #1f2933;
               font-family: -apple-system, "Helvetica Neue", Arial, sans-serif; }
  .card { width: 340px; margin: 12vh auto 0; background: #ffffff; border-radius: 8px;
          box-shadow: 0 2px 12px rgba(0,0,0,0.12); padding: 32px; }
  h1 { font-size: 20px; margin: 0 0 24px; text-align: center; }
  label { display: block; font-size: 13px; margin: 12px 0 4px; }
  input { width: 100%; box-sizing: border-box; padding: 8px; border: 1px solid #c4cdd5; border-radius: 4px; }
  button { margin-top: 24px; width: 100%; padding: 10px; border: 0; border-radius: 4px;
           background: #2f80ed; color: #ffffff; font-size: 14px; }
</style>
</head>
<body>
<div class="card" id="signin">
  <h1>Admin Console</h1>
  <form onsubmit="return false;">
    <label for="user">User Name</label><input id="user" name="user" autocomplete="username">
    <label for="password">Password</label><input id="password" name="password" type="password" autocomplete="current-password">
    <button type="submit" id="signin-button">Sign In</button>
  </form>
</div>
</body>
</html>
)";
    return a;
}

// Fills 24 random bytes from the system generator as six 32-bit words, then hex-encodes them into
// a 48-character token.
QString SimServer::newToken() {
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toHex());
}

bool SimServer::bearerValid(const HttpRequest& req, int dialect) const {
    QByteArray auth = req.header("authorization");
    // The "Bearer " prefix is matched case-sensitively.
    if (!auth.startsWith("Bearer ")) return false;
    QString token = QString::fromUtf8(auth.mid(7).trimmed());
    // An unknown token maps to 0, which matches neither dialect; a v1 token is therefore refused
    // by v2 and the reverse.
    return tokens_.value(token, 0) == dialect;
}

SimServer::Answer SimServer::legacy(const HttpRequest& req, const ojson& state, bool refuse) {
    Answer a;
    // Legacy errors use the result/errorMessage envelope with the status from httpStatusOf.
    auto error = [&](int code) {
        a.status = httpStatusOf(code);
        a.json = {{"result", code}, {"errorMessage", errorText(code)}};
        return a;
    };
    // The legacy door answers only GET; any other method is a 404.
    if (req.method != "GET") return error(kNoSuchObject);
    if (req.path == "/fmsadminapi/auth") {
        auto decode = [&](const QByteArray& name, QString& out) {
            // Strict base64, so a badly encoded header fails the sign-in rather than being partly
            // decoded.
            auto r = QByteArray::fromBase64Encoding(req.header(name), QByteArray::AbortOnBase64DecodingErrors);
            if (!r) return false;
            out = QString::fromUtf8(*r);
            return true;
        };
        QString user, password;
        // Both headers must be present and decode, the authentication type must be exactly "1",
        // and no refuse fault may be pending. Only then are the credentials checked.
        bool ok = req.hasHeader("x-fms-user-name") && req.hasHeader("x-fms-password") &&
                  decode("x-fms-user-name", user) && decode("x-fms-password", password) &&
                  req.header("x-fms-authentication-type") == "1" && !refuse && checkAccount(state, user, password);
        if (!ok) {
            // The refusal is logged with the user name as far as it was decoded, which may be
            // empty.
            appendAccess(paths_, state, "Warning", 642, QString("Admin sign-in of \"%1\" refused.").arg(user));
            return error(kBadAccount);
        }
        QString key = newToken();
        // Any key stored here lets /fmsadminapi/server/config be read through the
        // x-fms-session-key header.
        sessions_.insert(key, true);
        a.json = {{"result", 0}, {"data", {{"sessionKey", key.toStdString()}, {"userName", user.toStdString()}}}};
        return a;
    }
    if (req.path == "/fmsadminapi/server/config") {
        // A missing or unknown session key answers kBadToken (401), as does a refuse fault.
        if (refuse || !sessions_.contains(QString::fromUtf8(req.header("x-fms-session-key")))) return error(kBadToken);
        ojson config;
        // The folder is written in the server's path form.
        config["defaultDatabaseFolder"] = serverPath(text(state, "defaultDatabaseFolder"), pathForm_).toStdString();
        config["serverVersion"] = text(state, "version").toStdString();
        config["hostName"] = text(state, "computer").toStdString();
        a.json = {{"result", 0}, {"config", config}};
        return a;
    }
    return error(kNoSuchObject);
}

ojson SimServer::readResource(const QString& resource, const ojson& state) const {
    // Settings groups come back as a copy of the stored group, or an empty object when the state
    // has none.
    const QString group = groupOfResource(resource);
    if (!group.isEmpty()) {
        ojson g = member(member(state, "settings"), group.toStdString());
        if (!g.is_object()) g = ojson::object();
        // startupRestorationEnabled is hidden from versions outside 18 up to 19.1.2, even when it
        // is stored.
        if (group == "general" && !hasStartupRestoration(text(state, "version"))) g.erase("startupRestorationEnabled");
        return g;
    }
    if (resource == "server/status") {
        ojson s;
        // Given as a string here; adminV1 swaps it for a Boolean.
        s["status"] = serverRunning(state) ? "RUNNING" : "STOPPED";
        return s;
    }
    if (resource == "schedules") {
        const ojson& list = member(state, "schedules");
        return {{"schedules", list.is_array() ? list : ojson::array()}};
    }
    if (resource == "databases") {
        // An unknown resource falls through to null at the end, which the dialects answer with
        // 404.
        ojson list = ojson::array();
        // A stopped database server hosts nothing.
        const ojson& dbs = member(state, "databases");
        if (serverRunning(state) && dbs.is_array())
            for (ojson db : dbs) {
                if (db.is_object() && db.value("folder", ojson()).is_string())
                    db["folder"] = serverPath(text(db, "folder"), pathForm_).toStdString();
                list.push_back(db);
            }
        return list;
    }
    return ojson();
}

// Returns 0 on success, or an error code after filling httpStatus and error. It reloads the state
// under the lock, not the snapshot route holds, so changes made since then are kept.
int SimServer::databaseCommand(const QString& id, const QString& word, int& httpStatus, QString& error) {
    StateLock lock(paths_);
    ojson state = loadState(paths_);
    auto fail = [&](int code) {
        httpStatus = httpStatusOf(code);
        error = errorText(code);
        return code;
    };
    if (!serverRunning(state)) return fail(kHostUnreachable);
    ojson* db = nullptr;
    // When several databases share the id, the last one wins.
    for (auto& d : state["databases"])
        if (text(d, "id") == id) db = &d;
    if (!db) return fail(kNoSuchObject);
    const QString status = text(*db, "status");
    const QString w = word.toUpper();
    // next starts as the current status, so a command already in effect, such as OPEN on NORMAL,
    // succeeds without writing an event.
    QString next = status, event;
    if (w == "OPEN" || w == "OPENED") {
        if (status == "CLOSED") next = "NORMAL", event = "Database \"%1\" opened.";
    } else if (w == "CLOSE" || w == "CLOSED") {
        if (status != "CLOSED") next = "CLOSED", event = "Database \"%1\" closed.";
    } else if (w == "PAUSE" || w == "PAUSED") {
        // Pausing or resuming a closed database is kWrongState, while pausing an already paused
        // one changes nothing.
        if (status == "CLOSED") return fail(kWrongState);
        if (status == "NORMAL") next = "PAUSED", event = "Database \"%1\" paused.";
    } else if (w == "RESUME" || w == "RESUMED") {
        if (status == "CLOSED") return fail(kWrongState);
        if (status == "PAUSED") next = "NORMAL", event = "Database \"%1\" resumed.";
    } else {
        return fail(kBadParameter);
    }
    (*db)["status"] = next.toStdString();
    // Clients drop to 0 when closing and when reopening from CLOSED, but not on pause or resume.
    if (next == "CLOSED" || (status == "CLOSED" && next == "NORMAL")) (*db)["clients"] = 0;
    saveState(paths_, state);
    // The event is written after the save and names the database by its filename without ".fmp12".
    if (!event.isEmpty()) appendEvent(paths_, state, "Information", 94, event.arg(dbName(*db)));
    return 0;
}

ojson SimServer::patchSettings(const QString& group, const QByteArray& body, const QString& version, QString& error) {
    // Parsed without exceptions; malformed JSON becomes a discarded value, which is not an object
    // and so is refused.
    ojson change = ojson::parse(body.toStdString(), nullptr, false);
    if (!change.is_object()) {
        error = "body is not a JSON object";
        return ojson();
    }
    const auto kinds = settingKinds().value(group);
    ojson accepted = ojson::object();
    for (auto it = change.begin(); it != change.end(); ++it) {
        QString name = QString::fromStdString(it.key());
        // A member this version does not have is refused like an unknown one.
        bool known = kinds.contains(name) && !(name == "startupRestorationEnabled" && !hasStartupRestoration(version));
        ojson v = known ? acceptSetting(kinds.value(name), it.value()) : ojson();
        // One bad member refuses the whole body before anything is written, e.g.
        // {"cacheSize":512.0,"maxPSOS":-1} stores nothing and reports "invalid setting maxPSOS".
        if (v.is_null()) {
            error = QString("invalid setting %1").arg(name);
            return ojson();
        }
        accepted[it.key()] = v;
    }
    // The lock is taken only after validation, so refused bodies never touch the state file.
    StateLock lock(paths_);
    ojson state = loadState(paths_);
    // The settings object and the group are created when missing.
    ojson& g = state["settings"][group.toStdString()];
    for (auto it = accepted.begin(); it != accepted.end(); ++it) g[it.key()] = it.value();
    ojson result = g;
    saveState(paths_, state);
    // An empty object {} is saved but logs no event.
    if (!accepted.empty())
        appendEvent(paths_, state, "Information", 1010,
                    QString("Server configuration changed: %1.").arg(QString::fromStdString(accepted.dump())));
    // The merged group goes back to the client, with the same hiding that readResource applies.
    if (group == "general" && !hasStartupRestoration(version)) result.erase("startupRestorationEnabled");
    return result;
}

// Only the Linux path form lacks any publishing: PHP is always absent, and XML is absent before
// 19.6.
bool SimServer::publishingAbsent(const QString& resource, const QString& version) const {
    // The Linux server has no PHP publishing, and XML publishing only from 19.6: those settings doors
    // answer with an error.
    if (pathForm_ != PathForm::FileLinux) return false;
    const QString group = groupOfResource(resource);
    return group == "php" || (group == "xml" && before(version, 19, 6));
}

SimServer::Answer SimServer::adminV1(const HttpRequest& req, const QString& rest, const ojson& state, bool refuse) {
    Answer a;
    auto error = [&](int code) {
        a.status = httpStatusOf(code);
        a.json = v1Error(code);
        return a;
    };
    const QByteArray m = req.method;
    if (rest == "user/login") {
        if (m != "POST") return error(kNoSuchObject);
        // text() yields empty strings for a non-object body, and the object check then answers
        // kBadParameter.
        ojson body = ojson::parse(req.body.toStdString(), nullptr, false);
        QString user = text(body, "username"), password = text(body, "password");
        if (!body.is_object()) return error(kBadParameter);
        if (refuse || !checkAccount(state, user, password)) {
            appendAccess(paths_, state, "Warning", 642, QString("Admin API sign-in of \"%1\" refused.").arg(user));
            return error(kBadAccount);
        }
        QString token = newToken();
        // The token is tied to dialect 1, so bearerValid accepts it only on v1 paths.
        tokens_.insert(token, 1);
        appendAccess(paths_, state, "Information", 1146,
                     QString("Admin API session opened for \"%1\" from \"127.0.0.1\".").arg(user));
        a.json = {{"result", 0}, {"token", token.toStdString()}};
        return a;
    }
    // Every path after login needs a v1 bearer token.
    if (refuse || !bearerValid(req, 1)) return error(kBadToken);
    if (rest == "user/logout") {
        if (m != "POST") return error(kNoSuchObject);
        // The token was already confirmed by bearerValid, so this removes exactly that token.
        tokens_.remove(QString::fromUtf8(req.header("authorization").mid(7).trimmed()));
        a.json = {{"result", 0}};
        return a;
    }
    const QString version = text(state, "version");
    // A stopped server that answers nothing but its status says so before anything else.
    if (m == "GET" && rest != "server/status" && readsRefusedWhileStopped(state)) return error(kHostUnreachable);
    if (publishingAbsent(rest, version)) return error(kUnavailable);
    if (m == "GET") {
        ojson r = readResource(rest, state);
        if (r.is_null()) return error(kNoSuchObject);
        // Version 17 nests the list twice, as {"files":{"files":[...]}}.
        if (rest == "databases") r = {{"files", {{"files", r}}}};
        // Version 17 tells its state as a Boolean.
        if (rest == "server/status") r = {{"running", serverRunning(state)}};
        a.json = v1Ok(r);
        return a;
    }
    if (m == "PATCH" && !groupOfResource(rest).isEmpty()) {
        QString why;
        ojson g = patchSettings(groupOfResource(rest), req.body, version, why);
        // The reason patchSettings gives is dropped; the client sees only kBadParameter.
        if (g.is_null()) return error(kBadParameter);
        a.json = v1Ok(g);
        return a;
    }
    if (m == "PUT" && rest.startsWith("databases/")) {
        // The first 10 characters are "databases/", e.g. "databases/3/open" splits into "3" and
        // "open". The id is then percent-decoded.
        QStringList parts = rest.mid(10).split('/');
        if (parts.size() != 2) return error(kNoSuchObject);
        static const QStringList words{"open", "close", "pause", "resume"};
        // Matched case-insensitively; databaseCommand upper-cases the word itself.
        if (!words.contains(parts[1], Qt::CaseInsensitive)) return error(kBadParameter);
        int status = 200;
        QString why;
        int code = databaseCommand(QUrl::fromPercentEncoding(parts[0].toUtf8()), parts[1], status, why);
        if (code) return error(code);
        a.json = {{"result", 0}};
        return a;
    }
    return error(kNoSuchObject);
}

SimServer::Answer SimServer::adminV2(const HttpRequest& req, const QString& rest, const ojson& state, bool refuse) {
    Answer a;
    auto error = [&](int code) {
        a.status = httpStatusOf(code);
        a.json = v2Error(code);
        return a;
    };
    const QByteArray m = req.method;
    if (rest == "user/auth") {
        if (m != "POST") return error(kNoSuchObject);
        QByteArray auth = req.header("authorization");
        QString user, password;
        bool parsed = false;
        // Splitting at the first colon lets the password itself contain colons.
        if (auth.startsWith("Basic ")) {
            auto decoded = QByteArray::fromBase64Encoding(auth.mid(6).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
            qsizetype colon = decoded ? decoded.decoded.indexOf(':') : -1;
            if (colon >= 0) {
                user = QString::fromUtf8(decoded.decoded.left(colon));
                password = QString::fromUtf8(decoded.decoded.mid(colon + 1));
                parsed = true;
            }
        }
        if (!parsed || refuse || !checkAccount(state, user, password)) {
            appendAccess(paths_, state, "Warning", 642, QString("Admin API sign-in of \"%1\" refused.").arg(user));
            return error(kBadAccount);
        }
        QString token = newToken();
        tokens_.insert(token, 2);
        appendAccess(paths_, state, "Information", 1146,
                     QString("Admin API session opened for \"%1\" from \"127.0.0.1\".").arg(user));
        a.json = v2Ok({{"token", token.toStdString()}});
        return a;
    }
    // Sign-out sends the token in the path, percent-decoded, and needs no bearer header, but the
    // token must be a v2 one.
    if (rest.startsWith("user/auth/") && m == "DELETE") {
        QString token = QUrl::fromPercentEncoding(rest.mid(10).toUtf8());
        if (refuse || tokens_.value(token, 0) != 2) return error(kBadToken);
        tokens_.remove(token);
        a.json = v2Ok(ojson::object());
        return a;
    }
    if (refuse || !bearerValid(req, 2)) return error(kBadToken);
    // As in v1, the stopped-server refusal is checked before missing publishing.
    if (m == "GET" && rest != "server/status" && readsRefusedWhileStopped(state)) return error(kHostUnreachable);
    if (publishingAbsent(rest, text(state, "version"))) return error(kUnavailable);
    if (m == "GET") {
        ojson r = readResource(rest, state);
        if (r.is_null()) return error(kNoSuchObject);
        if (rest == "databases") {
            int open = 0;
            // Any status but CLOSED counts as open, so NORMAL and PAUSED both count. A stopped
            // server reports an empty list with both counts at 0.
            for (const auto& db : r)
                if (text(db, "status") != "CLOSED") ++open;
            r = {{"databases", r}, {"totalDBCount", r.size()}, {"openDBCount", open}};
        }
        a.json = v2Ok(r);
        return a;
    }
    if (m == "PATCH" && !groupOfResource(rest).isEmpty()) {
        QString why;
        ojson g = patchSettings(groupOfResource(rest), req.body, text(state, "version"), why);
        if (g.is_null()) return error(kBadParameter);
        a.json = v2Ok(g);
        return a;
    }
    // Only a single path segment after "databases/" is taken as the id.
    if (m == "PATCH" && rest.startsWith("databases/") && !rest.mid(10).contains('/')) {
        ojson body = ojson::parse(req.body.toStdString(), nullptr, false);
        // Unlike v1, the status words must be exact and upper-case, e.g. "opened" is
        // kBadParameter.
        static const QStringList words{"OPENED", "CLOSED", "PAUSED", "RESUMED"};
        QString word = text(body, "status");
        if (!words.contains(word)) return error(kBadParameter);
        int status = 200;
        QString why;
        int code = databaseCommand(QUrl::fromPercentEncoding(rest.mid(10).toUtf8()), word, status, why);
        if (code) return error(code);
        a.json = v2Ok(ojson::object());
        return a;
    }
    return error(kNoSuchObject);
}

}  // namespace sim
