#pragma once
// Windows of one console process on the X display, told apart from other processes' windows (other
// tests may show windows with the same title on the same display).
#include <QDeadlineTimer>
#include "TestEnv.h"
#include <QList>
#include <QRect>
#include <QString>
#include <QThread>

// Xlib last: its macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace shelltest {

inline const char* const kTitle = "Quorvel Console";

// Where the main window's 1130 x 700 design area starts: below the menu bar that the window shows when
// the desktop has no global menu. The window opens at the design size plus that bar.
inline int designTop(const QRect& mainWindowGeometry) { return qMax(0, mainWindowGeometry.height() - 700); }

// The top-level windows of one process, found through the process id that each window carries.
class ProcessWindows {
public:
    ProcessWindows() : d_(XOpenDisplay(nullptr)) {
        // A window that goes away between two calls must not end the test process.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~ProcessWindows() {
        if (d_) XCloseDisplay(d_);
    }
    bool ok() const { return d_ != nullptr; }

    struct Info {
        unsigned long id = 0;
        QString title;
        QRect geometry;
    };
    // Viewable windows of `pid` titled `title` (any title when it is null).
    QList<Info> list(qint64 pid, const QString& title) const {
        QList<Info> out;
        Window root = DefaultRootWindow(d_), parent, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d_, root, &root, &parent, &children, &n)) return out;
        for (unsigned int i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(d_, children[i], &a) || a.map_state != IsViewable) continue;
            if (pidOf(children[i]) != pid) continue;
            const QString t = titleOf(children[i]);
            if (!title.isNull() && t != title) continue;
            out.append({children[i], t, QRect(a.x, a.y, a.width, a.height)});
        }
        if (children) XFree(children);
        return out;
    }
    // The main window (at least the design size) or a message box (smaller), waiting up to timeoutMs.
    unsigned long waitFor(qint64 pid, bool mainWindow, int timeoutMs) const {
        QDeadlineTimer deadline(testenv::scaled(timeoutMs));
        do {
            for (const Info& w : list(pid, kTitle))
                if ((w.geometry.width() >= 1130) == mainWindow) return w.id;
            QThread::msleep(50);
        } while (!deadline.hasExpired());
        return 0;
    }

    // Brings the window to the front and gives it the keyboard, so clicks and keys reach it.
    void focus(unsigned long window) const {
        XRaiseWindow(d_, window);
        XSetInputFocus(d_, window, RevertToParent, CurrentTime);
        XSync(d_, False);
        QThread::msleep(100);
    }

private:
    qint64 pidOf(Window w) const {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        qint64 pid = -1;
        if (XGetWindowProperty(d_, w, XInternAtom(d_, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data) == Success &&
            data && count == 1)
            pid = qint64(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        return pid;
    }
    QString titleOf(Window w) const {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        QString title;
        if (XGetWindowProperty(d_, w, XInternAtom(d_, "_NET_WM_NAME", False), 0, 1024, False,
                               XInternAtom(d_, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
            data)
            title = QString::fromUtf8(reinterpret_cast<char*>(data), int(count));
        if (data) XFree(data);
        return title;
    }
    Display* d_;
};

}  // namespace shelltest
