#include "platform/PrivateFolder.h"

#include "platform/FileWriters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Platform::PrivateFolder {

namespace {

std::mutex accountsMutex;  // the system's list of accounts has one reading position for the whole process
std::optional<QList<Account>> accountsForTests;

// Whether an account other than `self` has `gid` as its primary group: its processes run in that group
// though the group names no member. The system's list is read afresh each time.
bool anothersPrimaryGroup(gid_t gid, uid_t self) {
    const std::lock_guard<std::mutex> lock(accountsMutex);
    if (accountsForTests) {
        for (const Account& a : *accountsForTests)
            if (a.gid == uint(gid) && a.uid != uint(self)) return true;
        return false;
    }
    bool found = false;
    ::setpwent();
    while (const struct passwd* pw = ::getpwent()) {
        if (pw->pw_gid == gid && pw->pw_uid != self) {
            found = true;
            break;
        }
    }
    ::endpwent();
    return found;
}

// True when the group is the console's user's own: named after the user, the user's primary group, no
// one else a member, and no other account's primary group.
bool isOwnGroup(gid_t gid) {
    std::vector<char> buffer(16384);
    struct passwd pw {};
    struct passwd* user = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &user) != 0 || !user || user->pw_gid != gid)
        return false;
    const QByteArray name(user->pw_name);
    std::vector<char> groupBuffer(65536);
    struct group gr {};
    struct group* found = nullptr;
    if (::getgrgid_r(gid, &gr, groupBuffer.data(), groupBuffer.size(), &found) != 0 || !found || name != found->gr_name)
        return false;
    for (char** member = found->gr_mem; member && *member; ++member)
        if (name != *member) return false;
    return !anothersPrimaryGroup(gid, user->pw_uid);
}

bool isSelfOrRoot(uint uid) { return uid == 0 || uid == uint(::geteuid()); }

QString parentOf(const QString& path) {
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    return cut <= 0 ? QStringLiteral("/") : path.left(cut);
}

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)).toLower(); }

// The user's own folder for what the temporary folder may not hold, made (mode 0700) where missing;
// empty `path` and the reason when it is no folder of the user's alone.
Base ownFolder() {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty()) return {{}, QStringLiteral("the user's cache folder"), QStringLiteral("no such folder")};
    const QString own = QDir::cleanPath(QFileInfo(cache + QStringLiteral("/quorvel-console")).absoluteFilePath());
    // Step by step from the top, before anything is made below a step: a link is followed only when it
    // is the user's or root's, since another user's (in a shared folder such as /tmp) leads where that
    // user chose. What is missing is made for the user alone; mkdir follows no link at its last step.
    QString at;
    for (const QString& name : own.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        at += QLatin1Char('/') + name;
        const QByteArray path = QFile::encodeName(at);
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0) {
            if (errno != ENOENT) return {{}, at, errorText(errno)};
            if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return {{}, at, errorText(errno)};
            if (::lstat(path.constData(), &st) != 0) return {{}, at, errorText(errno)};
        }
        if (S_ISLNK(st.st_mode) && !isSelfOrRoot(uint(st.st_uid)))
            return {{}, own, QStringLiteral("%1 is another user's link").arg(at)};
    }
    const QString real = QFileInfo(own).canonicalFilePath();
    if (real.isEmpty() || !QFileInfo(real).isDir()) return {{}, own, QStringLiteral("not a folder")};
    if (const QString why = pathProblem(real); !why.isEmpty()) return {{}, own, why};
    return {real, {}, {}};
}

// Says once for each temporary folder that the console's files go elsewhere, or nowhere.
void sayOnce(const QString& temp, const QString& problem, const Base& own) {
    static std::mutex m;
    static QSet<QString> said;
    const std::lock_guard<std::mutex> lock(m);
    if (said.contains(temp)) return;
    said.insert(temp);
    const QString text =
        own.path.isEmpty()
            ? QStringLiteral("quorvel-console: the temporary folder is not the console's alone (%1), nor is %2 (%3): "
                             "the console writes no page and no update")
                  .arg(problem, own.tried, own.why)
            : QStringLiteral("quorvel-console: the temporary folder is not the console's alone (%1); its files go to "
                             "%2 instead")
                  .arg(problem, own.path);
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

}  // namespace

QString othersMayChange(const QString& path, bool stickyAllowed) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return QStringLiteral("%1 cannot be read").arg(path);
    if (!isSelfOrRoot(uint(st.st_uid))) return QStringLiteral("%1 belongs to another user").arg(path);
    if (stickyAllowed && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) return QString();
    QString why;
    const std::optional<FileWriters::Writers> writers = FileWriters::of(path, uint(st.st_mode), uint(st.st_gid), &why);
    if (!writers) return QStringLiteral("%1 cannot be read (%2)").arg(path, why);
    if (writers->everyone) return QStringLiteral("other users may write to %1").arg(path);
    for (uint uid : writers->users)
        if (!isSelfOrRoot(uid)) return QStringLiteral("another user may write to %1 through its access list").arg(path);
    for (uint gid : writers->groups) {
        if (isOwnGroup(gid_t(gid))) continue;
        return gid == uint(st.st_gid) ? QStringLiteral("other users of its group may write to %1").arg(path)
                                      : QStringLiteral("a group of other users may write to %1 through its access list")
                                            .arg(path);
    }
    return QString();
}

QString pathProblem(const QString& folder) {
    for (QString at = folder;; at = parentOf(at)) {
        if (const QString why = othersMayChange(at, true); !why.isEmpty()) return why;
        if (at == QLatin1String("/") || at.isEmpty()) return QString();
    }
}

Base base() {
    // Qt's temporary path is TMPDIR's folder with its links resolved, empty when it names none.
    const QString temp = QDir::tempPath();
    if (temp.isEmpty() || !QFileInfo(temp).isDir()) {
        const QString named = qEnvironmentVariable("TMPDIR");
        return {{},
                named.isEmpty() ? QStringLiteral("the temporary folder") : named,
                QFileInfo::exists(named) ? QStringLiteral("not a folder") : QStringLiteral("no such folder")};
    }
    const QString problem = pathProblem(temp);
    if (problem.isEmpty()) return {temp, {}, {}};
    const Base own = ownFolder();
    sayOnce(temp, problem, own);
    if (own.path.isEmpty()) return {{}, temp, problem};
    return own;
}

void setAccountsForTests(std::optional<QList<Account>> accounts) {
    const std::lock_guard<std::mutex> lock(accountsMutex);
    accountsForTests = std::move(accounts);
}

QString make(const QString& prefix, QString* tried, QString* why) {
    const auto fail = [&](const QString& where, const QString& reason) {
        if (tried) *tried = where;
        if (why) *why = reason;
        return QString();
    };
    const Base b = base();
    if (b.path.isEmpty()) return fail(b.tried, b.why);
    QByteArray pattern = QFile::encodeName(b.path + QLatin1Char('/') + prefix + QStringLiteral("-XXXXXX"));
    if (!::mkdtemp(pattern.data())) return fail(b.path, errorText(errno));  // mode 0700
    const QString made = QFile::decodeName(pattern);
    // A default access list of the folder above could still let another user in.
    if (const QString problem = othersMayChange(made, false); !problem.isEmpty()) {
        ::rmdir(pattern.constData());
        return fail(b.path, problem);
    }
    return made;
}

}  // namespace Platform::PrivateFolder
