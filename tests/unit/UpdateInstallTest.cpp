#include "update/UpdateInitiater.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Installing a prepared update at quit: the script's values, and a whole swap run by the real script.
namespace {

using Updater::UpdateInitiater;

TEST(UpdateInstall, ValuesBecomeSingleQuotedShellWords) {
    const struct {
        const char* in;
        const char* out;
    } words[] = {{"It's Here.app", "'It'\\''s Here.app'"}, {"", "''"}, {"a $b `c` \"d\"", "'a $b `c` \"d\"'"}};
    for (const auto& w : words) EXPECT_EQ(UpdateInitiater::ShellQuote(QString::fromUtf8(w.in)), w.out) << w.in;
    EXPECT_EQ(UpdateInitiater::ShellPathQuote("/opt/app/"), "'/opt/app'");
    EXPECT_EQ(UpdateInitiater::ShellPathQuote("/"), "''");
    EXPECT_EQ(UpdateInitiater::GetAppVersionForScript(), "1.0.27_64-bit");

    const QString filled = UpdateInitiater::FillTemplate(
        "A=@@APP_NAME@@\r\nB=@@APP_PARENT@@\nC=@@APP_VERSION@@\nD=@@NEW_APP_NAME@@ @@NEW_APP_NAME@@\n"
        "E=@@NEW_APP_PARENT@@\nF=@@TEMP_FOLDER@@\nG=@@PID_FILE_PATH@@\nH=@@EXECUTABLE_NAME@@\nI=@@APP_PID@@\n",
        "/opt/It's Here/", "1.0.27_64-bit", "/tmp/x/decompressed/New App", "run", "/tmp/s/", "/tmp/m", 42);
    EXPECT_EQ(filled, "A='It'\\''s Here'\nB='/opt'\nC='1.0.27_64-bit'\nD='New App' 'New App'\n"
                      "E='/tmp/x/decompressed'\nF='/tmp/s'\nG='/tmp/m'\nH='run'\nI='42'\n");
}

// The archive's folder name and the feed's program name are outside input: a marker or a line end
// inside one of them stays text, so no value lands unquoted in the script or changes on the way.
TEST(UpdateInstall, AMarkerOrLineEndInsideAValueStaysText) {
    const QString filled = UpdateInitiater::FillTemplate(
        "A=@@APP_NAME@@\r\nD=@@NEW_APP_NAME@@\nE=@@NEW_APP_PARENT@@\nH=@@EXECUTABLE_NAME@@\n",
        "/opt/@@APP_PARENT@@", "1", "/tmp/@@TEMP_FOLDER@@/x@@EXECUTABLE_NAME@@\r", "$(touch pwned)", "/tmp/s b",
        "/tmp/m", 7);
    EXPECT_EQ(filled, "A='@@APP_PARENT@@'\nD='x@@EXECUTABLE_NAME@@\r'\nE='/tmp/@@TEMP_FOLDER@@'\n"
                      "H='$(touch pwned)'\n");
}

// A program that records how it was started.
void writeProgram(const QString& path, const QString& record) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(record).toUtf8());
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

qint64 endedProcess() {
    QProcess p;
    p.start("/bin/true", {});
    p.waitForFinished();
    return p.processId() > 0 ? p.processId() : 999999;
}

class UpdateInstallRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        app_ = dir_.path() + "/apps/Quorvel Console";
        fresh_ = dir_.path() + "/unpacked/decompressed/Quorvel Console";
        QDir().mkpath(app_);
        QDir().mkpath(fresh_);
        writeProgram(app_ + "/quorvel-console", dir_.path() + "/old-started.txt");
        writeProgram(fresh_ + "/quorvel-console", dir_.path() + "/new-started.txt");
        QFile(fresh_ + "/new-only").open(QIODevice::WriteOnly);
        UpdateInitiater::setTestHooks(app_, 100, endedProcess());
    }
    void TearDown() override { UpdateInitiater::setTestHooks(QString(), 1000, 0); }

    QTemporaryDir dir_;
    QString app_, fresh_;
};

TEST_F(UpdateInstallRun, ReleasingThePreparedUpdateSwapsTheFoldersAndStartsTheNewVersion) {
    {
        auto initiater = std::make_shared<UpdateInitiater>();
        initiater->ReplacementAppFolder = fresh_;
        initiater->ReplacementExecutableName = "quorvel-console";
    }  // released: the script starts
    const QString started = dir_.path() + "/new-started.txt";
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(started); }, testenv::scaled(20000)));
    QFile f(started);
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll().trimmed(), "--update-success 1.0.27_64-bit");
    EXPECT_TRUE(QFileInfo::exists(app_ + "/new-only"));
    EXPECT_FALSE(QFileInfo::exists(fresh_));
    // The old copy is gone once the new one is in place; nothing else is left in its folder.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QDir(dir_.path() + "/apps").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size() == 1; }, testenv::scaled(15000)));
    EXPECT_FALSE(QFileInfo::exists(dir_.path() + "/old-started.txt"));
    // The emptied unpacking folder and the temporary folder around it go too.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(dir_.path() + "/unpacked"); }, testenv::scaled(5000)));
}

TEST_F(UpdateInstallRun, ACancelledOrVanishedUpdateInstallsNothing) {
    {
        auto cancelled = std::make_shared<UpdateInitiater>();
        cancelled->ReplacementAppFolder = fresh_;
        cancelled->ReplacementExecutableName = "quorvel-console";
        cancelled->Cancel();
        auto vanished = std::make_shared<UpdateInitiater>();
        vanished->ReplacementAppFolder = dir_.path() + "/not-there";
    }
    QTest::qWait(1500);
    EXPECT_TRUE(QFileInfo::exists(fresh_ + "/new-only"));
    EXPECT_FALSE(QFileInfo::exists(app_ + "/new-only"));
    EXPECT_FALSE(QFileInfo::exists(dir_.path() + "/new-started.txt"));
}

}  // namespace
