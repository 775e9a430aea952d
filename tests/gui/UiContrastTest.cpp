#include <gtest/gtest.h>
#include "TestEnv.h"

#include "UiPaintRecorder.h"
#include "app/App.h"
#include "pages/console/CTN_ServerModel.h"
#include "pages/console/ConsoleCommands.h"
#include "pages/console/ConsoleDatabases.h"
#include "pages/console/ConsoleLogic.h"
#include "pages/console/ConsoleSettings.h"
#include "pages/logs/LogList.h"
#include "pages/logs/LogScan.h"
#include "pages/process/WIN_Password.h"
#include "pages/process/WIN_StartStop.h"
#include "ui/AppContext.h"
#include "ui/Canvas.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTest>

#include <cmath>
#include <vector>

// Text that must be read: every text of a selected row of the database list and of the log lists, the
// system-password sheet's label, and the labels that act as buttons on the coloured bars (APPLY CHANGES,
// CONFIRM, CANCEL, the start/stop sheet's CLOSE) at rest and under the mouse, against what each is drawn on, in the palette the console applies
// at start. The colours are those the painting code and the palette hand out, measured by the relative
// luminance of sRGB colours: at least 4.5:1.
namespace {

double channel(int value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color) {
    const QColor c = color.toRgb();
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrast(const QColor& a, const QColor& b) {
    double la = luminance(a), lb = luminance(b);
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

constexpr double kReadable = 4.5;

TEST(Contrast, TheMeasureGivesTheKnownRatios) {
    EXPECT_NEAR(contrast(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrast(Qt::white, Qt::white), 1.0, 1e-9);
    // The unreadable selected log rows as they were: warning and error text on the orange highlight.
    EXPECT_NEAR(contrast(QColor("#D35400"), QColor("#E67E22")), 1.46, 0.01);
    EXPECT_NEAR(contrast(QColor("#C0392B"), QColor("#E67E22")), 1.91, 0.01);
}

// The application's palette as the console sets it at start, for the length of a test.
class ConsolePalette : public ::testing::Test {
protected:
    void SetUp() override { QApplication::setPalette(App::darkPalette()); }
    void TearDown() override { QApplication::setPalette(saved_); }

private:
    QPalette saved_ = QApplication::palette();
};

struct TextOnGround {
    QString text;
    QColor color;
    QColor ground;  // invalid when nothing was filled under the text
};

// Paints one cell of a list through its own delegate, as the selected row's cell, and pairs each text
// drawn with the fill under it that was drawn last before it.
std::vector<TextOnGround> paintSelected(QAbstractItemView* view, const QModelIndex& index, int width) {
    uitest::RecordingDevice device(width, 30);
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.widget = view;
    option.font = view->font();
    option.rect = QRect(0, 0, width, 30);
    option.showDecorationSelected = true;
    option.state |= QStyle::State_Selected | QStyle::State_Enabled | QStyle::State_Active;
    {
        QPainter g(&device);
        view->itemDelegateForIndex(index)->paint(&g, option, index);
    }
    const uitest::RecordingEngine& drawn = device.engine;
    std::vector<TextOnGround> out;
    for (const uitest::RecordedText& t : drawn.texts) {
        if (t.text.trimmed().isEmpty()) continue;
        const QPointF inside = t.pos + QPointF(1, -2);
        const uitest::RecordedPath* under = nullptr;
        for (const uitest::RecordedPath& p : drawn.paths)
            if (p.order < t.order && p.brush.style() == Qt::SolidPattern && p.path.contains(inside) &&
                (!under || p.order > under->order))
                under = &p;
        out.push_back({t.text, t.color, under ? under->brush.color() : QColor()});
    }
    return out;
}

void expectReadable(const std::vector<TextOnGround>& texts, const std::string& where) {
    for (const TextOnGround& t : texts) {
        ASSERT_TRUE(t.ground.isValid()) << where << " \"" << t.text.toStdString() << "\" has nothing under it";
        EXPECT_GE(contrast(t.color, t.ground), kReadable)
            << where << " \"" << t.text.toStdString() << "\" " << t.color.name().toStdString() << " on "
            << t.ground.name().toStdString();
    }
}

TEST_F(ConsolePalette, EveryTextOfASelectedDatabaseRowReadsOnTheHighlight) {
    AppContext context;
    CTN_ServerModel page(context);
    QTableWidget* list = page.databases->Listbox1;
    // Sizes in KB, MB and GB (green, yellow and red when not selected), each state, a folder cell with
    // its two buttons.
    const QStringList rows[] = {
        {"1", "Sales", "filemac:/Macintosh HD/Data/", "Yes", "1000000", "NORMAL", "2"},
        {"2", "Stock", "/opt/FileMaker/Data/Databases/", "No", "50000000", "PAUSED", "0"},
        {"3", "Archive", "/opt/FileMaker/Data/Databases/Old/", "No", "5000000000", "CLOSED", "0"},
    };
    list->setSortingEnabled(false);
    list->setRowCount(3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 7; ++c) list->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    list->selectAll();
    int texts = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 1; c < 7; ++c) {
            const std::vector<TextOnGround> drawn = paintSelected(list, list->model()->index(r, c), list->columnWidth(c));
            EXPECT_FALSE(drawn.empty()) << r << "," << c;
            texts += int(drawn.size());
            expectReadable(drawn, "row " + std::to_string(r) + " column " + std::to_string(c));
        }
    // The folder cells' OPEN and SELECT ALL are among them.
    EXPECT_GE(texts, 3 * 6 + 3 * 2);
}

TEST_F(ConsolePalette, EveryTextOfASelectedLogRowReadsOnTheHighlight) {
    LogList list;
    list.Listbox1_Open();
    list.load(LogScan::headerLine() +
                  "\n2024-05-01 10:00:00.000 +0200\tWarning\t30\tsrv1\tA warning"
                  "\n2024-05-01 10:00:01.000 +0200\tError\t701\tsrv1\tAn error"
                  "\n2024-05-01 10:00:02.000 +0200\tInformation\t9\tsrv1\tA note",
              5);
    ASSERT_EQ(list.RowCount(), 3);
    for (int r = 0; r < 3; ++r) {
        list.selectRow(r);
        for (int c = 0; c < 5; ++c) {
            const std::vector<TextOnGround> drawn = paintSelected(&list, list.model()->index(r, c), list.columnWidth(c));
            ASSERT_EQ(drawn.size(), 1u) << list.CellText(r, 1).toStdString() << " column " << c;
            expectReadable(drawn, list.CellText(r, 1).toStdString() + " column " + std::to_string(c));
        }
    }
}

TEST_F(ConsolePalette, ThePasswordSheetsLabelReadsOnTheSheet) {
    WIN_Password* sheet = WIN_Password::instance();
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    const QImage shot = sheet->grab().toImage();
    // Beside the label, where only the sheet's own background shows.
    const qreal r = shot.devicePixelRatio();
    const QColor ground = shot.pixelColor(int(6 * r), int(80 * r));
    const QColor text = sheet->Label1->palette().color(sheet->Label1->foregroundRole());
    EXPECT_GE(contrast(text, ground), kReadable) << text.name().toStdString() << " on " << ground.name().toStdString();
    sheet->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return WIN_Password::existing() == nullptr; }, testenv::scaled(10000)));
}

// The fill a canvas's own painting puts under a point: the last solid fill drawn there.
QColor filledUnder(Canvas* canvas, QPoint at) {
    uitest::RecordingDevice device(canvas->width(), canvas->height());
    {
        QPainter g(&device);
        canvas->onPaint(g);
    }
    const uitest::RecordedPath* under = nullptr;
    for (const uitest::RecordedPath& p : device.engine.paths)
        if (p.brush.style() == Qt::SolidPattern && p.path.contains(QPointF(at)) && (!under || p.order > under->order))
            under = &p;
    return under ? under->brush.color() : QColor();
}

// A label that acts as a button on its canvas's bar: its text colour at rest and with the mouse over it,
// against the fill the canvas paints under the label's middle.
void expectReadableOnItsBar(QLabel* label, Canvas* canvas, const std::string& where) {
    ASSERT_TRUE(label->isVisible()) << where;
    ASSERT_EQ(label->parentWidget(), canvas) << where;
    const QColor ground = filledUnder(canvas, label->geometry().center());
    ASSERT_TRUE(ground.isValid()) << where << " has nothing under it";
    auto textColor = [label] { return label->palette().color(label->foregroundRole()); };
    const QColor rest = textColor();
    EXPECT_GE(contrast(rest, ground), kReadable)
        << where << " " << rest.name().toStdString() << " on " << ground.name().toStdString();
    const QPointF inside(5, 5);
    QEnterEvent enter(inside, label->mapTo(label->window(), inside), label->mapToGlobal(inside));
    QApplication::sendEvent(label, &enter);
    const QColor over = textColor();
    EXPECT_GE(contrast(over, ground), kReadable)
        << where << " under the mouse " << over.name().toStdString() << " on " << ground.name().toStdString();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(label, &leave);
    EXPECT_EQ(textColor(), rest) << where << " after the mouse left";
}

TEST_F(ConsolePalette, TheConsolesBarLabelsReadOnTheirBars) {
    AppContext context;
    CTN_ServerModel page(context);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    // APPLY CHANGES shows on its green bar once a loaded setting is changed.
    ServerConsole::EditorValues values;
    values.cacheSize = "512";
    values.maxFiles = "125";
    values.maxPro = "250";
    values.maxPSOS = "100";
    values.encoding = "UTF-8";
    values.language = "en";
    page.settings->loadEditor(values);
    page.settings->FLD_MaxFiles->setText("150");
    expectReadableOnItsBar(page.settings->BTN_SendConfig,
                           page.findChild<Canvas*>("CNV_ServerConfigurationBackground"), "APPLY CHANGES");

    // Each armed confirmation: CONFIRM on the green bar, CANCEL on the red one.
    auto* actions = page.findChild<Canvas*>("CNV_ActionsBackground");
    page.commands->serverStatus = QStringLiteral("running");
    for (bool (ConsoleCommands::*arm)() : {&ConsoleCommands::GT_Btn_Restart_Action, &ConsoleCommands::GT_Btn_Restart1_Action,
                                           &ConsoleCommands::GT_Btn_Stop_Action}) {
        (page.commands->*arm)();
        const std::string text = page.commands->BTN_SendConfirm->text().toStdString();
        expectReadableOnItsBar(page.commands->BTN_SendConfirm, actions, text);
        expectReadableOnItsBar(page.commands->BTN_SendCancel, actions, "CANCEL beside " + text);
    }
    page.commands->confirmAction(true);
}

TEST_F(ConsolePalette, TheStartStopSheetsCloseReadsOnItsBar) {
    WIN_StartStop* sheet = WIN_StartStop::instance();
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    expectReadableOnItsBar(sheet->BTN_SendCancel1, sheet->CNV_Background, "CLOSE");
    sheet->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return WIN_StartStop::existing() == nullptr; }, 10000));
}

}  // namespace
