#include <gtest/gtest.h>

#include "LoginE2eSupport.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The whole console's log page against the simulator: LOG lists the server's Event.log lines newest first,
// and words typed into the search field narrow the list to the lines holding them.
namespace {

using namespace logine2e;

// Design places in the window: the search field, and the list's rows (30 points high, the first one
// centred at 163) with their time stamps at the left.
constexpr QPoint kSearchField(600, 103);
constexpr int kFirstRowCentre = 163, kRowHeight = 30, kVisibleRows = 16;

// Text on the rows' dark backgrounds, whatever the line's severity colour.
bool bright(QRgb p) { return std::max({qRed(p), qGreen(p), qBlue(p)}) > 150; }

// Rows from the top that show a time stamp, up to the first that shows none.
int listedRows(const Console& console) {
    const QImage list = grabArea(console.x, console.window, QRect(96, kFirstRowCentre - 8, 200, kRowHeight * kVisibleRows));
    if (list.isNull()) return -1;
    int rows = 0;
    for (; rows < kVisibleRows; ++rows) {
        int n = 0;
        for (int y = rows * kRowHeight; y < rows * kRowHeight + 16; ++y)
            for (int x = 0; x < list.width(); ++x) n += bright(list.pixel(x, y)) ? 1 : 0;
        if (n < 20) break;
    }
    return rows;
}

// A time stamp as the server writes it, in the local zone.
QString stampOf(const QDateTime& t) {
    const int offset = t.offsetFromUtc();
    return t.toString("yyyy-MM-dd HH:mm:ss.zzz") + QString(" %1%2%3").arg(offset < 0 ? '-' : '+')
                                                        .arg(std::abs(offset) / 3600, 2, 10, QChar('0'))
                                                        .arg(std::abs(offset) % 3600 / 60, 2, 10, QChar('0'));
}

int eventLinesHolding(const FmsSim& sim, const QString& words) {
    QFile f(sim.logsFolder() + "Event.log");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return int(QString::fromUtf8(f.readAll()).count(words));
}

TEST(LogsWholeApp, ListsTheEventLogAndTheSearchNarrowsIt) {
    WholeConsole run;
    ASSERT_TRUE(run.startLoggedIn());
    FmsSim& sim = run.sim;
    Console& console = *run.console;

    console.click(kLog);
    // Hours of history: more lines than the page shows at once.
    ASSERT_TRUE(waitFor([&] { return listedRows(console) == kVisibleRows; }, 20000)) << "the list stays short";

    // Only the login's switching on of statistics logging wrote such a line; the history has none.
    const QString words = "statistics logging";
    const int holding = eventLinesHolding(sim, words);
    ASSERT_GE(holding, 1);
    ASSERT_LT(holding, kVisibleRows);
    console.click(kSearchField);
    console.x.typeText(words);
    EXPECT_TRUE(waitFor([&] { return listedRows(console) == holding; }, 20000))
        << "listed " << listedRows(console) << " rows, expected " << holding;

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

TEST(LogsWholeApp, AHugeLineInTheEventLogLeavesPageSwitchesPrompt) {
    WholeConsole run;
    ASSERT_TRUE(run.startLoggedIn());
    Console& console = *run.console;
    {
        // One record of twenty megabytes, newer than any other, as a server that crashed mid-write can leave.
        const QString stamp = stampOf(QDateTime::currentDateTime());
        QFile f(run.sim.logsFolder() + "Event.log");
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_GT(f.write(stamp.toUtf8() + "\tError\t1\thost\t" + QByteArray(20 * 1024 * 1024, 'x') + "\n"), 0);
    }
    console.click(kLog);
    ASSERT_TRUE(waitFor([&] { return listedRows(console) == kVisibleRows; }, 60000)) << "the list never shows";
    // Selecting the huge row, the newest at the top, draws it again; the next page must still follow at once.
    console.click(QPoint(800, kFirstRowCentre));
    console.click(kStats);
    EXPECT_TRUE(waitFor([&] { return console.onDashboard(); }, testenv::scaled(5000))) << "STATS did not follow its click";

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(60000));
}

// The console's tool tip: a viewable window of its process typed as a tool tip; 0 while there is none.
unsigned long toolTipOf(qint64 pid) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 0;
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False), typeAtom = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False),
               tipAtom = XInternAtom(d, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
    auto cardinals = [&](Window w, Atom property, Atom kind) {
        QList<unsigned long> out;
        Atom type;
        int format;
        unsigned long count = 0, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, w, property, 0, 16, False, kind, &type, &format, &count, &after, &data) == Success &&
            data)
            for (unsigned long i = 0; i < count; ++i) out << reinterpret_cast<unsigned long*>(data)[i];
        if (data) XFree(data);
        return out;
    };
    unsigned long found = 0;
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, root, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
            if (cardinals(children[i], pidAtom, XA_CARDINAL) != QList<unsigned long>{static_cast<unsigned long>(pid)})
                continue;
            if (cardinals(children[i], typeAtom, XA_ATOM).contains(tipAtom)) found = children[i];
        }
        if (children) XFree(children);
    }
    XCloseDisplay(d);
    return found;
}

// Pixels of a window (its frame left out) that stand apart from its most common colour: the amount of
// text a tool tip shows. Read from the window itself, so nothing drawn beside it counts.
int inkOf(unsigned long window) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 0;
    XWindowAttributes a;
    QHash<unsigned long, int> counts;
    QList<unsigned long> pixels;
    if (window && XGetWindowAttributes(d, window, &a) && a.width > 8 && a.height > 8) {
        if (XImage* img = XGetImage(d, window, 3, 3, a.width - 6, a.height - 6, AllPlanes, ZPixmap)) {
            for (int y = 0; y < a.height - 6; ++y)
                for (int x = 0; x < a.width - 6; ++x) {
                    const unsigned long v = XGetPixel(img, x, y) & 0xffffffUL;
                    pixels << v;
                    ++counts[v];
                }
            XDestroyImage(img);
        }
    }
    XCloseDisplay(d);
    unsigned long background = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(background)) background = it.key();
    auto channel = [](unsigned long v, int shift) { return int((v >> shift) & 0xff); };
    int ink = 0;
    for (unsigned long v : pixels) {
        const int distance = std::abs(channel(v, 16) - channel(background, 16)) +
                             std::abs(channel(v, 8) - channel(background, 8)) + std::abs(channel(v, 0) - channel(background, 0));
        ink += distance > 120 ? 1 : 0;
    }
    return ink;
}

// Moves the pointer to a design place of the window and leaves it there, as a user resting on it does.
// The window is not raised: a tip it shows stays above it.
void restPointer(const Console& console, QPoint p) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    const QRect g = console.x.geometry(console.window);
    XTestFakeMotionEvent(d, -1, g.x() + p.x(), g.y() + shelltest::designTop(g) + p.y(), 0);
    XSync(d, False);
    XCloseDisplay(d);
}

// The tool tip once it shows and its text is drawn: its ink read twice alike. 0 when none shows in time.
int settledTipInk(qint64 pid, int timeoutMs, const std::function<bool(int)>& wanted) {
    int settled = 0;
    int last = -1;
    const bool shown = waitFor(
        [&] {
            const int ink = inkOf(toolTipOf(pid));
            const bool same = ink > 0 && ink == last;
            last = ink;
            if (same && wanted(ink)) settled = ink;
            return settled > 0;
        },
        timeoutMs);
    return shown ? settled : 0;
}

// Event.log carries names that remote clients choose. Resting on such a line shows its text as written:
// a tag in it loads nothing (an image naming a pipe would hold the window in open() for good).
TEST(LogsWholeApp, ALinesToolTipShowsATagAsWrittenAndTheWindowAnswersAtOnce) {
    WholeConsole run;
    ASSERT_TRUE(run.startLoggedIn());
    Console& console = *run.console;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString fifo = folder.filePath("fifo");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Lets a console held in opening the pipe go on, whatever the test's outcome.
    struct Release {
        QByteArray path;
        ~Release() {
            const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    } release{QFile::encodeName(fifo)};
    {
        // Newer than every other line, the line with the tag first, then the same line without it.
        const QDateTime now = QDateTime::currentDateTime();
        const QString tagged = QString("Client \"<img src='%1'>\" opening database \"Contacts\" as \"x\".").arg(fifo);
        const QString bare = QString("Client \"\" opening database \"Contacts\" as \"x\".");
        QFile f(run.sim.logsFolder() + "Event.log");
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_GT(f.write((stampOf(now.addSecs(59)) + "\tInformation\t94\tvm\t" + bare + "\n").toUtf8()), 0);
        ASSERT_GT(f.write((stampOf(now.addSecs(60)) + "\tInformation\t94\tvm\t" + tagged + "\n").toUtf8()), 0);
    }
    console.click(kLog);
    ASSERT_TRUE(waitFor([&] { return listedRows(console) == kVisibleRows; }, 20000)) << "the list never shows";

    // The Description cells: the tagged line on the first row, the bare one on the second.
    constexpr int kDescriptionX = 800;
    restPointer(console, QPoint(kDescriptionX, kFirstRowCentre + kRowHeight));
    const int bareInk = settledTipInk(console.app.pid(), 15000, [](int) { return true; });
    ASSERT_GT(bareInk, 0) << "no tool tip on the line without a tag";
    // The tag is text: its tip holds the tag's characters too, far more ink than the bare line's.
    restPointer(console, QPoint(kDescriptionX, kFirstRowCentre));
    const int taggedInk = settledTipInk(console.app.pid(), 15000, [&](int ink) { return ink > bareInk * 5 / 4; });
    EXPECT_GT(taggedInk, 0) << "the tagged line's tip never showed its text (the bare line's tip: " << bareInk << ")";
    // And the window follows the next click at once.
    console.click(kStats);
    EXPECT_TRUE(waitFor([&] { return console.onDashboard(); }, 5000)) << "STATS did not follow its click";

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

}  // namespace
