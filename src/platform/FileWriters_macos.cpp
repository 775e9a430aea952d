#include "platform/FileWriters.h"

// macOS, a stand-in: its extended ACLs are not read, so the mode says who writes.
namespace Platform::FileWriters {

std::optional<Writers> of(const QString&, uint mode, uint gid, QString*) { return fromMode(mode, gid); }

}  // namespace Platform::FileWriters
