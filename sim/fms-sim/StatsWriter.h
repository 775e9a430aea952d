#pragma once
// Appends one line to Logs/Stats.log every statistics interval while the database server runs and
// statistics are enabled; follows changes the fake tool makes to the shared state.
#include "SimLogs.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

namespace sim {

class StatsWriter : public QObject {
    Q_OBJECT
public:
    explicit StatsWriter(const Paths& paths, QObject* parent = nullptr);

private:
    void tick();
    void append(const ojson& state, const QDateTime& now);

    Paths paths_;
    QTimer timer_;
    StatsSampler sampler_;
    QDateTime nextDue_;
    QDateTime lastLine_;
};

}  // namespace sim
