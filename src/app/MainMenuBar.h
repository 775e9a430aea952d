#pragma once
#include <QMenuBar>

class QAction;
class QMenu;
class QWebEngineView;

// The program's one menu bar: File (Quit) and Edit (the standard editing commands and About).
// Where the desktop shows a global menu it appears there; elsewhere it sits at the top of the main
// window, above the pages. Its shortcuts work through the window either way.
class MainMenuBar : public QMenuBar {
    Q_OBJECT
public:
    // The single instance, created on first use with no parent.
    static MainMenuBar* instance();

    // Makes this bar the menu bar of `window`. Returns the height it takes at the top of the window:
    // 0 where the desktop shows it in a global menu.
    int installInto(QWidget* window);

    QMenu* FileMenu = nullptr;
    QAction* FileQuit = nullptr;
    QMenu* EditMenu = nullptr;
    QAction* EditUndo = nullptr;
    QAction* EditSeparator1 = nullptr;
    QAction* EditCut = nullptr;
    QAction* EditCopy = nullptr;
    QAction* EditPaste = nullptr;
    QAction* EditClear = nullptr;
    QAction* EditSeparator2 = nullptr;
    QAction* EditSelectAll = nullptr;
    QAction* EditSeparator20 = nullptr;
    QAction* EditAbout = nullptr;

    // Every item of the bar in creation order (menus' own actions included).
    QList<QAction*> items() const;

private:
    MainMenuBar();
    void fileMenu();
    void editMenu();
    QAction* addItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut);
    QAction* addSeparator(QMenu* menu, const char* name);
    // The editing commands act on the widget that has the keyboard focus, as its own keys would.
    void sendToFocus(int key, Qt::KeyboardModifiers modifiers);
    // The HTML viewer that holds the focus, if any: its page does the editing itself.
    static QWebEngineView* focusedViewer();
    void updateEditItems();

    bool sending_ = false;
};
