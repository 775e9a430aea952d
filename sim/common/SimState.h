#pragma once
// Shared state of the simulator and its fake fmsadmin: the files under the simulator's root, the
// state document both processes read and change, and the append-only records.
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace sim {

using ojson = nlohmann::ordered_json;

// Every file the simulator and the tool use, derived from the root folder.
struct Paths {
    explicit Paths(const QString& root);
    QString root;
    QString install;    // <root>/FileMaker Server/   (the blank is on purpose)
    QString tool;       // <install>Database Server/bin/fmsadmin
    QString databases;  // <install>Data/Databases/
    QString logs;       // <install>Logs/
    QString state, lock, requests, toolRuns, faults, faultCounts;
};

// Exclusive flock on <root>/state.lock for a read-modify-write of the state (or the fault counters).
class StateLock {
public:
    explicit StateLock(const Paths& paths);
    ~StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    int fd_ = -1;
};

// How the server writes a folder in its answers: as the Linux server does ("filelinux:/opt/..."),
// as the macOS server does ("filemac:/Macintosh HD/..."), or as a plain path.
enum class PathForm { Plain, FileLinux, FileMac };
// "plain", "filelinux" or "filemac"; nothing for any other name.
std::optional<PathForm> pathFormNamed(const QString& name);
// A local path (the state keeps those) in the server's form.
QString serverPath(const QString& localPath, PathForm form);

struct Account {
    QString user;
    QString password;
};

// The state of a fresh server: databases, settings groups, components, statistics, account.
ojson defaultState(const Paths& paths, const QString& version, const Account& account, int statsInterval,
                   bool statsEnabled);

// Reads state.json; an unreadable file gives a null document.
ojson loadState(const Paths& paths);
// Writes state.json through a temporary file and a rename, so readers never see half a document.
bool saveState(const Paths& paths, const ojson& state);

// The account is kept as a salted digest, never the password itself.
void setAccount(ojson& state, const Account& account);
bool checkAccount(const ojson& state, const QString& user, const QString& password);

// Major version number: the leading digits of the version text (0 when there are none).
int majorVersion(const QString& version);

// Appends one JSON object as one line with a single write, so concurrent writers never interleave.
void appendJsonLine(const QString& path, const ojson& record);
// Appends text with a single write (O_APPEND); creates the file when missing.
bool appendText(const QString& path, const QByteArray& text);

// Dumps JSON, replacing invalid UTF-8 instead of throwing.
std::string dumpSafe(const ojson& value, int indent = -1);

// Component keys the tool knows, in their display order.
const QStringList& componentKeys();

}  // namespace sim
