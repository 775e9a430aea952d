/*
 * Checks the picture loader through its public calls: the shared table of picture accessors, a
 * slot that loads on demand, tinting, and drawing into a box at a surface's pixel density. Each
 * packaged picture must come back square, high-density and not blank, and a second call must
 * return the same pixmap. A slot that finds nothing keeps looking until the file appears, then
 * holds on to what it loaded. The tint and draw tests build their own pixmaps, so they do not
 * depend on the packaged pictures.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "PictureTable.h"
#include "ui/Images.h"

namespace {

using testenv::kPictures;
using Accessor = testenv::PictureAccessor;

// Converts to ARGB32 first so qAlpha reads a plain alpha byte whatever the pixmap's own format; a
// picture with no pixel of non-zero alpha counts as blank.
bool hasInk(const QPixmap& p) {
    const QImage img = p.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 0) return true;
    return false;
}

TEST(Pictures, AllNineteenAreCarriedSquareAndSharedAfterTheFirstLoad) {
    for (const Accessor& a : kPictures) {
        SCOPED_TRACE(a.name);
        const QPixmap first = a.fn();
        ASSERT_FALSE(first.isNull());
        EXPECT_EQ(first.width(), first.height());
        EXPECT_GT(first.devicePixelRatio(), 1.0);  // drawn sharp on high-density screens
        EXPECT_TRUE(hasInk(first));
        // An equal cacheKey means the second call handed back the same pixmap data, not a fresh
        // load.
        EXPECT_EQ(a.fn().cacheKey(), first.cacheKey());
    }
}

TEST(Pictures, AMissingPictureIsNotKeptAndIsLookedForAgain) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Loading one known picture first registers the "images" search prefix; the temporary folder
    // is then added to it, so a file written there later can be found.
    Images::load(QStringLiteral("IMG_Lock"));  // sets up the search path
    QDir::addSearchPath(QStringLiteral("images"), dir.path());

    Images::Slot slot(QStringLiteral("IMG_ArrivesLater"));
    // Asked twice while the file is absent, so a null result must not be kept.
    EXPECT_TRUE(slot.get().isNull());
    EXPECT_TRUE(slot.get().isNull());

    const QString path = dir.filePath(QStringLiteral("IMG_ArrivesLater.svg"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 8 8'><rect width='8' height='8'/></svg>");
    f.close();
    const QPixmap loaded = slot.get();
    ASSERT_FALSE(loaded.isNull());

    // Once loaded it is kept, even when the file goes away.
    QFile::remove(path);
    EXPECT_EQ(slot.get().cacheKey(), loaded.cacheKey());
}

TEST(Pictures, TintingKeepsTheShapeAndTakesTheColour) {
    QImage square(8, 8, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x) square.setPixel(x, y, qRgba(10, 200, 30, 255));
    const QPixmap t = Images::tinted(QPixmap::fromImage(square), QColor(0xE6, 0x7E, 0x22), QSize(8, 8), 1.0);
    const QImage out = t.toImage().convertToFormat(QImage::Format_ARGB32);
    // The opaque square takes the tint colour exactly, and the transparent border at (0,0) stays
    // transparent.
    EXPECT_EQ(out.pixel(3, 3), qRgba(0xE6, 0x7E, 0x22, 255));
    EXPECT_EQ(qAlpha(out.pixel(0, 0)), 0);
    EXPECT_EQ(Images::tinted(QPixmap(), Qt::red, QSize(8, 8), 1.0).isNull(), true);
}

TEST(Pictures, DrawnScaledIntoTheirBoxAtTheSurfacesDensity) {
    QPixmap big(256, 256);
    big.fill(QColor(0x16, 0xA0, 0x85));
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        QImage surface(QSize(40, 40) * ratio, QImage::Format_ARGB32_Premultiplied);
        surface.setDevicePixelRatio(ratio);
        surface.fill(Qt::transparent);
        {
            QPainter g(&surface);
            Images::drawScaled(g, big, QRect(5, 7, 20, 10));
            Images::drawTinted(g, big, Qt::white, QRect(30, 30, 6, 6));
        }
        const QImage out = surface.convertToFormat(QImage::Format_ARGB32);
        QRect teal, white;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                // Each matching pixel is united into a bounding box; at ratio 2 the box QRect(5,
                // 7, 20, 10) must cover device pixels (10, 14) to (49, 33), that is QRect(10, 14,
                // 40, 20).
                if (out.pixel(x, y) == qRgb(0x16, 0xA0, 0x85)) teal |= QRect(x, y, 1, 1);
                if (out.pixel(x, y) == qRgb(255, 255, 255)) white |= QRect(x, y, 1, 1);
            }
        EXPECT_EQ(teal, QRect(QPoint(5, 7) * ratio, QSize(20, 10) * ratio));
        EXPECT_EQ(white, QRect(QPoint(30, 30) * ratio, QSize(6, 6) * ratio));
    }
}

}  // namespace
