/*
 * Tests the zip unpacker and packer in Platform and the asynchronous ZipShell built on them. Each
 * test either builds an archive in memory with testenv::makeZip or builds a folder tree on disk.
 * It then runs Platform::unpackZip, Platform::packZip or a ZipShell operation and checks the
 * result, plus the files, modes and links left on disk. Unpacking cases cover links that must stay
 * inside the unpacked folder, narrowed modes, refused special files, size and entry-count bounds,
 * and cleanup after failure. ZipShell cases wait on its completion and error signals through
 * QSignalSpy.
 */
#include "platform/ZipArchive.h"
#include "TestEnv.h"
#include "update/ZipShell.h"

#include "UpdateFeedServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/stat.h>

// Zip archives: links may point anywhere inside the folder, never outside it, also when the way out goes
// through other links of the same archive; packing keeps to the same rule as unpacking.
namespace {

using testenv::ZipEntry;

// Writes an archive holding the entries at `path`.
void writeZip(const QString& path, const QList<ZipEntry>& entries) {
    QFile f(path);
    // An ASSERT here only returns from this helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(testenv::makeZip(entries));
}

TEST(Unpacker, LinksStayInsideTheFolderWhateverOtherLinksTheyGoThrough) {
    // Each case pairs a description with an archive's entries and whether unpacking must succeed.
    const struct {
        const char* what;
        QList<ZipEntry> entries;
        bool ok;
    } cases[] = {
        {"links inside",
         {{"App/", {}, 0755, {}, true},
          {"App/sub/", {}, 0755, {}, true},
          {"App/sub/real", "x"},
          {"App/lib", {}, 0777, "sub/real"},
          {"App/sub/up", {}, 0777, "../lib"},
          {"App/here", {}, 0777, "."}},
         true},
        {"a link to the folder's parent", {{"App/", {}, 0755, {}, true}, {"App/out", {}, 0777, "../.."}}, false},
        {"out through a link to the folder itself",
         {{"dot", {}, 0777, "."}, {"via", {}, 0777, "dot"}, {"out", {}, 0777, "via/.."}},
         false},
        {"out through a link that comes later",
         {{"out", {}, 0777, "later/.."}, {"later", {}, 0777, "."}},
         false},
        {"out through a link to a folder higher up",
         {{"a/", {}, 0755, {}, true}, {"a/b/", {}, 0755, {}, true}, {"a/b/top", {}, 0777, "../.."},
          {"a/out", {}, 0777, "b/top/../x"}},
         false},
        // What is installed is the folder, not the unpacking folder around it.
        {"a link to the unpacking folder", {{"App/", {}, 0755, {}, true}, {"App/parent", {}, 0777, ".."}}, false},
        {"a link into a folder beside it",
         {{"App/", {}, 0755, {}, true}, {"Other/", {}, 0755, {}, true}, {"Other/x", "x"},
          {"App/x", {}, 0777, "../Other/x"}},
         false},
    };
    // Every case gets its own temporary folder, so files from one case cannot affect another.
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString archive = dir.filePath("update.zip");
        ASSERT_NO_FATAL_FAILURE(writeZip(archive, c.entries));
        // The destination's parent does not exist yet, so unpackZip must create the whole chain
        // itself.
        const QString root = dir.filePath("parent/decompressed");
        const Platform::ZipResult r = Platform::unpackZip(archive, root);
        EXPECT_EQ(r.ok, c.ok) << c.what << ": " << r.error.toStdString();
        // Following the chain proves links were made as links: App/sub/up goes to ../lib, which is
        // App/lib, which goes to sub/real, ending at App/sub/real.
        if (c.ok) EXPECT_EQ(QFileInfo(root + "/App/sub/up").canonicalFilePath(), QFileInfo(root + "/App/sub/real").canonicalFilePath()) << c.what;
    }
}

// Nothing unpacked is writable by group or others, whatever the archive or the umask says, and a device
// is never made (a zip reader reads a pipe's entry as a plain file).
TEST(Unpacker, WhatIsUnpackedIsOnlyTheOwnersToWriteAndHoldsNoSpecialFile) {
    // With the umask at zero, the expected 0755 folders below cannot come from the umask, only
    // from the unpacker itself.
    const mode_t savedMask = ::umask(0);  // folders the archive does not name are made under it
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString archive = dir.filePath("update.zip");
    QFile f(archive);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(testenv::makeZip({{"App/", {}, 0777, {}, true},
                              {"App/quorvel-console", "#!/bin/sh\n", 0777},
                              {"App/set-id", "x", 06777},
                              {"App/lib/deeper/data", "x", 0666}}));
    f.close();
    const QString root = dir.filePath("decompressed");
    const Platform::ZipResult r = Platform::unpackZip(archive, root);
    ::umask(savedMask);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const struct {
        const char* path;
        mode_t mode;
    } expected[] = {{"App", 0755}, {"App/quorvel-console", 0755}, {"App/set-id", 0755}, {"App/lib", 0755},
                    {"App/lib/deeper", 0755}, {"App/lib/deeper/data", 0644}};
    for (const auto& e : expected) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(root + "/" + e.path).constData(), &st), 0) << e.path;
        EXPECT_EQ(st.st_mode & 07777, e.mode) << e.path;
    }

    const struct {
        const char* what;
        int type;
    } special[] = {{"a character device", S_IFCHR}, {"a block device", S_IFBLK}};
    // The same archive path is rewritten for each device type. Each type unpacks into its own
    // folder, named by the type number, so the lstat checks cannot see an earlier case's result.
    for (const auto& s : special) {
        QFile z(archive);
        ASSERT_TRUE(z.open(QIODevice::WriteOnly | QIODevice::Truncate));
        z.write(testenv::makeZip({{"App/", {}, 0755, {}, true},
                                  {"App/quorvel-console", "#!/bin/sh\n", 0755},
                                  {"App/special", {}, 0644, {}, false, s.type}}));
        z.close();
        const QString into = dir.filePath(QStringLiteral("special-%1").arg(s.type));
        EXPECT_FALSE(Platform::unpackZip(archive, into).ok) << s.what;
        struct stat st {};
        // lstat must fail, meaning no node of any kind was left at that path.
        EXPECT_NE(::lstat(QFile::encodeName(into + "/App/special").constData(), &st), 0) << s.what;
    }
}

// A link in the destination's own path (the temporary folder lies under one on some systems) is the
// caller's choice, not the archive's: unpacking goes through it. Links in the archive stay refused.
TEST(Unpacker, ADestinationReachedThroughALinkUnpacks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkpath(dir.filePath("real")));
    // symroot is a link to real, so every destination below is reached through a link that is not
    // part of any archive.
    ASSERT_TRUE(QFile::link(dir.filePath("real"), dir.filePath("symroot")));
    const struct {
        const char* what;
        QList<ZipEntry> entries;
        bool ok;
    } cases[] = {
        {"plain entries", {{"App/", {}, 0755, {}, true}, {"App/quorvel-console", "#!/bin/sh\n", 0755}}, true},
        {"a link out of the folder", {{"App/", {}, 0755, {}, true}, {"App/out", {}, 0777, "../.."}}, false},
        {"an absolute link", {{"App/", {}, 0755, {}, true}, {"App/etc", {}, 0777, "/etc"}}, false},
    };
    // n gives each case its own archive name and its own destination under symroot.
    int n = 0;
    for (const auto& c : cases) {
        const QString archive = dir.filePath(QStringLiteral("update%1.zip").arg(n));
        ASSERT_NO_FATAL_FAILURE(writeZip(archive, c.entries));
        const QString root = dir.filePath(QStringLiteral("symroot/q%1/decompressed").arg(n++));
        const Platform::ZipResult r = Platform::unpackZip(archive, root);
        EXPECT_EQ(r.ok, c.ok) << c.what << ": " << r.error.toStdString();
        // Success is also checked by the program's executable bit arriving through the linked
        // path.
        if (c.ok) EXPECT_TRUE(QFileInfo(root + "/App/quorvel-console").isExecutable()) << c.what;
    }
}

// A small archive cannot fill the disk: what it unpacks to is bounded by its own size, by a largest size
// and by a number of entries. A failed or stopped unpacking takes away what it wrote: the destination it
// made, or what it added to one that was there.
TEST(Unpacker, WhatAnArchiveUnpacksToIsBoundedAndAFailureLeavesNothingItWrote) {
    const QList<ZipEntry> program = {{"App/", {}, 0755, {}, true}, {"App/quorvel-console", "#!/bin/sh\n", 0755}};
    QList<ZipEntry> manyEntries = program;
    // Two program entries plus ten files gives twelve entries, past the limit of five set below.
    for (int i = 0; i < 10; ++i) manyEntries.append({QStringLiteral("App/file-%1").arg(i), "x"});
    Platform::UnpackLimits small;  // the bound from the archive's size decides
    small.floorBytes = 0;
    QByteArray noise(48 * 1024, '\0');  // as large packed as unpacked
    // A fixed seed gives the same bytes on every run, keeping the archive size and the outcome
    // stable.
    QRandomGenerator random(35);
    for (char& byte : noise) byte = char(random.bounded(256));
    Platform::UnpackLimits largest;  // the largest size decides
    // One 1 MiB file is past this bound. So are two 300 KiB files together, 600 KiB in total,
    // though each alone is under it.
    largest.maxBytes = 512 * 1024;
    Platform::UnpackLimits fewEntries;
    // The two program entries plus three files make exactly five, the allowed count. manyEntries,
    // with twelve, is refused.
    fewEntries.maxEntries = 5;
    const struct {
        const char* what;
        QList<ZipEntry> entries;
        Platform::UnpackLimits limits;
        bool stopped;
        bool ok;
    } cases[] = {
        {"data within 32 times the archive's size", program + QList<ZipEntry>{{"App/noise", noise}}, small, false, true},
        {"zeros within the size any archive may unpack to",
         program + QList<ZipEntry>{{"App/zeros", QByteArray(1024 * 1024, '\0')}}, {}, false, true},
        {"zeros past 32 times the archive's size", program + QList<ZipEntry>{{"App/zeros", QByteArray(1024 * 1024, '\0')}},
         small, false, false},
        {"zeros past the largest size", program + QList<ZipEntry>{{"App/zeros", QByteArray(1024 * 1024, '\0')}},
         largest, false, false},
        {"the bytes of all files together", program + QList<ZipEntry>{{"App/a", QByteArray(300 * 1024, '\0')},
                                                                      {"App/b", QByteArray(300 * 1024, '\0')}},
         largest, false, false},
        {"as many entries as allowed", program + QList<ZipEntry>{{"App/a", "x"}, {"App/b", "x"}, {"App/c", "x"}},
         fewEntries, false, true},
        {"more entries than allowed", manyEntries, fewEntries, false, false},
        {"an entry refused after others were written", program + QList<ZipEntry>{{"../escaped", "x"}}, {}, false, false},
        {"a stopped unpacking", program, {}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString archive = dir.filePath("update.zip");
        ASSERT_NO_FATAL_FAILURE(writeZip(archive, c.entries));
        // The flag is already set when a stopped case starts, so unpacking must report failure.
        // Both calls below share it.
        const std::atomic_bool stop{c.stopped};
        // Into a destination the unpacking makes, then into one that holds a file of its own.
        const Platform::ZipResult made = Platform::unpackZip(archive, dir.filePath("parent/decompressed"), &stop, c.limits);
        EXPECT_EQ(made.ok, c.ok) << made.error.toStdString();
        // On failure, the parent folder made on the way to the destination must be gone too, not
        // just the destination.
        EXPECT_EQ(QFileInfo::exists(dir.filePath("parent")), c.ok);
        const QString there = dir.filePath("there");
        ASSERT_TRUE(QDir().mkpath(there));
        // An existing file the unpacker did not write, which must survive a failed unpacking.
        QFile(there + "/own").open(QIODevice::WriteOnly);
        const Platform::ZipResult into = Platform::unpackZip(archive, there, &stop, c.limits);
        EXPECT_EQ(into.ok, c.ok) << into.error.toStdString();
        // Hidden entries are listed too, so a leftover dot-file would show. A failure must leave
        // only "own".
        EXPECT_EQ(QDir(there).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  c.ok ? QStringList({"App", "own"}) : QStringList({"own"}));
        // An entry of "../escaped" would land directly in the temporary folder, beside "there".
        // The check confirms it was never written, even briefly.
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("escaped")));
    }
}

// ---- packing and listing ----------------------------------------------------------------------------

void writeFile(const QString& path, const QByteArray& data, QFileDevice::Permissions extra = {}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    // Extra bits are added on top of the file's current permissions, after the data is written and
    // the file closed.
    f.setPermissions(f.permissions() | extra);
}

// A folder with what an update holds: a program, a hidden file, a sub-folder and a link inside.
QString makeTree(const QString& parent, const QString& name) {
    const QString root = parent + "/" + name;
    // mkpath makes lib and lib/deeper in one step, because the data file needs both.
    QDir().mkpath(root + "/lib/deeper");
    writeFile(root + "/quorvel-console", "#!/bin/sh\n", QFileDevice::ExeOwner);
    writeFile(root + "/.hidden", "h");
    // 70000 copies of one byte, large enough to span more than one read and compared byte for byte
    // after the round trip.
    writeFile(root + "/lib/deeper/data.bin", QByteArray(70000, '\x5a'));
    // The relative target resolves from lib, so the link stays inside the tree and must survive
    // packing as a link.
    QFile::link("deeper/data.bin", root + "/lib/data");
    return root;
}

// Runs one operation of `shell` and answers whether it completed, with what it reported.
bool finished(Updater::ZipShell& shell, QSignalSpy& completed, QSignalSpy& errors) {
    // The operation runs asynchronously, so it must still report running just after being started.
    EXPECT_TRUE(shell.IsRunning());
    // qWaitFor spins the event loop until either signal fires or the scaled timeout passes.
    const bool ended = QTest::qWaitFor([&] { return completed.count() + errors.count() > 0; }, testenv::scaled(15000));
    EXPECT_FALSE(shell.IsRunning());
    // Success needs exactly one completion and no error. A timeout, an error or a second
    // completion all count as failure.
    return ended && completed.count() == 1 && errors.isEmpty();
}

TEST(ZipShell, CompressThenDecompressGivesBackTheTree) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = makeTree(dir.path(), "Notes");
    Updater::ZipShell shell;
    QSignalSpy packed(&shell, &Updater::ZipShell::CompressCompleted);
    QSignalSpy unpacked(&shell, &Updater::ZipShell::DecompressCompleted);
    QSignalSpy errors(&shell, &Updater::ZipShell::Error);

    // With no destination given, the archive is written beside the source as Notes.zip.
    shell.Compress(source);
    EXPECT_EQ(shell.CurrentOperation(), Updater::ZipShell::Operation::Compress);
    ASSERT_TRUE(finished(shell, packed, errors));
    const QString archive = dir.path() + "/Notes.zip";
    EXPECT_EQ(packed.at(0).at(0).toString(), archive);
    // ContentsOf names the first entry, which is the packed folder itself.
    EXPECT_EQ(Updater::ZipShell::ContentsOf(archive), "Notes");

    shell.Decompress(archive, dir.path() + "/out");
    ASSERT_TRUE(finished(shell, unpacked, errors));
    const QString copy = dir.path() + "/out/Notes";
    EXPECT_TRUE(QFileInfo(copy + "/quorvel-console").isExecutable());
    QFile data(copy + "/lib/deeper/data.bin");
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    EXPECT_EQ(data.readAll(), QByteArray(70000, '\x5a'));
    QFile hidden(copy + "/.hidden");
    ASSERT_TRUE(hidden.open(QIODevice::ReadOnly));
    EXPECT_EQ(hidden.readAll(), "h");
    // The link comes back as a link resolving to the same file, not as a second copy of the data.
    EXPECT_TRUE(QFileInfo(copy + "/lib/data").isSymLink());
    EXPECT_EQ(QFileInfo(copy + "/lib/data").canonicalFilePath(), QFileInfo(copy + "/lib/deeper/data.bin").canonicalFilePath());
}

TEST(ZipShell, CompressWritesBesideIntoAFolderOrOntoTheNamedFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = makeTree(dir.path(), "Notes");
    QDir().mkpath(dir.path() + "/archives");
    writeFile(dir.path() + "/single.txt", "one file");
    const struct {
        // Each case gives the source, the destination passed to Compress (empty for none), the
        // expected archive path and its expected first entry.
        QString source, destination, archive, first;
    } cases[] = {
        {source, {}, dir.path() + "/Notes.zip", "Notes"},
        {source, dir.path() + "/archives", dir.path() + "/archives/Notes.zip", "Notes"},
        {source, dir.path() + "/archives/named.zip", dir.path() + "/archives/named.zip", "Notes"},
        {dir.path() + "/single.txt", {}, dir.path() + "/single.txt.zip", "single.txt"},
        {source, source, source + "/Notes.zip", "Notes"},  // never packs itself
    };
    // A new shell per case, so spies and state never carry over.
    for (const auto& c : cases) {
        Updater::ZipShell shell;
        QSignalSpy packed(&shell, &Updater::ZipShell::CompressCompleted);
        QSignalSpy errors(&shell, &Updater::ZipShell::Error);
        shell.Compress(c.source, c.destination);
        ASSERT_TRUE(finished(shell, packed, errors)) << c.archive.toStdString();
        EXPECT_EQ(packed.at(0).at(0).toString(), c.archive);
        EXPECT_EQ(Updater::ZipShell::ContentsOf(c.archive), c.first) << c.archive.toStdString();
    }
    const QString self = dir.path() + "/self";
    // Unpacking the archive written into the source itself shows it holds no copy of itself.
    Platform::unpackZip(source + "/Notes.zip", self);
    EXPECT_FALSE(QFileInfo::exists(self + "/Notes/Notes.zip"));
}

TEST(ZipShell, CompressRefusesWhatUnpackingWouldRefuse) {
    const struct {
        const char* what;
        std::function<void(const QString&)> spoil;
    } cases[] = {
        {"a link to the folder's parent", [](const QString& root) { QFile::link("..", root + "/up"); }},
        {"a link outside through another link",
         [](const QString& root) {
             // lib/dot points to lib, so lib/out's target dot/../.. climbs from lib to the folder
             // above Notes.
             QFile::link(".", root + "/lib/dot");
             QFile::link("dot/../..", root + "/lib/out");
         }},
        {"an absolute link", [](const QString& root) { QFile::link("/etc", root + "/etc"); }},
        {"a special file", [](const QString& root) { ::mkfifo(QFile::encodeName(root + "/pipe").constData(), 0600); }},
    };
    // Each case spoils a fresh tree, so only one unreadable part is present at a time.
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString source = makeTree(dir.path(), "Notes");
        c.spoil(source);
        Updater::ZipShell shell;
        QSignalSpy packed(&shell, &Updater::ZipShell::CompressCompleted);
        QSignalSpy errors(&shell, &Updater::ZipShell::Error);
        shell.Compress(source);
        EXPECT_FALSE(finished(shell, packed, errors)) << c.what;
        // A refusal must come as exactly one Error signal.
        EXPECT_EQ(errors.count(), 1) << c.what;
        // A refused packing leaves no archive, not even a partial one.
        EXPECT_FALSE(QFileInfo::exists(dir.path() + "/Notes.zip")) << c.what;
    }
    // A link as the source leads outside by itself.
    QTemporaryDir dir;
    // Alias is a link to an otherwise clean tree, yet packing through it is refused.
    const QString source = makeTree(dir.path(), "Notes");
    QFile::link(source, dir.path() + "/Alias");
    EXPECT_FALSE(Platform::packZip(dir.path() + "/Alias", dir.path() + "/Alias.zip").ok);
}

TEST(ZipShell, ContentsOfNamesTheFirstEntry) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each case gives the archive bytes and the first entry name ContentsOf must return, with an
    // empty string for refused or unreadable input.
    const struct {
        const char* what;
        QByteArray data;
        const char* first;
    } cases[] = {
        {"a top folder", testenv::makeZip({{"Example.app/", {}, 0755, {}, true}, {"Example.app/x", "x"}}), "Example.app"},
        {"a file first", testenv::makeZip({{"readme", "r"}, {"Example.app/", {}, 0755, {}, true}}), "readme"},
        {"a path that climbs out", testenv::makeZip({{"../x", "x"}}), ""},
        {"an absolute path", testenv::makeZip({{"/etc/x", "x"}}), ""},
        {"no archive", "not a zip", ""},
    };
    // All cases write to the same path, so each reads back only its own data.
    for (const auto& c : cases) {
        const QString archive = dir.filePath("a.zip");
        writeFile(archive, c.data);
        EXPECT_EQ(Updater::ZipShell::ContentsOf(archive), c.first) << c.what;
    }
    // A missing file also yields an empty name rather than failing the call.
    EXPECT_EQ(Updater::ZipShell::ContentsOf(dir.filePath("missing.zip")), "");
}

}  // namespace
