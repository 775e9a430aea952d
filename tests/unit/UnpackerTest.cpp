/*
 * Checks Platform::unpackZip against link entries in an update archive. Each archive is built by
 * testenv::makeZip from a list of entries, written to a temporary folder and unpacked into a
 * destination below it, and the result's ok flag must match the case. The cases chain links
 * through each other, and through links that appear later in the archive. A target that only
 * leaves the folder once other links are followed must still be refused.
 */
#include "platform/Unpacker.h"

#include "UpdateFeedServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

// Unpacking an update archive: links may point anywhere inside the folder, never outside it, also when
// the way out goes through other links of the same archive.
namespace {

using testenv::ZipEntry;

// In the last case a/b/top leads from a/b up two levels to the folder itself, so b/top/../x seen
// from a lands in the folder's parent.
TEST(Unpacker, LinksStayInsideTheFolderWhateverOtherLinksTheyGoThrough) {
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
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString archive = dir.filePath("update.zip");
        QFile f(archive);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(testenv::makeZip(c.entries));
        f.close();
        // The destination sits two levels down, so "../.." from App resolves to dir/parent, a real
        // place outside the folder rather than the filesystem root.
        const QString root = dir.filePath("parent/decompressed");
        const Platform::UnpackResult r = Platform::unpackZip(archive, root);
        EXPECT_EQ(r.ok, c.ok) << c.what << ": " << r.error.toStdString();
        // In the good case App/sub/up goes by ../lib to App/lib and on to sub/real, so both paths
        // must resolve to the same file.
        if (c.ok) EXPECT_EQ(QFileInfo(root + "/App/sub/up").canonicalFilePath(), QFileInfo(root + "/App/sub/real").canonicalFilePath()) << c.what;
    }
}

// A link in the destination's own path (the temporary folder lies under one on some systems) is the
// caller's choice, not the archive's: unpacking goes through it. Links in the archive stay refused.
TEST(Unpacker, ADestinationReachedThroughALinkUnpacks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkpath(dir.filePath("real")));
    // symroot is a link to real, so every destination below it goes through a link the archive did
    // not make.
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
    // n gives each case its own archive and destination, so no case sees files another left
    // behind.
    int n = 0;
    for (const auto& c : cases) {
        const QString archive = dir.filePath(QStringLiteral("update%1.zip").arg(n));
        QFile f(archive);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(testenv::makeZip(c.entries));
        f.close();
        const QString root = dir.filePath(QStringLiteral("symroot/q%1/decompressed").arg(n++));
        const Platform::UnpackResult r = Platform::unpackZip(archive, root);
        EXPECT_EQ(r.ok, c.ok) << c.what << ": " << r.error.toStdString();
        // The entry's 0755 mode must survive unpacking.
        if (c.ok) EXPECT_TRUE(QFileInfo(root + "/App/quorvel-console").isExecutable()) << c.what;
    }
}

}  // namespace
