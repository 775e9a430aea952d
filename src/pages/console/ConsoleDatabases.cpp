/*
 * Builds the console page's databases panel: a painted canvas with a refresh button and a
 * START/STOP button, above a seven-column table of the server's databases. A delegate hands each
 * cell's painting back to the panel's background and text handlers. An event filter on the table's
 * viewport turns left clicks on the folder column's two pills into SELECT ALL and OPEN. showRows
 * swaps in a refresh's rows, keeping the sort and reselecting rows by id, name and folder, while
 * showState and clearRows change the list in place. Each of them ends in Listbox1_Change, which
 * emits the selected rows' statuses for the commands panel.
 */
#include "pages/console/ConsoleDatabases.h"

#include "pages/console/CTN_ServerModel.h"
#include "pages/console/ConsoleLogic.h"
#include "pages/process/WIN_StartStop.h"
#include "ui/Anchors.h"
#include "ui/AppContext.h"
#include "ui/Canvas.h"
#include "ui/Extensions.h"
#include "ui/GT_Btn_Simple.h"
#include "ui/GlobalColor.h"
#include "ui/Images.h"
#include "ui/Labels.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QUrl>

using namespace ServerConsole;
namespace GC = GlobalColor;

namespace {

// The panel's rectangle in page design coordinates. Controls are given page rectangles and shifted
// by its top-left corner, so the refresh button at page (995, 30) sits at (975, 10) on the panel.
const QRect kDatabasesPanel(20, 20, 1017, 179);
// The column order that every index in this file relies on: 0 id (hidden), 1 name, 2 folder, 3
// encrypted, 4 size, 5 status, 6 clients. showRows fills each row's cells in this same order.
const QStringList kHeadings = {"ID", "Name", "Folder", "Encrypted", "Size", "Status", "Clients"};

QColor c(GC::Color value) { return GC::color(value); }

using Labels::pixelFont;

// Orders the Size column by number; the others by text, as the list does.
class ListItem : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    // The Size texts are raw byte counts, so text order would put "2048" before "900".
    // compareSizes puts 900 first.
    bool operator<(const QTableWidgetItem& other) const override {
        if (column() == 4) return compareSizes(text(), other.text()) < 0;
        return QTableWidgetItem::operator<(other);
    }
};

// Hands every cell's painting to the panel's handlers.
class ListDelegate : public QStyledItemDelegate {
public:
    explicit ListDelegate(ConsoleDatabases* panel) : QStyledItemDelegate(panel), panel_(panel) {}
    // Paints in this order: the row's stripe, then the selection highlight over it, then the
    // panel's text handler. Only when that handler returns false does the delegate draw the text
    // itself, in the colour the handler left in color. Size and clients are right-aligned and
    // encrypted is centred. save/restore stops the fonts, pens, brushes and antialiasing set by
    // the handlers from reaching the next cell.
    void paint(QPainter* g, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        g->save();
        panel_->Listbox1_CellBackgroundPaint(*g, option.rect, index.row());
        const bool selected = option.state & QStyle::State_Selected;
        if (selected) g->fillRect(option.rect, option.palette.highlight());
        QColor color = c(GC::text_primary);
        g->setFont(option.font);
        if (!panel_->Listbox1_CellTextPaint(*g, option.rect, index.row(), index.column(), selected, color)) {
            g->setPen(color);
            Qt::Alignment align = Qt::AlignLeft;
            if (index.column() == 4 || index.column() == 6) align = Qt::AlignRight;
            if (index.column() == 3) align = Qt::AlignHCenter;
            g->drawText(option.rect.adjusted(4, 0, -4, 0), align | Qt::AlignVCenter, index.data().toString());
        }
        g->restore();
    }

private:
    ConsoleDatabases* panel_;
};

}  // namespace

// The canvas is anchored to the whole page design size. The controls on it are anchored to the
// panel's size instead, through onPanel.
ConsoleDatabases::ConsoleDatabases(CTN_ServerModel& page) : QObject(&page), page_(page) {
    setObjectName("ConsoleDatabases");
    const QSize pageDesign(CTN_ServerModel::kDesignWidth, CTN_ServerModel::kDesignHeight);
    // A control placed on the panel at page coordinates.
    auto onPanel = [](QWidget* w, const char* name, QRect pageRect, Qt::Edges edges) {
        w->setObjectName(name);
        w->setGeometry(pageRect.translated(-kDatabasesPanel.topLeft()));
        Anchors::lock(w, edges, kDatabasesPanel.size());
    };
    // Parents its button to CNV_BackgroundDatabase when it is called, so it is only called once
    // the canvas below exists.
    auto iconButton = [&](const char* name, QRect r, Qt::Edges edges, const QString& title, const QPixmap& icon) {
        auto* b = new GT_Btn_Simple(CNV_BackgroundDatabase);
        b->gt_title = title;
        b->gt_icon = icon;
        b->setFocusPolicy(Qt::NoFocus);
        onPanel(b, name, r, edges);
        return b;
    };

    CNV_BackgroundDatabase = new Canvas(&page);
    CNV_BackgroundDatabase->setObjectName("CNV_BackgroundDatabase");
    CNV_BackgroundDatabase->setGeometry(kDatabasesPanel);
    CNV_BackgroundDatabase->setFocusPolicy(Qt::NoFocus);
    Anchors::lock(CNV_BackgroundDatabase, Anchors::kAll, pageDesign);
    CNV_BackgroundDatabase->onPaint = [this](QPainter& g) { CNV_BackgroundDatabase_Paint(g); };
    // Anchored to the top and right edges, so the refresh button keeps its place at the panel's
    // right end when the page is resized.
    GT_Btn_Open1 = iconButton("GT_Btn_Open1", QRect(995, 30, 30, 30), Qt::TopEdge | Qt::RightEdge, QString(),
                              Images::IMG_Refresh());
    GT_Btn_Open1->setColor(c(GC::text_secondary), c(GC::text_primary));
    GT_Btn_Open1->onAction = [this] { return GT_Btn_Open1_Action(); };

    // Page (20, 70) becomes panel (0, 50), just below the 50-pixel header band that
    // CNV_BackgroundDatabase_Paint draws. A height of 129 reaches the panel's bottom (179 - 50).
    Listbox1 = new QTableWidget(0, 7, CNV_BackgroundDatabase);
    onPanel(Listbox1, "Listbox1", QRect(20, 70, 1017, 129), Anchors::kAll);
    Listbox1->setItemDelegate(new ListDelegate(this));
    // Whole rows, several at once, because the selection is what the database commands act on.
    // NoEditTriggers keeps the server's values from being edited in place.
    Listbox1->setSelectionBehavior(QAbstractItemView::SelectRows);
    Listbox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Listbox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Listbox1->setShowGrid(false);
    Listbox1->setFrameShape(QFrame::NoFrame);
    Listbox1->setDragEnabled(false);
    Listbox1->verticalHeader()->setVisible(false);
    Listbox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Listbox1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Listbox1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    Listbox1->horizontalHeader()->setSortIndicatorShown(true);
    Listbox1->setStyleSheet(QStringLiteral("QTableWidget { background: %1; color: %2; border: none; }"
                                           "QHeaderView, QHeaderView::section { background: %1; color: %2; border: none; }"
                                           "QHeaderView::section { padding: 4px; }")
                                .arg(c(GC::background_dark).name(), c(GC::text_primary).name()));
    // Mouse presses arrive at the viewport, not at the table. Filtering them there lets
    // Listbox1_CellClick answer a click on a folder pill before the table changes the selection.
    Listbox1->viewport()->installEventFilter(this);
    connect(Listbox1, &QTableWidget::itemSelectionChanged, this, [this] { Listbox1_Change(); });
    // Sets the headings, widths and initial sort only after the delegate, style and filter are in
    // place.
    Listbox1_Open();

    // Page (25, 20) becomes panel (5, 0), inside the header band, anchored to the left and top.
    GT_Btn_OpenStartStop = iconButton("GT_Btn_OpenStartStop", QRect(25, 20, 70, 50), Anchors::kLeftTop,
                                      QStringLiteral("START/STOP"), Images::IMG_OnOff());
    GT_Btn_OpenStartStop->setColor(c(GC::red), c(GC::red_over));
    GT_Btn_OpenStartStop->onAction = [this] { return GT_Btn_OpenStartStop_Action(); };
}

// Only left presses on a real cell are looked at. The point is made relative to the cell: a press
// at viewport x 950 in a cell starting at x 320 arrives as x 630. A true answer swallows the
// press, so the table's selection stays as it was.
bool ConsoleDatabases::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Listbox1->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint at = me->position().toPoint();
        const QModelIndex index = Listbox1->indexAt(at);
        if (index.isValid() && me->button() == Qt::LeftButton) {
            const QRect cell = Listbox1->visualRect(index);
            if (Listbox1_CellClick(index.row(), index.column(), at.x() - cell.left(), at.y() - cell.top())) return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Walks the rows as they are currently sorted and reads each cell's own selection. Rows without
// that column's item are skipped.
QStringList ConsoleDatabases::selectedColumn(int column) const {
    QStringList out;
    for (int row = 0; row < Listbox1->rowCount(); ++row) {
        const QTableWidgetItem* item = Listbox1->item(row, column);
        if (item && item->isSelected()) out << item->text();
    }
    return out;
}

// Needs all three of the id, name and folder cells. A row missing any of them names no database.
std::optional<ConsoleDatabases::Target> ConsoleDatabases::targetAt(int row) const {
    const QTableWidgetItem* id = Listbox1->item(row, 0);
    const QTableWidgetItem* name = Listbox1->item(row, 1);
    const QTableWidgetItem* folder = Listbox1->item(row, 2);
    if (!id || !name || !folder) return std::nullopt;
    return Target{id->text(), name->text(), folder->text()};
}

// Rows are selected whole, so column 0's selection stands for the row's. A row that targetAt
// rejects is never included.
QVector<ConsoleDatabases::Target> ConsoleDatabases::selectedTargets() const {
    QVector<Target> out;
    for (int row = 0; row < Listbox1->rowCount(); ++row) {
        const std::optional<Target> target = targetAt(row);
        if (target && Listbox1->item(row, 0)->isSelected()) out.push_back(*target);
    }
    return out;
}

// Matches the whole target, not the id alone, and returns the first such row's status.
std::optional<QString> ConsoleDatabases::statusOf(const Target& target) const {
    for (int row = 0; row < Listbox1->rowCount(); ++row) {
        const QTableWidgetItem* status = Listbox1->item(row, 5);
        if (status && targetAt(row) == target) return status->text();
    }
    return std::nullopt;
}

// Counts rows through the selection model instead of walking the items.
int ConsoleDatabases::selectedCount() const { return int(Listbox1->selectionModel()->selectedRows().size()); }

// Draws the panel's background, then the 50-pixel dark header band, then the title together with
// databasesCount. That count is empty before the first refresh and after clearRows.
void ConsoleDatabases::CNV_BackgroundDatabase_Paint(QPainter& g) {
    const int w = CNV_BackgroundDatabase->width();
    g.fillRect(CNV_BackgroundDatabase->rect(), c(GC::background_mid));
    g.fillRect(QRect(0, 0, w, 50), c(GC::background_dark));
    g.setFont(pixelFont(g.font(), 14));
    Extensions::DrawStringWithCounter(g, QStringLiteral("DATABASES"), databasesCount, 10, 30, 0, c(GC::text_primary),
                                      c(GC::blue), 10);
}

// The panel itself does not change here. New rows come back through showRows once the page has its
// answer.
bool ConsoleDatabases::GT_Btn_Open1_Action() {
    page_.updateData();
    return false;
}

bool ConsoleDatabases::GT_Btn_OpenStartStop_Action() {
    // Attached to the main window, not left where the window system puts a new window.
    WIN_StartStop::instance()->ShowModalWithin(page_.context().window);
    return false;
}

// The widths add up to 1005 of the 1017-pixel design width. The id column is hidden at width 0 but
// still serves as the first sort key, ascending. Rows are 30 pixels high.
void ConsoleDatabases::Listbox1_Open() {
    Listbox1->horizontalHeader()->setVisible(true);
    Listbox1->setHorizontalHeaderLabels(kHeadings);
    const int widths[] = {0, 300, 380, 75, 100, 100, 50};
    for (int i = 0; i < 7; ++i) Listbox1->setColumnWidth(i, widths[i]);
    Listbox1->setColumnHidden(0, true);
    Listbox1->verticalHeader()->setDefaultSectionSize(30);
    Listbox1->setSortingEnabled(true);
    Listbox1->sortByColumn(0, Qt::AscendingOrder);
}

// Stripes follow the visual row index: even rows are mid, odd rows dark.
void ConsoleDatabases::Listbox1_CellBackgroundPaint(QPainter& g, const QRect& cell, int row) {
    g.fillRect(cell, c(row % 2 == 0 ? GC::background_mid : GC::background_dark));
}

// y is the baseline that centres the text vertically. For a 30-pixel row with ascent 11 and
// descent 3, y = top + (30 + 11 - 3) / 2 = top + 19. Columns 0, 1 and 3 only pick a colour and
// return false. Columns 2, 4 and 5 draw everything and return true. Column 6 falls to the default
// and keeps the primary colour.
bool ConsoleDatabases::Listbox1_CellTextPaint(QPainter& g, const QRect& cell, int row, int column, bool selected,
                                              QColor& color) {
    const QString text = Listbox1->item(row, column) ? Listbox1->item(row, column)->text() : QString();
    // On the highlight every text takes the palette's selected-text colour: the column colours, the
    // size's and the state's would not read on it.
    const QColor selectedText = Listbox1->palette().color(QPalette::HighlightedText);
    color = selected ? selectedText : c(GC::text_primary);
    QFontMetrics fm(g.font());
    const int x = cell.left() + 4;
    const int y = cell.top() + (cell.height() + fm.ascent() - fm.descent()) / 2;
    switch (column) {
        case 0: if (!selected) color = c(GC::orange_over); return false;
        case 1: if (!selected) color = c(GC::turquoise); return false;
        case 3: if (!selected) color = c(GC::blue); return false;
        // r lies 4 pixels past the cell's right edge, and both pills are laid out back from it:
        // OPEN spans r-74 to r-9 and SELECT ALL spans r-178 to r-83. Listbox1_CellClick measures
        // its click areas from the column's right end in the same way.
        case 2: {
            const int r = x + Listbox1->columnWidth(2);
            g.setRenderHint(QPainter::Antialiasing);
            g.setFont(pixelFont(g.font(), 10));
            g.setPen(Qt::NoPen);
            g.setBrush(c(GC::midnightblue));
            g.drawRoundedRect(QRect(r - 74, y - 16, 65, 21), 3, 3);
            g.setPen(c(GC::text_secondary));
            g.drawPixmap(QRect(r - 68, y - 13, 15, 15), Images::IMG_FMFolder());
            g.drawText(r - 45, y - 2, QStringLiteral("OPEN"));
            g.setPen(Qt::NoPen);
            g.drawRoundedRect(QRect(r - 178, y - 16, 95, 21), 3, 3);
            g.setPen(c(GC::text_secondary));
            g.drawPixmap(QRect(r - 172, y - 13, 15, 15), Images::IMG_FMFolder());
            g.drawText(r - 149, y - 2, QStringLiteral("SELECT ALL"));
            g.setPen(selected ? selectedText : c(GC::orange));
            g.setFont(pixelFont(g.font(), 14));
            // Only the folder's last component is shown, at 14 pixels, starting at the cell's left
            // margin.
            g.drawText(x, y, folderName(text));
            return true;
        }
        // formatSize gives both the text and its colour. The text is placed against the right
        // margin using the width measured in the cell's entry font.
        case 4: {
            const SizeDisplay shown = formatSize(text);
            const int right = cell.right() - 4;
            g.setPen(selected ? selectedText : shown.color);
            g.drawText(right - fm.horizontalAdvance(shown.text), y, shown.text);
            return true;
        }
        // Status texts are matched ignoring case. Any status other than these three keeps a dot in
        // the primary text colour.
        case 5: {
            QColor dot = c(GC::text_primary);
            if (text.compare(QLatin1String("NORMAL"), Qt::CaseInsensitive) == 0) dot = c(GC::green);
            else if (text.compare(QLatin1String("CLOSED"), Qt::CaseInsensitive) == 0) dot = c(GC::red);
            else if (text.compare(QLatin1String("PAUSED"), Qt::CaseInsensitive) == 0) dot = c(GC::jaune);
            g.setRenderHint(QPainter::Antialiasing);
            g.setPen(Qt::NoPen);
            g.setBrush(dot);
            g.drawEllipse(QRect(x, y - 10, 10, 10));
            g.setPen(selected ? selectedText : dot);
            g.drawText(x + 15, y, text);
            return true;
        }
        default: return false;
    }
}

// Emits the selected rows' statuses in the list's current order, so the commands panel can decide
// which database commands apply.
void ConsoleDatabases::Listbox1_Change() { emit selectionChanged(selectedColumn(5)); }

// Only the folder column takes clicks, and x is measured from the cell's left edge. With a
// 380-pixel column, SELECT ALL is 208 < x < 300: it adds every row in the same folder to the
// selection and consumes the click, so the rows already selected stay selected. OPEN is x > 306.
// It is not consumed, so the press also selects the row as usual.
bool ConsoleDatabases::Listbox1_CellClick(int row, int column, int x, int) {
    if (column != 2) return false;
    const int w = Listbox1->columnWidth(2);
    const QString folder = Listbox1->item(row, 2) ? Listbox1->item(row, 2)->text() : QString();
    if (w - 172 < x && x < w - 80) {
        for (int r = 0; r < Listbox1->rowCount(); ++r) {
            QTableWidgetItem* item = Listbox1->item(r, 2);
            if (item && sameFolder(item->text(), folder) && !item->isSelected())
                Listbox1->selectionModel()->select(Listbox1->model()->index(r, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        return true;
    }
    if (x > w - 74) {
        // Only a folder that exists is handed to the desktop.
        const QString path = folderPath(folder);
        if (QFileInfo(path).isDir()) QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
    return false;
}

// The header count becomes the number of rows, for example "3". The sort column and order are read
// before the table is rebuilt.
void ConsoleDatabases::showRows(const QVector<DatabaseRow>& rows) {
    databasesCount = QString::number(rows.size());
    CNV_BackgroundDatabase->update();

    QHeaderView* header = Listbox1->horizontalHeader();
    rowSorted = header->isSortIndicatorShown() ? header->sortIndicatorSection() : -1;
    const Qt::SortOrder order = header->sortIndicatorOrder();
    // A server may number its files afresh: an id alone could now name another database, also one of the
    // same name in another folder.
    const QVector<Target> remembered = selectedTargets();
    {
        // Signals are blocked while rows and selection are rebuilt, so that the single
        // Listbox1_Change at the end is the only selection report.
        const QSignalBlocker block(Listbox1);
        // With sorting on, each setItem could move its row while the loop is still filling by
        // index.
        Listbox1->setSortingEnabled(false);
        Listbox1->clearSelection();
        // Dropping all rows first removes the old items before the new row count is set.
        Listbox1->setRowCount(0);
        Listbox1->setHorizontalHeaderLabels(kHeadings);
        Listbox1->setRowCount(int(rows.size()));
        for (int i = 0; i < rows.size(); ++i) {
            const DatabaseRow& r = rows[i];
            const QString cells[] = {r.id, r.filename, r.folder, r.isEncrypted, r.size, r.status, r.clients};
            for (int col = 0; col < 7; ++col) Listbox1->setItem(i, col, new ListItem(cells[col]));
        }
        // Puts back the sort indicator recorded above, and turns sorting back on only when a sort
        // column was recorded.
        if (rowSorted >= 0) header->setSortIndicator(rowSorted, order);
        Listbox1->setSortingEnabled(rowSorted >= 0);
        // Reselects after the sort, by visual row. A database whose id, name or folder changed is
        // no longer selected.
        for (int row = 0; row < Listbox1->rowCount(); ++row) {
            const std::optional<Target> target = targetAt(row);
            if (target && remembered.contains(*target))
                Listbox1->selectionModel()->select(Listbox1->model()->index(row, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    Listbox1->viewport()->update();
    Listbox1_Change();
}

// Changes only the first row that matches the target. When no row matches, nothing is repainted
// and nothing is emitted.
void ConsoleDatabases::showState(const Target& target, const QString& status) {
    for (int row = 0; row < Listbox1->rowCount(); ++row) {
        QTableWidgetItem* state = Listbox1->item(row, 5);
        if (!state || targetAt(row) != target) continue;
        {
            // Blocking keeps the table's item signals quiet during the text change. The selection
            // report is made explicitly below.
            const QSignalBlocker block(Listbox1);
            state->setText(status);
        }
        Listbox1->viewport()->update();
        // The commands that act follow the state shown.
        Listbox1_Change();
        return;
    }
}

// Blocks signals while the rows go, then reports an empty selection once, so the database
// commands' buttons follow.
void ConsoleDatabases::clearRows() {
    databasesCount.clear();
    CNV_BackgroundDatabase->update();
    {
        const QSignalBlocker block(Listbox1);
        Listbox1->clearSelection();
        Listbox1->setRowCount(0);
    }
    Listbox1->viewport()->update();
    Listbox1_Change();
}
