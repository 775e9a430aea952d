#pragma once
#include <QString>
#include <atomic>

// Zip archives with libarchive, under one rule both ways: no entry with an absolute path or a ".." step,
// no link that leads outside the folder, no special file. Anything that breaks it fails the whole operation.
namespace Platform {

struct ZipResult {
    bool ok = false;
    QString error;
};

// Unpacks `archive` into `destination` (made when missing). A link must stay inside the top folder it lies
// in, and nothing unpacked is writable by group or others. Blocking; `cancel`, when set, stops it between
// entries (a failure).
ZipResult unpackZip(const QString& archive, const QString& destination, const std::atomic_bool* cancel = nullptr);

// Packs `source`, a file or a folder, into a new archive at `archive`, under the source's own name (a
// folder's entries as "Name/..."). Links are kept as links; special files are refused. Blocking; a
// failed or cancelled packing leaves no archive.
ZipResult packZip(const QString& source, const QString& archive, const std::atomic_bool* cancel = nullptr);

// The name of the archive's first entry without its trailing "/"; empty when the archive cannot be read
// or the name breaks the rule.
QString firstEntryName(const QString& archive);

}  // namespace Platform
