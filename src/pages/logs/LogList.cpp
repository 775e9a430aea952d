/*
 * Holds log lines in a table model and shows them in a table view. LogListModel::setContent splits
 * LogScan's listing text into a heading row and rows of cells, and the view's sort goes through
 * LogListModel::sort. Before each reset, LogList::load saves the sort column, the sort order and
 * the column widths, and it restores them afterwards, so a new listing comes up in the order last
 * chosen. A private delegate paints each cell itself, with an alternating background and a text
 * colour taken from the row's Type cell.
 */
#include "pages/logs/LogList.h"

#include "pages/logs/LogScan.h"
#include "ui/GlobalColor.h"
#include "ui/OutsideText.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

// ---- model --------------------------------------------------------------------------------------------

void LogListModel::setContent(const QString& listing, int columns) {
    beginResetModel();
    // At least one column, so columns_ - 1 below is never negative.
    columns_ = qMax(1, columns);
    rows_.clear();
    // The first line is the heading row; an empty listing splits into one empty line, which
    // becomes blank headings, and no row is added.
    const QStringList lines = listing.split(LogScan::kLineEnd);
    rows_.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QStringList cells = lines[i].split(QLatin1Char('\t'));
        // Extra cells go into the last one: with 5 columns, a line of 7 cells keeps cells 0 to 3
        // and puts cells 4, 5 and 6, tab-joined, in cell 4.
        if (cells.size() > columns_) {
            const QString rest = cells.mid(columns_ - 1).join(QLatin1Char('\t'));
            cells = cells.mid(0, columns_ - 1);
            cells.append(rest);
        }
        while (cells.size() < columns_) cells.append(QString());
        // The listing's own heading line replaces any headings set by setHeadings.
        if (i == 0)
            headings_ = cells;
        else
            rows_.append(cells);
    }
    endResetModel();
}

void LogListModel::setHeadings(const QStringList& headings) {
    headings_ = headings;
    // Only announces the new texts; the column count stays as it is.
    emit headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
}

void LogListModel::clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

QString LogListModel::cell(int row, int column) const {
    // Any index outside the rows or outside that row's cells yields an empty string.
    if (row < 0 || row >= rows_.size() || column < 0 || column >= rows_[row].size()) return {};
    return rows_[row][column];
}

// A flat table: only the invisible root has children.
int LogListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int LogListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

namespace {

// The first `limit` characters of a longer text, without half of a character that needs two.
QString clipped(const QString& text, qsizetype limit) {
    if (text.size() <= limit) return text;
    // If the last kept unit is a high surrogate, its low half lies past the cut, so one unit less
    // is kept: with limit 4096 and a pair at positions 4095 and 4096, left(4095) is returned.
    return text.left(text[limit - 1].isHighSurrogate() ? limit - 1 : limit);
}

}  // namespace

QVariant LogListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    // Display text is cut to kShownChars; the tool tip below gets its own, shorter cut.
    if (role == Qt::DisplayRole) return clipped(cell(index.row(), index.column()), kShownChars);
    if (role == Qt::ToolTipRole) {
        const QString text = cell(index.row(), index.column());
        // A text over kTipChars is cut to that length and ends in an ellipsis, U+2026, so the tip
        // shows it was cut.
        return OutsideText::tip(text.size() <= kTipChars ? text : clipped(text, kTipChars) + QChar(0x2026));
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter | (index.column() == 2 ? Qt::AlignRight : Qt::AlignLeft));
    return {};
}

QVariant LogListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) return section < headings_.size() ? headings_[section] : QString();
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter | (section == 2 ? Qt::AlignRight : Qt::AlignLeft));
    return {};
}

int LogListModel::compareCells(int column, const QString& a, const QString& b) {
    if (column == 2) {
        const double x = a.trimmed().toDouble();  // no number: 0
        const double y = b.trimmed().toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Every other column compares as text, ignoring case.
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void LogListModel::sort(int column, Qt::SortOrder order) {
    // A column outside the model leaves the rows as they are.
    if (column < 0 || column >= columns_) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // stable_sort keeps rows with equal keys in their loaded order.
    std::stable_sort(rows_.begin(), rows_.end(), [&](const QStringList& x, const QStringList& y) {
        const int c = compareCells(column, x.value(column), y.value(column));
        // Descending swaps the test instead of reversing the result, so equal keys keep their
        // order in both directions.
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---- painting -----------------------------------------------------------------------------------------

namespace {

class LogRowDelegate : public QStyledItemDelegate {
public:
    explicit LogRowDelegate(LogList* list) : QStyledItemDelegate(list), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The background is filled here by row parity and the style's brush is cleared below, so
        // the style does not paint over it.
        painter->fillRect(option.rect, LogList::cellBackground(index.row()));
        QStyleOptionViewItem o(option);
        initStyleOption(&o, index);
        // A selected row keeps the palette's selected-text colour, which reads on the highlight.
        o.palette.setColor(QPalette::Text, LogList::cellTextColor(list_->CellText(index.row(), 1), index.column()));
        o.backgroundBrush = Qt::NoBrush;
        QStyledItemDelegate::paint(painter, o, index);
    }

private:
    LogList* list_;
};

}  // namespace

QColor LogList::cellBackground(int row) {
    // Parity is of the row's position after sorting, so the shades stay alternating whatever the
    // order.
    return GlobalColor::color(row % 2 == 0 ? GlobalColor::background_mid : GlobalColor::background_dark);
}

QColor LogList::cellTextColor(const QString& type, int column) {
    // Warnings are tested before errors, so a Type found in both word lists is drawn orange.
    if (LogScan::foundIn(type, LogScan::WarningWords)) return GlobalColor::color(GlobalColor::orange);
    if (LogScan::foundIn(type, LogScan::ErrorWords)) return GlobalColor::color(GlobalColor::red);
    // Other rows take a colour per column: Timestamp, Type, Code and Computer each have one, and
    // Description and beyond take text_primary.
    switch (column) {
        case 0: return GlobalColor::color(GlobalColor::orange_over);
        case 1: return GlobalColor::color(GlobalColor::turquoise);
        case 2: return GlobalColor::color(GlobalColor::orange);
        case 3: return GlobalColor::color(GlobalColor::blue);
        default: return GlobalColor::color(GlobalColor::text_primary);
    }
}

// ---- the list -----------------------------------------------------------------------------------------

LogList::LogList(QWidget* parent) : QTableView(parent), model_(new LogListModel(this)) {
    // The model is created with the view as its parent, so it lives as long as the list.
    setModel(model_);
    setItemDelegate(new LogRowDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setShowGrid(false);
    setWordWrap(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
    QPalette p = palette();
    p.setColor(QPalette::Base, GlobalColor::color(GlobalColor::background_mid));
    p.setColor(QPalette::Window, GlobalColor::color(GlobalColor::background_mid));
    p.setColor(QPalette::Text, GlobalColor::color(GlobalColor::text_primary));
    setPalette(p);
    setStyleSheet(QStringLiteral(
        // The header itself too, so a list wider than its columns has no light strip past the last one.
        "QHeaderView, QHeaderView::section { background-color: #25282D; color: #D0D0D0; border: none; }"
        "QHeaderView::section { padding: 0 4px; }"));
}

void LogList::Listbox1_Open() {
    model_->setHeadings({QStringLiteral("Timestamp"), QStringLiteral("Type"), QStringLiteral("Code"),
                         QStringLiteral("Computer"), QStringLiteral("Description")});
    // One width per heading, in pixels, applied by column index.
    const QStringList widths = QStringLiteral("220,100,60,220,500").split(QLatin1Char(','));
    for (int c = 0; c < widths.size(); ++c) setColumnWidth(c, widths[c].toInt());
    verticalHeader()->setDefaultSectionSize(30);
    setSortingEnabled(true);
    // Column 0, descending, is the sort that load reapplies until the user clicks another heading.
    horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
}

bool LogList::isRowSelected(int row) const {
    // False while no selection model is set.
    return selectionModel() && selectionModel()->isRowSelected(row, QModelIndex());
}

int LogList::sortColumn() const { return horizontalHeader()->sortIndicatorSection(); }
Qt::SortOrder LogList::sortDirection() const { return horizontalHeader()->sortIndicatorOrder(); }

void LogList::load(const QString& listing, int columns) {
    const int column = sortColumn();
    const Qt::SortOrder order = sortDirection();
    // Column widths survive the reset: the model keeps its column count.
    QVector<int> widths;
    // One width per current column; after the reset only as many as the model then has are
    // restored.
    for (int c = 0; c < model_->columnCount(); ++c) widths.append(columnWidth(c));
    model_->setContent(listing, columns);
    for (int c = 0; c < widths.size() && c < model_->columnCount(); ++c) setColumnWidth(c, widths[c]);
    verticalHeader()->setDefaultSectionSize(30);
    horizontalHeader()->setSortIndicator(column, order);
    // The indicator is set first so the header shows the same column and direction the model is
    // sorted by.
    model_->sort(column, order);
}

// Headings and column count stay; only the rows go.
void LogList::removeAllRows() { model_->clear(); }
