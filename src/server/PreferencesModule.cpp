#include "server/PreferencesModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <sys/stat.h>

#include <array>
#include <utility>

namespace PreferencesModule {

using Json = nlohmann::ordered_json;

PreferenceNotFoundException::PreferenceNotFoundException(const QString& key)
    : std::runtime_error(("Preference value '" + key + "' does not exist.").toStdString()), key_(key) {}

namespace Cipher {

QByteArray transform(const QByteArray& bytes, const QByteArray& key) {
    if (key.isEmpty()) return bytes;
    std::array<quint8, 256> S{};
    std::array<quint8, 256> K{};
    for (int n = 0; n < 256; ++n) {
        K[n] = quint8(key[n % key.size()]);
        S[n] = quint8(n);
    }
    int j = 0;
    for (int i = 0; i < 256; ++i) {
        j = (j + S[i] + K[i]) % 256;
        std::swap(S[i], S[j]);
    }
    QByteArray out(bytes.size(), Qt::Uninitialized);
    int i = 0;
    j = 0;
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        i = (i + 1) % 256;
        j = (j + S[i]) % 256;
        const quint8 a = S[i];
        const int t = (S[i] + S[j]) % 256;
        std::swap(S[i], S[j]);
        out[n] = char(quint8(bytes[n]) ^ S[t] ^ a);
    }
    return out;
}

QByteArray buildKey() { return QByteArrayLiteral(QC_PREFS_KEY); }

}  // namespace Cipher

namespace {

// Strict reading of the file's hex: anything but pairs of hex digits is a damaged file.
bool isHex(const QByteArray& text) {
    if (text.size() % 2 != 0) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

QVariant toVariant(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return {};
        case Json::value_t::boolean: return value.get<bool>();
        case Json::value_t::string: return QString::fromStdString(value.get<std::string>());
        case Json::value_t::number_integer: return qlonglong(value.get<qint64>());
        case Json::value_t::number_unsigned: return qulonglong(value.get<quint64>());
        case Json::value_t::number_float: return value.get<double>();
        default: return QString::fromStdString(value.dump());
    }
}

Json toJson(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return nullptr;
    switch (value.typeId()) {
        case QMetaType::Bool: return value.toBool();
        case QMetaType::Int:
        case QMetaType::LongLong: return value.toLongLong();
        case QMetaType::UInt:
        case QMetaType::ULongLong: return value.toULongLong();
        case QMetaType::Double:
        case QMetaType::Float: return value.toDouble();
        default: return value.toString().toStdString();
    }
}

// Creates the folder owner-only when it is missing; an existing folder is left as it is.
bool ensureFolder(const QString& folder) {
    if (QDir(folder).exists()) return true;
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(parent)) return false;
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) return QDir(folder).exists();
    return true;
}

// The store is one object of plain values; nothing it holds nests deeper than this. A deeper file is
// refused before parsing, so neither the parser nor a later copy or write recurses on untrusted depth.
constexpr int kMaxDepth = 16;

// True when no array or object of the text nests deeper than kMaxDepth; brackets inside strings do
// not count.
bool withinDepth(const QByteArray& text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxDepth) return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

// Removes what interrupted saves left behind: temporary files named after the preferences file plus
// a dot and six letters or digits. Only one console runs per data folder, so none of them is in use.
void removeStaleSaves(const QString& folder, const QString& fileName) {
    const QRegularExpression pattern(QStringLiteral("^%1\\.[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(fileName)));
    QDir dir(folder);
    for (const QFileInfo& entry : dir.entryInfoList({fileName + QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System)) {
        if (pattern.match(entry.fileName()).hasMatch() && !entry.isSymLink()) QFile::remove(entry.absoluteFilePath());
    }
}

// Keeps a damaged file for inspection and out of the way of the next save.
void moveAside(const QString& file) {
    const QString bad = file + QStringLiteral(".bad");
    QFile::remove(bad);
    if (!QFile::rename(file, bad)) QFile::remove(file);
}

}  // namespace

Prefs::Prefs(const QString& appName) : mAppName(appName) {}

Prefs::~Prefs() { delete saveTimer_.data(); }

QString Prefs::Encrypt(const QString& text) {
    return QString::fromLatin1(Cipher::transform(text.toUtf8(), Cipher::buildKey()).toHex());
}

QString Prefs::Decrypt(const QString& hex) {
    return QString::fromUtf8(Cipher::transform(QByteArray::fromHex(hex.toLatin1()), Cipher::buildKey()));
}

bool Prefs::Load() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString folder = base + QLatin1Char('/') + mAppName;
    ensureFolder(folder);
    const QString fileName = mAppName + QStringLiteral(".pref");
    mPreferencesFile = folder + QLatin1Char('/') + fileName;
    removeStaleSaves(folder, fileName);
    if (!QFileInfo::exists(mPreferencesFile)) return false;

    QFile file(mPreferencesFile);
    if (!file.open(QIODevice::ReadOnly)) {
        moveAside(mPreferencesFile);
        return false;
    }
    const QByteArray hex = file.readAll().trimmed();
    const bool readFailed = file.error() != QFileDevice::NoError;
    file.close();
    if (readFailed || !isHex(hex)) {
        moveAside(mPreferencesFile);
        return false;
    }
    const QByteArray text = Cipher::transform(QByteArray::fromHex(hex), Cipher::buildKey());
    if (text.trimmed().isEmpty()) return true;
    if (!withinDepth(text)) {
        moveAside(mPreferencesFile);
        return false;
    }
    Json parsed = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        moveAside(mPreferencesFile);
        return false;
    }
    store_ = std::move(parsed);
    return true;
}

bool Prefs::Save() {
    if (saveTimer_) saveTimer_->stop();
    if (mPreferencesFile.isEmpty()) return false;
    QByteArray hex;
    try {
        hex = Cipher::transform(QByteArray::fromStdString(store_.dump(2)), Cipher::buildKey()).toHex();
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    if (!ensureFolder(QFileInfo(mPreferencesFile).absolutePath())) return false;
    QSaveFile file(mPreferencesFile);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(hex) != hex.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QVariant Prefs::Get(const QString& key) const {
    const std::string name = key.toStdString();
    const auto it = store_.find(name);
    if (it == store_.end()) throw PreferenceNotFoundException(key);
    return toVariant(*it);
}

void Prefs::Set(const QString& key, const QVariant& value) {
    Json& slot = store_[key.toStdString()];
    Json next = toJson(value);
    if (slot == next && !slot.is_null()) return;
    slot = std::move(next);
    scheduleSave();
}

void Prefs::scheduleSave() {
    if (mPreferencesFile.isEmpty()) return;  // nowhere to save before Load
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return;
    if (!saveTimer_) {
        saveTimer_ = new QTimer(app);
        saveTimer_->setSingleShot(true);
        saveTimer_->setInterval(1000);
        QObject::connect(saveTimer_.data(), &QTimer::timeout, [this] { Save(); });
    }
    // Not restarted while pending: a stream of changes still saves once a second.
    if (!saveTimer_->isActive()) saveTimer_->start();
}

namespace {
std::unique_ptr<Prefs>& moduleStore() {
    static std::unique_ptr<Prefs> store;
    return store;
}
}  // namespace

void Initialize(const QString& appName) { moduleStore() = std::make_unique<Prefs>(appName); }

Prefs& Preferences() {
    if (!moduleStore()) Initialize(QStringLiteral("quorvel-console"));
    return *moduleStore();
}

}  // namespace PreferencesModule
