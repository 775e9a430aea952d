/*
 * GUI tests of the update window, run against a local HTTPS server that serves a signed update
 * feed, zip archives and failing or stalling routes. Each test builds feed entries with item() and
 * passes them to offer(), which signs and serves the feed, runs an asynchronous checker and
 * returns the one window the checker opened; download() then presses OK and waits for the stage to
 * move on. The tests check the window's labels and stages, the files left on disk and the server's
 * request log. UpdaterWindow::existing() and the updater's test setters persist from test to test,
 * so TearDown closes any window left open and restores those settings.
 */
#include "TestEnv.h"
#include "UpdateFeedServer.h"
#include "X11Driver.h"

#include "update/HTTPSocketAsync.h"
#include "update/UpdateChecker.h"
#include "update/UpdateInitiater.h"
#include "update/UpdaterFiles.h"
#include "update/UpdaterLocale.h"
#include "update/UpdaterWindow.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QComboBox>
#include <QMessageBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

// The update window: the offer, the download with its checks, the unpacking and what it leaves behind,
// against a local HTTPS feed signed with a key made at test time.
namespace {

using Updater::UpdateChecker;

// Lower-case hex of the SHA-256 digest. One test upper-cases it to show that the digest comparison
// ignores case.
QByteArray sha256Hex(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// A top-level __MACOSX folder and a hidden file sit beside the single visible folder. That folder
// holds an executable shell script (mode 0755), a nested file, and a .files release list that
// names exactly those two files, so the archive passes every unpacking check.
QByteArray goodArchive() {
    return testenv::makeZip({{"__MACOSX/", {}, 0755, {}, true},
                             {".hidden", "x"},
                             {"Quorvel Console/", {}, 0755, {}, true},
                             {"Quorvel Console/quorvel-console", "#!/bin/sh\n", 0755},
                             {"Quorvel Console/lib/readme.txt", "hello"},
                             {"Quorvel Console/quorvel-console.files",
                              testenv::releaseList({"lib/readme.txt", "quorvel-console"})}});
}

// The members are constructed in the order they are declared (XDG guard, application folder,
// signer, server) and destroyed in reverse. The server therefore goes down before the temporary
// folders are removed.
class UpdateWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // An assertion in SetUp ends the test at once, so no test runs against a server that
        // failed to bind.
        ASSERT_TRUE(server_.listening());
        QDir().mkpath(app_.path() + "/console");
        // An empty release list makes the console folder one the window agrees to replace. The
        // cannot-install test uses a folder without such a list to get the refusal.
        testenv::writeReleaseList(app_.path() + "/console", {});
        Updater::setApplicationFolderForTests(app_.path() + "/console");
        // Long enough that no transfer on a busy machine is taken for a stalled one.
        UpdaterWindow::setTimeoutMsForTests(kPatientMs);
    }
    void TearDown() override {
        // Any window a test leaves open is cancelled and awaited. offer() returns whatever
        // existing() reports, so a window left over would be mistaken for the next test's window.
        if (UpdaterWindow* w = UpdaterWindow::existing()) {
            w->Cancel();
            QTest::qWaitFor([] { return !UpdaterWindow::existing(); }, testenv::scaled(15000));
        }
        // Restores the settings the tests change, so a later test does not inherit the 1500 ms
        // time-out or the 64 KiB bound set in the failure test.
        Updater::setApplicationFolderForTests(QString());
        UpdaterWindow::setTimeoutMsForTests(5000);
        UpdaterWindow::setMaxArchiveBytesForTests(0);
    }

    QByteArray item(const QString& version, const QString& archivePath, const QString& hash,
                    const QString& extra = QString()) {
        // The version fills both Version and the release notes, which lets the notes test tell
        // entries apart by their text. The URL points at this server, and the hash goes in exactly
        // as given.
        QString json = QStringLiteral(
                           R"({"AppName":"Quorvel Console","Version":"%1","Security Token":"t",)"
                           R"("ReleaseNotes":"<p>Notes of %1</p>",)"
                           R"("LinuxBinary64bit":{"URL":"%2","Hash":"%3","ExecutableName":"quorvel-console"})")
                           .arg(version, server_.url(archivePath), hash);
        // Extra fields are raw JSON added before the closing brace. For example,
        // "RequiresPayment":true yields
        // ...,"ExecutableName":"quorvel-console"},"RequiresPayment":true}.
        if (!extra.isEmpty()) json += QLatin1Char(',') + extra;
        return (json + QLatin1Char('}')).toUtf8();
    }

    // Runs a check of the feed and answers the window it opened.
    UpdaterWindow* offer(const QList<QByteArray>& items) {
        QByteArray body = "[";
        // Puts a comma before every item but the first. Three items become [a,b,c], and an empty
        // list becomes [].
        for (int i = 0; i < items.size(); ++i) body += (i ? "," : "") + items[i];
        body += "]";
        // The feed is served signed by signer_. Giving the checker the matching public key at the
        // next step is what lets the signature verify.
        server_.setPage("/UpdateInformation.json", 200, signer_.packet(body));
        UpdateChecker* c = Updater::createUpdateChecker(xdg_.dataHome(), "Updater_Preferences");
        c->ServerPublicRSAKey = signer_.publicKeyHex();
        c->UpdateURL = server_.url("/UpdateInformation.json");
        c->AllowRedirection = true;
        c->ExecuteAsync();
        // If no window appears within the scaled 15 s, the function returns null, which is why
        // every caller asserts on the result.
        QTest::qWaitFor([] { return UpdaterWindow::existing() != nullptr; }, testenv::scaled(15000));
        return UpdaterWindow::existing();
    }

    // Presses OK and waits for the window to leave the download.
    UpdaterWindow::Stage download(UpdaterWindow* w) {
        w->btnOK->click();
        // Waits for any stage other than Downloading: ReadyToInstall, ShowingError, or anything
        // else. After 60 s (scaled) it returns the current stage, which may still be Downloading.
        QTest::qWaitFor([w] { return w->CurrentStage() != UpdaterWindow::Downloading; }, testenv::scaled(60000));
        return w->CurrentStage();
    }

    // 30 s, used wherever a transfer is expected to finish rather than stall.
    static constexpr int kPatientMs = 30000;
    testenv::XdgGuard xdg_;
    QTemporaryDir app_;
    testenv::FeedSigner signer_;
    testenv::HttpsTestServer server_;
};

TEST_F(UpdateWindow, OffersTheNewerVersionsNewestFirst) {
    // The entries arrive out of order. The window sorts them numerically by component, so 1.10
    // comes first; a string sort would put it last. All three are newer than the installed 1.0.27.
    UpdaterWindow* w = offer({item("1.2", "/a.zip", "AB"), item("1.10", "/a.zip", "AB"), item("1.3", "/a.zip", "AB")});
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Update Available");
    EXPECT_EQ(w->size(), QSize(800, 370));
    ASSERT_EQ(w->pumUpdates->count(), 3);
    EXPECT_EQ(w->pumUpdates->itemText(0), "1.10");
    EXPECT_EQ(w->pumUpdates->itemText(1), "1.3");
    EXPECT_EQ(w->pumUpdates->itemText(2), "1.2");
    EXPECT_EQ(w->pumUpdates->currentIndex(), 0);
    EXPECT_TRUE(w->pumUpdates->isVisible());
    EXPECT_EQ(w->lblMain->text(), "A new version of Quorvel Console is available!");
    EXPECT_EQ(w->lblSecondary->text(),
              "You have version 1.0.27 and there are multiple updates available. Install one?");
    EXPECT_EQ(w->btnOK->text(), "Install Update");
    EXPECT_EQ(w->btnCancel->text(), "Remind Me Later");
    EXPECT_FALSE(w->btnSkipVersion->isVisible());
    EXPECT_EQ(w->CurrentStage(), UpdaterWindow::ChoosingUpdate);

    // The newest update's notes show; a link followed inside the notes goes nowhere.
    QString text;
    // toPlainText answers through a callback. qWait lets that callback run, and the loop asks
    // again until the text appears or the wait ends.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            w->hvNotes->page()->toPlainText([&text](const QString& t) { text = t; });
            QTest::qWait(100);
            return text.contains("Notes of 1.10");
        }, testenv::scaled(15000)))
        << text.toStdString();
    const QUrl before = w->hvNotes->url();
    // A navigation started from inside the notes page. The URL stays the same after a second, and
    // the server never sees the request, so the navigation is stopped before any request is sent.
    w->hvNotes->page()->runJavaScript(QStringLiteral("location.href = '%1';").arg(server_.url("/elsewhere")));
    QTest::qWait(1000);
    EXPECT_EQ(w->hvNotes->url(), before);
    EXPECT_FALSE(server_.requests().contains("/elsewhere"));
    // Choosing another version shows its notes.
    w->pumUpdates->setCurrentIndex(2);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            w->hvNotes->page()->toPlainText([&text](const QString& t) { text = t; });
            QTest::qWait(100);
            return text.contains("Notes of 1.2");
        }, testenv::scaled(15000)))
        << text.toStdString();

    // A second check while the window is open is refused.
    UpdateChecker* second = Updater::createUpdateChecker(xdg_.dataHome(), "Updater_Preferences");
    // Watches the second checker without owning it.
    QPointer<UpdateChecker> guard(second);
    second->UpdateURL = server_.url("/UpdateInformation.json");
    second->AllowRedirection = true;
    second->ExecuteAsync();
    // Result is read right after ExecuteAsync returns. The refusal is therefore decided
    // synchronously, before any network request.
    EXPECT_EQ(second->Result(), UpdateChecker::WindowAlreadyOpen);
    // Also while the application's windows are hidden.
    w->hide();
    // A hidden window still counts as open. TestUpdate runs synchronously, so its result can be
    // read at once.
    std::unique_ptr<UpdateChecker> third(Updater::createUpdateChecker(xdg_.dataHome(), "Updater_Preferences"));
    third->TestUpdate("[]");
    EXPECT_EQ(third->Result(), UpdateChecker::WindowAlreadyOpen);
    w->show();

    w->Cancel();
    EXPECT_TRUE(QTest::qWaitFor([] { return !UpdaterWindow::existing(); }, testenv::scaled(15000)));
}

TEST_F(UpdateWindow, OneUpdateWithoutANameHidesTheChoice) {
    QByteArray one = item("1.0.28", "/a.zip", "AB");
    // Removing AppName makes the main label fall back to "this application". With only one update,
    // the version choice and its label stay hidden.
    one.replace("\"AppName\":\"Quorvel Console\",", "");
    UpdaterWindow* w = offer({one});
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->pumUpdates->isVisible());
    EXPECT_FALSE(w->lblVersions->isVisible());
    EXPECT_EQ(w->lblMain->text(), "A new version of this application is available!");
    EXPECT_EQ(w->lblSecondary->text(), "You have version 1.0.27. Would you like to install version 1.0.28?");
}

TEST_F(UpdateWindow, DownloadsChecksAndUnpacksTheChosenUpdate) {
    const QByteArray zip = goodArchive();
    // The path contains an encoded space. The digest is given in upper case and still matches the
    // lower-case hex the test computes.
    server_.setPage("/files/Quorvel%20Update.zip", 200, zip);
    UpdaterWindow* w = offer({item("1.0.28", "/files/Quorvel%20Update.zip", sha256Hex(zip).toUpper())});
    ASSERT_TRUE(w);
    ASSERT_EQ(download(w), UpdaterWindow::ReadyToInstall) << w->lblInstallMessage->text().toStdString();
    EXPECT_EQ(w->lblInstallMessage->text(), "Ready to install");
    EXPECT_EQ(w->btnOK->text(), "Quit && Install");
    EXPECT_TRUE(w->btnOK->isEnabled());
    EXPECT_EQ(w->btnCancel->text(), "&Cancel");
    EXPECT_FALSE(w->pbProgress->isVisible());
    ASSERT_TRUE(w->Initiater());
    const QString folder = w->Initiater()->ReplacementAppFolder;
    EXPECT_TRUE(folder.endsWith("/decompressed/Quorvel Console")) << folder.toStdString();
    EXPECT_TRUE(QFileInfo(folder + "/quorvel-console").isExecutable());
    EXPECT_EQ(w->Initiater()->ReplacementExecutableName, "quorvel-console");
    // The archive went under its fixed name into a private folder, and is gone once unpacked.
    EXPECT_EQ(QFileInfo(w->DownloadFile()).fileName(), "update.zip");
    EXPECT_FALSE(QFileInfo::exists(w->DownloadFile()));
    const QString temp = QFileInfo(w->DownloadFile()).absolutePath();
    EXPECT_EQ(QFileInfo(temp).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

    // Cancel withdraws the update and removes what was downloaded and unpacked.
    w->btnCancel->click();
    EXPECT_TRUE(QTest::qWaitFor([] { return !UpdaterWindow::existing(); }, testenv::scaled(15000)));
    // Cancelling removes the whole temporary folder, along with the unpacked copy.
    EXPECT_FALSE(QFileInfo::exists(temp));
}

// An end of the console nobody confirmed (SIGTERM, SIGHUP) drops the prepared update: nothing is handed
// over, and what was downloaded and unpacked goes with the window.
TEST_F(UpdateWindow, AnUnconfirmedEndDropsTheReadyUpdate) {
    const QByteArray zip = goodArchive();
    server_.setPage("/u.zip", 200, zip);
    UpdaterWindow* w = offer({item("1.0.28", "/u.zip", sha256Hex(zip))});
    ASSERT_TRUE(w);
    ASSERT_EQ(download(w), UpdaterWindow::ReadyToInstall) << w->lblInstallMessage->text().toStdString();
    // A weak pointer observes the prepared initiater without keeping it alive, so expired() shows
    // whether the window released it.
    const std::weak_ptr<Updater::UpdateInitiater> prepared = w->Initiater();
    const QString unpacked = prepared.lock()->ReplacementAppFolder;
    const QString temp = QFileInfo(w->DownloadFile()).absolutePath();
    ASSERT_TRUE(QFileInfo::exists(unpacked + "/quorvel-console"));

    // Dropping the pending update clears the initiater and moves to Cancelled while leaving the
    // window open. Only closing the window then removes the temporary folder.
    Updater::DropPendingUpdate();
    EXPECT_FALSE(w->Initiater());
    EXPECT_TRUE(prepared.expired());  // released, cancelled first: no install script was started
    EXPECT_EQ(w->CurrentStage(), UpdaterWindow::Cancelled);
    EXPECT_TRUE(w->isVisible());
    w->close();
    EXPECT_TRUE(QTest::qWaitFor([] { return !UpdaterWindow::existing(); }, testenv::scaled(5000)));
    EXPECT_FALSE(QFileInfo::exists(temp));
}

TEST_F(UpdateWindow, EveryFailureEndsInOneMessage) {
    const QByteArray zip = goodArchive();
    server_.setPage("/good.zip", 200, zip);
    server_.setPage("/missing.zip", 404, "gone");
    // An entry whose path climbs out of the extraction folder. The check after the loop shows that
    // nothing was written outside it.
    const QByteArray escaping = testenv::makeZip({{"App/", {}, 0755, {}, true},
                                                  {"App/quorvel-console", "#!/bin/sh\n", 0755},
                                                  {"../escaped.txt", "out"}});
    server_.setPage("/escaping.zip", 200, escaping);
    // A symbolic link entry whose target climbs out of the folder.
    const QByteArray linked = testenv::makeZip({{"App/", {}, 0755, {}, true},
                                                {"App/quorvel-console", "#!/bin/sh\n", 0755},
                                                {"App/etc", {}, 0777, "../../../../../../etc"}});
    server_.setPage("/linked.zip", 200, linked);
    // A folder holding only a non-executable file.
    const QByteArray noProgram = testenv::makeZip({{"App/", {}, 0755, {}, true}, {"App/readme", "x", 0644}});
    server_.setPage("/noprogram.zip", 200, noProgram);
    // Only a folder whose name begins with an underscore and a hidden file, so no visible folder
    // remains to install.
    const QByteArray onlyHidden = testenv::makeZip({{"_App/", {}, 0755, {}, true}, {".x", "x"}});
    server_.setPage("/hidden.zip", 200, onlyHidden);
    // The release list names only the executable, so the extra file fails the list check.
    const QByteArray unlisted = testenv::makeZip({{"App/", {}, 0755, {}, true},
                                                  {"App/quorvel-console", "#!/bin/sh\n", 0755},
                                                  {"App/unlisted", "x"},
                                                  {"App/quorvel-console.files", testenv::releaseList({"quorvel-console"})}});
    server_.setPage("/unlisted.zip", 200, unlisted);
    // Sends the headers and then no body, so only the time-out can end the transfer.
    testenv::HttpsTestServer::Route stall;
    stall.body = zip;
    stall.stallAfterHeaders = true;
    server_.setRoute("/stall.zip", stall);
    // Past the archive's bound, counted as it arrives: the answer names no size and never ends.
    testenv::HttpsTestServer::Route huge;
    huge.body = QByteArray(512 * 1024, 'z');
    huge.stallAfterHeaders = true;
    huge.noLength = true;
    server_.setRoute("/huge.zip", huge);
    // 64 × 1024 = 65536 bytes, and the huge body is 524288 bytes, eight times that. With no length
    // header, the bound can only be caught by counting bytes as they arrive; the expected message
    // states it as 65536 / 1024 = 64 KiB.
    UpdaterWindow::setMaxArchiveBytesForTests(64 * 1024);

    const QString generic = UpdaterLocale::kGenericErrorMessage();
    const struct {
        const char* why;
        QString path;
        QByteArray hash;
        QString message;
    } cases[] = {
        {"digest mismatch", "/good.zip", sha256Hex("other"), UpdaterLocale::kBadDownloadMessage()},
        {"md5 digest in lower case", "/good.zip", QCryptographicHash::hash(zip, QCryptographicHash::Md5).toHex(), {}},
        {"no digest", "/good.zip", "", UpdaterLocale::kBadDownloadMessage()},
        {"status 404", "/missing.zip", sha256Hex("gone"), generic},
        {"entry outside the folder", "/escaping.zip", sha256Hex(escaping), generic},
        {"link outside the folder", "/linked.zip", sha256Hex(linked), generic},
        {"no program in the folder", "/noprogram.zip", sha256Hex(noProgram), generic},
        {"only hidden entries", "/hidden.zip", sha256Hex(onlyHidden), generic},
        {"a file its list does not name", "/unlisted.zip", sha256Hex(unlisted), generic},
        {"stalled transfer", "/stall.zip", sha256Hex(zip), UpdaterLocale::kTimedOutMessage()},
        {"an archive past the bound", "/huge.zip", sha256Hex(huge.body), "The download is larger than 64 KiB.  (-5)"},
    };
    for (const auto& c : cases) {
        // Only the stalled transfer waits for the time-out; the others finish whatever the machine's load.
        const bool stalls = c.message == UpdaterLocale::kTimedOutMessage();
        UpdaterWindow::setTimeoutMsForTests(stalls ? 1500 : kPatientMs);
        UpdaterWindow* w = offer({item("1.0.28", c.path, QString::fromLatin1(c.hash))});
        ASSERT_TRUE(w) << c.why;
        const UpdaterWindow::Stage stage = download(w);
        // At an error, OK is disabled, Cancel reads Try Later, and no initiater exists. That is
        // the single message the test's name refers to.
        if (c.message.isEmpty()) {
            EXPECT_EQ(stage, UpdaterWindow::ReadyToInstall) << c.why;
        } else {
            EXPECT_EQ(stage, UpdaterWindow::ShowingError) << c.why;
            EXPECT_EQ(w->lblInstallMessage->text(), c.message) << c.why;
            EXPECT_FALSE(w->btnOK->isEnabled()) << c.why;
            EXPECT_EQ(w->btnCancel->text(), "Try Later") << c.why;
            EXPECT_FALSE(w->Initiater()) << c.why;
        }
        // Each case closes its window before the next one. offer() waits for a fresh window, and
        // the checker refuses while one is open.
        w->Cancel();
        ASSERT_TRUE(QTest::qWaitFor([] { return !UpdaterWindow::existing(); }, testenv::scaled(15000))) << c.why;
    }
    // The escaping entry's target, had it been written relative to an extraction folder inside the
    // temporary folder.
    EXPECT_FALSE(QFileInfo::exists(QDir::tempPath() + "/escaped.txt"));

    // A transfer error shows its message and number.
    UpdaterWindow::setTimeoutMsForTests(kPatientMs);
    // The item's URL is replaced with port 1 on the loopback address, so the connection itself
    // fails. The message has the same "text  (number)" form as the -5 in the size case.
    UpdaterWindow* w = offer({QByteArray(item("1.0.28", "/x", "AB")).replace(
        server_.url("/x").toUtf8(), "https://127.0.0.1:1/update.zip")});
    ASSERT_TRUE(w);
    EXPECT_EQ(download(w), UpdaterWindow::ShowingError);
    EXPECT_TRUE(w->lblInstallMessage->text().endsWith(")")) << w->lblInstallMessage->text().toStdString();
    EXPECT_TRUE(w->lblInstallMessage->text().contains("  (")) << w->lblInstallMessage->text().toStdString();
}

// Every way out but an install leaves nothing of the update in the temporary folder: the window closed at
// an error (rather than with Try Later), while the download runs or at Ready to install, through the
// window system or as the application quits. Closed through the window system, an update ready to
// install is withdrawn: no install script starts.
TEST_F(UpdateWindow, EveryWayOutButAnInstallLeavesNothingBehind) {
    // A temporary folder of its own, set as TMPDIR, so leftovers() sees only what this test's
    // windows create.
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // Its destructor restores or unsets TMPDIR on every exit, including the early returns of
    // failed ASSERT macros. Because it is declared after temp, it runs before temp's folder is
    // removed.
    struct TempGuard {
        QByteArray saved = qgetenv("TMPDIR");
        ~TempGuard() {
            if (saved.isNull()) qunsetenv("TMPDIR");
            else qputenv("TMPDIR", saved);
        }
    } guard;
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    // Hidden entries are listed too, so a hidden leftover would still fail the test.
    const auto leftovers = [&] {
        return QDir(temp.path()).entryList({"quorvel-update-*"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    const QByteArray zip = goodArchive();
    server_.setPage("/good.zip", 200, zip);
    const QByteArray escaping = testenv::makeZip({{"App/", {}, 0755, {}, true},
                                                  {"App/quorvel-console", "#!/bin/sh\n", 0755},
                                                  {"../escaped.txt", "out"}});
    server_.setPage("/escaping.zip", 200, escaping);
    testenv::HttpsTestServer::Route stall;
    stall.body = zip;
    stall.stallAfterHeaders = true;
    server_.setRoute("/stall.zip", stall);
    // Drives the X server so the window can be closed as a window manager would close it, not
    // through Qt.
    testenv::X11Driver x;
    ASSERT_TRUE(x.ok());

    const struct {
        const char* what;
        QString path;
        QByteArray hash;
        UpdaterWindow::Stage at;
        bool byWindowSystem;  // else as the application's quit closes it
    } cases[] = {
        {"closed through the window system at an error", "/escaping.zip", sha256Hex(escaping), UpdaterWindow::ShowingError,
         true},
        {"closed as the application quits at an error", "/escaping.zip", sha256Hex(escaping), UpdaterWindow::ShowingError,
         false},
        {"closed as the application quits while downloading", "/stall.zip", sha256Hex(zip), UpdaterWindow::Downloading,
         false},
        {"closed through the window system at Ready to install", "/good.zip", sha256Hex(zip),
         UpdaterWindow::ReadyToInstall, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UpdaterWindow* w = offer({item("1.0.28", c.path, QString::fromLatin1(c.hash))});
        ASSERT_TRUE(w);
        if (c.at == UpdaterWindow::Downloading) {
            w->btnOK->click();
            // Closing waits until the request has reached the server, so the window is closed in
            // the middle of a transfer that never ends.
            ASSERT_TRUE(QTest::qWaitFor([&] { return server_.requests().contains(c.path); }, testenv::scaled(15000)));
            ASSERT_EQ(w->CurrentStage(), UpdaterWindow::Downloading);
        } else {
            ASSERT_EQ(download(w), c.at) << w->lblInstallMessage->text().toStdString();
        }
        // Something must exist before closing; otherwise the empty list after closing would prove
        // nothing.
        ASSERT_FALSE(leftovers().isEmpty());
        // In the error and downloading cases the pointer starts out empty, and an empty weak_ptr
        // already reports expired. The check has force only at Ready to install.
        const std::weak_ptr<Updater::UpdateInitiater> prepared = w->Initiater();
        if (c.byWindowSystem) x.closeWindow(w->winId());
        else w->close();
        ASSERT_TRUE(QTest::qWaitFor([] { return !UpdaterWindow::existing(); }, testenv::scaled(15000)));
        EXPECT_TRUE(prepared.expired());
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
    }
}

// An update replaces the whole folder the console runs from. Run from a folder that also holds other files,
// the window still offers the update, says it cannot install it there, and Install says why and where to
// put the console, downloading nothing.
TEST_F(UpdateWindow, WhereNoUpdateCanBeInstalledInstallSaysWhyAndDownloadsNothing) {
    const QString beside = app_.path() + "/bin";
    QDir().mkpath(beside);
    // Each QFile creates an empty file and closes it when it goes out of scope. The folder has no
    // release list, which the refusal message names.
    for (const char* name : {"quorvel-console", "my-other-tool", "notes.txt"}) QFile(beside + "/" + name).open(QIODevice::WriteOnly);
    Updater::setApplicationFolderForTests(beside);
    const QByteArray zip = goodArchive();
    server_.setPage("/u.zip", 200, zip);
    UpdaterWindow* w = offer({item("1.0.28", "/u.zip", sha256Hex(zip))});
    ASSERT_TRUE(w);
    // The refusal shows as soon as the offer appears, while OK stays enabled so that pressing it
    // can explain the reason.
    EXPECT_TRUE(w->lblInstallMessage->isVisible());
    EXPECT_EQ(w->lblInstallMessage->text(), "Cannot install here: this folder is not the console's own.");
    EXPECT_TRUE(w->btnOK->isEnabled());

    w->btnOK->click();
    QPointer<QMessageBox> box;
    // The box is found by object name. The QPointer becomes null if the box is deleted, so the
    // visibility check never touches a freed object.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (box = w->findChild<QMessageBox*>("CannotInstallHere")) && box->isVisible(); },
                                testenv::scaled(5000)));
    EXPECT_EQ(box->windowTitle(), "Cannot Install Here");
    EXPECT_TRUE(box->text().contains(beside)) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains("holds no list of the release's files")) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains(QDir::homePath())) << box->text().toStdString();
    box->accept();
    QTest::qWait(500);  // what must not happen: a download
    EXPECT_EQ(w->CurrentStage(), UpdaterWindow::ChoosingUpdate);
    // Neither the server log nor the initiater shows a download having started.
    EXPECT_FALSE(server_.requests().contains("/u.zip"));
    EXPECT_FALSE(w->Initiater());
}

TEST_F(UpdateWindow, AnUpdateThatMustBePaidForAsksFirst) {
    const QByteArray zip = goodArchive();
    server_.setPage("/paid.zip", 200, zip);
    UpdaterWindow* w = offer({item("1.0.28", "/paid.zip", sha256Hex(zip), R"("RequiresPayment":true)")});
    ASSERT_TRUE(w);
    // Looked up again on each call, since the question box is created again for each press of OK.
    const auto question = [w] { return w->findChild<QMessageBox*>("PaymentQuestion"); };
    w->btnOK->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return question() && question()->isVisible(); }, testenv::scaled(15000)));
    EXPECT_EQ(question()->text(), "This update is not free and will require payment. Proceed anyway?");
    // Refusing the question leaves the offer in place, and the archive is never requested.
    question()->button(QMessageBox::Cancel)->click();
    QTest::qWait(300);
    EXPECT_EQ(w->CurrentStage(), UpdaterWindow::ChoosingUpdate);
    EXPECT_FALSE(server_.requests().contains("/paid.zip"));

    w->btnOK->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return question() && question()->isVisible(); }, testenv::scaled(15000)));
    QPushButton* proceed = nullptr;
    // Proceed is found by its text among the box's buttons.
    for (QAbstractButton* b : question()->buttons())
        if (b->text() == "Proceed") proceed = qobject_cast<QPushButton*>(b);
    ASSERT_TRUE(proceed);
    proceed->click();
    EXPECT_TRUE(QTest::qWaitFor([w] { return w->CurrentStage() == UpdaterWindow::ReadyToInstall; }, testenv::scaled(60000)));
}

TEST_F(UpdateWindow, TheUpdatesPictureFillsTheBackgroundHalfTransparent) {
    // A plain white picture, so any pixel it covers is bright.
    QImage picture(400, 100, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    server_.setPage("/picture.png", 200, png);
    // The archive URL is never fetched here. Only the picture named by ImageURL is loaded.
    UpdaterWindow* w = offer({item("1.0.28", "/a.zip", "AB", QStringLiteral(R"("ImageURL":"%1")").arg(server_.url("/picture.png")))});
    ASSERT_TRUE(w);
    ASSERT_TRUE(QTest::qWaitFor([w] { return !w->BackgroundImage().isNull(); }, testenv::scaled(15000)));
    EXPECT_EQ(w->BackgroundImage().size(), QSize(400, 100));
    // An alpha of 128 out of 255 makes the picture half transparent. A difference of 2 is
    // tolerated.
    EXPECT_NEAR(qAlpha(w->BackgroundImage().pixel(10, 10)), 128, 2);
    // Painted stretched over the whole window.
    const QImage shot = w->grab().toImage();
    // The pixel sits near the bottom-right corner of the 800 × 370 window. A 400 × 100 picture
    // reaches it only if stretched, so its gray must exceed that fixed colour's gray by more than
    // 20.
    EXPECT_GT(qGray(shot.pixel(790, 360)), qGray(QColor(0x3C, 0x42, 0x4A).rgb()) + 20);
}

TEST_F(UpdateWindow, ADryRunDownloadsNothingAndStopCloses) {
    UpdateChecker* c = Updater::createUpdateChecker(xdg_.dataHome(), "Updater_Preferences");
    // The version 0.1 is below the installed 1.0.27, but the entry's minimum required version of
    // 9.0 lies above it. TestUpdate then reports RequiredUpdateAvailable and opens the window
    // without contacting the server.
    c->TestUpdate(QString::fromUtf8("[" + item("0.1", "/a.zip", "AB", R"("MinimumRequiredVersion":"9.0")") + "]"));
    UpdaterWindow* w = UpdaterWindow::existing();
    ASSERT_TRUE(w);
    EXPECT_EQ(c->Result(), UpdateChecker::RequiredUpdateAvailable);
    w->btnOK->click();
    // In a dry run, OK moves straight to Downloading with no file and no request. Stop is the only
    // way out.
    EXPECT_EQ(w->CurrentStage(), UpdaterWindow::Downloading);
    EXPECT_EQ(w->lblInstallMessage->text(), "(Dry run, not really installing)");
    EXPECT_EQ(w->btnCancel->text(), "Stop");
    EXPECT_FALSE(w->btnOK->isEnabled());
    EXPECT_TRUE(w->DownloadFile().isEmpty());
    // Progress reports are scaled to a bar of at most a few thousand steps.
    const struct {
        qint64 received, total;
        int value, maximum;
    } reports[] = {{1250, 2500, 625, 1250}, {123456, 1000000, 123, 1000}, {500, 1000, 500, 1000}};
    for (const auto& r : reports) {
        // The progress signal is emitted directly, which drives the bar without any transfer.
        emit w->hsSocket->ReceiveProgress(r.received, r.total);
        EXPECT_EQ(w->pbProgress->maximum(), r.maximum) << r.total;
        EXPECT_EQ(w->pbProgress->value(), r.value) << r.total;
    }
    QTest::qWait(300);
    EXPECT_TRUE(server_.requests().isEmpty());
    w->btnCancel->click();
    EXPECT_TRUE(QTest::qWaitFor([] { return !UpdaterWindow::existing(); }, testenv::scaled(15000)));
}

// The window's pages go before the web profile they use: closing it leaves no page behind its profile.
QStringList g_messages;
void keepMessage(QtMsgType, const QMessageLogContext&, const QString& text) { g_messages << text; }

TEST_F(UpdateWindow, ClosingReleasesThePagesBeforeTheirProfile) {
    g_messages.clear();
    // The previous handler is saved and put back after the waits. The messages are checked only
    // once collection has stopped.
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    UpdateChecker* c = Updater::createUpdateChecker(xdg_.dataHome(), "Updater_Preferences");
    c->TestUpdate(QString::fromUtf8("[" + item("1.0.28", "/a.zip", "AB") + "]"));
    // The QPointer turns null once closing deletes the window, which is what the wait checks for.
    QPointer<UpdaterWindow> w = UpdaterWindow::existing();
    ASSERT_TRUE(w);
    QTest::qWait(500);  // the notes page loads
    w->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, testenv::scaled(15000)));
    // Gives messages logged after the window is deleted time to arrive before the handler is
    // removed.
    QTest::qWait(300);
    qInstallMessageHandler(previous);
    // Fails on any logged message about a profile being released while pages still use it.
    for (const QString& m : g_messages) EXPECT_FALSE(m.contains("Release of profile requested")) << m.toStdString();
}

}  // namespace
