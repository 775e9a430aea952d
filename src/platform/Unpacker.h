#pragma once
#include <QString>
#include <atomic>

// Unpacks a zip archive into a folder with libarchive. Entries with an absolute path, a ".." step, or
// a link that leads outside the folder are refused, and the whole unpacking fails.
namespace Platform {

struct UnpackResult {
    bool ok = false;
    QString error;
};

// Blocking; `cancel`, when set, stops it between entries (a failure).
UnpackResult unpackZip(const QString& archive, const QString& destination, const std::atomic_bool* cancel = nullptr);

}  // namespace Platform
