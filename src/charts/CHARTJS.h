#pragma once
#include <QStringList>
#include <QWebEngineView>

#include "ui/PrivatePage.h"

// A chart of the dashboard: an HTML viewer that builds its own Chart.js page from a template and adds
// points to it by script. The page lives in a private temporary file that is removed when replaced.
class CHARTJS : public QWebEngineView {
    Q_OBJECT
public:
    explicit CHARTJS(QWidget* parent = nullptr);
    ~CHARTJS() override;

    // The datasets member of the chart's configuration, from "datasets: [" to its closing bracket.
    QString datasetsArray;

    // Builds the page around the embedded library and loads it. Text arguments go in as given. A page
    // that cannot be written is reported by pageFailed, and the view keeps what it had.
    void ShowChart(const QStringList& labels, const QString& chartType, const QString& yDisplay,
                   const QString& xDisplay, const QString& yTicks, bool dualAxis, const QString& yTicksExtra);
    // Adds one point: the label, one value per dataset in dataset order (each a plain number text),
    // then drops `shift` of the oldest points. One script, one redraw; without `draw` the point waits
    // for the next one that draws.
    void AddDatasets(const QString& label, const QStringList& values, qint64 shift, bool draw = true);
    // Runs a script in the loaded page; its result is not looked at.
    void ExecuteJavaScript(const QString& script);
    // Prints the loaded page after the system's print dialog; a cancelled dialog prints nothing.
    void Print();

    // The page text ShowChart builds, for these arguments.
    static QString pageText(const QString& library, const QString& datasetsArray, const QStringList& labels,
                            const QString& chartType, const QString& yDisplay, const QString& xDisplay,
                            const QString& yTicks, bool dualAxis, const QString& yTicksExtra);
    // The script AddDatasets runs.
    static QString addDatasetsScript(const QString& label, const QStringList& values, qint64 shift,
                                     bool draw = true);
    // The embedded library's source text.
    static const QString& srcJS();

    // The file the current page was loaded from; empty before the first ShowChart.
    QString pageFile() const;
    // Completed loads of this view, in the view's life.
    int loadsCompleted() const { return loadsCompleted_; }

signals:
    // A page finished loading (the dashboard counts these).
    void documentComplete();
    // ShowChart could not write its page in the temporary folder, so no load will follow.
    void pageFailed(const QString& folder, const QString& reason);

private:
    void Event_Open();
    void Event_DocumentComplete(bool ok);

    PrivatePage file_;
    int loadsCompleted_ = 0;
};
