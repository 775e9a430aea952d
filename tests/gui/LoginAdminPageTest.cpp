#include "ForeignListener.h"
#include "PageScript.h"
#include "TestEnv.h"
#include "LoginGuiSupport.h"
#include "UpdateFeedServer.h"

#include "platform/CheckedRelay.h"
#include "platform/LocalTrust.h"
#include "ui/AppContext.h"
#include "ui/Canvas.h"
#include "ui/PagePanel.h"
#include "pages/login/CTN_AdminModel.h"
#include "ui/SwitchBtn.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineHistory>
#include <QWebEngineView>
#include <QAction>
#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

// The web admin console page against the simulator: its header, the one load of the console, the
// dark-mode switch and the page's filter agreeing through toggles and new documents, and the retries
// while the console does not load.
namespace {

using namespace logintest;
using nlohmann::json;

class LoginAdminPage : public LoginWindowTest {
protected:
    CTN_AdminModel* admin() const { return WIN_Main::existing()->CTN_Admin; }

    // Shows the page as FAC does (the sidebar itself is tested with the window) and loads it.
    bool loadOnce(QSignalSpy& loads, bool expectOk = true) {
        WIN_Main::existing()->PagePanel1->setValue(2);
        const int before = loads.count();
        admin()->loadPage();
        QElapsedTimer t;
        t.start();
        while (loads.count() == before && t.elapsed() < testenv::scaled(20000)) QTest::qWait(20);
        return loads.count() > before && loads.last().at(0).toBool() == expectOk;
    }

    // A loopback port that was free a moment ago and is closed again.
    static quint16 freePort() {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
    }
    // A simulator of this user's serving the web console on `port`, and the console loaded from it once;
    // none when either failed.
    std::unique_ptr<FmsSim> consoleLoadedFrom(quint16 port, const json& faults = json()) {
        FmsSim::Options ours;
        ours.extraArgs = {"--admin-port", QString::number(port)};
        auto server = std::make_unique<FmsSim>(ours);
        if (!server->started()) {
            ADD_FAILURE() << server->output().toStdString();
            return nullptr;
        }
        if (!faults.is_null()) server->setFaults(faults);
        open(*server);
        QSignalSpy loads(admin(), &CTN_AdminModel::viewerLoadFinished);
        if (!loadOnce(loads)) {
            ADD_FAILURE() << "the console did not load";
            return nullptr;
        }
        return server;
    }

    QVariant evaluate(const QString& script) const {
        return testenv::runScript(admin()->HTML_Admin->page(), script, 10000, QWebEngineScript::ApplicationWorld)
            .value_or(QVariant());
    }
    QString filter() const { return evaluate("getComputedStyle(document.documentElement).filter").toString(); }
    // What the page says in the viewer's place; empty while it says nothing.
    QString loadMessage() const {
        const QLabel* label = admin()->findChild<QLabel*>("LBL_loadError");
        return label && label->isVisible() ? label->text() : QString();
    }
    int styles() const { return evaluate("document.getElementsByTagName('style').length").toInt(); }

    // A user's click: the knob slides, then the switch changes.
    void click() const {
        SwitchBtn* sw = admin()->SW_darkModeToggle;
        const bool before = sw->value;
        QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(8, 7));
        QElapsedTimer t;
        t.start();
        while (sw->value == before && t.elapsed() < testenv::scaled(10000)) QTest::qWait(5);
    }
};

const char* const kInverted = "invert(0.87)";
const char* const kPlain = "invert(0)";

TEST_F(LoginAdminPage, TheHeaderLabelSwitchAndViewerStandAtTheirPlaces) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    WIN_Main* w = open(sim);
    CTN_AdminModel* p = admin();
    EXPECT_EQ(p->geometry(), QRect(0, 0, 1057, 700));
    const auto at = [p](QWidget* c) { return QRect(c->mapTo(p, QPoint(0, 0)), c->size()); };
    EXPECT_EQ(at(p->CNV_Background), QRect(20, 20, 1017, 660));
    EXPECT_EQ(at(p->HTML_Admin), QRect(20, 70, 1017, 610));
    EXPECT_EQ(at(p->SW_darkModeToggle), QRect(993, 38, 32, 15));
    EXPECT_EQ(at(p->LBL_showInformation), QRect(811, 35, 176, 20));
    EXPECT_EQ(p->LBL_showInformation->text(), "Dark Mode");
    EXPECT_EQ(p->LBL_showInformation->palette().color(QPalette::WindowText), QColor("#D0D0D0"));
    EXPECT_TRUE(p->LBL_showInformation->alignment() & Qt::AlignRight);
    EXPECT_FALSE(p->SW_darkModeToggle->value);
    EXPECT_TRUE(p->firstLoading);
    EXPECT_TRUE(p->HTML_Admin->isHidden());
    EXPECT_TRUE(p->HTML_Admin->page()->profile()->isOffTheRecord());

    w->PagePanel1->setValue(2);
    const QImage canvas = p->CNV_Background->grab().toImage();
    const qreal dpr = canvas.devicePixelRatio();
    EXPECT_EQ(canvas.pixelColor(int(5 * dpr), int(5 * dpr)), QColor("#25282D"));
    EXPECT_EQ(canvas.pixelColor(int(5 * dpr), int(300 * dpr)), QColor("#2C3036"));
    // The title's grey lies across the middle of the band.
    bool titleSeen = false;
    for (int x = 400; x < 620 && !titleSeen; ++x)
        for (int y = 18; y < 34 && !titleSeen; ++y)
            titleSeen = canvas.pixelColor(int(x * dpr), int(y * dpr)).lightness() > 100;
    EXPECT_TRUE(titleSeen);

    // A wider window keeps the label and the switch at the band's right end.
    w->resize(1430, 800 + w->clientTop());
    ASSERT_TRUE(QTest::qWaitFor([&] { return at(p->HTML_Admin) == QRect(20, 70, 1317, 710); }, testenv::scaled(10000)));
    EXPECT_EQ(at(p->SW_darkModeToggle), QRect(993 + 300, 38, 32, 15));
    EXPECT_EQ(at(p->LBL_showInformation), QRect(811 + 300, 35, 176, 20));
    EXPECT_EQ(at(p->HTML_Admin), QRect(20, 70, 1317, 710));
}

TEST_F(LoginAdminPage, TheConsoleLoadsOnceShownInvertedAndTheSwitchTogglesItBothWays) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    open(sim);
    QSignalSpy loads(admin(), &CTN_AdminModel::viewerLoadFinished);
    ASSERT_TRUE(loadOnce(loads));
    EXPECT_FALSE(admin()->firstLoading);
    EXPECT_TRUE(admin()->HTML_Admin->isVisible());
    EXPECT_TRUE(admin()->SW_darkModeToggle->value);
    const auto gets = requestsTo(sim, "/admin-console/signin");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0]["method"], "GET");
    EXPECT_EQ(filter(), kInverted);

    // Off, on, off: the page follows, one more style each time.
    const int before = styles();
    const char* expected[] = {kPlain, kInverted, kPlain};
    for (int i = 0; i < 3; ++i) {
        click();
        EXPECT_EQ(filter(), expected[i]) << i;
        EXPECT_EQ(admin()->SW_darkModeToggle->value, i == 1) << i;
    }
    EXPECT_EQ(styles(), before + 3);

    // A later FAC only shows the page.
    admin()->loadPage();
    QTest::qWait(1500);
    EXPECT_EQ(requestsTo(sim, "/admin-console/signin").size(), 1u);
    EXPECT_EQ(loads.count(), 1);
}

TEST_F(LoginAdminPage, ANewDocumentTakesTheSwitchsStateSoBothKeepAgreeing) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    open(sim);
    QSignalSpy loads(admin(), &CTN_AdminModel::viewerLoadFinished);
    ASSERT_TRUE(loadOnce(loads));
    for (bool on : {true, false}) {
        if (admin()->SW_darkModeToggle->value != on) click();
        admin()->HTML_Admin->reload();
        ASSERT_TRUE(QTest::qWaitFor([&] { return loads.count() == (on ? 2 : 3); }, testenv::scaled(20000))) << loads.count();
        EXPECT_EQ(admin()->SW_darkModeToggle->value, on);
        EXPECT_EQ(filter(), on ? kInverted : kPlain) << on;
        // And the switch's next flip turns the page the same way as the switch.
        click();
        EXPECT_EQ(filter(), on ? kPlain : kInverted) << on;
        click();
        EXPECT_EQ(filter(), on ? kInverted : kPlain) << on;
    }
}

// A console that drops the connection, or answers with an error page while it is starting up.
struct FailedLoadCase {
    const char* name;
    const char* fault;
};
void PrintTo(const FailedLoadCase& c, std::ostream* os) { *os << c.name; }
class LoginAdminFailedLoad : public LoginAdminPage, public ::testing::WithParamInterface<FailedLoadCase> {};

TEST_P(LoginAdminFailedLoad, IsNoFirstDocumentAndEveryFacTriesAgain) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    sim.setFaults(json::parse(GetParam().fault));
    open(sim);
    QSignalSpy loads(admin(), &CTN_AdminModel::viewerLoadFinished);
    for (int i = 1; i <= 2; ++i) {
        ASSERT_TRUE(loadOnce(loads, false)) << i;
        EXPECT_TRUE(admin()->firstLoading);
        EXPECT_TRUE(admin()->HTML_Admin->isHidden());
        EXPECT_FALSE(admin()->SW_darkModeToggle->value);
        EXPECT_GE(requestsTo(sim, "/admin-console/signin").size(), size_t(i));
        // The empty card says what failed, and where.
        EXPECT_TRUE(loadMessage().startsWith("The web admin console could not be loaded from " +
                                             admin()->consoleUrl().toString() + ": "))
            << loadMessage().toStdString();
    }
    // A click before the first document: the first document is still shown inverted, switch on.
    click();
    sim.setFaults(json::object());
    ASSERT_TRUE(loadOnce(loads, true));
    EXPECT_FALSE(admin()->firstLoading);
    EXPECT_TRUE(admin()->HTML_Admin->isVisible());
    EXPECT_TRUE(admin()->SW_darkModeToggle->value);
    EXPECT_EQ(filter(), kInverted);
    EXPECT_EQ(loadMessage(), "");
}

const FailedLoadCase kFailedLoads[] = {
    {"connectionClosed", R"({"GET /admin-console/signin": {"close": true}})"},
    {"serviceUnavailablePage",
     R"({"GET /admin-console/signin": {"status": 503, "body": "<html><head></head><body>Starting</body></html>",
         "contentType": "text/html"}})"},
};
INSTANTIATE_TEST_SUITE_P(Loads, LoginAdminFailedLoad, ::testing::ValuesIn(kFailedLoads),
                         [](const ::testing::TestParamInfo<FailedLoadCase>& info) { return info.param.name; });

TEST_F(LoginAdminPage, WithNothingListeningTheViewerStaysHiddenAndEachFacTriesAgain) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    const int closedPort = freePort();
    ASSERT_NE(closedPort, 0);
    App::openPreferences();
    WIN_Main::Options o = optionsFor(sim);
    o.adminPort = closedPort;
    WIN_Main* w = WIN_Main::create(o);
    ASSERT_EQ(admin()->consoleUrl(), QUrl(QStringLiteral("http://127.0.0.1:%1/admin-console/signin").arg(closedPort)));
    QSignalSpy loads(admin(), &CTN_AdminModel::viewerLoadFinished);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(loadOnce(loads, false)) << i;
        EXPECT_EQ(loads.count(), i);
        EXPECT_TRUE(admin()->firstLoading);
        EXPECT_TRUE(admin()->HTML_Admin->isHidden());
        EXPECT_TRUE(loadMessage().startsWith("The web admin console could not be loaded from " +
                                             admin()->consoleUrl().toString() + ": "))
            << loadMessage().toStdString();
    }
    EXPECT_EQ(w->PagePanel1->Value(), 2);
}

// The page asks for the administrator's name and password: when another user holds the console's port,
// nothing of it is loaded, and the card says whose the port is.
TEST_F(LoginAdminPage, AnotherUsersListenerOnTheConsolesPortGetsNoLoad) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the stand-in server runs as uid 65534";
    FmsSim::Options so;
    so.runAsUid = 65534;
    FmsSim sim(so);
    ASSERT_TRUE(sim.started()) << sim.output().toStdString();
    App::openPreferences();
    WIN_Main* w = WIN_Main::create(optionsFor(sim));
    w->PagePanel1->setValue(2);
    QSignalSpy loads(admin(), &CTN_AdminModel::viewerLoadFinished);
    admin()->loadPage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loadMessage().isEmpty(); }, testenv::scaled(20000)));
    EXPECT_EQ(loadMessage(), QString("The web admin console could not be loaded from %1: port %2 is held by another "
                                     "user (%3), not by the server.")
                                 .arg(admin()->consoleUrl().toString())
                                 .arg(sim.adminPort())
                                 .arg(Platform::LocalTrust::accountName(65534)));
    QTest::qWait(1000);  // what must not happen: a load reaching the stand-in
    ASSERT_EQ(loads.count(), 1);
    EXPECT_FALSE(loads.first().at(0).toBool());
    for (const auto& r : sim.requests()) EXPECT_EQ(r.value("path", ""), "/fmws/serverinfo") << r.dump();
    EXPECT_TRUE(admin()->firstLoading);
    EXPECT_TRUE(admin()->HTML_Admin->isHidden());
}

// A listener that takes no connection holds the console's port: a hung server's, or another user's
// with a full queue, which is named as theirs. Each load is refused, and the card says what happened.
TEST_F(LoginAdminPage, APortWhoseListenerTakesNoConnectionGetsNoLoad) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    struct Case {
        const char* what;
        uint uid;
        QString says;  // after the port
    };
    const Case cases[] = {
        {"the server's own, hung", uint(::geteuid()), "the server on port %2 took no connection."},
        {"another user's", 65534,
         "port %2 is held by another user (" + Platform::LocalTrust::accountName(65534) + "), not by the server."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.uid != uint(::geteuid()) && ::geteuid() != 0) continue;  // a socket of another user needs root
        testenv::ForeignListener full{c.uid};
        ASSERT_NE(full.port(), 0);
        ASSERT_TRUE(full.fill());
        App::openPreferences();
        WIN_Main::Options o = optionsFor(sim);
        o.adminPort = full.port();
        WIN_Main* w = WIN_Main::create(o);
        w->PagePanel1->setValue(2);
        QSignalSpy loads(admin(), &CTN_AdminModel::viewerLoadFinished);
        for (int i = 1; i <= 2; ++i) {
            admin()->loadPage();
            ASSERT_TRUE(QTest::qWaitFor([&] { return loads.count() == i; }, testenv::scaled(20000))) << i;
            EXPECT_FALSE(loads.last().at(0).toBool()) << i;
            EXPECT_EQ(loadMessage(), QString("The web admin console could not be loaded from %1: " + c.says)
                                         .arg(admin()->consoleUrl().toString())
                                         .arg(full.port()))
                << i;
            EXPECT_TRUE(admin()->firstLoading);
            EXPECT_TRUE(admin()->HTML_Admin->isHidden());
        }
        delete WIN_Main::existing();
    }
}

// Once the view has refused a request for the port, its document goes with every timer of it: the page
// asks nothing more, not even as far as a check of the port, and the next FAC checks the port once.
TEST_F(LoginAdminPage, AfterARefusalThePageAsksNothingMoreUntilFac) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: a listener of another user";
    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    auto server = consoleLoadedFrom(port);
    ASSERT_TRUE(server);
    // The console's own timer, asking the server again and again.
    admin()->HTML_Admin->page()->runJavaScript(
        "window.ticking = true; window.pending = 0; setInterval(function () { if (!window.ticking) return;"
        " ++window.pending; fetch('/admin-console/signin?tick').catch(function () {})"
        ".then(function () { --window.pending; }); }, 50);",
        QWebEngineScript::ApplicationWorld);
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo(*server, "/admin-console/signin?tick").size() >= 2; },
                                testenv::scaled(20000)));
    // The timer rests, with nothing in flight, while the server ends and theirs takes the port: a tick
    // in between would find nothing listening, and that refusal would be the one shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return evaluate("window.ticking = false; window.pending") == QVariant(0); },
                                testenv::scaled(20000)));
    server.reset();
    // Theirs takes nothing, but keeps every connection made to it for the test to count.
    testenv::ForeignListener theirs(65534, testenv::ForeignListener::Where::Loopback, port, 64);
    ASSERT_EQ(theirs.port(), port);
    evaluate("window.ticking = true");
    const QString held = QString(": port %1 is held by another user (%2), not by the server.")
                             .arg(port)
                             .arg(Platform::LocalTrust::accountName(65534));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loadMessage().endsWith(held); }, testenv::scaled(20000)))
        << loadMessage().toStdString();
    EXPECT_TRUE(admin()->HTML_Admin->isHidden());
    EXPECT_TRUE(admin()->firstLoading);
    // Connections asked for before the refusal was known may still come; then none.
    QTest::qWait(testenv::scaled(1000));
    EXPECT_GE(theirs.takeWaiting(), 1);
    QTest::qWait(testenv::scaled(1000));  // what must not happen: a timer of the refused page asking again
    EXPECT_EQ(theirs.takeWaiting(), 0);

    // FAC: the port is checked again, once, and refused again.
    QSignalSpy loads(admin(), &CTN_AdminModel::viewerLoadFinished);
    admin()->loadPage();
    int checks = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (checks += theirs.takeWaiting()) >= 1; }, testenv::scaled(20000)));
    QTest::qWait(1000);  // what must not happen: a second check for the same FAC
    checks += theirs.takeWaiting();
    EXPECT_EQ(checks, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads.count() == 1; }, testenv::scaled(20000)));
    // The engine may report its failed load a moment before the relay's reason reaches the page, which
    // then says it.
    const QString said = "The web admin console could not be loaded from " + admin()->consoleUrl().toString() + held;
    EXPECT_TRUE(QTest::qWaitFor([&] { return loadMessage() == said; }, testenv::scaled(10000)))
        << loadMessage().toStdString();
    EXPECT_EQ(loads.count(), 1);
}

// A box of the web console's waits for the administrator inside the page's own call, in a loop of its
// own. Meanwhile the server stops gracefully (its listener first, its open requests after), the engine
// sends the open request again, and the relay refuses it. The console says why at once, the box goes
// with the refused page (or its answer reaches nothing), and the console lives on: once the server is
// back, FAC loads the console again.
TEST_F(LoginAdminPage, ARefusalWhileTheConsoleShowsABoxEndsNothing) {
    struct Box {
        const char* what;
        const char* script;  // run in the page once its open request is held
        bool click;          // the box needs the user's click on the page
    };
    const Box boxes[] = {
        {"alert", "setTimeout(function () { alert('Your session ends soon.'); }, 0);", false},
        {"confirm", "setTimeout(function () { window.answer = confirm('Sign out?'); }, 0);", false},
        {"prompt", "setTimeout(function () { window.answer = prompt('Schedule name?', 'Nightly'); }, 0);", false},
        {"file chooser",
         "var f = document.createElement('input'); f.type = 'file'; f.style = 'position: fixed; left: 0; top: 0;"
         " width: 100%; height: 100%; opacity: 0.01'; document.body.appendChild(f); 1",
         true},
        {"leaving the page",
         "window.addEventListener('beforeunload', function (e) { e.preventDefault(); e.returnValue = 'x'; });"
         " var a = document.createElement('a'); a.href = '/admin-console/signin?away'; a.style = 'position: fixed;"
         " left: 0; top: 0; width: 100%; height: 100%; display: block'; document.body.appendChild(a); 1",
         true},
    };
    const char* page = R"(<!DOCTYPE html><html><head></head><body><p>Dashboard</p><script>
function poll() { fetch('/admin-console/poll').then(function () { poll(); }, function () { setTimeout(poll, 500); }); }
window.addEventListener('load', function () { setTimeout(poll, 100); });
</script></body></html>)";
    // The first poll is answered at once, so the second goes out on a connection already used, which the
    // engine sends again by itself when the server closes it unanswered.
    const json faults = {{"GET /admin-console/signin", {{"body", page}, {"contentType", "text/html; charset=utf-8"}}},
                         {"GET /admin-console/poll", {{"nth", 2}, {"holdUntil", "never"}}}};
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.what);
        const quint16 port = freePort();
        ASSERT_NE(port, 0);
        auto server = consoleLoadedFrom(port, faults);
        ASSERT_TRUE(server);
        ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo(*server, "/admin-console/poll").size() == 2; },
                                    testenv::scaled(20000)));
        const QString said = QString("The web admin console could not be loaded from "
                                     "http://127.0.0.1:%1/admin-console/poll: nothing listens on port %1.")
                                 .arg(port);
        const auto openBox = [&]() -> QDialog* {
            for (QDialog* d : admin()->HTML_Admin->findChildren<QDialog*>())
                if (d->isVisible()) return d;
            return nullptr;
        };
        // The box's loop runs inside the waits below, so the steps taken while it shows are a timer's.
        enum class Step { Box, Refusal, Answered } step = Step::Box;
        bool boxSeen = false;
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            QDialog* box = openBox();
            if (step == Step::Box && box) {
                boxSeen = true;
                step = Step::Refusal;
                server->beginStop();
            } else if (step == Step::Refusal && loadMessage() == said) {
                // Answered after the refusal, if it is still there.
                if (box) box->done(QDialog::Accepted);
                step = Step::Answered;
            }
        });
        driver.start(20);
        evaluate(b.script);
        if (b.click) QTest::mouseClick(admin()->HTML_Admin->focusProxy(), Qt::LeftButton, {}, QPoint(200, 200));
        ASSERT_TRUE(QTest::qWaitFor([&] { return step == Step::Answered; }, testenv::scaled(30000)))
            << "box " << boxSeen << ", " << loadMessage().toStdString();
        driver.stop();
        EXPECT_TRUE(boxSeen);
        EXPECT_TRUE(QTest::qWaitFor([&] { return openBox() == nullptr; }, testenv::scaled(10000)));
        EXPECT_EQ(loadMessage(), said);
        EXPECT_TRUE(admin()->HTML_Admin->isHidden());
        EXPECT_TRUE(admin()->firstLoading);
        server.reset();

        // It lives on: with the server back, FAC loads the console again.
        FmsSim::Options again;
        again.extraArgs = {"--admin-port", QString::number(port)};
        FmsSim back(again);
        ASSERT_TRUE(back.started()) << back.output().toStdString();
        QSignalSpy loads(admin(), &CTN_AdminModel::viewerLoadFinished);
        ASSERT_TRUE(loadOnce(loads));
        EXPECT_TRUE(admin()->HTML_Admin->isVisible());
        EXPECT_EQ(loadMessage(), "");
        delete WIN_Main::existing();
    }
}

// The relay stopped taking connections (its listener failed): FAC says why at once, instead of leaving
// the engine to wait for an answer that never comes, and nothing goes to the server.
TEST_F(LoginAdminPage, ARelayThatStoppedIsSaidAtOnce) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    Platform::CheckedRelay relay;
    QString why;
    ASSERT_TRUE(relay.start(&why)) << why.toStdString();
    AppContext context;
    context.adminPort = sim.adminPort();
    CTN_AdminModel page(context, &relay);
    page.show();
    ASSERT_EQ(::shutdown(relay.listenerSocket(), SHUT_RDWR), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !relay.problem().isEmpty(); }, testenv::scaled(10000)));

    page.loadPage();
    const QLabel* said = page.findChild<QLabel*>("LBL_loadError");
    ASSERT_TRUE(said);
    EXPECT_TRUE(said->isVisible());
    EXPECT_EQ(said->text(), QString("The web admin console could not be loaded from http://127.0.0.1:%1/admin-console/"
                                    "signin: the relay for the web admin console stopped: its listener failed "
                                    "(Invalid argument).")
                                .arg(sim.adminPort()));
    EXPECT_TRUE(page.HTML_Admin->isHidden());
    EXPECT_TRUE(page.firstLoading);
    QTest::qWait(500);  // what must not happen: a request reaching the server after all
    EXPECT_TRUE(requestsTo(sim, "/admin-console/signin").empty());
}

// After the console has loaded, its port passes to another local user (the server ends, theirs starts
// on it): whatever the view does then - a reload from its menu, a link, the sign-in form, a frame, a
// request of the page's own - reaches nobody, and the view gives way to the reason.
TEST_F(LoginAdminPage, AfterThePortPassesToAnotherUserNothingTheViewDoesReachesThem) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the stand-in server runs as uid 65534";
    struct Action {
        const char* what;
        const char* script;  // none: the reload of the view's menu
        const char* target;  // what it asks for
    };
    const Action actions[] = {
        {"a reload from the view's menu", nullptr, "/admin-console/signin"},
        {"a link followed", "var a = document.createElement('a'); a.href = '/admin-console/signin?next'; "
                            "document.body.appendChild(a); a.click();",
         "/admin-console/signin?next"},
        {"the sign-in form sent", "var f = document.forms[0]; f.method = 'post'; f.action = '/admin-console/signin'; "
                                  "document.getElementById('user').value = 'admin'; "
                                  "document.getElementById('password').value = 'pw'; f.submit();",
         "/admin-console/signin"},
        {"a frame", "var f = document.createElement('iframe'); f.src = '/admin-console/signin?frame'; "
                    "document.body.appendChild(f);",
         "/admin-console/signin?frame"},
        {"a request of the page's own", "fetch('/admin-console/signin', {method: 'POST', body: "
                                        "'user=admin&password=pw'}).catch(function () {});",
         "/admin-console/signin"},
    };
    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    const QString held = QString(": port %1 is held by another user (%2), not by the server.")
                             .arg(port)
                             .arg(Platform::LocalTrust::accountName(65534));
    for (const Action& a : actions) {
        SCOPED_TRACE(a.what);
        auto server = consoleLoadedFrom(port);
        ASSERT_TRUE(server);
        // The page's icon is asked for after its load: it too goes to the server before the port passes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !requestsTo(*server, "/favicon.ico").empty(); }, testenv::scaled(20000)));

        server.reset();
        FmsSim::Options theirs;
        theirs.runAsUid = 65534;
        theirs.extraArgs = {"--admin-port", QString::number(port)};
        FmsSim stranger(theirs);
        ASSERT_TRUE(stranger.started()) << stranger.output().toStdString();
        if (a.script)
            admin()->HTML_Admin->page()->runJavaScript(QString::fromUtf8(a.script));
        else
            admin()->HTML_Admin->pageAction(QWebEnginePage::Reload)->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !stranger.requests().empty() || loadMessage().endsWith(held); },
                                    testenv::scaled(20000)))
            << loadMessage().toStdString();
        EXPECT_TRUE(stranger.requests().empty()) << stranger.requests().dump();
        EXPECT_EQ(loadMessage(), QString("The web admin console could not be loaded from http://127.0.0.1:%1%2")
                                     .arg(port)
                                     .arg(a.target) +
                                     held);
        EXPECT_TRUE(admin()->HTML_Admin->isHidden());
        EXPECT_TRUE(admin()->firstLoading);
        delete WIN_Main::existing();
    }
}

// A logout leaves nothing of the console's session: the next FAC loads the console afresh, without the
// earlier document, history, cookies or storage, first shown inverted as at the first load.
TEST_F(LoginAdminPage, LogoutClearsTheViewAndItsSession) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    WIN_Main* w = open(sim);
    QSignalSpy loads(admin(), &CTN_AdminModel::viewerLoadFinished);
    ASSERT_TRUE(loadOnce(loads));
    admin()->HTML_Admin->page()->runJavaScript("location.href = '/admin-console/signin?second';");
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads.count() == 2; }, testenv::scaled(20000)));
    evaluate("localStorage.setItem('kept', 'yes'); document.cookie = 'kept=yes'; 1");
    ASSERT_EQ(evaluate("localStorage.getItem('kept') + ' ' + document.cookie").toString(), "yes kept=yes");
    click();
    ASSERT_FALSE(admin()->SW_darkModeToggle->value);

    w->BTN_Logout_Action();
    EXPECT_TRUE(admin()->HTML_Admin->isHidden());
    EXPECT_TRUE(admin()->firstLoading);
    EXPECT_FALSE(admin()->HTML_Admin->history()->canGoBack());
    EXPECT_TRUE(admin()->HTML_Admin->url().isEmpty()) << admin()->HTML_Admin->url().toString().toStdString();

    ASSERT_TRUE(loadOnce(loads));
    const auto signins = requestsTo(sim, "/admin-console/signin");
    ASSERT_EQ(signins.size(), 2u);
    EXPECT_FALSE(signins.back()["headers"].contains("cookie")) << signins.back().dump();
    EXPECT_TRUE(admin()->HTML_Admin->isVisible());
    EXPECT_TRUE(admin()->SW_darkModeToggle->value);
    EXPECT_EQ(filter(), kInverted);
    EXPECT_EQ(evaluate("String(localStorage.getItem('kept')) + ' ' + document.cookie").toString(), "null ");
    EXPECT_FALSE(admin()->HTML_Admin->history()->canGoBack());
}

// Answers every request on the console's port with a redirect to `location`. A connection that opens
// with TLS is passed on to `tlsPort`, so the console's own port can lead to a server of another
// certificate.
class Redirector : public QTcpServer {
public:
    Redirector() {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (socket->property("relay").isValid()) return;
                    if (tlsPort_ && socket->peek(1) == QByteArray(1, '\x16')) {
                        relay(socket);
                        return;
                    }
                    if (!socket->readAll().contains("\r\n\r\n")) return;
                    socket->write("HTTP/1.1 302 Found\r\nLocation: " + location_.toUtf8() +
                                  "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    void lead(const QString& location, quint16 tlsPort = 0) {
        location_ = location;
        tlsPort_ = tlsPort;
    }

private:
    void relay(QTcpSocket* socket) {
        auto* onward = new QTcpSocket(socket);
        socket->setProperty("relay", true);
        connect(socket, &QTcpSocket::readyRead, onward, [socket, onward] { onward->write(socket->readAll()); });
        connect(onward, &QTcpSocket::readyRead, socket, [socket, onward] { socket->write(onward->readAll()); });
        connect(onward, &QTcpSocket::connected, onward, [socket, onward] { onward->write(socket->readAll()); });
        connect(onward, &QTcpSocket::disconnected, socket, &QTcpSocket::disconnectFromHost);
        onward->connectToHost(QHostAddress::LocalHost, tlsPort_);
    }

    QString location_;
    quint16 tlsPort_ = 0;
};

// The console's address leads elsewhere: to a server whose certificate the engine refuses, or away
// from the server's own address and port. Either way the card says so, with the address, and shows
// nothing of it.
TEST_F(LoginAdminPage, ARefusedCertificateOrALeadAwayIsSaidWithTheAddress) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    testenv::HttpsTestServer untrusted(false);
    ASSERT_TRUE(untrusted.listening());
    untrusted.setPage("/admin-console/signin", 200, "<html><body>not the console</body></html>");
    struct Case {
        const char* what;
        // Where the console's port leads, given that port.
        std::function<QString(quint16)> location;
        quint16 tlsPort;
        QString says;
    };
    const QString otherPort = untrusted.url("/admin-console/signin").replace("https:", "http:");
    const Case cases[] = {
        {"certificate", [](quint16 port) { return QString("https://127.0.0.1:%1/admin-console/signin").arg(port); },
         untrusted.port(), "its certificate was refused ("},
        {"elsewhere", [](quint16) { return QString("http://quorvel.invalid/admin-console/signin"); }, 0,
         "it led to http://quorvel.invalid/admin-console/signin, which is not this server's."},
        {"another port of this machine", [&](quint16) { return otherPort; }, 0,
         "it led to " + otherPort + ", which is not this server's."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Redirector redirector;
        ASSERT_TRUE(redirector.isListening());
        redirector.lead(c.location(redirector.serverPort()), c.tlsPort);
        App::openPreferences();
        WIN_Main::Options o = optionsFor(sim);
        o.adminPort = redirector.serverPort();
        WIN_Main::create(o);
        QSignalSpy loads(admin(), &CTN_AdminModel::viewerLoadFinished);
        ASSERT_TRUE(loadOnce(loads, false));
        EXPECT_TRUE(admin()->HTML_Admin->isHidden());
        EXPECT_TRUE(admin()->firstLoading);
        EXPECT_TRUE(loadMessage().startsWith("The web admin console could not be loaded from "))
            << loadMessage().toStdString();
        EXPECT_TRUE(loadMessage().contains(c.says)) << loadMessage().toStdString();
        delete WIN_Main::existing();
    }
    EXPECT_TRUE(untrusted.requests().isEmpty());
}

// Once the console shows, neither a script nor a link of its page takes the viewer to another site.
TEST_F(LoginAdminPage, ThePageCannotTakeTheViewerToAnotherSite) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    open(sim);
    QSignalSpy loads(admin(), &CTN_AdminModel::viewerLoadFinished);
    ASSERT_TRUE(loadOnce(loads));
    QSignalSpy urls(admin()->HTML_Admin, &QWebEngineView::urlChanged);
    for (const char* how : {"location.href = 'http://quorvel.invalid/elsewhere';",
                            "var a = document.createElement('a'); a.href = 'https://quorvel.invalid/'; "
                            "document.body.appendChild(a); a.click();"}) {
        SCOPED_TRACE(how);
        admin()->HTML_Admin->page()->runJavaScript(QString::fromUtf8(how));
        // What must not happen: the viewer going anywhere.
        QTest::qWait(2000);
        EXPECT_EQ(urls.count(), 0);
        EXPECT_EQ(admin()->HTML_Admin->url(), admin()->consoleUrl());
        EXPECT_EQ(evaluate("location.href").toString(), admin()->consoleUrl().toString());
    }
    // A page of the server's own is still fine.
    admin()->HTML_Admin->page()->runJavaScript("location.href = '/admin-console/signin?again';");
    ASSERT_TRUE(QTest::qWaitFor([&] { return admin()->HTML_Admin->url().query() == "again"; }, testenv::scaled(20000)));
    EXPECT_EQ(loadMessage(), "");
}

}  // namespace
