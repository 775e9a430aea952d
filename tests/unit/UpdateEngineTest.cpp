/*
 * Drives the updater's check end to end against a local HTTPS feed. RecordingChecker replaces the
 * window with lists of what would be offered or reported. The UpdateCheck fixture points the
 * updater at a temporary install folder and a fresh test server, and run() or complete() start one
 * asynchronous check and wait for its single completion report. Feeds are JSON arrays built by
 * item() and feed() and signed by one FeedSigner shared by every test. ReadOnlyPath and
 * ThreadedFeedServer provide the read-only paths and the second thread that the permission and
 * blocking-check tests need.
 */
#include "TestEnv.h"
#include "UpdateFeedServer.h"

#include "update/FeedPacket.h"
#include "update/HTTPSSocket.h"
#include "update/HTTPSocketAsync.h"
#include "update/UpdateChecker.h"
#include "update/UpdateInformation.h"
#include "update/UpdaterFiles.h"
#include "update/UpdaterLocale.h"
#include "update/Versions.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// The update check: the ignore list and the check's outcomes, the file helpers and the transport,
// against a local HTTPS feed with a key and a certificate made at test time.
namespace {

using Updater::UpdateChecker;

// ---- the check -----------------------------------------------------------------------------------------

// Records what the check would show instead of opening the window.
class RecordingChecker : public UpdateChecker {
public:
    using UpdateChecker::UpdateChecker;
    // Each call of ChooseUpdate appends one list of versions, in the order the check passed them.
    QList<QStringList> offers;
    QStringList errors;

protected:
    // Keeps the message instead of showing it, so tests can compare it word for word.
    bool HandleError(const QString& message) override {
        errors << message;
        return false;
    }
    void ChooseUpdate(const QList<std::shared_ptr<Updater::UpdateInformation>>& updates) override {
        QStringList versions;
        for (const auto& u : updates) versions << u->Version;
        offers << versions;
    }
};

// Builds one feed entry: version and token are put into the JSON text, binary adds a download
// block for 64-bit Linux, and extra is appended as further raw members, e.g.
// "MinimumRequiredVersion":"1.0.28". An empty token yields "Security Token":"", which the check
// reports as a missing token.
QByteArray item(const char* version, const QString& extra = QString(), bool binary = true, const char* token = "t") {
    QString json = QStringLiteral(R"({"AppName":"Quorvel Console","Version":"%1","Security Token":"%2")")
                       .arg(QString::fromUtf8(version), QString::fromUtf8(token));
    if (binary)
        json += QStringLiteral(R"(,"LinuxBinary64bit":{"URL":"https://h/u.zip","Hash":"AB","ExecutableName":"q"})");
    if (!extra.isEmpty()) json += QLatin1Char(',') + extra;
    return (json + QLatin1Char('}')).toUtf8();
}

// Joins the entries into a JSON array, with a comma before every entry but the first; an empty
// list gives "[\n\n]\n".
QByteArray feed(std::initializer_list<QByteArray> items) {
    QByteArray body = "[\n";
    bool first = true;
    for (const QByteArray& i : items) {
        if (!first) body += ",\n";
        body += i;
        first = false;
    }
    return body + "\n]\n";
}

class UpdateCheck : public ::testing::Test {
protected:
    // Each test gets a console folder holding a release list, and the updater is told to treat it
    // as the running install.
    void SetUp() override {
        ASSERT_TRUE(app_.isValid());
        ASSERT_TRUE(QDir().mkpath(app_.path() + "/console"));
        ASSERT_TRUE(testenv::writeReleaseList(app_.path() + "/console", {"quorvel-console"}));
        Updater::setApplicationFolderForTests(app_.path() + "/console");
        ASSERT_TRUE(server_.listening());
    }
    // Clears the folder override so later tests see no leftover path.
    void TearDown() override { Updater::setApplicationFolderForTests(QString()); }

    // Handed out as a raw pointer because an asynchronous check deletes itself when done; callers
    // either track it with QPointer, or own it with unique_ptr when it does not run
    // asynchronously.
    RecordingChecker* checker() {
        auto* c = new RecordingChecker(xdg_.dataHome(), "Updater_Preferences");
        c->ServerPublicRSAKey = signer().publicKeyHex();
        c->UpdateURL = server_.url("/UpdateInformation.json");
        c->AllowRedirection = true;
        return c;
    }
    // A function-local static is made on first use and shared by all tests, so ServerPublicRSAKey
    // always matches what packet() signs.
    static testenv::FeedSigner& signer() {
        static testenv::FeedSigner s;
        return s;
    }
    // What a check reported.
    struct Outcome {
        qint64 result = 0;
        int completions = 0;
        QList<QStringList> offers;
        QStringList errors;
        QString lastError;
        QString installProblem;
        bool deleted = false;
    };
    // Keeps what each completion report of `c` says in `out`.
    static QMetaObject::Connection record(RecordingChecker* c, Outcome& out) {
        return QObject::connect(c, &UpdateChecker::ExecuteAsyncComplete, [&out](UpdateChecker* sender) {
            auto* rc = static_cast<RecordingChecker*>(sender);
            // Everything is copied at the moment of the report, since the checker deletes itself
            // afterwards.
            out.result = sender->Result();
            out.offers = rc->offers;
            out.errors = rc->errors;
            out.lastError = sender->LastError;
            out.installProblem = sender->InstallProblem;
            ++out.completions;
        });
    }
    // Starts the check and waits for its completion report.
    static Outcome complete(RecordingChecker* c) {
        Outcome out;
        const QMetaObject::Connection link = record(c, out);
        c->ExecuteAsync();
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.completions > 0; }, testenv::scaled(15000)));
        QObject::disconnect(link);  // `out` is copied out of here
        return out;
    }
    // Runs one asynchronous check of the given feed body and answers its outcome.
    Outcome run(const QByteArray& packet, int status = 200, std::function<void(RecordingChecker*)> setUp = {}) {
        server_.setPage("/UpdateInformation.json", status, packet);
        Outcome out;
        QFile::remove(xdg_.dataHome() + "/Updater_Preferences");  // each case starts with no ignored version
        QPointer<RecordingChecker> c = checker();
        if (setUp) setUp(c);
        // No disconnect is needed: the connection goes with the checker, whose deletion is waited
        // for below.
        record(c, out);
        c->ExecuteAsync();
        // The check runs asynchronously: right after the call it reports
        // FetchingUpdateInformation, and the decision comes later.
        EXPECT_EQ(c->Result(), UpdateChecker::FetchingUpdateInformation);
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.completions > 0; }, testenv::scaled(15000)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.isNull(); }, testenv::scaled(15000)));  // it lets itself go
        out.deleted = c.isNull();
        QTest::qWait(50);
        return out;
    }

    // Members are built in this order and destroyed in reverse, so the data-home guard outlives
    // the install folder and the server.
    testenv::XdgGuard xdg_;
    QTemporaryDir app_;
    testenv::HttpsTestServer server_;
};

TEST_F(UpdateCheck, ANewCheckerHasNotChecked) {
    std::unique_ptr<RecordingChecker> c(checker());
    EXPECT_EQ(c->Result(), UpdateChecker::NotYetChecked);
    EXPECT_FALSE(c->DryRun());
}

// Each case runs one signed feed through a fresh checker, and the result compares as a number. A
// lone 1.0.28 gives 2 here and UpdateAvailable in the tests below. The running version is 1.0.27,
// so only newer entries are offered.
TEST_F(UpdateCheck, OutcomesOfTheDecision) {
    const struct {
        const char* why;
        QByteArray body;
        qint64 result;
        QList<QStringList> offers;
        std::function<void(RecordingChecker*)> setUp;
    } cases[] = {
        {"only the running version", feed({item("1.0.27")}), 0, {}, {}},
        {"one version newer", feed({item("1.0.28")}), 2, {{"1.0.28"}}, {}},
        {"ignored", feed({item("1.0.28")}), 1, {}, [](RecordingChecker* c) { c->IgnoreVersion("1.0.28"); }},
        {"ignored, not honoured", feed({item("1.0.28")}), 2, {{"1.0.28"}},
         [](RecordingChecker* c) {
             c->IgnoreVersion("1.0.28");
             // The ignore entry is stored but no longer applied, so 1.0.28 is offered again.
             c->HonorIgnored = false;
         }},
        {"required although ignored", feed({item("1.0.28", R"("MinimumRequiredVersion":"1.0.28")")}), 3,
         {{"1.0.28"}}, [](RecordingChecker* c) { c->IgnoreVersion("1.0.28"); }},
        {"minimum equal to the running version", feed({item("1.0.28", R"("MinimumRequiredVersion":"1.0.27")")}), 2,
         {{"1.0.28"}}, {}},
        {"no binary for this platform", feed({item("1.0.28", {}, false)}), 0, {}, {}},
        {"below the allowed stage", feed({item("1.0.28b1")}), 0, {}, [](RecordingChecker* c) { c->AllowedStage = 3; }},
        {"window not allowed", feed({item("1.0.28")}), 2, {}, [](RecordingChecker* c) { c->AllowedInteraction = 0; }},
        {"two, one required, in feed order",
         feed({item("1.0.29"), item("1.0.28", R"("MinimumRequiredVersion":"1.0.28")")}), 3, {{"1.0.29", "1.0.28"}}, {}},
        {"missing token stops the decision", feed({item("1.0.28", {}, true, ""), item("1.0.29")}), 0, {}, {}},
        {"ignored before a missing token",
         feed({item("1.0.28"), item("1.0.29", {}, true, "")}), 1, {},
         [](RecordingChecker* c) { c->IgnoreVersion("1.0.28"); }},
        {"malformed version", feed({item("1.0.x")}), 0, {}, {}},
        {"not JSON", "{nope", 0, {}, {}},
    };
    // Every case must end in exactly one completion report whatever its result; a required minimum
    // above the running version wins over the ignore list, and a missing token in the first entry
    // ends the decision before 1.0.29 is seen.
    for (const auto& c : cases) {
        const Outcome out = run(signer().packet(c.body), 200, c.setUp);
        EXPECT_EQ(out.result, c.result) << c.why;
        EXPECT_EQ(out.offers, c.offers) << c.why;
        EXPECT_EQ(out.completions, 1) << c.why;
    }
}

TEST_F(UpdateCheck, BadDataIsReportedAsSuch) {
    // A missing token reaches HandleError once, the general message and the specific reason joined
    // by " - ".
    const Outcome out = run(signer().packet(feed({item("1.0.28", {}, true, "")})));
    ASSERT_EQ(out.errors.size(), 1);
    EXPECT_EQ(out.errors[0], "The update data cannot be read. - Missing security token");
}

TEST_F(UpdateCheck, FailedFetchesAndRejectedPackets) {
    // Here only the 404 gets a result of its own; the 500 answer, the altered packet and the empty
    // body keep FetchingUpdateInformation and report through HandleError.
    Outcome out = run("not found", 404);
    EXPECT_EQ(out.result, UpdateChecker::PageNotFound);
    EXPECT_EQ(out.completions, 1);

    out = run("<html>oops</html>", 500);
    EXPECT_EQ(out.result, UpdateChecker::FetchingUpdateInformation);
    EXPECT_EQ(out.errors, QStringList{UpdaterLocale::kErrorIncorrectPacketMarker()});

    QByteArray tampered = signer().packet(feed({item("1.0.28")}));
    // Changing the version text after signing must break the signature, so nothing is offered.
    tampered.replace("1.0.28", "1.0.29");
    out = run(tampered);
    EXPECT_EQ(out.result, UpdateChecker::FetchingUpdateInformation);
    EXPECT_EQ(out.errors, QStringList{UpdaterLocale::kErrorIncorrectPacketSignature()});
    EXPECT_TRUE(out.offers.isEmpty());

    out = run("");
    EXPECT_EQ(out.errors, QStringList{UpdaterLocale::kErrorNoUpdateData()});
}

TEST_F(UpdateCheck, TransportHttpsOnlyWithAtMostFiveRedirects) {
    server_.setPage("/feed", 200, signer().packet(feed({item("1.0.28")})));
    // Up to five hops are followed.
    for (int i = 1; i <= 5; ++i) server_.redirect(QStringLiteral("/hop%1").arg(i), server_.url(i == 5 ? "/feed" : QStringLiteral("/hop%1").arg(i + 1)));
    const auto check = [this](const QString& url) {
        RecordingChecker* c = checker();
        c->UpdateURL = url;
        return complete(c);
    };
    Outcome out = check(server_.url("/hop1"));
    EXPECT_EQ(out.result, UpdateChecker::UpdateAvailable);

    server_.redirect("/hop0", server_.url("/hop1"));
    out = check(server_.url("/hop0"));  // six hops
    EXPECT_EQ(out.result, UpdateChecker::FetchingUpdateInformation);
    EXPECT_FALSE(out.lastError.isEmpty());

    // An https start redirected to plain http must fail the fetch.
    server_.redirect("/downgrade", QStringLiteral("http://127.0.0.1:%1/feed").arg(server_.port()));
    out = check(server_.url("/downgrade"));
    EXPECT_EQ(out.result, UpdateChecker::FetchingUpdateInformation);
    EXPECT_FALSE(out.lastError.isEmpty());

    // A plain http URL fails even without a redirect.
    out = check(QStringLiteral("http://127.0.0.1:%1/feed").arg(server_.port()));
    EXPECT_EQ(out.result, UpdateChecker::FetchingUpdateInformation);
    EXPECT_TRUE(out.offers.isEmpty());
}

TEST_F(UpdateCheck, ACertificateThatDoesNotValidateFailsTheFetch) {
    // The false argument makes a server whose certificate the checker does not accept, as the
    // failed fetch below shows.
    testenv::HttpsTestServer untrusted(false);
    ASSERT_TRUE(untrusted.listening());
    untrusted.setPage("/feed", 200, signer().packet(feed({item("1.0.28")})));
    RecordingChecker* c = checker();
    c->UpdateURL = untrusted.url("/feed");
    const Outcome out = complete(c);
    EXPECT_EQ(out.result, UpdateChecker::FetchingUpdateInformation);
    EXPECT_FALSE(out.lastError.isEmpty());
    EXPECT_TRUE(out.offers.isEmpty());
    EXPECT_TRUE(untrusted.requests().isEmpty());  // no request got past the handshake
}

// Makes one path read-only for this thread while it lives. Root writes through any permission bits, so
// as root a read-only bind mount does it, in a mount namespace private to this thread: nothing outside the
// test sees it, and it goes when the thread returns to its own namespace. Other users get the bits.
class ReadOnlyPath {
public:
    // As a non-root user only the write bits for owner, user, group and others are cleared; saved_
    // keeps the old set for the destructor.
    explicit ReadOnlyPath(const QString& path) : path_(path) {
        if (::geteuid() != 0) {
            saved_ = QFile::permissions(path);
            ok_ = QFile::setPermissions(path, saved_ & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser |
                                                          QFileDevice::WriteGroup | QFileDevice::WriteOther));
            return;
        }
        const QByteArray p = QFile::encodeName(path);
        struct statvfs fs {};
        // The handle on the thread's current mount namespace is opened before unshare, so the
        // destructor can switch back to it with setns.
        ownNamespace_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        // statvfs reads the flags of the mount that holds the path for the remount below; any
        // failure here leaves ok_ false.
        if (ownNamespace_ < 0 || ::statvfs(p.constData(), &fs) != 0 || ::unshare(CLONE_NEWNS) != 0) return;
        // The mount's own flags are kept: only "read-only" is added.
        unsigned long flags = MS_BIND | MS_REMOUNT | MS_RDONLY;
        // A bind remount sets exactly the flags passed, so each of these that is in force on the
        // mount is passed again.
        if (fs.f_flag & ST_NOSUID) flags |= MS_NOSUID;
        if (fs.f_flag & ST_NODEV) flags |= MS_NODEV;
        if (fs.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
        if (fs.f_flag & ST_NOATIME) flags |= MS_NOATIME;
        if (fs.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
        if (fs.f_flag & ST_RELATIME) flags |= MS_RELATIME;
        // Making "/" private recursively first keeps the new mounts from spreading back to the
        // namespace the test started in; then the path is bind-mounted onto itself and that bind
        // is remounted read-only.
        ok_ = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
              ::mount(p.constData(), p.constData(), nullptr, MS_BIND, nullptr) == 0 &&
              ::mount(nullptr, p.constData(), nullptr, flags, nullptr) == 0;
    }
    ~ReadOnlyPath() {
        // Going back to the saved namespace drops the private mounts with it.
        if (ownNamespace_ >= 0) {
            EXPECT_EQ(::setns(ownNamespace_, CLONE_NEWNS), 0);
            ::close(ownNamespace_);
        } else if (::geteuid() != 0) {
            // As a non-root user the saved permission bits are put back.
            QFile::setPermissions(path_, saved_);
        }
    }
    bool ok() const { return ok_; }

private:
    QString path_;
    QFileDevice::Permissions saved_;
    int ownNamespace_ = -1;
    bool ok_ = false;
};

TEST_F(UpdateCheck, RefusedChecksSendNothingAndRaiseNothing) {
    // Nothing the update would replace may be read-only: the folder, anything in it, or its parent.
    QFile(app_.path() + "/console/quorvel-console").open(QIODevice::WriteOnly);
    for (const QString& readOnly :
         {app_.path() + "/console", app_.path() + "/console/quorvel-console", app_.path()}) {
        const ReadOnlyPath guard(readOnly);
        ASSERT_TRUE(guard.ok()) << readOnly.toStdString();
        // access must deny writing, which proves the guard took effect, also for root.
        ASSERT_NE(::access(QFile::encodeName(readOnly).constData(), W_OK), 0) << readOnly.toStdString();
        QPointer<RecordingChecker> c = checker();
        QSignalSpy done(c.data(), &UpdateChecker::ExecuteAsyncComplete);
        c->ExecuteAsync();
        // The refusal is decided at once inside ExecuteAsync, before any request.
        EXPECT_EQ(c->Result(), UpdateChecker::NoWritePermission) << readOnly.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.isNull(); }, testenv::scaled(10000)));
        // A refused check deletes itself without a completion report.
        EXPECT_EQ(done.count(), 0);
    }
    // A missing install folder.
    Updater::setApplicationFolderForTests(app_.path() + "/missing");
    {
        QPointer<RecordingChecker> c = checker();
        c->ExecuteAsync();
        // A missing folder is reported as UnsupportedOS, also at once.
        EXPECT_EQ(c->Result(), UpdateChecker::UnsupportedOS);
    }
    Updater::setApplicationFolderForTests(app_.path() + "/console");
    // None of the refused checks reached the server.
    EXPECT_TRUE(server_.requests().isEmpty());

    // Misuse throws and leaves Result as it was.
    std::unique_ptr<RecordingChecker> blank(checker());
    // A URL of blanks counts as missing.
    blank->UpdateURL = "   ";
    try {
        blank->ExecuteAsync();
        ADD_FAILURE();
    } catch (const Updater::UpdaterException& e) {
        EXPECT_EQ(e.message(), "The update URL is missing.");
    }
    EXPECT_EQ(blank->Result(), UpdateChecker::NotYetChecked);
    blank->UpdateURL = server_.url("/feed");
    // An asynchronous check requires AllowRedirection to be true.
    blank->AllowRedirection = false;
    try {
        blank->ExecuteAsync();
        ADD_FAILURE();
    } catch (const Updater::UpdaterException& e) {
        EXPECT_EQ(e.message(), "AllowRedirection must be set to True when using asynchrous operations");
    }
    EXPECT_EQ(blank->Result(), UpdateChecker::NotYetChecked);
}

// An update replaces the folder the console runs from: where that is not a folder of the console's own, or
// other users may change the folder above, the update is still offered, with why it cannot be installed
// there (the window says it, and where to put the console instead).
TEST_F(UpdateCheck, WhereNoUpdateCanBeInstalledTheOfferSaysWhy) {
    const QString own = app_.path() + "/console";
    const QString beside = app_.path() + "/bin";
    QDir().mkpath(beside);
    // Other files besides the program make this folder not the console's own.
    for (const char* name : {"quorvel-console", "my-other-tool", "notes.txt"}) QFile(beside + "/" + name).open(QIODevice::WriteOnly);
    const QString shared = app_.path() + "/shared";
    QDir().mkpath(shared + "/console");
    // The parent then gets mode 01777, writable by every user, which is the problem the last case
    // must report.
    testenv::writeReleaseList(shared + "/console", {});
    ::chmod(QFile::encodeName(shared).constData(), 01777);
    const struct {
        QString folder;
        const char* problem;  // empty: it can be installed
    } cases[] = {
        {own, ""},
        {beside, "not the console's own"},
        {"/usr/bin", "not the console's own"},
        {"/", "not the console's own"},
        {shared + "/console", "other users may change"},
    };
    for (const auto& c : cases) {
        Updater::setApplicationFolderForTests(c.folder);
        const Outcome out = run(signer().packet(feed({item("1.0.28")})));
        EXPECT_EQ(out.result, UpdateChecker::UpdateAvailable) << c.folder.toStdString();
        EXPECT_EQ(out.offers, QList<QStringList>{{"1.0.28"}}) << c.folder.toStdString();
        EXPECT_TRUE(out.installProblem.contains(QString::fromUtf8(c.problem))) << c.folder.toStdString();
        // installProblem must be empty exactly when the case expects no problem.
        EXPECT_EQ(out.installProblem.isEmpty(), !*c.problem) << c.folder.toStdString();
    }
}

TEST_F(UpdateCheck, DryRunOffersAnyVersionWithoutNetwork) {
    std::unique_ptr<RecordingChecker> c(checker());
    // TestUpdate takes unsigned feed text with no fetch and offers every entry, even 0.1 and
    // 1.0.27, which are not newer than the running version.
    c->TestUpdate(QString::fromUtf8(feed({item("0.1"), item("1.0.27")})));
    EXPECT_TRUE(c->DryRun());
    EXPECT_EQ(c->Result(), UpdateChecker::UpdateAvailable);
    ASSERT_EQ(c->offers.size(), 1);
    EXPECT_EQ(c->offers[0], (QStringList{"0.1", "1.0.27"}));
    EXPECT_TRUE(server_.requests().isEmpty());
}

TEST_F(UpdateCheck, IgnoreListPersistsInItsOwnFile) {
    const QString file = xdg_.dataHome() + "/Updater_Preferences";
    const auto readList = [&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(f.readAll()).object();
    };
    // Creating and destroying a checker is enough to write the file with an empty list.
    delete checker();
    EXPECT_EQ(readList(), QJsonObject({{"IgnoreVersionsPref", QJsonArray()}}));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // like the preferences

    {
        std::unique_ptr<RecordingChecker> c(checker());
        c->IgnoreVersion("1.0.28");
        // The empty version is dropped and the repeated 1.0.28 is kept once, so the file lists two
        // versions.
        c->IgnoreVersion("");
        c->IgnoreVersion("1.0.28");
        c->IgnoreVersion("1.0.29");
    }
    // The list is on disk once the checker is destroyed.
    EXPECT_EQ(readList().value("IgnoreVersionsPref").toArray(), QJsonArray({"1.0.28", "1.0.29"}));

    // Other keys are dropped; a number is read as its text.
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(R"({"Other": 1, "IgnoreVersionsPref": ["1.0.30", 2]})");
    }
    {
        std::unique_ptr<RecordingChecker> c(checker());
        // The stray key is dropped and the number 2 comes back as the text "2"; the file written
        // back holds only the list.
        EXPECT_EQ(c->IgnoreVersionsPref(), (QStringList{"1.0.30", "2"}));
    }
    EXPECT_EQ(readList(), QJsonObject({{"IgnoreVersionsPref", QJsonArray({"1.0.30", "2"})}}));

    // A corrupt file reads as an empty list.
    for (const QByteArray& bad : {QByteArray("not json"), QByteArray(R"({"IgnoreVersionsPref": "1.0"})")}) {
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bad);
        f.close();
        std::unique_ptr<RecordingChecker> c(checker());
        // Text that is not JSON, and a list stored as a string, both read as an empty list.
        EXPECT_TRUE(c->IgnoreVersionsPref().isEmpty()) << bad.constData();
    }
    {
        std::unique_ptr<RecordingChecker> c(checker());
        c->IgnoreVersion("1.0.31");
        // ResetIgnored empties the stored list, 1.0.31 included.
        c->ResetIgnored();
    }
    EXPECT_EQ(readList().value("IgnoreVersionsPref").toArray(), QJsonArray());
}

// ---- transport ----------------------------------------------------------------------------------------

TEST(UpdateTransport, ARefusedAddressMakesNoDownloadFile) {
    QTemporaryDir dir;
    // Plain http, a scheme other than https, an https URL with no host and a bare file name are
    // each refused.
    for (const char* url : {"http://127.0.0.1:1/u.zip", "ftp://127.0.0.1/u.zip", "https:///u.zip", "u.zip"}) {
        const QString file = dir.filePath("update.zip");
        Updater::HTTPSocketAsync socket;
        QSignalSpy errors(&socket, &Updater::HTTPSocketAsync::Error);
        // Get refuses before creating the file; the error code, the signal's second argument, is
        // -2 for all four.
        socket.Get(QString::fromUtf8(url), file);
        EXPECT_FALSE(QFileInfo::exists(file)) << url;
        ASSERT_TRUE(errors.wait(testenv::scaled(5000))) << url;
        EXPECT_EQ(errors.at(0).at(1).toInt(), -2) << url;
        EXPECT_FALSE(QFileInfo::exists(file)) << url;
    }
}

// ---- file helpers --------------------------------------------------------------------------------------

TEST(UpdateFiles, DigestsTemporaryFoldersAndTreeWalks) {
    QTemporaryDir dir;
    const QString empty = dir.path() + "/empty";
    QFile(empty).open(QIODevice::WriteOnly);
    EXPECT_EQ(Updater::HashOfFile(empty, false), "D41D8CD98F00B204E9800998ECF8427E");
    // A missing file gives an empty string rather than a digest.
    EXPECT_EQ(Updater::HashOfFile(dir.path() + "/missing", false), "");
    const QString big = dir.path() + "/big";
    QByteArray data(2500000, 'x');
    {
        QFile f(big);
        f.open(QIODevice::WriteOnly);
        f.write(data);
    }
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
    // true asks for SHA-256, written in upper-case hex.
    EXPECT_EQ(Updater::HashOfFile(big, true), sha.toUpper());
    // FileMatchesHash accepts a lower-case SHA-256 or an upper-case MD5 of the same data; an empty
    // text, the 40-character cut of the SHA-256, and a missing file all fail.
    EXPECT_TRUE(Updater::FileMatchesHash(big, sha));
    EXPECT_TRUE(Updater::FileMatchesHash(big, md5.toUpper()));
    EXPECT_FALSE(Updater::FileMatchesHash(big, ""));
    EXPECT_FALSE(Updater::FileMatchesHash(big, sha.left(40)));
    EXPECT_FALSE(Updater::FileMatchesHash(dir.path() + "/missing", md5));

    // Two calls give two different folders, each created empty with mode 0700.
    const QString a = Updater::GetTemporaryFolder(), b = Updater::GetTemporaryFolder();
    ASSERT_FALSE(a.isEmpty());
    EXPECT_NE(a, b);
    EXPECT_TRUE(QDir(a).isEmpty());
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(a).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link inside the tree is removed, never followed.
    const QString outside = dir.path() + "/outside";
    QDir().mkpath(outside);
    QFile(outside + "/keep").open(QIODevice::WriteOnly);
    QDir().mkpath(a + "/sub/deeper");
    QFile(a + "/sub/deeper/file").open(QIODevice::WriteOnly);
    QFile::link(outside, a + "/sub/link");
    // The tree with its nested folder and its link reads as writeable.
    EXPECT_TRUE(Updater::IsWriteableRecursive(a));
    // DeleteRecursive removes sub/link as a link, so the folder it points to keeps its file.
    Updater::DeleteRecursive(a);
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep"));
    Updater::DeleteRecursive(b);
    // An empty path and a missing one are accepted without effect.
    Updater::DeleteRecursive(QString());
    Updater::DeleteRecursive(dir.path() + "/missing");
    // An empty path is never writeable.
    EXPECT_FALSE(Updater::IsWriteableRecursive(QString()));
}

}  // namespace

// ---- the blocking check --------------------------------------------------------------------------------

namespace {

// A feed server on a thread of its own, so that a blocking client on this thread can reach it.
class ThreadedFeedServer {
public:
    // The server is created on the worker thread, so its sockets belong to that thread's event
    // loop and keep answering while Execute blocks this one; the blocking call waits until server_
    // exists.
    ThreadedFeedServer() {
        thread_.start();
        context_.moveToThread(&thread_);
        QMetaObject::invokeMethod(&context_, [this] { server_ = new testenv::HttpsTestServer; },
                                  Qt::BlockingQueuedConnection);
        // The server's certificate goes into a temporary CA file that the blocking socket is told
        // to trust.
        caFile_.open();
        caFile_.write(server_->certificatePem());
        caFile_.flush();
        Updater::HTTPSSocket::setExtraCaFileForTests(caFile_.fileName());
    }
    // Teardown runs in reverse: the CA override is cleared, the server deleted on its own thread,
    // then the thread stopped and joined.
    ~ThreadedFeedServer() {
        Updater::HTTPSSocket::setExtraCaFileForTests(QString());
        QMetaObject::invokeMethod(&context_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    template <typename F>
    void on(F f) {
        // Runs f on the server's thread and waits, so pages are in place before the next request.
        QMetaObject::invokeMethod(&context_, [this, f] { f(*server_); }, Qt::BlockingQueuedConnection);
    }
    QString url(const QString& path) const { return server_->url(path); }

private:
    QThread thread_;
    // A plain object moved to the worker thread, used only as the target of queued calls.
    QObject context_;
    testenv::HttpsTestServer* server_ = nullptr;
    QTemporaryFile caFile_;
};

}  // namespace

// The feed is read whole before its signature is checked: one past the bound is a failed fetch, however
// well it is signed, and is not read on; one within it is read as usual.
TEST_F(UpdateCheck, AFeedLargerThanTheBoundIsAFailedFetch) {
    const QByteArray body = feed({item("1.0.28")});
    // 1 MiB of padding stays within the bound, while kMaxFeedBytes of padding puts the packet past
    // it whatever the rest adds.
    const QByteArray within = signer().packet(body + QByteArray(1024 * 1024, ' '));
    const QByteArray beyond = signer().packet(body + QByteArray(UpdateChecker::kMaxFeedBytes, ' '));

    Outcome out = run(within);
    EXPECT_EQ(out.offers, QList<QStringList>{{"1.0.28"}});
    out = run(beyond);
    // Too large a feed ends as a failed fetch with an error text and nothing offered.
    EXPECT_EQ(out.result, UpdateChecker::FetchingUpdateInformation);
    EXPECT_TRUE(out.offers.isEmpty());
    EXPECT_FALSE(out.lastError.isEmpty());

    ThreadedFeedServer feedServer;
    feedServer.on([&](testenv::HttpsTestServer& s) {
        s.setPage("/within", 200, within);
        s.setPage("/beyond", 200, beyond);
    });
    // The same two packets through the blocking Execute: the one within offers one version, the
    // one beyond none.
    for (const auto& [path, offered] : {std::pair{"/within", 1}, std::pair{"/beyond", 0}}) {
        std::unique_ptr<RecordingChecker> blocking(checker());
        blocking->UpdateURL = feedServer.url(path);
        blocking->Execute();
        EXPECT_EQ(blocking->offers.size(), offered) << path;
    }
}

// Execute runs the whole check on this thread, which is why the server gets its own; it never
// emits ExecuteAsyncComplete.
TEST_F(UpdateCheck, TheBlockingCheckFollowsRedirectsAndDecides) {
    ThreadedFeedServer feedServer;
    const QByteArray packet = signer().packet(feed({item("1.0.28")}));
    feedServer.on([&](testenv::HttpsTestServer& s) {
        s.setPage("/feed", 200, packet);
        // /moved redirects to the feed over https, /plain to the same feed over plain http.
        s.redirect("/moved", s.url("/feed"));
        s.redirect("/plain", QStringLiteral("http://127.0.0.1:%1/feed").arg(s.port()));
        s.setPage("/missing", 404, "no");
    });
    const struct {
        const char* path;
        bool redirection;
        qint64 result;
        int offers;
    } cases[] = {{"/feed", true, UpdateChecker::UpdateAvailable, 1},
                 {"/moved", true, UpdateChecker::UpdateAvailable, 1},
                 {"/moved", false, UpdateChecker::NotYetChecked, 0},  // the redirect's answer is no packet
                 {"/plain", true, UpdateChecker::NotYetChecked, 0},
                 {"/missing", true, UpdateChecker::PageNotFound, 0}};
    // Each case gets a fresh checker owned by unique_ptr, since a blocking check is left to its
    // owner to delete.
    for (const auto& c : cases) {
        std::unique_ptr<RecordingChecker> checker_(checker());
        checker_->UpdateURL = feedServer.url(c.path);
        checker_->AllowRedirection = c.redirection;
        QSignalSpy done(checker_.get(), &UpdateChecker::ExecuteAsyncComplete);
        checker_->Execute();
        // Without redirection, or when redirected to plain http, the result stays NotYetChecked
        // rather than becoming a failed fetch.
        EXPECT_EQ(checker_->Result(), c.result) << c.path;
        EXPECT_EQ(checker_->offers.size(), c.offers) << c.path;
        EXPECT_EQ(done.count(), 0) << c.path;
    }
}
