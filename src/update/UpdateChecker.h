#pragma once
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class AppContext;

// The console's check for newer versions of itself. A checker is made for one check: its owner sets it
// up, calls ExecuteAsync and forgets it. A started check keeps itself alive and deletes itself once its
// outcome has been delivered (or once it ended without one), unless the update window has taken it.
namespace Updater {

class HTTPSocketAsync;
class UpdateInformation;

class UpdateChecker : public QObject {
    Q_OBJECT
public:
    enum ResultType : qint64 {
        NotYetChecked = -9999,
        WindowAlreadyOpen = -100,
        UnsupportedOS = -70,
        NoWritePermission = -50,
        NoUpdateAvailable = 0,
        IgnoredUpdateAvailable = 1,
        UpdateAvailable = 2,
        RequiredUpdateAvailable = 3,
        FetchingUpdateInformation = 4,
        PageNotFound = 404,
    };

    // The feed is read whole before its signature is checked: a longer one is refused as a failed fetch.
    // Far above any real feed.
    static constexpr qint64 kMaxFeedBytes = 4 * 1024 * 1024;

    // prefFileName in prefsFolder holds the updater's own settings (the ignored versions); read now,
    // written when the checker goes.
    UpdateChecker(const QString& prefsFolder, const QString& prefFileName);
    ~UpdateChecker() override;

    // What the update window takes from the application (quit, the prepared update); none leaves the
    // window on its own.
    QPointer<AppContext> Context;
    QString ServerPublicRSAKey;  // hexadecimal DER of the key that signs the feed
    QString UpdateURL;
    bool AllowRedirection = false;
    quint32 AllowedInteraction = 0xFFFF;  // bit 128: the update window may open
    qint64 AllowedStage = 0;              // lowest stage offered: 0 development .. 3 final
    bool HonorIgnored = true;
    bool QuitOnCancelIfRequired = true;
    QImage DefaultImage;
    bool DefaultUseTransparency = true;
    bool Allow32bitTo64bitUpdates = true;
    QString LastError;  // message of the failure that ended the last fetch
    // Set by a check that goes on although no update can be installed where the console runs: why (one
    // line), and why with where to put the console so that it can. Empty where it can.
    QString InstallProblem;
    QString InstallAdvice;

    // Starts the check and returns at once; the outcome arrives through ExecuteAsyncComplete. A check
    // refused before anything is sent sets Result and raises no event. Throws UpdaterException for a
    // blank UpdateURL or AllowRedirection false.
    virtual void ExecuteAsync();
    // The same check, blocking the caller for its requests (5 s each); raises no event.
    virtual void Execute();
    // Runs the decision on feed items given as text, as if every offered version were newer.
    virtual void TestUpdate(const QString& itemsText);
    virtual void IgnoreVersion(const QString& version);
    virtual void ResetIgnored();
    bool DryRun() const { return mDryRun; }
    ResultType Result() const { return result_; }
    QStringList IgnoreVersionsPref() const { return ignoreVersionsPref_; }
    QString prefsFolder() const { return prefsFolder_; }
    QString prefFileName() const { return prefFileName_; }

    static bool UpdateWindowIsOpen();
    static bool OSIsSupported();

signals:
    void ExecuteAsyncComplete(Updater::UpdateChecker* sender);

protected:
    void setResult(ResultType result) { result_ = result; }
    // Delivers the outcome on the next pass of the event loop, then lets the checker go.
    void completeLater(ResultType result);
    // Ends a check that delivers no outcome.
    void endWithoutCompletion();
    // Every failure's text passes here; true would fetch the feed again. Shows nothing.
    virtual bool HandleError(const QString& message);
    // Hands the offered updates to the user; the update window by default.
    virtual void ChooseUpdate(const QList<std::shared_ptr<UpdateInformation>>& updates);

private:
    bool Precheck();
    void FetchAsync();
    void FetchAndProcess();
    void AsyncHTTP_PageReceived(const QString& url, int status, const QByteArray& content);
    void AsyncHTTP_Error(const QString& message, int errorNumber);
    bool ProcessRaw(const QByteArray& raw);
    bool ProcessUpdateData(const QString& itemsText);
    bool IsAllowed(qint64 mask) const;
    void finishAsync();
    void LoadPrefs();
    void SavePrefs() const;

    QString prefsFolder_;
    QString prefFileName_;
    ResultType result_ = NotYetChecked;
    bool mDryRun = false;
    QStringList ignoreVersionsPref_;
    HTTPSocketAsync* AsyncHTTP = nullptr;
};

// Makes the checker the console uses for one check.
using CheckerFactory = std::function<UpdateChecker*(const QString& prefsFolder, const QString& prefFileName)>;
UpdateChecker* createUpdateChecker(const QString& prefsFolder, const QString& prefFileName);
// Replaces the factory (null restores the standard one); for tests.
void setCheckerFactory(CheckerFactory factory);

// The feed's address and the key that verifies it, fixed when the program is built (FeedSettings.cpp).
QString feedURL();
QString feedPublicKey();

}  // namespace Updater
