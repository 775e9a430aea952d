#pragma once
#include <QString>

// The updater's work on files and folders.
namespace Updater {

// Uppercase hexadecimal digest of the file: SHA-256 when sha256, else MD5. Empty when it cannot be read.
QString HashOfFile(const QString& path, bool sha256);
// True when the file's digest equals the expected hexadecimal text (any letter case): 64 digits are
// SHA-256, 32 digits MD5; any other form never matches.
bool FileMatchesHash(const QString& path, const QString& expectedHex);
// A new, empty folder only the owner can enter, where no other user can move it (Platform::PrivateFolder:
// the temporary folder, or the user's own when others may change that); empty on failure.
QString GetTemporaryFolder();
// Deletes a file or a folder tree. Links are removed, never followed; what cannot go stays.
void DeleteRecursive(const QString& path);
// True when the item and everything below it can be written; links are not followed.
bool IsWriteableRecursive(const QString& path);
// The folder the console runs from (its executable's folder), the unit an update replaces.
QString TrueExecutableFile();
// Replaces that folder for tests; empty restores the real one.
void setApplicationFolderForTests(const QString& folder);

}  // namespace Updater
