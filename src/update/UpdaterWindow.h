#pragma once
#include <QImage>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>

class AppContext;
class Canvas;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QWebEngineView;

// The self-updater's window: offers the newer versions, downloads, checks and unpacks the chosen one,
// and hands it over for installation at quit. One instance at a time.
namespace Updater {
class BinaryInformation;
class HTTPSocketAsync;
class UpdateChecker;
class UpdateInformation;
class UpdateInitiater;
class ZipShell;
}

class UpdaterWindow : public QWidget {
    Q_OBJECT
public:
    enum Stage : qint64 { ChoosingUpdate = 0, Downloading = 1, ReadyToInstall = 2, ShowingError = 3, Cancelled = 4 };

    // The open window, or a new one, shown at once.
    static UpdaterWindow* instance();
    // The open window (also while the application is hidden), or none.
    static UpdaterWindow* existing();
    ~UpdaterWindow() override;

    // Shows the offer, newest first; the window keeps the checker for its life.
    void ChooseUpdate(Updater::UpdateChecker* checker, QList<std::shared_ptr<Updater::UpdateInformation>> updates);
    // Stops whatever runs, withdraws the prepared update and closes (or quits for a refused required update).
    void Cancel();
    // For an end nobody confirmed: stops whatever runs and withdraws the prepared update, whose files go
    // when the window closes. The window stays open.
    void DropPendingInstall();

    QString AppName();
    void setAppName(const QString& name) { mAppName = name; }
    Stage CurrentStage() const { return currentStage_; }
    std::shared_ptr<Updater::UpdateInformation> SelectedUpdate;
    QImage BackgroundImage() const { return mBackgroundImage; }
    QString DownloadFile() const { return downloadFile_; }
    std::shared_ptr<Updater::UpdateInitiater> Initiater() const { return initiater_; }

    // The download's stall time-out; for tests.
    static void setTimeoutMsForTests(int ms);
    // The largest archive downloaded; 0 restores kMaxArchiveBytes. For tests.
    static void setMaxArchiveBytesForTests(qint64 bytes);
    // The feed names no size for the archive: a release is far smaller than this.
    static constexpr qint64 kMaxArchiveBytes = 512 * 1024 * 1024;

    QWebEngineView* hvNotes = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnSkipVersion = nullptr;
    QLabel* lblMain = nullptr;
    QLabel* lblSecondary = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* lblInstallMessage = nullptr;
    QProgressBar* pbProgress = nullptr;
    Updater::ZipShell* shZipper = nullptr;
    QWebEngineView* hvNewWindow = nullptr;
    QLabel* lblVersions = nullptr;
    QComboBox* pumUpdates = nullptr;
    QTimer* tmrTimeout = nullptr;
    Updater::HTTPSocketAsync* hsSocket = nullptr;
    Canvas* CNV_Logo = nullptr;

    // Answers whether the notes viewer may load: once after each display, never for a followed link.
    bool hvNotes_CancelLoad();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    UpdaterWindow();
    void pumUpdates_Change();
    void setCurrentUpdate(const std::shared_ptr<Updater::UpdateInformation>& update);
    void CurrentUpdate_ImageReceived(Updater::UpdateInformation* sender);
    void CurrentUpdate_ReleaseNotesReceived(Updater::UpdateInformation* sender);
    void DisplayVersionInfo(const std::shared_ptr<Updater::UpdateInformation>& update);
    void ChangeBackgroudImage(const std::shared_ptr<Updater::UpdateInformation>& update);
    void setBackgroundImage(const QImage& image);
    bool UserConfirmsRequiredPayment(const std::shared_ptr<Updater::UpdateInformation>& update);
    bool refusedHere();
    void btnSkipVersion_Action();
    void HandleOKButton();
    void ShowError(const QString& message);
    void hsSocket_ReceiveProgress(qint64 received, qint64 total);
    void hsSocket_Error(const QString& message, int errorNumber);
    void hsSocket_FileReceived(const QString& url, int status, const QString& file);
    void tmrTimeout_Action();
    void shZipper_DecompressCompleted(const QString& archive, const QString& destination);
    void shZipper_Error();
    void Event_Close();
    std::shared_ptr<Updater::UpdateInformation> selectedRowUpdate() const;

    // The application quits through it, and keeps the prepared update.
    void quitApp();
    void withdrawUpdate();

    QPointer<Updater::UpdateChecker> Checker;
    QPointer<AppContext> context_;  // the checker's: none when nothing hosts the window
    QList<std::shared_ptr<Updater::UpdateInformation>> updates_;
    std::shared_ptr<Updater::UpdateInformation> mCurrentUpdate;
    std::shared_ptr<Updater::BinaryInformation> SelectedBinary;
    std::shared_ptr<Updater::UpdateInitiater> initiater_;
    Stage currentStage_ = ChoosingUpdate;
    QString mAppName;
    QImage mBackgroundImage;
    QString downloadFile_;
    QString relativeTo_;
    QStringList DeleteOnCancel;
    QStringList DeleteOnClose;
    bool Loading = false;
    bool closed_ = false;
};
