#pragma once
#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>
#include <QTableView>
#include <QVector>

// The rows of a log list: loaded from one listing text (first line the headings, tabs between cells),
// sorted with the Code column by number.
class LogListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // What a cell shows and its tool tip says, in characters: eliding a cell of megabytes would hold
    // the window at every paint.
    static constexpr qsizetype kShownChars = 4096;
    static constexpr qsizetype kTipChars = 1024;

    // Replaces every row at once. A row with more cells than columns keeps the rest in its last cell.
    void setContent(const QString& listing, int columns);
    void setHeadings(const QStringList& headings);
    void clear();
    QString cell(int row, int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

    // The order of two cells of `column`: -1, 0 or 1. Code cells compare as numbers (a cell that holds
    // no number counts as 0); the others by text.
    static int compareCells(int column, const QString& a, const QString& b);

private:
    int columns_ = 5;
    QStringList headings_;
    QVector<QStringList> rows_;
};

// A five-column list of log lines: alternating row shades, text coloured by the row's severity, the
// user's sort kept across loads.
class LogList : public QTableView {
    Q_OBJECT
public:
    explicit LogList(QWidget* parent = nullptr);

    LogListModel* listModel() const { return model_; }
    int RowCount() const { return model_->rowCount(); }
    QString CellText(int row, int column) const { return model_->cell(row, column); }
    bool isRowSelected(int row) const;

    // Headings, "220,100,60,220,500", row height 30, newest first, Code right-aligned.
    void Listbox1_Open();
    // Loads a listing in one assignment and sorts it again by the column and direction last chosen.
    void load(const QString& listing, int columns);
    void removeAllRows();
    int sortColumn() const;
    Qt::SortOrder sortDirection() const;

    // A row's background: background_mid for even rows, background_dark for odd ones.
    static QColor cellBackground(int row);
    // A cell's text colour in a row that is not selected, from its row's Type cell: warnings orange,
    // errors red, other rows a colour per column. A selected row takes the palette's selected text.
    static QColor cellTextColor(const QString& type, int column);

private:
    LogListModel* model_;
};
