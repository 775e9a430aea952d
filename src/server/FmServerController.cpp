/*
 * Builds argument lists for the server's command-line tool and runs them with the stored
 * administrator credentials. Each public command method passes one FmsadminArgs list to run, which
 * checks the install folder from ServerContext, starts the tool synchronously and records its
 * output. checkCredentials also parses that output with cutSetting to refresh LogSize and
 * StatsInterval. settingText and cutSetting are pure text helpers with no shared state.
 */
#include "server/FmServerController.h"

#include "platform/ProcessRunner.h"
#include "server/CurlClient.h"
#include "server/InstallFolder.h"
#include "server/ServerContext.h"

namespace FmServerModule {

namespace FmsadminArgs {

namespace {
// Credentials always follow the command words, e.g. getServerConfig("admin", "pw") gives GET
// SERVERCONFIG -u admin -p pw.
QStringList withCredentials(QStringList words, const QString& name, const QString& password) {
    words << QStringLiteral("-u") << name << QStringLiteral("-p") << password;
    return words;
}
QString onOff(bool on) { return on ? QStringLiteral("enable") : QStringLiteral("disable"); }
}  // namespace

QStringList getServerConfig(const QString& name, const QString& password) {
    return withCredentials({QStringLiteral("GET"), QStringLiteral("SERVERCONFIG")}, name, password);
}

QStringList serverStats(bool on, const QString& name, const QString& password) {
    return withCredentials({onOff(on), QStringLiteral("SERVERSTATS")}, name, password);
}

QStringList topCallStats(bool on, const QString& name, const QString& password) {
    return withCredentials({onOff(on), QStringLiteral("TOPCALLSTATS")}, name, password);
}

QStringList statsInterval(const QString& value, const QString& name, const QString& password) {
    return withCredentials({QStringLiteral("set"), QStringLiteral("serverconfig"), QStringLiteral("statsinterval=") + value},
                           name, password);
}

QStringList logSize(const QString& value, const QString& name, const QString& password) {
    return withCredentials({QStringLiteral("set"), QStringLiteral("serverconfig"), QStringLiteral("LOGSIZE=") + value},
                           name, password);
}

QStringList verify(const QStringList& files, const QString& name, const QString& password) {
    QStringList args = withCredentials({QStringLiteral("VERIFY"), QStringLiteral("-y")}, name, password);
    // An empty list still yields one trailing empty argument, so the argument count is never just
    // the credentials.
    if (files.isEmpty())
        args << QString();
    else
        args << files;
    return args;
}

}  // namespace FmsadminArgs

std::optional<QString> settingText(const QString& output, const QString& marker) {
    // The first line that starts with the setting's name: a longer name ending in it is another setting.
    for (QStringView line : QStringView(output).split(QLatin1Char('\n'))) {
        if (!line.startsWith(marker)) continue;
        QStringView value = line.mid(marker.size());
        // Trace: the line "LogSize = 40 [x]" becomes "40 [x]" after the marker, "40 " after the
        // cut at "[", and "40" once trimmed.
        if (const qsizetype bracket = value.indexOf(QLatin1Char('[')); bracket >= 0) value = value.left(bracket);
        value = value.trimmed();
        // Only the first matching line counts: if its value is empty, later lines with the same
        // marker are not tried.
        if (value.isEmpty()) return std::nullopt;
        return value.toString();
    }
    return std::nullopt;
}

std::optional<QString> cutSetting(const QString& output, const QString& marker) {
    const std::optional<QString> value = settingText(output, marker);
    if (!value) return std::nullopt;
    // Only ASCII digits pass, so a sign, decimal point or inner blank rejects the value; an empty
    // value never reaches here.
    for (const QChar c : *value)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    return value;
}

FmServerController::FmServerController(const QString& name, const QString& password, bool, const QString&,
                                       int timeoutMs)
    : username(name), password(password), timeoutMs_(timeoutMs) {}

// The password is wiped on destruction, and setCredentials wipes the old one before replacing it.
FmServerController::~FmServerController() { wipeSecret(password); }

void FmServerController::setCredentials(const QString& name, const QString& newPassword, bool, const QString&) {
    username = name;
    wipeSecret(password);
    password = newPassword;
}

bool FmServerController::run(const QStringList& args, QString* output) {
    const QString folder = ServerContext::instance().folderURL;
    // Clearing first means a refused folder leaves lastOutput empty rather than showing the
    // previous command's text.
    lastOutput_.clear();
    // Before a login has learnt the install folder there is no tool to run, and a relative path would
    // run whatever lies in the working folder.
    if (!InstallFolder::isUsable(folder)) return false;
    const Platform::ProcessResult result =
        Platform::runSync(InstallFolder::fmsadminProgram(folder), args, timeoutMs_);
    // The output is kept even on a non-zero exit code, so callers can read the tool's message
    // after a failure.
    lastOutput_ = QString::fromUtf8(result.output);
    if (output) *output = lastOutput_;
    // Success depends on the exit code alone, not on anything in the output.
    return result.exitCode == 0;
}

bool FmServerController::checkCredentials() {
    QString output;
    // Settings are parsed only after a successful run, so a failed login leaves LogSize and
    // StatsInterval untouched.
    if (!run(FmsadminArgs::getServerConfig(username, password), &output)) return false;
    // A missing marker leaves its value as it was.
    if (auto value = cutSetting(output, QStringLiteral("LogSize = "))) LogSize = *value;
    if (auto value = cutSetting(output, QStringLiteral("StatsInterval = "))) StatsInterval = *value;
    return true;
}

// Same command as checkCredentials, but the cached settings stay as they are.
bool FmServerController::getServerConfig() { return run(FmsadminArgs::getServerConfig(username, password)); }

bool FmServerController::setServerStats(bool on) { return run(FmsadminArgs::serverStats(on, username, password)); }

bool FmServerController::setTopCallStats(bool on) { return run(FmsadminArgs::topCallStats(on, username, password)); }

bool FmServerController::setServerStatsInterval(const QString& value) {
    return run(FmsadminArgs::statsInterval(value, username, password));
}

bool FmServerController::setServerStatsMaxLog(const QString& value) {
    return run(FmsadminArgs::logSize(value, username, password));
}

bool FmServerController::verifyDatabase(const QStringList& files) {
    return run(FmsadminArgs::verify(files, username, password));
}

}  // namespace FmServerModule
