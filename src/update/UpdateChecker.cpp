/*
 * Decides whether a newer release of the console is offered, either blocking (Execute) or through
 * the event loop (ExecuteAsync). Both paths share the same steps: Precheck refuses early cases, a
 * fetch reads the feed, ProcessRaw checks its signature, and ProcessUpdateData filters the items
 * and sets Result. A true result from ProcessRaw means "fetch again", so HandleError overrides
 * decide whether failures retry. Async checks stay in a module-wide set while their request is
 * outstanding, and delete themselves after emitting ExecuteAsyncComplete unless something has
 * given them a parent. The ignored-versions list is loaded from a JSON preferences file at
 * construction and written back in the destructor.
 */
#include "update/UpdateChecker.h"

#include "update/FeedPacket.h"
#include "update/HTTPSSocket.h"
#include "update/HTTPSocketAsync.h"
#include "update/InstallPlace.h"
#include "update/UpdateInformation.h"
#include "update/UpdaterFiles.h"
#include "update/UpdaterLocale.h"
#include "update/UpdaterWindow.h"
#include "update/Versions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <syslog.h>

namespace Updater {

namespace {

// Function-local static, so the factory exists from first use and starts empty, which makes
// createUpdateChecker fall back to a plain UpdateChecker.
CheckerFactory& factorySlot() {
    static CheckerFactory factory;
    return factory;
}

// Checkers whose request is outstanding; main thread only.
QSet<UpdateChecker*>& asyncCheckers() {
    static QSet<UpdateChecker*> set;
    return set;
}

}  // namespace

// Loading here means IgnoreVersion and ResetIgnored work on the stored list from the start.
UpdateChecker::UpdateChecker(const QString& prefsFolder, const QString& prefFileName)
    : QObject(nullptr), prefsFolder_(prefsFolder), prefFileName_(prefFileName) {
    LoadPrefs();
}

// Leaving the set first keeps the set from holding a dangling pointer. The socket is cut off from
// this object so that a reply arriving during teardown cannot call a slot on it.
UpdateChecker::~UpdateChecker() {
    asyncCheckers().remove(this);
    SavePrefs();
    if (AsyncHTTP) {
        AsyncHTTP->disconnect(this);
        AsyncHTTP->Disconnect();
    }
}

// The QPointer lets the queued lambda notice that the checker was deleted meanwhile, and then it
// does nothing. The result is set only when the lambda runs, not at the call.
void UpdateChecker::completeLater(ResultType result) {
    QPointer<UpdateChecker> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, result] {
            if (!self) return;
            self->setResult(result);
            emit self->ExecuteAsyncComplete(self);
            // A checker with a parent (for example, one the update window took) is left for that
            // parent to delete.
            if (!self->parent()) self->deleteLater();
        },
        Qt::QueuedConnection);
}

void UpdateChecker::endWithoutCompletion() {
    if (!parent()) deleteLater();
}

// ---- ignore list --------------------------------------------------------------------------------------

void UpdateChecker::LoadPrefs() {
    // A missing or unreadable file leaves the list empty rather than failing construction.
    QFile file(QDir(prefsFolder_).filePath(prefFileName_));
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    // Anything unreadable counts as an empty list.
    const QJsonValue list = doc.object().value(QLatin1String("IgnoreVersionsPref"));
    if (!list.isArray()) return;
    for (const QJsonValue& v : list.toArray()) {
        // Numbers (up to 17 significant digits) and booleans become text so they can match version
        // strings. Nulls, objects and nested arrays are dropped.
        if (v.isString()) ignoreVersionsPref_ << v.toString();
        else if (v.isDouble()) ignoreVersionsPref_ << QString::number(v.toDouble(), 'g', 17);
        else if (v.isBool()) ignoreVersionsPref_ << (v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    }
}

void UpdateChecker::SavePrefs() const {
    // With no existing folder nothing is written, and the list changes are lost.
    if (prefsFolder_.isEmpty() || !QFileInfo(prefsFolder_).isDir()) return;
    QJsonObject o;
    o.insert(QStringLiteral("IgnoreVersionsPref"), QJsonArray::fromStringList(ignoreVersionsPref_));
    // QSaveFile writes to a temporary file and replaces the real one only on commit, so a failed
    // write leaves the previous preferences intact.
    QSaveFile file(QDir(prefsFolder_).filePath(prefFileName_));
    if (!file.open(QIODevice::WriteOnly)) return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);  // like the preferences
    file.write(QJsonDocument(o).toJson(QJsonDocument::Indented));
    file.commit();
}

void UpdateChecker::IgnoreVersion(const QString& version) {
    // Empty versions and duplicates are skipped, so the list stays a set in insertion order.
    if (!version.isEmpty() && !ignoreVersionsPref_.contains(version)) ignoreVersionsPref_ << version;
}

void UpdateChecker::ResetIgnored() { ignoreVersionsPref_.clear(); }

// ---- the check ----------------------------------------------------------------------------------------

bool UpdateChecker::UpdateWindowIsOpen() { return UpdaterWindow::existing() != nullptr; }

bool UpdateChecker::OSIsSupported() { return true; }

// Order matters. An open update window wins over every other outcome, and the missing-URL
// exception comes only after all refusals. A refused check therefore sets Result and never throws.
bool UpdateChecker::Precheck() {
    if (UpdateWindowIsOpen()) {
        setResult(WindowAlreadyOpen);
        return false;
    }
    // Cleared only past the window check, so a refusal for an open window keeps the previous error
    // text.
    LastError.clear();
    if (!OSIsSupported()) {
        setResult(UnsupportedOS);
        return false;
    }
    // The folder the console runs from is what an update replaces. Where it may not (a folder that is not
    // the console's own, folders others may change) the check goes on, and the offer says why and where
    // to put the console; where it may, that folder and its parent must be writeable. The walk reads only
    // a release's folder, whose size its list bounds.
    const QString app = TrueExecutableFile();
    const QFileInfo info(app);
    if (app.isEmpty() || !info.isDir()) {
        setResult(UnsupportedOS);
        return false;
    }
    const InstallPlace place = CheckInstallPlace(app);
    InstallProblem = place.ok ? QString() : place.problem;
    InstallAdvice = place.ok ? QString() : place.advice;
    // The parent folder and the whole tree must be writeable only when the install place allows
    // updating. A place with a problem goes on with InstallProblem and InstallAdvice set.
    if (place.ok && (!QFileInfo(info.absolutePath()).isWritable() || !IsWriteableRecursive(app))) {
        setResult(NoWritePermission);
        return false;
    }
    // A real check always compares against the running version. TestUpdate is what sets this to
    // true.
    mDryRun = false;
    if (UpdateURL.trimmed().isEmpty())
        throw UpdaterException(UpdaterException::kErrorMissingUpdateURL(),
                               QStringLiteral("Updater.UpdateChecker.Precheck"));
    return true;
}

void UpdateChecker::ExecuteAsync() {
    if (!Precheck()) {
        endWithoutCompletion();
        return;
    }
    FetchAsync();
}

void UpdateChecker::Execute() {
    if (!Precheck()) return;
    FetchAndProcess();
}

// The redirect is resolved once before the loop, and every retry fetches the same resolved
// address. Each pass uses a fresh socket. The loop ends on a 404 or when ProcessRaw returns false.
void UpdateChecker::FetchAndProcess() {
    QString address = UpdateURL;
    if (AllowRedirection) address = HTTPSSocket().GetRedirectAddress(address, 5, 5);
    for (;;) {
        HTTPSSocket socket;
        const QByteArray body = socket.Get(address, 5, kMaxFeedBytes);
        // Any status other than 404 goes on to the signature check, which rejects bodies that are
        // not a signed feed.
        if (socket.HTTPStatusCode() == 404) {
            setResult(PageNotFound);
            return;
        }
        if (!ProcessRaw(body)) return;
    }
}

// The socket and its two connections are made only once, so a retry through HandleError reuses
// them without connecting the slots twice.
void UpdateChecker::FetchAsync() {
    if (!AllowRedirection)
        throw UpdaterException(QStringLiteral("AllowRedirection must be set to True when using asynchrous operations"),
                               QStringLiteral("Updater.UpdateChecker.FetchAsync"));
    if (!AsyncHTTP) {
        AsyncHTTP = new HTTPSocketAsync(this);
        AsyncHTTP->setSizeLimit(kMaxFeedBytes);
        connect(AsyncHTTP, &HTTPSocketAsync::PageReceived, this, &UpdateChecker::AsyncHTTP_PageReceived);
        connect(AsyncHTTP, &HTTPSocketAsync::Error, this, &UpdateChecker::AsyncHTTP_Error);
    }
    AsyncHTTP->Get(UpdateURL);
    setResult(FetchingUpdateInformation);
    // Registered after Get so that the set tracks only checkers with a request in flight. Each
    // reply slot removes the checker again.
    asyncCheckers().insert(this);
}

void UpdateChecker::finishAsync() {
    emit ExecuteAsyncComplete(this);
    if (!parent()) deleteLater();
}

// A 404 ends the check with PageNotFound. Otherwise ProcessRaw returning true starts another
// request, and this checker stays alive until that request answers.
void UpdateChecker::AsyncHTTP_PageReceived(const QString&, int status, const QByteArray& content) {
    asyncCheckers().remove(this);
    if (status == 404) {
        setResult(PageNotFound);
        finishAsync();
        return;
    }
    if (ProcessRaw(content)) {
        FetchAsync();
        return;
    }
    finishAsync();
}

void UpdateChecker::AsyncHTTP_Error(const QString& message, int) {
    asyncCheckers().remove(this);
    // An empty message is replaced so that LastError is never blank after a failed fetch.
    LastError = message.isEmpty() ? QStringLiteral("An exception of type NetworkError has occurred") : message;
    if (HandleError(LastError)) {
        FetchAsync();
        return;
    }
    finishAsync();
}

// The default never retries. Overrides returning true make every failure fetch the feed again,
// with no count limiting the retries.
bool UpdateChecker::HandleError(const QString&) { return false; }

// Returns true only when a retry is wanted. An unverified packet defers to HandleError. Verified
// data is inverted because ProcessUpdateData returns true when it is done. For example, a parse
// error with the default HandleError gives true there and false here, and the fetch loop stops.
bool UpdateChecker::ProcessRaw(const QByteArray& raw) {
    const PacketCheck check = CheckPacket(raw, ServerPublicRSAKey);
    if (!check.verified) return HandleError(check.error);
    return !ProcessUpdateData(check.body);
}

// A zero mask asks whether no interaction at all is allowed. Otherwise every bit of the mask must
// be set. With the default 0xFFFF and mask 128, 0x80 & 0xFFFF equals 0x80, so the window may open.
bool UpdateChecker::IsAllowed(qint64 mask) const {
    if (mask == 0) return AllowedInteraction == 0;
    return (qint64(AllowedInteraction) & mask) == mask;
}

void UpdateChecker::TestUpdate(const QString& itemsText) {
    if (UpdateWindowIsOpen()) {
        setResult(WindowAlreadyOpen);
        return;
    }
    // A running version of -1 in ProcessUpdateData makes every offered item count as newer.
    mDryRun = true;
    // Repeats for as long as a failure makes HandleError ask for another attempt. The default
    // gives a single pass.
    while (!ProcessUpdateData(itemsText)) {
    }
}

bool UpdateChecker::ProcessUpdateData(const QString& itemsText) {
    // Reset first, so a feed whose items are all filtered out ends as NoUpdateAvailable.
    setResult(NoUpdateAvailable);
    try {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(itemsText.toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError)
            throw UpdaterException(parseError.errorString(), QStringLiteral("Updater.UpdateChecker.ProcessUpdateData"));
        if (!doc.isArray())
            throw UpdaterException(QStringLiteral("The update data is not a list"),
                                   QStringLiteral("Updater.UpdateChecker.ProcessUpdateData"));
        const double running = DryRun() ? -1.0 : VersionToDouble(AppVersionString());
        QList<std::shared_ptr<UpdateInformation>> offered;
        bool required = false;
        const QJsonArray items = doc.array();
        for (const QJsonValue& element : items) {
            if (!element.isObject())
                throw UpdaterException(QStringLiteral("An update item is not an object"),
                                       QStringLiteral("Updater.UpdateChecker.ProcessUpdateData"));
            const QJsonObject object = element.toObject();
            const QJsonValue token = object.value(QLatin1String("Security Token"));
            // Strings, numbers and booleans all count as a token. Any other type, or a missing
            // key, gives an empty text and aborts the whole feed, not just this item.
            const QString tokenText = token.isString() ? token.toString()
                                      : token.isDouble() ? QString::number(token.toDouble())
                                      : token.isBool()   ? QStringLiteral("x")
                                                         : QString();
            if (tokenText.isEmpty())
                throw UpdaterException(UpdaterLocale::kMissingReason() + QStringLiteral(" security token"),
                                       QStringLiteral("Updater.UpdateChecker.ProcessUpdateData"));
            auto update = std::make_shared<UpdateInformation>(object);
            // Items with no binary for this platform and bitness are skipped silently.
            if (!update->PlatformBinarySameBitness()) continue;
            // StageCode runs from 0 for development to 3 for final. With AllowedStage 3, a "1.2b4"
            // item (stage 2) is skipped.
            if (update->StageCode() < AllowedStage) continue;
            if (running >= update->VersionAsDouble()) continue;
            // An item is required when its minimum version is above the running one. For example,
            // running 1.5 with a minimum of 1.6 makes any offer required.
            const bool isRequired = !update->MinimumRequiredVersion.isEmpty() &&
                                    VersionToDouble(update->MinimumRequiredVersion) > running;
            if (isRequired) required = true;
            // A required item is offered even if ignored. IgnoredUpdateAvailable can later be
            // replaced by the outcome set after the loop: with 2.0 ignored and 2.1 offered, the
            // result becomes UpdateAvailable.
            if (!isRequired && HonorIgnored && ignoreVersionsPref_.contains(update->Version)) {
                setResult(IgnoredUpdateAvailable);
                continue;
            }
            offered << update;
        }
        // Only ignored items (or none) keep the result already set and show no window.
        if (offered.isEmpty()) return true;
        setResult(required ? RequiredUpdateAvailable : UpdateAvailable);
        if (IsAllowed(128)) ChooseUpdate(offered);
        return true;
    } catch (const UpdaterException& e) {
        // Failures are logged at warning level, then the localized bad-data text, plus the detail
        // when there is one, goes to HandleError. Its answer is inverted into this method's "done"
        // value.
        syslog(LOG_WARNING, "%s", e.message().toUtf8().constData());
        QString text = UpdaterLocale::kErrorBadUpdateData();
        if (!e.message().isEmpty()) text += QStringLiteral(" - ") + e.message();
        return !HandleError(text);
    } catch (const std::exception& e) {
        syslog(LOG_WARNING, "%s", e.what());
        QString text = UpdaterLocale::kErrorBadUpdateData();
        if (*e.what()) text += QStringLiteral(" - ") + QString::fromUtf8(e.what());
        return !HandleError(text);
    }
}

// Passes this checker along, so the window can answer back to it.
void UpdateChecker::ChooseUpdate(const QList<std::shared_ptr<UpdateInformation>>& updates) {
    UpdaterWindow::instance()->ChooseUpdate(this, updates);
}

// ---- factory ------------------------------------------------------------------------------------------

UpdateChecker* createUpdateChecker(const QString& prefsFolder, const QString& prefFileName) {
    // An installed non-empty factory takes over every creation, for example a test double.
    if (const CheckerFactory& factory = factorySlot()) return factory(prefsFolder, prefFileName);
    return new UpdateChecker(prefsFolder, prefFileName);
}

// An empty std::function fails the test in createUpdateChecker, which restores the plain
// constructor.
void setCheckerFactory(CheckerFactory factory) { factorySlot() = std::move(factory); }

}  // namespace Updater
