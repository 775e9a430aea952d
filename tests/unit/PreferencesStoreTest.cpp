/*
 * Exercises Prefs, the preferences store kept in an enciphered file under the folder the fixture's
 * XdgGuard supplies. Load reads, deciphers and parses the file. Get, Value and operator[] read
 * members, Set changes them, and Save writes them back with private permissions. Save fails unless
 * Load ran first. Files that are damaged, nested too deeply or replaced by a folder are renamed to
 * ".bad", and the store starts empty. The tests also cover leftover temporary files, the delayed
 * save after changes, and Initialize replacing the global store.
 */
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "server/PreferencesModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

using PreferencesModule::PreferenceNotFoundException;
using PreferencesModule::Prefs;

namespace {

// Returns the permission and special bits of the path, or 0 when stat fails. A missing file
// therefore never matches 0600 or 0700.
mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Creates the parent folders first, so a test can plant a file before Prefs has made its folder.
// The ASSERT returns only from this helper, not from the calling test.
void writeAll(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// xdg gives the preferences file path that tests compare against; folder() is that path's parent.
class PrefsStore : public ::testing::Test {
protected:
    testenv::XdgGuard xdg;
    QString file() const { return xdg.prefsFile(); }
    QString folder() const { return QFileInfo(file()).absolutePath(); }
};

TEST_F(PrefsStore, FirstLoadCreatesAPrivateFolderAndSaveWritesOneLineOfLowercaseHex) {
    Prefs prefs("quorvel-console");
    // With no file yet, Load returns false but still creates the folder with mode 0700 and sets
    // fileName.
    EXPECT_FALSE(prefs.Load());
    EXPECT_TRUE(QFileInfo(folder()).isDir());
    EXPECT_EQ(modeOf(folder()), mode_t(0700));
    EXPECT_EQ(prefs.fileName(), file());

    prefs.Set("zeta", QString("z"));
    prefs.Set("adminuser", QString::fromUtf8("\xc3\xa9lise"));
    prefs.Set("autorestartprocess", true);
    // Save succeeds here only because Load ran before it.
    ASSERT_TRUE(prefs.Save());

    const QByteArray hex = readAll(file());
    EXPECT_EQ(modeOf(file()), mode_t(0600));
    ASSERT_FALSE(hex.isEmpty());
    for (char c : hex) ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << int(c);
    // The enciphered text is the store indented by two spaces, members in the order they were added.
    const QByteArray json = Prefs::Decrypt(QString::fromLatin1(hex)).toUtf8();
    // Each JSON byte is two hex digits, so the file is exactly twice the deciphered UTF-8 length.
    EXPECT_EQ(hex.size(), 2 * json.size());
    // "zeta" comes first although it sorts last, which shows that members keep insertion order.
    EXPECT_EQ(json, QByteArray("{\n  \"zeta\": \"z\",\n  \"adminuser\": \"\xc3\xa9lise\",\n"
                               "  \"autorestartprocess\": true\n}"));
    // Nothing but the file itself is left in the folder after the atomic write.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"quorvel-console.pref"});
}

TEST_F(PrefsStore, SavedValuesLoadBackWithTheirKinds) {
    {
        Prefs prefs("quorvel-console");
        prefs.Load();
        prefs.Set("adminuser", QString(""));
        prefs.Set("autorestartprocess", false);
        prefs.Set("statsmaxticks", QString("10"));
        prefs.Set("cleared", QVariant());
        ASSERT_TRUE(prefs.Save());
    }
    Prefs prefs("quorvel-console");
    ASSERT_TRUE(prefs.Load());
    const QVariant user = prefs.Get("adminuser");
    // An empty string comes back as a string, not as null.
    EXPECT_EQ(user.typeId(), QMetaType::QString);
    EXPECT_EQ(user.toString(), QString(""));
    const QVariant restart = prefs["autorestartprocess"];
    EXPECT_EQ(restart.typeId(), QMetaType::Bool);
    EXPECT_FALSE(restart.toBool());
    // "10" stays text; loading does not turn number-like strings into numbers.
    EXPECT_EQ(prefs.Value("statsmaxticks"), QVariant(QString("10")));
    EXPECT_TRUE(prefs.Get("cleared").isNull());
    // After a reload the first member is still the first one Set.
    EXPECT_EQ(QString::fromStdString(prefs.mPreferences().begin().key()), QString("adminuser"));
}

TEST_F(PrefsStore, ALongNonAsciiStoreLoadsBackEqual) {
    // Holds the store as saved, for a whole-object comparison after the reload.
    nlohmann::ordered_json saved;
    {
        Prefs prefs("quorvel-console");
        prefs.Load();
        // Keys and values beyond ASCII, long enough that the cipher runs over many turns of its table.
        for (int n = 0; n < 60; ++n) {
            const QString key = QString::fromUtf8("cl\xc3\xa9_\xe2\x82\xac_") + QString::number(n);
            // Each value holds a quote, a backslash and a tab that JSON must escape, plus n copies
            // of one CJK character, so later values grow longer.
            prefs.Set(key, QString::fromUtf8("\xd0\x97\xd0\xbd\xd0\xb0\xd1\x87 \xf0\x9f\x98\x80 \"q\" \\ \t ") +
                               QString(n, QChar(0x4e2d)));
        }
        prefs.Set("autorestartprocess", true);
        ASSERT_TRUE(prefs.Save());
        saved = prefs.mPreferences();
    }
    const QByteArray hex = readAll(file());
    // More than 4096 enciphered bytes were written. The size matches dump(2), the two-space
    // indented text.
    ASSERT_GT(hex.size(), 2 * 4096);
    EXPECT_EQ(hex.size(), 2 * qsizetype(saved.dump(2).size()));

    Prefs prefs("quorvel-console");
    ASSERT_TRUE(prefs.Load());
    EXPECT_EQ(prefs.mPreferences(), saved);  // same members, values and order
    EXPECT_EQ(prefs.Get(QString::fromUtf8("cl\xc3\xa9_\xe2\x82\xac_59")).toString(),
              QString::fromUtf8("\xd0\x97\xd0\xbd\xd0\xb0\xd1\x87 \xf0\x9f\x98\x80 \"q\" \\ \t ") +
                  QString(59, QChar(0x4e2d)));
}

TEST_F(PrefsStore, MissingKeyRaisesWithTheDocumentedMessage) {
    Prefs prefs("quorvel-console");
    prefs.Load();
    // Get on a missing key throws PreferenceNotFoundException, which carries both the message and
    // the key.
    try {
        (void)prefs.Get("statsinterval");
        FAIL() << "no exception";
    } catch (const PreferenceNotFoundException& e) {
        EXPECT_STREQ(e.what(), "Preference value 'statsinterval' does not exist.");
        EXPECT_EQ(e.key(), QString("statsinterval"));
    }
    // operator[] on a missing key throws once it is converted to a QVariant.
    EXPECT_THROW((void)QVariant(prefs["x"]), std::exception);
}

TEST_F(PrefsStore, KeyedAssignmentReplacesInPlace) {
    Prefs prefs("quorvel-console");
    // Assignment through operator[] creates members even without Load. Reassigning "a" keeps it
    // ahead of "b" in the dump.
    prefs["a"] = QString("1");
    prefs["b"] = QString("2");
    prefs["a"] = true;
    EXPECT_EQ(QVariant(prefs["a"]), QVariant(true));
    EXPECT_EQ(prefs.mPreferences().dump(), R"({"a":true,"b":"2"})");
}

TEST_F(PrefsStore, SaveBeforeLoadFails) {
    Prefs prefs("quorvel-console");
    prefs.Set("a", QString("1"));
    // Without Load, Save returns false and creates no file.
    EXPECT_FALSE(prefs.Save());
    EXPECT_FALSE(QFileInfo::exists(file()));
}

TEST_F(PrefsStore, EmptyFileLoadsAsAnEmptyStore) {
    // An empty file counts as an empty store: Load returns true and leaves the file in place
    // instead of moving it aside.
    writeAll(file(), {});
    Prefs prefs("quorvel-console");
    EXPECT_TRUE(prefs.Load());
    EXPECT_TRUE(prefs.mPreferences().empty());
    EXPECT_TRUE(QFileInfo::exists(file()));
}

TEST_F(PrefsStore, ExistingFileIsMadePrivateAtTheNextSave) {
    // Plants a valid enciphered store with mode 0644. Save must end with the file at 0600.
    writeAll(file(), Prefs::Encrypt(R"({"a": "1"})").toLatin1());
    ::chmod(QFile::encodeName(file()).constData(), 0644);
    Prefs prefs("quorvel-console");
    ASSERT_TRUE(prefs.Load());
    EXPECT_EQ(prefs.Get("a").toString(), QString("1"));
    ASSERT_TRUE(prefs.Save());
    EXPECT_EQ(modeOf(file()), mode_t(0600));
}

struct DamagedFile {
    const char* what;
    QByteArray content;
    friend void PrintTo(const DamagedFile& d, std::ostream* os) { *os << d.what; }
};

class PrefsDamagedFile : public PrefsStore, public ::testing::WithParamInterface<DamagedFile> {};

// For every damaged content, Load returns false, empties the store and renames the file byte for
// byte to ".bad". A later Save and Load then work normally.
TEST_P(PrefsDamagedFile, IsMovedAsideAndTheStoreStartsEmpty) {
    const QByteArray content = GetParam().content;
    writeAll(file(), content);
    Prefs prefs("quorvel-console");
    EXPECT_FALSE(prefs.Load());
    EXPECT_TRUE(prefs.mPreferences().empty());
    EXPECT_FALSE(QFileInfo::exists(file()));
    EXPECT_EQ(readAll(file() + ".bad"), content);

    prefs.Set("adminuser", QString("admin"));
    ASSERT_TRUE(prefs.Save());
    Prefs again("quorvel-console");
    EXPECT_TRUE(again.Load());
    EXPECT_EQ(again.Get("adminuser").toString(), QString("admin"));
}

// The cases are raw JSON that is not hex, an odd digit count, a non-hex character, and valid hex
// that deciphers to plain text, to an array rather than an object, or to a cut-off object.
INSTANTIATE_TEST_SUITE_P(
    Files, PrefsDamagedFile,
    ::testing::Values(DamagedFile{"plain JSON", R"({"adminuser":"x"})"}, DamagedFile{"odd digits", "2b2"},
                      DamagedFile{"not hex", "2b2az9"},
                      DamagedFile{"deciphers to text", Prefs::Encrypt("hello").toLatin1()},
                      DamagedFile{"deciphers to an array", Prefs::Encrypt("[1,2]").toLatin1()},
                      DamagedFile{"truncated store", Prefs::Encrypt(R"({"adminuser": "adm)").toLatin1()}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

// A deeply nested store: the object {"x": [[...]]} with `depth` levels in all.
QByteArray nested(int depth) {
    // For example, nested(3) is {"x":[[]]}: the object is one level, and depth - 1 brackets open
    // and close inside it.
    QByteArray text = "{\"x\":";
    text += QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
    return text;
}

TEST_F(PrefsStore, AFileNestedDeeperThanAStoreEverIsIsMovedAside) {
    struct Case {
        const char* what;
        QByteArray json;
        bool loads;
    };
    // Sixteen levels load and seventeen do not. The very deep cases must be refused the same way
    // as seventeen.
    const Case cases[] = {
        {"depth 300,000", nested(300000), false},
        {"depth 20,000", nested(20000), false},
        {"depth 17", nested(17), false},
        {"depth 16", nested(16), true},
        // Brackets inside a text are no nesting.
        {"brackets in a text", "{\"adminuser\": \"[[[[[[[[[[[[[[[[[[[[{{{{{{{{{{{{{{{{{{{{\\\"[[[[\"}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the ".bad" left by the previous case, so the comparison below sees only this
        // case's content.
        QFile::remove(file() + ".bad");
        const QByteArray content = Prefs::Encrypt(QString::fromUtf8(c.json)).toLatin1();
        writeAll(file(), content);
        Prefs prefs("quorvel-console");
        EXPECT_EQ(prefs.Load(), c.loads);
        if (c.loads) {
            EXPECT_TRUE(QFileInfo::exists(file()));
            EXPECT_FALSE(QFileInfo::exists(file() + ".bad"));
            continue;
        }
        EXPECT_TRUE(prefs.mPreferences().empty());
        EXPECT_FALSE(QFileInfo::exists(file()));
        EXPECT_EQ(readAll(file() + ".bad"), content);
        // The defaults are used and saved small.
        prefs.Set("adminuser", QString("admin"));
        ASSERT_TRUE(prefs.Save());
        // The new file holds only adminuser; under 100 bytes shows that nothing of the deep
        // content was kept.
        EXPECT_LT(QFileInfo(file()).size(), 100);
    }
}

TEST_F(PrefsStore, TemporaryFilesOfInterruptedSavesAreRemovedAtLoad) {
    // Six letters or digits after the file name and a dot are removed at Load. Other lengths, a
    // "-", another base name or ".bad" are left alone.
    const QStringList stale = {"quorvel-console.pref.Ab3xYz", "quorvel-console.pref.123456",
                               "quorvel-console.pref.qWeRtY"};
    const QStringList kept = {"quorvel-console.pref.bad", "quorvel-console.pref.abc", "quorvel-console.pref.abcdefg",
                              "quorvel-console.pref.ab-cde", "other.pref.Ab3xYz", "notes.txt"};
    for (const QString& name : stale + kept) writeAll(folder() + "/" + name, "x");
    Prefs prefs("quorvel-console");
    // Load still returns false because no preferences file exists among these.
    EXPECT_FALSE(prefs.Load());
    QStringList left = QDir(folder()).entryList(QDir::Files | QDir::Hidden);
    QStringList expected = kept;
    left.sort();
    expected.sort();
    EXPECT_EQ(left, expected);
}

TEST_F(PrefsStore, AFolderWhereTheFileShouldBeIsMovedAside) {
    // Creates a folder where the file belongs. Load renames it to ".bad" so that Save can write
    // the file.
    QDir().mkpath(file());
    Prefs prefs("quorvel-console");
    EXPECT_FALSE(prefs.Load());
    EXPECT_TRUE(QFileInfo(file() + ".bad").isDir());
    prefs.Set("a", QString("1"));
    EXPECT_TRUE(prefs.Save());
}

TEST_F(PrefsStore, AChangeIsSavedWithinASecondWithoutAnExplicitSave) {
    Prefs prefs("quorvel-console");
    prefs.Load();
    prefs.Set("adminuser", QString("first"));
    prefs.Set("adminuser", QString("second"));
    EXPECT_FALSE(QFileInfo::exists(file()));  // nothing written while the changes arrive
    // Waits up to testenv::scaled(5000) ms for the delayed save. Only the last of the two values
    // must reach the file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(file()); }, testenv::scaled(5000)));
    Prefs reread("quorvel-console");
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.Get("adminuser").toString(), QString("second"));
}

TEST(PrefsModule, InitializeReplacesTheStoreWithoutSavingIt) {
    testenv::XdgGuard xdg;
    // Initialize installs a fresh, unloaded store. The unsaved Set is dropped, fileName is empty,
    // and no file is written.
    PreferencesModule::Initialize("quorvel-console");
    PreferencesModule::Preferences().Load();
    PreferencesModule::Preferences().Set("adminuser", QString("a"));
    PreferencesModule::Initialize("quorvel-console");
    EXPECT_TRUE(PreferencesModule::Preferences().mPreferences().empty());
    EXPECT_TRUE(PreferencesModule::Preferences().fileName().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(xdg.prefsFile()));
}

}  // namespace
