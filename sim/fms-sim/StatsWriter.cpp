#include "StatsWriter.h"

#include <QFile>
#include <QFileInfo>

namespace sim {

namespace {
const ojson& member(const ojson& o, const std::string& key) {
    static const ojson none;
    if (!o.is_object()) return none;
    auto it = o.find(key);
    return it == o.end() ? none : *it;
}

int intOr(const ojson& v, int d) { return v.is_number_integer() ? v.get<int>() : d; }
}  // namespace

StatsWriter::StatsWriter(const Paths& paths, QObject* parent)
    : QObject(parent), paths_(paths), sampler_(QRandomGenerator::global()->generate()) {
    // New lines carry on from the history's last record instead of starting again from low values.
    QFile log(paths_.logs + "Stats.log");
    if (log.open(QIODevice::ReadOnly)) {
        log.seek(std::max<qint64>(0, log.size() - 4096));
        const QList<QByteArray> lines = log.readAll().split('\n');
        for (auto it = lines.crbegin(); it != lines.crend(); ++it)
            if (!it->trimmed().isEmpty()) {
                sampler_.resumeFrom(*it);
                break;
            }
    }
    // A short poll keeps interval changes made by the tool effective at once.
    connect(&timer_, &QTimer::timeout, this, &StatsWriter::tick);
    timer_.start(100);
}

void StatsWriter::tick() {
    const ojson state = loadState(paths_);
    const ojson& stats = member(state, "statistics");
    const bool on = member(member(state, "server"), "running") == true && member(stats, "enabled") == true;
    if (!on) {
        nextDue_ = QDateTime();
        return;
    }
    const int interval = std::max(1, intOr(member(stats, "statsInterval"), 30));
    const QDateTime now = QDateTime::currentDateTime();
    if (!nextDue_.isValid()) nextDue_ = now.addSecs(interval);
    // A shorter interval takes effect from the last line, not from the old due time.
    if (lastLine_.isValid() && lastLine_.addSecs(interval) < nextDue_) nextDue_ = lastLine_.addSecs(interval);
    if (now.secsTo(nextDue_) > interval) nextDue_ = now.addSecs(interval);
    if (now < nextDue_) return;
    append(state, now);
    lastLine_ = now;
    nextDue_ = now.addSecs(interval);
}

void StatsWriter::append(const ojson& state, const QDateTime& now) {
    const QString path = paths_.logs + "Stats.log";
    // Past the log size limit the log starts afresh; the previous one becomes Stats-old.log.
    const qint64 limit = qint64(std::max(1, intOr(member(member(state, "statistics"), "logSize"), 40))) * 1024 * 1024;
    if (QFileInfo(path).size() > limit) {
        QFile::remove(paths_.logs + "Stats-old.log");
        QFile::rename(path, paths_.logs + "Stats-old.log");
    }
    ensureStatsLog(paths_);
    int pro = 0, open = 0;
    const ojson& dbs = member(state, "databases");
    if (dbs.is_array())
        for (const auto& db : dbs) {
            pro += intOr(member(db, "clients"), 0);
            if (member(db, "status") != "CLOSED") ++open;
        }
    appendText(path, sampler_.line(now, pro, open));
}

}  // namespace sim
