#include <gtest/gtest.h>

// Qt's headers before X11's, whose macros would clash with them.
#include "WindowWatch.h"
#include "platform/LocalTrust.h"

#include <QTemporaryDir>

#include "ForeignListener.h"
#include "LoginE2eSupport.h"

#include <algorithm>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

// The whole console's FAC page against the simulator: the server's web console loaded once and shown
// inverted, the dark-mode switch both ways, and the retries while nothing listens on the console's port.
namespace {

using namespace logine2e;

// The server's page background (#f4f6f8) as the viewer shows it plain and inverted. The empty panel
// under the header (#2C3036) is dark too, so "inverted" means this colour, not just any dark one.
bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 && std::abs(a.blue() - b.blue()) <= 8;
}
QColor viewer(const Console& c) { return pixelAt(c.x, c.window, kViewerBackground); }
bool dark(const Console& c) { return near(viewer(c), QColor("#292826")); }
bool light(const Console& c) { return near(viewer(c), QColor("#f4f6f8")); }
std::string seen(const Console& c) { return "the viewer shows " + viewer(c).name().toStdString(); }

// True when the condition holds at every look for the whole time (for what must not happen).
bool holds(const std::function<bool()>& condition, int forMs) {
    QDeadlineTimer deadline(forMs);
    do {
        if (!condition()) return false;
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return condition();
}

void login(const Console& console, const FmsSim& sim) {
    ASSERT_TRUE(waitFor([&] { return countRequests(sim, "/fmws/serverinfo") == 1; }, 10000));
    ASSERT_TRUE(console.logIn("admin", "pw"));
}

TEST(FacWholeApp, LoadsTheConsoleOnceShowsItInvertedAndTheSwitchTogglesIt) {
    FmsSim sim(fixedPorts());
    ASSERT_TRUE(sim.started());
    XdgGuard xdg;
    Console console(xdg.dataHome());
    ASSERT_NE(console.window, 0UL) << console.app.output().toStdString();
    login(console, sim);

    console.click(kFac);
    ASSERT_TRUE(waitFor([&] { return dark(console); }, 30000)) << "the console is not shown inverted; " << seen(console);
    EXPECT_EQ(countRequests(sim, "/admin-console/signin"), 1u);

    console.click(kDarkModeSwitch);
    ASSERT_TRUE(waitFor([&] { return light(console); }, 15000)) << "the switch did not lift the filter; " << seen(console);
    console.click(kDarkModeSwitch);
    ASSERT_TRUE(waitFor([&] { return dark(console); }, 15000)) << "the switch did not set the filter again; " << seen(console);

    // Away and back: shown as it was, nothing asked of the server.
    console.click(kStats);
    ASSERT_TRUE(waitFor([&] { return console.onDashboard(); }, 15000));
    console.click(kFac);
    EXPECT_TRUE(waitFor([&] { return dark(console); }, 15000)) << "the console came back plain; " << seen(console);
    EXPECT_TRUE(holds([&] { return dark(console) && countRequests(sim, "/admin-console/signin") == 1; }, 2000))
        << "the console was loaded again; " << seen(console);

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

// The web console shows; then the server ends and another local user takes the console's port. A reload
// from the viewer's own menu reaches nobody: the viewer gives way to the empty panel, which says whose
// the port is.
TEST(FacWholeApp, AfterThePortPassesToAnotherUserAReloadReachesNobody) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the stand-in server runs as uid 65534";
    auto sim = std::make_unique<FmsSim>(fixedPorts());
    ASSERT_TRUE(sim->started());
    XdgGuard xdg;
    Console console(xdg.dataHome());
    ASSERT_NE(console.window, 0UL) << console.app.output().toStdString();
    login(console, *sim);
    console.click(kFac);
    ASSERT_TRUE(waitFor([&] { return dark(console); }, 30000)) << "the console is not shown; " << seen(console);

    sim.reset();
    FmsSim::Options theirs;
    theirs.runAsUid = 65534;
    theirs.extraArgs = {"--admin-port", "16001"};
    FmsSim stranger(theirs);
    ASSERT_TRUE(stranger.started()) << stranger.output().toStdString();
    ASSERT_EQ(stranger.adminPort(), 16001);

    // The viewer's menu: Back and Forward are off with one page seen, so the first item taken is Reload.
    console.click(kViewerBackground, 3);
    console.x.key("Down");
    console.x.key("Return");
    const auto emptyPanel = [&] { return sameColor(viewer(console), "#2C3036"); };
    EXPECT_TRUE(waitFor([&] { return emptyPanel() || !stranger.requests().empty(); }, 20000)) << seen(console);
    EXPECT_TRUE(stranger.requests().empty()) << stranger.requests().dump();
    EXPECT_TRUE(emptyPanel()) << seen(console);

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

// What the console's window thread noted (WindowWatch.h), read back.
struct WatchLog {
    QString path;
    struct Line {
        qint64 ms = 0;
        QString what;
    };
    std::vector<Line> lines() const {
        std::vector<Line> out;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return out;
        for (const QByteArray& raw : f.readAll().split('\n')) {
            const qsizetype blank = raw.indexOf(' ');
            if (blank > 0) out.push_back({raw.left(blank).toLongLong(), QString::fromUtf8(raw.mid(blank + 1))});
        }
        return out;
    }
    // The longest the window's thread went without its timer since `from`, less what it waited for a
    // processor in between.
    qint64 longestHold(qint64 from) const {
        qint64 last = -1, lastWaited = 0, longest = 0;
        for (const Line& l : lines()) {
            if (!l.what.startsWith("tick")) continue;
            const qint64 waited = l.what.section(' ', 1, 1).toLongLong();
            if (last >= from) longest = std::max(longest, l.ms - last - (waited - lastWaited));
            last = l.ms;
            lastWaited = waited;
        }
        return longest;
    }
    // The window's thread ran its timer after a button was let go since `from`: what that click did is done.
    bool clickHandled(qint64 from) const {
        bool released = false;
        for (const Line& l : lines()) {
            if (l.ms < from) continue;
            if (l.what == "release") released = true;
            else if (released && l.what.startsWith("tick")) return true;
        }
        return false;
    }
    bool showed(const QString& text) const {
        const std::vector<Line> all = lines();
        return std::any_of(all.begin(), all.end(), [&](const Line& l) { return l.what == "text " + text; });
    }
};

QProcessEnvironment watchedAt(const QString& path) {
    QProcessEnvironment env;
    env.insert("QC_TEST_WINDOW_WATCH", path);
    return env;
}

// Logs in and shows the web console's page.
void showFac(Console& console, const FmsSim& sim) {
    ASSERT_NE(console.window, 0UL) << console.app.output().toStdString();
    login(console, sim);
    console.click(kFac);
}

// A console whose window's thread notes what it does, there.
struct WatchedConsole {
    XdgGuard xdg;
    QTemporaryDir dir;
    WatchLog watch{dir.filePath("window-watch.txt")};
    Console console{xdg.dataHome(), watchedAt(watch.path)};
};

// The web console shows; then its server ends and a listener that takes no connection holds the port (a
// hung server, or another user's listener with a full queue). A reload from the viewer's menu and FAC
// again are each refused at once, saying so, and the window keeps answering throughout.
TEST(FacWholeApp, AListenerThatTakesNoConnectionNeverHoldsTheWindow) {
    FmsSim::Options so = fixedPorts();
    so.extraArgs = {"--admin-port", "0"};
    FmsSim sim(so);
    ASSERT_TRUE(sim.started());
    FmsSim::Options only;
    only.extraArgs = {"--admin-port", "16001"};
    auto consoleServer = std::make_unique<FmsSim>(only);
    ASSERT_TRUE(consoleServer->started());
    ASSERT_EQ(consoleServer->adminPort(), 16001);
    WatchedConsole watched;
    const WatchLog& watch = watched.watch;
    Console& console = watched.console;
    ASSERT_NO_FATAL_FAILURE(showFac(console, sim));
    ASSERT_TRUE(waitFor([&] { return dark(console); }, 30000)) << "the console is not shown; " << seen(console);

    consoleServer.reset();
    testenv::ForeignListener full(uint(::geteuid()), testenv::ForeignListener::Where::Loopback, 16001, 0);
    ASSERT_EQ(full.port(), 16001);
    ASSERT_TRUE(full.fill());
    const qint64 from = windowwatch::monotonicMs();
    const QString said = "LBL_loadError The web admin console could not be loaded from "
                         "http://127.0.0.1:16001/admin-console/signin: the server on port 16001 took no connection.";
    // The viewer's menu: Back and Forward are off with one page seen, so the first item taken is Reload.
    console.click(kViewerBackground, 3);
    console.x.key("Down");
    console.x.key("Return");
    ASSERT_TRUE(waitFor([&] { return watch.showed(said); }, 20000)) << seen(console);
    for (int i = 0; i < 2; ++i) {
        const qint64 at = windowwatch::monotonicMs();
        console.click(kFac);
        ASSERT_TRUE(waitFor([&] { return watch.clickHandled(at); }, 20000)) << i;
    }
    EXPECT_TRUE(sameColor(viewer(console), "#2C3036")) << seen(console);
    // Held for 2 s and more by each check before; a loaded machine may stretch the bound, never that far.
    const qint64 bound = std::min(testenv::scaled(200), 1000);
    EXPECT_LE(watch.longestHold(from), bound);
    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

// A web console that keeps a request open (a long poll, with its session's cookie) is shown; then the
// server stops gracefully: its listener closes first, and another local user takes the freed port before
// the server closes its open requests. The engine sends the open request again on a new connection by
// itself: that connection is checked as every other, and the other user receives no byte of it. The
// viewer gives way to the empty panel, which says whose the port is.
TEST(FacWholeApp, AnOpenRequestSentAgainAfterTheServerStopsReachesNoOtherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: a listener of uid 65534";
    FmsSim sim(fixedPorts());
    ASSERT_TRUE(sim.started());
    const char* page = R"(<!DOCTYPE html><html><head><style>html, body { background: #f4f6f8; }</style></head>
<body><p>Dashboard</p><script>
document.cookie = 'session=e2e-long-poll';
function poll() { fetch('/admin-console/poll').then(function () { poll(); }, function () { setTimeout(poll, 500); }); }
window.addEventListener('load', function () { setTimeout(poll, 100); });
</script></body></html>)";
    // The first poll is answered at once, so the second goes out on a connection already used; that one
    // stays open until the server stops.
    sim.setFaults({{"GET /admin-console/signin", {{"body", page}, {"contentType", "text/html; charset=utf-8"}}},
                   {"GET /admin-console/poll", {{"nth", 2}, {"holdUntil", "never"}}},
                   {"stop", {{"holdUntil", "stop-connections"}}}});
    WatchedConsole watched;
    const WatchLog& watch = watched.watch;
    Console& console = watched.console;
    ASSERT_NO_FATAL_FAILURE(showFac(console, sim));
    ASSERT_TRUE(waitFor([&] { return countRequests(sim, "/admin-console/poll") == 2; }, 30000))
        << countRequests(sim, "/admin-console/poll");

    sim.beginStop();
    // Another user keeps trying to bind the port, and has it as soon as the server's listener is gone.
    std::unique_ptr<testenv::ForeignListener> theirs;
    ASSERT_TRUE(waitFor(
        [&] {
            theirs = std::make_unique<testenv::ForeignListener>(65534, testenv::ForeignListener::Where::Loopback,
                                                                16001, 64);
            return theirs->port() == 16001;
        },
        10000));
    sim.release("stop-connections");

    const QString said = "LBL_loadError The web admin console could not be loaded from "
                         "http://127.0.0.1:16001/admin-console/poll: port 16001 is held by another user (" +
                         Platform::LocalTrust::accountName(65534) + "), not by the server.";
    EXPECT_TRUE(waitFor([&] { return !theirs->received().isEmpty() || watch.showed(said); }, 20000));
    // What must not happen: anything reaching them later.
    EXPECT_TRUE(holds([&] { return theirs->received().isEmpty(); }, 1500)) << theirs->received().toStdString();
    EXPECT_TRUE(watch.showed(said));
    EXPECT_TRUE(sameColor(viewer(console), "#2C3036")) << seen(console);
    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

TEST(FacWholeApp, WhileTheConsolesPortIsClosedEveryFacTriesAgain) {
    // Everything but the web console's port.
    FmsSim::Options so = fixedPorts();
    so.extraArgs = {"--admin-port", "0"};
    FmsSim sim(so);
    ASSERT_TRUE(sim.started());
    XdgGuard xdg;
    Console console(xdg.dataHome());
    ASSERT_NE(console.window, 0UL) << console.app.output().toStdString();
    login(console, sim);

    // Nothing loaded: the empty panel under the header, shown at once and kept while the load fails.
    const auto emptyPanel = [&] { return sameColor(viewer(console), "#2C3036"); };
    for (int i = 0; i < 2; ++i) {
        console.click(kFac);
        EXPECT_TRUE(waitFor(emptyPanel, 15000)) << i << ": " << seen(console);
        EXPECT_TRUE(holds(emptyPanel, 2500)) << i << ": " << seen(console);
    }

    // The console's port opens: the next FAC loads it.
    FmsSim::Options only;
    only.extraArgs = {"--admin-port", "16001"};
    FmsSim consoleServer(only);
    ASSERT_TRUE(consoleServer.started());
    ASSERT_EQ(consoleServer.adminPort(), 16001);
    console.click(kFac);
    ASSERT_TRUE(waitFor([&] { return countRequests(consoleServer, "/admin-console/signin") >= 1; }, 20000));
    ASSERT_TRUE(waitFor([&] { return dark(console); }, 20000)) << "the console did not load once it could";
    EXPECT_EQ(countRequests(consoleServer, "/admin-console/signin"), 1u);

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

}  // namespace
