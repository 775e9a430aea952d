#pragma once
#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "pages/console/ConsolePress.h"

class AppContext;
class ConsoleCommands;
class ConsoleDatabases;
class ConsoleSettings;
class Loader;
class Task;
class TaskContext;

// The server console: the hosted databases (ConsoleDatabases), their commands and the server commands
// behind a confirmation (ConsoleCommands), and the server's settings with an editor that sends back only
// what changed (ConsoleSettings). The page composes the three panels and holds their Admin API
// exchanges (refresh, database commands, settings changes), which run on Admin_Task with a snapshot of
// the credentials, ports and version; their outcome comes back in the task's report, and the page
// changes only then. A press (a database command or APPLY) reaches the page as a value made at the
// press, with what it acts on and sends. One exchange at a time: a refresh replaces a refresh still
// under way; presses made during any exchange wait for its end, all of them, and go out one after the
// other in their order once the exchange before each has read the server (else each says it was not
// sent); the same press made again meanwhile is no second press. A refresh asked for during a press
// follows it. A command checks its targets by id, name and folder against the list it reads in its own session
// before anything goes out. Each exchange has one time limit for all of its calls, a press's own and the
// refresh after them, and a press ends with one message that tells what the server confirmed, refused,
// left unanswered, and what was not sent, and that the page was not read again when the limit left no
// time for it.
class CTN_ServerModel : public QWidget {
    Q_OBJECT
public:
    explicit CTN_ServerModel(AppContext& context, QWidget* parent = nullptr);

    static constexpr int kDesignWidth = 1057;
    static constexpr int kDesignHeight = 500;

    // The three panels, in creation order.
    ConsoleDatabases* databases = nullptr;
    ConsoleSettings* settings = nullptr;
    ConsoleCommands* commands = nullptr;
    // The busy indicator over the databases list.
    Loader* Loader1 = nullptr;

    AppContext& context() const { return context_; }
    // An Admin API exchange of the page is under way (its busy indicator shows).
    bool isBusy() const { return run_ != Run::None; }
    // The APPLY presses under way or waiting to go out, oldest first.
    QVector<ServerConsole::SettingsPress> pendingSettings() const;
    // The page's one refresh from the server.
    void updateData();
    // A database command or APPLY, with the credentials of the current login; its exchange ends with the
    // refresh. With no exchange under way it goes out now; else it waits behind the exchange and the
    // presses made before it, unless it equals the last of them.
    void press(ServerConsole::Press press);
    // At logout nothing of the session stays: an armed confirmation, an exchange under way (its report
    // never reaches the page), the waiting presses, the settings' edits, the selection, the databases'
    // rows and the server's state all go.
    void logout();
    // The current login's name and password; false before a login.
    bool credentials(QString& name, QString& password) const;
    // A window-modal message box; `then` runs once it has been closed.
    void showMessage(const char* objectName, const QString& text, std::function<void()> then = {});

    // On the task's thread: works only on the run's inputs and reports through the context.
    static void Admin_Task_Run(TaskContext& ctx);
    void Admin_Task_UpdateUI(const QVariantMap& report);

    // One exchange's time limit, for all of its calls together.
    static constexpr std::chrono::milliseconds kExchangeLimit{60000};
    // Tests shorten it (zero or less: back to kExchangeLimit); an exchange takes it at its start.
    static void setExchangeLimitForTests(std::chrono::milliseconds limit);

    // The version-dependent refresh message, and the others the page shows.
    static QString refreshErrorText(int version);
    // A refresh that found the server stopped and could read nothing else of it.
    static QString serverStoppedText();
    // A database command that the server did not carry out for the named databases.
    static QString databaseCommandErrorText(const QStringList& refusedNames);
    // A press whose calls spent the time limit, so the page was not read after it.
    static QString notReadAgainText();

signals:
    // A message box was opened (tests find it by its object name).
    void messageShown(const QString& objectName, const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Rebuilds the page from getConfigAndDatabase's answer and the status it read (its JSON text, empty
    // when unread); the message to show when the server could not be read or is stopped.
    std::optional<QString> applyRefresh(const QString& answer, const QString& status, int version);
    // A refresh that read nothing: its message.
    QString refreshFailed(int version);
    enum class Run { None, Refresh, Command, Settings };
    // The snapshot a run works on: what it does, the credentials, the server's ports and version.
    QVariantMap runInputs(const QString& kind, const QString& name, const QString& password) const;
    void startRun(Run kind, QVariantMap inputs);
    struct Message {
        const char* objectName;
        QString text;
    };
    // Starts the press's exchange; false without a login.
    bool send(const ServerConsole::Press& press);
    // After an exchange: the waiting presses go out in order, the first one now; each says it was not
    // sent when the exchange did not read the server.
    void sendWaiting(bool serverRead, std::vector<Message>& messages);
    void placeLoader();
    void askRestart();
    // The boxes one after the other, each once the one before has been closed; then `then`.
    void showMessages(std::vector<Message> messages, std::function<void()> then = {});

    AppContext& context_;
    // Its end (the page going, at quit) kills the run under way: the request ends at once, and an
    // accepted login is still closed.
    Task* Admin_Task = nullptr;
    Run run_ = Run::None;
    quint64 runNumber_ = 0;      // a report carrying another number is from a run left behind
    bool refreshAfter_ = false;  // a refresh was asked for while an exchange ran
    std::deque<ServerConsole::Press> waiting_;   // pressed during an exchange, oldest first
    std::optional<ServerConsole::Press> sent_;   // the press whose exchange is under way
};
