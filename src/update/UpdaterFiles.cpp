/*
 * Implements the updater's file helpers. It hashes a file in blocks and compares the digest with
 * the feed's text, and it makes a private temporary folder. It deletes a tree and checks one for
 * write access without following links. It also names the application folder, which tests may
 * replace through one static string.
 */
#include "update/UpdaterFiles.h"

#include "platform/PrivateFolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace Updater {

namespace {
// Empty unless setApplicationFolderForTests filled it; TrueExecutableFile looks here first.
QString& applicationFolderOverride() {
    static QString folder;
    return folder;
}
}  // namespace

QString HashOfFile(const QString& path, bool sha256) {
    QFile file(path);
    // An empty path or a file that cannot be opened gives an empty string, which FileMatchesHash
    // treats as no match.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return QString();
    QCryptographicHash hash(sha256 ? QCryptographicHash::Sha256 : QCryptographicHash::Md5);
    // Read a million bytes at a time, so a large archive is never held in memory whole.
    constexpr qint64 kBlock = 1000000;
    while (!file.atEnd()) {
        const QByteArray block = file.read(kBlock);
        // An empty read with an error set ends with an empty result instead of a digest of the
        // part read so far.
        if (block.isEmpty() && file.error() != QFileDevice::NoError) return QString();
        hash.addData(block);
    }
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

bool FileMatchesHash(const QString& path, const QString& expectedHex) {
    const QString expected = expectedHex.trimmed();
    // The trimmed length picks the algorithm, 64 characters for SHA-256 and 32 for MD5, so
    // surrounding spaces do not count.
    if (expected.size() != 64 && expected.size() != 32) return false;
    const QString actual = HashOfFile(path, expected.size() == 64);
    return !actual.isEmpty() && actual.compare(expected, Qt::CaseInsensitive) == 0;
}

QString GetTemporaryFolder() { return Platform::PrivateFolder::make(QStringLiteral("quorvel-update")); }

void DeleteRecursive(const QString& path) {
    if (path.isEmpty()) return;
    const QFileInfo info(path);
    // A dangling link reports that it does not exist, yet is still removed; hence the second test.
    if (!info.exists() && !info.isSymLink()) return;
    if (info.isDir() && !info.isSymLink()) {
        QDir dir(path);
        const QFileInfoList entries =
            dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            // A link to a folder is removed as a file and never entered, so deletion stays inside
            // the tree.
            if (entry.isDir() && !entry.isSymLink()) DeleteRecursive(entry.absoluteFilePath());
            else QFile::remove(entry.absoluteFilePath());
        }
        // rmdir removes the folder only once it is empty; whatever could not be deleted keeps it
        // in place.
        dir.rmdir(path);
        return;
    }
    QFile::remove(path);
}

bool IsWriteableRecursive(const QString& path) {
    if (path.isEmpty()) return false;
    const QByteArray native = QFile::encodeName(path);
    // access checks with the real user's rights, and the item itself must be writable before
    // anything below it is looked at.
    if (::access(native.constData(), W_OK) != 0) return false;
    const QFileInfo info(path);
    if (!info.isDir() || info.isSymLink()) return true;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);  // does not follow links
    while (it.hasNext()) {
        const QString entry = it.next();
        struct stat st;
        // lstat looks at the entry itself, never a link's target; an entry that cannot be examined
        // counts as not writable.
        if (::lstat(QFile::encodeName(entry).constData(), &st) != 0) return false;
        if (S_ISLNK(st.st_mode)) continue;  // a link is replaced with its folder, not written through
        if (::access(QFile::encodeName(entry).constData(), W_OK) != 0) return false;
    }
    return true;
}

QString TrueExecutableFile() {
    // The test override wins whenever it is set.
    if (!applicationFolderOverride().isEmpty()) return applicationFolderOverride();
    return QCoreApplication::applicationDirPath();
}

void setApplicationFolderForTests(const QString& folder) { applicationFolderOverride() = folder; }

}  // namespace Updater
