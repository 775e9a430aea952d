#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// The administrator's credentials and the runner of the server's command-line tool. Each runner
// starts the tool under ServerContext::folderURL as a program with an argument list (never a shell)
// and answers true exactly when it ended with exit code 0 within the time-out.
namespace FmServerModule {

// The tool's argument lists: the words the tool's documented command lines consist of.
namespace FmsadminArgs {
QStringList getServerConfig(const QString& name, const QString& password);
QStringList serverStats(bool on, const QString& name, const QString& password);
QStringList topCallStats(bool on, const QString& name, const QString& password);
QStringList statsInterval(const QString& value, const QString& name, const QString& password);
QStringList logSize(const QString& value, const QString& name, const QString& password);
// No files gives a final empty argument: the tool is handed an empty name, as it always was.
QStringList verify(const QStringList& files, const QString& name, const QString& password);
}  // namespace FmsadminArgs

// The text on the first line that starts with marker ("ServerStatistics = "), up to the line's end or
// a "[", without the blanks around it; nothing when no line starts so or nothing stands there.
std::optional<QString> settingText(const QString& output, const QString& marker);
// The same, only when it is a whole number ("LogSize = ").
std::optional<QString> cutSetting(const QString& output, const QString& marker);

class FmServerController {
public:
    static constexpr int kDefaultTimeoutMs = 20000;

    // The flag and the extra text are accepted for the callers' sake and change nothing.
    FmServerController(const QString& name, const QString& password, bool flag = true, const QString& extra = {},
                       int timeoutMs = kDefaultTimeoutMs);
    FmServerController(const FmServerController&) = default;
    FmServerController& operator=(const FmServerController&) = default;
    ~FmServerController();

    QString username;
    QString password;
    QString LogSize;        // as the last successful checkCredentials cut it; empty before
    QString StatsInterval;  // likewise

    void setCredentials(const QString& name, const QString& password, bool flag = true, const QString& extra = {});

    // GET SERVERCONFIG; on success also reads LogSize and StatsInterval from the output.
    bool checkCredentials();
    // The same command without reading the output.
    bool getServerConfig();
    bool setServerStats(bool on);
    bool setTopCallStats(bool on);
    bool setServerStatsInterval(const QString& value);
    bool setServerStatsMaxLog(const QString& value);
    bool verifyDatabase(const QStringList& files);

    // The merged output of the last command (never holds the password unless the tool echoed it).
    QString lastOutput() const { return lastOutput_; }
    int timeoutMs() const { return timeoutMs_; }
    void setTimeoutMs(int ms) { timeoutMs_ = ms; }

private:
    bool run(const QStringList& args, QString* output = nullptr);

    int timeoutMs_;
    QString lastOutput_;
};

}  // namespace FmServerModule
