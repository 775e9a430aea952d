/*
 * Keeps the bookkeeping of restart cycles. beginCycle numbers a cycle and records the engines that
 * were not stopped by hand. commandEnded crosses off each engine's command, and the last one
 * closes the cycle, which updates the count of failed cycles in a row. That count returns true
 * once when it reaches the limit, and gaveUp_ holds it there until arm is called.
 */
#include "pages/process/AutoRestartPlan.h"

namespace AutoRestart {

const QStringList& engines() {
    static const QStringList keys = {QStringLiteral("FMSE"), QStringLiteral("WPE"), QStringLiteral("FMDAPI")};
    return keys;
}

QStringList startArguments(const QString& engine, const QString& name, const QString& password) {
    return {QStringLiteral("START"), engine, QStringLiteral("-y"), QStringLiteral("-u"), name, QStringLiteral("-p"),
            password};
}

void Plan::arm() {
    open_.clear();
    failedInARow_ = 0;
    gaveUp_ = false;
}

void Plan::setStoppedByHand(const QString& engine, bool stopped) {
    if (stopped)
        stoppedByHand_.insert(engine);
    else
        stoppedByHand_.remove(engine);
}

bool Plan::isStoppedByHand(const QString& engine) const { return stoppedByHand_.contains(engine); }

quint64 Plan::beginCycle() {
    // Numbers start at 1 and are never reset, so a command from a cycle cleared by arm finds no
    // open cycle and is ignored.
    const quint64 number = ++next_;
    Cycle cycle;
    for (const QString& engine : engines())
        if (!stoppedByHand_.contains(engine)) cycle.engines << engine;
    cycle.pending = QSet<QString>(cycle.engines.begin(), cycle.engines.end());
    // A cycle with nothing to start neither fails nor succeeds.
    if (!cycle.pending.isEmpty()) open_.insert(number, cycle);
    return number;
}

QStringList Plan::enginesOf(quint64 cycle) const {
    if (auto it = open_.constFind(cycle); it != open_.constEnd()) return it->engines;
    return {};
}

bool Plan::commandEnded(quint64 number, const QString& engine, bool ok) {
    auto it = open_.find(number);
    // An unknown cycle, or an engine already reported, returns false, so a repeated report is not
    // counted twice.
    if (it == open_.end() || !it->pending.remove(engine)) return false;
    if (ok) it->anyStarted = true;
    if (!it->pending.isEmpty()) return false;
    // Copied out before erase, which invalidates the iterator.
    const Cycle cycle = *it;
    open_.erase(it);
    return close(number, cycle);
}

bool Plan::close(quint64, const Cycle& cycle) {
    if (cycle.anyStarted) {
        failedInARow_ = 0;
        return false;
    }
    ++failedInARow_;
    // With a limit of 3, the third failed cycle in a row returns true and later failures return
    // false. A success resets the count but leaves gaveUp_ set.
    if (failedInARow_ < kFailedCyclesBeforeStop || gaveUp_) return false;
    gaveUp_ = true;
    return true;
}

}  // namespace AutoRestart
