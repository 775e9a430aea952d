#include <gtest/gtest.h>

#include "pages/console/ConsoleLogic.h"
#include "platform/ServerLayout.h"
#include "server/InstallFolder.h"

namespace InstallFolder = FmServerModule::InstallFolder;
namespace Layout = Platform::ServerLayout;

namespace {

// A default database folder as the server writes it, the install folder the console keeps for it
// (escaped; empty when the form is refused) and whether that folder may be used.
struct Derivation {
    const char* databaseFolder;
    const char* folderURL;
    bool usable;
    friend void PrintTo(const Derivation& d, std::ostream* os) { *os << '"' << d.databaseFolder << '"'; }
};

class FolderDerivation : public ::testing::TestWithParam<Derivation> {};

TEST_P(FolderDerivation, ReadsThePathFormEscapesBlanksAndDropsTheDatabasesFolder) {
    const QString folder = InstallFolder::fromDatabaseFolder(QString::fromUtf8(GetParam().databaseFolder));
    EXPECT_EQ(folder, QString::fromUtf8(GetParam().folderURL));
    EXPECT_EQ(InstallFolder::isUsable(folder), GetParam().usable);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FolderDerivation,
    ::testing::Values(
        // The Linux server's own form.
        Derivation{"filelinux:/opt/FileMaker/FileMaker Server/Data/Databases/", "/opt/FileMaker/FileMaker\\ Server/",
                   true},
        // The macOS server's form and worked example.
        Derivation{"filemac:/Macintosh HD/Library/FileMaker Server/Data/Databases/",
                   "/Volumes/Macintosh\\ HD/Library/FileMaker\\ Server/", true},
        // No prefix: taken as it is.
        Derivation{"/opt/FileMaker/FileMaker Server/Data/Databases/", "/opt/FileMaker/FileMaker\\ Server/", true},
        // The prefix is a word, whatever its letter case.
        Derivation{"FILELINUX:/srv/fm/Data/Databases/", "/srv/fm/", true},
        // No databases folder: only the other changes, and no slash added.
        Derivation{"filelinux:/srv/Disk Two/Srv", "/srv/Disk\\ Two/Srv", true},
        Derivation{"filemac:/Disk Two/Srv", "/Volumes/Disk\\ Two/Srv", true},
        // Only a leading prefix and the first "Data/Databases/" change; every blank is escaped.
        Derivation{"filelinux:/A  B/Data/Databases/Data/Databases/", "/A\\ \\ B/Data/Databases/", true},
        Derivation{"filemac:/A  B/filemac:/Data/Databases/", "/Volumes/A\\ \\ B/filemac:/", true},
        Derivation{"/srv/filelinux:/Data/Databases/", "/srv/filelinux:/", true},
        Derivation{"filelinux:/srv/\xc3\xa9t\xc3\xa9 fm/Data/Databases/", "/srv/\xc3\xa9t\xc3\xa9\\ fm/", true},
        // Any other prefix is refused: such a folder is not on this machine.
        Derivation{"filewin:/C:/Program Files/FileMaker/FileMaker Server/Data/Databases/", "", false},
        Derivation{"file:///opt/FileMaker/FileMaker Server/Data/Databases/", "", false},
        Derivation{"C:\\Data\\Databases\\", "", false},
        // Not an absolute path once read, or holding a control character: not used.
        Derivation{"filelinux:srv/fm/Data/Databases/", "srv/fm/", false},
        Derivation{"filelinux:/srv/a\nb/Data/Databases/", "/srv/a\nb/", false},
        Derivation{"/srv/a\x01" "b/Data/Databases/", "/srv/a\x01" "b/", false},
        Derivation{"filelinux:", "", false},
        Derivation{"", "", false}));

TEST(InstallFolder, UnescapingGivesTheRealPathAndTheToolUnderIt) {
    EXPECT_EQ(InstallFolder::unescape("/Volumes/Macintosh\\ HD/Library/FileMaker\\ Server/"),
              QString("/Volumes/Macintosh HD/Library/FileMaker Server/"));
    EXPECT_EQ(InstallFolder::unescape("/a\\\\b\\"), QString("/a\\b\\"));  // an escaped backslash; a trailing one stays
    EXPECT_EQ(InstallFolder::fmsadminProgram("/x\\ y/"), QString("/x y/Database Server/bin/fmsadmin"));
    EXPECT_EQ(InstallFolder::logFile("/x\\ y/", "Stats.log"), QString("/x y/Logs/Stats.log"));
}

TEST(InstallFolder, OnlyAbsolutePathsWithoutControlCharactersAreUsable) {
    struct Case {
        QString folder;
        bool usable;
    };
    const Case cases[] = {
        {InstallFolder::standardFolder(), true},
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

// The server for Linux: its standard place, its tool and logs there, and the case-sensitive names of
// its file system.
TEST(ServerLayoutLinux, StandardPlaceAndExactFolderNames) {
    // The platform's own place, as text: every test stands its own folder there, and this one runs nothing.
    Layout::setStandardInstallFolderForTests({});
    EXPECT_EQ(Layout::standardInstallFolder(), "/opt/FileMaker/FileMaker Server/");
    EXPECT_EQ(InstallFolder::standardFolder(), "/opt/FileMaker/FileMaker\\ Server/");
    EXPECT_EQ(InstallFolder::fmsadminProgram(InstallFolder::standardFolder()),
              "/opt/FileMaker/FileMaker Server/Database Server/bin/fmsadmin");
    EXPECT_EQ(InstallFolder::logFile(InstallFolder::standardFolder(), "Event.log"),
              "/opt/FileMaker/FileMaker Server/Logs/Event.log");

    // SELECT ALL takes the folder's rows only: on Linux a name differing in case is another folder.
    EXPECT_TRUE(ServerConsole::sameFolder("filelinux:/srv/Data/Databases/", "filelinux:/srv/Data/Databases/"));
    EXPECT_FALSE(ServerConsole::sameFolder("filelinux:/srv/Data/Databases/", "filelinux:/srv/Data/databases/"));
    EXPECT_FALSE(ServerConsole::sameFolder("filelinux:/srv/Data/Databases/", "filelinux:/srv/Data/Databases/Secure/"));
}

// The service's stop and start: sudo and systemctl by their system paths, never whatever comes first on
// the PATH (a user's own folder may), with the password only on standard input.
TEST(ServerLayoutLinux, TheServiceRunsSudoAndSystemctlFromTheSystemsFolders) {
    for (const QString verb : {"stop", "start"}) {
        SCOPED_TRACE(verb.toStdString());
        const Layout::Command c = Layout::serviceCommand(verb, "s3cret");
        EXPECT_EQ(c.program, "/usr/bin/sudo");
        ASSERT_EQ(c.arguments.size(), 4);
        EXPECT_EQ(c.arguments[0], "-S");
        EXPECT_TRUE(c.arguments[1] == "/usr/bin/systemctl" || c.arguments[1] == "/bin/systemctl")
            << c.arguments[1].toStdString();
        EXPECT_EQ(c.arguments.mid(2), (QStringList{verb, "fmshelper"}));
        EXPECT_EQ(c.input, "s3cret\n");
    }
}

}  // namespace
