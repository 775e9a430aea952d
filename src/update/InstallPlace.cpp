/*
 * Decides whether the console may replace the folder it runs from. CheckInstallPlace resolves the
 * folder to its canonical path and runs three checks in order, stopping at the first failure.
 * First, IsReleaseFolder compares the folder's contents with the list readList reads from it. Then
 * othersMayChangeRelease asks othersMayChange about the folder and each entry below it. Last, a
 * loop asks about each folder above, up to the root. Each failure fills problem and advice for the
 * user, and ok is set only when all three checks pass.
 */
#include "update/InstallPlace.h"

#include "platform/PrivateFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <sys/stat.h>

#include <optional>

namespace Updater {

namespace {

using Platform::PrivateFolder::othersMayChange;

// A list longer than any release's is no release's.
constexpr qint64 kMaxListBytes = 1024 * 1024;

struct ReleaseList {
    QSet<QString> files;
    QSet<QString> folders;
};

// The list's paths with every folder they pass through; none when it cannot be read or names a path
// that leaves the folder.
std::optional<ReleaseList> readList(const QString& folder, QString& why) {
    const QString path = folder + QLatin1Char('/') + QLatin1String(kReleaseListName);
    // lstat does not follow links, so a link standing at the list's name fails the S_ISREG test
    // below.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        why = QStringLiteral("it holds no list of the release's files (%1)").arg(QLatin1String(kReleaseListName));
        return std::nullopt;
    }
    QFile file(path);
    // The size is checked before opening; a list over 1 MiB, or one that is a folder, link or
    // device, is refused.
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxListBytes || !file.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("its list of the release's files (%1) cannot be read").arg(QLatin1String(kReleaseListName));
        return std::nullopt;
    }
    ReleaseList list;
    const QList<QByteArray> lines = file.read(kMaxListBytes).split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty()) continue;
        QString entry = QString::fromUtf8(line);
        const bool isFolder = entry.endsWith(QLatin1Char('/'));
        // A trailing slash marks a folder: "docs/" is recorded as the folder "docs".
        if (isFolder) entry.chop(1);
        const QStringList steps = entry.split(QLatin1Char('/'));
        for (const QString& step : steps) {
            // An empty step catches a leading "/" and doubled slashes, and "." or ".." could point
            // outside the folder. So "/etc/passwd" splits into "", "etc", "passwd" and refuses the
            // whole list.
            if (step.isEmpty() || step == QLatin1String(".") || step == QLatin1String("..")) {
                why = QStringLiteral("its list of the release's files names \u201c%1\u201d, which is no file in it")
                          .arg(QString::fromUtf8(line));
                return std::nullopt;
            }
        }
        (isFolder ? list.folders : list.files).insert(entry);
        // Every proper prefix becomes a folder, so "lib/x/y.so" also adds "lib" and "lib/x", and a
        // file's folders need no lines of their own.
        for (qsizetype n = 1; n < steps.size(); ++n) list.folders.insert(steps.mid(0, n).join(QLatin1Char('/')));
    }
    return list;
}

QString parentOf(const QString& path) {
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    // "/home/a" gives "/home", while "/home" gives "/" (cut is 0), and "/" gives "/" again.
    return cut <= 0 ? QStringLiteral("/") : path.left(cut);
}

// Why someone other than the console's user and root may change the release's folder or anything in it;
// empty when no one may. The folder is a release's, so its list bounds the walk.
QString othersMayChangeRelease(const QString& folder) {
    // The folder itself is checked before anything in it, and the first reason found ends the
    // walk.
    if (const QString why = othersMayChange(folder, false); !why.isEmpty()) return why;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);  // links are not followed
    while (it.hasNext())
        if (const QString why = othersMayChange(it.next(), false); !why.isEmpty()) return why;
    return QString();
}

QString elsewhere() {
    return QStringLiteral("Unpack a release into a folder only you can write to, for example into your home folder %1, "
                          "and start the console from the folder it makes.")
        .arg(QDir::homePath());
}

}  // namespace

bool IsReleaseFolder(const QString& folder, QString* why) {
    QString reason;
    const std::optional<ReleaseList> list = readList(folder, reason);
    if (!list) {
        if (why) *why = reason;
        return false;
    }
    // The empty path stands for the folder itself; takeLast makes the walk depth-first.
    QStringList pending{QString()};  // folders below `folder` still to read
    while (!pending.isEmpty()) {
        const QString relative = pending.takeLast();
        QDirIterator it(relative.isEmpty() ? folder : folder + QLatin1Char('/') + relative,
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString name = relative.isEmpty() ? it.fileName() : relative + QLatin1Char('/') + it.fileName();
            // This matches only at the top, since each name carries its path relative to the
            // folder.
            if (name == QLatin1String(kReleaseListName)) continue;
            struct stat st {};
            // lstat does not follow links, so a link is never descended into and passes only where
            // the list names it as a file.
            const bool read = ::lstat(QFile::encodeName(path).constData(), &st) == 0;
            if (read && S_ISDIR(st.st_mode) && list->folders.contains(name)) {
                pending << name;
                continue;
            }
            // An entry that lstat cannot read fails the check like an unnamed one.
            if (read && !S_ISDIR(st.st_mode) && list->files.contains(name)) continue;
            if (why) *why = QStringLiteral("it holds \u201c%1\u201d, which is not one of the release's files").arg(name);
            return false;
        }
    }
    return true;
}

InstallPlace CheckInstallPlace(const QString& folder) {
    InstallPlace place;
    // canonicalFilePath resolves links and ".." and is empty when the folder does not exist, so
    // the checks below run on the real folder.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    QString why;
    if (canonical.isEmpty() || !IsReleaseFolder(canonical, &why)) {
        if (canonical.isEmpty()) why = QStringLiteral("it cannot be read");
        place.problem = QStringLiteral("Cannot install here: this folder is not the console's own.");
        place.advice = QStringLiteral("The console updates itself only in a folder of its own, as a release unpacks it, "
                                      "since an update replaces that whole folder. %1 is not such a folder: %2. ")
                           .arg(canonical.isEmpty() ? folder : canonical, why) +
                       elsewhere();
        return place;
    }
    why = othersMayChangeRelease(canonical);
    if (!why.isEmpty()) {
        place.problem = QStringLiteral("Cannot install here: other users may change this folder.");
        place.advice = QStringLiteral("The console updates itself only where no other user can change its folder or "
                                      "what it holds, since another user could put a program of their own in its "
                                      "place: %1. Unpack a release afresh into a folder only you can write to, for "
                                      "example into your home folder %2, and start the console from there.")
                           .arg(why, QDir::homePath());
        return place;
    }
    bool isParent = true;
    // The parent is checked with false, like the release's own folder, and every higher folder
    // with true. For "/home/a/console", the loop checks "/home/a", then "/home", then "/".
    for (QString up = parentOf(canonical);; up = parentOf(up), isParent = false) {
        why = othersMayChange(up, !isParent);
        if (!why.isEmpty()) {
            place.problem = QStringLiteral("Cannot install here: other users may change a folder above this one.");
            place.advice = QStringLiteral("The console updates itself only where no other user can change the folders "
                                          "around it, since another user could put a program of their own in its place: "
                                          "%1. Move the console's folder %2 into a folder only you can write to, for "
                                          "example into your home folder %3.")
                               .arg(why, canonical, QDir::homePath());
            return place;
        }
        // parentOf("/") is "/" again, so without this stop the root would be checked forever.
        if (up == QLatin1String("/")) break;
    }
    place.ok = true;
    return place;
}

}  // namespace Updater
