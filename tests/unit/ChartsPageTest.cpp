/*
 * Checks CHARTJS in three parts. srcJS returns the embedded chart library, pageText builds a whole
 * HTML page from a library text, a datasets text, labels, the chart type and axis settings, and
 * addDatasetsScript builds the JavaScript that adds one point. The page declares the globals
 * myChartConfig and myChart, and the added script pushes to and updates those same names, so the
 * page must be loaded before any such script runs.
 */
#include <gtest/gtest.h>

#include "charts/CHARTJS.h"

// The chart view's generated page for its three kinds, and the script that adds a point.
namespace {

// Both texts go into the page unchanged: LIB inside the head's script tag, and the datasets text
// right after the labels array.
const QString kLib = "LIB";
const QString kSets = "datasets: [D]";

// The library is pinned by its UTF-8 size of 208221 bytes as well as by its version text, so a
// change in its length fails here.
TEST(ChartPage, TheEmbeddedLibraryIsChartJs271) {
    const QString& src = CHARTJS::srcJS();
    EXPECT_EQ(src.toUtf8().size(), 208221);
    EXPECT_TRUE(src.contains("2.7.1"));
}

TEST(ChartPage, OneAxisPage) {
    const QString extra = ",callback: function(value, index, values) {if (Math.floor(value) === value) {return value;}}";
    // The arguments run: library, datasets, labels, chart type, y display, x display, y ticks, two
    // axes, then extra y ticks. Labels become a quoted array ['0'], and the y ticks text goes
    // before fontSize with the extra text right after it.
    const QString page = CHARTJS::pageText(kLib, kSets, {"0"}, "line", "true", "true", "min:0,", false, extra);
    EXPECT_EQ(page,
              "<!doctype html><html><head><meta charset=\"utf-8\"><title>Chart</title><script>LIB</script></head><body "
              "style=\"padding: 0px;height: 100%;overflow: hidden;\"><div class=\"chart-container\" "
              "style=\"position: relative; height:90vh; width:95vw\"><canvas id=\"myChart\"></canvas></div><script>var "
              "myContext = document.getElementById(\"myChart\");var myChartConfig = {type: 'line',data: {labels: "
              "['0'],datasets: [D]} ,options:{legend: {labels: {fontSize: 11}},responsive: true, "
              "maintainAspectRatio:false,scales: {xAxes: [{display: true,ticks: "
              "{maxTicksLimit:10,maxRotation:0,fontSize: 10}}],yAxes: [{display: true,ticks: {min:0,fontSize: 10" +
                  extra +
                  "}}]}}};Chart.defaults.global.defaultFontColor = 'white';var myChart = new Chart(myContext, "
                  "myChartConfig);</script></body></html>");
}

TEST(ChartPage, PagesOfTheOtherKindsAndEmptyData) {
    // With two axes the page has a left y-axis-1 and a right y-axis-2, the ids the Calls datasets
    // name, and both show the y ticks text. A radar uses one logarithmic scale instead and keeps
    // about six point labels: with 12 labels, parseInt(12 / 6) is 2, so the labels at even indexes
    // stay.
    const struct {
        const char* name;
        QString datasets;
        QStringList labels;
        QString chartType;
        QString yDisplay;
        QString xDisplay;
        QString yTicks;
        bool dualAxis;
        QString yTicksExtra;
        QString part;  // stands in the page
        QStringList absent;
    } cases[] = {
        // Two axes: the y display and the extra ticks text are not used.
        {"dualAxis", kSets, {"0"}, "bar", "false", "true", "min:0,", true, ",EXTRA",
         "} ,options:{legend: {labels: {fontSize: 11}},responsive: true, maintainAspectRatio:false,scales: {xAxes: "
         "[{display: true,ticks: {maxTicksLimit:10,maxRotation:0,fontSize: 10}}],yAxes: [{position: 'left',id: "
         "'y-axis-1',display: true,ticks: {min:0,fontSize: 10}},{position: 'right',id: 'y-axis-2',gridLines: "
         "{drawOnChartArea: true},display: true,ticks: {min:0,fontSize: 10}}]}}};Chart.defaults.global."
         "defaultFontColor = 'white';var myChart = new Chart(myContext, myChartConfig);</script></body></html>",
         {"EXTRA", "display: false"}},
        // Radar wins over two axes.
        {"radar", kSets, {"a", "b"}, "radar", "false", "false", "min:0,", true, ",X",
         "{type: 'radar',data: {labels: ['a','b'],datasets: [D]} ,options:{legend: {labels: "
         "{fontColor: \"white\",fontSize: 11,fontFamily:\"Arial\"}},responsive: true, "
         "maintainAspectRatio:false,scale: {ticks: {type: 'logarithmic',min:0,display: "
         "false,showLabelBackdrop:false} ,display: true,pointLabels: {fontColor: "
         "\"white\",fontSize: 10,callback:function(tickValue, index, ticks) {if(!(index % "
         "parseInt(ticks.length / 6))) {return tickValue}}}}}};",
         {"y-axis", ",X"}},
        {"emptyLabelsAndDatasets", "", {}, "line", "true", "true", "", false, "", "data: {labels: [],} ,options:", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString page = CHARTJS::pageText(kLib, c.datasets, c.labels, c.chartType, c.yDisplay, c.xDisplay,
                                               c.yTicks, c.dualAxis, c.yTicksExtra);
        // part must appear in the page and no absent text may. The empty case shows that no labels
        // give [] and that an empty datasets text leaves nothing after the comma that follows
        // them.
        EXPECT_TRUE(page.contains(c.part));
        for (const QString& text : c.absent) EXPECT_FALSE(page.contains(text)) << text.toStdString();
    }
}

// The label is pushed in double quotes and dropped from the front shift times. Value i is pushed
// unquoted to datasets[i] and shifted as often, and update() closes the script. A shift of 0 or
// below, such as -6, shifts nothing, and with no values only the labels move.
TEST(ChartPage, AddDatasetsScript) {
    const struct {
        const char* name;
        QString label;
        QStringList values;
        qint64 shift;
        QString script;
        // Only noDraw sets draw to false, so only its script ends without update().
        bool draw = true;
    } cases[] = {
        {"noShift", "12:00:05", {"3", "4"}, 0,
         "myChartConfig.data.labels.push(\"12:00:05\");myChartConfig.data.datasets[0].data.push(3);"
         "myChartConfig.data.datasets[1].data.push(4);myChart.update();"},
        {"shiftOne", "12:00:05", {"3", "4"}, 1,
         "myChartConfig.data.labels.push(\"12:00:05\");myChartConfig.data.labels.shift();"
         "myChartConfig.data.datasets[0].data.push(3);myChartConfig.data.datasets[0].data.shift();"
         "myChartConfig.data.datasets[1].data.push(4);myChartConfig.data.datasets[1].data.shift();myChart.update();"},
        {"shiftTwo", "x", {"1"}, 2,
         "myChartConfig.data.labels.push(\"x\");myChartConfig.data.labels.shift();myChartConfig.data.labels.shift();"
         "myChartConfig.data.datasets[0].data.push(1);myChartConfig.data.datasets[0].data.shift();"
         "myChartConfig.data.datasets[0].data.shift();myChart.update();"},
        {"negativeShift", "", {"1"}, -6,
         "myChartConfig.data.labels.push(\"\");myChartConfig.data.datasets[0].data.push(1);myChart.update();"},
        {"noValues", "a", {}, 1, "myChartConfig.data.labels.push(\"a\");myChartConfig.data.labels.shift();myChart.update();"},
        // A label can never end the statement it stands in.
        {"quotedLabel", "a\");alert(1);//\\", {}, 0,
         "myChartConfig.data.labels.push(\"a\\\");alert(1);//\\\\\");myChart.update();"},
        // A point that waits for a later one to draw.
        {"noDraw", "12:00:05", {"3"}, 1,
         "myChartConfig.data.labels.push(\"12:00:05\");myChartConfig.data.labels.shift();"
         "myChartConfig.data.datasets[0].data.push(3);myChartConfig.data.datasets[0].data.shift();",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each double quote and backslash in the label gets a backslash before it, as quotedLabel
        // shows, so the label stays one string literal.
        EXPECT_EQ(CHARTJS::addDatasetsScript(c.label, c.values, c.shift, c.draw), c.script);
    }
}

}  // namespace
