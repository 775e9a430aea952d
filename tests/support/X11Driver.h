#pragma once
#include <QRect>
#include <QString>

namespace testenv {

// Drives another process's windows on the X display (Xvfb in tests): find, measure, click, type, close.
class X11Driver {
public:
    X11Driver();
    ~X11Driver();
    bool ok() const { return display_ != nullptr; }
    // A mapped top-level window whose title is exactly `title`; 0 when none appears in time.
    unsigned long findWindow(const QString& title, int timeoutMs = 20000) const;
    bool isViewable(unsigned long window) const;
    // Window rectangle in root (screen) coordinates.
    QRect geometry(unsigned long window) const;
    // Asks the window to close, as a window manager's close button does.
    void closeWindow(unsigned long window) const;
    // Click at a point given in the window's own coordinates (button 3: the right one).
    void click(unsigned long window, int x, int y, unsigned button = 1) const;
    void typeText(const QString& text) const;
    // One key by X keysym name ("Return", "q"), with optional Control held.
    void key(const char* keysymName, bool control = false) const;

private:
    void* display_ = nullptr;
};

}  // namespace testenv
