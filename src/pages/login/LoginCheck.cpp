/*
 * Runs the server's tool once with the name and password, then flattens its result into the task's
 * report; checkCredentials yields an Outcome, which report turns into a map.
 */
#include "pages/login/LoginCheck.h"

#include "platform/ProcessRunner.h"
#include "server/FmServerController.h"
#include "server/InstallFolder.h"

namespace LoginCheck {

Outcome checkCredentials(const QString& escapedFolder, const QString& name, const QString& password, int timeoutMs) {
    Outcome outcome;
    // Without a usable install folder there is no tool to ask.
    if (!FmServerModule::InstallFolder::isUsable(escapedFolder)) return outcome;
    const Platform::ProcessResult result =
        Platform::runSync(FmServerModule::InstallFolder::fmsadminProgram(escapedFolder),
                          FmServerModule::FmsadminArgs::getServerConfig(name, password), timeoutMs);
    // Kept before the exit check, so a refusal reaches the report even though the login is not
    // accepted.
    outcome.refused = result.finding;
    // A failed or refused run leaves accepted false and both settings unset.
    if (!result.ok()) return outcome;
    outcome.accepted = true;
    const QString output = QString::fromUtf8(result.output);
    outcome.LogSize = FmServerModule::cutSetting(output, QStringLiteral("LogSize = "));
    outcome.StatsInterval = FmServerModule::cutSetting(output, QStringLiteral("StatsInterval = "));
    return outcome;
}

QVariantMap report(const Outcome& outcome) {
    QVariantMap r;
    // Always present, so the page's handler always decides between accepting and showing an error.
    r.insert(QStringLiteral("UIProgress"), outcome.accepted ? 1 : 0);
    if (outcome.LogSize) r.insert(QStringLiteral("LogSize"), *outcome.LogSize);
    if (outcome.StatsInterval) r.insert(QStringLiteral("StatsInterval"), *outcome.StatsInterval);
    if (!outcome.refused.isEmpty()) r.insert(QStringLiteral("toolRefused"), outcome.refused);
    return r;
}

}  // namespace LoginCheck
