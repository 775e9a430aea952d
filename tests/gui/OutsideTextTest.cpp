#include <gtest/gtest.h>

#include "ShownText.h"
#include "TestEnv.h"
#include "pages/console/CTN_ServerModel.h"
#include "pages/login/CTN_LoginModel.h"
#include "pages/logs/LogList.h"
#include "pages/logs/LogScan.h"
#include "ui/AppContext.h"
#include "ui/Labels.h"
#include "ui/OutsideText.h"
#include "update/UpdateChecker.h"
#include "update/UpdateInformation.h"
#include "update/UpdateInitiater.h"
#include "update/UpdaterWindow.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QHelpEvent>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <functional>
#include <memory>

// Text from outside (a log line, the server's answers, the tool's output, the update feed, an account's or
// a folder's name) reaches the screen as it was written wherever it is shown: a tag in it is text, never markup that loads a file.
namespace {

using guitest::shownText;

// A client's name as Event.log records it, with tags and an entity in it; the image names no file, so a
// sink that still reads markup shows a placeholder instead of the text and never waits.
const QString kPlanted = QStringLiteral("Client \"<img src='/nonexistent/qc-picture'>\" as <i>n</i> &amp; \"x\"");

// What the sink's labels show once the planted text has been handed to it.
using Sink = std::function<QString(QWidget& stage, const QString& text)>;

QString shownIn(const QList<const QLabel*>& labels) {
    QString shown;
    for (const QLabel* l : labels) shown += shownText(l) + QLatin1Char('\n');
    return shown;
}

QString shownIn(const QMessageBox* box) {
    QList<const QLabel*> labels;
    if (box)
        for (const QLabel* l : box->findChildren<QLabel*>())
            if (!l->text().isEmpty()) labels << l;
    return shownIn(labels);
}

// The tool tip Qt shows over a log list's Description cell.
QString logListTip(QWidget& stage, const QString& text) {
    auto* list = new LogList(&stage);
    list->Listbox1_Open();
    list->resize(1100, 200);
    list->load(LogScan::headerLine() + LogScan::kLineEnd + "2024-03-01 10:00:00\tInformation\t94\tvm\t" + text, 5);
    list->show();
    const QPoint at = list->visualRect(list->model()->index(0, 4)).center();
    QHelpEvent event(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible()) return shownIn({qobject_cast<QLabel*>(w)});
    return {};
}

// The message an update that cannot be installed leaves at quit, for a console whose folder's path holds
// the text: the box is read while it waits for its answer, then answered.
QString quitMessage(const QString& text) {
    QTemporaryDir base;
    const QString app = base.path() + QLatin1Char('/') + text;
    const QString replacement = base.path() + QStringLiteral("/unpacked");
    if (!QDir().mkpath(app) || !QDir().mkpath(replacement)) return {};
    QString shown;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = shownIn(box);
            box->done(0);
        }
    });
    reader.start(20);
    Updater::UpdateInitiater::setTestHooks(app, 0, 0);
    {
        Updater::UpdateInitiater initiater;
        initiater.ReplacementAppFolder = replacement;
    }
    Updater::UpdateInitiater::setTestHooks(QString(), 1000, 0);
    return shown;
}

// Closes the update window a row opened.
struct UpdaterWindowGone {
    ~UpdaterWindowGone() {
        if (UpdaterWindow* w = UpdaterWindow::existing()) {
            w->Cancel();
            QTest::qWaitFor([] { return !UpdaterWindow::existing(); }, testenv::scaled(15000));
        }
    }
};

std::shared_ptr<Updater::UpdateInformation> offered(const QJsonObject& extra) {
    QJsonObject item{{"Version", "1.0.28"}, {"ReleaseNotes", "<p>Notes</p>"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) item.insert(it.key(), it.value());
    return std::make_shared<Updater::UpdateInformation>(item);
}

TEST(OutsideText, EverySinkShowsAPlantedTagAsWritten) {
    testenv::XdgGuard xdg;
    AppContext context;
    const struct {
        const char* sink;
        Sink show;
    } rows[] = {
        {"a log list's tool tip (log and analysis pages)", logListTip},
        {"a page's message over its list or chart",
         [](QWidget& stage, const QString& text) {
             QLabel* l = Labels::makeMessage(&stage, "LBL_Message", QRect(0, 0, 660, 40), QSize(700, 500));
             l->setText(text);
             return shownIn({l});
         }},
        {"the server console's message box",
         [&context](QWidget& stage, const QString& text) {
             auto* page = new CTN_ServerModel(context, &stage);
             page->showMessage("RefusedMessage", CTN_ServerModel::databaseCommandErrorText({text}));
             return shownIn(page->findChild<QMessageBox*>());
         }},
        {"the update window's notice with the feed's application name",
         [](QWidget&, const QString& text) {
             UpdaterWindow* w = UpdaterWindow::instance();
             w->ChooseUpdate(nullptr, {offered({{"AppName", text}})});
             return shownIn({w->lblMain});
         }},
        {"the update window's error line",
         [](QWidget&, const QString& text) {
             UpdaterWindow* w = UpdaterWindow::instance();
             w->lblInstallMessage->setText(text);
             return shownIn({w->lblInstallMessage});
         }},
        {"the update window's box naming the feed's minimum version",
         [&xdg](QWidget&, const QString& text) {
             UpdaterWindow* w = UpdaterWindow::instance();
             // A version is read line by line: one valid line lets the others through.
             w->ChooseUpdate(Updater::createUpdateChecker(xdg.dataHome(), "Updater_Preferences"),
                             {offered({{"MinimumRequiredVersion", text + "\n99.0"}})});
             w->btnSkipVersion->click();
             return shownIn(w->findChild<QMessageBox*>());
         }},
        {"the update window's box saying why it cannot install here",
         [&xdg](QWidget&, const QString& text) {
             UpdaterWindow* w = UpdaterWindow::instance();
             Updater::UpdateChecker* checker = Updater::createUpdateChecker(xdg.dataHome(), "Updater_Preferences");
             checker->InstallAdvice = text;
             w->ChooseUpdate(checker, {offered({})});
             w->btnOK->click();
             return shownIn(w->findChild<QMessageBox*>("CannotInstallHere"));
         }},
        {"the update's message at quit", [](QWidget&, const QString& text) { return quitMessage(text); }},
        {"the login's error line, naming the port's holder",
         [&context](QWidget& stage, const QString& text) {
             auto* page = new CTN_LoginModel(context, &stage);
             page->Login_Task_UpdateUI({{"folder", "error"}, {"heldPort", 16002}, {"heldBy", text}});
             return shownIn({page->LBL_Error});
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sink);
        UpdaterWindowGone gone;
        QWidget stage;
        stage.resize(1130, 700);
        stage.show();
        const QString shown = row.show(stage, kPlanted);
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_TRUE(shown.contains(kPlanted)) << shown.toStdString();
        QToolTip::hideText();
    }
}

// A tip keeps a text's spaces, line breaks and characters that markup would take as its own.
TEST(OutsideText, ATipShowsItsTextAsWritten) {
    const QString texts[] = {
        kPlanted,
        "two  spaces, a\ttab and\na line break",
        "<!doctype html><b>bold</b>",
        "&lt;escaped already&gt; < > & ' \"",
        "  leading and trailing  ",
    };
    for (const QString& text : texts) EXPECT_EQ(shownText(OutsideText::tip(text)), text);
    EXPECT_EQ(OutsideText::tip(QString()), QString()) << "an empty cell has no tip";
}

}  // namespace
