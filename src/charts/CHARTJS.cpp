/*
 * Draws one Chart.js chart in a web view. ShowChart builds a whole HTML page from the inlined
 * library, the labels, the current datasetsArray and the axis options, writes it through file_ and
 * loads it; if the file cannot be written, it emits pageFailed and loads nothing. Each successful
 * load gets scripts that block the context menu and switch off animation, raises loadsCompleted_
 * and emits documentComplete. AddDatasets and ExecuteJavaScript act on the myChartConfig and
 * myChart variables that the generated page declares, so they need a completed document. Print
 * asks for a printer and prints the page only once the dialog is accepted.
 */
#include "charts/CHARTJS.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>

namespace {
// Chart updates are drawn at once: animating every point of seven charts costs several cores.
const QString kNoAnimation = QStringLiteral(
    "if (typeof myChart !== 'undefined') {myChart.options.animation.duration = 0;"
    "myChart.options.hover.animationDuration = 0;myChart.options.responsiveAnimationDuration = 0;}");
const QString kBlockContextMenu = QStringLiteral(
    "document.addEventListener(\"contextmenu\", myFunction);\n\nfunction myFunction(e) {e.preventDefault(); "
    "return false;\n}");
}  // namespace

// The view starts hidden and transparent; every finished load, including one that failed, reaches
// Event_DocumentComplete through this connection.
CHARTJS::CHARTJS(QWidget* parent) : QWebEngineView(parent) {
    setContextMenuPolicy(Qt::NoContextMenu);
    connect(this, &QWebEngineView::loadFinished, this, &CHARTJS::Event_DocumentComplete);
    Event_Open();
}

CHARTJS::~CHARTJS() = default;

// The library is read from the resources once and shared by every chart. An unreadable resource
// gives an empty text, and every page is then built without the library.
const QString& CHARTJS::srcJS() {
    static const QString source = [] {
        QFile f(QStringLiteral(":/js/Chart.bundle.min.js"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }();
    return source;
}

void CHARTJS::Event_Open() {
    // No background of its own: the panel behind the view shows through.
    page()->setBackgroundColor(Qt::transparent);
    PrivatePage::confine(page());
    page()->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    setVisible(false);
}

// Each label goes between single quotes as it is given: labels {"a","b"} give "labels: ['a','b']".
// yTicks is inserted verbatim at the start of a ticks object, before "display" or "fontSize", so
// it must end with a comma.
QString CHARTJS::pageText(const QString& library, const QString& datasetsArray, const QStringList& labels,
                          const QString& chartType, const QString& yDisplay, const QString& xDisplay,
                          const QString& yTicks, bool dualAxis, const QString& yTicksExtra) {
    QString labelsText = QStringLiteral("labels: [");
    for (qsizetype i = 0; i < labels.size(); ++i) {
        labelsText += i == 0 ? QStringLiteral("'") : QStringLiteral(",'");
        labelsText += labels.at(i);
        labelsText += QLatin1Char('\'');
    }
    labelsText += QLatin1Char(']');

    QString t;
    t.reserve(library.size() + 4096);
    t += QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>Chart</title><script>");
    t += library;
    t += QStringLiteral("</script></head><body style=\"padding: 0px;height: 100%;overflow: hidden");
    t += QStringLiteral(
        ";\"><div class=\"chart-container\" style=\"position: relative; height:90vh; width:95vw\"><canvas "
        "id=\"myChart\"></canvas></div>");
    t += QStringLiteral(
        "<script>var myContext = document.getElementById(\"myChart\");var myChartConfig = {type: '");
    t += chartType;
    t += QStringLiteral("',data: {");
    t += labelsText;
    t += QLatin1Char(',');
    t += datasetsArray;
    // Three layouts follow. Radar has a single scale and ignores both display texts. dualAxis
    // gives two y axes, 'y-axis-1' on the left and 'y-axis-2' on the right, both with the same
    // yTicks. Otherwise there is one y axis, and yTicksExtra follows "fontSize: 10", so it must
    // begin with a comma.
    if (chartType == QLatin1String("radar")) {
        t += QStringLiteral(
            "} ,options:{legend: {labels: {fontColor: \"white\",fontSize: 11,fontFamily:\"Arial\"}},responsive: "
            "true, maintainAspectRatio:false,scale: {ticks: {type: 'logarithmic',");
        t += yTicks;
        t += QStringLiteral(
            "display: false,showLabelBackdrop:false} ,display: true,pointLabels: {fontColor: \"white\",fontSize: "
            "10,callback:function(tickValue, index, ticks) {if(!(index % parseInt(ticks.length / 6))) {return "
            "tickValue}}}}}};Chart.defaults.global.defaultFontColor = 'white';var myChart = new Chart(myContext, "
            "myChartConfig);</script>");
    } else if (dualAxis) {
        t += QStringLiteral(
            "} ,options:{legend: {labels: {fontSize: 11}},responsive: true, maintainAspectRatio:false,scales: "
            "{xAxes: [{display: ");
        t += xDisplay;
        t += QStringLiteral(
            ",ticks: {maxTicksLimit:10,maxRotation:0,fontSize: 10}}],yAxes: [{position: 'left',id: "
            "'y-axis-1',display: true,ticks: {");
        t += yTicks;
        t += QStringLiteral(
            "fontSize: 10}},{position: 'right',id: 'y-axis-2',gridLines: {drawOnChartArea: true},display: "
            "true,ticks: {");
        t += yTicks;
        t += QStringLiteral(
            "fontSize: 10}}]}}};Chart.defaults.global.defaultFontColor = 'white';var myChart = new "
            "Chart(myContext, myChartConfig);</script>");
    } else {
        t += QStringLiteral(
            "} ,options:{legend: {labels: {fontSize: 11}},responsive: true, maintainAspectRatio:false,scales: "
            "{xAxes: [{display: ");
        t += xDisplay;
        t += QStringLiteral(",ticks: {maxTicksLimit:10,maxRotation:0,fontSize: 10}}],yAxes: [{display: ");
        t += yDisplay;
        t += QStringLiteral(",ticks: {");
        t += yTicks;
        t += QStringLiteral("fontSize: 10");
        t += yTicksExtra;
        t += QStringLiteral(
            "}}]}}};Chart.defaults.global.defaultFontColor = 'white';var myChart = new Chart(myContext, "
            "myChartConfig);</script>");
    }
    t += QStringLiteral("</body></html>");
    return t;
}

void CHARTJS::ShowChart(const QStringList& labels, const QString& chartType, const QString& yDisplay,
                        const QString& xDisplay, const QString& yTicks, bool dualAxis, const QString& yTicksExtra) {
    // An empty URL means the file was not written. In that case no load starts, so
    // documentComplete never comes for this page, and pageFailed reports the folder and the reason
    // instead.
    const QUrl url = file_.write(QStringLiteral("quorvel-chart"), pageText(srcJS(), datasetsArray, labels, chartType,
                                                                          yDisplay, xDisplay, yTicks, dualAxis,
                                                                          yTicksExtra));
    if (url.isEmpty()) {
        emit pageFailed(file_.failure().folder, file_.failure().reason);
        return;
    }
    load(url);
}

QString CHARTJS::pageFile() const { return file_.fileName(); }

QString CHARTJS::addDatasetsScript(const QString& label, const QStringList& values, qint64 shift, bool draw) {
    // The label travels as a JSON string, so no text of it can end the statement.
    const QByteArray labelJson = QJsonDocument(QJsonArray{label}).toJson(QJsonDocument::Compact);
    QString s = QStringLiteral("myChartConfig.data.labels.push(");
    // A one-element array serialises as ["12:00"], and cutting its first and last bytes leaves the
    // quoted JSON string "12:00".
    s += QString::fromUtf8(labelJson.mid(1, labelJson.size() - 2));
    s += QStringLiteral(");");
    // Every shift drops the oldest label, and below the same count is dropped from each dataset,
    // so the labels and the data stay the same length.
    for (qint64 k = 0; k < shift; ++k) s += QStringLiteral("myChartConfig.data.labels.shift();");
    // values.at(i) is appended verbatim, as a script expression, to dataset i; it needs a dataset
    // at that index in the page's datasetsArray.
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QString index = QString::number(i);
        s += QStringLiteral("myChartConfig.data.datasets[") + index + QStringLiteral("].data.push(") + values.at(i) +
             QStringLiteral(");");
        for (qint64 k = 0; k < shift; ++k)
            s += QStringLiteral("myChartConfig.data.datasets[") + index + QStringLiteral("].data.shift();");
    }
    // With draw false, several calls can add points before a single later update redraws the
    // chart.
    if (draw) s += QStringLiteral("myChart.update();");
    return s;
}

void CHARTJS::AddDatasets(const QString& label, const QStringList& values, qint64 shift, bool draw) {
    ExecuteJavaScript(addDatasetsScript(label, values, shift, draw));
}

void CHARTJS::ExecuteJavaScript(const QString& script) { page()->runJavaScript(script); }

void CHARTJS::Event_DocumentComplete(bool ok) {
    // A load that was replaced or failed is no completed document.
    if (!ok) return;
    ExecuteJavaScript(kBlockContextMenu);
    ExecuteJavaScript(kNoAnimation);
    ++loadsCompleted_;
    emit documentComplete();
}

void CHARTJS::Print() {
    // The lambda owns the printer: it deletes it at once when the dialog is cancelled, or after
    // printFinished when the dialog is accepted. The dialog deletes itself on close.
    auto* printer = new QPrinter(QPrinter::HighResolution);
    auto* dialog = new QPrintDialog(printer, window());
    dialog->setObjectName("ChartPrintDialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Opened, not run: the event loop stays the main one while the dialog is up.
    connect(dialog, &QDialog::finished, this, [this, printer](int result) {
        if (result != QDialog::Accepted) {
            delete printer;
            return;
        }
        // The single-shot connection fires once for this print, so a later print's printFinished
        // cannot delete this printer a second time.
        connect(this, &QWebEngineView::printFinished, this, [printer](bool) { delete printer; },
                Qt::SingleShotConnection);
        print(printer);
    });
    dialog->open();
}
