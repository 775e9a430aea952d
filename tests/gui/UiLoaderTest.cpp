#include <gtest/gtest.h>
#include "TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>

#include "ui/Loader.h"

namespace {

QString contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(Loader, BothPagesLoadWithATransparentBackgroundFromAPrivateFile) {
    for (bool quorvel : {true, false}) {
        SCOPED_TRACE(quorvel);
        QWidget page;
        page.resize(200, 200);
        auto* loader = new Loader(&page);
        loader->quorvel = quorvel;
        loader->setGeometry(10, 10, 87, 87);
        loader->hide();  // opening loads the page although the indicator stays hidden
        page.show();
        QSignalSpy loaded(loader, &QWebEngineView::loadFinished);
        ASSERT_TRUE(loaded.wait(testenv::scaled(60000)));
        EXPECT_TRUE(loaded.first().first().toBool());
        EXPECT_EQ(loader->page()->backgroundColor(), QColor(Qt::transparent));

        const QString file = loader->pageFile();
        ASSERT_FALSE(file.isEmpty());
        EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                                   QFile::WriteOther | QFile::ExeOwner),
                  QFile::Permissions());
        EXPECT_EQ(contents(file), Loader::pageText(quorvel));
        EXPECT_EQ(loader->url(), QUrl::fromLocalFile(file));

        // A second call builds the page afresh and drops the old file.
        loaded.clear();
        loader->ShowChart();
        ASSERT_TRUE(loaded.wait(testenv::scaled(60000)));
        EXPECT_TRUE(loaded.first().first().toBool());
        EXPECT_NE(loader->pageFile(), file);
        EXPECT_FALSE(QFile::exists(file));
        const QString second = loader->pageFile();
        delete loader;
        EXPECT_FALSE(QFile::exists(second));  // and the last one goes with the indicator
    }
}

// Counts the frames the engine hands to the indicator's scene while the indicator is hidden: each one starts
// the scene's render timer.
class FramesWhileHidden : public QObject {
public:
    explicit FramesWhileHidden(const Loader& loader) : loader_(loader) {}
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer && !loader_.isVisible()) ++count;
        return false;
    }

private:
    const Loader& loader_;
};

// The engine draws the next frame only once the view's scene has taken the last one. A frame handed to the
// indicator as it hid was never taken, and the engine's compositor then woke 60 times a second on every
// other page until the indicator showed again.
TEST(Loader, AHiddenIndicatorTakesTheFramesStillComingAndAnimatesWhenShownAgain) {
    QWidget page;
    page.resize(200, 200);
    auto* loader = new Loader(&page);
    loader->quorvel = true;
    loader->setGeometry(10, 10, 80, 80);
    loader->hide();
    page.show();
    QSignalSpy loaded(loader, &QWebEngineView::loadFinished);
    ASSERT_TRUE(loaded.wait(testenv::scaled(60000)));
    auto* scene = loader->findChild<QQuickWidget*>();
    ASSERT_NE(scene, nullptr);
    int taken = 0;
    QObject::connect(scene->quickWindow(), &QQuickWindow::afterSynchronizing, scene, [&] { ++taken; },
                     Qt::DirectConnection);
    FramesWhileHidden coming(*loader);
    scene->installEventFilter(&coming);

    bool met = false;
    for (int hide = 0; hide < 20 && !met; ++hide) {
        loader->show();
        const int shown = taken;
        ASSERT_TRUE(QTest::qWaitFor([&] { return taken >= shown + 3; }, testenv::scaled(10000)))
            << "the indicator does not animate once shown";
        EXPECT_TRUE(loader->page()->isVisible());
        coming.count = 0;
        loader->hide();
        const int hidden = taken;
        EXPECT_FALSE(loader->page()->isVisible());
        // Not every hide meets a frame on its way; the next one tries again.
        if (!QTest::qWaitFor([&] { return coming.count > 0; }, testenv::scaled(500))) continue;
        met = true;
        ASSERT_TRUE(QTest::qWaitFor([&] { return taken > hidden; }, testenv::scaled(5000)))
            << "a frame handed to the hidden indicator was never taken";
    }
    EXPECT_TRUE(met) << "no frame reached the indicator after any of 20 hides";
    scene->removeEventFilter(&coming);
}

TEST(Loader, PageTexts) {
    const QString spinner = Loader::pageText(false);
    EXPECT_TRUE(spinner.startsWith("<!doctype html><html><head><meta charset=\"utf-8\"><title>Chart</title><style>"));
    EXPECT_TRUE(spinner.contains("border-radius: 50%;background-color: rgba(230,126,34,0.6);position: absolute;"));
    EXPECT_TRUE(spinner.endsWith("<body style=\"padding: 0px;height: 100%;overflow: hidden\"><div class=\"spinner\">"
                                 "<div class=\"double-bounce1\"></div><div class=\"double-bounce2\"></div></div>"
                                 "</body></html>"));

    const QString picture = Loader::pageText(true);
    const QString head =
        "<!doctype html><html><head><meta charset=\"utf-8\"></head><body style=\"padding: 0px;height: 100%;width: "
        "100%;overflow: hidden\"><img style=\"height: 80%;width: 80%;\" src='";
    ASSERT_TRUE(picture.startsWith(head));
    EXPECT_TRUE(picture.endsWith("'></body></html>"));
    const QString uri = picture.mid(head.size(), picture.size() - head.size() - QString("'></body></html>").size());
    EXPECT_EQ(uri, Loader::pictureDataUri());
    ASSERT_TRUE(uri.startsWith("data:image/svg+xml,"));
    const QString encoded = uri.mid(QString("data:image/svg+xml,").size());
    EXPECT_GT(encoded.size(), 100);
    // Unreserved characters as they are, every other byte as %XX in upper case.
    EXPECT_TRUE(QRegularExpression("^(?:[A-Za-z0-9._~-]|%[0-9A-F]{2})+$").match(encoded).hasMatch());
    EXPECT_TRUE(QByteArray::fromPercentEncoding(encoded.toLatin1()).startsWith("<svg"));
}

}  // namespace
