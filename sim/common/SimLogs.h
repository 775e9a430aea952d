#pragma once
// The server's log files: Event.log and Access.log (with their -old files) and Stats.log.
// Lines are tab-separated; the first field is a local time stamp "YYYY-MM-DD HH:MM:SS.mmm +HHMM".
#include "SimState.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QString>

namespace sim {

// "2024-05-12 10:15:07.123 +0200": local time, then the offset from UTC in force at that instant.
QString logTimeStamp(const QDateTime& when);

// One Event.log/Access.log line without its line end: time stamp, type, code, computer, description.
QString logLine(const QDateTime& when, const QString& type, int code, const QString& computer,
                const QString& description);

// Appends one line to Logs/Event.log (one write, so concurrent writers never interleave).
void appendEvent(const Paths& paths, const ojson& state, const QString& type, int code, const QString& description);
void appendAccess(const Paths& paths, const ojson& state, const QString& type, int code,
                  const QString& description);

// Header line of Stats.log (18 columns).
QByteArray statsHeader();

// Produces plausible, slowly moving statistics lines.
class StatsSampler {
public:
    explicit StatsSampler(quint32 seed);
    // One 18-field line (with its line end) for the given time; proClients follows the hosted databases.
    QByteArray line(const QDateTime& when, int proClients, int openDatabases);
    // Continues from a record already in the log, so new lines carry on where the history left off.
    // A line that is not a full record changes nothing.
    void resumeFrom(const QByteArray& record);

private:
    double walk(double& v, double lo, double hi, double step);
    QRandomGenerator rng_;
    double netIn_ = 40, netOut_ = 120, diskRead_ = 30, diskWrite_ = 12, cacheHit_ = 99, unsaved_ = 1;
    double calls_ = 25, inProgress_ = 1, elapsed_ = 900, wait_ = 40, io_ = 120, extra_ = 0;
};

// Creates Event.log, Access.log, their -old files and (when statistics are on) Stats.log with a few
// hours of history, unless they exist already.
void seedLogs(const Paths& paths, const ojson& state);

// Creates Stats.log with its header when it is missing. Returns true when the file exists afterwards.
bool ensureStatsLog(const Paths& paths);

}  // namespace sim
