#include <gtest/gtest.h>

#include "ShownText.h"
#include "TestEnv.h"
#include "pages/console/CTN_ServerModel.h"
#include "pages/logs/LogList.h"
#include "pages/logs/LogScan.h"
#include "ui/AppContext.h"
#include "ui/Labels.h"
#include "ui/OutsideText.h"
#include "update/UpdateChecker.h"
#include "update/UpdateInformation.h"
#include "update/UpdaterWindow.h"

#include <QApplication>
#include <QHelpEvent>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <functional>
#include <memory>

// Text from outside (a log line, the server's answers, the tool's output, the update feed) reaches the
// screen as it was written wherever it is shown: a tag in it is text, never markup that loads a file.
namespace {

using guitest::shownText;

// A client's name as Event.log records it, with tags and an entity in it; the image names no file, so a
// sink that still reads markup shows a placeholder instead of the text and never waits.
const QString kPlanted = QStringLiteral("Client \"<img src='/nonexistent/qc-picture'>\" as <i>n</i> &amp; \"x\"");

// The labels that show the planted text, once it has been handed to the sink.
using Sink = std::function<QList<const QLabel*>(QWidget& stage, const QString& text)>;

QList<const QLabel*> labelsOf(const QMessageBox* box) {
    QList<const QLabel*> out;
    if (box)
        for (const QLabel* l : box->findChildren<QLabel*>())
            if (!l->text().isEmpty()) out << l;
    return out;
}

// The tool tip Qt shows over a log list's Description cell.
QList<const QLabel*> logListTip(QWidget& stage, const QString& text) {
    auto* list = new LogList(&stage);
    list->Listbox1_Open();
    list->resize(1100, 200);
    list->load(LogScan::headerLine() + LogScan::kLineEnd + "2024-03-01 10:00:00\tInformation\t94\tvm\t" + text, 5);
    list->show();
    const QPoint at = list->visualRect(list->model()->index(0, 4)).center();
    QHelpEvent event(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible()) return {qobject_cast<QLabel*>(w)};
    return {};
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
         [](QWidget& stage, const QString& text) -> QList<const QLabel*> {
             QLabel* l = Labels::makeMessage(&stage, "LBL_Message", QRect(0, 0, 660, 40), QSize(700, 500));
             l->setText(text);
             return {l};
         }},
        {"the server console's message box",
         [&context](QWidget& stage, const QString& text) {
             auto* page = new CTN_ServerModel(context, &stage);
             page->showMessage("RefusedMessage", CTN_ServerModel::databaseCommandErrorText({text}));
             return labelsOf(page->findChild<QMessageBox*>());
         }},
        {"the update window's notice with the feed's application name",
         [](QWidget&, const QString& text) -> QList<const QLabel*> {
             UpdaterWindow* w = UpdaterWindow::instance();
             w->ChooseUpdate(nullptr, {offered({{"AppName", text}})});
             return {w->lblMain};
         }},
        {"the update window's error line",
         [](QWidget&, const QString& text) -> QList<const QLabel*> {
             UpdaterWindow* w = UpdaterWindow::instance();
             w->lblInstallMessage->setText(text);
             return {w->lblInstallMessage};
         }},
        {"the update window's box naming the feed's minimum version",
         [&xdg](QWidget&, const QString& text) {
             UpdaterWindow* w = UpdaterWindow::instance();
             // A version is read line by line: one valid line lets the others through.
             w->ChooseUpdate(Updater::createUpdateChecker(xdg.dataHome(), "Updater_Preferences"),
                             {offered({{"MinimumRequiredVersion", text + "\n99.0"}})});
             w->btnSkipVersion->click();
             return labelsOf(w->findChild<QMessageBox*>());
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sink);
        UpdaterWindowGone gone;
        QWidget stage;
        stage.resize(1130, 700);
        stage.show();
        const QList<const QLabel*> labels = row.show(stage, kPlanted);
        ASSERT_FALSE(labels.isEmpty());
        QString shown;
        for (const QLabel* l : labels) shown += shownText(l) + QLatin1Char('\n');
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
