#include "update/UpdateInformation.h"

#include "update/HTTPSocketAsync.h"
#include "update/UpdaterLocale.h"
#include "update/Versions.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

namespace Updater {

namespace {

[[noreturn]] void typeMismatch(const QString& key) {
    throw UpdaterException(QStringLiteral("Type mismatch: ") + key, QStringLiteral("Updater.JSONToProperties"));
}

// The feed's scalar members, applied to properties of the same name. Objects, arrays and nulls leave
// the property as it was; a value the property cannot take fails the whole record.
void readText(const QJsonObject& data, const char* key, QString& target) {
    const QJsonValue v = data.value(QLatin1String(key));
    if (v.isString()) target = v.toString();
    else if (v.isDouble()) target = QString::number(v.toDouble(), 'g', 17);
    else if (v.isBool()) typeMismatch(QLatin1String(key));
}

void readBool(const QJsonObject& data, const char* key, bool& target) {
    const QJsonValue v = data.value(QLatin1String(key));
    if (v.isBool()) target = v.toBool();
    else if (v.isString() || v.isDouble()) typeMismatch(QLatin1String(key));
}

void readInt(const QJsonObject& data, const char* key, qint64& target) {
    const QJsonValue v = data.value(QLatin1String(key));
    if (v.isDouble()) {
        // Only a number inside the 64-bit range converts; anything else is no integer.
        const double d = v.toDouble();
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) typeMismatch(QLatin1String(key));
        target = qint64(d);
    } else if (v.isString() || v.isBool()) typeMismatch(QLatin1String(key));
}

bool isBlank(const QString& s) { return s.trimmed().isEmpty(); }

QString noInfoHTML() {
    static const QString html = QStringLiteral("<b>") + UpdaterLocale::kNoUpdateInfoMessage() + QStringLiteral("</b>");
    return html;
}

}  // namespace

// ---- binary entry ---------------------------------------------------------------------------------------

BinaryInformation::BinaryInformation(bool executableNameRequired) : IsExecutableNameRequired(executableNameRequired) {}

BinaryInformation::BinaryInformation(bool executableNameRequired, const QJsonObject& data)
    : BinaryInformation(executableNameRequired) {
    readText(data, "ExecutableName", ExecutableName);
    readText(data, "Hash", Hash);
    readBool(data, "IsExecutableNameRequired", IsExecutableNameRequired);
    readText(data, "URL", URL);
    readText(data, "mInvalidReason", mInvalidReason);
}

QString BinaryInformation::FileName() const {
    if (URL.isEmpty()) return QString();
    const QString last = URL.mid(URL.lastIndexOf(QLatin1Char('/')) + 1);
    return QUrl::fromPercentEncoding(last.toUtf8());
}

bool BinaryInformation::IsValid() {
    mInvalidReason.clear();
    if (isBlank(Hash)) mInvalidReason = UpdaterLocale::kMissingReason() + QStringLiteral(" Hash");
    else if (isBlank(URL)) mInvalidReason = UpdaterLocale::kMissingReason() + QStringLiteral(" URL");
    else if (IsExecutableNameRequired && isBlank(ExecutableName))
        mInvalidReason = UpdaterLocale::kMissingReason() + QStringLiteral(" Executable Name");
    return mInvalidReason.isEmpty();
}

QJsonObject BinaryInformation::ToJSON() const {
    QJsonObject o;
    o.insert(QStringLiteral("Hash"), Hash);
    o.insert(QStringLiteral("URL"), URL);
    if (!ExecutableName.isEmpty()) o.insert(QStringLiteral("ExecutableName"), ExecutableName);
    return o;
}

// ---- update item ----------------------------------------------------------------------------------------

UpdateInformation::UpdateInformation() = default;

UpdateInformation::UpdateInformation(const QJsonObject& data) {
    readText(data, "AppName", AppName);
    readText(data, "ImageURL", ImageURL);
    readInt(data, "ImageScale", ImageScale);
    readText(data, "MinimumRequiredVersion", MinimumRequiredVersion);
    if (data.contains(QLatin1String("ReleaseNotes"))) {
        QString notes;
        readText(data, "ReleaseNotes", notes);
        if (data.value(QLatin1String("ReleaseNotes")).isString() || data.value(QLatin1String("ReleaseNotes")).isDouble())
            setReleaseNotes(notes);
    }
    readBool(data, "RequiresPayment", RequiresPayment);
    readBool(data, "UseTransparency", UseTransparency);
    readText(data, "Version", Version);
    readText(data, "mInvalidReason", mInvalidReason);
    for (const QString& name : BinaryNames()) {
        if (!data.contains(name)) continue;
        const QJsonValue v = data.value(name);
        if (!v.isObject()) typeMismatch(name);
        mBinaries.insert(name, std::make_shared<BinaryInformation>(BinaryNeedsExecutableName(name), v.toObject()));
    }
}

UpdateInformation::~UpdateInformation() {
    for (HTTPSocketAsync* socket : {ImageSocket, ReleaseNotesSocket}) {
        if (!socket) continue;
        socket->disconnect(this);
        socket->Disconnect();
    }
}

void UpdateInformation::setReleaseNotes(const QString& notes) {
    mReleaseNotesFromURL.clear();
    static const QRegularExpression rxURLSplitter(QStringLiteral(
        R"((?mi-Us)\A\x20*(?|(?:(http[^\s]+)\x20*\R)|(?:<!--\s*(http[^\s]*)\s*-->))([\s\S]*))"));
    QString store = notes;
    const QRegularExpressionMatch m = rxURLSplitter.match(notes);
    if (m.hasMatch()) {
        const QString address = m.captured(1).trimmed();
        store = m.captured(2).trimmed();
        if (!ReleaseNotesSocket) {
            ReleaseNotesSocket = new HTTPSocketAsync(this);
            connect(ReleaseNotesSocket, &HTTPSocketAsync::PageReceived, this,
                    &UpdateInformation::ReleaseNotesSocket_PageReceived);
        }
        ReleaseNotesSocket->Get(address);
    }
    if (isBlank(store)) store = noInfoHTML();
    mReleaseNotes = store;
}

void UpdateInformation::ReleaseNotesSocket_PageReceived(const QString&, int status, const QByteArray& content) {
    if (status == 404 || QString::fromUtf8(content).trimmed().isEmpty()) return;
    static const QRegularExpression rxCharSetFinder(QStringLiteral(R"(<meta charset *= *["']([^"']+))"));
    QString text;
    const QRegularExpressionMatch m = rxCharSetFinder.match(QString::fromLatin1(content));
    std::optional<QStringConverter::Encoding> encoding;
    if (m.hasMatch()) encoding = QStringConverter::encodingForName(m.captured(1).trimmed().toLatin1().constData());
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    text = decoder.decode(content);
    if (text.trimmed().isEmpty()) return;
    mReleaseNotesFromURL = text;
    emit ReleaseNotesReceived(this);
}

QString UpdateInformation::DisplayReleaseNotes() const {
    return mReleaseNotesFromURL.isEmpty() ? mReleaseNotes : mReleaseNotesFromURL;
}

QImage UpdateInformation::Image() {
    if (!mImage.isNull()) return mImage;
    const QString url = ImageURL.trimmed();
    if (url.isEmpty()) return QImage();
    if (!ImageSocket) {
        ImageSocket = new HTTPSocketAsync(this);
        connect(ImageSocket, &HTTPSocketAsync::PageReceived, this, &UpdateInformation::ImageSocket_PageReceived);
    }
    ImageSocket->Get(url);
    return QImage();
}

void UpdateInformation::ImageSocket_PageReceived(const QString&, int status, const QByteArray& content) {
    if (status == 404 || content.isEmpty()) return;
    QImage picture = QImage::fromData(content);
    if (picture.isNull()) return;
    if (ImageScale > 1) picture.setDevicePixelRatio(double(ImageScale));
    mImage = picture;
    emit ImageReceived(this);
}

QStringList UpdateInformation::BinaryNames() {
    return {QStringLiteral("MacBinary"), QStringLiteral("WindowsBinary"), QStringLiteral("LinuxBinary"),
            QStringLiteral("WindowsBinary64bit"), QStringLiteral("LinuxBinary64bit")};
}

bool UpdateInformation::BinaryNeedsExecutableName(const QString& name) {
    return !name.left(3).startsWith(QLatin1String("mac"), Qt::CaseInsensitive);
}

std::shared_ptr<BinaryInformation> UpdateInformation::FetchBinary(const QString& name) {
    auto it = mBinaries.find(name);
    if (it != mBinaries.end()) return *it;
    auto entry = std::make_shared<BinaryInformation>(BinaryNeedsExecutableName(name));
    mBinaries.insert(name, entry);
    return entry;
}

void UpdateInformation::RemoveBinary(const QString& name) { mBinaries.remove(name); }

std::shared_ptr<BinaryInformation> UpdateInformation::PlatformBinarySameBitness() const {
#if defined(Q_OS_MACOS)
    return mBinaries.value(QStringLiteral("MacBinary"));
#elif defined(Q_OS_WIN)
    return mBinaries.value(QStringLiteral("WindowsBinary64bit"));
#else
    return mBinaries.value(QStringLiteral("LinuxBinary64bit"));
#endif
}

int UpdateInformation::StageCode() const {
    static const QRegularExpression rx(QStringLiteral("[dab]"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = rx.match(Version);
    if (!m.hasMatch()) return 3;
    const QChar c = m.captured(0).at(0).toLower();
    return c == QLatin1Char('d') ? 0 : c == QLatin1Char('a') ? 1 : 2;
}

double UpdateInformation::VersionAsDouble() const { return VersionToDouble(Version); }

bool UpdateInformation::IsValid() {
    static const QRegularExpression rxVersion(
        QStringLiteral(R"((?mi-Us)\A\d+(\.\d+){0,2}(?:[dab]\d+|\x20\(\d+\))?\z)"));
    mInvalidReason.clear();
    if (!rxVersion.match(Version).hasMatch()) {
        mInvalidReason = UpdaterLocale::kVersionMustBeInFormReason(QStringLiteral("en")) +
                         QStringLiteral(": 1, 1.2, 1.2.3, 1.2d4, 1.2a4, 1.2b4, 1.2.4b4, 1.3.4 (232), etc.");
        return false;
    }
    if (isBlank(AppName)) {
        mInvalidReason = UpdaterLocale::kMissingAppNameReason(QStringLiteral("en"));
        return false;
    }
    for (const QString& name : BinaryNames()) {
        auto it = mBinaries.find(name);
        if (it == mBinaries.end() || (*it)->IsValid()) continue;
        const QString prefix = name.left(3).toLower();
        const QString label = prefix == QLatin1String("mac")   ? QStringLiteral("Mac")
                              : prefix == QLatin1String("win") ? QStringLiteral("Windows")
                                                               : QStringLiteral("Linux");
        mInvalidReason = label + QLatin1Char(' ') + UpdaterLocale::kBinaryInfoInvalidReason(QStringLiteral("en")) +
                         QStringLiteral(": ") + (*it)->InvalidReason();
        return false;
    }
    return true;
}

namespace {
[[noreturn]] void unknownProperty(const QString& name) {
    throw UpdaterException(QStringLiteral("Key not found: ") + name, QStringLiteral("Updater.UpdateInformation.GetByName"));
}
bool toFlag(const QVariant& value) {
    if (value.typeId() == QMetaType::QString) return value.toString().compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
    return value.toBool();
}
}  // namespace

QVariant UpdateInformation::GetByName(const QString& name) {
    if (name == QLatin1String("AppName")) return AppName;
    if (name == QLatin1String("Version")) return Version;
    if (name == QLatin1String("MinimumRequiredVersion")) return MinimumRequiredVersion;
    if (name == QLatin1String("ImageURL")) return ImageURL;
    if (name == QLatin1String("ImageScale")) return ImageScale;
    if (name == QLatin1String("UseTransparency")) return UseTransparency;
    if (name == QLatin1String("RequiresPayment")) return RequiresPayment;
    if (name == QLatin1String("ReleaseNotes")) return mReleaseNotes;
    if (name == QLatin1String("ReleaseNotesFromURL")) return mReleaseNotesFromURL;
    if (name == QLatin1String("DisplayReleaseNotes")) return DisplayReleaseNotes();
    if (name == QLatin1String("Image")) return Image();
    if (name == QLatin1String("StageCode")) return StageCode();
    if (name == QLatin1String("VersionAsDouble")) return VersionAsDouble();
    if (name == QLatin1String("IsValid")) return IsValid();
    unknownProperty(name);
}

void UpdateInformation::SetByName(const QString& name, const QVariant& value) {
    if (name == QLatin1String("AppName")) AppName = value.toString();
    else if (name == QLatin1String("Version")) Version = value.toString();
    else if (name == QLatin1String("MinimumRequiredVersion")) MinimumRequiredVersion = value.toString();
    else if (name == QLatin1String("ImageURL")) ImageURL = value.toString();
    else if (name == QLatin1String("ImageScale")) ImageScale = value.toLongLong();
    else if (name == QLatin1String("UseTransparency")) UseTransparency = toFlag(value);
    else if (name == QLatin1String("RequiresPayment")) RequiresPayment = toFlag(value);
    else if (name == QLatin1String("ReleaseNotes")) setReleaseNotes(value.toString());
    else unknownProperty(name);
}

std::unique_ptr<UpdateInformation> UpdateInformation::Clone() const {
    auto copy = std::make_unique<UpdateInformation>();
    copy->AppName = AppName;
    copy->Version = Version;
    copy->MinimumRequiredVersion = MinimumRequiredVersion;
    copy->ImageURL = ImageURL;
    copy->ImageScale = ImageScale;
    copy->UseTransparency = UseTransparency;
    copy->RequiresPayment = RequiresPayment;
    copy->mReleaseNotes = mReleaseNotes;
    copy->mReleaseNotesFromURL = mReleaseNotesFromURL;
    copy->mImage = mImage.copy();
    copy->mInvalidReason = mInvalidReason;
    for (auto it = mBinaries.begin(); it != mBinaries.end(); ++it)
        copy->mBinaries.insert(it.key(), std::make_shared<BinaryInformation>(*it.value()));
    return copy;
}

QJsonObject UpdateInformation::ToJSON() const {
    QJsonObject o;
    o.insert(QStringLiteral("AppName"), AppName);
    o.insert(QStringLiteral("ImageScale"), double(ImageScale));
    o.insert(QStringLiteral("ImageURL"), ImageURL);
    o.insert(QStringLiteral("MinimumRequiredVersion"), MinimumRequiredVersion);
    o.insert(QStringLiteral("ReleaseNotes"), mReleaseNotes);
    o.insert(QStringLiteral("RequiresPayment"), RequiresPayment);
    o.insert(QStringLiteral("UseTransparency"), UseTransparency);
    o.insert(QStringLiteral("Version"), Version);
    for (const QString& name : BinaryNames())
        if (mBinaries.contains(name)) o.insert(name, mBinaries.value(name)->ToJSON());
    return o;
}

}  // namespace Updater
