#pragma once
// The console as a whole process against the simulator on the server's own ports, driven through the
// X display: what the login, web admin console and automatic-restart tests share.
#include "AppProcess.h"
#include <gtest/gtest.h>
#include "SimHarness.h"
#include "TestEnv.h"
#include "X11Driver.h"
#include "server/PreferencesModule.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QThread>
#include <functional>
#include <optional>

#include "ShellWindows.h"

#include <X11/Xutil.h>

namespace logine2e {

using namespace testenv;
using shelltest::ProcessWindows;
using nlohmann::json;
using nlohmann::ordered_json;

// Design places in the window's design area (1130 × 700, below the menu bar if the window shows one):
// the card stands at 451,136 once centred. The helpers below take such places.
constexpr QPoint kUserField(619, 405);
constexpr QPoint kPasswordField(619, 457);
constexpr QPoint kLoginButton(530, 504);
constexpr QRect kErrorLine(464, 524, 274, 58);
// In the login card's header, and on the dashboard in the gap between its two columns of panels.
constexpr QPoint kCardHeader(552, 150);
constexpr QPoint kStatsButtonFill(5, 5);
// The sidebar's buttons.
constexpr QPoint kStats(36, 25), kLog(36, 93), kAnalysis(36, 149), kConsole(36, 217), kFac(36, 273),
    kLogout(36, 675);
// The console page's read of the server's databases.
inline const std::string kDatabases = "/fmi/admin/api/v2/databases";
constexpr QPoint kDarkModeSwitch(1082, 45);
// Inside the web console's viewer, away from anything but the page's own background.
constexpr QPoint kViewerBackground(150, 640);


inline bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(scaled(timeoutMs));
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(100);
    }
    return true;
}

inline FmsSim::Options fixedPorts() {
    FmsSim::Options o;
    o.fixedPorts = true;
    return o;
}

inline ordered_json readPrefsFile(const QString& path, QString* plainText = nullptr) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return ordered_json();
    const QString plain = PreferencesModule::Prefs::Decrypt(QString::fromLatin1(f.readAll()));
    if (plainText) *plainText = plain;
    return ordered_json::parse(plain.toStdString(), nullptr, false);
}

inline void writePrefsFile(const QString& path, const std::string& jsonText) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(PreferencesModule::Prefs::Encrypt(QString::fromStdString(jsonText)).toLatin1());
}

inline size_t countRequests(const FmsSim& sim, const std::string& path) {
    size_t n = 0;
    for (const auto& r : sim.requests()) n += r.value("path", "") == path ? 1 : 0;
    return n;
}

// The runs of the simulator's tool, oldest first (those of one verb, when given), but for the one every
// console makes as it opens, whose standard install folder is the simulator's: START SERVER without an
// account, asking the server to start.
inline std::vector<QStringList> toolRuns(const FmsSim& sim, const QString& verb = QString()) {
    std::vector<QStringList> out;
    for (const auto& run : sim.fmsadminRuns()) {
        QStringList argv;
        for (const auto& a : run.value("argv", json::array())) argv << QString::fromStdString(a.get<std::string>());
        if (argv == QStringList{"START", "SERVER"}) continue;
        if (verb.isEmpty() || (!argv.isEmpty() && argv[0] == verb)) out.push_back(argv);
    }
    return out;
}

// The colour of a point of the window as the screen shows it.
inline QColor pixelAt(const X11Driver& x, unsigned long window, QPoint p) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return {};
    QRect g = x.geometry(window);
    g.translate(0, shelltest::designTop(g));
    QColor c;
    if (XImage* img = XGetImage(d, DefaultRootWindow(d), g.x() + p.x(), g.y() + p.y(), 1, 1, AllPlanes, ZPixmap)) {
        const unsigned long v = XGetPixel(img, 0, 0);
        c = QColor(int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff));
        XDestroyImage(img);
    }
    XCloseDisplay(d);
    return c;
}

// Pixels of an area in the error line's red.
inline int redPixels(const X11Driver& x, unsigned long window, QRect area) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 0;
    QRect g = x.geometry(window);
    g.translate(0, shelltest::designTop(g));
    int n = 0;
    if (XImage* img = XGetImage(d, DefaultRootWindow(d), g.x() + area.x(), g.y() + area.y(), area.width(),
                                area.height(), AllPlanes, ZPixmap)) {
        for (int yy = 0; yy < area.height(); ++yy)
            for (int xx = 0; xx < area.width(); ++xx) {
                const unsigned long v = XGetPixel(img, xx, yy);
                const int r = int((v >> 16) & 0xff), gr = int((v >> 8) & 0xff), b = int(v & 0xff);
                n += (r > 150 && gr < 110 && b < 110) ? 1 : 0;
            }
        XDestroyImage(img);
    }
    XCloseDisplay(d);
    return n;
}

// An area of the window as the screen shows it (null when the display cannot be read).
inline QImage grabArea(const X11Driver& x, unsigned long window, QRect area) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return {};
    QRect g = x.geometry(window);
    g.translate(0, shelltest::designTop(g));
    QImage out;
    if (XImage* img = XGetImage(d, DefaultRootWindow(d), g.x() + area.x(), g.y() + area.y(), area.width(),
                                area.height(), AllPlanes, ZPixmap)) {
        out = QImage(area.size(), QImage::Format_RGB32);
        for (int yy = 0; yy < area.height(); ++yy)
            for (int xx = 0; xx < area.width(); ++xx)
                out.setPixel(xx, yy, 0xff000000u | (XGetPixel(img, xx, yy) & 0xffffffu));
        XDestroyImage(img);
    }
    XCloseDisplay(d);
    return out;
}

inline bool sameColor(const QColor& a, const char* b) { return a == QColor(b); }

// The console started on a private data folder, its window found and in front.
struct Console {
    explicit Console(const QString& dataHome, const QProcessEnvironment& extra = {}) : app(dataHome, {}, extra) {
        window = windows.waitFor(app.pid(), true, 30000);
        if (window) windows.focus(window);
    }
    // Another build of the console, `program`, in its place.
    Console(const QString& dataHome, const QProcessEnvironment& extra, const QString& program)
        : app(dataHome, {}, extra, program) {
        window = windows.waitFor(app.pid(), true, 30000);
        if (window) windows.focus(window);
    }
    void click(QPoint p, unsigned button = 1) const {
        windows.focus(window);
        x.click(window, p.x(), p.y() + shelltest::designTop(x.geometry(window)), button);
        QThread::msleep(150);
    }
    // Types the name and password into the card's fields; the name field starts empty.
    void typeCredentials(const QString& name, const QString& password) const {
        click(kUserField);
        x.typeText(name);
        click(kPasswordField);
        x.typeText(password);
    }
    // Waits for the login card, logs in, and waits for the dashboard; false when either never shows.
    bool logIn(const QString& name, const QString& password) const {
        if (!waitFor([&] { return onLoginCard(); }, 20000)) return false;
        typeCredentials(name, password);
        click(kLoginButton);
        return waitFor([&] { return onDashboard(); }, 20000);
    }
    void quitByMenu() const {
        windows.focus(window);
        x.key("q", true);
    }
    bool onDashboard() const {
        return sameColor(pixelAt(x, window, kCardHeader), "#3C424A") &&
               sameColor(pixelAt(x, window, kStatsButtonFill), "#3C424A");
    }
    bool onLoginCard() const { return sameColor(pixelAt(x, window, kCardHeader), "#25282D"); }

    X11Driver x;
    ProcessWindows windows;
    AppProcess app;
    unsigned long window = 0;
};

// The simulator on the fixed ports and the console on a private data folder, logged in: where most
// whole-console tests start.
struct WholeConsole {
    WholeConsole() : sim(fixedPorts()) {}
    // A simulator of another kind (its version, its path form), on the fixed ports all the same.
    explicit WholeConsole(FmsSim::Options options) : sim((options.fixedPorts = true, options)) {}
    ::testing::AssertionResult startLoggedIn() {
        if (!sim.started()) return ::testing::AssertionFailure() << "the simulator did not start";
        console.emplace(xdg.dataHome());
        if (console->window == 0UL) return ::testing::AssertionFailure() << console->app.output().toStdString();
        if (!console->logIn("admin", "pw")) return ::testing::AssertionFailure() << "the login never reached the dashboard";
        return ::testing::AssertionSuccess();
    }

    // Logged in, then CONSOLE, once the page has read the server's databases.
    ::testing::AssertionResult startOnConsolePage() {
        if (auto started = startLoggedIn(); !started) return started;
        console->click(kConsole);
        if (!waitFor([&] { return countRequests(sim, kDatabases) == 1; }, 15000))
            return ::testing::AssertionFailure() << "the console page never read the databases";
        return ::testing::AssertionSuccess();
    }

    FmsSim sim;
    XdgGuard xdg;
    std::optional<Console> console;
};

}  // namespace logine2e
