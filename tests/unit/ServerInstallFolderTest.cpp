#include <gtest/gtest.h>

#include "server/InstallFolder.h"

namespace InstallFolder = FmServerModule::InstallFolder;

namespace {

struct Derivation {
    const char* databaseFolder;
    const char* folderURL;
    friend void PrintTo(const Derivation& d, std::ostream* os) { *os << '"' << d.databaseFolder << '"'; }
};

class FolderDerivation : public ::testing::TestWithParam<Derivation> {};

TEST_P(FolderDerivation, EscapesBlanksAndDropsTheDatabasesFolder) {
    EXPECT_EQ(InstallFolder::fromDatabaseFolder(QString::fromUtf8(GetParam().databaseFolder)),
              QString::fromUtf8(GetParam().folderURL));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FolderDerivation,
    ::testing::Values(
        // The server's own worked example.
        Derivation{"filemac:/Macintosh HD/Library/FileMaker Server/Data/Databases/",
                   "/Volumes/Macintosh\\ HD/Library/FileMaker\\ Server/"},
        Derivation{"/Library/FileMaker Server/Data/Databases/", "/Library/FileMaker\\ Server/"},
        // No databases folder: only the other two changes, and no slash added.
        Derivation{"filemac:/Disk Two/Srv", "/Volumes/Disk\\ Two/Srv"},
        // Only the first "filemac:" and the first "Data/Databases/" change; every blank is escaped.
        Derivation{"filemac:/A  B/filemac:/Data/Databases/Data/Databases/",
                   "/Volumes/A\\ \\ B/filemac:/Data/Databases/"},
        Derivation{"", ""},
        Derivation{"/srv/\xc3\xa9t\xc3\xa9 fm/Data/Databases/", "/srv/\xc3\xa9t\xc3\xa9\\ fm/"}));

TEST(InstallFolder, UnescapingGivesTheRealPathAndTheToolUnderIt) {
    EXPECT_EQ(InstallFolder::unescape("/Volumes/Macintosh\\ HD/Library/FileMaker\\ Server/"),
              QString("/Volumes/Macintosh HD/Library/FileMaker Server/"));
    EXPECT_EQ(InstallFolder::unescape("/a\\\\b\\"), QString("/a\\b\\"));  // an escaped backslash; a trailing one stays
    EXPECT_EQ(InstallFolder::fmsadminProgram(InstallFolder::kStandardFolder),
              QString("/Library/FileMaker Server/Database Server/bin/fmsadmin"));
    EXPECT_EQ(InstallFolder::logFile("/x\\ y/", "Stats.log"), QString("/x y/Logs/Stats.log"));
}

TEST(InstallFolder, OnlyAbsolutePathsWithoutControlCharactersAreUsable) {
    struct Case {
        QString folder;
        bool usable;
    };
    const Case cases[] = {
        {InstallFolder::kStandardFolder, true},
        {"/Volumes/Macintosh\\ HD/", true},
        {"", false},
        {"relative/FileMaker\\ Server/", false},
        {"\\ /x/", false},  // unescapes to " /x/"
        {QString("/srv/a\nb/"), false},
        {QString("/srv/a") + QChar(0x7f) + "/", false},
        {QString("/srv/a") + QChar(0x85) + "/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(InstallFolder::isUsable(c.folder), c.usable) << c.folder.toStdString();
}

}  // namespace
