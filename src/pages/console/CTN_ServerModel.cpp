#include "pages/console/CTN_ServerModel.h"

#include "pages/console/ConsoleCommands.h"
#include "pages/console/ConsoleDatabases.h"
#include "pages/console/ConsoleLogic.h"
#include "pages/console/ConsoleSettings.h"
#include "server/FmApiController.h"
#include "server/ServerContext.h"
#include "ui/AppContext.h"
#include "ui/Canvas.h"
#include "ui/Loader.h"
#include "ui/OutsideText.h"
#include "ui/Task.h"

#include <QMessageBox>
#include <QResizeEvent>
#include <QTableWidget>
#include <QWebEnginePage>

#include <algorithm>
#include <utility>
#include <variant>

using namespace ServerConsole;

namespace {

constexpr int kAdminTimeoutSeconds = 10;
constexpr int kLoaderSize = 80;

int serverVersion() { return FmServerModule::ServerContext::instance().FMVersion; }
int serverMinorVersion() { return FmServerModule::ServerContext::instance().FMMinorVersion; }

std::chrono::milliseconds& exchangeLimit() {
    static std::chrono::milliseconds limit = CTN_ServerModel::kExchangeLimit;
    return limit;
}

using FmServerModule::Outcome;

// The outcomes a run reports, read back on the main thread.
QVector<PressItem> pressItems(const QVariant& reported) {
    QVector<PressItem> items;
    for (const QVariant& entry : reported.toList()) {
        const QVariantMap item = entry.toMap();
        items.push_back({item.value(QStringLiteral("name")).toString(),
                         Outcome(item.value(QStringLiteral("outcome")).toInt()),
                         item.value(QStringLiteral("refusal")).toString(),
                         item.value(QStringLiteral("loginRefused")).toBool()});
    }
    return items;
}

QVariantMap reportedItem(const QString& name, Outcome outcome, const QString& refusal, Outcome login) {
    return {{QStringLiteral("name"), name},
            {QStringLiteral("outcome"), int(outcome)},
            {QStringLiteral("refusal"), refusal},
            {QStringLiteral("loginRefused"), login == Outcome::Refused}};
}

// What the server's list, read before the command went out, said of a target it was not sent to.
const QString kCheck = QStringLiteral("check");
const QString kUnlisted = QStringLiteral("unlisted");  // its id is gone, or names another file or folder
const QString kMoved = QStringLiteral("moved");        // its state does not take the command
const QString kUnread = QStringLiteral("unread");      // the list could not be read

// A target the check kept back, named as the list shows it: two files of one name may lie in two folders.
QString keptBackName(const QString& filename, const QString& folderCell) {
    const QString folder = folderName(folderCell);
    return folder.isEmpty() ? filename : QStringLiteral("%1 in %2").arg(filename, folder);
}

QString commandUnreadText() {
    return QStringLiteral("The command was not sent: the server's databases could not be read.");
}
QString changesUnreadText() {
    return QStringLiteral("The changes were not sent: the server's settings could not be read.");
}

}  // namespace

CTN_ServerModel::CTN_ServerModel(AppContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    resize(kDesignWidth, kDesignHeight);
    setAutoFillBackground(false);

    // In this order, so that a later panel lies above an earlier one.
    databases = new ConsoleDatabases(*this);
    settings = new ConsoleSettings(*this);
    commands = new ConsoleCommands(*this, *databases);
    connect(databases, &ConsoleDatabases::selectionChanged, commands, &ConsoleCommands::selectionChanged);

    Loader1 = new Loader(this);
    Loader1->setObjectName("Loader1");
    Loader1->resize(kLoaderSize, kLoaderSize);
    Loader1->quorvel = true;
    Loader1->hide();
    // Its web view is set up before the window first shows (a later set-up replaces the native window).
    Loader1->page()->runJavaScript(QString());
    placeLoader();

    Admin_Task = new Task(this);
    Admin_Task->setObjectName("Admin_Task");
    // At quit a killed exchange still closes its login: its thread is waited for that long, not left behind.
    Admin_Task->setEndWait(int(FmServerModule::FmApiController::kKilledCallBound.count()));
    Admin_Task->onRun = [](TaskContext& ctx) { Admin_Task_Run(ctx); };
    connect(Admin_Task, &Task::UpdateUI, this, &CTN_ServerModel::Admin_Task_UpdateUI);
}

bool CTN_ServerModel::credentials(QString& name, QString& password) const {
    const std::optional<AppContext::Credentials> login = context_.currentCredentials();
    if (!login) return false;
    name = login->username;
    password = login->password;
    return true;
}

void CTN_ServerModel::showMessage(const char* objectName, const QString& text, std::function<void()> then) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, this);
    box->setObjectName(objectName);
    // The tool's output is shown as it is: text in angle brackets is no markup.
    OutsideText::plain(box);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (then) connect(box, &QMessageBox::finished, this, [then] { then(); });
    box->show();
    emit messageShown(QString::fromLatin1(objectName), text);
}

void CTN_ServerModel::showMessages(std::vector<Message> messages, std::function<void()> then) {
    if (messages.empty()) {
        if (then) then();
        return;
    }
    const Message first = messages.front();
    messages.erase(messages.begin());
    showMessage(first.objectName, first.text, [this, messages, then] { showMessages(messages, then); });
}

QString CTN_ServerModel::refreshErrorText(int version) {
    return version == 17 ? QStringLiteral("The ADMIN APIs are no longer available for FileMaker Server 17.")
                         : QStringLiteral("Error with ADMIN API Communication");
}

QString CTN_ServerModel::notReadAgainText() {
    return QStringLiteral("The page could not be read again: the time limit was spent.");
}

QString CTN_ServerModel::databaseCommandErrorText(const QStringList& refusedNames) {
    if (refusedNames.isEmpty()) return QStringLiteral("unknow error");
    QVector<PressItem> items;
    for (const QString& name : refusedNames) items.push_back({name, Outcome::Refused, QStringLiteral("unknow error")});
    return pressMessage(items, true, std::nullopt);
}

void CTN_ServerModel::setExchangeLimitForTests(std::chrono::milliseconds limit) {
    exchangeLimit() = limit.count() > 0 ? limit : kExchangeLimit;
}

void CTN_ServerModel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeLoader();
}

// Centred over the databases list, which fills the databases panel below its 50-pixel header band.
void CTN_ServerModel::placeLoader() {
    const QRect panel = databases->CNV_BackgroundDatabase->geometry();
    const QPoint centre(panel.left() + panel.width() / 2, panel.top() + 50 + (panel.height() - 50) / 2);
    Loader1->move(centre - QPoint(kLoaderSize / 2, kLoaderSize / 2));
}

void CTN_ServerModel::askRestart() {
    auto* box = new QMessageBox(QMessageBox::Question, QString(),
                                QStringLiteral("Do you want to restart FileMaker Server now ?"),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName("RestartQuestion");
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this](int result) {
        if (result != QMessageBox::Yes) return;
        if (!commands->restartServer())
            showMessage("RestartRefusedMessage",
                        QStringLiteral("The server cannot be restarted now: another server command is running."));
    });
    box->show();
    emit messageShown(QStringLiteral("RestartQuestion"), box->text());
}

QVariantMap CTN_ServerModel::runInputs(const QString& kind, const QString& name, const QString& password) const {
    return {{QStringLiteral("kind"), kind},
            {QStringLiteral("name"), name},
            {QStringLiteral("password"), password},
            {QStringLiteral("version"), serverVersion()},
            {QStringLiteral("minorVersion"), serverMinorVersion()},
            {QStringLiteral("limitMs"), qint64(exchangeLimit().count())},
            {QStringLiteral("adminPort"), context_.adminPort},
            {QStringLiteral("legacyPort"), context_.legacyPort}};
}

void CTN_ServerModel::startRun(Run kind, QVariantMap inputs) {
    inputs[QStringLiteral("run")] = ++runNumber_;
    run_ = kind;
    placeLoader();
    Loader1->show();
    Loader1->raise();
    // A refresh still under way is replaced: its report will not reach the page.
    Admin_Task->Run(inputs);
}

void CTN_ServerModel::Admin_Task_Run(TaskContext& ctx) {
    const QVariantMap& in = ctx.inputs();
    const QString kind = in.value(QStringLiteral("kind")).toString();
    const QString name = in.value(QStringLiteral("name")).toString();
    const QString password = in.value(QStringLiteral("password")).toString();
    const int version = in.value(QStringLiteral("version")).toInt();
    FmServerModule::FmApiController api(QStringLiteral("127.0.0.1"), in.value(QStringLiteral("adminPort")).toInt(),
                                        in.value(QStringLiteral("legacyPort")).toInt(), kAdminTimeoutSeconds);
    api.setServerVersion(version, in.value(QStringLiteral("minorVersion"), -1).toInt());
    // A killed run (logout, the page going) ends its request at once; an accepted login is still closed.
    api.setKillFlag(ctx.killFlag());
    // One limit for the whole exchange: the press's calls and the refresh after them.
    const auto deadline = FmServerModule::FmApiController::Clock::now() +
                          std::chrono::milliseconds(in.value(QStringLiteral("limitMs")).toLongLong());
    api.setDeadline(deadline);

    QVariantMap report{{QStringLiteral("kind"), kind},
                       {QStringLiteral("run"), in.value(QStringLiteral("run"))},
                       {QStringLiteral("version"), version}};
    if (kind == QLatin1String("command")) {
        const QStringList ids = in.value(QStringLiteral("ids")).toStringList();
        const QStringList names = in.value(QStringLiteral("names")).toStringList();
        const QStringList folders = in.value(QStringLiteral("folders")).toStringList();
        const QString command = in.value(QStringLiteral("command")).toString();
        const auto allows = [&command](const QString& status) { return stateAllows(command, status); };
        // Each target is checked by id, name and folder against the list read in this session: the list
        // on screen may be older than a renumbering. A server without the Admin API is sent nothing, and
        // has nothing to say about it.
        if (!api.actionsFiles(name, password, in.value(QStringLiteral("word")).toString(), ids, names, folders, allows)
                 .isEmpty()) {
            const QVector<std::optional<QString>>& listed = api.listed();
            QVariantList items;
            for (qsizetype i = 0; i < ids.size(); ++i) {
                QVariantMap item = reportedItem(names.value(i), api.outcomes().value(i, Outcome::NotSent),
                                                QStringLiteral("unknow error"), api.loginOutcome());
                item[QStringLiteral("id")] = ids[i];
                item[QStringLiteral("folder")] = folders.value(i);
                if (api.loginOutcome() == Outcome::Confirmed) {
                    if (listed.isEmpty()) {
                        item[kCheck] = kUnread;
                    } else if (!listed[i]) {
                        item[kCheck] = kUnlisted;
                    } else if (!allows(*listed[i])) {
                        item[kCheck] = kMoved;
                        item[QStringLiteral("status")] = *listed[i];
                    }
                }
                items << item;
            }
            report[QStringLiteral("items")] = items;
        }
        ctx.checkpoint();
    } else if (kind == QLatin1String("settings")) {
        QVariantList items;
        bool generalSent = false;
        for (const QVariant& item : in.value(QStringLiteral("groups")).toList()) {
            const QVariantMap group = item.toMap();
            const QString operation = group.value(QStringLiteral("operation")).toString();
            const std::string text = group.value(QStringLiteral("body")).toString().toStdString();
            const nlohmann::ordered_json body = nlohmann::ordered_json::parse(text, nullptr, false);
            QString answer;
            if (operation == QLatin1String("general")) answer = api.configServer(name, password, body);
            else if (operation == QLatin1String("php")) answer = api.configPhpServer(name, password, body);
            else if (operation == QLatin1String("security")) answer = api.configServerPassword(name, password, body);
            else answer = api.configServerXML(name, password, body);
            if (answer.isEmpty()) continue;
            const Outcome outcome = api.outcomes().value(0, Outcome::NotSent);
            items << reportedItem(group.value(QStringLiteral("label")).toString(), outcome,
                                  group.value(QStringLiteral("message")).toString(), api.loginOutcome());
            if (operation == QLatin1String("general")) generalSent = outcome == Outcome::Confirmed;
        }
        report[QStringLiteral("items")] = items;
        report[QStringLiteral("generalSent")] = generalSent;
        ctx.checkpoint();
    }
    // Every exchange ends with the refresh, so the page shows what the server holds now; a press whose
    // calls spent the limit leaves none to ask it with.
    if (kind == QLatin1String("refresh") || FmServerModule::FmApiController::Clock::now() < deadline) {
        report[QStringLiteral("answer")] = api.getConfigAndDatabase(name, password);
        // What the server said of itself, also when the reads after it failed.
        if (api.lastStatus()) report[QStringLiteral("status")] = QString::fromStdString(api.lastStatus()->dump());
    }
    ctx.UpdateUI(report);
}

void CTN_ServerModel::Admin_Task_UpdateUI(const QVariantMap& report) {
    // A run left behind (logout, or replaced by a newer one) changes nothing.
    if (run_ == Run::None || report.value(QStringLiteral("run")).toULongLong() != runNumber_) return;
    // A refresh asked for during this one replaces it: what this one read is already older.
    if (run_ == Run::Refresh && refreshAfter_) {
        run_ = Run::None;
        refreshAfter_ = false;
        Loader1->hide();
        updateData();
        return;
    }
    run_ = Run::None;
    Loader1->hide();
    const std::optional<Press> press = std::exchange(sent_, std::nullopt);
    const auto* change = press ? std::get_if<SettingsPress>(&*press) : nullptr;
    const auto* command = press ? std::get_if<CommandPress>(&*press) : nullptr;
    QVector<PressItem> items = pressItems(report.value(QStringLiteral("items")));
    // What the server confirmed is what it now holds: the reload shows what it made of it, and the
    // baselines take it also when no reload follows. What it did not confirm stays an edit.
    if (change && items.size() == change->groups.size())
        for (qsizetype i = 0; i < items.size(); ++i)
            if (items[i].outcome == Outcome::Confirmed) settings->confirmed(change->groups[i]);
    const int version = report.value(QStringLiteral("version")).toInt();
    const bool refreshed = report.contains(QStringLiteral("answer"));
    const std::optional<QString> refreshError =
        refreshed ? applyRefresh(report.value(QStringLiteral("answer")).toString(),
                                 report.value(QStringLiteral("status")).toString(), version)
                  : std::nullopt;
    const bool serverRead = refreshed && !refreshError;

    std::vector<Message> messages;
    std::function<void()> then;
    if (press) {
        if (command) {
            // Targets the check kept back say why on their own; the one message tells of the others.
            QStringList unlisted, moved;
            bool unread = false;
            QVector<PressItem> sentTo;
            const QVariantList reported = report.value(QStringLiteral("items")).toList();
            for (qsizetype i = 0; i < reported.size() && i < items.size(); ++i) {
                const QVariantMap item = reported[i].toMap();
                const QString check = item.value(kCheck).toString();
                const QString target = keptBackName(items[i].name, item.value(QStringLiteral("folder")).toString());
                if (check == kUnlisted) unlisted << target;
                else if (check == kMoved)
                    moved << QStringLiteral("%1 (now %2)").arg(target, item.value(QStringLiteral("status")).toString());
                else if (check == kUnread) unread = true;
                else sentTo.push_back(items[i]);
                // Without a reload the row shows what the server confirmed, so that no next press is
                // made on a state the server no longer has.
                if (!serverRead && items[i].outcome == Outcome::Confirmed)
                    databases->showState({item.value(QStringLiteral("id")).toString(), items[i].name,
                                          item.value(QStringLiteral("folder")).toString()},
                                         stateAfter(command->command));
            }
            items = sentTo;
            if (unread) messages.push_back({"CommandUnreadMessage", commandUnreadText()});
            if (!unlisted.isEmpty())
                messages.push_back({"CommandTargetsMessage",
                                    QStringLiteral("The command was not sent to %1: the server no longer lists %2 under "
                                                   "the same ID, name and folder.")
                                        .arg(unlisted.join(QStringLiteral(", ")),
                                             unlisted.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"))});
            if (!moved.isEmpty())
                messages.push_back({"CommandTargetsMessage",
                                    QStringLiteral("The command was not sent to %1: the database's state changed "
                                                   "before it could go out.")
                                        .arg(moved.join(QStringLiteral(", ")))});
        }
        // The refresh shows the press's outcome first; then one message says what became of each target,
        // and of the page when the press's limit left no time to read it again.
        const std::optional<QString> pageError = refreshed ? refreshError : std::optional<QString>(notReadAgainText());
        const QString text = pressMessage(items, !change, pageError);
        if (!text.isEmpty())
            messages.push_back({items.isEmpty() ? "RefreshErrorMessage"
                                : change        ? "ConfigurationMessage"
                                                : "DatabaseCommandMessage",
                                text});
        // Offer the restart only when the server took the new setting and the reload shows it.
        if (change && change->restartAsked && report.value(QStringLiteral("generalSent")).toBool() && serverRead &&
            settings->configurationLoaded() && settings->originalRestoration == change->wantedRestoration)
            then = [this] { askRestart(); };
    } else if (refreshError) {
        messages.push_back({"RefreshErrorMessage", *refreshError});
    }
    // The presses that waited for this exchange go out only once the server was read; otherwise each
    // says it was not sent.
    sendWaiting(serverRead, messages);
    settings->checkConfigurationChange();
    showMessages(std::move(messages), then);

    if (refreshAfter_ && run_ == Run::None) {
        refreshAfter_ = false;
        updateData();
    }
}

void CTN_ServerModel::press(Press press) {
    if (run_ != Run::None) {
        // Pressed again before it has gone out, or while it is under way: the same press, not a second one.
        const Press* latest = !waiting_.empty() ? &waiting_.back() : sent_ ? &*sent_ : nullptr;
        if (latest && *latest == press) return;
        // Any other waits its turn, behind the exchange under way and the presses made before it.
        waiting_.push_back(std::move(press));
        settings->checkConfigurationChange();
        return;
    }
    send(press);
}

QVector<SettingsPress> CTN_ServerModel::pendingSettings() const {
    QVector<SettingsPress> out;
    if (sent_)
        if (const auto* change = std::get_if<SettingsPress>(&*sent_)) out.push_back(*change);
    for (const Press& waiting : waiting_)
        if (const auto* change = std::get_if<SettingsPress>(&waiting)) out.push_back(*change);
    return out;
}

bool CTN_ServerModel::send(const Press& press) {
    QString name, password;
    if (!credentials(name, password)) return false;
    if (const auto* command = std::get_if<CommandPress>(&press)) {
        QStringList ids, names, folders;
        for (const DatabaseTarget& target : command->targets) {
            ids << target.id;
            names << target.name;
            folders << target.folder;
        }
        QVariantMap inputs = runInputs(QStringLiteral("command"), name, password);
        inputs.insert({{QStringLiteral("word"), command->word},
                       {QStringLiteral("command"), command->command},
                       {QStringLiteral("ids"), ids},
                       {QStringLiteral("names"), names},
                       {QStringLiteral("folders"), folders}});
        sent_ = press;
        startRun(Run::Command, inputs);
        return true;
    }
    const SettingsPress& change = std::get<SettingsPress>(press);
    QVariantList groups;
    for (const SettingsGroup& group : change.groups)
        groups << QVariantMap{{QStringLiteral("operation"), group.operation},
                              {QStringLiteral("body"), QString::fromStdString(group.members.dump())},
                              {QStringLiteral("message"), group.refusal},
                              {QStringLiteral("label"), group.label}};
    QVariantMap inputs = runInputs(QStringLiteral("settings"), name, password);
    inputs.insert(QStringLiteral("groups"), groups);
    sent_ = press;
    startRun(Run::Settings, inputs);
    return true;
}

void CTN_ServerModel::sendWaiting(bool serverRead, std::vector<Message>& messages) {
    while (!waiting_.empty()) {
        const Press next = std::move(waiting_.front());
        waiting_.pop_front();
        if (!serverRead) {
            // What it acts on could not be matched with the server's own.
            if (std::holds_alternative<CommandPress>(next))
                messages.push_back({"CommandUnreadMessage", commandUnreadText()});
            else
                messages.push_back({"ConfigurationUnreadMessage", changesUnreadText()});
            continue;
        }
        if (send(next)) {
            // Its own refresh follows it, later than any asked for before.
            refreshAfter_ = false;
            return;
        }
    }
}

// ---- the refresh ---------------------------------------------------------------------------------------

void CTN_ServerModel::updateData() {
    QString name, password;
    if (!credentials(name, password)) return;
    // A command's run ends with a refresh of its own, but that one may come before what asked for this.
    // A refresh asked for during a refresh waits for it too, rather than start an exchange beside it:
    // quick clicks on a slow server would each log in and keep a thread waiting.
    if (run_ != Run::None) {
        refreshAfter_ = true;
        return;
    }
    startRun(Run::Refresh, runInputs(QStringLiteral("refresh"), name, password));
}

std::optional<QString> CTN_ServerModel::applyRefresh(const QString& answer, const QString& status, int version) {
    if (version < 18) settings->hideRestoration();

    if (answer.trimmed().isEmpty() && status.isEmpty()) {
        // A server without the Admin API: nothing was asked, nothing trustworthy to compare edits with.
        settings->unload();
        return std::nullopt;
    }
    // A refused read keeps nothing of the answer, and neither does one that cannot be read whole.
    const std::optional<Snapshot> snapshot =
        answer.compare(QLatin1String("error"), Qt::CaseInsensitive) == 0 ? std::nullopt : readSnapshot(answer, version);
    // What the server said of itself counts on its own: a stopped server may answer nothing else.
    const std::optional<bool> running = status.isEmpty() ? (snapshot ? snapshot->running : std::nullopt)
                                                         : readStatusText(status, version);
    // Without it nothing else read can be placed: the page stays as the server last confirmed it.
    if (!running) return refreshFailed(version);
    commands->showServerState(*running);
    if (!*running) {
        // A stopped server hosts nothing, and no row of it is left to command.
        if (!snapshot) {
            databases->clearRows();
            return serverStoppedText();
        }
        settings->loadEditor(snapshot->editor);
        databases->showRows({});
        return std::nullopt;
    }
    if (!snapshot) return refreshFailed(version);
    settings->loadEditor(snapshot->editor);
    databases->showRows(snapshot->databases);
    return std::nullopt;
}

QString CTN_ServerModel::serverStoppedText() {
    return QStringLiteral("FileMaker Server is stopped: its databases and settings cannot be read. START starts it.");
}

QString CTN_ServerModel::refreshFailed(int version) {
    // A stopped server hosts nothing: rows read while it ran would look live. Until a read says
    // otherwise, the list shows none.
    if (!commands->serverRunning()) databases->clearRows();
    return refreshErrorText(version);
}

void CTN_ServerModel::logout() {
    if (!commands->confirmType.isEmpty()) commands->confirmAction(true);
    // The run goes on to its logout on its own thread; nothing of it reaches the page any more.
    ++runNumber_;
    Admin_Task->Kill();
    run_ = Run::None;
    refreshAfter_ = false;
    waiting_.clear();
    sent_.reset();
    Loader1->hide();
    // The next login starts from the server's values and state, with no row of this session.
    settings->forget();
    databases->clearRows();
    commands->forgetServerState();
}

