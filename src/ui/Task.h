#pragma once
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <atomic>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

class QThread;
// The reports' queue of a task, shared by the task and its runs' threads (defined in Task.cpp).
struct TaskChannel;

// One queued report of a task.
class TaskEvent {
public:
    enum class Types { Begin = 0, Finished = 1, UpdateUI = 2, Killed = 3 };
    explicit TaskEvent(Types type, quint64 generation = 0) : Type(type), Generation(generation) {}

    QVariantMap Arguments;  // the posted dictionary, for UpdateUI
    Types Type;
    quint64 Generation;  // the run that queued it
};

// Thrown inside a killed run at its next checkpoint(); the task catches it.
struct TaskKilledException {};

// What a run's body gets on the task's thread: its inputs, taken when the run started, the kill flag
// and the way to report to the main thread.
class TaskContext {
public:
    const QVariantMap& inputs() const { return inputs_; }
    quint64 generation() const { return generation_; }
    bool isKilled() const { return killed_->load(); }
    // Set once the run is killed: for a blocking call that watches a flag, so it ends at once.
    std::shared_ptr<const std::atomic<bool>> killFlag() const { return killed_; }
    // A yield point: throws TaskKilledException once the run has been killed.
    void checkpoint() const;
    // Queues an UpdateUI report carrying `arguments` (handed over; keep no reference to it).
    void UpdateUI(const QVariantMap& arguments);
    // Queues an UpdateUI report made of the pairs, a later equal key replacing an earlier one.
    void UpdateUI(std::initializer_list<std::pair<QString, QVariant>> pairs);

private:
    friend class Task;
    TaskContext(std::shared_ptr<TaskChannel> channel, quint64 generation, QVariantMap inputs,
                std::shared_ptr<std::atomic<bool>> killed)
        : channel_(std::move(channel)), generation_(generation), inputs_(std::move(inputs)), killed_(std::move(killed)) {}
    std::shared_ptr<TaskChannel> channel_;
    quint64 generation_;
    QVariantMap inputs_;
    std::shared_ptr<std::atomic<bool>> killed_;
};

// Work on a thread of its own that reports to the user interface without touching it. Each run
// yields, on the main thread and in order: Begin, its UpdateUI reports, then Finished - or Killed
// after Kill(). The whole queue is drained at each pass of the event loop. A run that is killed or
// replaced by a newer Run() is dropped: none of its later reports reaches the owner.
//
// The body must not touch widgets or the owner's members; it works on its inputs and reports. It
// should call checkpoint() between steps so that Kill() ends it promptly. No exception leaves a body:
// TaskKilledException ends a killed run quietly, anything else goes to unhandledExceptionHandler.
// A body held in a call that watches no flag (a read on a hung mount) cannot keep the task's owner, or
// the application, from ending: the task waits its end wait for its runs, then leaves them running.
class Task : public QObject {
    Q_OBJECT
public:
    using Body = std::function<void(TaskContext&)>;
    enum ThreadState { Running = 0, NotRunning = 4 };

    // How long a task being destroyed waits, in all, for its killed runs to end, unless its owner sets
    // the time a killed run of its body may take (setEndWait).
    static constexpr int kEndWait = 2000;

    explicit Task(QObject* parent = nullptr);
    // Kills every run still going and waits up to its end wait for their threads; a run still going
    // after that is left to end on its own, its reports going nowhere.
    ~Task() override;
    void setEndWait(int milliseconds) { endWait_ = milliseconds; }

    // The work of a plain Run(); set by the owner.
    Body onRun;

    // Starts a run of `onRun` with a snapshot of `inputs`. A run still going is killed first.
    void Run(const QVariantMap& inputs = {});
    // Starts a run of `body`; its captures are its snapshot.
    void Run(Body body, const QVariantMap& inputs = {});
    // Kills the current run: Killed is reported, and nothing more of that run, also when its body has
    // ended but reports of it still wait in the queue. No effect once all of them have been delivered.
    void Kill();
    // Running while the current run's body works.
    int State() const;
    bool isRunning() const { return State() == Running; }
    // The number of the latest run (0 before the first).
    quint64 generation() const { return generation_; }
    // Blocks until every thread of this task has ended; for tests and shutdown.
    bool wait(unsigned long milliseconds = ULONG_MAX);

    // Called for an exception other than TaskKilledException that leaves a body: on the task's
    // thread, inside the catch block (so the thrower's stack can still be read), with a readable type
    // name and the exception's message. The run then reports neither Finished nor Killed. Unset: the
    // exception is logged.
    static inline std::function<void(const QString& typeName, const QString& what)> unhandledExceptionHandler;

signals:
    void Begin();
    void Finished();
    void Killed();
    void UpdateUI(const QVariantMap& arguments);

private:
    friend class TaskContext;
    struct RunRecord {
        quint64 generation = 0;
        QThread* thread = nullptr;
        std::shared_ptr<std::atomic<bool>> killed;
        std::shared_ptr<std::atomic<bool>> done;
    };

    static void InternalPushEvent(TaskChannel& channel, TaskEvent event);
    void InternalDispatchEvents();
    static void runBody(const Body& body, TaskContext& context);
    void reap();
    bool hasQueued(quint64 generation) const;

    // Shared with the runs' threads, which may outlive the task.
    std::shared_ptr<TaskChannel> channel_;

    // Main thread only.
    quint64 generation_ = 0;
    bool currentKilled_ = false;
    int endWait_ = kEndWait;
    std::vector<RunRecord> runs_;
};
