#pragma once
#include <QObject>
#include <QStringList>
#include <QVector>
#include <optional>

#include "pages/console/ConsolePress.h"

class CTN_ServerModel;
class Canvas;
class GT_Btn_Simple;
class QColor;
class QPainter;
class QRect;
class QTableWidget;
namespace ServerConsole {
struct DatabaseRow;
}

// The server console's databases panel: the hosted databases in a sortable list, painted cell by cell,
// with the refresh and the start/stop sheet's buttons above it. The selection is what the database
// commands act on.
class ConsoleDatabases : public QObject {
    Q_OBJECT
public:
    explicit ConsoleDatabases(CTN_ServerModel& page);

    Canvas* CNV_BackgroundDatabase = nullptr;
    QTableWidget* Listbox1 = nullptr;
    QString databasesCount;

    void CNV_BackgroundDatabase_Paint(QPainter& g);
    bool GT_Btn_Open1_Action();
    bool GT_Btn_OpenStartStop_Action();
    void Listbox1_Open();
    void Listbox1_CellBackgroundPaint(QPainter& g, const QRect& cell, int row);
    // Draws a cell's text; false leaves it to the list in the colour set in `color`.
    bool Listbox1_CellTextPaint(QPainter& g, const QRect& cell, int row, int column, bool selected, QColor& color);
    void Listbox1_Change();
    // x, y from the cell's top-left corner; true consumes the click.
    bool Listbox1_CellClick(int row, int column, int x, int y);

    // The selected rows' texts in one column, in list order.
    QStringList selectedColumn(int column) const;
    int selectedCount() const;
    using Target = ServerConsole::DatabaseTarget;
    // The selected rows, in list order.
    QVector<Target> selectedTargets() const;
    // The status of the row with the target's id, name and folder; none when the list holds no such row
    // (the server renumbered, renamed, moved or dropped the database).
    std::optional<QString> statusOf(const Target& target) const;
    // The row with the target's id, name and folder shows `status`: what the server confirmed of a
    // command when no refresh followed it.
    void showState(const Target& target, const QString& status);
    // Puts the refresh's rows in, keeping the sort and the selection: a row is selected again when it
    // holds the same id, file name and folder.
    void showRows(const QVector<ServerConsole::DatabaseRow>& rows);
    // No rows, no count, nothing selected, as before the first refresh: what the list showed is no
    // longer the server's (a logout, or a stopped server that could not be read).
    void clearRows();

signals:
    // The selection changed: the statuses of the selected rows.
    void selectionChanged(const QStringList& statuses);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The database a row shows; none when it lacks a cell.
    std::optional<Target> targetAt(int row) const;

    CTN_ServerModel& page_;
    GT_Btn_Simple* GT_Btn_Open1 = nullptr;
    GT_Btn_Simple* GT_Btn_OpenStartStop = nullptr;
    int rowSorted = 0;
};
