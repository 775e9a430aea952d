/*
 * Picks the fault in the faults.json file that best fits an HTTP request, an fmsadmin command or a
 * stop, counts each match, and turns the chosen entry into a Fault. take() parses the file, scores
 * every key with a matcher, then increments the winner's counter under StateLock in the counts
 * file, and restarts all counters whenever the faults file's stamp changes. The running count then
 * selects which entry of the key's list applies, through nth, count and once. reshape() drops and
 * sets dotted paths in a JSON answer, and gateShut() tells whether a hold gate still blocks.
 */
#include "Faults.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

namespace sim {

namespace {

// Each helper returns the default when o is not an object, lacks k, or holds another type; a
// fractional number is truncated by get<int>.
int intOr(const ojson& o, const std::string& k, int d) {
    return o.is_object() && o.contains(k) && o[k].is_number() ? o[k].get<int>() : d;
}
bool boolOr(const ojson& o, const std::string& k, bool d) {
    return o.is_object() && o.contains(k) && o[k].is_boolean() ? o[k].get<bool>() : d;
}
std::string strOr(const ojson& o, const std::string& k, const std::string& d) {
    return o.is_object() && o.contains(k) && o[k].is_string() ? o[k].get<std::string>() : d;
}

// A score of -1 stands for no match, so any matcher result of zero or more replaces it.
struct Candidate {
    std::string key;
    int score = -1;
};

// Identifies one version of faults.json, so the counters restart when the file is replaced.
std::string stampOf(const QString& path, const QByteArray& content) {
    // The stamp is the SHA-1 hex of the content, followed by the inode and the mtime in
    // seconds.nanoseconds when stat succeeds. Either an edit or a swap for another file changes
    // it; if stat fails, only the hash remains.
    struct stat st {};
    QByteArray id = QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex();
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        id += "-" + QByteArray::number(qulonglong(st.st_ino)) + "-" + QByteArray::number(qlonglong(st.st_mtim.tv_sec)) +
              "." + QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
    return id.toStdString();
}

// Score of an HTTP fault name against a request, -1 when it does not match.
int httpScore(const QString& name, const QString& method, const QString& path) {
    QString m = "*", pattern = name.trimmed();
    // A name without an inner space is a bare path that matches any method.
    int blank = pattern.indexOf(' ');
    if (blank > 0) {
        m = pattern.left(blank);
        pattern = pattern.mid(blank + 1).trimmed();
    }
    int score = 0;
    if (m != "*") {
        if (m.compare(method, Qt::CaseInsensitive) != 0) return -1;
        score += 1;
    }
    if (pattern.endsWith('*')) {
        QString prefix = pattern.chopped(1);
        if (!path.startsWith(prefix)) return -1;
        score += 2 * int(prefix.size());
    } else {
        if (pattern != path) return -1;
        score += 1000000;
    }
    return score;
}

// The name must begin with fmsadmin in any case, and each later word must equal the command word
// at the same position, ignoring case. The score is the number of such words, so "fmsadmin backup"
// (1) outranks a bare "fmsadmin" (0).
int toolScore(const QString& name, const QStringList& words) {
    QStringList parts = name.simplified().split(' ');
    if (parts.isEmpty() || parts[0].compare("fmsadmin", Qt::CaseInsensitive) != 0) return -1;
    parts.removeFirst();
    if (parts.size() > words.size()) return -1;
    for (int i = 0; i < parts.size(); ++i)
        if (parts[i].toUpper() != words[i].toUpper()) return -1;
    return int(parts.size());
}

Fault parseFault(const ojson& f) {
    Fault out;
    out.active = true;
    // Only numeric values fill the optional; anything else leaves it empty, so the defaults below
    // apply.
    auto integer = [&](const char* k) -> std::optional<int> {
        if (f.contains(k) && f[k].is_number()) return f[k].get<int>();
        return std::nullopt;
    };
    out.status = integer("status");
    // A body that is not a string is sent as its serialised JSON.
    if (f.contains("body")) {
        if (f["body"].is_string())
            out.body = QByteArray::fromStdString(f["body"].get<std::string>());
        else
            out.body = QByteArray::fromStdString(dumpSafe(f["body"]));
    }
    out.contentType = QByteArray::fromStdString(strOr(f, "contentType", "application/json; charset=utf-8"));
    // drop takes a single string or an array, and non-string elements are ignored.
    if (f.contains("drop")) {
        if (f["drop"].is_string()) out.drop << QString::fromStdString(f["drop"].get<std::string>());
        if (f["drop"].is_array())
            for (const auto& d : f["drop"])
                if (d.is_string()) out.drop << QString::fromStdString(d.get<std::string>());
    }
    if (f.contains("set") && f["set"].is_object()) out.set = f["set"];
    out.delayMs = integer("delayMs").value_or(0);
    // A gate is a file in the root itself, never a path elsewhere.
    const QString hold = QString::fromStdString(strOr(f, "holdUntil", ""));
    if (!hold.contains('/') && hold != "." && hold != "..") out.holdUntil = hold;
    // The default is -1 rather than 0, so an explicit stallMs of 0 stays distinguishable from an
    // absent one.
    out.stallMs = integer("stallMs").value_or(-1);
    out.stallPart = QString::fromStdString(strOr(f, "stallPart", "headers"));
    out.trickleMs = integer("trickleMs").value_or(0);
    out.endless = boolOr(f, "endless", false);
    out.close = boolOr(f, "close", false);
    out.refuse = boolOr(f, "refuse", false);
    out.exitCode = integer("exit");
    if (f.contains("output") && f["output"].is_string())
        out.output = QString::fromStdString(f["output"].get<std::string>());
    return out;
}

template <typename Score>
Fault take(const Paths& paths, Score score) {
    QFile file(paths.faults);
    // An unreadable file, or JSON that fails to parse (exceptions are off, so parsing yields a
    // non-object), gives a default Fault.
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray content = file.readAll();
    file.close();
    ojson faults = ojson::parse(content.toStdString(), nullptr, false);
    if (!faults.is_object()) return {};

    Candidate best;
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        int s = score(QString::fromStdString(it.key()));
        // The comparison is strict, so among equal scores the key met first in iteration order
        // wins.
        if (s > best.score) best = {it.key(), s};
    }
    // Nothing is counted when no key matches.
    if (best.score < 0) return {};

    // Count this match under the lock, shared with the tool's processes.
    int match = 0;
    {
        StateLock lock(paths);
        const std::string stamp = stampOf(paths.faults, content);
        ojson counts;
        QFile cf(paths.faultCounts);
        if (cf.open(QIODevice::ReadOnly)) counts = ojson::parse(cf.readAll().toStdString(), nullptr, false);
        cf.close();
        // Counts restart from empty when the stamp differs or the counts object is missing.
        if (strOr(counts, "stamp", "") != stamp || !counts["counts"].is_object()) {
            // Built apart, then moved in: clang 14 never destroys the old value when a function template
            // assigns a braced list to a JSON value (a leak in the sanitizer build).
            ojson fresh = {{"stamp", stamp}, {"counts", ojson::object()}};
            counts = std::move(fresh);
        }
        // The count is kept per key and shared by every entry of that key's list; the first hit
        // after a reset gives 1.
        match = intOr(counts["counts"], best.key, 0) + 1;
        counts["counts"][best.key] = match;
        // If the save cannot open, the old counts stay on disk, but this match number is still
        // used below.
        QSaveFile out(paths.faultCounts);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(QByteArray::fromStdString(dumpSafe(counts)));
            out.commit();
        }
    }

    const ojson& value = faults[best.key];
    // A single object is treated as a one-entry list.
    ojson list = value.is_array() ? value : ojson::array({value});
    for (const auto& f : list) {
        if (!f.is_object()) continue;
        // For example, nth 2 with count 3 applies to matches 2, 3 and 4. once means a count of 1,
        // and the default count of -1 applies from nth onward. The first entry whose window holds
        // match wins.
        int nth = intOr(f, "nth", 1);
        int count = boolOr(f, "once", false) ? 1 : intOr(f, "count", -1);
        if (match < nth) continue;
        if (count >= 0 && match >= nth + count) continue;
        return parseFault(f);
    }
    return {};
}

// Walks a dotted path; returns the parent object and the last name, or null when a step is missing.
ojson* parentOf(ojson& root, const QString& dotted, std::string& last, bool create) {
    // For "a.b.c" the walk goes through a and b, returns b and sets last to "c", while a plain
    // name returns root itself. With create, missing steps become objects, but a step that holds a
    // non-object still fails.
    QStringList steps = dotted.split('.');
    ojson* cur = &root;
    for (int i = 0; i + 1 < steps.size(); ++i) {
        std::string k = steps[i].toStdString();
        if (!cur->is_object()) return nullptr;
        if (!cur->contains(k)) {
            if (!create) return nullptr;
            (*cur)[k] = ojson::object();
        }
        cur = &(*cur)[k];
    }
    if (!cur->is_object()) return nullptr;
    last = steps.last().toStdString();
    return cur;
}

}  // namespace

Fault takeHttpFault(const Paths& paths, const QString& method, const QString& path) {
    return take(paths, [&](const QString& name) { return httpScore(name, method, path); });
}

Fault takeToolFault(const Paths& paths, const QStringList& commandWords) {
    return take(paths, [&](const QString& name) { return toolScore(name, commandWords); });
}

Fault takeStopFault(const Paths& paths) {
    return take(paths, [](const QString& name) { return name == QLatin1String("stop") ? 0 : -1; });
}

void reshape(ojson& answer, const Fault& fault) {
    for (const QString& d : fault.drop) {
        std::string last;
        // Paths that do not exist are skipped.
        if (ojson* parent = parentOf(answer, d, last, false)) parent->erase(last);
    }
    // Sets run after drops, so a path named in both ends with the set value.
    if (fault.set.is_object()) {
        for (auto it = fault.set.begin(); it != fault.set.end(); ++it) {
            std::string last;
            if (ojson* parent = parentOf(answer, QString::fromStdString(it.key()), last, true))
                (*parent)[last] = it.value();
        }
    }
}

// The gate stays shut only while its file is absent, root still exists and the limit has not
// expired; any one of these failing opens it.
bool gateShut(const QString& gate, const QString& root, const QDeadlineTimer& limit) {
    return !QFile::exists(gate) && QFileInfo::exists(root) && !limit.hasExpired();
}

}  // namespace sim
