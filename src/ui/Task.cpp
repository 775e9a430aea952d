#include "ui/Task.h"

#include <QDebug>
#include <QThread>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>

namespace {
QString readableTypeName(const std::type_info* type) {
    if (!type) return QStringLiteral("unknown exception");
    int status = 0;
    char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : type->name());
    std::free(demangled);
    return name;
}

void reportUnhandled(const QString& typeName, const QString& what) {
    if (Task::unhandledExceptionHandler)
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
    task_->InternalPushEvent(std::move(e));
}

void TaskContext::UpdateUI(std::initializer_list<std::pair<QString, QVariant>> pairs) {
    QVariantMap d;
    for (const auto& p : pairs) d.insert(p.first, p.second);
    UpdateUI(d);
}

Task::Task(QObject* parent) : QObject(parent) {}

Task::~Task() {
    for (RunRecord& r : runs_) r.killed->store(true);
    for (RunRecord& r : runs_) {
        r.thread->wait();
        delete r.thread;
    }
    runs_.clear();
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
    auto context = std::make_shared<TaskContext>(TaskContext(this, generation, inputs, record.killed));
    record.thread = QThread::create([this, body = std::move(body), context, done] {
        runBody(body, *context);
        done->store(true);
    });
    record.thread->setObjectName(QStringLiteral("Task"));
    runs_.push_back(record);
    // Finished threads are collected at the next Run or at destruction.
    record.thread->start();
}

void Task::runBody(const Body& body, TaskContext& context) {
    InternalPushEvent(TaskEvent(TaskEvent::Types::Begin, context.generation()));
    try {
        if (body) body(context);
        InternalPushEvent(TaskEvent(TaskEvent::Types::Finished, context.generation()));
    } catch (const TaskKilledException&) {
        // Kill() has already reported Killed.
    } catch (const std::exception& e) {
        reportUnhandled(readableTypeName(abi::__cxa_current_exception_type()), QString::fromUtf8(e.what()));
    } catch (...) {
        reportUnhandled(readableTypeName(abi::__cxa_current_exception_type()), QString());
    }
}

void Task::Kill() {
    if (generation_ == 0 || currentKilled_) return;
    // A body that has ended has queued all it will (its done flag is set after its last report).
    if (!isRunning() && !hasQueued(generation_)) return;
    for (RunRecord& r : runs_)
        if (r.generation == generation_) r.killed->store(true);
    currentKilled_ = true;
    InternalPushEvent(TaskEvent(TaskEvent::Types::Killed, generation_));
}

bool Task::hasQueued(quint64 generation) const {
    QMutexLocker lock(&mLock);
    for (const TaskEvent& e : mEvents)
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

void Task::InternalPushEvent(TaskEvent event) {
    QMutexLocker lock(&mLock);
    mEvents.push_back(std::move(event));
    if (!armed_) {
        armed_ = true;
        QMetaObject::invokeMethod(this, &Task::InternalDispatchEvents, Qt::QueuedConnection);
    }
}

void Task::InternalDispatchEvents() {
    {
        // Re-armed by the next post; a handler that throws leaves the rest queued for that firing.
        QMutexLocker lock(&mLock);
        armed_ = false;
    }
    for (;;) {
        TaskEvent event(TaskEvent::Types::Begin);
        {
            QMutexLocker lock(&mLock);
            if (mEvents.empty()) return;
            event = std::move(mEvents.front());
            mEvents.pop_front();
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
