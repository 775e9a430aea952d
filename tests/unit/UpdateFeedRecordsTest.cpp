/*
 * Exercises the update engine's version arithmetic, its default texts, the check of a signed feed
 * packet, and the records the feed is read into. Versions go from text to an ordered double and
 * back. A packet is split at its first line break, and its body is verified against a public key
 * given as hex. Records fill and write their members through a member table, copy themselves
 * member by member, and fetch release notes and a picture over HTTPS. They announce arrival
 * through signals that the later tests wait on with QSignalSpy.
 */
#include "TestEnv.h"
#include "UpdateFeedServer.h"

#include "update/FeedPacket.h"
#include "update/HTTPSocketAsync.h"
#include "update/UpdateChecker.h"
#include "update/UpdateInformation.h"
#include "update/UpdaterLocale.h"
#include "update/Versions.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

// The update engine's parts: version numbers, its texts, the signed feed packet and the feed's records
// (with the notes and the picture they fetch), against a local HTTPS server with a key and a certificate
// made at test time.
namespace {

using Updater::UpdateChecker;

// ---- version numbers -----------------------------------------------------------------------------------

TEST(UpdateVersions, TextsBecomeOrderedNumbers) {
    // The expected numbers follow major×1,000,000 + minor×1,000 + bug, plus a tenth per stage (d
    // 0, a 1, b 2, release 4) and the count in ten-thousandths: "1.2.3b4" is 1002003 + 0.2 +
    // 0.0004. Parts carry over instead of being rejected, so "1.1000.0" equals "2", "1.2.3a1000"
    // equals "1.2.3b0", and "1.2.3 (6000)" reaches 1002004.0.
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
    // Empty parts count as zero ("1..2", ".5"), a fourth part is dropped, the empty text gives 0,
    // a leading line is skipped, and the stage letter may be either case.
    for (const auto& c : cases)
        EXPECT_NEAR(Updater::VersionToDouble(QString::fromUtf8(c.text)), c.number, 1e-6) << c.text;
    // d, a, b and release rank in that order even with a zero count, and every pre-release of
    // 1.2.3 still ranks above 1.2.2.
    EXPECT_LT(Updater::VersionToDouble("1.2.3d0"), Updater::VersionToDouble("1.2.3a0"));
    EXPECT_LT(Updater::VersionToDouble("1.2.3b0"), Updater::VersionToDouble("1.2.3"));
    EXPECT_LT(Updater::VersionToDouble("1.2.2"), Updater::VersionToDouble("1.2.3d0"));
    // A count in brackets lifts a release above the same release without one.
    EXPECT_GT(Updater::VersionToDouble("1.0.27 (1)"), Updater::VersionToDouble("1.0.27"));
}

// Any letter other than a stage letter, a stage letter with no count, a blank before the letter,
// or a dash makes the conversion throw.
TEST(UpdateVersions, MalformedTextsThrowWithTheText) {
    for (const char* bad : {"1.2.x", "1.2.3b", "1.2.3 b4", "1.2.3-beta"}) {
        try {
            Updater::VersionToDouble(QString::fromUtf8(bad));
            ADD_FAILURE() << bad;
        } catch (const Updater::UpdaterException& e) {
            // The message ends with the rejected text, and the exception's stack ends with the
            // function's own name, so a caller can report both.
            EXPECT_EQ(e.message(), QStringLiteral("Version is not properly formatted: ") + bad);
            EXPECT_EQ(e.Stack().last(), "Updater.VersionToDouble");
        }
    }
}

// Stage 3 is a release: it gets no letter and shows its count in brackets only when non-zero.
// Other stages always print their letter and count, even b0 or d0. A zero bug part is left out,
// giving "1.2b4" and "1.2".
TEST(UpdateVersions, TextsFromNumbersAndTheRunningVersion) {
    const struct {
        qint64 major, minor, bug, stage, nonRelease;
        const char* text;
    } cases[] = {{1, 0, 27, 3, 0, "1.0.27"}, {1, 0, 27, 3, 2, "1.0.27 (2)"}, {1, 2, 0, 2, 4, "1.2b4"},
                 {1, 2, 3, 0, 0, "1.2.3d0"}, {2, 1, 5, 1, 12, "2.1.5a12"},   {1, 2, 0, 3, 0, "1.2"},
                 {1, 0, 27, 2, 0, "1.0.27b0"}};
    for (const auto& c : cases)
        EXPECT_EQ(Updater::VersionStringFor(c.major, c.minor, c.bug, c.stage, c.nonRelease), c.text) << c.text;
    // The running app's version text is expected to be 1.0.27, and it converts like any other
    // text.
    EXPECT_EQ(Updater::AppVersionString(), "1.0.27");
    EXPECT_NEAR(Updater::VersionToDouble(Updater::AppVersionString()), 1000027.4, 1e-9);
}

// ---- texts ---------------------------------------------------------------------------------------------

TEST(UpdateTexts, EnglishDefaultsKeepPlaceholdersAndApostrophes) {
    // The default texts are compared exactly as stored, with the placeholder included.
    EXPECT_EQ(UpdaterLocale::kMainNotice(), "A new version of <<AppName>> is available!");
    // Qt treats a single & in button text as a shortcut marker, so a literal ampersand is written
    // as &&.
    EXPECT_EQ(UpdaterLocale::kQuitButton(), "Quit && Install");
    // The apostrophe is the typographic U+2019, which fromUtf8 must decode from the UTF-8 literal.
    EXPECT_EQ(UpdaterLocale::kExplain64bitMessage(),
              QString::fromUtf8("Your system may not be able to run the 64-bit version. If you\u2019re not sure, do "
                                "not select it."));
    EXPECT_EQ(Updater::UpdaterException::kErrorMissingUpdateURL(), "The update URL is missing.");
    // Constructing the exception with a location puts that location last on its stack.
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

// A single key pair, made on first use by the function-local static, serves every test of this
// fixture.
class UpdatePacketSigned : public ::testing::Test {
protected:
    static testenv::FeedSigner& signer() {
        static testenv::FeedSigner s;
        return s;
    }
};

TEST_F(UpdatePacketSigned, VerifiesInAnyLineEndingFormAndHandsOnTheFormThatVerified) {
    const QByteArray lf = "[\n  {\"a\": 1}\n]\n";
    // The signature covers the LF body exactly as written here.
    const QString sig = signer().sign(lf);
    QByteArray crlf = lf;
    crlf.replace("\n", "\r\n");
    // Each case names why it should or should not verify. The marker is case-sensitive and needs a
    // blank after it; extra blanks around the signature are dropped, and hex digits may be either
    // case.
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
        // Even when the body arrived with CR LF, the body handed on is the LF form that verified.
        if (c.ok) EXPECT_EQ(check.body.toUtf8(), lf) << c.why;
    }
    // Each failure carries its own text: one for an empty packet, one for a wrong marker, and one
    // for a signature that does not match.
    EXPECT_EQ(Updater::CheckPacket("", signer().publicKeyHex()).error, UpdaterLocale::kErrorNoUpdateData());
    EXPECT_EQ(Updater::CheckPacket("updt x\n[]", signer().publicKeyHex()).error,
              UpdaterLocale::kErrorIncorrectPacketMarker());
    EXPECT_EQ(Updater::CheckPacket("UPDT 00\n[]", signer().publicKeyHex()).error,
              UpdaterLocale::kErrorIncorrectPacketSignature());
    // A key in PKCS#1 form verifies too; another key, or an unreadable one, does not.
    EXPECT_TRUE(Updater::CheckPacket(cases[0].packet, signer().pkcs1PublicKeyHex()).verified);
    // A fresh signer has its own key pair, so its public key must reject the first signer's
    // packet.
    testenv::FeedSigner other;
    EXPECT_FALSE(Updater::CheckPacket(cases[0].packet, other.publicKeyHex()).verified);
    // A key that is not hex, or no key at all, yields an unverified result without throwing.
    EXPECT_FALSE(Updater::CheckPacket(cases[0].packet, "30820122GG").verified);
    EXPECT_FALSE(Updater::CheckPacket(cases[0].packet, QString()).verified);
}

// ---- records -------------------------------------------------------------------------------------------

QJsonObject obj(const char* json) { return QJsonDocument::fromJson(json).object(); }

// FileName is the URL's last path segment with percent escapes decoded. A trailing slash or an
// empty URL gives an empty name, and a query stays part of the name.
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
    // Hash is checked before URL, so an empty record reports the Hash. A Hash made only of blanks
    // counts as missing.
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
    // ToJSON writes ExecutableName whenever it holds anything, even a blank, and leaves it out
    // once it is empty.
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
    // Unknown members such as "Unknown" are passed over, and stage letter b gives stage code 2.
    EXPECT_EQ(item.AppName, "Console");
    EXPECT_EQ(item.StageCode(), 2);
    EXPECT_NEAR(item.VersionAsDouble(), 1002003.2004, 1e-9);
    EXPECT_EQ(item.ImageScale, 2);
    EXPECT_FALSE(item.UseTransparency);
    EXPECT_TRUE(item.RequiresPayment);
    // The test expects the LinuxBinary64bit entry to be the one picked as the platform's binary of
    // the same bitness.
    ASSERT_TRUE(item.PlatformBinarySameBitness());
    EXPECT_EQ(item.PlatformBinarySameBitness()->ExecutableName, "quorvel-console");
    // No notes member: no notes, not even the no-information text.
    EXPECT_EQ(item.DisplayReleaseNotes(), "");
    // The item fails because of its Windows entry, which lacks an executable name; the entry's
    // reason is prefixed with the platform.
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
    // Four parts, a stage letter without its count, a leading blank and an empty text all fail,
    // with a reason listing the accepted forms.
    for (const char* bad : {"1.2.3.4", "1.2b", " 1.2", ""}) {
        Updater::UpdateInformation u;
        u.Version = bad;
        EXPECT_FALSE(u.IsValid()) << bad;
        EXPECT_TRUE(u.InvalidReason().startsWith("Version must be in one of these forms: 1, 1.2,")) << bad;
    }
    // The version with a count in brackets is accepted, so the only fault left is the app name,
    // which counts as missing when it is all blanks.
    Updater::UpdateInformation spaces;
    spaces.Version = "1.3.4 (232)";
    spaces.AppName = "   ";
    EXPECT_FALSE(spaces.IsValid());
    EXPECT_EQ(spaces.InvalidReason(), "Missing app name");
}

TEST(UpdateRecords, PropertiesByNameAndDeepCopies) {
    Updater::UpdateInformation u(obj(R"({"AppName":"A","Version":"1.2",
        "LinuxBinary64bit":{"URL":"https://h/a.zip","Hash":"AB","ExecutableName":"q"}})"));
    // SetByName converts the value to the member's type: "YES" becomes true for a flag, while a
    // similar word stays text for a text member.
    u.SetByName("RequiresPayment", "YES");
    EXPECT_TRUE(u.RequiresPayment);
    u.SetByName("AppName", "yes");
    EXPECT_EQ(u.AppName, "yes");
    EXPECT_EQ(u.GetByName("Version").toString(), "1.2");
    // An unknown name throws on both read and write.
    EXPECT_THROW(u.GetByName("Nope"), Updater::UpdaterException);
    EXPECT_THROW(u.SetByName("Nope", 1), Updater::UpdaterException);

    // Clone makes a new record whose JSON matches the source, with each binary entry copied as its
    // own object.
    const auto copy = u.Clone();
    EXPECT_EQ(copy->ToJSON(), u.ToJSON());
    copy->PlatformBinarySameBitness()->Hash = "CD";
    EXPECT_EQ(u.PlatformBinarySameBitness()->Hash, "AB");  // entries are copied, not shared
    // FetchBinary hands back an entry even for a platform the feed did not list; that fresh entry
    // is invalid for want of a Hash.
    EXPECT_TRUE(u.FetchBinary("MacBinary")->IsValid() == false);
    EXPECT_EQ(u.FetchBinary("MacBinary")->InvalidReason(), "Missing Hash");
    // Removing an entry twice is harmless, and afterwards the platform is gone from Binaries.
    u.RemoveBinary("MacBinary");
    u.RemoveBinary("MacBinary");
    EXPECT_FALSE(u.Binaries().contains("MacBinary"));
}

// The constructor throws for each of these: a binary member that is not an object, a flag given as
// text, a version that is not text, or an ImageScale that is not a number or lies beyond what the
// field holds.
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
    // The explicit constructor from the base runs CopyFrom, where the like-type check and the
    // per-member copying of the later tests take place.
    TestRecord() = default;
    explicit TestRecord(const Information& source) { CopyFrom(source); }
    // Extra holds a value of any kind, which lets the tests try arrays, objects and pictures.
    QVariant Extra;
    // Items holds named values, among them nested records wrapped by recordValue.
    Updater::InformationDictionary Items;
    QString Name;
    const Updater::MemberTable& Members() const override {
        // The table is built once, on first call, from the base members plus these three, and the
        // same table serves every TestRecord.
        static const Updater::MemberTable table = [] {
            Updater::MemberTable t = BaseMembers();
            t << Updater::StoredMember("Extra", &TestRecord::Extra) << Updater::StoredMember("Items", &TestRecord::Items)
              << Updater::StoredMember("Name", &TestRecord::Name);
            return t;
        }();
        return table;
    }
    Updater::InformationPtr CloneRecord() const override {
        // The cast picks the constructor taking Information, so the copy goes through CopyFrom
        // instead of the implicit member-wise copy constructor.
        return std::make_shared<TestRecord>(static_cast<const Information&>(*this));
    }
};

// A record without validation and without a copy constructor.
class BareRecord final : public Updater::Information {
public:
    QString Name;
    // It overrides no CloneRecord, and copying it as a nested value fails, as a later case
    // expects.
    const Updater::MemberTable& Members() const override {
        static const Updater::MemberTable table = [] {
            Updater::MemberTable t = BaseMembers();
            t << Updater::StoredMember("Name", &BareRecord::Name);
            return t;
        }();
        return table;
    }
};

// Wraps a record pointer so it can sit in an InformationDictionary.
QVariant recordValue(Updater::InformationPtr record) { return QVariant::fromValue(record); }

// Copying `source` fails with `message`.
template <class R>
void expectCopyFails(const R& source, const QString& message, const char* location) {
    try {
        // Casting to the base chooses the constructor that runs CopyFrom; reaching the next line
        // means nothing was thrown.
        R copy(static_cast<const Updater::Information&>(source));
        ADD_FAILURE() << message.toStdString();
    } catch (const Updater::UpdaterException& e) {
        EXPECT_EQ(e.message(), message);
        // The first stack entry is where the failure began.
        EXPECT_EQ(e.Stack().first(), location) << message.toStdString();
    }
}

TEST(UpdateRecords, TheBaseReadsFromTheMemberTable) {
    // Private stored members are filled; computed ones without a setter, other cases of a name and nested
    // values are not.
    Updater::BinaryInformation b(true, obj(R"({"mInvalidReason":"from the feed","url":"https://h/a.zip",
        "FileName":"other.zip","IsValid":false,"Hash":{"a":1},"ExecutableName":["x"]})"));
    // The reason comes straight from the private member mInvalidReason until IsValid recomputes
    // it.
    EXPECT_EQ(b.InvalidReason(), "from the feed");
    EXPECT_EQ(b.URL, "");
    EXPECT_EQ(b.Hash, "");
    EXPECT_EQ(b.ExecutableName, "");
    // IsValid reruns the checks and overwrites the reason read from the feed with the first
    // failure found.
    EXPECT_FALSE(b.IsValid());
    EXPECT_EQ(b.InvalidReason(), "Missing Hash");

    // A record without validation is valid, and its reason is emptied.
    BareRecord bare;
    // JSONToProperties fills any record through its member table, private members included.
    Updater::JSONToProperties(obj(R"({"mInvalidReason":"x","Name":"n"})"), bare);
    EXPECT_EQ(bare.InvalidReason(), "x");
    // With no checks to run, IsValid succeeds and clears the stored reason.
    EXPECT_TRUE(bare.IsValid());
    EXPECT_EQ(bare.InvalidReason(), "");
    EXPECT_EQ(bare.Name, "n");

    // The generic output: public, writable texts, numbers and flags only.
    EXPECT_EQ(Updater::BinaryInformation(false).ConvertToJSON(),
              QJsonObject({{"ExecutableName", ""}, {"Hash", ""}, {"URL", ""}}));
    EXPECT_EQ(bare.ConvertToJSON(), QJsonObject({{"Name", "n"}}));
    // Extra and Items are neither text, number nor flag, so only Name is written, even when Extra
    // holds data.
    TestRecord record;
    record.Extra = QJsonArray({1});
    EXPECT_EQ(record.ConvertToJSON(), QJsonObject({{"Name", ""}}));
    Updater::UpdateInformation item(obj(R"({"AppName":"A","Version":"1.2","ImageScale":3,"ReleaseNotes":"<p>n</p>",
        "MacBinary":{"URL":"https://h/m.zip","Hash":"AB"}})"));
    // ToJSON adds each binary entry as a nested object under its platform name, and the Mac entry
    // lacks ExecutableName because it is empty. Unset members appear with their defaults, such as
    // UseTransparency true and an empty ImageURL.
    EXPECT_EQ(item.ToJSON(), QJsonObject({{"AppName", "A"}, {"ImageScale", 3}, {"ImageURL", ""},
                                          {"MinimumRequiredVersion", ""}, {"ReleaseNotes", "<p>n</p>"},
                                          {"RequiresPayment", false}, {"UseTransparency", true}, {"Version", "1.2"},
                                          {"MacBinary", QJsonObject({{"Hash", "AB"}, {"URL", "https://h/m.zip"}})}}));
}

TEST(UpdateRecords, TheBaseCopiesLikeTypesOnly) {
    // Copying needs the exact same record type, and a mismatch in either direction throws from the
    // base constructor.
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
    // A nested record that cannot make its own copy fails with a different text, naming the
    // dictionary that holds it.
    withBare.Items = {{"bare", recordValue(std::make_shared<BareRecord>())}};
    expectCopyFails(withBare, "Can't find constructor (Items)", "Updater.Information.CloneValue");
    auto inner = std::make_shared<TestRecord>();
    inner->Extra = QJsonArray();
    TestRecord outer;
    outer.Items = {{"inner", recordValue(inner)}};
    // The innermost name comes first, and each enclosing member appends its own in brackets.
    expectCopyFails(outer, "Can't clone property (Extra) (Items)", "Updater.Information.CloneValue");

    // Records in a dictionary are copied to any depth, pictures too.
    auto binary = std::make_shared<Updater::BinaryInformation>(false);
    binary->Hash = "AB";
    TestRecord deep;
    deep.Name = "deep";
    deep.Extra = QImage(4, 3, QImage::Format_RGB32);
    deep.Items = {{"binary", recordValue(binary)}, {"count", 5}, {"nothing", QVariant()}};
    // Copying keeps the dictionary's order, copies nested records into new objects, keeps plain
    // values, and leaves an empty variant empty.
    const TestRecord copy(static_cast<const Updater::Information&>(deep));
    EXPECT_EQ(copy.Name, "deep");
    EXPECT_EQ(copy.Extra.value<QImage>().size(), QSize(4, 3));
    ASSERT_EQ(copy.Items.size(), 3);
    // The nested copy is still a BinaryInformation, found by a dynamic cast on the stored pointer.
    const auto copiedBinary = std::dynamic_pointer_cast<Updater::BinaryInformation>(copy.Items[0].second.value<Updater::InformationPtr>());
    ASSERT_TRUE(copiedBinary);
    // A distinct address shows the entry was copied, not shared.
    EXPECT_NE(copiedBinary.get(), binary.get());
    EXPECT_EQ(copiedBinary->Hash, "AB");
    EXPECT_EQ(copy.Items[1].second.toInt(), 5);
    EXPECT_FALSE(copy.Items[2].second.isValid());

    // Computed members with a setter go first: the notes' setter forgets fetched notes, and the stored
    // value copied after it brings them back.
    Updater::UpdateInformation item(obj(R"({"ReleaseNotes":"<p>stored</p>"})"));
    // mReleaseNotesFromURL is private, so it is set through the member table as if the notes had
    // been fetched.
    Updater::JSONToProperties(obj(R"({"mReleaseNotesFromURL":"<p>fetched</p>"})"), item);
    const auto itemCopy = item.Clone();
    // ReleaseNotes returns the stored text, while DisplayReleaseNotes prefers the fetched notes
    // when there are any.
    EXPECT_EQ(itemCopy->ReleaseNotes(), "<p>stored</p>");
    EXPECT_EQ(itemCopy->DisplayReleaseNotes(), "<p>fetched</p>");
}

// setReleaseNotes treats a first line holding an https address as the notes' source and stores
// only what follows. An address alone is kept as text, while nothing after the address, or blanks
// only, gives the no-information text.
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
        // Until fetched notes arrive, the displayed notes equal the stored ones.
        EXPECT_EQ(u.DisplayReleaseNotes(), c.stored) << c.notes;
    }
}

TEST(UpdateRecords, NotesAndPictureArriveFromTheirAddresses) {
    testenv::HttpsTestServer server;
    ASSERT_TRUE(server.listening());
    // The page declares ISO-8859-1, and the byte must come out as é, so the fetch decodes by that
    // declaration.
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
    // The stored rest shows at once, and the fetched page replaces it only when
    // ReleaseNotesReceived fires.
    EXPECT_EQ(u.DisplayReleaseNotes(), "Stored");
    ASSERT_TRUE(notes.wait(testenv::scaled(10000)));
    EXPECT_EQ(u.DisplayReleaseNotes(), QString::fromUtf8("<meta charset=\"ISO-8859-1\"><p>caf\u00e9</p>"));

    // A server error page is still taken as the notes.
    u.setReleaseNotes(server.url("/error") + "\nStored");
    ASSERT_TRUE(notes.wait(testenv::scaled(10000)));
    EXPECT_EQ(u.DisplayReleaseNotes(), "<p>server error</p>");

    // A 404 sends no signal and leaves the stored rest on display.
    u.setReleaseNotes(server.url("/gone") + "\nStored");
    EXPECT_FALSE(notes.wait(testenv::scaled(1500)));
    EXPECT_EQ(u.DisplayReleaseNotes(), "Stored");

    // Only https addresses are fetched.
    u.setReleaseNotes(QStringLiteral("http://127.0.0.1:%1/notes\nStored").arg(server.port()));
    EXPECT_FALSE(notes.wait(testenv::scaled(1000)));

    QSignalSpy images(&u, &Updater::UpdateInformation::ImageReceived);
    // Image() answers at once with what it has, and a blank address gives a null picture.
    u.ImageURL = "   ";
    EXPECT_TRUE(u.Image().isNull());
    // A page that is not a picture never yields one and sends no ImageReceived.
    u.ImageURL = server.url("/not-a-picture");
    EXPECT_TRUE(u.Image().isNull());
    EXPECT_FALSE(images.wait(testenv::scaled(1000)));
    u.ImageURL = server.url("/picture.png");
    // The first call to Image() finds no picture yet and starts the fetch; the scale set before it
    // applies once the picture arrives.
    u.ImageScale = 2;
    EXPECT_TRUE(u.Image().isNull());
    ASSERT_TRUE(images.wait(testenv::scaled(10000)));
    // With ImageScale 2, the 400×300 picture reports a device-independent size of 200×150.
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
    // Both routes serve the same endless answer, so one test covers the notes and the picture.
    server.setRoute("/notes", endless);
    server.setRoute("/picture.png", endless);

    Updater::UpdateInformation u;
    QSignalSpy notes(&u, &Updater::UpdateInformation::ReleaseNotesReceived);
    u.setReleaseNotes(server.url("/notes") + "\n<p>Stored</p>");
    // The signal still fires once the bound is passed, carrying a notice in place of the page.
    ASSERT_TRUE(notes.wait(testenv::scaled(20000)));
    EXPECT_TRUE(u.DisplayReleaseNotes().contains("The release notes were not loaded: they are larger than 4 MiB."))
        << u.DisplayReleaseNotes().left(200).toStdString();
    // The stored text stays after the notice.
    EXPECT_TRUE(u.DisplayReleaseNotes().contains("<p>Stored</p>"));

    QSignalSpy images(&u, &Updater::UpdateInformation::ImageReceived);
    u.ImageURL = server.url("/picture.png");
    EXPECT_TRUE(u.Image().isNull());
    // The refused picture is reported through the notes, so the test waits on ReleaseNotesReceived
    // and not on ImageReceived.
    ASSERT_TRUE(notes.wait(testenv::scaled(20000)));
    EXPECT_TRUE(u.DisplayReleaseNotes().contains("The picture was not loaded: it is larger than 4 MiB."));
    // The picture stays null after being refused, and this later call to Image() does not request
    // it again.
    EXPECT_TRUE(u.Image().isNull());
    QTest::qWait(1000);  // what must not happen: another request
    // Exactly one request reached the server, and no ImageReceived was ever sent.
    EXPECT_EQ(server.requests().count("/picture.png"), 1);
    EXPECT_TRUE(images.isEmpty());

    // New notes start afresh.
    u.setReleaseNotes("<p>Other</p>");
    EXPECT_FALSE(u.DisplayReleaseNotes().contains("release notes were not loaded"));
}

}  // namespace
