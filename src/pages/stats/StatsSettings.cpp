// The dashboard page's statistics settings: the interval, the log size and the two statistics switches,
// each sent by the server's tool, and the attempts that make a missing Stats.log appear.
#include "pages/stats/CTN_StatsModel.h"

#include "platform/ProcessRunner.h"
#include "server/FmServerController.h"
#include "server/InstallFolder.h"
#include "server/PreferencesModule.h"
#include "server/ServerContext.h"
#include "ui/Extensions.h"
#include "ui/SwitchBtn.h"

#include <QComboBox>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <optional>

namespace {

constexpr int kMissingLogAttempts = 5;

// Whether the server logs its statistics, as GET SERVERCONFIG reports it; nothing when it does not say.
std::optional<bool> reportedLogging(int exitCode, const QByteArray& output) {
    if (exitCode != 0) return std::nullopt;
    const std::optional<QString> value =
        FmServerModule::settingText(QString::fromUtf8(output), QStringLiteral("ServerStatistics = "));
    if (!value) return std::nullopt;
    const QString v = value->trimmed().toLower();
    if (v == QLatin1String("on")) return true;
    if (v == QLatin1String("off")) return false;
    return std::nullopt;
}

}  // namespace

// The leading whole number of a text; 0 when it has none.
int CTN_StatsModel::leadingNumber(const QString& text) {
    int n = 0;
    for (const QChar c : text) {
        if (!c.isDigit()) break;
        n = n * 10 + c.digitValue();
        if (n > 1000000) break;
    }
    return n;
}

// ---- statistics settings ------------------------------------------------------------------------------

void CTN_StatsModel::showError() {
    auto* box = new QMessageBox(QMessageBox::NoIcon, QString(), QStringLiteral("error"), QMessageBox::Ok, this);
    box->setObjectName("StatsErrorMessage");
    box->setWindowModality(Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    emit settingRefused();
}

CTN_StatsModel::ToolRun CTN_StatsModel::makeToolRun(const char* name,
                                                    void (CTN_StatsModel::*completed)(int, const QByteArray&)) {
    ToolRun run;
    run.shell = new Platform::AsyncProcess(this);
    run.shell->setObjectName(name);
    run.limit = new QTimer(this);
    run.limit->setSingleShot(true);
    Platform::AsyncProcess* shell = run.shell;
    QTimer* limit = run.limit;
    connect(shell, &Platform::AsyncProcess::completed, this,
            [this, limit, completed](int exitCode, const QByteArray& output) {
                limit->stop();
                (this->*completed)(exitCode, output);
            });
    // A killed tool ends as a failure: the command counts as refused.
    connect(limit, &QTimer::timeout, shell, [shell] { shell->kill(); });
    return run;
}

bool CTN_StatsModel::startTool(ToolRun& run, int sent, const QStringList& args) {
    const QString folder = FmServerModule::ServerContext::instance().folderURL;
    // Before a login has learnt the install folder there is no tool to run.
    if (!FmServerStats || !FmServerModule::InstallFolder::isUsable(folder)) return false;
    if (!run.shell->start(FmServerModule::InstallFolder::fmsadminProgram(folder), args)) return false;
    run.sent = sent;
    run.session = session_;
    run.limit->start(FmServerStats->timeoutMs());
    return true;
}

bool CTN_StatsModel::sendSetting(ToolRun& run, QComboBox* popup, const QStringList& args) {
    if (!startTool(run, popup->currentIndex(), args)) return false;
    popup->setEnabled(false);
    return true;
}

void CTN_StatsModel::putBack(QComboBox* popup, int row) {
    const QSignalBlocker quiet(popup);
    popup->setCurrentIndex(row);
}

void CTN_StatsModel::applyInterval(const QString& text) {
    if (const int seconds = leadingNumber(text); seconds > 0) TIMER_ServerStats->setInterval(seconds * 1000);
}

void CTN_StatsModel::PM_statsInterval_Change() {
    const QString text = PM_statsInterval->currentText();
    if (!dashboardShown()) {
        intervalRow_ = PM_statsInterval->currentIndex();
        applyInterval(text);
        return;
    }
    // While the popup waits only a program can change it: it goes on showing the value on its way.
    if (intervalRun_.shell->isRunning()) {
        putBack(PM_statsInterval, intervalRun_.sent);
        return;
    }
    if (!FmServerStats) {
        putBack(PM_statsInterval, intervalRow_);
        return;
    }
    if (!sendSetting(intervalRun_, PM_statsInterval,
                     FmServerModule::FmsadminArgs::statsInterval(text, FmServerStats->username,
                                                                 FmServerStats->password))) {
        putBack(PM_statsInterval, intervalRow_);
        showError();
    }
}

void CTN_StatsModel::PM_statsInterval_Completed(int exitCode, const QByteArray&) {
    PM_statsInterval->setEnabled(true);
    if (intervalRun_.session != session_) return;
    if (exitCode != 0) {
        // Refused: the popup shows what the server keeps, and nothing else changes.
        putBack(PM_statsInterval, intervalRow_);
        showError();
        return;
    }
    intervalRow_ = intervalRun_.sent;
    const QString text = PM_statsInterval->itemText(intervalRow_);
    PreferencesModule::Preferences().Set(QStringLiteral("statsinterval"), text);
    applyInterval(text);
}

void CTN_StatsModel::PM_statsMaxLogSize_Change() {
    if (!dashboardShown()) {
        logSizeRow_ = PM_statsMaxLogSize->currentIndex();
        return;
    }
    if (logSizeRun_.shell->isRunning()) {
        putBack(PM_statsMaxLogSize, logSizeRun_.sent);
        return;
    }
    if (!FmServerStats) {
        putBack(PM_statsMaxLogSize, logSizeRow_);
        return;
    }
    if (!sendSetting(logSizeRun_, PM_statsMaxLogSize,
                     FmServerModule::FmsadminArgs::logSize(PM_statsMaxLogSize->currentText(), FmServerStats->username,
                                                           FmServerStats->password))) {
        putBack(PM_statsMaxLogSize, logSizeRow_);
        showError();
    }
}

void CTN_StatsModel::PM_statsMaxLogSize_Completed(int exitCode, const QByteArray&) {
    PM_statsMaxLogSize->setEnabled(true);
    if (logSizeRun_.session != session_) return;
    if (exitCode != 0) {
        putBack(PM_statsMaxLogSize, logSizeRow_);
        showError();
        return;
    }
    logSizeRow_ = logSizeRun_.sent;
    PreferencesModule::Preferences().Set(QStringLiteral("maxlogsize"), PM_statsMaxLogSize->itemText(logSizeRow_));
}

void CTN_StatsModel::SW_setServerStats_change() {
    const bool chosen = SW_setServerStats->value;
    // While a logging command runs or waits, the switch waits disabled: only a program can change it, and
    // that change is refused.
    if (!FmServerStats || serverStatsRun_.shell->isRunning()) {
        SW_setServerStats->setValue(!chosen, false);
        return;
    }
    startServerStats(StatsStep::Switch, chosen);
}

void CTN_StatsModel::startServerStats(StatsStep step, bool on) {
    serverStatsStep_ = step;
    serverStatsFilling_ = missingLog_.filling;
    SW_setServerStats->setEnabled(false);
    if (!FmServerStats ||
        !startTool(serverStatsRun_, on,
                   FmServerModule::FmsadminArgs::serverStats(on, FmServerStats->username, FmServerStats->password))) {
        // No tool to run: a refusal, at once.
        serverStatsRun_.sent = on;
        serverStatsEnded(-1, true);
    }
}

void CTN_StatsModel::SW_setServerStats_Completed(int exitCode, const QByteArray& output) {
    serverStatsEnded(exitCode, serverStatsRun_.session == session_, output);
}

void CTN_StatsModel::serverStatsRefused(bool fallback) {
    // A refused command need not have left logging as it was before, nor as asked: the server says.
    reportWaits_ = true;
    reportFallback_ = fallback;
    showError();
}

void CTN_StatsModel::startServerStatsReport() {
    serverStatsStep_ = StatsStep::Report;
    SW_setServerStats->setEnabled(false);
    if (!FmServerStats ||
        !startTool(serverStatsRun_, -1,
                   FmServerModule::FmsadminArgs::getServerConfig(FmServerStats->username, FmServerStats->password)))
        serverStatsEnded(-1, true);
}

void CTN_StatsModel::serverStatsEnded(int exitCode, bool current, const QByteArray& output) {
    checkMissingLog();
    const bool attempt = missingLog_.active && serverStatsFilling_ == missingLog_.filling;
    switch (serverStatsStep_) {
    case StatsStep::Switch:
        // Refused: the switch waits for the server's report, or goes back to the state before.
        if (current && exitCode != 0) serverStatsRefused(!serverStatsRun_.sent);
        break;
    case StatsStep::Login:
        if (current && exitCode == 0) SW_setServerStats->setValue(true, false);
        if (current && exitCode != 0) serverStatsRefused(false);
        break;
    case StatsStep::Report:
        if (current) SW_setServerStats->setValue(reportedLogging(exitCode, output).value_or(reportFallback_), false);
        break;
    case StatsStep::AttemptOff:
        // The switch shows what a taken command left, also that of an attempt no longer needed.
        if (current && exitCode == 0) SW_setServerStats->setValue(false, false);
        // Whatever the outcome, logging goes on again.
        if (attempt) missingLog_.onNext = true;
        break;
    case StatsStep::AttemptOn:
        if (current && exitCode == 0) SW_setServerStats->setValue(true, false);
        if (attempt) {
            missingLog_.onNext = false;
            ++missingLog_.attempts;
            if (QFile::exists(missingLog_.path) || missingLog_.attempts >= kMissingLogAttempts) endMissingLog();
        }
        break;
    }
    serverStatsNext();
}

void CTN_StatsModel::checkMissingLog() {
    if (!missingLog_.active) return;
    // Pages created again have a filling of their own; after a logout nothing more is sent.
    if (dashboardBuild_ != missingLog_.build)
        missingLog_.active = false;
    else if (missingLog_.session != session_ || !FmServerStats)
        endMissingLog();
}

void CTN_StatsModel::serverStatsNext() {
    if (serverStatsRun_.shell->isRunning()) return;
    checkMissingLog();
    if (reportWaits_) {
        reportWaits_ = false;
        startServerStatsReport();
        return;
    }
    if (loginEnableWaits_) {
        loginEnableWaits_ = false;
        startServerStats(StatsStep::Login, true);
        return;
    }
    if (missingLog_.active) {
        startServerStats(missingLog_.onNext ? StatsStep::AttemptOn : StatsStep::AttemptOff, missingLog_.onNext);
        return;
    }
    SW_setServerStats->setEnabled(true);
}

void CTN_StatsModel::SW_setTopCallStats_change() {
    const bool chosen = SW_setTopCallStats->value;
    if (!FmServerStats || topCallRun_.shell->isRunning()) {
        SW_setTopCallStats->setValue(!chosen, false);
        return;
    }
    if (!startTool(topCallRun_, chosen,
                   FmServerModule::FmsadminArgs::topCallStats(chosen, FmServerStats->username,
                                                              FmServerStats->password))) {
        SW_setTopCallStats->setValue(!chosen, false);
        return;
    }
    SW_setTopCallStats->setEnabled(false);
}

void CTN_StatsModel::SW_setTopCallStats_Completed(int exitCode, const QByteArray&) {
    SW_setTopCallStats->setEnabled(true);
    if (topCallRun_.session != session_) return;
    if (exitCode != 0) SW_setTopCallStats->setValue(!topCallRun_.sent, false);
}
