#pragma once
#include <QString>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

// The client of the local server's Admin API (v1 for server version 17, v2 for 18 and later) and of
// its older admin API. Each call logs in afresh, works, logs out and returns a text:
//   "error"         the login was refused, or a request of the call failed;
//   "{}"            a command or settings change went through (getConfigAndDatabase: its JSON text);
//   ""              the server's version (ServerContext::FMVersion) has no Admin API; nothing sent.
// Calls block their thread (one request after another, each given up after timeoutSeconds without a
// byte; the whole exchange, logout included, after overallSeconds or at the owner's deadline, whichever
// comes first, but for a short logout) and never throw. Host, ports and time-outs are parameters so
// tests can aim at a simulator.
namespace FmServerModule {

class CurlClient;

// What became of one command or settings change: the server confirmed it, the server answered without
// its success (refused), it went out and no whole answer came back (the server may have carried it out),
// or it never went out.
enum class Outcome { Confirmed, Refused, NoAnswer, NotSent };

class FmApiController {
public:
    explicit FmApiController(QString host = QStringLiteral("127.0.0.1"), int adminPort = 16001,
                             int legacyPort = 16002, int timeoutSeconds = 10, int overallSeconds = 60);
    virtual ~FmApiController();

    // The server's major version for every later call, instead of ServerContext's: a call made off
    // the main thread works on a copy taken on it. `minor` is the number after its point (-1 unknown).
    void setServerVersion(int version, int minor = -1) {
        version_ = version;
        minor_ = minor;
    }
    // Once the flag is set, every request ends at once (the owner is shutting down).
    void setAbortFlag(std::shared_ptr<const std::atomic<bool>> flag) { abort_ = std::move(flag); }
    // Once the flag is set (the run was killed), the request under way ends at once and no other
    // request of the call is sent, but for a short logout when the login had been accepted.
    void setKillFlag(std::shared_ptr<const std::atomic<bool>> flag) { kill_ = std::move(flag); }
    // One limit for every later call together (a press's own calls and the refresh after them): no
    // request goes on past it, and none starts after it, but for the short logout of an accepted login.
    using Clock = std::chrono::steady_clock;
    void setDeadline(std::optional<Clock::time_point> deadline) { deadline_ = deadline; }
    // How each call makes its HTTP client (time-outs in seconds: stall, overall); by default one on
    // libcurl. The fuzzer hands in one that answers with its input.
    using ClientMaker = std::function<std::unique_ptr<CurlClient>(int stallSeconds, int overallSeconds)>;
    void setClientMaker(ClientMaker maker) { makeClient_ = std::move(maker); }

    // What a logout may take once the exchange was killed or its limit spent: the server forgets the login.
    static constexpr std::chrono::milliseconds kShortLogout{2000};
    // What a killed call may still take: its request ends within a moment, then an accepted login is
    // closed within kShortLogout. An owner that waits for a killed call waits this long.
    static constexpr std::chrono::milliseconds kKilledCallBound = kShortLogout + std::chrono::milliseconds(1000);

    // Opens, closes, pauses or resumes databases: action is "open"/"close"/"pause"/"resume" for
    // version 17, "OPENED"/"CLOSED"/"PAUSED"/"RESUMED" for later ones. Every ID is sent, also after
    // one failed, while the limits allow; "error" when any was not confirmed. outcomes() then holds each
    // ID's, in order (none sent when the login was not accepted; loginOutcome() says why).
    virtual QString actionsFiles(const QString& name, const QString& password, const QString& action,
                                 const QStringList& ids);
    // The same for databases taken as id, file name and folder (as the list writes it), checked first: in
    // the same session the server's list of databases is read, and the command goes only to an id that the
    // list still gives the same file name in the same folder, in a state that `allows` accepts. The server
    // may number its files afresh, so an id alone could name another database by now, and a file name
    // alone a file of that name in another folder. listed() then holds what the list said of each target
    // (its status; none when the id is gone or names another file); it is empty when the list could not
    // be read, and then nothing was sent. The result is "{}" only when every target was confirmed.
    using StateCheck = std::function<bool(const QString& status)>;
    QString actionsFiles(const QString& name, const QString& password, const QString& action, const QStringList& ids,
                         const QStringList& filenames, const QStringList& folders, const StateCheck& allows);
    const QVector<std::optional<QString>>& listed() const { return listed_; }

    // Settings changes (PHP, general, security, XML); the object's members go out unchanged. outcomes()
    // then holds the change's one outcome (not sent when the login was not accepted).
    virtual QString configPhpServer(const QString& name, const QString& password,
                                    const nlohmann::ordered_json& settings);
    virtual QString configServer(const QString& name, const QString& password,
                                 const nlohmann::ordered_json& settings);
    virtual QString configServerPassword(const QString& name, const QString& password,
                                         const nlohmann::ordered_json& settings);
    virtual QString configServerXML(const QString& name, const QString& password,
                                    const nlohmann::ordered_json& settings);

    // One compact JSON object with the members Status, ConfigGeneral, ConfigSecurity, ConfigSchedules,
    // Database, ConfigXML and ConfigPHP: each read's answer (v1) or its "response" (v2). A read counts
    // only with a 2xx status and the dialect's success marker; any other makes the call "error". The
    // status is read first and on its own: a stopped server may answer nothing else, and its status
    // stays in lastStatus() whatever the later reads do. The web publishing groups are read last, and
    // only from a server that may have them: a server whose databases lie in the Linux server's folders
    // ("filelinux:") is not asked for PHP, nor for XML before 19.6. A refusal of either read leaves its
    // member out; only no answer at all makes it "error".
    virtual QString getConfigAndDatabase(const QString& name, const QString& password);
    // After getConfigAndDatabase: the Status document it read (what the Status member holds), also when a
    // later read failed the call; nothing when the status itself could not be read.
    const std::optional<nlohmann::ordered_json>& lastStatus() const { return status_; }

    // Logs in to the older admin API and sets ServerContext::folderURL from the server's default
    // database folder. Returns the new folder, or "error" with the folder left unchanged.
    virtual QString getServerFolder(const QString& name, const QString& password);
    // The same exchange, storing nothing, so it can run off the main thread: the folder, or "error".
    QString fetchServerFolder(const QString& name, const QString& password);

    // After fetchServerFolder: the older admin API's port was held by an account the console does not
    // trust with credentials (named here when known), so nothing was sent to it.
    struct UntrustedPort {
        int port = 0;
        std::optional<uint> owner;
    };
    std::optional<UntrustedPort> untrustedPort() const { return untrustedPort_; }

    // What became of each request of the last command or settings change.
    const QVector<Outcome>& outcomes() const { return outcomes_; }
    // What became of the last call's login (not sent when the call sent nothing).
    Outcome loginOutcome() const { return login_; }

private:
    // `login`, when given, receives what became of the login.
    template <typename Work>
    QString inSession(const QString& name, const QString& password, Work work, Outcome* login = nullptr);
    QString changeSettings(const QString& name, const QString& password, const char* path,
                           const nlohmann::ordered_json& settings);
    std::unique_ptr<CurlClient> newClient() const;

    QString host_;
    int adminPort_;
    int legacyPort_;
    int serverVersion() const;
    int serverMinorVersion() const;

    int timeoutSeconds_;
    int overallSeconds_;
    std::optional<int> version_;
    int minor_ = -1;
    std::shared_ptr<const std::atomic<bool>> abort_;
    std::shared_ptr<const std::atomic<bool>> kill_;
    std::optional<Clock::time_point> deadline_;
    QVector<Outcome> outcomes_;
    QVector<std::optional<QString>> listed_;
    Outcome login_ = Outcome::NotSent;
    ClientMaker makeClient_;
    std::optional<UntrustedPort> untrustedPort_;
    std::optional<nlohmann::ordered_json> status_;
};

}  // namespace FmServerModule
