#pragma once
#include <QObject>
#include <QString>
#include <functional>

// The console's check for newer versions of itself. A checker is made for one check: its owner sets it
// up, calls ExecuteAsync and forgets it. A started check keeps itself alive and deletes itself once its
// outcome has been delivered (or once it ended without one).
namespace Updater {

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

    // prefFileName in prefsFolder holds the updater's own settings (among them the ignored versions).
    UpdateChecker(const QString& prefsFolder, const QString& prefFileName);
    ~UpdateChecker() override;

    QString ServerPublicRSAKey;  // hexadecimal DER of the key that signs the feed
    QString UpdateURL;
    bool AllowRedirection = false;
    quint32 AllowedInteraction = 0xFFFF;

    // Starts the check and returns at once; the outcome arrives through ExecuteAsyncComplete.
    virtual void ExecuteAsync() = 0;
    ResultType Result() const { return result_; }
    QString prefsFolder() const { return prefsFolder_; }
    QString prefFileName() const { return prefFileName_; }

signals:
    void ExecuteAsyncComplete(Updater::UpdateChecker* sender);

protected:
    void setResult(ResultType result) { result_ = result; }
    // Delivers the outcome on the next pass of the event loop, then lets the checker go.
    void completeLater(ResultType result);
    // Ends a check that delivers no outcome.
    void endWithoutCompletion();

private:
    QString prefsFolder_;
    QString prefFileName_;
    ResultType result_ = NotYetChecked;
};

// Stands in for the update engine until it exists: every check ends with "no update" and shows nothing.
class NoUpdateChecker : public UpdateChecker {
    Q_OBJECT
public:
    using UpdateChecker::UpdateChecker;
    void ExecuteAsync() override;
};

// Makes the checker the console uses for one check.
using CheckerFactory = std::function<UpdateChecker*(const QString& prefsFolder, const QString& prefFileName)>;
UpdateChecker* createUpdateChecker(const QString& prefsFolder, const QString& prefFileName);
// Replaces the factory (null restores the standard one); for tests.
void setCheckerFactory(CheckerFactory factory);

// The feed's address and the key that verifies it.
QString feedURL();
QString feedPublicKey();

}  // namespace Updater
