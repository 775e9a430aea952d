#include "PageScript.h"
#include <gtest/gtest.h>

#include "InstallFolderFixture.h"
#include "TestEnv.h"
#include "app/App.h"
#include "pages/analysis/CTN_AnalyseModel.h"
#include "ui/Task.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

// The analysis chart of an idle server's history, every value 0, and one record whose values are too small
// for a chart to draw: that record costs only its own point, and every axis and series is still drawn.
namespace {

// Where a chart's axes span nothing or no finite stretch, or its points are not drawn, in words; empty
// when every axis and point is drawn.
const char kUndrawn[] = R"(
(function () {
  var out = [];
  ['x', 'y0', 'y1', 'y2'].forEach(function (id) {
    var s = chart.scales[id];
    if (!(isFinite(s.min) && isFinite(s.max) && s.max > s.min)) out.push(id + ' spans ' + s.min + '..' + s.max);
  });
  chart.data.datasets.forEach(function (d, i) {
    var drawn = chart.getDatasetMeta(i).data.filter(function (p) {
      return isFinite(p._model.x) && isFinite(p._model.y);
    }).length;
    if (!chart.isDatasetVisible(i) || !d.data.length || drawn !== d.data.length)
      out.push(d.label + ' draws ' + drawn + ' of ' + d.data.length);
  });
  return out.join('; ');
})())";

TEST(AnalysisFlatHistory, AValueTooSmallToDrawCostsOnlyItsRecordAndEveryAxisIsDrawn) {
    testenv::XdgGuard xdg;
    App::openPreferences();
    guitest::InstallFolder folder;
    QString stats = "Timestamp\tNetwork In\n";
    for (int n = 0; n < 1000; ++n) {
        QStringList f(18, QStringLiteral("0"));
        f[0] = QDateTime(QDate(2024, 5, 1), QTime(0, 0)).addSecs(30 * n).toString("yyyy-MM-dd HH:mm:ss");
        // Every value the chart reads, in one record.
        if (n == 500)
            for (int p : {1, 2, 7, 9, 10, 11, 12, 13, 14, 15, 17}) f[p] = QStringLiteral("5e-324");
        stats += f.join('\t') + "\n";
    }
    folder.write("Stats.log", stats);

    CTN_AnalyseModel page;
    page.resize(1057, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QSignalSpy shown(&page, &CTN_AnalyseModel::chartShown);
    page.ShowChart();
    ASSERT_TRUE(shown.wait(testenv::scaled(20000)));
    const auto evaluate = [&](const QString& script) {
        const std::optional<QVariant> out = testenv::runScript(page.HTMLViewer1->page(), script);
        EXPECT_TRUE(out.has_value()) << script.toStdString();
        return out.value_or(QVariant());
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return evaluate("chart !== null && rows.length > 0").toBool(); },
                                testenv::scaled(10000)));
    EXPECT_EQ(evaluate("rows.length").toInt(), 999);
    EXPECT_EQ(evaluate("chart.data.datasets.length").toInt(), 11);
    EXPECT_EQ(evaluate(kUndrawn).toString().toStdString(), "");

    page.History_Load->wait(5000);
}

}  // namespace
