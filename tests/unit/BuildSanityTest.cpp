#include <gtest/gtest.h>

#include <QFile>

// Chart.js is embedded at build time from the pinned npm package.
TEST(Resources, ChartJsIsEmbedded) {
    QFile f(":/js/Chart.bundle.min.js");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray head = f.read(200);
    EXPECT_TRUE(head.contains("Chart.js")) << head.constData();
    EXPECT_TRUE(head.contains("2.7.1")) << head.constData();
}
