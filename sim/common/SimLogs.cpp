/*
 * Builds and writes the server's tab-separated log lines. logTimeStamp and logLine format each
 * line. appendEvent and appendAccess add live lines through appendText, while seedLogs fills
 * missing files with invented history from one fixed-seed generator through randomLine and
 * history. StatsSampler makes Stats.log rows by letting each measured column wander within its own
 * range, and resumeFrom lets a new sampler carry on from a row already written.
 */
#include "SimLogs.h"

#include <QFile>
#include <QStringList>
#include <QTimeZone>

#include <cmath>

namespace sim {

// The offset in seconds becomes ±HHMM with the sign kept apart: 7200 gives +0200, and -12600 gives
// '-', 12600 / 3600 = 03 and (12600 % 3600) / 60 = 30, so -0330.
QString logTimeStamp(const QDateTime& when) {
    QDateTime local = when.toLocalTime();
    int offset = local.offsetFromUtc();
    QChar sign = offset < 0 ? '-' : '+';
    offset = std::abs(offset);
    return local.toString("yyyy-MM-dd HH:mm:ss.zzz") +
           QString(" %1%2%3").arg(sign).arg(offset / 3600, 2, 10, QChar('0')).arg((offset % 3600) / 60, 2, 10,
                                                                                  QChar('0'));
}

QString logLine(const QDateTime& when, const QString& type, int code, const QString& computer,
                const QString& description) {
    // Tabs and line ends would split the field or the record, so each becomes a blank.
    QString d = description;
    d.replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
    return logTimeStamp(when) + '\t' + type + '\t' + QString::number(code) + '\t' + computer + '\t' + d;
}

namespace {

QString computerOf(const ojson& state) {
    if (state.is_object() && state.contains("computer") && state["computer"].is_string())
        return QString::fromStdString(state["computer"].get<std::string>());
    return "fms-host";
}

QStringList databaseNames(const ojson& state) {
    QStringList names;
    if (state.is_object() && state.contains("databases") && state["databases"].is_array())
        for (const auto& db : state["databases"])
            if (db.is_object() && db.value("filename", ojson()).is_string())
                names << QString::fromStdString(db["filename"].get<std::string>());
    if (names.isEmpty()) names << "Contacts.fmp12";
    return names;
}

struct Template {
    const char* type;
    int code;
    const char* text;  // %1: a database name, %2: a client or account name, %3: a number
};

const Template kEvents[] = {
    {"Information", 148, "Opening database \"%1\"..."},
    {"Information", 94, "Database \"%1\" opened."},
    {"Information", 168, "Hosting database \"%1\" using cache %3 KB."},
    {"Information", 150, "Schedule \"Daily Backup\" has started."},
    {"Information", 152, "Schedule \"Daily Backup\" completed; %3 file(s) backed up."},
    {"Information", 701, "Consistency check of database \"%1\" completed successfully."},
    {"Information", 1008, "Script engine processed %3 request(s)."},
    {"Warning", 412, "Client \"%2\" no longer responding; connection closed."},
    {"Warning", 31, "Database \"%1\" is taking longer than expected to flush its cache."},
    {"Warning", 740, "Free disk space is below %3 GB on the volume holding \"%1\"."},
    {"Error", 707, "Backup of database \"%1\" failed: the destination is not writable."},
    {"Error", 802, "Unable to open database \"%1\": file is damaged."},
    {"Error", 30, "Error %3 while running script \"Nightly Import\" in \"%1\"."},
};

const Template kAccess[] = {
    {"Information", 638, "Client \"%2\" opening a connection from \"192.168.1.%3\"."},
    {"Information", 94, "Client \"%2\" opening database \"%1\" as \"%2\"."},
    {"Information", 98, "Client \"%2\" closing database \"%1\" as \"%2\"."},
    {"Information", 22, "Client \"%2\" closing a connection."},
    {"Information", 1146, "Admin API session opened for \"%2\" from \"127.0.0.1\"."},
    {"Warning", 642, "Client \"%2\" authentication failed on database \"%1\"."},
    {"Error", 643, "Client \"%2\" denied access to database \"%1\": too many connections (%3)."},
};

const char* kClients[] = {"Anna Meyer", "Ben Okafor", "Chloe Martin", "Diego Ruiz", "Emma Larsen", "admin"};

template <size_t N>
QString randomLine(QRandomGenerator& rng, const Template (&table)[N], const QDateTime& when,
                   const QString& computer, const QStringList& dbs) {
    // Information dominates, as on a healthy server; warnings and errors stay rare.
    const Template* t = nullptr;
    // roll is 0–99: 0–79 (80 %) asks for Information, 80–92 (13 %) for Warning, 93–99 (7 %) for
    // Error.
    int roll = rng.bounded(100);
    QString wanted = roll < 80 ? "Information" : roll < 93 ? "Warning" : "Error";
    // Random picks go on until one has the wanted type; after 50 misses the first entry,
    // Information in both tables, is used, so the search always ends.
    for (int tries = 0; tries < 50 && !t; ++tries) {
        const Template& c = table[rng.bounded(int(N))];
        if (wanted == c.type) t = &c;
    }
    if (!t) t = &table[0];
    // %1 is a database name cut at its first dot ("Archive 2019.fmp12" gives "Archive 2019"), %2 a
    // name from kClients and %3 a number from 2 to 249; a placeholder used twice gets the same
    // value both times.
    QString text = QString(t->text)
                       .replace("%1", dbs[rng.bounded(int(dbs.size()))].section('.', 0, 0))
                       .replace("%2", kClients[rng.bounded(int(std::size(kClients)))])
                       .replace("%3", QString::number(rng.bounded(2, 250)));
    return logLine(when, t->type, t->code, computer, text);
}

// Lines at irregular steps between from and to, oldest first.
template <size_t N>
QByteArray history(QRandomGenerator& rng, const Template (&table)[N], QDateTime from, const QDateTime& to,
                   int meanStepSeconds, const QString& computer, const QStringList& dbs) {
    QByteArray out;
    QDateTime t = from;
    while (t < to) {
        out += randomLine(rng, table, t, computer, dbs).toUtf8() + "\n";
        // Steps run from mean/2 to mean·3/2 seconds plus 0–999 ms: with 45 that is 22 to 68 s, so
        // lines come at irregular times yet average about the mean.
        t = t.addMSecs(qint64(rng.bounded(meanStepSeconds / 2, meanStepSeconds * 3 / 2 + 1)) * 1000 +
                       rng.bounded(1000));
    }
    return out;
}

void writeIfMissing(const QString& path, const QByteArray& content) {
    if (QFile::exists(path)) return;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(content);
}

int proClientsOf(const ojson& state) {
    int sum = 0;
    if (state.is_object() && state.contains("databases") && state["databases"].is_array())
        for (const auto& db : state["databases"])
            if (db.is_object() && db.value("clients", ojson()).is_number_integer()) sum += db["clients"].get<int>();
    return sum;
}

}  // namespace

void appendEvent(const Paths& paths, const ojson& state, const QString& type, int code, const QString& description) {
    appendText(paths.logs + "Event.log",
               logLine(QDateTime::currentDateTime(), type, code, computerOf(state), description).toUtf8() + "\n");
}

void appendAccess(const Paths& paths, const ojson& state, const QString& type, int code,
                  const QString& description) {
    appendText(paths.logs + "Access.log",
               logLine(QDateTime::currentDateTime(), type, code, computerOf(state), description).toUtf8() + "\n");
}

QByteArray statsHeader() {
    static const char* columns[] = {
        "Timestamp",         "Network KB/sec In",    "Network KB/sec Out",       "Disk KB/sec Read",
        "Disk KB/sec Written", "Cache Hit %",        "Cache Unsaved %",          "Pro Clients",
        "Open Databases",    "ODBC/JDBC Clients",    "WebDirect Clients",        "Custom Web Clients",
        "Remote Calls/sec",  "Remote Calls In Progress", "Elapsed Time/call",   "Wait Time/call",
        "I/O Time/call",     "Go Clients"};
    QByteArray h;
    for (size_t i = 0; i < std::size(columns); ++i) {
        if (i) h += '\t';
        h += columns[i];
    }
    return h + "\n";
}

StatsSampler::StatsSampler(quint32 seed) : rng_(seed) {}

double StatsSampler::walk(double& v, double lo, double hi, double step) {
    // A random move in [-step, step), then 5 % of the way back to the middle, then a clamp:
    // cacheHit 99 on 90–100 with a draw of +1.2 gives 100.2, the pull adds (95 - 100.2) · 0.05 =
    // -0.26, and 99.94 remains.
    v += (rng_.generateDouble() * 2 - 1) * step;
    // Pull gently back towards the middle so values wander but stay in range.
    v += ((lo + hi) / 2 - v) * 0.05;
    v = std::clamp(v, lo, hi);
    return v;
}

QByteArray StatsSampler::line(const QDateTime& when, int proClients, int openDatabases) {
    auto n = [](double v) { return QByteArray::number(qRound64(v)); };
    int pro = std::max(0, proClients + int(rng_.bounded(3)) - 1);
    QList<QByteArray> f;
    f << logTimeStamp(when).toUtf8();
    f << n(walk(netIn_, 0, 900, 60)) << n(walk(netOut_, 0, 2500, 150));
    f << n(walk(diskRead_, 0, 800, 40)) << n(walk(diskWrite_, 0, 400, 20));
    f << n(walk(cacheHit_, 90, 100, 1.5)) << n(walk(unsaved_, 0, 5, 0.5));
    f << QByteArray::number(pro) << QByteArray::number(openDatabases);
    // The client counts in columns 9–11 and 17 are drawn afresh for each row, not walked, so
    // resumeFrom has nothing to restore for them.
    f << QByteArray::number(rng_.bounded(3));                       // ODBC/JDBC
    f << QByteArray::number(rng_.bounded(4));                       // WebDirect
    f << QByteArray::number(rng_.bounded(2));                       // Custom Web
    f << n(walk(calls_, 0, 400, 20)) << n(walk(inProgress_, 0, 12, 1.5));
    f << n(walk(elapsed_, 50, 20000, 400)) << n(walk(wait_, 0, 3000, 60)) << n(walk(io_, 0, 5000, 80));
    f << QByteArray::number(rng_.bounded(3));                       // Go
    return f.join('\t') + "\n";
}

void StatsSampler::resumeFrom(const QByteArray& record) {
    const QList<QByteArray> f = record.trimmed().split('\t');
    if (f.size() != 18) return;
    // Values go to a local array first, so a wrong field count or any non-numeric field leaves the
    // sampler untouched; the time stamp in field 0 is not read.
    double v[18] = {};
    for (int i = 1; i < 18; ++i) {
        bool ok = false;
        v[i] = f[i].toDouble(&ok);
        if (!ok) return;
    }
    netIn_ = v[1], netOut_ = v[2], diskRead_ = v[3], diskWrite_ = v[4], cacheHit_ = v[5], unsaved_ = v[6];
    calls_ = v[12], inProgress_ = v[13], elapsed_ = v[14], wait_ = v[15], io_ = v[16];
}

bool ensureStatsLog(const Paths& paths) {
    const QString path = paths.logs + "Stats.log";
    if (QFile::exists(path)) return true;
    QFile f(path);
    // NewOnly fails when another process created the file after the exists check; the answer is
    // then whether the file exists, and that writer's header is left alone.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return QFile::exists(path);
    f.write(statsHeader());
    return true;
}

void seedLogs(const Paths& paths, const ojson& state) {
    // A fixed seed keeps fresh roots alike, which keeps demos and tests repeatable.
    QRandomGenerator rng(20240512);
    const QString computer = computerOf(state);
    const QStringList dbs = databaseNames(state);
    const QDateTime now = QDateTime::currentDateTime();
    // span is three hours ago: the current logs cover span to now, and the -old files cover the
    // two days before span.
    const QDateTime span = now.addSecs(-3 * 3600);

    // history runs before writeIfMissing checks the file, so the generator advances the same way
    // whether or not a file exists, and the later files come out unchanged.
    writeIfMissing(paths.logs + "Event-old.log", history(rng, kEvents, span.addDays(-2), span, 600, computer, dbs));
    writeIfMissing(paths.logs + "Event.log", history(rng, kEvents, span, now, 45, computer, dbs));
    writeIfMissing(paths.logs + "Access-old.log", history(rng, kAccess, span.addDays(-2), span, 600, computer, dbs));
    writeIfMissing(paths.logs + "Access.log", history(rng, kAccess, span, now, 40, computer, dbs));

    const bool statsOn = state.is_object() && state.contains("statistics") &&
                         state["statistics"].value("enabled", false);
    if (statsOn && !QFile::exists(paths.logs + "Stats.log")) {
        StatsSampler sampler(rng.generate());
        QByteArray content = statsHeader();
        // A database counts as open unless its status is "CLOSED"; the default state's six
        // databases give 4 open and 6 Pro clients.
        int pro = proClientsOf(state), open = 0;
        if (state.contains("databases") && state["databases"].is_array())
            for (const auto& db : state["databases"])
                if (db.is_object() && db.value("status", ojson()) != "CLOSED") ++open;
        // One row per minute, so about 180 rows over the three hours.
        for (QDateTime t = span; t < now; t = t.addSecs(60)) content += sampler.line(t, pro, open);
        writeIfMissing(paths.logs + "Stats.log", content);
    }
}

}  // namespace sim
