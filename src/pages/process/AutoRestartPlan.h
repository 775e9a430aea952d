#pragma once
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// What the automatic restart of the server's engines does at each cycle, apart from running the
// commands: which engines it starts, the tool's words for each, which engines it leaves alone because
// the administrator stopped them by hand, and when enough cycles in a row have failed to give up.
namespace AutoRestart {

// The engines a cycle starts, in this order: scripting, web publishing, data API.
const QStringList& engines();
// The tool's words for starting one engine with an administrator's name and password.
QStringList startArguments(const QString& engine, const QString& name, const QString& password);

// Failed cycles in a row after which the restart gives up.
constexpr int kFailedCyclesBeforeStop = 3;

class Plan {
public:
    // A new run of the restart: the count of failed cycles starts again, and commands of earlier
    // cycles no longer count. The engines stopped by hand stay as they are.
    void arm();

    // An engine stopped by hand is left alone until it is started by hand again.
    void setStoppedByHand(const QString& engine, bool stopped);
    bool isStoppedByHand(const QString& engine) const;

    // Opens a cycle and returns its number; enginesOf tells what it starts.
    quint64 beginCycle();
    QStringList enginesOf(quint64 cycle) const;

    // One engine's command of a cycle has ended (ok: exit code 0) or could not be run (ok false).
    // True exactly once, when this makes the failed cycles in a row reach the limit.
    bool commandEnded(quint64 cycle, const QString& engine, bool ok);

    int failedCyclesInARow() const { return failedInARow_; }
    // Cycles whose commands have not all ended.
    int openCycles() const { return int(open_.size()); }

private:
    struct Cycle {
        QStringList engines;
        QSet<QString> pending;
        bool anyStarted = false;
    };
    bool close(quint64 number, const Cycle& cycle);

    QSet<QString> stoppedByHand_;
    QMap<quint64, Cycle> open_;
    quint64 next_ = 0;
    int failedInARow_ = 0;
    bool gaveUp_ = false;
};

}  // namespace AutoRestart
