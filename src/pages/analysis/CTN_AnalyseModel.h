#pragma once
#include <QVariantMap>
#include <QWidget>

#include "ui/PrivatePage.h"

class Canvas;
class Loader;
class LogList;
class QLabel;
class QLineEdit;
class QPainter;
class QWebEngineView;
class SearchField;
class Task;
class TaskContext;

// The statistics analysis: a zoomable history chart of the server's statistics log, and the log lines
// of the span zoomed into, listed below it with the log viewer's list and search field.
class CTN_AnalyseModel : public QWidget {
    Q_OBJECT
public:
    explicit CTN_AnalyseModel(QWidget* parent = nullptr);
    ~CTN_AnalyseModel() override;

    static constexpr int kDesignWidth = 700;
    static constexpr int kDesignHeight = 700;
    static constexpr int kHistoryRows = 10000;

    // The zoomed span's ends in UTC ("yyyy-MM-dd HH:mm:ss"), the search words and the last listing.
    QString datefrom;
    QString dateto;
    QString result;
    QString searchText;
    // The chart library written into every chart page.
    const QString srcJS;

    // Controls, in creation order.
    LogList* Listbox1 = nullptr;
    Loader* Loader1 = nullptr;
    Task* Log_Filter = nullptr;
    QWebEngineView* HTMLViewer1 = nullptr;
    Canvas* Canvas1 = nullptr;
    QLabel* LBL_DateEnd = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* LBL_DateStart = nullptr;
    QLabel* Label1 = nullptr;
    SearchField* Search = nullptr;  // CNV_SearchBackground, CNV_SearchDelete, FLD_Search
    Canvas* CNV_SearchBackground = nullptr;
    Canvas* CNV_SearchDelete = nullptr;
    QLineEdit* FLD_Search = nullptr;
    // Why the list is empty when the span's scan could not read the logs; hidden otherwise.
    QLabel* LBL_Message = nullptr;
    // Why no chart shows where it would be; hidden otherwise.
    QLabel* LBL_ChartMessage = nullptr;
    // Reads the chart's history from Stats.log, so the window never waits for the file.
    Task* History_Load = nullptr;

    // On the task's thread: works only on the run's inputs.
    static void Log_Filter_Run(TaskContext& ctx);
    void Log_Filter_UpdateUI(const QVariantMap& args);
    // On the task's thread: the chart page, in UTF-8, from the install folder's history and the page's
    // other parts in the inputs.
    static void History_Load_Run(TaskContext& ctx);
    // Loads the chart page built; says why when there is none.
    void History_Load_UpdateUI(const QVariantMap& args);
    void HTMLViewer1_Open();
    void HTMLViewer1_DocumentComplete();
    void HTMLViewer1_TitleChanged(const QString& title);
    void Canvas1_Paint(QPainter& g);
    void Event_Resized();

    // Scans the span again with the search field's words, when a span is chosen.
    void refreshEventsLog();
    // Reads the statistics log on a task; the chart page is built and loaded when the reading ends.
    void ShowChart();
    // The chart page for the given data text, as ShowChart loads it.
    QString chartPage(const QString& dataText) const;
    // The chart page's parts other than its data, as they are now: "background", "library" and
    // "visibility" (the series' values in series order).
    QVariantMap pageParts() const;
    // The chart page in UTF-8, from its parts and the data text.
    static QByteArray chartPage(const QVariantMap& parts, const QString& dataText);
    // The file the current chart page was loaded from; empty before the first ShowChart.
    QString pageFile() const;
    // True while a zoomed span is chosen.
    bool hasSpan() const;

signals:
    // A chart page has finished loading and shows.
    void chartShown();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _CreateControls0();
    void startScan();
    // No span any more: its labels, its lines and a scan of it go.
    void clearSpan();

    PrivatePage pageFile_;
};
