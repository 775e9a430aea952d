/*
 * Tests the menu bar and the About window. MainMenuBar::instance() is one bar that is handed to
 * each WIN_Main as its parent and outlives it. Each main window is opened by openMain with a
 * server-info address on a local listener that accepts and never answers. Editing commands are
 * triggered on a line edit, a table and a web view, and their enabled states are read between
 * emitted aboutToShow and aboutToHide signals. The AppAbout fixture replaces WIN_About::openUrl
 * with a recorder and deletes any open About window after each test.
 */
#include "PageScript.h"
#include "TestEnv.h"
#include <gtest/gtest.h>

#include "app/App.h"
#include "ui/Canvas.h"
#include "app/MainMenuBar.h"
#include "app/WIN_About.h"
#include "app/WIN_Main.h"
#include "pages/login/CTN_LoginModel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTcpServer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <array>
#include <functional>

// The menu bar's menus, items and shortcuts, its editing commands on the focused field or HTML viewer,
// and the About window: one instance, its layout and texts, and its two links.
namespace {

// Prints a rectangle as "x,y wxh"; for example {20, 466, 164, 15} prints as "20,466 164x15".
void PrintTo(const QRect& r, std::ostream* os) { *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height(); }

// One expected menu entry. A separator has the caption "-", which expectItems does not compare,
// and an empty QKeySequence means no shortcut.
struct Item {
    const char* name;
    const char* caption;
    QKeySequence shortcut;
    bool separator;
};

const Item kFileItems[] = {{"FileQuit", "&Quit", QKeySequence(Qt::CTRL | Qt::Key_Q), false}};
// Ten entries in menu order, three of them separators; the count of 10 checked on the live Edit
// menu in the second test matches this table.
const Item kEditItems[] = {
    {"EditUndo", "&Undo", QKeySequence(Qt::CTRL | Qt::Key_Z), false},
    {"EditSeparator1", "-", QKeySequence(), true},
    {"EditCut", "Cu&t", QKeySequence(Qt::CTRL | Qt::Key_X), false},
    {"EditCopy", "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C), false},
    {"EditPaste", "&Paste", QKeySequence(Qt::CTRL | Qt::Key_V), false},
    {"EditClear", "&Delete", QKeySequence(), false},
    {"EditSeparator2", "-", QKeySequence(), true},
    {"EditSelectAll", "Select &All", QKeySequence(Qt::CTRL | Qt::Key_A), false},
    {"EditSeparator20", "-", QKeySequence(), true},
    {"EditAbout", "About Quorvel Console", QKeySequence(), false},
};

// N is deduced from the array, so the count check always uses the table's own length.
template <size_t N>
void expectItems(QMenu* menu, const Item (&items)[N]) {
    const QList<QAction*> actions = menu->actions();
    // ASSERT ends the helper on a size mismatch, so the loop never indexes past the menu's
    // actions.
    ASSERT_EQ(actions.size(), qsizetype(N));
    for (size_t i = 0; i < N; ++i) {
        QAction* a = actions[qsizetype(i)];
        EXPECT_EQ(a->objectName(), items[i].name);
        EXPECT_EQ(a->isSeparator(), items[i].separator) << items[i].name;
        // Only non-separators have their text compared, because a separator's caption is not
        // shown.
        if (!items[i].separator) EXPECT_EQ(a->text(), items[i].caption) << items[i].name;
        EXPECT_EQ(a->shortcut(), items[i].shortcut) << items[i].name;
        EXPECT_TRUE(a->isVisible()) << items[i].name;
    }
}

TEST(AppMenuBar, HoldsFileAndEditWithTheirItemsInOrder) {
    MainMenuBar* bar = MainMenuBar::instance();
    const QList<QAction*> menus = bar->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text(), "&File");
    EXPECT_EQ(menus[0]->objectName(), "FileMenu");
    EXPECT_EQ(menus[1]->text(), "&Edit");
    EXPECT_EQ(menus[1]->objectName(), "EditMenu");
    expectItems(menus[0]->menu(), kFileItems);
    expectItems(menus[1]->menu(), kEditItems);
    // These roles let platforms with an application menu move Quit and About into it.
    EXPECT_EQ(bar->FileQuit->menuRole(), QAction::QuitRole);
    EXPECT_EQ(bar->EditAbout->menuRole(), QAction::AboutRole);
}

// Takes the probe and never answers, so no refusal interferes.
int silentPort() {
    // Static, so the listener lives for the whole process. Port 0 lets the system choose a free
    // port, and it only listens on the first call, so every call returns the same port.
    static QTcpServer server;
    if (!server.isListening()) server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

WIN_Main* openMain() {
    WIN_Main::Options o;
    o.serverInfoUrl = QStringLiteral("http://127.0.0.1:%1/fmws/serverinfo").arg(silentPort());
    // The long timeout keeps the pending probe from expiring while a test is still running.
    o.serverInfoTimeoutMs = 120000;
    o.fmsadminPath = QStringLiteral("/nonexistent/fmsadmin");
    WIN_Main* w = WIN_Main::create(o);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    return w;
}

TEST(AppMenuBar, BelongsToTheMainWindowWithoutCoveringItsContentAndIsBuiltOnce) {
    // Two rounds: the second opens a fresh window after the first is deleted and checks that it
    // gets the same bar and that nothing is added twice.
    for (int round = 0; round < 2; ++round) {
        WIN_Main* w = openMain();
        MainMenuBar* bar = MainMenuBar::instance();
        EXPECT_EQ(bar->parentWidget(), w);
        // Shown in the window only where no global menu takes it, and then above the content.
        EXPECT_EQ(bar->isVisible(), !bar->isNativeMenuBar());
        // The content starts below the bar only where the bar is drawn inside the window; a global
        // menu leaves it at 0.
        const int top = bar->isNativeMenuBar() ? 0 : bar->height();
        EXPECT_EQ(w->clientTop(), top);
        EXPECT_EQ(w->CNV_MenuBackground->mapTo(w, QPoint(0, 0)), QPoint(0, top));
        EXPECT_EQ(w->CNV_ContentBackground->mapTo(w, QPoint(0, 0)), QPoint(73, top));
        // The shortcuts live on the window too, each item once.
        for (QAction* a : {bar->FileQuit, bar->EditUndo, bar->EditCut, bar->EditCopy, bar->EditPaste,
                           bar->EditClear, bar->EditSelectAll, bar->EditAbout})
            EXPECT_EQ(w->actions().count(a), 1) << a->objectName().toStdString();
        EXPECT_EQ(bar->actions().size(), 2);
        // Still ten after the window adopted the shortcuts, so adding them to the window put no
        // extra entries in the menu.
        EXPECT_EQ(bar->EditMenu->actions().size(), 10);
        delete w;
        // Deleting the window does not destroy the bar; the next window reuses it.
        EXPECT_EQ(MainMenuBar::instance(), bar);
    }
}

// Other test processes may share the display and take the focus for a moment: ask again until it sticks.
bool activate(QWidget* w) {
    // At most 30 tries of 300 ms each, about 9 seconds, before giving up.
    for (int attempt = 0; attempt < 30; ++attempt) {
        w->raise();
        w->activateWindow();
        if (QTest::qWaitForWindowActive(w, 300)) return true;
    }
    return false;
}

// Ctrl+Q must reach FileQuit through the window's own shortcuts, which also holds where the bar
// lives in a global menu; exactly one trigger means the shortcut fired once.
TEST(AppMenuBar, ShortcutsWorkWithoutAVisibleBar) {
    WIN_Main* w = openMain();
    ASSERT_TRUE(activate(w));
    QSignalSpy quit(MainMenuBar::instance()->FileQuit, &QAction::triggered);
    QTest::keyClick(w, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quit.count(), 1);
    delete w;
}

TEST(AppMenuBar, WithoutAGlobalMenuAboutAndQuitAreReachedByMouse) {
    WIN_Main* w = openMain();
    MainMenuBar* bar = MainMenuBar::instance();
    if (bar->isNativeMenuBar()) {
        delete w;
        GTEST_SKIP() << "the desktop shows the bar in a global menu";
    }
    ASSERT_TRUE(activate(w));
    struct Case {
        QMenu* menu;
        QAction* item;
    };
    for (const Case& c : {Case{bar->EditMenu, bar->EditAbout}, Case{bar->FileMenu, bar->FileQuit}}) {
        SCOPED_TRACE(c.item->objectName().toStdString());
        QSignalSpy chosen(c.item, &QAction::triggered);
        // Geometry is in bar coordinates, so clicking its centre opens that menu; the check below
        // also makes sure the title is really inside the bar.
        const QRect title = bar->actionGeometry(c.menu->menuAction());
        ASSERT_TRUE(title.isValid());
        EXPECT_TRUE(bar->rect().contains(title));
        QTest::mouseClick(bar, Qt::LeftButton, {}, title.center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.menu->isVisible(); }, testenv::scaled(10000)));
        QTest::mouseClick(c.menu, Qt::LeftButton, {}, c.menu->actionGeometry(c.item).center());
        // Exactly one trigger: a second one would mean the click reached the item twice.
        ASSERT_TRUE(QTest::qWaitFor([&] { return chosen.count() == (1); }, testenv::scaled(10000))) << chosen.count();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !c.menu->isVisible(); }, testenv::scaled(10000)));
    }
    delete w;
}

TEST(AppMenuBar, EditingCommandsActOnTheFocusedField) {
    WIN_Main* w = openMain();
    // A child of CTN_Login, so it sits inside the active window and can take the focus.
    auto* field = new QLineEdit(w->CTN_Login);
    field->show();
    ASSERT_TRUE(activate(w));
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);
    field->setText("hello");
    MainMenuBar* bar = MainMenuBar::instance();

    bar->EditSelectAll->trigger();
    EXPECT_EQ(field->selectedText(), "hello");
    bar->EditCopy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "hello");
    // Delete removes the selected "hello" and leaves the clipboard alone; Undo then brings the
    // text back.
    bar->EditClear->trigger();
    EXPECT_EQ(field->text(), "");
    bar->EditUndo->trigger();
    EXPECT_EQ(field->text(), "hello");
    field->selectAll();
    QApplication::clipboard()->clear();
    bar->EditCut->trigger();
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(QApplication::clipboard()->text(), "hello");
    // The cut left "hello" on the clipboard, so two pastes give "hellohello".
    bar->EditPaste->trigger();
    bar->EditPaste->trigger();
    EXPECT_EQ(field->text(), "hellohello");

    // While the menu is open, an item that cannot act shows disabled.
    field->setEchoMode(QLineEdit::Password);
    field->selectAll();
    // Emitting the signal runs the menu's enabling logic without opening the menu on screen.
    emit bar->EditMenu->aboutToShow();
    EXPECT_FALSE(bar->EditCopy->isEnabled());
    EXPECT_FALSE(bar->EditCut->isEnabled());
    EXPECT_TRUE(bar->EditPaste->isEnabled());
    emit bar->EditMenu->aboutToHide();
    // Hiding the menu enables the items again, so shortcuts are never left blocked by the last
    // state shown.
    EXPECT_TRUE(bar->EditCopy->isEnabled());
    delete w;
}

// A widget that takes none of the editing keys as its own, such as a list: each command does nothing
// and the console keeps running.
TEST(AppMenuBar, EditingCommandsOnAWidgetWithoutThemDoNothing) {
    WIN_Main* w = openMain();
    // A table takes none of the editing commands, so every trigger and key below must pass without
    // effect.
    auto* list = new QTableWidget(3, 2, w->CTN_Login);
    list->show();
    ASSERT_TRUE(activate(w));
    list->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), list);
    MainMenuBar* bar = MainMenuBar::instance();
    for (QAction* a : {bar->EditUndo, bar->EditCut, bar->EditCopy, bar->EditPaste, bar->EditClear, bar->EditSelectAll})
        a->trigger();
    // The same through the keys.
    for (Qt::Key key : {Qt::Key_Z, Qt::Key_X, Qt::Key_C, Qt::Key_V, Qt::Key_A}) QTest::keyClick(list, key, Qt::ControlModifier);
    // The focus stays on the list: no command moved it or closed anything.
    EXPECT_EQ(QApplication::focusWidget(), list);
    delete w;
}

// Waits for `done`, letting the page's process answer.
bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    // Polls every 20 ms, and each wait lets the event loop run, until done() holds or the scaled
    // limit passes.
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > testenv::scaled(ms)) return false;
        QTest::qWait(20);
    }
    return true;
}

QVariant evaluate(QWebEngineView* view, const QString& script) {
    // Runs in the application world, apart from the page's own scripts; a failed or timed-out run
    // gives an invalid QVariant, which reads as an empty string.
    return testenv::runScript(view->page(), script, 15000, QWebEngineScript::ApplicationWorld).value_or(QVariant());
}

TEST(AppMenuBar, EditingCommandsActOnTheFocusedViewersPage) {
    WIN_Main* w = openMain();
    auto* view = new QWebEngineView(w->CTN_Login);
    view->setGeometry(0, 0, 400, 200);
    view->show();
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    view->setHtml("<p>hello viewer</p><textarea id='a'></textarea>");
    ASSERT_TRUE(waitFor([&] { return loaded.count() > 0; }));
    ASSERT_TRUE(activate(w));
    view->setFocus();
    // The focus can land on the view's focus proxy rather than on the view itself, so either
    // counts.
    ASSERT_TRUE(waitFor([&] {
        QWidget* f = QApplication::focusWidget();
        return f && (f == view || f == view->focusProxy());
    }));
    MainMenuBar* bar = MainMenuBar::instance();
    QClipboard* clipboard = QApplication::clipboard();
    auto itemsShown = [&] {
        // Emits aboutToShow, then reads six states in order: undo, cut, copy, paste, clear, select
        // all. Callers emit aboutToHide afterwards.
        emit bar->EditMenu->aboutToShow();
        return std::array<bool, 6>{bar->EditUndo->isEnabled(), bar->EditCut->isEnabled(),
                                   bar->EditCopy->isEnabled(), bar->EditPaste->isEnabled(),
                                   bar->EditClear->isEnabled(), bar->EditSelectAll->isEnabled()};
    };
    auto textarea = [&] { return evaluate(view, "document.getElementById('a').value").toString(); };

    // Nothing selected yet: only what needs no selection acts; the page has no undo of its own here.
    EXPECT_EQ(itemsShown(), (std::array<bool, 6>{false, false, false, true, false, true}));
    // Re-enables the items as the menu would on closing, before the next command is triggered.
    emit bar->EditMenu->aboutToHide();

    clipboard->clear();
    bar->EditSelectAll->trigger();
    ASSERT_TRUE(waitFor([&] { return view->hasSelection(); }));
    // With a selection, everything except undo can act.
    EXPECT_EQ(itemsShown(), (std::array<bool, 6>{false, true, true, true, true, true}));
    emit bar->EditMenu->aboutToHide();
    bar->EditCopy->trigger();
    EXPECT_TRUE(waitFor([&] { return clipboard->text().contains("hello viewer"); })) << clipboard->text().toStdString();

    // In the page's text area: paste, select all, delete, paste, cut.
    evaluate(view, "document.getElementById('a').focus()");
    clipboard->setText("pasted");
    // The paste goes into the focused text area, not the static paragraph.
    bar->EditPaste->trigger();
    EXPECT_TRUE(waitFor([&] { return textarea() == "pasted"; })) << textarea().toStdString();
    bar->EditSelectAll->trigger();
    ASSERT_TRUE(waitFor([&] { return view->selectedText() == "pasted"; }));
    // Delete empties the selection without copying it, so the clipboard still holds "pasted".
    bar->EditClear->trigger();
    EXPECT_TRUE(waitFor([&] { return textarea().isEmpty(); })) << textarea().toStdString();
    EXPECT_EQ(clipboard->text(), "pasted");
    clipboard->setText("cut me");
    bar->EditPaste->trigger();
    ASSERT_TRUE(waitFor([&] { return textarea() == "cut me"; }));
    // Cleared first, so "cut me" on the clipboard can only have come from the cut.
    clipboard->clear();
    bar->EditSelectAll->trigger();
    ASSERT_TRUE(waitFor([&] { return view->selectedText() == "cut me"; }));
    bar->EditCut->trigger();
    EXPECT_TRUE(waitFor([&] { return textarea().isEmpty() && clipboard->text() == "cut me"; }))
        << textarea().toStdString() << " / " << clipboard->text().toStdString();
    delete w;
}

// ---- About -------------------------------------------------------------------------------------------

class AppAbout : public ::testing::Test {
protected:
    void SetUp() override {
        // Links then record their address here instead of opening a browser.
        WIN_About::openUrl = [this](const QUrl& url) { opened.append(url); };
    }
    // Deletes whatever About window is open; with none, this deletes a null pointer, which does
    // nothing.
    void TearDown() override { delete WIN_About::existing(); }
    QList<QUrl> opened;
};

TEST_F(AppAbout, ChoosingAboutTwiceLeavesOneWindowInFront) {
    EXPECT_FALSE(App::_EditAbout_Action());
    QPointer<WIN_About> first = WIN_About::existing();
    ASSERT_TRUE(first);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(first));
    App::_EditAbout_Action();
    EXPECT_EQ(WIN_About::existing(), first);
    int visible = 0;
    // Counts the visible About windows among all top-level widgets; a second window would make
    // this 2.
    for (QWidget* w : QApplication::topLevelWidgets()) visible += qobject_cast<WIN_About*>(w) && w->isVisible();
    EXPECT_EQ(visible, 1);
    EXPECT_FALSE(first->isModal());

    // Closing destroys it; the next About is a new window.
    first->close();
    // The QPointer turns null once the closed window has been destroyed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, testenv::scaled(10000)));
    App::_EditAbout_Action();
    EXPECT_NE(WIN_About::existing(), nullptr);
}

TEST_F(AppAbout, ShowsLogoNameVersionNoticeAndLinksAtTheirPlaces) {
    App::_EditAbout_Action();
    WIN_About* a = WIN_About::existing();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(a));
    EXPECT_EQ(a->windowTitle(), "About Quorvel Console");
    EXPECT_EQ(a->size(), QSize(452, 328));
    // Equal minimum and maximum sizes keep the window fixed at 452 by 328.
    EXPECT_EQ(a->minimumSize(), a->maximumSize());
    EXPECT_FALSE(a->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(a->windowFlags() & Qt::WindowMinimizeButtonHint);

    const struct {
        const char* name;
        QRect place;
    } places[] = {{"CNV_Logo", {185, 38, 80, 80}},     {"LBL_AppName", {97, 126, 258, 48}},
                  {"LBL_Version", {97, 163, 258, 20}}, {"LBL_Copyright", {42, 258, 371, 50}},
                  {"LBL_Website", {138, 244, 176, 20}}, {"CNV_Help", {417, 4, 30, 30}}};
    for (const auto& p : places) {
        QWidget* c = a->findChild<QWidget*>(p.name);
        ASSERT_NE(c, nullptr) << p.name;
        EXPECT_EQ(c->geometry(), p.place) << p.name;
        // QRect centre x is (left + right) / 2. For CNV_Logo that is (185 + 264) / 2 = 224, plus 1
        // is 225, which is within 2 of 226, half of 452. LBL_Copyright gives 227 + 1 = 228,
        // exactly at the bound.
        if (QString(p.name) != "CNV_Help") EXPECT_LE(std::abs(c->geometry().center().x() + 1 - 226), 2) << p.name;
    }
    EXPECT_EQ(a->LBL_AppName->text(), "Quorvel Console");
    EXPECT_EQ(a->LBL_Version->text(), "Version 1.0.27");
    EXPECT_EQ(a->LBL_Copyright->text().count('\n'), 1);
    EXPECT_FALSE(a->LBL_Website->text().isEmpty());
    // The site's link lies above the notice it overlaps.
    EXPECT_GT(a->children().indexOf(a->LBL_Website), a->children().indexOf(a->LBL_Copyright));
}

TEST_F(AppAbout, LinksShowAPointingHandAndOpenTheirAddressesInTheBrowser) {
    App::_EditAbout_Action();
    WIN_About* a = WIN_About::existing();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(a));
    const struct {
        QWidget* control;
        const char* url;
    } links[] = {{a->LBL_Website, App::WebsiteURL}, {a->CNV_Help, App::HelpURL}};
    for (const auto& l : links) {
        // The enter event is placed at (5, 5) inside the control, the same point the click uses
        // below.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), l.control->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(l.control, &enter);
        EXPECT_EQ(l.control->cursor().shape(), Qt::PointingHandCursor);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(l.control, &leave);
        EXPECT_EQ(l.control->cursor().shape(), Qt::ArrowCursor);
        QCoreApplication::sendEvent(l.control, &enter);
        // Cleared so that the size check counts only this click.
        opened.clear();
        QTest::mouseClick(l.control, Qt::LeftButton, {}, QPoint(5, 5));
        // After the click the cursor is back to an arrow.
        EXPECT_EQ(l.control->cursor().shape(), Qt::ArrowCursor);
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened[0], QUrl(QString::fromLatin1(l.url)));
        // Opening a link leaves the About window open.
        EXPECT_TRUE(a->isVisible());
    }
}

}  // namespace
