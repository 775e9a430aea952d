/*
 * Builds one menu bar for the whole application, with a File menu and an Edit menu whose actions
 * carry object names so other code can find them, as App does with EditAbout. The Edit items act
 * on whatever holds the focus: a focused web viewer gets its page's own action, and any other
 * widget gets a synthetic key press and release. installInto gives the bar to a window and copies
 * the item shortcuts onto that window. Where no global menu exists, it also places the bar at the
 * window's top and returns its height. updateEditItems disables items while the Edit menu is open,
 * and closing the menu enables them all again.
 */
#include "app/MainMenuBar.h"

#include "app/App.h"
#include "ui/Trad.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QTextEdit>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

// Created once, on first use, with no parent; installInto later gives it one.
MainMenuBar* MainMenuBar::instance() {
    static MainMenuBar* bar = new MainMenuBar();
    return bar;
}

MainMenuBar::MainMenuBar() : QMenuBar(nullptr) {
    setObjectName("MainMenuBar");
    setNativeMenuBar(true);
    fileMenu();
    editMenu();
}

// The action belongs to the bar. Its window-wide shortcut only fires in a window that holds the
// action, which is why installInto adds the items to the window.
QAction* MainMenuBar::addItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut) {
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    menu->addAction(action);
    return action;
}

// Separators also get object names, so items() and any lookup by name reach them like the other
// actions.
QAction* MainMenuBar::addSeparator(QMenu* menu, const char* name) {
    auto* action = new QAction(QStringLiteral("-"), this);
    action->setObjectName(name);
    action->setSeparator(true);
    menu->addAction(action);
    return action;
}

void MainMenuBar::fileMenu() {
    FileMenu = addMenu(QStringLiteral("&File"));
    FileMenu->setObjectName("FileMenu");
    FileMenu->menuAction()->setObjectName("FileMenu");
    FileQuit = addItem(FileMenu, "FileQuit", QStringLiteral("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // With this role, a native menu bar can move Quit into the platform's application menu.
    FileQuit->setMenuRole(QAction::QuitRole);
    // Quits only through App, and does nothing when the application object is not an App.
    connect(FileQuit, &QAction::triggered, this, [] {
        if (App* app = App::instance()) app->quitApplication(0);
    });
}

void MainMenuBar::editMenu() {
    EditMenu = addMenu(QStringLiteral("&Edit"));
    EditMenu->setObjectName("EditMenu");
    EditMenu->menuAction()->setObjectName("EditMenu");
    EditUndo = addItem(EditMenu, "EditUndo", QStringLiteral("&Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EditSeparator1 = addSeparator(EditMenu, "EditSeparator1");
    EditCut = addItem(EditMenu, "EditCut", QStringLiteral("Cu&t"), QKeySequence(Qt::CTRL | Qt::Key_X));
    EditCopy = addItem(EditMenu, "EditCopy", QStringLiteral("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C));
    EditPaste = addItem(EditMenu, "EditPaste", QStringLiteral("&Paste"), QKeySequence(Qt::CTRL | Qt::Key_V));
    EditClear = addItem(EditMenu, "EditClear", QStringLiteral("&Delete"), QKeySequence());
    EditSeparator2 = addSeparator(EditMenu, "EditSeparator2");
    EditSelectAll = addItem(EditMenu, "EditSelectAll", QStringLiteral("Select &All"), QKeySequence(Qt::CTRL | Qt::Key_A));
    EditSeparator20 = addSeparator(EditMenu, "EditSeparator20");
    EditAbout = addItem(EditMenu, "EditAbout", Trad::about(QString()), QKeySequence());
    EditAbout->setMenuRole(QAction::AboutRole);

    // Undo has no page route: it always sends Ctrl+Z to the focused widget.
    connect(EditUndo, &QAction::triggered, this, [this] { sendToFocus(Qt::Key_Z, Qt::ControlModifier); });
    // An HTML viewer holding the focus edits with its page's own actions; any other widget gets the keys.
    auto route = [this](QAction* item, QWebEnginePage::WebAction action, int key, Qt::KeyboardModifiers modifiers) {
        connect(item, &QAction::triggered, this, [this, action, key, modifiers] {
            if (QWebEngineView* view = focusedViewer()) {
                if (action == QWebEnginePage::NoWebAction)
                    // The page has no delete action; its editor's delete command removes the selection.
                    view->page()->runJavaScript(QStringLiteral("document.execCommand('delete')"),
                                                QWebEngineScript::ApplicationWorld);
                else
                    view->triggerPageAction(action);
            } else {
                sendToFocus(key, modifiers);
            }
        });
    };
    route(EditCut, QWebEnginePage::Cut, Qt::Key_X, Qt::ControlModifier);
    route(EditCopy, QWebEnginePage::Copy, Qt::Key_C, Qt::ControlModifier);
    route(EditPaste, QWebEnginePage::Paste, Qt::Key_V, Qt::ControlModifier);
    // NoWebAction marks Delete, which has no page action, so the route runs the editor's delete
    // command instead.
    route(EditClear, QWebEnginePage::NoWebAction, Qt::Key_Delete, Qt::NoModifier);
    route(EditSelectAll, QWebEnginePage::SelectAll, Qt::Key_A, Qt::ControlModifier);
    // Items that cannot act on the focused widget are shown disabled while the menu is open.
    connect(EditMenu, &QMenu::aboutToShow, this, &MainMenuBar::updateEditItems);
    // Once the menu closes, every item is enabled again, so the shortcuts do not stay blocked by
    // the state of the last opening.
    connect(EditMenu, &QMenu::aboutToHide, this, [this] {
        for (QAction* a : {EditUndo, EditCut, EditCopy, EditPaste, EditClear, EditSelectAll}) a->setEnabled(true);
    });
}

// Both menus' own actions and the separators are listed too; installInto skips them when it adds
// shortcuts.
QList<QAction*> MainMenuBar::items() const {
    return {FileMenu->menuAction(), FileQuit,      EditMenu->menuAction(), EditUndo,      EditSeparator1,
            EditCut,                EditCopy,      EditPaste,              EditClear,     EditSeparator2,
            EditSelectAll,          EditSeparator20, EditAbout};
}

// Returns the height the window must keep free at its top, or 0 when the menu is native and shows
// outside the window.
int MainMenuBar::installInto(QWidget* window) {
    setParent(window);
    // The window carries the shortcuts, so they work whether the bar shows in the window or not.
    for (QAction* a : items())
        if (!a->isSeparator() && !a->menu() && !window->actions().contains(a)) window->addAction(a);
    if (isNativeMenuBar()) return 0;
    // Without a global menu, About and Quit would be out of reach: the bar goes above the window's
    // content, which the window places below it.
    const int height = sizeHint().height();
    setGeometry(0, 0, window->width(), height);
    show();
    return height;
}

// While this call is sending, a nested call returns at once. For example, Ctrl+C sent to a widget
// that ignores it passes to the window, fires EditCopy again and lands here, where sending_ stops
// it.
void MainMenuBar::sendToFocus(int key, Qt::KeyboardModifiers modifiers) {
    QWidget* target = QApplication::focusWidget();
    // A widget that does not take the key as its own lets it reach the item's shortcut, which would
    // send it again without end.
    if (!target || sending_) return;
    const QScopedValueRollback<bool> guard(sending_, true);
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
}

// Returns the viewer itself, or the viewer whose focus proxy is the focused widget; otherwise
// null.
QWebEngineView* MainMenuBar::focusedViewer() {
    QWidget* w = QApplication::focusWidget();
    if (!w) return nullptr;
    if (auto* view = qobject_cast<QWebEngineView*>(w)) return view;
    // A viewer passes its focus to the widget that renders its page.
    auto* view = qobject_cast<QWebEngineView*>(w->parentWidget());
    return view && view->focusProxy() == w ? view : nullptr;
}

// Any focused widget starts with every item enabled, and no focus disables them all. A widget of
// an unlisted type keeps them all enabled.
void MainMenuBar::updateEditItems() {
    QWidget* w = QApplication::focusWidget();
    bool undo = w != nullptr, cut = w != nullptr, copy = w != nullptr, paste = w != nullptr, clear = w != nullptr,
         all = w != nullptr;
    if (QWebEngineView* view = focusedViewer()) {
        // A page answers all but Undo; what acts on a selection waits for one.
        const bool selected = view->hasSelection();
        undo = false;
        cut = copy = clear = selected;
        paste = all = true;
    } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
        const bool editable = !line->isReadOnly();
        // A masked field, such as a password, never lets its text be cut or copied. A read-only
        // field with selected text allows only Copy, plus Select All when it is not empty.
        const bool masked = line->echoMode() != QLineEdit::Normal;
        undo = editable && line->isUndoAvailable();
        cut = editable && !masked && line->hasSelectedText();
        copy = !masked && line->hasSelectedText();
        paste = editable;
        clear = editable && line->hasSelectedText();
        all = !line->text().isEmpty();
    } else if (auto* text = qobject_cast<QTextEdit*>(w)) {
        const bool selected = text->textCursor().hasSelection();
        undo = !text->isReadOnly() && text->document()->isUndoAvailable();
        cut = !text->isReadOnly() && selected;
        copy = selected;
        paste = !text->isReadOnly();
        // Select All is left enabled for text editors whatever their content.
        clear = cut;
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        const bool selected = plain->textCursor().hasSelection();
        undo = !plain->isReadOnly() && plain->document()->isUndoAvailable();
        cut = !plain->isReadOnly() && selected;
        copy = selected;
        paste = !plain->isReadOnly();
        clear = cut;
    }
    EditUndo->setEnabled(undo);
    EditCut->setEnabled(cut);
    EditCopy->setEnabled(copy);
    EditPaste->setEnabled(paste);
    EditClear->setEnabled(clear);
    EditSelectAll->setEnabled(all);
}
