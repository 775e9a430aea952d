#include "server/FmApiController.h"

#include "server/CurlClient.h"
#include "server/InstallFolder.h"
#include "server/ServerContext.h"
#include "platform/ServerLayout.h"

#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace FmServerModule {

namespace {

using Json = nlohmann::ordered_json;

enum class Dialect { None, V1, V2 };

// 17 speaks v1; every later version v2, so a newer server is never left silently inert.
Dialect dialectFor(int version) {
    if (version == 17) return Dialect::V1;
    if (version >= 18) return Dialect::V2;
    return Dialect::None;
}

const QByteArray kJsonType = "application/json";


// A member's value read as text: a string's content or a number's digits.
std::optional<std::string> asText(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string: return value.get<std::string>();
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return value.dump();
        default: return std::nullopt;
    }
}

// A body read as JSON; a blank one reads as an empty object, anything else that is not JSON as nothing.
std::optional<Json> parseBody(const QByteArray& body) {
    if (body.trimmed().isEmpty()) return Json::object();
    Json parsed = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

bool textIs(const Json& object, const char* member, const char* expected) {
    if (!object.is_object() || !object.contains(member)) return false;
    const auto text = asText(object[member]);
    return text && *text == expected;
}

// A server-given value that goes into a header or a path must not be able to change the request, and
// an empty one would send a request without its credential.
bool isPlainToken(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

QByteArray segment(const QString& text) { return QUrl::toPercentEncoding(text); }
QByteArray segment(const std::string& text) { return QUrl::toPercentEncoding(QString::fromStdString(text)); }

// The v2 answer's success marker: the first message's code is "0".
bool v2Accepted(const Json& answer) {
    if (!answer.is_object() || !answer.contains("messages")) return false;
    const Json& messages = answer["messages"];
    return messages.is_array() && !messages.empty() && textIs(messages[0], "code", "0");
}

// One login on the Admin API, held for one call.
class AdminSession {
public:
    AdminSession(CurlClient& client, Dialect dialect, const QByteArray& base)
        : client_(client), dialect_(dialect), base_(base) {}

    // Confirmed when the server accepted the name and password and gave a usable token.
    Outcome login(const QString& name, const QString& password) {
        if (dialect_ == Dialect::V1) {
            std::string body = R"({"username" : )" + Json(name.toStdString()).dump() +
                               R"(,"password" : )" + Json(password.toStdString()).dump() + "}";
            client_.setContent(QByteArray::fromStdString(body), kJsonType);
            wipeSecret(body);
        } else {
            QByteArray credentials = (name + QLatin1Char(':') + password).toUtf8();
            client_.setHeader("Authorization", "Basic " + credentials.toBase64());
            wipeSecret(credentials);
        }
        const QByteArray path = dialect_ == Dialect::V1 ? "user/login" : "user/auth";
        const CurlClient::Answer answer = client_.send("POST", base_ + path);
        if (!answer.transferred) return unanswered(answer);
        if (!answer.success2xx()) return Outcome::Refused;
        const std::optional<Json> parsed = parseBody(answer.body);
        if (!parsed) return Outcome::Refused;

        std::optional<std::string> token;
        if (dialect_ == Dialect::V1) {
            if (!textIs(*parsed, "result", "0") || !parsed->contains("token")) return Outcome::Refused;
            token = asText((*parsed)["token"]);
        } else {
            if (!v2Accepted(*parsed) || !parsed->contains("response")) return Outcome::Refused;
            const Json& response = (*parsed)["response"];
            if (!response.is_object() || !response.contains("token")) return Outcome::Refused;
            token = asText(response["token"]);
        }
        if (!token || !isPlainToken(*token)) return Outcome::Refused;
        token_ = *token;
        client_.setHeader("Authorization", "Bearer " + QByteArray::fromStdString(token_));
        return Outcome::Confirmed;
    }

    void logout() {
        if (dialect_ == Dialect::V1) {
            client_.setHeader("Content-Type", kJsonType);
            client_.send("POST", base_ + "user/logout");
        } else {
            client_.setContent({}, kJsonType);
            client_.send("DELETE", base_ + "user/auth/" + segment(token_));
        }
    }

    // A command, settings change or read went through: a 2xx status and the dialect's success marker.
    bool succeeded(const CurlClient::Answer& answer) const {
        if (!answer.success2xx()) return false;
        const std::optional<Json> parsed = parseBody(answer.body);
        if (!parsed) return false;
        return dialect_ == Dialect::V1 ? textIs(*parsed, "result", "0") : v2Accepted(*parsed);
    }

    // What became of a command or settings change: only an answer that came whole can say it was refused.
    Outcome outcomeOf(const CurlClient::Answer& answer) const {
        if (succeeded(answer)) return Outcome::Confirmed;
        return answer.transferred ? Outcome::Refused : unanswered(answer);
    }

    // A request without a whole answer: gone out or not.
    static Outcome unanswered(const CurlClient::Answer& answer) {
        return answer.sent ? Outcome::NoAnswer : Outcome::NotSent;
    }

private:
    CurlClient& client_;
    Dialect dialect_;
    QByteArray base_;
    std::string token_;
};

}  // namespace

FmApiController::FmApiController(QString host, int adminPort, int legacyPort, int timeoutSeconds, int overallSeconds)
    : host_(std::move(host)),
      adminPort_(adminPort),
      legacyPort_(legacyPort),
      timeoutSeconds_(timeoutSeconds),
      overallSeconds_(overallSeconds) {}

FmApiController::~FmApiController() = default;

namespace {

QByteArray adminBase(const QString& host, int port, Dialect dialect) {
    return "http://" + host.toUtf8() + ':' + QByteArray::number(port) +
           (dialect == Dialect::V1 ? "/fmi/admin/api/v1/" : "/fmi/admin/api/v2/");
}

}  // namespace

std::unique_ptr<CurlClient> FmApiController::newClient() const {
    if (makeClient_) return makeClient_(timeoutSeconds_, overallSeconds_);
    return std::make_unique<CurlClient>(timeoutSeconds_, overallSeconds_);
}

int FmApiController::serverVersion() const { return version_ ? *version_ : ServerContext::instance().FMVersion; }

int FmApiController::serverMinorVersion() const {
    return version_ ? minor_ : ServerContext::instance().FMMinorVersion;
}

// One Admin API exchange: dialect, login, the caller's work, and always a logout once the login was
// accepted. work returns the call's result, or nothing for "error".
template <typename Work>
QString FmApiController::inSession(const QString& name, const QString& password, Work work, Outcome* login) {
    login_ = Outcome::NotSent;
    if (login) *login = Outcome::NotSent;
    const Dialect dialect = dialectFor(serverVersion());
    if (dialect == Dialect::None) return {};
    try {
        const std::unique_ptr<CurlClient> owned = newClient();
        CurlClient& client = *owned;
        client.setAbortFlag(abort_);
        client.setKillFlag(kill_);
        // One limit for the login, the work and the logout together, within the owner's.
        CurlClient::Clock::time_point deadline = CurlClient::Clock::now() + std::chrono::seconds(overallSeconds_);
        if (deadline_) deadline = std::min(deadline, *deadline_);
        client.setDeadline(deadline);
        const QByteArray base = adminBase(host_, adminPort_, dialect);
        AdminSession session(client, dialect, base);
        const Outcome loggedIn = session.login(name, password);
        login_ = loggedIn;
        if (login) *login = loggedIn;
        if (loggedIn != Outcome::Confirmed) return QStringLiteral("error");
        std::optional<QString> result;
        try {
            result = work(client, session, base, dialect);
        } catch (...) {
            result.reset();
        }
        // The accepted login is closed also after a kill or at the limit, in a short time of its own: a
        // killed run (logout, quit) is not held for what is left of its limit.
        const bool killed = kill_ && kill_->load();
        client.setKillFlag(nullptr);
        const CurlClient::Clock::time_point shortBound = CurlClient::Clock::now() + kShortLogout;
        client.setDeadline(killed ? shortBound : std::max(deadline, shortBound));
        session.logout();
        return result ? *result : QStringLiteral("error");
    } catch (...) {
        return QStringLiteral("error");
    }
}

namespace {

// A read's document: the answer (v1) or its "response" (v2); nothing when it is not JSON.
std::optional<Json> documentOf(const CurlClient::Answer& answer, Dialect dialect) {
    const std::optional<Json> parsed = parseBody(answer.body);
    if (!parsed) return std::nullopt;
    if (dialect == Dialect::V1) return *parsed;
    if (!parsed->is_object() || !parsed->contains("response")) return std::nullopt;
    return (*parsed)["response"];
}

// The list of databases in the databases read's document (v1: files.files, v2: databases).
const Json* databaseList(const Json& group, Dialect dialect) {
    if (!group.is_object()) return nullptr;
    const Json* list = nullptr;
    if (dialect == Dialect::V1) {
        if (group.contains("files") && group["files"].is_object() && group["files"].contains("files"))
            list = &group["files"]["files"];
    } else if (group.contains("databases")) {
        list = &group["databases"];
    }
    return list && list->is_array() ? list : nullptr;
}

// A database's member as the console shows it: a string as it is, a whole number without a fraction.
std::optional<QString> listedText(const Json& db, const char* member) {
    if (!db.is_object() || !db.contains(member)) return std::nullopt;
    const Json& v = db[member];
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_number_integer()) return QString::number(v.get<qint64>());
    if (v.is_number_unsigned()) return QString::number(v.get<quint64>());
    if (v.is_number_float() && v.get<double>() == std::floor(v.get<double>()) && std::fabs(v.get<double>()) < 1e15)
        return QString::number(qint64(v.get<double>()));
    return std::nullopt;
}

// Sends the command to each id that `send` holds, in order, while the limits allow; outcomes[i] tells
// what became of ids[i]. True when every one sent was confirmed.
bool sendCommands(CurlClient& client, AdminSession& session, const QByteArray& base, Dialect dialect,
                  const QString& action, const QStringList& ids, const QVector<bool>& send, QVector<Outcome>& outcomes) {
    if (dialect == Dialect::V1)
        client.setContent({}, kJsonType);
    else
        client.setContent(QByteArray::fromStdString(Json{{"status", action.toStdString()}}.dump()), kJsonType);
    bool all = true;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (!send[i]) continue;
        const QString& id = ids[i];
        const CurlClient::Answer answer =
            dialect == Dialect::V1 ? client.send("PUT", base + "databases/" + segment(id) + '/' + segment(action))
                                   : client.send("PATCH", base + "databases/" + segment(id));
        outcomes[i] = session.outcomeOf(answer);
        all = all && outcomes[i] == Outcome::Confirmed;
    }
    return all;
}

}  // namespace

QString FmApiController::actionsFiles(const QString& name, const QString& password, const QString& action,
                                      const QStringList& ids) {
    outcomes_ = QVector<Outcome>(ids.size(), Outcome::NotSent);
    Outcome login = Outcome::NotSent;
    const QString result = inSession(
        name, password,
        [&](CurlClient& client, AdminSession& session, const QByteArray& base, Dialect dialect) -> std::optional<QString> {
            if (!sendCommands(client, session, base, dialect, action, ids, QVector<bool>(ids.size(), true), outcomes_))
                return std::nullopt;
            return QStringLiteral("{}");
        },
        &login);
    // Without an accepted login no command went out; loginOutcome() tells why.
    if (login != Outcome::Confirmed) outcomes_.fill(Outcome::NotSent);
    return result;
}

QString FmApiController::actionsFiles(const QString& name, const QString& password, const QString& action,
                                      const QStringList& ids, const QStringList& filenames, const QStringList& folders,
                                      const StateCheck& allows) {
    outcomes_ = QVector<Outcome>(ids.size(), Outcome::NotSent);
    listed_.clear();
    const QString result = inSession(
        name, password,
        [&](CurlClient& client, AdminSession& session, const QByteArray& base, Dialect dialect) -> std::optional<QString> {
            // The login's body (name and password) never goes out again.
            if (dialect == Dialect::V1) client.setContent({}, kJsonType);
            const CurlClient::Answer answer = client.send("GET", base + "databases");
            if (!session.succeeded(answer)) return std::nullopt;
            const std::optional<Json> document = documentOf(answer, dialect);
            const Json* list = document ? databaseList(*document, dialect) : nullptr;
            if (!list) return std::nullopt;
            QVector<std::optional<QString>> listed(ids.size());
            QVector<bool> send(ids.size(), false);
            for (qsizetype i = 0; i < ids.size(); ++i) {
                for (const Json& db : *list) {
                    if (listedText(db, "id") != ids[i]) continue;
                    // The id now names another file, or a file of that name in another folder: that one is
                    // not what was pressed on.
                    if (listedText(db, "filename") == filenames.value(i) && listedText(db, "folder") == folders.value(i))
                        listed[i] = listedText(db, "status");
                    break;
                }
                send[i] = listed[i] && allows(*listed[i]);
            }
            listed_ = listed;
            const bool all = sendCommands(client, session, base, dialect, action, ids, send, outcomes_);
            if (!all || send.contains(false)) return std::nullopt;
            return QStringLiteral("{}");
        });
    return result;
}

QString FmApiController::changeSettings(const QString& name, const QString& password, const char* path,
                                        const Json& settings) {
    const QByteArray body = QByteArray::fromStdString(settings.dump());
    outcomes_ = {Outcome::NotSent};
    Outcome login = Outcome::NotSent;
    // In v1 the logout goes out with the settings as its content, as the server has always seen it.
    const QString result = inSession(
        name, password,
        [&](CurlClient& client, AdminSession& session, const QByteArray& base, Dialect) -> std::optional<QString> {
            client.setContent(body, kJsonType);
            outcomes_[0] = session.outcomeOf(client.send("PATCH", base + path));
            if (outcomes_[0] != Outcome::Confirmed) return std::nullopt;
            return QStringLiteral("{}");
        },
        &login);
    if (login != Outcome::Confirmed) outcomes_[0] = Outcome::NotSent;
    return result;
}

QString FmApiController::configPhpServer(const QString& name, const QString& password, const Json& settings) {
    return changeSettings(name, password, "php/config", settings);
}

QString FmApiController::configServer(const QString& name, const QString& password, const Json& settings) {
    return changeSettings(name, password, "server/config/general", settings);
}

QString FmApiController::configServerPassword(const QString& name, const QString& password,
                                              const Json& settings) {
    return changeSettings(name, password, "server/config/security", settings);
}

QString FmApiController::configServerXML(const QString& name, const QString& password, const Json& settings) {
    return changeSettings(name, password, "xml/config", settings);
}

namespace {

// Whether the server's list of databases (v1: files.files, v2: databases) writes its folders as the
// server for Linux does.
bool listsLinuxFolders(const Json& group, Dialect dialect) {
    const Json* list = databaseList(group, dialect);
    if (!list) return false;
    for (const Json& db : *list)
        if (db.is_object() && db.contains("folder") && db["folder"].is_string() &&
            Platform::ServerLayout::isLinuxServerPath(QString::fromStdString(db["folder"].get<std::string>())))
            return true;
    return false;
}

// XML publishing came to the server for Linux with 19.6. A 19 whose minor version is not known is
// asked: a refusal tells as much.
bool beforeLinuxXml(int version, int minor) { return version < 19 || (version == 19 && minor >= 0 && minor < 6); }

}  // namespace

QString FmApiController::getConfigAndDatabase(const QString& name, const QString& password) {
    // The status first: what the server says of itself holds also when it answers nothing else.
    static const std::pair<const char*, const char*> kReads[] = {
        {"Status", "server/status"},          {"ConfigGeneral", "server/config/general"},
        {"ConfigSecurity", "server/config/security"}, {"ConfigSchedules", "schedules"},
        {"Database", "databases"},
    };
    const int version = serverVersion();
    const int minor = serverMinorVersion();
    status_.reset();
    return inSession(name, password,
                     [&](CurlClient& client, AdminSession& session, const QByteArray& base,
                         Dialect dialect) -> std::optional<QString> {
                         // The login's body (name and password) never goes out again.
                         if (dialect == Dialect::V1) client.setContent({}, kJsonType);
                         auto document = [&](const CurlClient::Answer& answer) { return documentOf(answer, dialect); };
                         Json combined = Json::object();
                         for (const auto& [member, path] : kReads) {
                             const CurlClient::Answer answer = client.send("GET", base + path);
                             // An answer the server does not mark as a success is no reading of it.
                             if (!session.succeeded(answer)) return std::nullopt;
                             const std::optional<Json> read = document(answer);
                             if (!read) return std::nullopt;
                             combined[member] = *read;
                             if (std::string_view(member) == "Status") status_ = *read;
                         }
                         // A web publishing group the server may lack: a refusal says it has none, and
                         // only a read that got no whole answer fails the call.
                         auto optional = [&](const char* member, const char* path) {
                             const CurlClient::Answer answer = client.send("GET", base + path);
                             if (!answer.transferred) return false;
                             if (session.succeeded(answer)) {
                                 const std::optional<Json> read = document(answer);
                                 if (!read) return false;
                                 combined[member] = *read;
                             }
                             return true;
                         };
                         // The server for Linux has no PHP publishing, and XML publishing only from
                         // 19.6, so it is not asked for what it lacks. A server whose list does not tell
                         // (it lists no database) is asked, and its refusal says the same.
                         const bool linuxServer = listsLinuxFolders(combined["Database"], dialect);
                         const bool xmlLacking = linuxServer && beforeLinuxXml(version, minor);
                         if (!xmlLacking && !optional("ConfigXML", "xml/config")) return std::nullopt;
                         if (!linuxServer && !optional("ConfigPHP", "php/config")) return std::nullopt;
                         return QString::fromStdString(combined.dump());
                     });
}

QString FmApiController::getServerFolder(const QString& name, const QString& password) {
    const QString folder = fetchServerFolder(name, password);
    if (folder != QLatin1String("error")) ServerContext::instance().folderURL = folder;
    return folder;
}

QString FmApiController::fetchServerFolder(const QString& name, const QString& password) {
    untrustedPort_.reset();
    try {
        const std::unique_ptr<CurlClient> owned = newClient();
        CurlClient& client = *owned;
        client.setAbortFlag(abort_);
        client.setKillFlag(kill_);
        client.setDeadline(CurlClient::Clock::now() + std::chrono::seconds(overallSeconds_));
        const QByteArray base = "http://" + host_.toUtf8() + ':' + QByteArray::number(legacyPort_) + "/fmsadminapi/";
        QByteArray nameBytes = name.toUtf8();
        QByteArray passwordBytes = password.toUtf8();
        client.setHeader("x-fms-user-name", nameBytes.toBase64());
        client.setHeader("x-fms-password", passwordBytes.toBase64());
        client.setHeader("x-fms-authentication-type", "1");
        wipeSecret(passwordBytes);

        const CurlClient::Answer auth = client.send("GET", base + "auth");
        if (auth.untrustedListener) untrustedPort_ = UntrustedPort{legacyPort_, auth.listenerOwner};
        const std::optional<Json> login = auth.success2xx() ? parseBody(auth.body) : std::nullopt;
        if (!login || !textIs(*login, "result", "0")) return QStringLiteral("error");
        if (!login->contains("data") || !(*login)["data"].is_object()) return QStringLiteral("error");
        const Json& data = (*login)["data"];
        const std::optional<std::string> key = data.contains("sessionKey") ? asText(data["sessionKey"]) : std::nullopt;
        if (!key || !isPlainToken(*key)) return QStringLiteral("error");
        client.setHeader("x-fms-session-key", QByteArray::fromStdString(*key));

        const CurlClient::Answer configAnswer = client.send("GET", base + "server/config");
        // A refused or failed read is no answer: the standard folder is only for one that lacks the member.
        const std::optional<Json> config = configAnswer.success2xx() ? parseBody(configAnswer.body) : std::nullopt;
        if (!config || !textIs(*config, "result", "0")) return QStringLiteral("error");

        // Only a readable answer that lacks the folder falls back to the standard one.
        QString folder = InstallFolder::standardFolder();
        if (config->contains("config")) {
            const Json& group = (*config)["config"];
            if (!group.is_object()) return QStringLiteral("error");
            if (group.contains("defaultDatabaseFolder")) {
                const Json& value = group["defaultDatabaseFolder"];
                if (!value.is_string()) return QStringLiteral("error");
                folder = InstallFolder::fromDatabaseFolder(QString::fromStdString(value.get<std::string>()));
                if (!InstallFolder::isUsable(folder)) return QStringLiteral("error");
            }
        }
        return folder;
    } catch (...) {
        return QStringLiteral("error");
    }
}

}  // namespace FmServerModule
