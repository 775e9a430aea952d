#include "platform/ZipArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};

// True when the relative path stays inside its root: not absolute, and no step climbs above it.
bool staysInside(const QString& relative) {
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/'))) return false;
    int depth = 0;
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..")) {
            if (--depth < 0) return false;
        } else if (part != QLatin1String(".")) {
            ++depth;
        }
    }
    return true;
}

QString parentOf(const QString& relative) {
    const qsizetype cut = relative.lastIndexOf(QLatin1Char('/'));
    return cut < 0 ? QString() : relative.left(cut);
}

QString firstStep(const QString& relative) { return relative.section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty); }

// True when a link at `name` with `target` stays inside the root, or with `ownTopFolder` inside the top
// folder it lies in (what an update installs is that folder, not the unpacking folder around it). A ".."
// after a step that is itself a link of the archive is refused: where it leads depends on that link, not
// on the text.
bool linkStaysInside(const QString& name, const QString& target, const QHash<QString, QString>& links,
                     bool ownTopFolder = false) {
    if (target.startsWith(QLatin1Char('/'))) return false;
    const QString parent = parentOf(name);
    const qsizetype floor = ownTopFolder ? 1 : 0;
    QStringList path;
    for (const QString& part :
         (parent.isEmpty() ? target : parent + QLatin1Char('/') + target).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            if (path.size() <= floor) return false;
            for (qsizetype n = 1; n <= path.size(); ++n)
                if (links.contains(path.mid(0, n).join(QLatin1Char('/')))) return false;
            path.removeLast();
        } else {
            path.append(part);
        }
    }
    return !ownTopFolder || (!path.isEmpty() && path.first() == firstStep(name));
}

// Takes write access from group and others, everywhere below `root`, links left alone: the folders the
// archive does not name were made under the process's umask.
bool onlyOwnerWrites(const QString& root, QString& error) {
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray path = QFile::encodeName(it.next());
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0) {
            error = QStringLiteral("Cannot read ") + QFile::decodeName(path);
            return false;
        }
        if (S_ISLNK(st.st_mode) || (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) continue;
        if (::chmod(path.constData(), st.st_mode & 0755) != 0) {
            error = QStringLiteral("Cannot set the mode of ") + QFile::decodeName(path);
            return false;
        }
    }
    return true;
}

// The names a folder holds, as the system gives them.
QSet<QByteArray> entryNames(const QByteArray& folder) {
    QSet<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(dir);
    return names;
}

QString plainName(const QString& relative) {
    QStringList parts;
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (part != QLatin1String(".")) parts.append(part);
    return parts.join(QLatin1Char('/'));
}

}  // namespace

namespace {

// Unpacks into `root`, the destination's real path; what it wrote is the caller's to remove on failure.
ZipResult unpackInto(const QString& archivePath, const QString& root, const std::atomic_bool* cancel,
                     const UnpackLimits& limits) {
    ZipResult result;
    const qint64 maxBytes =
        std::min(limits.maxBytes, std::max(limits.floorBytes, QFileInfo(archivePath).size() * limits.timesArchive));
    qint64 bytes = 0, entries = 0;
    const auto tooLarge = [&] {
        result.error = QStringLiteral("The archive unpacks to more than %1 bytes").arg(maxBytes);
        return result;
    };

    std::unique_ptr<archive, ReadFree> in(archive_read_new());
    archive_read_support_format_zip(in.get());
    const QByteArray archiveName = QFile::encodeName(archivePath);
    if (archive_read_open_filename(in.get(), archiveName.constData(), 64 * 1024) != ARCHIVE_OK) {
        result.error = QString::fromUtf8(archive_error_string(in.get()));
        return result;
    }
    std::unique_ptr<archive, WriteFree> out(archive_write_disk_new());
    // Entry names are checked below and then made absolute under the root.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_NO_OVERWRITE);
    archive_write_disk_set_standard_lookup(out.get());

    // Every link so far, by its plain name, with its target: checked again at the end, since a later
    // link can change where an earlier one leads.
    QHash<QString, QString> links;
    archive_entry* entry = nullptr;
    for (;;) {
        if (cancel && cancel->load()) {
            result.error = QStringLiteral("Cancelled");
            return result;
        }
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) {
            result.error = QString::fromUtf8(archive_error_string(in.get()));
            return result;
        }
        if (++entries > limits.maxEntries) {
            result.error = QStringLiteral("The archive holds more than %1 entries").arg(limits.maxEntries);
            return result;
        }
        // A size given beforehand is refused before anything is written; what is written is counted anyway.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > maxBytes - bytes) return tooLarge();
        const char* rawName = archive_entry_pathname(entry);
        const QString name = rawName ? QString::fromUtf8(rawName) : QString();
        if (!staysInside(name)) {
            result.error = QStringLiteral("Refused entry: ") + name;
            return result;
        }
        const char* hardTarget = archive_entry_hardlink(entry);
        const mode_t type = archive_entry_filetype(entry);
        if (!hardTarget && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
            result.error = QStringLiteral("Refused special file: ") + name;
            return result;
        }
        if (const char* target = archive_entry_symlink(entry)) {
            const QString t = QString::fromUtf8(target);
            const QString plain = plainName(name);
            links.insert(plain, t);
            if (!linkStaysInside(plain, t, links, true)) {
                result.error = QStringLiteral("Refused link: ") + name;
                return result;
            }
        }
        if (hardTarget) {
            const QString t = QString::fromUtf8(hardTarget);
            if (!staysInside(t) || firstStep(t) != firstStep(name)) {
                result.error = QStringLiteral("Refused link: ") + name;
                return result;
            }
            archive_entry_set_hardlink(entry, QFile::encodeName(root + QLatin1Char('/') + t).constData());
        }
        archive_entry_set_pathname(entry, QFile::encodeName(root + QLatin1Char('/') + name).constData());
        // Nothing installed is writable by group or others, and no set-id bits come from an archive.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
            result.error = QString::fromUtf8(archive_error_string(out.get()));
            return result;
        }
        if (archive_entry_size(entry) > 0) {
            const void* buffer = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                if (cancel && cancel->load()) {
                    result.error = QStringLiteral("Cancelled");
                    return result;
                }
                const int rb = archive_read_data_block(in.get(), &buffer, &size, &offset);
                if (rb == ARCHIVE_EOF) break;
                if (rb == ARCHIVE_OK && qint64(size) > maxBytes - bytes) return tooLarge();
                bytes += qint64(size);
                if (rb != ARCHIVE_OK || archive_write_data_block(out.get(), buffer, size, offset) != ARCHIVE_OK) {
                    result.error = QString::fromUtf8(archive_error_string(rb != ARCHIVE_OK ? in.get() : out.get()));
                    return result;
                }
            }
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
            result.error = QString::fromUtf8(archive_error_string(out.get()));
            return result;
        }
    }
    for (auto it = links.cbegin(); it != links.cend(); ++it) {
        if (!linkStaysInside(it.key(), it.value(), links, true)) {
            result.error = QStringLiteral("Refused link: ") + it.key();
            return result;
        }
    }
    // Folders get their modes as the writer closes.
    if (archive_write_close(out.get()) != ARCHIVE_OK) {
        result.error = QString::fromUtf8(archive_error_string(out.get()));
        return result;
    }
    if (!onlyOwnerWrites(root, result.error)) return result;
    result.ok = true;
    return result;
}

// Removes `path` and everything below it, links never followed. A folder the archive left without the
// owner's write or search bits is opened first, or what it holds could not go.
void removeTree(const QByteArray& path) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlink(path.constData());
        return;
    }
    if ((st.st_mode & S_IRWXU) != S_IRWXU) ::chmod(path.constData(), (st.st_mode & 07777) | S_IRWXU);
    for (const QByteArray& name : entryNames(path)) removeTree(path + '/' + name);
    ::rmdir(path.constData());
}

}  // namespace

ZipResult unpackZip(const QString& archivePath, const QString& destination, const std::atomic_bool* cancel,
                    const UnpackLimits& limits) {
    ZipResult result;
    // The highest folder the destination's making adds: what a failure removes whole.
    QString made;
    for (QString up = QFileInfo(destination).absoluteFilePath(); !QFileInfo::exists(up) && !QFileInfo(up).isSymLink();
         up = QFileInfo(up).path())
        made = up;
    if (!QDir().mkpath(destination)) {
        result.error = QStringLiteral("Cannot create the destination folder");
        if (!made.isEmpty()) removeTree(QFile::encodeName(made));
        return result;
    }
    // Resolved once: libarchive refuses any link on the way to an entry, and a link in the destination's
    // own path (the temporary folder lies under one on some systems) is not the archive's doing.
    const QString root = QFileInfo(destination).canonicalFilePath();
    if (root.isEmpty()) {
        result.error = QStringLiteral("Cannot resolve the destination folder");
        return result;
    }
    const QByteArray rootName = QFile::encodeName(root);
    const QSet<QByteArray> before(made.isEmpty() ? entryNames(rootName) : QSet<QByteArray>());
    result = unpackInto(archivePath, root, cancel, limits);
    if (result.ok) return result;
    if (!made.isEmpty()) {
        removeTree(QFile::encodeName(made));
    } else {
        for (const QByteArray& name : entryNames(rootName))
            if (!before.contains(name)) removeTree(rootName + '/' + name);
    }
    return result;
}

namespace {

// The raw target of a link, as stored in it.
QString linkTarget(const QString& path) {
    QByteArray buffer(4096, '\0');
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer.data(), size_t(buffer.size()));
    return n < 0 ? QString() : QFile::decodeName(buffer.left(int(n)));
}

struct Packer {
    archive* out = nullptr;
    QString sourceRoot;   // the folder whose links must stay inside it
    QString topName;      // the source's own name, the first step of every entry
    QString skip;         // the archive itself, when it lies inside the source
    const std::atomic_bool* cancel = nullptr;
    QHash<QString, QString> links;
    QString error;

    bool fail(const QString& text) {
        error = text;
        return false;
    }

    // One entry for `path`, named `relative` under the source (empty: the source itself).
    bool add(const QString& path, const QString& relative) {
        if (cancel && cancel->load()) return fail(QStringLiteral("Cancelled"));
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return fail(QStringLiteral("Cannot read ") + path);
        const QString name = relative.isEmpty() ? topName : topName + QLatin1Char('/') + relative;
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(entry.get(), QFile::encodeName(S_ISDIR(st.st_mode) ? name + QLatin1Char('/') : name)
                                                    .constData());
        archive_entry_set_mtime(entry.get(), st.st_mtime, 0);
        archive_entry_set_perm(entry.get(), st.st_mode & 0777);  // no set-id bits
        QByteArray data;
        if (S_ISLNK(st.st_mode)) {
            const QString target = linkTarget(path);
            links.insert(relative, target);
            if (relative.isEmpty() || target.isEmpty() || !linkStaysInside(relative, target, links))
                return fail(QStringLiteral("Refused link: ") + name);
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), QFile::encodeName(target).constData());
        } else if (S_ISDIR(st.st_mode)) {
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
        } else if (S_ISREG(st.st_mode)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) return fail(QStringLiteral("Cannot read ") + path);
            data = file.readAll();
            if (file.error() != QFileDevice::NoError) return fail(QStringLiteral("Cannot read ") + path);
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_size(entry.get(), data.size());
        } else {
            return fail(QStringLiteral("Refused special file: ") + name);
        }
        if (archive_write_header(out, entry.get()) != ARCHIVE_OK ||
            (!data.isEmpty() && archive_write_data(out, data.constData(), size_t(data.size())) < 0))
            return fail(QString::fromUtf8(archive_error_string(out)));
        if (!S_ISDIR(st.st_mode)) return true;
        const QFileInfoList children = QDir(path).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& child : children) {
            if (child.absoluteFilePath() == skip) continue;
            const QString childName = relative.isEmpty() ? child.fileName() : relative + QLatin1Char('/') + child.fileName();
            if (!add(child.absoluteFilePath(), childName)) return false;
        }
        return true;
    }
};

}  // namespace

ZipResult packZip(const QString& source, const QString& archivePath, const std::atomic_bool* cancel) {
    ZipResult result;
    const QFileInfo info(source);
    Packer packer;
    packer.cancel = cancel;
    packer.sourceRoot = info.absoluteFilePath();
    packer.topName = info.fileName();
    packer.skip = QFileInfo(archivePath).absoluteFilePath();
    if (!info.exists() || info.isSymLink() || packer.topName.isEmpty() || packer.topName == QLatin1String("..") ||
        packer.topName == QLatin1String(".")) {
        result.error = QStringLiteral("Refused source: ") + source;
        return result;
    }
    std::unique_ptr<archive, WriteFree> out(archive_write_new());
    archive_write_set_format_zip(out.get());
    if (archive_write_open_filename(out.get(), QFile::encodeName(archivePath).constData()) != ARCHIVE_OK) {
        result.error = QString::fromUtf8(archive_error_string(out.get()));
        return result;
    }
    packer.out = out.get();
    bool ok = packer.add(packer.sourceRoot, QString());
    // A later link can change where an earlier one leads.
    for (auto it = packer.links.cbegin(); ok && it != packer.links.cend(); ++it)
        if (!linkStaysInside(it.key(), it.value(), packer.links)) ok = packer.fail(QStringLiteral("Refused link: ") + it.key());
    if (archive_write_close(out.get()) != ARCHIVE_OK && ok) ok = packer.fail(QString::fromUtf8(archive_error_string(out.get())));
    out.reset();
    if (!ok) {
        QFile::remove(archivePath);
        result.error = packer.error;
        return result;
    }
    result.ok = true;
    return result;
}

QString firstEntryName(const QString& archivePath) {
    std::unique_ptr<archive, ReadFree> in(archive_read_new());
    archive_read_support_format_zip(in.get());
    if (archive_read_open_filename(in.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) != ARCHIVE_OK)
        return QString();
    archive_entry* entry = nullptr;
    if (archive_read_next_header(in.get(), &entry) != ARCHIVE_OK) return QString();
    const char* raw = archive_entry_pathname(entry);
    QString name = raw ? QString::fromUtf8(raw) : QString();
    if (!staysInside(name)) return QString();
    if (name.endsWith(QLatin1Char('/'))) name.chop(1);
    return name;
}

}  // namespace Platform
