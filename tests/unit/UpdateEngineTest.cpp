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

// The update engine: version numbers, the signed feed, the feed's records, the ignore list and the
// check's outcomes, against a local HTTPS feed with a key and a certificate made at test time.
namespace {

using Updater::UpdateChecker;

// ---- version numbers -----------------------------------------------------------------------------------

TEST(UpdateVersions, TextsBecomeOrderedNumbers) {
    const struct {
        const char* text;
        double number;
    } cases[] = {
        {"1.2.3", 1002003.4},     {"1.2.3b4", 1002003.2004}, {"1.2.3B4", 1002003.2004}, {"1.2.3a1", 1002003.1001},
        {"1.2.3d5", 1002003.0005}, {"1.2.3 (5)", 1002003.4005}, {"1.0.27", 1000027.4},   {"1.2", 1002000.4},
        {"2", 2000000.4},         {"1.2.3.4", 1002003.4},     {"", 0},                  {"1..2", 1000002.4},
        {".5", 5000.4},           {"1.1000.0", 2000000.4},    {"1.2.3a1000", 1002003.2}, {"1.2.3 (6000)", 1002004.0},
        {"x\n1.2.3", 1002003.4},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Updater::VersionToDouble(QString::fromUtf8(c.text)), c.number, 1e-6) << c.text;
    EXPECT_LT(Updater::VersionToDouble("1.2.3d0"), Updater::VersionToDouble("1.2.3a0"));
    EXPECT_LT(Updater::VersionToDouble("1.2.3b0"), Updater::VersionToDouble("1.2.3"));
    EXPECT_LT(Updater::VersionToDouble("1.2.2"), Updater::VersionToDouble("1.2.3d0"));
    EXPECT_GT(Updater::VersionToDouble("1.0.27 (1)"), Updater::VersionToDouble("1.0.27"));
}

TEST(UpdateVersions, MalformedTextsThrowWithTheText) {
    for (const char* bad : {"1.2.x", "1.2.3b", "1.2.3 b4", "1.2.3-beta"}) {
        try {
            Updater::VersionToDouble(QString::fromUtf8(bad));
            ADD_FAILURE() << bad;
        } catch (const Updater::UpdaterException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Version is not properly formatted: ") + bad);
            EXPECT_EQ(e.Stack().last(), "Updater.VersionToDouble");
        }
    }
}

TEST(UpdateVersions, TextsFromNumbersAndTheRunningVersion) {
    const struct {
        qint64 major, minor, bug, stage, nonRelease;
        const char* text;
    } cases[] = {{1, 0, 27, 3, 0, "1.0.27"}, {1, 0, 27, 3, 2, "1.0.27 (2)"}, {1, 2, 0, 2, 4, "1.2b4"},
                 {1, 2, 3, 0, 0, "1.2.3d0"}, {2, 1, 5, 1, 12, "2.1.5a12"},   {1, 2, 0, 3, 0, "1.2"},
                 {1, 0, 27, 2, 0, "1.0.27b0"}};
    for (const auto& c : cases)
        EXPECT_EQ(Updater::VersionStringFor(c.major, c.minor, c.bug, c.stage, c.nonRelease), c.text) << c.text;
    EXPECT_EQ(Updater::AppVersionString(), "1.0.27");
    EXPECT_NEAR(Updater::VersionToDouble(Updater::AppVersionString()), 1000027.4, 1e-9);
}

// ---- texts ---------------------------------------------------------------------------------------------

TEST(UpdateTexts, EnglishDefaultsKeepPlaceholdersAndApostrophes) {
    EXPECT_EQ(UpdaterLocale::kMainNotice(), "A new version of <<AppName>> is available!");
    EXPECT_EQ(UpdaterLocale::kQuitButton(), "Quit && Install");
    EXPECT_EQ(UpdaterLocale::kExplain64bitMessage(),
              QString::fromUtf8("Your system may not be able to run the 64-bit version. If you\u2019re not sure, do "
                                "not select it."));
    EXPECT_EQ(Updater::UpdaterException::kErrorMissingUpdateURL(), "The update URL is missing.");
    const Updater::UpdaterException e("The update URL is missing.", "Updater.UpdateChecker.Precheck");
    EXPECT_EQ(e.message(), "The update URL is missing.");
    EXPECT_EQ(e.Stack().last(), "Updater.UpdateChecker.Precheck");
}

// ---- the signed packet ---------------------------------------------------------------------------------

TEST(UpdatePacket, SplitsAtTheFirstLineBreak) {
    const struct {
        const char* data;
        const char* first;
        const char* rest;
    } cases[] = {{"UPDT ab\r\n[1]\r\n", "UPDT ab", "[1]\r\n"}, {"UPDT ab\n[]", "UPDT ab", "[]"},
                 {"UPDT ab\r[]", "UPDT ab", "[]"},            {"UPDT ab", "UPDT ab", ""}};
    for (const auto& c : cases) {
        QString first, rest;
        Updater::SeparatePacket(QString::fromUtf8(c.data), first, rest);
        EXPECT_EQ(first, c.first) << c.data;
        EXPECT_EQ(rest, c.rest) << c.data;
    }
}

class UpdatePacketSigned : public ::testing::Test {
protected:
    static testenv::FeedSigner& signer() {
        static testenv::FeedSigner s;
        return s;
    }
};

TEST_F(UpdatePacketSigned, VerifiesInAnyLineEndingFormAndHandsOnTheFormThatVerified) {
    const QByteArray lf = "[\n  {\"a\": 1}\n]\n";
    const QString sig = signer().sign(lf);
    QByteArray crlf = lf;
    crlf.replace("\n", "\r\n");
    const struct {
        QByteArray packet;
        bool ok;
        const char* why;
    } cases[] = {
        {"UPDT " + sig.toLatin1() + "\n" + lf, true, "as signed"},
        {"UPDT " + sig.toLatin1() + "\r\n" + crlf, true, "LF-signed body delivered with CR LF"},
        {"UPDT   " + sig.toLatin1() + "   \n" + lf, true, "blanks around the signature"},
        {"UPDT " + sig.toLower().toLatin1() + "\n" + lf, true, "lower-case digits"},
        {"updt " + sig.toLatin1() + "\n" + lf, false, "lower-case marker"},
        {"UPDT" + sig.toLatin1() + "\n" + lf, false, "no blank after the marker"},
        {"UPDT " + sig.toLatin1() + "\n" + QByteArray(lf).replace("1", "2"), false, "altered body"},
        {"UPDT " + sig.toLatin1() + "zz\n" + lf, false, "a signature that is not hexadecimal"},
        {"UPDT " + sig.toLatin1(), false, "no body"},
    };
    for (const auto& c : cases) {
        const Updater::PacketCheck check = Updater::CheckPacket(c.packet, signer().publicKeyHex());
        EXPECT_EQ(check.verified, c.ok) << c.why;
        if (c.ok) EXPECT_EQ(check.body.toUtf8(), lf) << c.why;
    }
    EXPECT_EQ(Updater::CheckPacket("", signer().publicKeyHex()).error, UpdaterLocale::kErrorNoUpdateData());
    EXPECT_EQ(Updater::CheckPacket("updt x\n[]", signer().publicKeyHex()).error,
              UpdaterLocale::kErrorIncorrectPacketMarker());
    EXPECT_EQ(Updater::CheckPacket("UPDT 00\n[]", signer().publicKeyHex()).error,
              UpdaterLocale::kErrorIncorrectPacketSignature());
    // A key in PKCS#1 form verifies too; another key, or an unreadable one, does not.
    EXPECT_TRUE(Updater::CheckPacket(cases[0].packet, signer().pkcs1PublicKeyHex()).verified);
    testenv::FeedSigner other;
    EXPECT_FALSE(Updater::CheckPacket(cases[0].packet, other.publicKeyHex()).verified);
    EXPECT_FALSE(Updater::CheckPacket(cases[0].packet, "30820122GG").verified);
    EXPECT_FALSE(Updater::CheckPacket(cases[0].packet, QString()).verified);
}

// ---- records -------------------------------------------------------------------------------------------

QJsonObject obj(const char* json) { return QJsonDocument::fromJson(json).object(); }

TEST(UpdateRecords, BinaryEntryFileNameAndValidation) {
    const struct {
        const char* url;
        const char* file;
    } names[] = {{"https://h/d/App%20Update.zip", "App Update.zip"},
                 {"https://h/d/", ""},
                 {"update%20x.zip", "update x.zip"},
                 {"https://h/update.zip?build=5", "update.zip?build=5"},
                 {"", ""}};
    for (const auto& n : names) {
        Updater::BinaryInformation b(false);
        b.URL = n.url;
        EXPECT_EQ(b.FileName(), n.file) << n.url;
    }
    const struct {
        bool exeRequired;
        const char* json;
        const char* reason;
    } cases[] = {
        {false, R"({"URL":"https://h/a.zip","Hash":"  "})", "Missing Hash"},
        {false, R"({})", "Missing Hash"},
        {false, R"({"Hash":"AB"})", "Missing URL"},
        {true, R"({"Hash":"AB","URL":"https://h/a.zip"})", "Missing Executable Name"},
        {true, R"({"Hash":"AB","URL":"https://h/a.zip","IsExecutableNameRequired":false})", ""},
        {false, R"({"Hash":"AB","URL":"https://h/a.zip","FileName":"other"})", ""},
    };
    for (const auto& c : cases) {
        Updater::BinaryInformation b(c.exeRequired, obj(c.json));
        EXPECT_EQ(b.IsValid(), QString(c.reason).isEmpty()) << c.json;
        EXPECT_EQ(b.InvalidReason(), c.reason) << c.json;
    }
    Updater::BinaryInformation b(false, obj(R"({"Hash":"AB","URL":"https://h/a.zip","ExecutableName":" "})"));
    EXPECT_EQ(b.ToJSON().value("ExecutableName").toString(), " ");
    b.ExecutableName.clear();
    EXPECT_FALSE(b.ToJSON().contains("ExecutableName"));
}

TEST(UpdateRecords, UpdateItemFromTheFeed) {
    Updater::UpdateInformation item(obj(R"({"AppName":"Console","Version":"1.2.3b4","MinimumRequiredVersion":"1.0",
        "ImageScale":2,"UseTransparency":false,"RequiresPayment":true,"Unknown":5,
        "LinuxBinary64bit":{"URL":"https://h/a.zip","Hash":"AB","ExecutableName":"quorvel-console"},
        "WindowsBinary":{"URL":"https://h/w.zip","Hash":"AB"}})"));
    EXPECT_EQ(item.AppName, "Console");
    EXPECT_EQ(item.StageCode(), 2);
    EXPECT_NEAR(item.VersionAsDouble(), 1002003.2004, 1e-9);
    EXPECT_EQ(item.ImageScale, 2);
    EXPECT_FALSE(item.UseTransparency);
    EXPECT_TRUE(item.RequiresPayment);
    ASSERT_TRUE(item.PlatformBinarySameBitness());
    EXPECT_EQ(item.PlatformBinarySameBitness()->ExecutableName, "quorvel-console");
    // No notes member: no notes, not even the no-information text.
    EXPECT_EQ(item.DisplayReleaseNotes(), "");
    EXPECT_FALSE(item.IsValid());
    EXPECT_EQ(item.InvalidReason(), "Windows Binary information is not valid: Missing Executable Name");

    const struct {
        const char* version;
        int stage;
    } stages[] = {{"1.2.3b4", 2}, {"1.2.3", 3}, {"1.2d1", 0}, {"1.2a1", 1}, {"1.0 (232)", 3}, {"1.2B4", 2}};
    for (const auto& s : stages) {
        Updater::UpdateInformation u;
        u.Version = s.version;
        EXPECT_EQ(u.StageCode(), s.stage) << s.version;
    }
    for (const char* bad : {"1.2.3.4", "1.2b", " 1.2", ""}) {
        Updater::UpdateInformation u;
        u.Version = bad;
        EXPECT_FALSE(u.IsValid()) << bad;
        EXPECT_TRUE(u.InvalidReason().startsWith("Version must be in one of these forms: 1, 1.2,")) << bad;
    }
    Updater::UpdateInformation spaces;
    spaces.Version = "1.3.4 (232)";
    spaces.AppName = "   ";
    EXPECT_FALSE(spaces.IsValid());
    EXPECT_EQ(spaces.InvalidReason(), "Missing app name");
}

TEST(UpdateRecords, PropertiesByNameAndDeepCopies) {
    Updater::UpdateInformation u(obj(R"({"AppName":"A","Version":"1.2",
        "LinuxBinary64bit":{"URL":"https://h/a.zip","Hash":"AB","ExecutableName":"q"}})"));
    u.SetByName("RequiresPayment", "YES");
    EXPECT_TRUE(u.RequiresPayment);
    u.SetByName("AppName", "yes");
    EXPECT_EQ(u.AppName, "yes");
    EXPECT_EQ(u.GetByName("Version").toString(), "1.2");
    EXPECT_THROW(u.GetByName("Nope"), Updater::UpdaterException);
    EXPECT_THROW(u.SetByName("Nope", 1), Updater::UpdaterException);

    const auto copy = u.Clone();
    EXPECT_EQ(copy->ToJSON(), u.ToJSON());
    copy->PlatformBinarySameBitness()->Hash = "CD";
    EXPECT_EQ(u.PlatformBinarySameBitness()->Hash, "AB");  // entries are copied, not shared
    EXPECT_TRUE(u.FetchBinary("MacBinary")->IsValid() == false);
    EXPECT_EQ(u.FetchBinary("MacBinary")->InvalidReason(), "Missing Hash");
    u.RemoveBinary("MacBinary");
    u.RemoveBinary("MacBinary");
    EXPECT_FALSE(u.Binaries().contains("MacBinary"));
}

TEST(UpdateRecords, MembersOfTheWrongKindFailTheItem) {
    for (const char* json : {R"({"Version":"1.2","MacBinary":"x"})", R"({"Version":"1.2","LinuxBinary64bit":5})",
                             R"({"Version":"1.2","RequiresPayment":"yes"})", R"({"Version":true})",
                             R"({"Version":"1.2","ImageScale":1e300})", R"({"Version":"1.2","ImageScale":-1e19})",
                             R"({"Version":"1.2","ImageScale":"2"})"}) {
        EXPECT_THROW(Updater::UpdateInformation(obj(json)), Updater::UpdaterException) << json;
    }
}

// A record of the test's own: a text, a dictionary and a member of any other kind; it can be copied.
class TestRecord final : public Updater::Information {
public:
    TestRecord() = default;
    explicit TestRecord(const Information& source) { CopyFrom(source); }
    QVariant Extra;
    Updater::InformationDictionary Items;
    QString Name;
    const Updater::MemberTable& Members() const override {
        static const Updater::MemberTable table = [] {
            Updater::MemberTable t = BaseMembers();
            t << Updater::StoredMember("Extra", &TestRecord::Extra) << Updater::StoredMember("Items", &TestRecord::Items)
              << Updater::StoredMember("Name", &TestRecord::Name);
            return t;
        }();
        return table;
    }
    Updater::InformationPtr CloneRecord() const override {
        return std::make_shared<TestRecord>(static_cast<const Information&>(*this));
    }
};

// A record without validation and without a copy constructor.
class BareRecord final : public Updater::Information {
public:
    QString Name;
    const Updater::MemberTable& Members() const override {
        static const Updater::MemberTable table = [] {
            Updater::MemberTable t = BaseMembers();
            t << Updater::StoredMember("Name", &BareRecord::Name);
            return t;
        }();
        return table;
    }
};

QVariant recordValue(Updater::InformationPtr record) { return QVariant::fromValue(record); }

// Copying `source` fails with `message`.
template <class R>
void expectCopyFails(const R& source, const QString& message, const char* location) {
    try {
        R copy(static_cast<const Updater::Information&>(source));
        ADD_FAILURE() << message.toStdString();
    } catch (const Updater::UpdaterException& e) {
        EXPECT_EQ(e.message(), message);
        EXPECT_EQ(e.Stack().first(), location) << message.toStdString();
    }
}

TEST(UpdateRecords, TheBaseReadsFromTheMemberTable) {
    // Private stored members are filled; computed ones without a setter, other cases of a name and nested
    // values are not.
    Updater::BinaryInformation b(true, obj(R"({"mInvalidReason":"from the feed","url":"https://h/a.zip",
        "FileName":"other.zip","IsValid":false,"Hash":{"a":1},"ExecutableName":["x"]})"));
    EXPECT_EQ(b.InvalidReason(), "from the feed");
    EXPECT_EQ(b.URL, "");
    EXPECT_EQ(b.Hash, "");
    EXPECT_EQ(b.ExecutableName, "");
    EXPECT_FALSE(b.IsValid());
    EXPECT_EQ(b.InvalidReason(), "Missing Hash");

    // A record without validation is valid, and its reason is emptied.
    BareRecord bare;
    Updater::JSONToProperties(obj(R"({"mInvalidReason":"x","Name":"n"})"), bare);
    EXPECT_EQ(bare.InvalidReason(), "x");
    EXPECT_TRUE(bare.IsValid());
    EXPECT_EQ(bare.InvalidReason(), "");
    EXPECT_EQ(bare.Name, "n");

    // The generic output: public, writable texts, numbers and flags only.
    EXPECT_EQ(Updater::BinaryInformation(false).ConvertToJSON(),
              QJsonObject({{"ExecutableName", ""}, {"Hash", ""}, {"URL", ""}}));
    EXPECT_EQ(bare.ConvertToJSON(), QJsonObject({{"Name", "n"}}));
    TestRecord record;
    record.Extra = QJsonArray({1});
    EXPECT_EQ(record.ConvertToJSON(), QJsonObject({{"Name", ""}}));
    Updater::UpdateInformation item(obj(R"({"AppName":"A","Version":"1.2","ImageScale":3,"ReleaseNotes":"<p>n</p>",
        "MacBinary":{"URL":"https://h/m.zip","Hash":"AB"}})"));
    EXPECT_EQ(item.ToJSON(), QJsonObject({{"AppName", "A"}, {"ImageScale", 3}, {"ImageURL", ""},
                                          {"MinimumRequiredVersion", ""}, {"ReleaseNotes", "<p>n</p>"},
                                          {"RequiresPayment", false}, {"UseTransparency", true}, {"Version", "1.2"},
                                          {"MacBinary", QJsonObject({{"Hash", "AB"}, {"URL", "https://h/m.zip"}})}}));
}

TEST(UpdateRecords, TheBaseCopiesLikeTypesOnly) {
    try {
        Updater::UpdateInformation copy(static_cast<const Updater::Information&>(Updater::BinaryInformation(false)));
        ADD_FAILURE();
    } catch (const Updater::UpdaterException& e) {
        EXPECT_EQ(e.message(), "Must clone from like types");
        EXPECT_EQ(e.Stack().first(), "Updater.Information.Constructor");
    }
    try {
        Updater::UpdateInformation item;
        Updater::BinaryInformation copy(static_cast<const Updater::Information&>(item));
        ADD_FAILURE();
    } catch (const Updater::UpdaterException& e) {
        EXPECT_EQ(e.message(), "Must clone from like types");
    }

    // Values that cannot be copied name their member, innermost first.
    TestRecord withArray;
    withArray.Extra = QJsonArray({1});
    expectCopyFails(withArray, "Can't clone property (Extra)", "Updater.Information.CloneValue");
    TestRecord withObject;
    withObject.Extra = QJsonObject({{"a", 1}});
    expectCopyFails(withObject, "Can't clone property (Extra)", "Updater.Information.CloneValue");
    TestRecord withBare;
    withBare.Items = {{"bare", recordValue(std::make_shared<BareRecord>())}};
    expectCopyFails(withBare, "Can't find constructor (Items)", "Updater.Information.CloneValue");
    auto inner = std::make_shared<TestRecord>();
    inner->Extra = QJsonArray();
    TestRecord outer;
    outer.Items = {{"inner", recordValue(inner)}};
    expectCopyFails(outer, "Can't clone property (Extra) (Items)", "Updater.Information.CloneValue");

    // Records in a dictionary are copied to any depth, pictures too.
    auto binary = std::make_shared<Updater::BinaryInformation>(false);
    binary->Hash = "AB";
    TestRecord deep;
    deep.Name = "deep";
    deep.Extra = QImage(4, 3, QImage::Format_RGB32);
    deep.Items = {{"binary", recordValue(binary)}, {"count", 5}, {"nothing", QVariant()}};
    const TestRecord copy(static_cast<const Updater::Information&>(deep));
    EXPECT_EQ(copy.Name, "deep");
    EXPECT_EQ(copy.Extra.value<QImage>().size(), QSize(4, 3));
    ASSERT_EQ(copy.Items.size(), 3);
    const auto copiedBinary = std::dynamic_pointer_cast<Updater::BinaryInformation>(copy.Items[0].second.value<Updater::InformationPtr>());
    ASSERT_TRUE(copiedBinary);
    EXPECT_NE(copiedBinary.get(), binary.get());
    EXPECT_EQ(copiedBinary->Hash, "AB");
    EXPECT_EQ(copy.Items[1].second.toInt(), 5);
    EXPECT_FALSE(copy.Items[2].second.isValid());

    // Computed members with a setter go first: the notes' setter forgets fetched notes, and the stored
    // value copied after it brings them back.
    Updater::UpdateInformation item(obj(R"({"ReleaseNotes":"<p>stored</p>"})"));
    Updater::JSONToProperties(obj(R"({"mReleaseNotesFromURL":"<p>fetched</p>"})"), item);
    const auto itemCopy = item.Clone();
    EXPECT_EQ(itemCopy->ReleaseNotes(), "<p>stored</p>");
    EXPECT_EQ(itemCopy->DisplayReleaseNotes(), "<p>fetched</p>");
}

TEST(UpdateRecords, ReleaseNotesOpeningWithAnAddressKeepTheRest) {
    const struct {
        const char* notes;
        const char* stored;
    } cases[] = {
        {"   ", "<b>NO UPDATE INFORMATION</b>"},
        {"https://127.0.0.1:1/notes\nShort text", "Short text"},
        {"https://127.0.0.1:1/notes", "https://127.0.0.1:1/notes"},
        {"https://127.0.0.1:1/notes\n", "<b>NO UPDATE INFORMATION</b>"},
        {"<!-- https://127.0.0.1:1/notes --><p>Hi</p> ", "<p>Hi</p>"},
        {"  https://127.0.0.1:1/notes\nX", "X"},
        {"\thttps://127.0.0.1:1/notes\nX", "\thttps://127.0.0.1:1/notes\nX"},
    };
    for (const auto& c : cases) {
        Updater::UpdateInformation u;
        u.setReleaseNotes(QString::fromUtf8(c.notes));
        EXPECT_EQ(u.ReleaseNotes(), c.stored) << c.notes;
        EXPECT_EQ(u.DisplayReleaseNotes(), c.stored) << c.notes;
    }
}

TEST(UpdateRecords, NotesAndPictureArriveFromTheirAddresses) {
    testenv::HttpsTestServer server;
    ASSERT_TRUE(server.listening());
    server.setPage("/notes", 200, "<meta charset=\"ISO-8859-1\"><p>caf\xe9</p>");
    server.setPage("/gone", 404, "nothing");
    server.setPage("/error", 500, "<p>server error</p>");
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    server.setPage("/picture.png", 200, png);
    server.setPage("/not-a-picture", 200, "text");

    Updater::UpdateInformation u;
    QSignalSpy notes(&u, &Updater::UpdateInformation::ReleaseNotesReceived);
    u.setReleaseNotes(server.url("/notes") + "\nStored");
    EXPECT_EQ(u.DisplayReleaseNotes(), "Stored");
    ASSERT_TRUE(notes.wait(testenv::scaled(10000)));
    EXPECT_EQ(u.DisplayReleaseNotes(), QString::fromUtf8("<meta charset=\"ISO-8859-1\"><p>caf\u00e9</p>"));

    u.setReleaseNotes(server.url("/error") + "\nStored");
    ASSERT_TRUE(notes.wait(testenv::scaled(10000)));
    EXPECT_EQ(u.DisplayReleaseNotes(), "<p>server error</p>");

    u.setReleaseNotes(server.url("/gone") + "\nStored");
    EXPECT_FALSE(notes.wait(testenv::scaled(1500)));
    EXPECT_EQ(u.DisplayReleaseNotes(), "Stored");

    // Only https addresses are fetched.
    u.setReleaseNotes(QStringLiteral("http://127.0.0.1:%1/notes\nStored").arg(server.port()));
    EXPECT_FALSE(notes.wait(testenv::scaled(1000)));

    QSignalSpy images(&u, &Updater::UpdateInformation::ImageReceived);
    u.ImageURL = "   ";
    EXPECT_TRUE(u.Image().isNull());
    u.ImageURL = server.url("/not-a-picture");
    EXPECT_TRUE(u.Image().isNull());
    EXPECT_FALSE(images.wait(testenv::scaled(1000)));
    u.ImageURL = server.url("/picture.png");
    u.ImageScale = 2;
    EXPECT_TRUE(u.Image().isNull());
    ASSERT_TRUE(images.wait(testenv::scaled(10000)));
    EXPECT_EQ(u.Image().deviceIndependentSize().toSize(), QSize(200, 150));
    // The requests carried the no-cache headers.
    for (const auto& headers : server.requestHeaders()) {
        EXPECT_EQ(headers.value("cache-control"), "private, no-cache, max-age=0");
        EXPECT_EQ(headers.value("pragma"), "no-cache");
    }
}

// The notes and the picture come unsigned from hosts the feed names: each is read no further than the
// feed's own bound, counted as the bytes arrive (these answers name no size and never end), and the notes
// say what was left out. A refused picture is not asked for again.
TEST(UpdateRecords, NotesAndPictureLargerThanTheFeedsBoundAreLeftOut) {
    testenv::HttpsTestServer server;
    ASSERT_TRUE(server.listening());
    testenv::HttpsTestServer::Route endless;
    endless.body = QByteArray(4 * UpdateChecker::kMaxFeedBytes, 'x');  // half of it is sent
    endless.stallAfterHeaders = true;
    endless.noLength = true;
    server.setRoute("/notes", endless);
    server.setRoute("/picture.png", endless);

    Updater::UpdateInformation u;
    QSignalSpy notes(&u, &Updater::UpdateInformation::ReleaseNotesReceived);
    u.setReleaseNotes(server.url("/notes") + "\n<p>Stored</p>");
    ASSERT_TRUE(notes.wait(testenv::scaled(20000)));
    EXPECT_TRUE(u.DisplayReleaseNotes().contains("The release notes were not loaded: they are larger than 4 MiB."))
        << u.DisplayReleaseNotes().left(200).toStdString();
    EXPECT_TRUE(u.DisplayReleaseNotes().contains("<p>Stored</p>"));

    QSignalSpy images(&u, &Updater::UpdateInformation::ImageReceived);
    u.ImageURL = server.url("/picture.png");
    EXPECT_TRUE(u.Image().isNull());
    ASSERT_TRUE(notes.wait(testenv::scaled(20000)));
    EXPECT_TRUE(u.DisplayReleaseNotes().contains("The picture was not loaded: it is larger than 4 MiB."));
    EXPECT_TRUE(u.Image().isNull());
    QTest::qWait(1000);  // what must not happen: another request
    EXPECT_EQ(server.requests().count("/picture.png"), 1);
    EXPECT_TRUE(images.isEmpty());

    // New notes start afresh.
    u.setReleaseNotes("<p>Other</p>");
    EXPECT_FALSE(u.DisplayReleaseNotes().contains("release notes were not loaded"));
}

// ---- the check -----------------------------------------------------------------------------------------

// Records what the check would show instead of opening the window.
class RecordingChecker : public UpdateChecker {
public:
    using UpdateChecker::UpdateChecker;
    QList<QStringList> offers;
    QStringList errors;

protected:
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

QByteArray item(const char* version, const QString& extra = QString(), bool binary = true, const char* token = "t") {
    QString json = QStringLiteral(R"({"AppName":"Quorvel Console","Version":"%1","Security Token":"%2")")
                       .arg(QString::fromUtf8(version), QString::fromUtf8(token));
    if (binary)
        json += QStringLiteral(R"(,"LinuxBinary64bit":{"URL":"https://h/u.zip","Hash":"AB","ExecutableName":"q"})");
    if (!extra.isEmpty()) json += QLatin1Char(',') + extra;
    return (json + QLatin1Char('}')).toUtf8();
}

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
    void SetUp() override {
        ASSERT_TRUE(app_.isValid());
        ASSERT_TRUE(QDir().mkpath(app_.path() + "/console"));
        ASSERT_TRUE(testenv::writeReleaseList(app_.path() + "/console", {"quorvel-console"}));
        Updater::setApplicationFolderForTests(app_.path() + "/console");
        ASSERT_TRUE(server_.listening());
    }
    void TearDown() override { Updater::setApplicationFolderForTests(QString()); }

    RecordingChecker* checker() {
        auto* c = new RecordingChecker(xdg_.dataHome(), "Updater_Preferences");
        c->ServerPublicRSAKey = signer().publicKeyHex();
        c->UpdateURL = server_.url("/UpdateInformation.json");
        c->AllowRedirection = true;
        return c;
    }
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
        record(c, out);
        c->ExecuteAsync();
        EXPECT_EQ(c->Result(), UpdateChecker::FetchingUpdateInformation);
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.completions > 0; }, testenv::scaled(15000)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.isNull(); }, testenv::scaled(15000)));  // it lets itself go
        out.deleted = c.isNull();
        QTest::qWait(50);
        return out;
    }

    testenv::XdgGuard xdg_;
    QTemporaryDir app_;
    testenv::HttpsTestServer server_;
};

TEST_F(UpdateCheck, ANewCheckerHasNotChecked) {
    std::unique_ptr<RecordingChecker> c(checker());
    EXPECT_EQ(c->Result(), UpdateChecker::NotYetChecked);
    EXPECT_FALSE(c->DryRun());
}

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
    for (const auto& c : cases) {
        const Outcome out = run(signer().packet(c.body), 200, c.setUp);
        EXPECT_EQ(out.result, c.result) << c.why;
        EXPECT_EQ(out.offers, c.offers) << c.why;
        EXPECT_EQ(out.completions, 1) << c.why;
    }
}

TEST_F(UpdateCheck, BadDataIsReportedAsSuch) {
    const Outcome out = run(signer().packet(feed({item("1.0.28", {}, true, "")})));
    ASSERT_EQ(out.errors.size(), 1);
    EXPECT_EQ(out.errors[0], "The update data cannot be read. - Missing security token");
}

TEST_F(UpdateCheck, FailedFetchesAndRejectedPackets) {
    Outcome out = run("not found", 404);
    EXPECT_EQ(out.result, UpdateChecker::PageNotFound);
    EXPECT_EQ(out.completions, 1);

    out = run("<html>oops</html>", 500);
    EXPECT_EQ(out.result, UpdateChecker::FetchingUpdateInformation);
    EXPECT_EQ(out.errors, QStringList{UpdaterLocale::kErrorIncorrectPacketMarker()});

    QByteArray tampered = signer().packet(feed({item("1.0.28")}));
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

    server_.redirect("/downgrade", QStringLiteral("http://127.0.0.1:%1/feed").arg(server_.port()));
    out = check(server_.url("/downgrade"));
    EXPECT_EQ(out.result, UpdateChecker::FetchingUpdateInformation);
    EXPECT_FALSE(out.lastError.isEmpty());

    out = check(QStringLiteral("http://127.0.0.1:%1/feed").arg(server_.port()));
    EXPECT_EQ(out.result, UpdateChecker::FetchingUpdateInformation);
    EXPECT_TRUE(out.offers.isEmpty());
}

TEST_F(UpdateCheck, ACertificateThatDoesNotValidateFailsTheFetch) {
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
    explicit ReadOnlyPath(const QString& path) : path_(path) {
        if (::geteuid() != 0) {
            saved_ = QFile::permissions(path);
            ok_ = QFile::setPermissions(path, saved_ & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser |
                                                          QFileDevice::WriteGroup | QFileDevice::WriteOther));
            return;
        }
        const QByteArray p = QFile::encodeName(path);
        struct statvfs fs {};
        ownNamespace_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (ownNamespace_ < 0 || ::statvfs(p.constData(), &fs) != 0 || ::unshare(CLONE_NEWNS) != 0) return;
        // The mount's own flags are kept: only "read-only" is added.
        unsigned long flags = MS_BIND | MS_REMOUNT | MS_RDONLY;
        if (fs.f_flag & ST_NOSUID) flags |= MS_NOSUID;
        if (fs.f_flag & ST_NODEV) flags |= MS_NODEV;
        if (fs.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
        if (fs.f_flag & ST_NOATIME) flags |= MS_NOATIME;
        if (fs.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
        if (fs.f_flag & ST_RELATIME) flags |= MS_RELATIME;
        ok_ = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
              ::mount(p.constData(), p.constData(), nullptr, MS_BIND, nullptr) == 0 &&
              ::mount(nullptr, p.constData(), nullptr, flags, nullptr) == 0;
    }
    ~ReadOnlyPath() {
        if (ownNamespace_ >= 0) {
            EXPECT_EQ(::setns(ownNamespace_, CLONE_NEWNS), 0);
            ::close(ownNamespace_);
        } else if (::geteuid() != 0) {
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
        ASSERT_NE(::access(QFile::encodeName(readOnly).constData(), W_OK), 0) << readOnly.toStdString();
        QPointer<RecordingChecker> c = checker();
        QSignalSpy done(c.data(), &UpdateChecker::ExecuteAsyncComplete);
        c->ExecuteAsync();
        EXPECT_EQ(c->Result(), UpdateChecker::NoWritePermission) << readOnly.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.isNull(); }, testenv::scaled(10000)));
        EXPECT_EQ(done.count(), 0);
    }
    // A missing install folder.
    Updater::setApplicationFolderForTests(app_.path() + "/missing");
    {
        QPointer<RecordingChecker> c = checker();
        c->ExecuteAsync();
        EXPECT_EQ(c->Result(), UpdateChecker::UnsupportedOS);
    }
    Updater::setApplicationFolderForTests(app_.path() + "/console");
    EXPECT_TRUE(server_.requests().isEmpty());

    // Misuse throws and leaves Result as it was.
    std::unique_ptr<RecordingChecker> blank(checker());
    blank->UpdateURL = "   ";
    try {
        blank->ExecuteAsync();
        ADD_FAILURE();
    } catch (const Updater::UpdaterException& e) {
        EXPECT_EQ(e.message(), "The update URL is missing.");
    }
    EXPECT_EQ(blank->Result(), UpdateChecker::NotYetChecked);
    blank->UpdateURL = server_.url("/feed");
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
    for (const char* name : {"quorvel-console", "my-other-tool", "notes.txt"}) QFile(beside + "/" + name).open(QIODevice::WriteOnly);
    const QString shared = app_.path() + "/shared";
    QDir().mkpath(shared + "/console");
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
        EXPECT_EQ(out.installProblem.isEmpty(), !*c.problem) << c.folder.toStdString();
    }
}

TEST_F(UpdateCheck, DryRunOffersAnyVersionWithoutNetwork) {
    std::unique_ptr<RecordingChecker> c(checker());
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
    delete checker();
    EXPECT_EQ(readList(), QJsonObject({{"IgnoreVersionsPref", QJsonArray()}}));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // like the preferences

    {
        std::unique_ptr<RecordingChecker> c(checker());
        c->IgnoreVersion("1.0.28");
        c->IgnoreVersion("");
        c->IgnoreVersion("1.0.28");
        c->IgnoreVersion("1.0.29");
    }
    EXPECT_EQ(readList().value("IgnoreVersionsPref").toArray(), QJsonArray({"1.0.28", "1.0.29"}));

    // Other keys are dropped; a number is read as its text.
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(R"({"Other": 1, "IgnoreVersionsPref": ["1.0.30", 2]})");
    }
    {
        std::unique_ptr<RecordingChecker> c(checker());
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
        EXPECT_TRUE(c->IgnoreVersionsPref().isEmpty()) << bad.constData();
    }
    {
        std::unique_ptr<RecordingChecker> c(checker());
        c->IgnoreVersion("1.0.31");
        c->ResetIgnored();
    }
    EXPECT_EQ(readList().value("IgnoreVersionsPref").toArray(), QJsonArray());
}

// ---- transport ----------------------------------------------------------------------------------------

TEST(UpdateTransport, ARefusedAddressMakesNoDownloadFile) {
    QTemporaryDir dir;
    for (const char* url : {"http://127.0.0.1:1/u.zip", "ftp://127.0.0.1/u.zip", "https:///u.zip", "u.zip"}) {
        const QString file = dir.filePath("update.zip");
        Updater::HTTPSocketAsync socket;
        QSignalSpy errors(&socket, &Updater::HTTPSocketAsync::Error);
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
    EXPECT_EQ(Updater::HashOfFile(big, true), sha.toUpper());
    EXPECT_TRUE(Updater::FileMatchesHash(big, sha));
    EXPECT_TRUE(Updater::FileMatchesHash(big, md5.toUpper()));
    EXPECT_FALSE(Updater::FileMatchesHash(big, ""));
    EXPECT_FALSE(Updater::FileMatchesHash(big, sha.left(40)));
    EXPECT_FALSE(Updater::FileMatchesHash(dir.path() + "/missing", md5));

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
    EXPECT_TRUE(Updater::IsWriteableRecursive(a));
    Updater::DeleteRecursive(a);
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep"));
    Updater::DeleteRecursive(b);
    Updater::DeleteRecursive(QString());
    Updater::DeleteRecursive(dir.path() + "/missing");
    EXPECT_FALSE(Updater::IsWriteableRecursive(QString()));
}

}  // namespace

// ---- the blocking check --------------------------------------------------------------------------------

namespace {

// A feed server on a thread of its own, so that a blocking client on this thread can reach it.
class ThreadedFeedServer {
public:
    ThreadedFeedServer() {
        thread_.start();
        context_.moveToThread(&thread_);
        QMetaObject::invokeMethod(&context_, [this] { server_ = new testenv::HttpsTestServer; },
                                  Qt::BlockingQueuedConnection);
        caFile_.open();
        caFile_.write(server_->certificatePem());
        caFile_.flush();
        Updater::HTTPSSocket::setExtraCaFileForTests(caFile_.fileName());
    }
    ~ThreadedFeedServer() {
        Updater::HTTPSSocket::setExtraCaFileForTests(QString());
        QMetaObject::invokeMethod(&context_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    template <typename F>
    void on(F f) {
        QMetaObject::invokeMethod(&context_, [this, f] { f(*server_); }, Qt::BlockingQueuedConnection);
    }
    QString url(const QString& path) const { return server_->url(path); }

private:
    QThread thread_;
    QObject context_;
    testenv::HttpsTestServer* server_ = nullptr;
    QTemporaryFile caFile_;
};

}  // namespace

// The feed is read whole before its signature is checked: one past the bound is a failed fetch, however
// well it is signed, and is not read on; one within it is read as usual.
TEST_F(UpdateCheck, AFeedLargerThanTheBoundIsAFailedFetch) {
    const QByteArray body = feed({item("1.0.28")});
    const QByteArray within = signer().packet(body + QByteArray(1024 * 1024, ' '));
    const QByteArray beyond = signer().packet(body + QByteArray(UpdateChecker::kMaxFeedBytes, ' '));

    Outcome out = run(within);
    EXPECT_EQ(out.offers, QList<QStringList>{{"1.0.28"}});
    out = run(beyond);
    EXPECT_EQ(out.result, UpdateChecker::FetchingUpdateInformation);
    EXPECT_TRUE(out.offers.isEmpty());
    EXPECT_FALSE(out.lastError.isEmpty());

    ThreadedFeedServer feedServer;
    feedServer.on([&](testenv::HttpsTestServer& s) {
        s.setPage("/within", 200, within);
        s.setPage("/beyond", 200, beyond);
    });
    for (const auto& [path, offered] : {std::pair{"/within", 1}, std::pair{"/beyond", 0}}) {
        std::unique_ptr<RecordingChecker> blocking(checker());
        blocking->UpdateURL = feedServer.url(path);
        blocking->Execute();
        EXPECT_EQ(blocking->offers.size(), offered) << path;
    }
}

TEST_F(UpdateCheck, TheBlockingCheckFollowsRedirectsAndDecides) {
    ThreadedFeedServer feedServer;
    const QByteArray packet = signer().packet(feed({item("1.0.28")}));
    feedServer.on([&](testenv::HttpsTestServer& s) {
        s.setPage("/feed", 200, packet);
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
    for (const auto& c : cases) {
        std::unique_ptr<RecordingChecker> checker_(checker());
        checker_->UpdateURL = feedServer.url(c.path);
        checker_->AllowRedirection = c.redirection;
        QSignalSpy done(checker_.get(), &UpdateChecker::ExecuteAsyncComplete);
        checker_->Execute();
        EXPECT_EQ(checker_->Result(), c.result) << c.path;
        EXPECT_EQ(checker_->offers.size(), c.offers) << c.path;
        EXPECT_EQ(done.count(), 0) << c.path;
    }
}
