#pragma once
#include <QList>
#include <QUrl>
#include <QWidget>

class AppContext;
class Canvas;
namespace Platform {
class CheckedRelay;
namespace LocalTrust {
struct PortCheck;
}
}  // namespace Platform
class QLabel;
class QPainter;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class SwitchBtn;

// The page that shows the server's own web admin console, under a header with a dark-mode switch. The
// console is loaded until it has loaded once; afterwards the viewer keeps whatever the console shows,
// until the logout clears it. Every request of the viewer goes to the server's own address and port
// alone, through the process's relay (Platform::CheckedRelay), which checks each connection it carries:
// only one whose server side a trusted account holds carries a byte. A load that fails or a connection
// refused says why in the viewer's place; after a refusal the document goes and the page asks nothing
// more until FAC.
class CTN_AdminModel : public QWidget {
    Q_OBJECT
public:
    explicit CTN_AdminModel(AppContext& context, QWidget* parent = nullptr);
    // With a relay of its own instead of the process's (none: the console cannot load).
    CTN_AdminModel(AppContext& context, Platform::CheckedRelay* relay, QWidget* parent = nullptr);
    ~CTN_AdminModel() override;

    static constexpr int kDesignWidth = 1057;
    static constexpr int kDesignHeight = 700;

    // True until the viewer has loaded its first document.
    bool firstLoading = true;

    Canvas* CNV_Background = nullptr;
    QWebEngineView* HTML_Admin = nullptr;
    SwitchBtn* SW_darkModeToggle = nullptr;
    QLabel* LBL_showInformation = nullptr;
    // What failed, with the address, while the viewer has nothing to show.
    QLabel* LBL_loadError = nullptr;

    void CNV_Background_Paint(QPainter& g);
    void HTML_Admin_Open();
    void HTML_Admin_DocumentComplete(const QUrl& url);
    void SW_darkModeToggle_change();
    void LBL_showInformation_Open();
    void Event_Open();

    // Loads the console, until it has loaded once.
    void loadPage();
    // Nothing of the session stays: no document, history, cookie or storage; the next FAC loads afresh.
    void logout();
    // Where the console is: the Admin API's port on the loopback address.
    QUrl consoleUrl() const;
    // The server's own address and port (http, https or their web sockets), where the viewer may go.
    bool isServersOwn(const QUrl& url) const;

    // The dark-mode script as the switch runs it: it flips the page between inverted and plain.
    static const QString& darkModeScript();
    // Sets the page inverted or plain, whatever it showed, so that the switch's next flip agrees.
    static QString darkModeStateScript(bool on);

signals:
    // A load of the viewer ended (ok: it completed); after the page's own handling of it.
    void viewerLoadFinished(bool ok);

private:
    void Layout();
    void CreateControls();
    void _CreateControls0();
    void runInPage(const QString& script);
    void showLoadFailure(const QUrl& url, const QString& reason);
    // A fresh off-the-record profile and page in the viewer, the old ones gone.
    void makeSession();
    // A fresh page of the viewer on the current profile, the old one (and its document) gone, or going
    // once a call of its own under way has ended.
    void makePage();
    // The refused page goes: at once, or, while a box of its own waits for the user, once that call ends.
    void dropPage();
    // Deletes the pages (and profiles) that went while a call of theirs was under way, once it has ended.
    void sweep();
    // Asked by the engine before each request of the viewer goes out.
    bool admits(const QUrl& url);
    // The relay refused a connection to the server's port: the latest request goes unanswered.
    void relayRefused(const Platform::LocalTrust::PortCheck& check);
    // The relay stopped taking connections: nothing the page asks for would be answered.
    void relayFailed(const QString& why);
    bool relayWorks() const;
    // A request the port's holder may not have: the document goes, and the reason shows in its place.
    void refuse(const QUrl& url, const QString& reason);

    AppContext& context_;
    QWebEngineProfile* profile_ = nullptr;
    QWebEnginePage* page_ = nullptr;
    // Pages dropped inside a call of their own, and the profiles they were made with.
    QList<QWebEnginePage*> retiredPages_;
    QList<QWebEngineProfile*> retiredProfiles_;
    // The process's relay, aimed at the server's port while the page stands; none when it could not start.
    Platform::CheckedRelay* const relay_;
    quint64 relayTicket_ = 0;
    // The latest request let through to the server, which a refusal of the relay's names.
    QUrl lastRequest_;
    // A load of the viewer has started and not ended.
    bool loading_ = false;
    // What the latest load met on its way, for its failure's message: a refused certificate, an
    // address the viewer would not go to, or a port that no trusted account held.
    QString certificateProblem_;
    QUrl refusedUrl_;
    QString portRefusal_;
    // A request was refused for the port: none goes out, and none is checked, until the next load.
    bool portRefused_ = false;
};
