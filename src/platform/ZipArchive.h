#pragma once
#include <QString>
#include <QtGlobal>
#include <atomic>

// Zip archives with libarchive, under one rule both ways: no entry with an absolute path or a ".." step,
// no link that leads outside the folder, no special file. Anything that breaks it fails the whole operation.
namespace Platform {

struct ZipResult {
    bool ok = false;
    QString error;
};

// What one archive may unpack to, so that a small archive cannot fill the disk: its files' bytes in all at
// most `timesArchive` times the archive's own size or `floorBytes`, whichever is more, and never more
// than `maxBytes`; at most `maxEntries` entries.
struct UnpackLimits {
    qint64 timesArchive = 32;
    qint64 floorBytes = qint64(64) * 1024 * 1024;
    qint64 maxBytes = qint64(2) * 1024 * 1024 * 1024;
    qint64 maxEntries = 20000;
};

// Unpacks `archive` into `destination` (made when missing). A link must stay inside the top folder it lies
// in, and nothing unpacked is writable by group or others. Blocking; `cancel`, when set, stops it between
// blocks (a failure). A failed unpacking removes what it wrote: the destination when it made it, else
// the entries it added at the destination's top.
ZipResult unpackZip(const QString& archive, const QString& destination, const std::atomic_bool* cancel = nullptr,
                    const UnpackLimits& limits = {});

// Packs `source`, a file or a folder, into a new archive at `archive`, under the source's own name (a
// folder's entries as "Name/..."). Links are kept as links; special files are refused. Blocking; a
// failed or cancelled packing leaves no archive.
ZipResult packZip(const QString& source, const QString& archive, const std::atomic_bool* cancel = nullptr);

// The name of the archive's first entry without its trailing "/"; empty when the archive cannot be read
// or the name breaks the rule.
QString firstEntryName(const QString& archive);

}  // namespace Platform
