/*
 * Drives windows on the X display through one Xlib connection opened in the constructor and closed
 * in the destructor. findWindow walks the window tree from the root and polls until a viewable
 * window with the given title appears. Clicks and keys are made with XTest at screen coordinates
 * taken from geometry(), and closing sends a WM_DELETE_WINDOW request. Only findWindow checks for
 * a missing display, so callers check ok() before using the other methods.
 */
#include "X11Driver.h"
#include "TestEnv.h"

// Qt headers first: Xlib defines macros (Status, Bool) that clash with them.
#include <QDeadlineTimer>
#include <QThread>
#include <functional>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

namespace testenv {

namespace {
// display_ is stored as void* so the header needs no Xlib include; this casts it back.
Display* dpy(void* d) { return static_cast<Display*>(d); }

// Reads _NET_WM_NAME as UTF-8 first (at most 1024 32-bit units). If no data comes back, it falls
// back to WM_NAME, decoded as local 8-bit text; with neither, the title is empty.
QString windowTitle(Display* d, Window w) {
    Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    QString title;
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success &&
        data) {
        title = QString::fromUtf8(reinterpret_cast<char*>(data), int(n));
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        title = QString::fromLocal8Bit(name);
        XFree(name);
    }
    return title;
}
}  // namespace

X11Driver::X11Driver() { display_ = XOpenDisplay(nullptr); }
X11Driver::~X11Driver() {
    if (display_) XCloseDisplay(dpy(display_));
}

bool X11Driver::isViewable(unsigned long window) const {
    XWindowAttributes a;
    // IsViewable needs the window and all its ancestors mapped; a window whose attributes cannot
    // be read counts as not viewable.
    if (!XGetWindowAttributes(dpy(display_), window, &a)) return false;
    return a.map_state == IsViewable;
}

unsigned long X11Driver::findWindow(const QString& title, int timeoutMs) const {
    if (!display_) return 0;
    Display* d = dpy(display_);
    QDeadlineTimer deadline(scaled(timeoutMs));
    // The do-while walks the tree at least once, even when the deadline has already passed, then
    // waits 100 ms between rounds.
    do {
        Window found = 0;
        // A depth-first walk over every window below the root, not only its direct children; it
        // stops at the first match.
        std::function<void(Window)> walk = [&](Window w) {
            if (found) return;
            if (windowTitle(d, w) == title && isViewable(w)) {
                found = w;
                return;
            }
            Window root, parent, *children = nullptr;
            unsigned int n = 0;
            if (XQueryTree(d, w, &root, &parent, &children, &n)) {
                for (unsigned int i = 0; i < n && !found; ++i) walk(children[i]);
                if (children) XFree(children);
            }
        };
        walk(DefaultRootWindow(d));
        if (found) return found;
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return 0;
}

QRect X11Driver::geometry(unsigned long window) const {
    Display* d = dpy(display_);
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, window, &a)) return {};
    int x = 0, y = 0;
    Window child;
    // Translates the window's origin (0,0) into root coordinates; the width and height come from
    // its attributes.
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return QRect(x, y, a.width, a.height);
}

void X11Driver::closeWindow(unsigned long window) const {
    Display* d = dpy(display_);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    // The standard close request: a WM_PROTOCOLS message carrying WM_DELETE_WINDOW in 32-bit
    // format; the flush sends it at once.
    ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &ev);
    XFlush(d);
}

void X11Driver::click(unsigned long window, int x, int y, unsigned button) const {
    Display* d = dpy(display_);
    QRect g = geometry(window);
    // A window at (100,50) clicked at (10,20) puts the pointer at (110,70); screen -1 means the
    // current screen. Each step is synced and followed by a 50 ms pause, so move, press and
    // release arrive as separate events.
    XTestFakeMotionEvent(d, -1, g.x() + x, g.y() + y, 0);
    XSync(d, False);
    QThread::msleep(50);
    XTestFakeButtonEvent(d, button, True, 0);
    XSync(d, False);
    QThread::msleep(50);
    XTestFakeButtonEvent(d, button, False, 0);
    XSync(d, False);
}

void X11Driver::typeText(const QString& text) const {
    Display* d = dpy(display_);
    for (QChar c : text) {
        // The keysym name is "U" plus four hex digits of the UTF-16 code unit, for example "U0041"
        // for 'A'.
        KeySym sym = XStringToKeysym(QString("U%1").arg(c.unicode(), 4, 16, QChar('0')).toLatin1().constData());
        KeyCode code = XKeysymToKeycode(d, sym);
        bool remapped = false;
        if (code == 0) {
            // Borrow a spare keycode for characters the keyboard map lacks.
            int minCode, maxCode;
            XDisplayKeycodes(d, &minCode, &maxCode);
            // maxCode - 1 is overwritten with the symbol in both columns, so Shift makes no
            // difference on that key.
            code = KeyCode(maxCode - 1);
            KeySym syms[2] = {sym, sym};
            XChangeKeyboardMapping(d, code, 2, syms, 1);
            XSync(d, False);
            remapped = true;
        }
        // Shift is held when the key's first-level symbol is not the one wanted, such as an
        // upper-case letter on a key whose first level is lower case.
        bool shift = !remapped && XkbKeycodeToKeysym(d, code, 0, 0) != sym;
        KeyCode shiftCode = XKeysymToKeycode(d, XK_Shift_L);
        if (shift) XTestFakeKeyEvent(d, shiftCode, True, 0);
        XTestFakeKeyEvent(d, code, True, 0);
        XTestFakeKeyEvent(d, code, False, 0);
        if (shift) XTestFakeKeyEvent(d, shiftCode, False, 0);
        XSync(d, False);
        QThread::msleep(15);
    }
}

void X11Driver::key(const char* keysymName, bool control) const {
    Display* d = dpy(display_);
    // keysymName is an X keysym name such as "Return"; the key is pressed and released, with
    // Control_L held around it when asked, and a single sync sends the events.
    KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysymName));
    KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L);
    if (control) XTestFakeKeyEvent(d, ctrl, True, 0);
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    if (control) XTestFakeKeyEvent(d, ctrl, False, 0);
    XSync(d, False);
}

}  // namespace testenv
