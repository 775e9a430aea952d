/*
 * Hides the application's visible top-level windows and shows them again later. hideApplication
 * hides popups and tooltips without remembering them, appends every other visible window to a
 * shared list with the active one last, and sets the flag; unhideApplication shows the listed
 * windows in order, then raises and activates the last one shown.
 */
#include "platform/AppHiding.h"

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace Platform {

namespace {
// QPointer entries turn null when their window is destroyed while hidden, so unhideApplication
// skips them.
QList<QPointer<QWidget>>& hiddenWindows() {
    static QList<QPointer<QWidget>> windows;
    return windows;
}
bool g_hidden = false;
}  // namespace

void hideApplication() {
    auto& hidden = hiddenWindows();
    const QWidget* active = QApplication::activeWindow();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isWindow() || !w->isVisible()) continue;
        if (w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip) {
            w->hide();
            continue;
        }
        if (w == active) continue;  // hidden last, so it comes back in front
        hidden.append(w);
        w->hide();
    }
    if (active && active->isVisible()) {
        hidden.append(const_cast<QWidget*>(active));
        const_cast<QWidget*>(active)->hide();
    }
    g_hidden = true;
}

void unhideApplication() {
    auto& hidden = hiddenWindows();
    QWidget* last = nullptr;
    for (const QPointer<QWidget>& w : hidden) {
        if (!w) continue;
        w->show();
        last = w;
    }
    hidden.clear();
    g_hidden = false;
    // The active window was appended last, so it is raised when it still exists; otherwise the
    // last surviving window is.
    if (last) {
        last->raise();
        last->activateWindow();
    }
}

bool isApplicationHidden() { return g_hidden; }

}  // namespace Platform
