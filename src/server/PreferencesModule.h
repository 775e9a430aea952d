#pragma once
#include <QPointer>
#include <QString>
#include <QVariant>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

class QTimer;

// The console's settings: one JSON object (members kept in insertion order) stored enciphered in
// <XDG data home>/<app>/<app>.pref as one line of lowercase hexadecimal digits.
//
// Values travel as QVariant: a JSON string is a QString, true/false a bool, null an invalid QVariant
// (isNull() is true). Numbers read as qlonglong/double; an array or object as its compact JSON text.
// Writing takes the same kinds back; any other QVariant is stored as its toString() text.
namespace PreferencesModule {

class PreferenceNotFoundException : public std::runtime_error {
public:
    explicit PreferenceNotFoundException(const QString& key);
    const QString& key() const { return key_; }

private:
    QString key_;
};

// The file cipher: the key schedule and generator of RC4, each output byte also XORed with the
// S[i] read before the swap. The transform is its own inverse.
namespace Cipher {
QByteArray transform(const QByteArray& bytes, const QByteArray& key);
// The build's key (CMake cache variable QC_PREFS_KEY).
QByteArray buildKey();
}  // namespace Cipher

class Prefs {
public:
    explicit Prefs(const QString& appName);
    ~Prefs();
    Prefs(const Prefs&) = delete;
    Prefs& operator=(const Prefs&) = delete;

    // Reads the file into the store. False when there is no file, or when it could not be read or
    // deciphered or nests deeper than a store ever does: such a file is moved aside to
    // "<name>.pref.bad" and the store keeps what it held. Temporary files of interrupted saves go first.
    bool Load();
    // Writes the store atomically (folder 0700, file 0600). False before Load or on an I/O failure.
    bool Save();

    // The value under key; throws PreferenceNotFoundException when the store has no such member.
    QVariant Get(const QString& key) const;
    QVariant Value(const QString& key) const { return Get(key); }
    // Adds or replaces the member. Once Load has run, a change is saved within a second (when an
    // application event loop runs on this thread), so a killed process loses nothing.
    void Set(const QString& key, const QVariant& value);

    // Keyed read and assignment: prefs["adminuser"] = QString("admin"); QVariant v = prefs["adminuser"];
    class Entry {
    public:
        operator QVariant() const { return prefs_.Get(key_); }
        Entry& operator=(const QVariant& value) {
            prefs_.Set(key_, value);
            return *this;
        }

    private:
        friend class Prefs;
        Entry(Prefs& prefs, QString key) : prefs_(prefs), key_(std::move(key)) {}
        Prefs& prefs_;
        QString key_;
    };
    Entry operator[](const QString& key) { return Entry(*this, key); }
    QVariant operator[](const QString& key) const { return Get(key); }

    // Plain text to lowercase hex and back; malformed hex decodes what it can and never fails.
    static QString Encrypt(const QString& text);
    static QString Decrypt(const QString& hex);

    const nlohmann::ordered_json& mPreferences() const { return store_; }
    // The file Load located (also when it does not exist yet); empty before Load.
    QString fileName() const { return mPreferencesFile; }

private:
    void scheduleSave();

    QString mAppName;
    QString mPreferencesFile;
    nlohmann::ordered_json store_ = nlohmann::ordered_json::object();
    // A child of the application, which deletes it if the store outlives it (the module-wide one at exit).
    QPointer<QTimer> saveTimer_;
};

// Replaces the module-wide store with a new, empty one for appName; the old one is dropped unsaved.
void Initialize(const QString& appName);
// The module-wide store (an unloaded "quorvel-console" store if Initialize has not run).
Prefs& Preferences();

}  // namespace PreferencesModule
