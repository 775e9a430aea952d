#include "ui/Task.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMutex>
#include <QThread>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>

struct TaskChannel {
    QMutex lock;                   // guards everything below
    Task* owner = nullptr;         // null once the task is gone: reports then go nowhere
    std::deque<TaskEvent> events;  // oldest first
    bool armed = false;            // a dispatch is queued on the owner
};

namespace {

// Threads of runs left running by a destroyed task. They are never deleted while they run (which Qt
// forbids), and their objects stay reachable until they are collected.
std::vector<QThread*>& abandonedThreads() {
    static auto* threads = new std::vector<QThread*>;
    return *threads;
}

// Deletes the abandoned threads that have ended since; main thread only.
void collectAbandoned() {
    auto& threads = abandonedThreads();
    for (auto it = threads.begin(); it != threads.end();) {
        if ((*it)->isFinished()) {
            delete *it;
            it = threads.erase(it);
        } else {
            ++it;
        }
    }
}

QString readableTypeName(const std::type_info* type) {
    if (!type) return QStringLiteral("unknown exception");
    int status = 0;
    char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : type->name());
    std::free(demangled);
    return name;
}

void reportUnhandled(TaskChannel& channel, const QString& typeName, const QString& what) {
    // A run that outlived its task may end when the application is going away: only logged then.
    QMutexLocker lock(&channel.lock);
    if (channel.owner && Task::unhandledExceptionHandler)
        Task::unhandledExceptionHandler(typeName, what);
    else
        qWarning().noquote() << "Unhandled exception in a task:" << typeName << what;
}
}  // namespace

void TaskContext::checkpoint() const {
    if (killed_->load()) throw TaskKilledException{};
}

void TaskContext::UpdateUI(const QVariantMap& arguments) {
    TaskEvent e(TaskEvent::Types::UpdateUI, generation_);
    e.Arguments = arguments;
    Task::InternalPushEvent(*channel_, std::move(e));
}

void TaskContext::UpdateUI(std::initializer_list<std::pair<QString, QVariant>> pairs) {
    QVariantMap d;
    for (const auto& p : pairs) d.insert(p.first, p.second);
    UpdateUI(d);
}

Task::Task(QObject* parent) : QObject(parent), channel_(std::make_shared<TaskChannel>()) { channel_->owner = this; }

Task::~Task() {
    {
        QMutexLocker lock(&channel_->lock);
        channel_->owner = nullptr;
        channel_->events.clear();
    }
    for (RunRecord& r : runs_) r.killed->store(true);
    // A run that watches its kill flag ends at once; one held in a call that watches nothing (a read on
    // a hung mount) must not hold the window's closing, or the application's end, for ever.
    const QDeadlineTimer deadline(endWait_);
    for (RunRecord& r : runs_) {
        if (r.thread->wait(deadline)) {
            delete r.thread;
        } else {
            qWarning().noquote() << "A task's run did not end in time; it is left to end on its own.";
            abandonedThreads().push_back(r.thread);
        }
    }
    runs_.clear();
    collectAbandoned();
}

int Task::State() const {
    if (currentKilled_) return NotRunning;
    for (const RunRecord& r : runs_)
        if (r.generation == generation_ && !r.done->load()) return Running;
    return NotRunning;
}

void Task::Run(const QVariantMap& inputs) { Run(onRun, inputs); }

void Task::Run(Body body, const QVariantMap& inputs) {
    reap();
    if (isRunning()) Kill();
    const quint64 generation = ++generation_;
    currentKilled_ = false;

    RunRecord record;
    record.generation = generation;
    record.killed = std::make_shared<std::atomic<bool>>(false);
    record.done = std::make_shared<std::atomic<bool>>(false);
    auto done = record.done;
    auto context = std::make_shared<TaskContext>(TaskContext(channel_, generation, inputs, record.killed));
    // The thread holds nothing of the task but the shared channel, so it may outlive the task.
    record.thread = QThread::create([body = std::move(body), context, done] {
        runBody(body, *context);
        done->store(true);
    });
    record.thread->setObjectName(QStringLiteral("Task"));
    runs_.push_back(record);
    // Finished threads are collected at the next Run or at destruction.
    record.thread->start();
}

void Task::runBody(const Body& body, TaskContext& context) {
    TaskChannel& channel = *context.channel_;
    InternalPushEvent(channel, TaskEvent(TaskEvent::Types::Begin, context.generation()));
    try {
        if (body) body(context);
        InternalPushEvent(channel, TaskEvent(TaskEvent::Types::Finished, context.generation()));
    } catch (const TaskKilledException&) {
        // Kill() has already reported Killed.
    } catch (const std::exception& e) {
        reportUnhandled(channel, readableTypeName(abi::__cxa_current_exception_type()), QString::fromUtf8(e.what()));
    } catch (...) {
        reportUnhandled(channel, readableTypeName(abi::__cxa_current_exception_type()), QString());
    }
}

void Task::Kill() {
    if (generation_ == 0 || currentKilled_) return;
    // A body that has ended has queued all it will (its done flag is set after its last report).
    if (!isRunning() && !hasQueued(generation_)) return;
    for (RunRecord& r : runs_)
        if (r.generation == generation_) r.killed->store(true);
    currentKilled_ = true;
    InternalPushEvent(*channel_, TaskEvent(TaskEvent::Types::Killed, generation_));
}

bool Task::hasQueued(quint64 generation) const {
    QMutexLocker lock(&channel_->lock);
    for (const TaskEvent& e : channel_->events)
        if (e.Generation == generation) return true;
    return false;
}

bool Task::wait(unsigned long milliseconds) {
    bool all = true;
    for (RunRecord& r : runs_) all = r.thread->wait(milliseconds) && all;
    return all;
}

void Task::reap() {
    for (auto it = runs_.begin(); it != runs_.end();) {
        if (it->thread->isFinished()) {
            delete it->thread;
            it = runs_.erase(it);
        } else {
            ++it;
        }
    }
}

void Task::InternalPushEvent(TaskChannel& channel, TaskEvent event) {
    QMutexLocker lock(&channel.lock);
    if (!channel.owner) return;
    channel.events.push_back(std::move(event));
    if (!channel.armed) {
        channel.armed = true;
        QMetaObject::invokeMethod(channel.owner, &Task::InternalDispatchEvents, Qt::QueuedConnection);
    }
}

void Task::InternalDispatchEvents() {
    {
        // Re-armed by the next post; a handler that throws leaves the rest queued for that firing.
        QMutexLocker lock(&channel_->lock);
        channel_->armed = false;
    }
    for (;;) {
        TaskEvent event(TaskEvent::Types::Begin);
        {
            QMutexLocker lock(&channel_->lock);
            if (channel_->events.empty()) return;
            event = std::move(channel_->events.front());
            channel_->events.pop_front();
        }
        // A killed or replaced run's reports are dropped; its Killed is the one it gets.
        const bool current = event.Generation == generation_ && !currentKilled_;
        switch (event.Type) {
        case TaskEvent::Types::Begin:
            if (current) emit Begin();
            break;
        case TaskEvent::Types::Finished:
            if (current) emit Finished();
            break;
        case TaskEvent::Types::UpdateUI:
            if (current) emit UpdateUI(event.Arguments);
            break;
        case TaskEvent::Types::Killed:
            emit Killed();
            break;
        }
        QThread::yieldCurrentThread();
    }
}
