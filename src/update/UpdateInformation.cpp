/*
 * Holds one feed item and its per-platform binary entries, built from a JSON object and checked by
 * IsInvalid before use. Each class exposes a static member table listing stored and computed
 * fields by name. GetByName, SetByName and the base-class JSON and copy helpers work through that
 * table, and CloneRecord copies through it too. Release notes may name an address and the item may
 * name a picture; both are fetched later on size-limited async sockets. Their arrival, or a
 * refusal for size, is announced by ReleaseNotesReceived or ImageReceived, after which
 * DisplayReleaseNotes and Image return the new content.
 */
#include "update/UpdateInformation.h"

#include "update/HTTPSocketAsync.h"
#include "update/UpdateChecker.h"
#include "update/UpdaterLocale.h"
#include "update/Versions.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

namespace Updater {

namespace {

bool isBlank(const QString& s) { return s.trimmed().isEmpty(); }

QString noInfoHTML() {
    // Built once on first use from the localized message, then shared by every item.
    static const QString html = QStringLiteral("<b>") + UpdaterLocale::kNoUpdateInfoMessage() + QStringLiteral("</b>");
    return html;
}

// What was left out for its size, as a paragraph of the notes.
QString tooLargeNotice(const QString& what) {
    // The "%1" in the given sentence becomes the size text of the same limit the sockets use.
    return QStringLiteral("<p><i>") + what.arg(HTTPSocketAsync::sizeText(UpdateChecker::kMaxFeedBytes)) +
           QStringLiteral("</i></p>");
}

[[noreturn]] void unknownProperty(const QString& name) {
    throw UpdaterException(QStringLiteral("Key not found: ") + name, QStringLiteral("Updater.UpdateInformation.GetByName"));
}

// Linear search by exact name. Non-public members are invisible here, so GetByName and SetByName
// reject them like unknown names.
const Member* publicMember(const MemberTable& table, const QString& name) {
    for (const Member& m : table)
        if (m.isPublic && m.name == name) return &m;
    return nullptr;
}

}  // namespace

// ---- binary entry ---------------------------------------------------------------------------------------

BinaryInformation::BinaryInformation(bool executableNameRequired) : IsExecutableNameRequired(executableNameRequired) {}

// Delegating first fixes IsExecutableNameRequired before the JSON fields are applied through the
// member table.
BinaryInformation::BinaryInformation(bool executableNameRequired, const QJsonObject& data)
    : BinaryInformation(executableNameRequired) {
    JSONToProperties(data, *this);
}

BinaryInformation::BinaryInformation(const Information& source) { CopyFrom(source); }

const MemberTable& BinaryInformation::Members() const {
    // Built once per process: the base members first, then this class's own stored and computed
    // entries.
    static const MemberTable table = [] {
        MemberTable t = BaseMembers();
        t << StoredMember("ExecutableName", &BinaryInformation::ExecutableName)
          << ComputedMember<BinaryInformation>("FileName", Member::Kind::Text,
                                               [](BinaryInformation& b) { return QVariant(b.FileName()); })
          << StoredMember("Hash", &BinaryInformation::Hash)
          << StoredMember("IsExecutableNameRequired", &BinaryInformation::IsExecutableNameRequired, false)
          << StoredMember("URL", &BinaryInformation::URL);
        return t;
    }();
    return table;
}

InformationPtr BinaryInformation::CloneRecord() const {
    return std::make_shared<BinaryInformation>(static_cast<const Information&>(*this));
}

// Takes the text after the last '/' and percent-decodes it, so ".../My%20App.zip" gives "My
// App.zip". A URL with no '/' is returned whole, decoded.
QString BinaryInformation::FileName() const {
    if (URL.isEmpty()) return QString();
    const QString last = URL.mid(URL.lastIndexOf(QLatin1Char('/')) + 1);
    return QUrl::fromPercentEncoding(last.toUtf8());
}

// Only the first missing field is reported, in the order Hash, URL, executable name. The result is
// true whenever reason ends up non-empty.
bool BinaryInformation::IsInvalid(QString& reason) {
    if (isBlank(Hash)) reason = UpdaterLocale::kMissingReason() + QStringLiteral(" Hash");
    else if (isBlank(URL)) reason = UpdaterLocale::kMissingReason() + QStringLiteral(" URL");
    else if (IsExecutableNameRequired && isBlank(ExecutableName))
        reason = UpdaterLocale::kMissingReason() + QStringLiteral(" Executable Name");
    return !reason.isEmpty();
}

// ExecutableName is written only when set, and IsExecutableNameRequired is not written. On
// reading, it comes from the binary's key instead.
QJsonObject BinaryInformation::ToJSON() const {
    QJsonObject o;
    o.insert(QStringLiteral("Hash"), Hash);
    o.insert(QStringLiteral("URL"), URL);
    if (!ExecutableName.isEmpty()) o.insert(QStringLiteral("ExecutableName"), ExecutableName);
    return o;
}

// ---- update item ----------------------------------------------------------------------------------------

UpdateInformation::UpdateInformation() = default;

// Only the five known binary keys are read. A present key holding anything but an object throws
// for the whole item, and the executable-name requirement comes from the key name.
UpdateInformation::UpdateInformation(const QJsonObject& data) {
    JSONToProperties(data, *this);
    for (const QString& name : BinaryNames()) {
        if (!data.contains(name)) continue;
        const QJsonValue v = data.value(name);
        if (!v.isObject())
            throw UpdaterException(QStringLiteral("Type mismatch: ") + name, QStringLiteral("Updater.UpdateInformation"));
        mBinaries.insert(name, std::make_shared<BinaryInformation>(BinaryNeedsExecutableName(name), v.toObject()));
    }
}

UpdateInformation::UpdateInformation(const Information& source) { CopyFrom(source); }

const MemberTable& UpdateInformation::Members() const {
    using U = UpdateInformation;
    using K = Member::Kind;
    static const MemberTable table = [] {
        MemberTable t = BaseMembers();
        // The binary entries are stored; only their form changes on the way through the table.
        Member binaries = ComputedMember<U>(
            "mBinaries", K::Dictionary, [](U& u) { return QVariant::fromValue(u.binariesDictionary()); },
            [](U& u, const QVariant& v) { u.setBinariesDictionary(v.value<InformationDictionary>()); }, false);
        // Marked as not computed so the generic copy and JSON code treat the binaries as stored
        // data, even though access goes through the dictionary form.
        binaries.computed = false;
        t << StoredMember("AppName", &U::AppName)
          << ComputedMember<U>("DisplayReleaseNotes", K::Text, [](U& u) { return QVariant(u.DisplayReleaseNotes()); })
          << ComputedMember<U>("Image", K::Picture, [](U& u) { return QVariant::fromValue(u.Image()); })
          << StoredMember("ImageScale", &U::ImageScale) << StoredMember("ImageURL", &U::ImageURL) << binaries
          << StoredMember("mImage", &U::mImage, false)
          << StoredMember("MinimumRequiredVersion", &U::MinimumRequiredVersion)
          << StoredMember("mReleaseNotes", &U::mReleaseNotes, false)
          << StoredMember("mReleaseNotesFromURL", &U::mReleaseNotesFromURL, false)
          << ComputedMember<U>(
                 "ReleaseNotes", K::Text, [](U& u) { return QVariant(u.ReleaseNotes()); },
                 [](U& u, const QVariant& v) { u.setReleaseNotes(v.toString()); })
          << ComputedMember<U>("ReleaseNotesFromURL", K::Text, [](U& u) { return QVariant(u.ReleaseNotesFromURL()); })
          << StoredMember("RequiresPayment", &U::RequiresPayment)
          << ComputedMember<U>("StageCode", K::Integer, [](U& u) { return QVariant(qint64(u.StageCode())); })
          << StoredMember("UseTransparency", &U::UseTransparency) << StoredMember("Version", &U::Version)
          << ComputedMember<U>("VersionAsDouble", K::Double, [](U& u) { return QVariant(u.VersionAsDouble()); });
        return t;
    }();
    return table;
}

InformationPtr UpdateInformation::CloneRecord() const {
    return std::make_shared<UpdateInformation>(static_cast<const Information&>(*this));
}

std::unique_ptr<UpdateInformation> UpdateInformation::Clone() const {
    return std::make_unique<UpdateInformation>(static_cast<const Information&>(*this));
}

// QHash order is arbitrary, so the names are sorted to give copies and dictionaries a stable
// order.
InformationDictionary UpdateInformation::binariesDictionary() const {
    QStringList names = mBinaries.keys();
    names.sort();
    InformationDictionary entries;
    for (const QString& name : names) entries.append({name, QVariant::fromValue(InformationPtr(mBinaries.value(name)))});
    return entries;
}

// Builds into a local map and assigns only at the end, so a wrong entry type throws and leaves the
// existing binaries untouched.
void UpdateInformation::setBinariesDictionary(const InformationDictionary& entries) {
    QHash<QString, std::shared_ptr<BinaryInformation>> binaries;
    for (const auto& [name, value] : entries) {
        auto entry = std::dynamic_pointer_cast<BinaryInformation>(value.value<InformationPtr>());
        if (!entry)
            throw UpdaterException(QStringLiteral("Type mismatch: mBinaries"), QStringLiteral("Updater.UpdateInformation"));
        binaries.insert(name, entry);
    }
    mBinaries = binaries;
}

// Disconnects before stopping each socket so that no late reply reaches a half-destroyed item.
UpdateInformation::~UpdateInformation() {
    for (HTTPSocketAsync* socket : {ImageSocket, ReleaseNotesSocket}) {
        if (!socket) continue;
        socket->disconnect(this);
        socket->Disconnect();
    }
}

void UpdateInformation::setReleaseNotes(const QString& notes) {
    // Any fetched notes and size flag belong to the previous text, so both are reset before new
    // notes are stored.
    mReleaseNotesFromURL.clear();
    mReleaseNotesTooLarge = false;
    static const QRegularExpression rxURLSplitter(QStringLiteral(
        R"((?mi-Us)\A\x20*(?|(?:(http[^\s]+)\x20*\R)|(?:<!--\s*(http[^\s]*)\s*-->))([\s\S]*))"));
    QString store = notes;
    const QRegularExpressionMatch m = rxURLSplitter.match(notes);
    if (m.hasMatch()) {
        const QString address = m.captured(1).trimmed();
        store = m.captured(2).trimmed();
        // The socket is created once and reused if the notes are set again with another address.
        if (!ReleaseNotesSocket) {
            ReleaseNotesSocket = new HTTPSocketAsync(this);
            ReleaseNotesSocket->setSizeLimit(UpdateChecker::kMaxFeedBytes);
            connect(ReleaseNotesSocket, &HTTPSocketAsync::PageReceived, this,
                    &UpdateInformation::ReleaseNotesSocket_PageReceived);
            connect(ReleaseNotesSocket, &HTTPSocketAsync::Error, this, &UpdateInformation::ReleaseNotesSocket_Error);
        }
        ReleaseNotesSocket->Get(address);
    }
    // Notes that are blank, including notes that held only an address, show the localized "no
    // information" text until a download replaces them.
    if (isBlank(store)) store = noInfoHTML();
    mReleaseNotes = store;
}

void UpdateInformation::ReleaseNotesSocket_PageReceived(const QString&, int status, const QByteArray& content) {
    // A 404 or a blank body keeps the stored notes without announcing anything.
    if (status == 404 || QString::fromUtf8(content).trimmed().isEmpty()) return;
    static const QRegularExpression rxCharSetFinder(QStringLiteral(R"(<meta charset *= *["']([^"']+))"));
    QString text;
    const QRegularExpressionMatch m = rxCharSetFinder.match(QString::fromLatin1(content));
    std::optional<QStringConverter::Encoding> encoding;
    // The meta charset is searched in a Latin-1 view of the bytes. An unknown name yields no
    // encoding, and UTF-8 is used, as with no tag.
    if (m.hasMatch()) encoding = QStringConverter::encodingForName(m.captured(1).trimmed().toLatin1().constData());
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    text = decoder.decode(content);
    if (text.trimmed().isEmpty()) return;
    mReleaseNotesFromURL = text;
    emit ReleaseNotesReceived(this);
}

// A transport failure leaves the stored notes; only a refusal for the size is told.
void UpdateInformation::ReleaseNotesSocket_Error(const QString&, int errorNumber) {
    if (errorNumber != HTTPSocketAsync::kTooLarge) return;
    mReleaseNotesTooLarge = true;
    emit ReleaseNotesReceived(this);
}

QString UpdateInformation::DisplayReleaseNotes() const {
    // Downloaded notes win over the stored text. The size notices are added on every call rather
    // than stored.
    QString notes = mReleaseNotesFromURL.isEmpty() ? mReleaseNotes : mReleaseNotesFromURL;
    if (mReleaseNotesTooLarge)
        notes.prepend(tooLargeNotice(QStringLiteral("The release notes were not loaded: they are larger than %1.")));
    // The picture notice appears only while ImageURL still names the refused address.
    if (!mImageTooLargeURL.isEmpty() && mImageTooLargeURL == ImageURL.trimmed())
        notes += tooLargeNotice(QStringLiteral("The picture was not loaded: it is larger than %1."));
    return notes;
}

// Returns the cached picture, or a null image while a download is started. Callers get the picture
// after ImageReceived. Each call made before the picture arrives issues another Get, and an
// address refused for size is never requested again.
QImage UpdateInformation::Image() {
    if (!mImage.isNull()) return mImage;
    const QString url = ImageURL.trimmed();
    if (url.isEmpty() || url == mImageTooLargeURL) return QImage();
    if (!ImageSocket) {
        ImageSocket = new HTTPSocketAsync(this);
        ImageSocket->setSizeLimit(UpdateChecker::kMaxFeedBytes);
        connect(ImageSocket, &HTTPSocketAsync::PageReceived, this, &UpdateInformation::ImageSocket_PageReceived);
        connect(ImageSocket, &HTTPSocketAsync::Error, this, &UpdateInformation::ImageSocket_Error);
    }
    ImageSocket->Get(url);
    return QImage();
}

// Told through the notes, which the window shows again.
void UpdateInformation::ImageSocket_Error(const QString&, int errorNumber) {
    if (errorNumber != HTTPSocketAsync::kTooLarge) return;
    // Remembering the address stops Image from requesting it again and lets DisplayReleaseNotes
    // add its notice.
    mImageTooLargeURL = ImageURL.trimmed();
    emit ReleaseNotesReceived(this);
}

void UpdateInformation::ImageSocket_PageReceived(const QString&, int status, const QByteArray& content) {
    if (status == 404 || content.isEmpty()) return;
    QImage picture = QImage::fromData(content);
    if (picture.isNull()) return;
    // A scale above 1 makes the picture draw smaller in logical pixels: with scale 2, a
    // 400-pixel-wide image lays out as 200.
    if (ImageScale > 1) picture.setDevicePixelRatio(double(ImageScale));
    mImage = picture;
    emit ImageReceived(this);
}

// Fixed key order, which IsInvalid and ToJSON follow.
QStringList UpdateInformation::BinaryNames() {
    return {QStringLiteral("MacBinary"), QStringLiteral("WindowsBinary"), QStringLiteral("LinuxBinary"),
            QStringLiteral("WindowsBinary64bit"), QStringLiteral("LinuxBinary64bit")};
}

bool UpdateInformation::BinaryNeedsExecutableName(const QString& name) {
    // Only keys starting with "mac" in any case skip the executable name. Every other key requires
    // one.
    return !name.left(3).startsWith(QLatin1String("mac"), Qt::CaseInsensitive);
}

// Creates and stores an empty entry when none exists, so the caller always gets an entry it can
// fill in.
std::shared_ptr<BinaryInformation> UpdateInformation::FetchBinary(const QString& name) {
    auto it = mBinaries.find(name);
    if (it != mBinaries.end()) return *it;
    auto entry = std::make_shared<BinaryInformation>(BinaryNeedsExecutableName(name));
    mBinaries.insert(name, entry);
    return entry;
}

void UpdateInformation::RemoveBinary(const QString& name) { mBinaries.remove(name); }

// Returns a null pointer when the item has no entry for the platform the program was built for.
// The checker skips such items.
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
    // Only the first d, a or b anywhere in Version counts, in either case. "1.2b4" gives 2, and a
    // version with none of these letters is final (3).
    static const QRegularExpression rx(QStringLiteral("[dab]"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = rx.match(Version);
    if (!m.hasMatch()) return 3;
    const QChar c = m.captured(0).at(0).toLower();
    return c == QLatin1Char('d') ? 0 : c == QLatin1Char('a') ? 1 : 2;
}

double UpdateInformation::VersionAsDouble() const { return VersionToDouble(Version); }

bool UpdateInformation::IsInvalid(QString& reason) {
    static const QRegularExpression rxVersion(
        QStringLiteral(R"((?mi-Us)\A\d+(\.\d+){0,2}(?:[dab]\d+|\x20\(\d+\))?\z)"));
    if (!rxVersion.match(Version).hasMatch()) {
        reason = UpdaterLocale::kVersionMustBeInFormReason(QStringLiteral("en")) +
                 QStringLiteral(": 1, 1.2, 1.2.3, 1.2d4, 1.2a4, 1.2b4, 1.2.4b4, 1.3.4 (232), etc.");
        return true;
    }
    if (isBlank(AppName)) {
        reason = UpdaterLocale::kMissingAppNameReason(QStringLiteral("en"));
        return true;
    }
    // Binaries are checked in BinaryNames order, and absent binaries are acceptable. The first
    // invalid one is reported with a platform label taken from the key's first three letters.
    for (const QString& name : BinaryNames()) {
        auto it = mBinaries.find(name);
        if (it == mBinaries.end() || (*it)->IsValid()) continue;
        const QString prefix = name.left(3).toLower();
        const QString label = prefix == QLatin1String("mac")   ? QStringLiteral("Mac")
                              : prefix == QLatin1String("win") ? QStringLiteral("Windows")
                                                               : QStringLiteral("Linux");
        reason = label + QLatin1Char(' ') + UpdaterLocale::kBinaryInfoInvalidReason(QStringLiteral("en")) +
                 QStringLiteral(": ") + (*it)->InvalidReason();
        return true;
    }
    return false;
}

// Throws for names that are unknown, not public, or without a getter.
QVariant UpdateInformation::GetByName(const QString& name) {
    const Member* m = publicMember(Members(), name);
    if (!m || !m->get) unknownProperty(name);
    return m->get(*this);
}

void UpdateInformation::SetByName(const QString& name, const QVariant& value) {
    const Member* m = publicMember(Members(), name);
    if (!m || !m->writable()) unknownProperty(name);
    // The value is converted to the member's kind before the setter runs. Read-only members throw
    // like unknown names.
    m->set(*this, ConvertForMember(*m, value));
}

QJsonObject UpdateInformation::ToJSON() {
    // The table-driven fields come first, then each present binary is added as a nested object
    // under its key.
    QJsonObject o = ConvertToJSON();
    for (const QString& name : BinaryNames())
        if (mBinaries.contains(name)) o.insert(name, mBinaries.value(name)->ToJSON());
    return o;
}

}  // namespace Updater
