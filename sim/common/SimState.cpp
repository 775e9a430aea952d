/*
 * Implements the files and the state document shared by the simulator and its tool. Paths derives
 * every location from one root. StateLock holds an exclusive flock for a read-modify-write between
 * loadState and saveState, and saveState replaces the file in one rename. defaultState builds a
 * fresh server whose account is kept as a salted SHA-256 digest, and appendText and appendJsonLine
 * add records with O_APPEND.
 */
#include "SimState.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSysInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace sim {

// The root is made absolute and cleaned, so a relative root or one ending in a slash gives the
// same paths; folder members end in '/' so file names append directly.
Paths::Paths(const QString& r) : root(QDir::cleanPath(QDir(r).absolutePath())) {
    install = root + "/FileMaker Server/";
    tool = install + "Database Server/bin/fmsadmin";
    databases = install + "Data/Databases/";
    logs = install + "Logs/";
    state = root + "/state.json";
    lock = root + "/state.lock";
    requests = root + "/requests.jsonl";
    toolRuns = root + "/fmsadmin.jsonl";
    faults = root + "/faults.json";
    faultCounts = root + "/faults.counts.json";
}

StateLock::StateLock(const Paths& paths) {
    // O_CREAT makes the lock file on first use; flock blocks until the lock is free and is retried
    // when a signal interrupts it. If open fails, fd_ stays negative and the scope runs without
    // the lock.
    fd_ = ::open(QFile::encodeName(paths.lock).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

// Unlocking and closing end the hold when the guard leaves scope.
StateLock::~StateLock() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

const QStringList& componentKeys() {
    static const QStringList keys{"ADMINSERVER", "HTTPSERVER", "FMSE", "FMSIB", "XDBC", "WPE", "FMDAPI"};
    return keys;
}

std::optional<PathForm> pathFormNamed(const QString& name) {
    if (name == "plain") return PathForm::Plain;
    if (name == "filelinux") return PathForm::FileLinux;
    if (name == "filemac") return PathForm::FileMac;
    return std::nullopt;
}

// For example, "/opt/db/" becomes "filelinux:/opt/db/" with FileLinux; Plain returns the path
// unchanged.
QString serverPath(const QString& localPath, PathForm form) {
    switch (form) {
        case PathForm::FileLinux: return "filelinux:" + localPath;
        // The macOS server names the volume first; its start-up volume is mounted at /.
        case PathForm::FileMac: return "filemac:/Macintosh HD" + localPath;
        case PathForm::Plain: break;
    }
    return localPath;
}

namespace {

QByteArray digest(const QByteArray& salt, const QString& password) {
    // SHA-256 over the salt bytes followed by the UTF-8 password, as lowercase hex.
    return QCryptographicHash::hash(salt + password.toUtf8(), QCryptographicHash::Sha256).toHex();
}

ojson database(const QString& id, const QString& name, const QString& folder, bool encrypted, qint64 size,
               const char* status, int clients) {
    ojson db;
    db["id"] = id.toStdString();
    db["filename"] = name.toStdString();
    db["folder"] = folder.toStdString();
    db["isEncrypted"] = encrypted;
    db["size"] = size;
    db["status"] = status;
    // Only a NORMAL database keeps its client count; paused or closed ones report 0.
    db["clients"] = status == std::string("NORMAL") ? clients : 0;
    db["decryptHint"] = encrypted ? "usual phrase" : "";
    return db;
}

}  // namespace

void setAccount(ojson& state, const Account& account) {
    // A fresh random 64-bit salt, written as hex text, is made on each call, so the same password
    // stored twice gives different digests.
    QByteArray salt = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    state["account"] = {{"user", account.user.toStdString()},
                        {"salt", salt.toStdString()},
                        {"passwordSha256", digest(salt, account.password).toStdString()}};
}

bool checkAccount(const ojson& state, const QString& user, const QString& password) {
    // Any missing or mistyped piece, or a different user name, refuses the account; otherwise the
    // digest is recomputed with the stored salt and compared with the stored digest.
    if (!state.is_object() || !state.contains("account")) return false;
    const ojson& a = state["account"];
    if (!a.is_object() || !a.value("user", ojson()).is_string()) return false;
    if (QString::fromStdString(a["user"].get<std::string>()) != user) return false;
    QByteArray salt = QByteArray::fromStdString(a.value("salt", std::string()));
    return digest(salt, password).toStdString() == a.value("passwordSha256", std::string());
}

ojson defaultState(const Paths& paths, const QString& version, const Account& account, int statsInterval,
                   bool statsEnabled) {
    ojson s;
    s["version"] = version.toStdString();
    QString host = QSysInfo::machineHostName();
    s["computer"] = (host.isEmpty() ? QString("fms-host") : host).toStdString();
    setAccount(s, account);
    s["server"] = {{"running", true}};
    ojson comps = ojson::object();
    for (const QString& k : componentKeys()) comps[k.toStdString()] = "RUNNING";
    s["components"] = comps;
    s["statistics"] = {{"enabled", statsEnabled}, {"topCallEnabled", false},
                       {"statsInterval", statsInterval}, {"logSize", 40}};

    ojson general;
    general["cacheSize"] = 512;
    general["maxFiles"] = 125;
    general["maxProConnections"] = 250;
    general["maxPSOS"] = 100;
    general["startupRestorationEnabled"] = true;
    ojson security;
    security["requireSecureDB"] = false;
    ojson php;
    php["enabled"] = true;
    php["characterEncoding"] = "UTF-8";
    php["errorMessageLanguage"] = "en";
    php["dataPreValidation"] = true;
    php["useFileMakerPhp"] = true;
    ojson xml;
    xml["enabled"] = true;
    s["settings"] = {{"general", general}, {"security", security}, {"php", php}, {"xml", xml}};

    ojson schedules = ojson::array();
    schedules.push_back({{"id", 1}, {"name", "Daily Backup"}, {"taskType", "BACKUP"}, {"enabled", true},
                         {"status", "IDLE"}, {"lastRun", ""}, {"nextRun", ""}});
    schedules.push_back({{"id", 2}, {"name", "Weekly Verify"}, {"taskType", "VERIFY"}, {"enabled", false},
                         {"status", "IDLE"}, {"lastRun", ""}, {"nextRun", ""}});
    s["schedules"] = schedules;

    const QString main = paths.databases;
    const QString secure = paths.databases + "Secure/";
    ojson dbs = ojson::array();
    dbs.push_back(database("1", "Contacts.fmp12", main, false, 4521984, "NORMAL", 3));
    dbs.push_back(database("2", "Inventory.fmp12", main, false, 13180928, "NORMAL", 1));
    dbs.push_back(database("3", "Invoices.fmp12", main, false, 2461696, "PAUSED", 0));
    dbs.push_back(database("4", "Archive 2019.fmp12", main, false, 734003200, "CLOSED", 0));
    dbs.push_back(database("5", "Payroll.fmp12", secure, true, 1887436, "NORMAL", 2));
    dbs.push_back(database("6", "HR Records.fmp12", secure, true, 6291456, "CLOSED", 0));
    s["databases"] = dbs;
    s["defaultDatabaseFolder"] = paths.databases.toStdString();
    return s;
}

ojson loadState(const Paths& paths) {
    QFile f(paths.state);
    if (!f.open(QIODevice::ReadOnly)) return ojson();
    // With exceptions off, text that is not valid JSON yields a discarded value rather than
    // throwing; a file that cannot be opened yields null.
    return ojson::parse(f.readAll().toStdString(), nullptr, false);
}

bool saveState(const Paths& paths, const ojson& state) {
    QSaveFile f(paths.state);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(QByteArray::fromStdString(dumpSafe(state, 2)));
    f.write("\n");
    // The old state.json stays in place unless commit renames the finished temporary file over it.
    return f.commit();
}

int majorVersion(const QString& version) {
    // "19.1.2" gives 19; "v19" starts with no digit and gives 0.
    int i = 0;
    while (i < version.size() && version[i].isDigit()) ++i;
    return i == 0 ? 0 : version.left(i).toInt();
}

std::string dumpSafe(const ojson& value, int indent) {
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool appendText(const QString& path, const QByteArray& text) {
    int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const char* p = text.constData();
    qsizetype left = text.size();
    bool ok = true;
    // write may take only part of the text, so the loop continues from where it stopped; EINTR is
    // retried, and any other error gives false.
    while (left > 0) {
        ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= n;
    }
    ::close(fd);
    return ok;
}

void appendJsonLine(const QString& path, const ojson& record) {
    // Compact dumping keeps each record on one line, whatever strings it holds.
    appendText(path, QByteArray::fromStdString(dumpSafe(record)) + "\n");
}

}  // namespace sim
