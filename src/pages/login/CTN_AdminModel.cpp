#include "pages/login/CTN_AdminModel.h"

#include "platform/CheckedRelay.h"
#include "platform/LocalTrust.h"
#include "ui/Anchors.h"
#include "ui/AppContext.h"
#include "ui/Canvas.h"
#include "ui/Extensions.h"
#include "ui/GlobalColor.h"
#include "ui/Labels.h"
#include "ui/SwitchBtn.h"
#include "ui/Trad.h"

#include <QDialog>
#include <QHostAddress>
#include <QLabel>
#include <QPainter>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <algorithm>
#include <functional>

namespace {
constexpr QSize kDesign(CTN_AdminModel::kDesignWidth, CTN_AdminModel::kDesignHeight);
constexpr QSize kCanvasDesign(1017, 660);

// The switch's script and the state script share their own world, so the console's scripts can
// neither see nor disturb the count that the switch's script keeps.
constexpr quint32 kScriptWorld = QWebEngineScript::ApplicationWorld;

// What reaches no server at all: a page's own data, its blobs, an empty frame.
bool staysInPage(const QUrl& url) {
    const QString scheme = url.scheme();
    return scheme == QLatin1String("data") || scheme == QLatin1String("blob") || scheme == QLatin1String("about");
}

// The console's page: no frame of it goes anywhere but to the server's own address and port, whoever
// asks (a link, a script, a redirect), so no other site shows under the console's header. Its boxes and
// its file chooser wait for the user in a loop of their own, inside the page's call: the page counts
// them, so that it is never deleted while one runs, and once it has been dropped their answers reach
// nothing.
class AdminPage : public QWebEnginePage {
public:
    AdminPage(QWebEngineProfile* profile, QObject* parent, std::function<bool(const QUrl&)> own,
              std::function<void(const QUrl&)> refused, std::function<void()> callsEnded)
        : QWebEnginePage(profile, parent),
          own_(std::move(own)),
          refused_(std::move(refused)),
          callsEnded_(std::move(callsEnded)) {}

    bool callsUnderWay() const { return calls_ > 0; }
    // Nothing it asks the user is answered any more.
    void drop() { dropped_ = true; }
    bool dropped() const { return dropped_; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (own_(url)) return true;
        if (!isMainFrame) return staysInPage(url);
        refused_(url);
        return false;
    }
    void javaScriptAlert(const QUrl& origin, const QString& text) override {
        const Call call(*this);
        QWebEnginePage::javaScriptAlert(origin, text);
    }
    bool javaScriptConfirm(const QUrl& origin, const QString& text) override {
        const Call call(*this);
        return QWebEnginePage::javaScriptConfirm(origin, text) && !dropped_;
    }
    bool javaScriptPrompt(const QUrl& origin, const QString& text, const QString& value, QString* result) override {
        const Call call(*this);
        return QWebEnginePage::javaScriptPrompt(origin, text, value, result) && !dropped_;
    }
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& old, const QStringList& types) override {
        const Call call(*this);
        QStringList chosen = QWebEnginePage::chooseFiles(mode, old, types);
        return dropped_ ? QStringList() : chosen;
    }

private:
    struct Call {
        explicit Call(AdminPage& page) : page(page) { ++page.calls_; }
        ~Call() {
            if (--page.calls_ == 0 && page.callsEnded_) page.callsEnded_();
        }
        AdminPage& page;
    };

    std::function<bool(const QUrl&)> own_;
    std::function<void(const QUrl&)> refused_;
    std::function<void()> callsEnded_;
    int calls_ = 0;
    bool dropped_ = false;
};

// Every request of the view, whatever asks for it (a navigation, a frame, a script, an image, the
// page's own requests), before it goes out.
class AdminRequests : public QWebEngineUrlRequestInterceptor {
public:
    AdminRequests(QObject* parent, std::function<bool(const QUrl&)> admits)
        : QWebEngineUrlRequestInterceptor(parent), admits_(std::move(admits)) {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (!admits_(info.requestUrl())) info.block(true);
    }

private:
    std::function<bool(const QUrl&)> admits_;
};

QString shown(const QUrl& url) { return url.toDisplayString(QUrl::RemoveUserInfo); }

// Why nothing may go to the port, as the failure's message says it.
QString portRefusal(const Platform::LocalTrust::PortCheck& check, int port) {
    using Reason = Platform::LocalTrust::PortCheck::Reason;
    if (check.stranger)
        return QStringLiteral("port %1 is held by another user (%2), not by the server")
            .arg(port)
            .arg(Platform::LocalTrust::accountName(*check.stranger));
    switch (check.reason) {
    case Reason::NotTaken: return QStringLiteral("the server on port %1 took no connection").arg(port);
    case Reason::Closed: return QStringLiteral("the server on port %1 closed the connection").arg(port);
    case Reason::Untold: return QStringLiteral("whose port %1 is could not be told").arg(port);
    case Reason::NothingListens:
    case Reason::None: break;
    }
    return QStringLiteral("nothing listens on port %1").arg(port);
}
}  // namespace

CTN_AdminModel::CTN_AdminModel(AppContext& context, QWidget* parent)
    : CTN_AdminModel(context, Platform::CheckedRelay::forProcess(), parent) {}

CTN_AdminModel::CTN_AdminModel(AppContext& context, Platform::CheckedRelay* relay, QWidget* parent)
    : QWidget(parent), context_(context), relay_(relay) {
    Layout();
    CreateControls();
    Event_Open();
    // The relay leads to the server's port alone, and says here (queued) why it refused a connection there,
    // or why it stopped taking connections.
    if (relay_)
        relayTicket_ = relay_->aim(
            {QHostAddress(QHostAddress::LocalHost), quint16(context_.adminPort)},
            [this](const Platform::LocalTrust::PortCheck& check) {
                QMetaObject::invokeMethod(this, [this, check] { relayRefused(check); }, Qt::QueuedConnection);
            },
            [this](const QString& why) {
                QMetaObject::invokeMethod(this, [this, why] { relayFailed(why); }, Qt::QueuedConnection);
            });
}

CTN_AdminModel::~CTN_AdminModel() {
    // Nothing is told here any more once this returns.
    if (relay_) relay_->release(relayTicket_);
    // The pages must go before the profiles they were made with.
    delete page_;
    qDeleteAll(retiredPages_);
    qDeleteAll(retiredProfiles_);
}

void CTN_AdminModel::Layout() {
    resize(kDesign);
    setAutoFillBackground(false);
}

void CTN_AdminModel::CreateControls() { _CreateControls0(); }

void CTN_AdminModel::_CreateControls0() {
    CNV_Background = new Canvas(this);
    CNV_Background->setObjectName("CNV_Background");
    CNV_Background->setAttribute(Qt::WA_TranslucentBackground);
    CNV_Background->setGeometry(20, 20, kCanvasDesign.width(), kCanvasDesign.height());
    Anchors::lock(CNV_Background, Anchors::kAll, kDesign);
    CNV_Background->onPaint = [this](QPainter& g) { CNV_Background_Paint(g); };

    HTML_Admin = new QWebEngineView(CNV_Background);
    HTML_Admin->setObjectName("HTML_Admin");
    makeSession();
    HTML_Admin->setGeometry(0, 50, 1017, 610);
    Anchors::lock(HTML_Admin, Anchors::kAll, kCanvasDesign);
    connect(HTML_Admin, &QWebEngineView::loadFinished, this, [this](bool ok) {
        // A dropped page waiting for its call to end still shows: what it loads counts for nothing.
        if (static_cast<AdminPage*>(page_)->dropped()) return;
        if (ok) HTML_Admin_DocumentComplete(HTML_Admin->url());
        emit viewerLoadFinished(ok);
    });

    SW_darkModeToggle = new SwitchBtn(CNV_Background);
    SW_darkModeToggle->setObjectName("SW_darkModeToggle");
    SW_darkModeToggle->setGeometry(993 - 20, 38 - 20, 32, 15);
    Anchors::lock(SW_darkModeToggle, Qt::TopEdge | Qt::RightEdge, kCanvasDesign);
    connect(SW_darkModeToggle, &SwitchBtn::change, this, &CTN_AdminModel::SW_darkModeToggle_change);

    LBL_showInformation = Labels::make(CNV_Background, "LBL_showInformation", QRect(811 - 20, 35 - 20, 176, 20),
                                       Trad::darkmode(), 11, Qt::AlignRight);
    Labels::setTextColor(LBL_showInformation, Qt::black);
    Anchors::lock(LBL_showInformation, Qt::TopEdge | Qt::RightEdge, kCanvasDesign);

    LBL_loadError = Labels::makeMessage(CNV_Background, "LBL_loadError", QRect(20, 80, 977, 60), kCanvasDesign);

    HTML_Admin_Open();
    LBL_showInformation_Open();
}

void CTN_AdminModel::makeSession() {
    QWebEngineProfile* const oldProfile = profile_;
    // Nothing of the console's session (cookies, cache, storage) outlives it or reaches the disk.
    profile_ = new QWebEngineProfile(this);
    profile_->setUrlRequestInterceptor(new AdminRequests(profile_, [this](const QUrl& url) { return admits(url); }));
    makePage();
    // The page went before the profile it was made with, or, still in a call, goes before it later.
    if (oldProfile) retiredProfiles_ << oldProfile;
    sweep();
}

void CTN_AdminModel::makePage() {
    QWebEnginePage* const oldPage = page_;
    loading_ = false;
    // The page is the container's, not the viewer's, so the viewer leaves it to be deleted here.
    auto* page = new AdminPage(
        profile_, this, [this](const QUrl& url) { return isServersOwn(url); },
        [this](const QUrl& url) { refusedUrl_ = url; },
        // Told inside the page's own call as it ends: the page may go only once that call has returned.
        [this] { QMetaObject::invokeMethod(this, [this] { sweep(); }, Qt::QueuedConnection); });
    page_ = page;
    // A certificate the engine refuses stays refused; only its reason is kept for the message.
    connect(page, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError& error) {
        certificateProblem_ = error.description();
    });
    connect(page, &QWebEnginePage::loadingChanged, this, [this, page](const QWebEngineLoadingInfo& info) {
        if (page->dropped()) return;
        loading_ = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            certificateProblem_.clear();
            // After a refusal the page's own loads are refused too, for the same reason.
            if (!portRefused_) portRefusal_.clear();
            // A refused address is asked about before its load is reported started.
            if (info.url() != refusedUrl_) refusedUrl_.clear();
            break;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            // What the viewer refused ends as a stopped load of the refused address.
            if (!refusedUrl_.isEmpty() && info.url() == refusedUrl_)
                showLoadFailure(firstLoading ? consoleUrl() : info.url(),
                                QStringLiteral("it led to %1, which is not this server's").arg(shown(refusedUrl_)));
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            if (!portRefusal_.isEmpty())
                showLoadFailure(info.url(), portRefusal_);
            else if (!certificateProblem_.isEmpty())
                showLoadFailure(info.url(), QStringLiteral("its certificate was refused (%1)").arg(certificateProblem_));
            else
                showLoadFailure(info.url(), info.errorString().isEmpty() ? QStringLiteral("error %1").arg(info.errorCode())
                                                                         : info.errorString());
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus: break;
        }
    });
    HTML_Admin->setPage(page);
    // The old document goes with its page: none of its timers runs on.
    if (oldPage) {
        static_cast<AdminPage*>(oldPage)->drop();
        retiredPages_ << oldPage;
        sweep();
    }
}

void CTN_AdminModel::dropPage() {
    auto* page = static_cast<AdminPage*>(page_);
    page->drop();
    loading_ = false;
    if (!page->callsUnderWay()) {
        makePage();
        return;
    }
    // A box of the page's (or its file chooser) waits in a loop inside the page's call, which would
    // return into a deleted page: the box closes, and the page goes once that call has ended (sweep).
    for (QDialog* box : HTML_Admin->findChildren<QDialog*>())
        if (box->isVisible()) box->reject();
}

void CTN_AdminModel::sweep() {
    if (static_cast<AdminPage*>(page_)->dropped() && !static_cast<AdminPage*>(page_)->callsUnderWay()) makePage();
    for (auto p = retiredPages_.begin(); p != retiredPages_.end();) {
        if (static_cast<AdminPage*>(*p)->callsUnderWay()) {
            ++p;
            continue;
        }
        delete *p;
        p = retiredPages_.erase(p);
    }
    for (auto p = retiredProfiles_.begin(); p != retiredProfiles_.end();) {
        const bool used = std::any_of(retiredPages_.cbegin(), retiredPages_.cend(),
                                      [&](const QWebEnginePage* page) { return page->profile() == *p; });
        if (used) {
            ++p;
            continue;
        }
        delete *p;
        p = retiredProfiles_.erase(p);
    }
}

bool CTN_AdminModel::admits(const QUrl& url) {
    if (staysInPage(url)) return true;
    // Elsewhere: refused; the page's own frame led away says so through its navigation check.
    if (!isServersOwn(url)) return false;
    // Once refused, the page asks nothing more until FAC loads the console again. Without the relay no
    // check would meet the connection that carries the request.
    if (portRefused_ || !relayWorks()) return false;
    // The relay checks the connection that carries it, whichever that is (one the engine made again by
    // itself too); a refusal there names this request.
    lastRequest_ = url;
    return true;
}

void CTN_AdminModel::relayRefused(const Platform::LocalTrust::PortCheck& check) {
    // The first refusal says why; the connections refused after it were asked for before it was known.
    if (portRefused_) return;
    portRefused_ = true;
    portRefusal_ = portRefusal(check, context_.adminPort);
    refuse(lastRequest_.isEmpty() ? consoleUrl() : lastRequest_, portRefusal_);
}

void CTN_AdminModel::relayFailed(const QString& why) {
    // Nothing goes out any more: the page gives way to the reason at once, as after a refusal.
    if (portRefused_) return;
    portRefused_ = true;
    portRefusal_ = why;
    refuse(lastRequest_.isEmpty() ? consoleUrl() : lastRequest_, why);
}

bool CTN_AdminModel::relayWorks() const { return relay_ && relay_->problem().isEmpty(); }

void CTN_AdminModel::refuse(const QUrl& url, const QString& reason) {
    const bool wasLoading = loading_;
    // Nothing of the page shows or runs on (its timers would only meet the refusal again), and the next
    // FAC loads the console again, as before a first load.
    dropPage();
    HTML_Admin->hide();
    firstLoading = true;
    showLoadFailure(url, reason);
    // The load under way, if any, ended with its page.
    if (wasLoading) emit viewerLoadFinished(false);
}

void CTN_AdminModel::logout() {
    makeSession();
    portRefused_ = false;
    lastRequest_.clear();
    HTML_Admin->hide();
    firstLoading = true;
    SW_darkModeToggle->setValue(false, false);
    LBL_loadError->hide();
    certificateProblem_.clear();
    refusedUrl_.clear();
    portRefusal_.clear();
}

void CTN_AdminModel::Event_Open() {}

void CTN_AdminModel::CNV_Background_Paint(QPainter& g) {
    Extensions::DrawTitledCard(g, CNV_Background->width(), CNV_Background->height(),
                               QStringLiteral("FileMaker Admin Console"),
                               GlobalColor::color(GlobalColor::text_secondary));
}

void CTN_AdminModel::LBL_showInformation_Open() {
    QPalette p = LBL_showInformation->palette();
    p.setColor(QPalette::WindowText, GlobalColor::color(GlobalColor::text_primary));
    LBL_showInformation->setPalette(p);
}

void CTN_AdminModel::HTML_Admin_Open() { HTML_Admin->setVisible(false); }

bool CTN_AdminModel::isServersOwn(const QUrl& url) const {
    const QString scheme = url.scheme();
    const bool secure = scheme == QLatin1String("https") || scheme == QLatin1String("wss");
    if (!secure && scheme != QLatin1String("http") && scheme != QLatin1String("ws")) return false;
    // By address: a name such as localhost may lead to another address than the server's.
    const QUrl console = consoleUrl();
    return QHostAddress(url.host()) == QHostAddress(console.host()) && url.port(secure ? 443 : 80) == console.port();
}

void CTN_AdminModel::showLoadFailure(const QUrl& url, const QString& reason) {
    LBL_loadError->setText(QStringLiteral("The web admin console could not be loaded from %1: %2.").arg(shown(url), reason));
    // Once a document shows, the viewer has its own page for what failed.
    LBL_loadError->setVisible(HTML_Admin->isHidden());
}

QUrl CTN_AdminModel::consoleUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/admin-console/signin").arg(context_.adminPort));
}

void CTN_AdminModel::loadPage() {
    if (!firstLoading) return;
    portRefused_ = false;
    portRefusal_.clear();
    // The administrator signs in on that page: it goes through the relay, whose check of the very
    // connection it opens keeps a port held by another user, or by a listener that takes nothing, from
    // seeing anything of it, and says why; the window waits for no check.
    const QUrl url = consoleUrl();
    // A page dropped inside a call of its own that has not ended yet gives way now.
    if (static_cast<AdminPage*>(page_)->dropped()) makePage();
    if (!relayWorks()) {
        // Nothing would answer the engine: the reason shows at once instead.
        showLoadFailure(url, relay_ ? relay_->problem() : Platform::CheckedRelay::processProblem());
        return;
    }
    HTML_Admin->load(url);
}

// Called for completed loads only: a failed one is no first document.
void CTN_AdminModel::HTML_Admin_DocumentComplete(const QUrl&) {
    if (firstLoading) {
        SW_darkModeToggle->setValue(true, true);
        firstLoading = false;
    }
    // A new document starts plain: it takes the switch's state, so the switch and the page agree.
    runInPage(darkModeStateScript(SW_darkModeToggle->value));
    LBL_loadError->hide();
    HTML_Admin->setVisible(true);
}

void CTN_AdminModel::SW_darkModeToggle_change() { runInPage(darkModeScript()); }

void CTN_AdminModel::runInPage(const QString& script) { HTML_Admin->page()->runJavaScript(script, kScriptWorld); }

const QString& CTN_AdminModel::darkModeScript() {
    static const QString script = QStringLiteral(
        "var css = 'html {-webkit-filter: invert(87%);' + '-moz-filter: invert(100%);' + '-o-filter: invert(100%);' + "
        "'-ms-filter: invert(100%); }'; var head = document.getElementsByTagName('head')[0]; var style = "
        "document.createElement('style'); if (!window.counter) { window.counter = 1; } else { window.counter++; if "
        "(window.counter % 2 == 0) { var css = 'html {-webkit-filter: invert(0%); -moz-filter: invert(0%); "
        "-o-filter: invert(0%); -ms-filter: invert(0%); }' } } style.type = 'text/css'; if (style.styleSheet) { "
        "style.styleSheet.cssText = css; } else { style.appendChild(document.createTextNode(css)); } "
        "head.appendChild(style);");
    return script;
}

QString CTN_AdminModel::darkModeStateScript(bool on) {
    // The switch's script inverts on an odd count and shows plain on an even or missing one; the state
    // is set as that script would leave it, in a style of its own placed after every earlier one.
    static const QString inverted = QStringLiteral(
        "html {-webkit-filter: invert(87%);-moz-filter: invert(100%);-o-filter: invert(100%);-ms-filter: invert(100%); }");
    static const QString plain = QStringLiteral(
        "html {-webkit-filter: invert(0%); -moz-filter: invert(0%); -o-filter: invert(0%); -ms-filter: invert(0%); }");
    return QStringLiteral(
               "(function () { var head = document.getElementsByTagName('head')[0] || document.documentElement; "
               "var style = document.getElementById('quorvel-dark-mode'); if (!style) { style = "
               "document.createElement('style'); style.id = 'quorvel-dark-mode'; style.type = 'text/css'; } "
               "style.textContent = '%1'; head.appendChild(style); window.counter = %2; })();")
        .arg(on ? inverted : plain, on ? QStringLiteral("1") : QStringLiteral("0"));
}
