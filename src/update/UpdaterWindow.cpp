/*
 * Runs the update window. It lists the offered updates newest first and shows the chosen one's
 * notes and picture. It then downloads, checks and unpacks that update's archive and hands a
 * prepared UpdateInitiater to the application context. currentStage_ moves from ChoosingUpdate
 * through Downloading to ReadyToInstall, with ShowingError and Cancelled as side exits, and the
 * socket and unzip callbacks test it so that late signals after a cancel do nothing. One window at
 * a time is held in a QPointer slot reached through instance and existing, and temporary files
 * listed in DeleteOnClose and DeleteOnCancel are removed in Event_Close.
 */
#include "update/UpdaterWindow.h"

#include "ui/AppContext.h"
#include "ui/Canvas.h"
#include "ui/GlobalColor.h"
#include "ui/Images.h"
#include "ui/OutsideText.h"
#include "ui/PrivatePage.h"
#include "update/HTTPSocketAsync.h"
#include "update/InstallPlace.h"
#include "update/UpdateChecker.h"
#include "update/UpdateInformation.h"
#include "update/UpdateInitiater.h"
#include "update/UpdaterFiles.h"
#include "update/UpdaterLocale.h"
#include "update/Versions.h"
#include "update/ZipShell.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <algorithm>
#include <utility>

using Updater::UpdateInformation;

namespace {

// The QPointer turns null once the window is deleted (WA_DeleteOnClose), so instance then builds a
// new one.
QPointer<UpdaterWindow>& instanceSlot() {
    static QPointer<UpdaterWindow> w;
    return w;
}

// The download's silence timeout: 5000 ms unless a test sets another, and read again as each
// download starts.
int& timeoutMs() {
    static int ms = 5000;
    return ms;
}

// The size cap handed to the socket before each download. Tests may lower it, and a value of zero
// or less restores kMaxArchiveBytes.
qint64& maxArchiveBytes() {
    static qint64 bytes = UpdaterWindow::kMaxArchiveBytes;
    return bytes;
}

// The archive's name in its private folder, whatever the address calls it.
const QString kArchiveName = QStringLiteral("update.zip");

// Pages meant for a new window go to the user's browser instead: one page for each click of the user.
class NewWindowPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;
    // Arms the page for exactly one navigation.
    void allowOne() { allowed_ = true; }

protected:
    // Every load in this hidden page is refused. std::exchange disarms the page whatever the
    // address, so only the first request after allowOne, and only an http or https one, reaches
    // the system browser.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        // The notes keep a handle on the window they opened and may send it elsewhere later.
        if (std::exchange(allowed_, false) &&
            (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
            QDesktopServices::openUrl(url);
        return false;
    }

private:
    bool allowed_ = false;
};

// The notes viewer asks the window before every load. Owned by its view, so it goes with the view.
class NotesPage : public QWebEnginePage {
public:
    NotesPage(QWebEngineProfile* profile, QWebEngineView* view, UpdaterWindow* window, NewWindowPage* newWindowPage)
        : QWebEnginePage(profile, view), window_(window) {
        // Only a click of the user opens anything; window.open by the notes themselves opens nothing.
        connect(this, &QWebEnginePage::newWindowRequested, this, [newWindowPage](QWebEngineNewWindowRequest& request) {
            if (!request.isUserInitiated()) return;
            newWindowPage->allowOne();
            // The new window's page is the hidden one, whose navigation then goes to the browser
            // rather than loading.
            request.openIn(newWindowPage);
        });
    }

protected:
    bool acceptNavigationRequest(const QUrl&, NavigationType, bool isMainFrame) override {
        // Subframes load freely. A main-frame load passes only while Loading is set, and
        // hvNotes_CancelLoad clears it, so the first load after DisplayVersionInfo goes through
        // and a later navigation, such as a link clicked in the notes, is refused.
        if (!isMainFrame) return true;
        return !window_->hvNotes_CancelLoad();
    }
    // Reached only for a request the handler above left alone.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    UpdaterWindow* window_;
};

// small scales the font to 85 percent of its point size. The colour is set in a style sheet with a
// transparent background, so the window's picture shows through.
QLabel* makeLabel(QWidget* parent, const char* name, const QRect& geometry, const QString& text, bool bold,
                  const QString& color, bool small) {
    auto* label = new QLabel(text, parent);
    // The notices and messages carry the feed's names and versions and the network's errors.
    OutsideText::plain(label);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    QFont font = label->font();
    font.setBold(bold);
    if (small) font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
    return label;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QRect& geometry, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    return button;
}

// Raises every other visible top-level window; used just before the quit request once the install
// has been handed over.
void bringForwardOthers(QWidget* self) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != self && w->isVisible()) w->raise();
}


}  // namespace

// With a context the quit goes through the application, so it can end in its own way; without one
// the event loop is told to quit.
void UpdaterWindow::quitApp() {
    if (context_) emit context_->quitRequested();
    else QCoreApplication::quit();
}

void UpdaterWindow::withdrawUpdate() {
    // Without a context nobody else holds the update, so there is nothing to tell.
    if (context_) emit context_->updateWithdrawn();
}

void UpdaterWindow::setTimeoutMsForTests(int ms) { timeoutMs() = ms; }

void UpdaterWindow::setMaxArchiveBytesForTests(qint64 bytes) { maxArchiveBytes() = bytes > 0 ? bytes : kMaxArchiveBytes; }

UpdaterWindow* UpdaterWindow::existing() {
    UpdaterWindow* w = instanceSlot().data();
    return w && !w->closed_ ? w : nullptr;  // a closed window is on its way out
}

UpdaterWindow* UpdaterWindow::instance() {
    if (!existing()) {
        // A new window is created and shown when none is open or the open one is already closing.
        instanceSlot() = new UpdaterWindow();
        instanceSlot()->show();
    }
    return instanceSlot().data();
}

// A fixed 800 by 370 window, centred by moving half its size (400, 185) back from the centre of
// the screen's available area.
UpdaterWindow::UpdaterWindow() : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("UpdaterWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(UpdaterLocale::kWindowTitle());
    setFixedSize(800, 370);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(400, 185));

    // Own background colour, as the window opens.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, GlobalColor::color(GlobalColor::background_light));
    setPalette(pal);
    setAutoFillBackground(true);

    // Off the record. Each page is owned by its view, and the destructor deletes the views before the
    // window's children (the profile among them) go.
    auto* profile = new QWebEngineProfile(this);
    hvNewWindow = new QWebEngineView(this);
    hvNewWindow->setObjectName(QStringLiteral("hvNewWindow"));
    auto* newWindowPage = new NewWindowPage(profile, hvNewWindow);
    hvNewWindow->setPage(newWindowPage);
    // Placed off screen at a negative x and hidden: it only takes pages that are then sent to the
    // browser.
    hvNewWindow->setGeometry(-345, 119, 300, 200);
    hvNewWindow->hide();

    hvNotes = new QWebEngineView(this);
    hvNotes->setObjectName(QStringLiteral("hvNotes"));
    hvNotes->setPage(new NotesPage(profile, hvNotes, this, newWindowPage));
    hvNotes->setGeometry(149, 108, 631, 191);
    PrivatePage::confine(hvNotes->page());
    // Both web views are set up before the window first shows: a web view set up once the window exists
    // makes the window replace its native window, under the feet of whoever holds on to it.
    hvNewWindow->page()->runJavaScript(QString());
    hvNotes->page()->runJavaScript(QString());

    btnOK = makeButton(this, "btnOK", QRect(630, 325, 150, 20), UpdaterLocale::kInstallButton());
    btnOK->setDefault(true);
    btnCancel = makeButton(this, "btnCancel", QRect(468, 325, 150, 20), UpdaterLocale::kRemindMeLaterButton());
    btnCancel->setShortcut(QKeySequence(Qt::Key_Escape));
    btnSkipVersion = makeButton(this, "btnSkipVersion", QRect(149, 325, 150, 20), UpdaterLocale::kSkipVersionButton());
    btnSkipVersion->hide();

    // The Untitled placeholders are replaced by DisplayVersionInfo.
    lblMain = makeLabel(this, "lblMain", QRect(149, 27, 510, 20), QStringLiteral("Untitled"), true,
                        QStringLiteral("#FFFFFF"), false);
    lblSecondary = makeLabel(this, "lblSecondary", QRect(149, 52, 525, 25), QStringLiteral("Untitled"), false,
                             QStringLiteral("#AFAFAF"), false);
    lblSecondary->setWordWrap(true);
    Label1 = makeLabel(this, "Label1", QRect(149, 87, 631, 20), UpdaterLocale::kReleaseNotesLabel(), true,
                       QStringLiteral("#FFFFFF"), true);
    lblInstallMessage = makeLabel(this, "lblInstallMessage", QRect(149, 325, 294, 30),
                                  UpdaterLocale::kDownloadingMessage(), false, QStringLiteral("#FFFFFF"), false);
    lblInstallMessage->setWordWrap(true);
    lblInstallMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblInstallMessage->hide();

    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setGeometry(20, 325, 117, 20);
    pbProgress->setRange(0, 100);
    pbProgress->setValue(0);
    pbProgress->setTextVisible(false);
    pbProgress->hide();

    shZipper = new Updater::ZipShell(this);
    shZipper->setObjectName(QStringLiteral("shZipper"));

    lblVersions = makeLabel(this, "lblVersions", QRect(663, 28, 117, 20), UpdaterLocale::kVersionsLabel(), true,
                            QStringLiteral("#AFAFAF"), true);
    lblVersions->setAlignment(Qt::AlignCenter);
    pumUpdates = new QComboBox(this);
    pumUpdates->setObjectName(QStringLiteral("pumUpdates"));
    pumUpdates->setGeometry(679, 53, 101, 20);

    tmrTimeout = new QTimer(this);
    tmrTimeout->setObjectName(QStringLiteral("tmrTimeout"));
    // Single-shot and restarted by every progress signal, so it measures silence rather than the
    // whole transfer.
    tmrTimeout->setSingleShot(true);
    tmrTimeout->setInterval(timeoutMs());

    hsSocket = new Updater::HTTPSocketAsync(this);
    hsSocket->setObjectName(QStringLiteral("hsSocket"));

    CNV_Logo = new Canvas(this);
    CNV_Logo->setObjectName(QStringLiteral("CNV_Logo"));
    CNV_Logo->setGeometry(35, 27, 80, 80);
    CNV_Logo->setFocusPolicy(Qt::NoFocus);
    CNV_Logo->onPaint = [this](QPainter& p) {
        const QPixmap logo = Images::IMG_logo();
        // The logo is stretched to the canvas's full size, and nothing is drawn when it is
        // missing.
        if (!logo.isNull()) p.drawPixmap(QRect(0, 0, CNV_Logo->width(), CNV_Logo->height()), logo);
    };

    setTabOrder(hvNotes, btnOK);
    setTabOrder(btnOK, btnCancel);
    setTabOrder(btnCancel, btnSkipVersion);
    setTabOrder(btnSkipVersion, pumUpdates);

    connect(btnOK, &QPushButton::clicked, this, &UpdaterWindow::HandleOKButton);
    connect(btnCancel, &QPushButton::clicked, this, &UpdaterWindow::Cancel);
    connect(btnSkipVersion, &QPushButton::clicked, this, &UpdaterWindow::btnSkipVersion_Action);
    connect(shZipper, &Updater::ZipShell::DecompressCompleted, this, &UpdaterWindow::shZipper_DecompressCompleted);
    connect(shZipper, &Updater::ZipShell::Error, this, &UpdaterWindow::shZipper_Error);
    connect(pumUpdates, &QComboBox::currentIndexChanged, this, &UpdaterWindow::pumUpdates_Change);
    connect(tmrTimeout, &QTimer::timeout, this, &UpdaterWindow::tmrTimeout_Action);
    connect(hsSocket, &Updater::HTTPSocketAsync::ReceiveProgress, this, &UpdaterWindow::hsSocket_ReceiveProgress);
    connect(hsSocket, &Updater::HTTPSocketAsync::Error, this, &UpdaterWindow::hsSocket_Error);
    connect(hsSocket, &Updater::HTTPSocketAsync::FileReceived, this, &UpdaterWindow::hsSocket_FileReceived);

    // The notes page's own location: a path in a private folder, removed when the window closes.
    const QString folder = Updater::GetTemporaryFolder();
    if (!folder.isEmpty()) {
        // The notes are loaded as if from this file, so relative addresses resolve inside the
        // private folder. When no folder can be made, the notes get an empty base address.
        relativeTo_ = folder + QStringLiteral("/notes.html");
        DeleteOnClose << folder;
    }
}

UpdaterWindow::~UpdaterWindow() {
    // A window deleted without going through closeEvent still runs the close cleanup, and only
    // once.
    if (!closed_) Event_Close();
    // The views, and with them their pages, go before the profile the pages use.
    delete hvNotes;
    delete hvNewWindow;
}

QString UpdaterWindow::AppName() {
    // The fallback name is used until setAppName stores a non-empty one.
    if (mAppName.isEmpty()) mAppName = UpdaterLocale::kThisApplication();
    return mAppName;
}

// ---- choosing ------------------------------------------------------------------------------------------

void UpdaterWindow::ChooseUpdate(Updater::UpdateChecker* checker, QList<std::shared_ptr<UpdateInformation>> updates) {
    Checker = checker;
    context_ = checker ? checker->Context : nullptr;
    if (checker) checker->setParent(this);  // kept for the window's life
    currentStage_ = ChoosingUpdate;
    // stable_sort puts the highest VersionAsDouble first and keeps feed order for equal versions,
    // so row 0 is the newest; 1.9, 2.1 and 2.0 become 2.1, 2.0, 1.9.
    std::stable_sort(updates.begin(), updates.end(),
                     [](const auto& a, const auto& b) { return a->VersionAsDouble() > b->VersionAsDouble(); });
    updates_ = updates;
    {
        // Signals are blocked while the list is filled and its index is set to -1. Setting it to 0
        // below then emits currentIndexChanged, so pumUpdates_Change shows the first update.
        const QSignalBlocker block(pumUpdates);
        pumUpdates->clear();
        for (const auto& u : updates_) pumUpdates->addItem(u->Version);
        pumUpdates->setCurrentIndex(-1);
    }
    pumUpdates->setCurrentIndex(0);
    // With a single update, the version list and its label are hidden.
    if (updates_.size() == 1) {
        lblVersions->hide();
        pumUpdates->hide();
    }
    // A known install problem is shown at once, before Install is pressed.
    if (checker && !checker->InstallProblem.isEmpty()) {
        lblInstallMessage->setText(checker->InstallProblem);
        lblInstallMessage->show();
    }
}

// Where the console cannot update itself, Install says why and where to put it, and downloads nothing.
bool UpdaterWindow::refusedHere() {
    // It refuses only when there is advice and this is not a dry run; with no checker it never
    // refuses.
    if (!Checker || Checker->InstallAdvice.isEmpty() || Checker->DryRun()) return false;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Cannot Install Here"), Checker->InstallAdvice,
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("CannotInstallHere"));
    // The advice quotes the console's folder and the names found in it.
    OutsideText::plain(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal and opened without waiting, so the caller returns at once; the box deletes
    // itself on close.
    box->setWindowModality(Qt::WindowModal);
    box->open();
    return true;
}

std::shared_ptr<UpdateInformation> UpdaterWindow::selectedRowUpdate() const {
    const int row = pumUpdates->currentIndex();
    // Null for index -1 or for a row past the end of the list.
    return row >= 0 && row < updates_.size() ? updates_.at(row) : nullptr;
}

void UpdaterWindow::pumUpdates_Change() {
    // The previous update is disconnected first, so its late picture or notes signals cannot
    // repaint the window meanwhile.
    setCurrentUpdate(nullptr);
    const auto update = selectedRowUpdate();
    if (!update) {
        // With no valid row but items present, row 0 is selected, which comes back into this slot
        // through the change signal.
        if (pumUpdates->count() > 0) pumUpdates->setCurrentIndex(0);
        return;
    }
    DisplayVersionInfo(update);
    setCurrentUpdate(update);
}

void UpdaterWindow::setCurrentUpdate(const std::shared_ptr<UpdateInformation>& update) {
    // disconnect(this) drops every connection from that update to this window, so only one
    // update's signals arrive at a time.
    if (mCurrentUpdate) mCurrentUpdate->disconnect(this);
    mCurrentUpdate = update;
    if (mCurrentUpdate) {
        connect(mCurrentUpdate.get(), &UpdateInformation::ImageReceived, this,
                &UpdaterWindow::CurrentUpdate_ImageReceived);
        connect(mCurrentUpdate.get(), &UpdateInformation::ReleaseNotesReceived, this,
                &UpdaterWindow::CurrentUpdate_ReleaseNotesReceived);
    }
}

void UpdaterWindow::CurrentUpdate_ImageReceived(UpdateInformation* sender) {
    // The sender check ignores a signal from an update that is no longer current.
    if (mCurrentUpdate && sender == mCurrentUpdate.get()) ChangeBackgroudImage(mCurrentUpdate);
}

void UpdaterWindow::CurrentUpdate_ReleaseNotesReceived(UpdateInformation* sender) {
    if (mCurrentUpdate && sender == mCurrentUpdate.get()) DisplayVersionInfo(mCurrentUpdate);
}

void UpdaterWindow::DisplayVersionInfo(const std::shared_ptr<UpdateInformation>& update) {
    // Setting Loading arms hvNotes_CancelLoad, so the setHtml at the end is the one load the notes
    // page lets through.
    Loading = true;
    setAppName(update->AppName);
    QString secondary;
    // A single entry gives the one-update text with <<NewVersion>> filled in; more entries give
    // the text for several updates. Both then get <<ThisVersion>>.
    if (pumUpdates->count() == 1) {
        secondary = UpdaterLocale::kSecondaryNoticeOne();
        secondary.replace(QLatin1String("<<NewVersion>>"), update->Version);
    } else {
        secondary = UpdaterLocale::kSecondaryNoticeMultiple();
    }
    QString main = UpdaterLocale::kMainNotice();
    main.replace(QLatin1String("<<AppName>>"), AppName());
    lblMain->setText(main);
    secondary.replace(QLatin1String("<<ThisVersion>>"), Updater::AppVersionString());
    lblSecondary->setText(secondary);
    // Image() starts the picture's fetch on its first call, and CurrentUpdate_ImageReceived draws
    // the picture again once it arrives.
    ChangeBackgroudImage(update);
    const QString page = QStringLiteral(
                             "<!DOCTYPE html><html><head><style>body{font-family:'system-ui';font-size:14px;"
                             "background-color:#FFFFFF;color:#000000}</style></head><body>") +
                         update->DisplayReleaseNotes() + QStringLiteral("</body></html>");
    hvNotes->setHtml(page, relativeTo_.isEmpty() ? QUrl() : QUrl::fromLocalFile(relativeTo_));
}

// Returns true to refuse the load, and every call after the first one disarms until
// DisplayVersionInfo sets Loading again.
bool UpdaterWindow::hvNotes_CancelLoad() {
    const bool cancel = !Loading;
    Loading = false;
    return cancel;
}

void UpdaterWindow::ChangeBackgroudImage(const std::shared_ptr<UpdateInformation>& update) {
    bool transparent = update->UseTransparency;
    QImage picture = update->Image();
    // When the update has no picture, none yet or none at all, the checker's default picture and
    // its transparency setting are used.
    if (picture.isNull() && Checker) {
        picture = Checker->DefaultImage;
        transparent = Checker->DefaultUseTransparency;
    }
    // Drawing at half opacity onto a transparent image halves every pixel's alpha instead of
    // dropping the picture.
    if (!picture.isNull() && transparent) {
        QImage faded(picture.size(), QImage::Format_ARGB32_Premultiplied);
        faded.fill(Qt::transparent);
        QPainter p(&faded);
        p.setOpacity(0.5);
        p.drawImage(0, 0, picture);
        p.end();
        picture = faded;
    }
    setBackgroundImage(picture);
}

void UpdaterWindow::setBackgroundImage(const QImage& image) {
    mBackgroundImage = image;
    update();
}

void UpdaterWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The picture is stretched over the whole window.
    if (!mBackgroundImage.isNull())
        p.drawImage(QRect(0, 0, width(), height()), mBackgroundImage,
                    QRect(0, 0, mBackgroundImage.width(), mBackgroundImage.height()));
    p.setPen(QPen(Qt::black, 1));
    const QRect notes = hvNotes->geometry();
    // A one-pixel black frame just outside the notes view.
    p.drawRect(notes.left() - 1, notes.top() - 1, notes.width() + 1, notes.height() + 1);
}

// True when no payment is required; for a paid update it returns false and HandleOKButton asks in
// a box instead.
bool UpdaterWindow::UserConfirmsRequiredPayment(const std::shared_ptr<UpdateInformation>& update) {
    return !update->RequiresPayment;
}

void UpdaterWindow::btnSkipVersion_Action() {
    const auto update = selectedRowUpdate();
    if (!update || !Checker) return;
    // A MinimumRequiredVersion above the running version forbids skipping; both are compared as
    // VersionToDouble values.
    if (!update->MinimumRequiredVersion.isEmpty() &&
        Updater::VersionToDouble(update->MinimumRequiredVersion) >
            Updater::VersionToDouble(Updater::AppVersionString())) {
        QString text = UpdaterLocale::kCannotSkipVersionsMessage();
        text.replace(QLatin1String("<<Version>>"), update->MinimumRequiredVersion);
        auto* box = new QMessageBox(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, this);
        OutsideText::plain(box);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    Checker->IgnoreVersion(update->Version);
    // Skipping the only update tells the context it is withdrawn and closes the window.
    if (pumUpdates->count() == 1) {
        SelectedUpdate.reset();
        withdrawUpdate();
        close();
        return;
    }
    const int row = pumUpdates->currentIndex();
    // The row leaves updates_ and the list together so their rows keep matching, and row 0, the
    // newest remaining, is then shown.
    updates_.removeAt(row);
    pumUpdates->removeItem(row);
    pumUpdates->setCurrentIndex(0);
}

// ---- download, check and hand-over ----------------------------------------------------------------------

void UpdaterWindow::HandleOKButton() {
    if (currentStage_ == ReadyToInstall) {
        // The second press (Quit & Install) hands initiater_ to the context, raises the other
        // windows and asks to quit. The install runs when the last holder of initiater_ lets it
        // go.
        if (context_) emit context_->updatePrepared(initiater_);
        bringForwardOthers(this);
        quitApp();
        return;
    }
    // Install acts only while choosing and only when this place is not refused.
    if (currentStage_ != ChoosingUpdate || refusedHere()) return;
    SelectedUpdate.reset();
    SelectedBinary.reset();
    const auto update = selectedRowUpdate();
    if (!update) return;
    // This build is 64-bit: the entry of its own kind, without asking.
    const auto binary = update->PlatformBinarySameBitness();
    // An update without an entry for this platform does nothing.
    if (!binary) return;

    const auto startDownload = [this, update, binary] {
        // The lambda may run later from the payment box, so if the stage has moved on meanwhile it
        // does nothing.
        if (currentStage_ != ChoosingUpdate) return;
        SelectedUpdate = update;
        SelectedBinary = binary;
        btnOK->setEnabled(false);
        btnCancel->setText(UpdaterLocale::kStopButton());
        btnSkipVersion->hide();
        pbProgress->show();
        lblInstallMessage->show();
        pumUpdates->setEnabled(false);
        currentStage_ = Downloading;
        // A dry run stops after the interface changes: nothing is downloaded and the stage stays
        // Downloading.
        if (Checker && Checker->DryRun()) {
            lblInstallMessage->setText(UpdaterLocale::kDryRunMessage());
            return;
        }
        lblInstallMessage->setText(UpdaterLocale::kDownloadingMessage());
        const QString folder = Updater::GetTemporaryFolder();
        if (folder.isEmpty()) {
            ShowError(QString());
            return;
        }
        // The whole folder is deleted on a cancel, and the archive on every close.
        DeleteOnCancel << folder;
        downloadFile_ = folder + QLatin1Char('/') + kArchiveName;
        DeleteOnClose << downloadFile_;
        hsSocket->setSizeLimit(maxArchiveBytes());
        hsSocket->Get(SelectedBinary->URL, downloadFile_);
        // The interval is read again so a test's timeout applies. The timer then runs until
        // progress restarts it or the file arrives.
        tmrTimeout->setInterval(timeoutMs());
        tmrTimeout->start();
    };

    if (UserConfirmsRequiredPayment(update)) {
        startDownload();
        return;
    }
    // Asked on a sheet; the answer continues the download.
    auto* box = new QMessageBox(QMessageBox::Question, windowTitle(), UpdaterLocale::kPaymentRequiredMessage(),
                                QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("PaymentQuestion"));
    QPushButton* proceed = box->addButton(UpdaterLocale::kProceedButton(), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // Only Proceed starts the download; Cancel or closing the box leaves the window choosing.
    connect(box, &QMessageBox::finished, this, [box, proceed, startDownload](int) {
        if (box->clickedButton() == proceed) startDownload();
    });
    box->open();
}

void UpdaterWindow::hsSocket_ReceiveProgress(qint64 received, qint64 total) {
    if (currentStage_ == Cancelled) return;
    // Large totals are scaled to about a thousand steps so they fit the bar's int range. For
    // example, a total of 5,000,000 gives d 5000 and a total of 1000, and 2,500,000 received
    // becomes 500.
    if (total > 1000) {
        const qint64 d = total / 1000;
        total /= d;
        received /= d;
    }
    // A negative total, meaning the size is unknown, turns the bar into a busy indicator.
    if (total < 0) {
        pbProgress->setRange(0, 0);
    } else {
        pbProgress->setRange(0, int(total));
        pbProgress->setValue(int(received));
    }
    tmrTimeout->start();
}

void UpdaterWindow::tmrTimeout_Action() {
    // The transfer is dropped before the error shows.
    hsSocket->Disconnect();
    ShowError(UpdaterLocale::kTimedOutMessage());
}

void UpdaterWindow::hsSocket_Error(const QString& message, int errorNumber) {
    tmrTimeout->stop();
    const QString text = message.isEmpty() ? UpdaterLocale::kGenericErrorMessage() : message;
    // The error number follows in parentheses after two spaces, as message  (3).
    ShowError(text + QStringLiteral("  (") + QString::number(errorNumber) + QLatin1Char(')'));
}

void UpdaterWindow::hsSocket_FileReceived(const QString&, int status, const QString& file) {
    if (currentStage_ == Cancelled) return;
    pbProgress->setRange(0, 0);  // no known total from here on
    tmrTimeout->stop();
    // Any status other than 200 shows the generic error.
    if (status != 200) {
        ShowError(QString());
        return;
    }
    // The archive must match the feed's Hash, SHA-256 or MD5 by its length, before it is unpacked;
    // a missing entry counts as a mismatch.
    if (!SelectedBinary || !Updater::FileMatchesHash(file, SelectedBinary->Hash)) {
        ShowError(UpdaterLocale::kBadDownloadMessage());
        return;
    }
    lblInstallMessage->setText(UpdaterLocale::kProcessingFileMessage());
    // Unpacked into decompressed beside the archive, inside the same private folder, and also
    // deleted on a cancel.
    const QString destination = QFileInfo(file).absolutePath() + QStringLiteral("/decompressed");
    DeleteOnCancel << destination;
    shZipper->Decompress(file, destination);
}

void UpdaterWindow::shZipper_DecompressCompleted(const QString& archive, const QString& destination) {
    // The archive is removed first, even after a cancel.
    QFile::remove(archive);
    if (currentStage_ == Cancelled) return;
    const QStringList items =
        QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    if (items.isEmpty() || !SelectedUpdate || !SelectedBinary) {
        ShowError(QString());
        return;
    }
    // Entries are in name order; the first whose name starts with neither a dot nor an underscore
    // is taken as the release folder.
    const auto found = std::find_if(items.begin(), items.end(), [](const QString& name) {
        return !name.startsWith(QLatin1Char('.')) && !name.startsWith(QLatin1Char('_'));
    });
    if (found == items.end()) {
        ShowError(QString());
        return;
    }
    // The replacement is a release's folder that holds the named program as an executable regular file.
    const QString folder = destination + QLatin1Char('/') + *found;
    const QString executable = SelectedBinary->ExecutableName;
    const QFileInfo folderInfo(folder);
    const QFileInfo programInfo(folder + QLatin1Char('/') + executable);
    // The executable's name must be one path component other than . or .., so folder/name stays
    // inside the folder.
    const bool plainName = !executable.isEmpty() && !executable.contains(QLatin1Char('/')) &&
                           executable != QLatin1String(".") && executable != QLatin1String("..");
    if (!plainName || !folderInfo.isDir() || folderInfo.isSymLink() || !programInfo.isFile() ||
        programInfo.isSymLink() || !programInfo.isExecutable() || !Updater::IsReleaseFolder(folder)) {
        ShowError(QString());
        return;
    }
    // A fresh initiater for each unpacked release. With the stage ReadyToInstall, Event_Close
    // keeps the unpacked folder for it.
    initiater_ = std::make_shared<Updater::UpdateInitiater>();
    initiater_->ReplacementAppFolder = folder;
    initiater_->ReplacementExecutableName = executable;
    btnOK->setEnabled(true);
    btnOK->setText(UpdaterLocale::kQuitButton());
    btnCancel->show();
    btnCancel->setText(UpdaterLocale::kCancelButton());
    pbProgress->hide();
    lblInstallMessage->show();
    lblInstallMessage->setText(UpdaterLocale::kReadyMessage());
    currentStage_ = ReadyToInstall;
}

void UpdaterWindow::shZipper_Error() {
    if (currentStage_ != Cancelled) ShowError(QString());
}

void UpdaterWindow::ShowError(const QString& message) {
    // A blank message shows the generic text. Cancel becomes Try Later, and the stage ShowingError
    // keeps Install from acting.
    lblInstallMessage->setText(message.trimmed().isEmpty() ? UpdaterLocale::kGenericErrorMessage() : message);
    lblInstallMessage->show();
    pbProgress->hide();
    btnOK->setEnabled(false);
    btnCancel->setText(UpdaterLocale::kTryLaterButton());
    btnSkipVersion->hide();
    currentStage_ = ShowingError;
}

void UpdaterWindow::DropPendingInstall() {
    // Cancelled is set first, so socket and unzip signals arriving afterwards return early.
    currentStage_ = Cancelled;
    SelectedUpdate.reset();
    if (initiater_) {
        // Cancel empties the initiater's folder, so a holder elsewhere installs nothing when it
        // lets go.
        initiater_->Cancel();
        initiater_.reset();
    }
    withdrawUpdate();
    hsSocket->Disconnect();
    // A running unpack is stopped.
    if (shZipper->IsRunning()) shZipper->Close();
    tmrTimeout->stop();
}

void UpdaterWindow::Cancel() {
    DropPendingInstall();
    // For a required update whose checker asks to quit on cancel, the application quits instead of
    // carrying on without the update.
    if (Checker && Checker->QuitOnCancelIfRequired && !Checker->DryRun() &&
        Checker->Result() == Updater::UpdateChecker::RequiredUpdateAvailable) {
        quitApp();
        return;
    }
    close();
}

void UpdaterWindow::closeEvent(QCloseEvent* event) {
    // Closed by the user through the window system rather than by a button or a quit: an end like Cancel's,
    // so an update ready to install is withdrawn too.
    if (!closed_ && event->spontaneous() && currentStage_ != Cancelled) DropPendingInstall();
    // Runs the cleanup once; the destructor skips it when closed_ is already set.
    if (!closed_) Event_Close();
    event->accept();
}

void UpdaterWindow::Event_Close() {
    // Set first, so existing stops returning this window and the destructor does not repeat the
    // cleanup.
    closed_ = true;
    // What was downloaded and unpacked stays only for an update ready to install as the console quits: on
    // every other way out (an error, a download under way) it goes, once nothing writes there any more.
    if (currentStage_ != ReadyToInstall && currentStage_ != Cancelled) DropPendingInstall();
    // After the call above, every stage but ReadyToInstall is Cancelled here, so the downloaded
    // and unpacked folders go in every case except a ready install.
    if (currentStage_ == Cancelled)
        for (const QString& item : DeleteOnCancel) Updater::DeleteRecursive(item);
    for (const QString& item : DeleteOnClose) Updater::DeleteRecursive(item);
    // Disconnects the current update so none of its signals reach a closing window.
    setCurrentUpdate(nullptr);
    // Lets go of the prepared update; whoever holds it last installs it as it goes.
    initiater_.reset();
}
