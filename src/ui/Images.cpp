/*
 * Loads the console's pictures from the embedded images folder, rendering an SVG to a large
 * bitmap, and draws pictures tinted or scaled for the painter's device. Each QC_IMAGE accessor
 * keeps a function-local static Slot that calls load until a non-null picture comes back. tinted
 * makes a one-colour silhouette; drawTinted and drawScaled keep their results in QPixmapCache
 * under a key of the source pixmap, colour, size and pixel ratio, so repeated paints reuse them.
 */
#include "ui/Images.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QPaintDevice>
#include <QSvgRenderer>

namespace Images {

namespace {
// An SVG is rendered this many device pixels on its longer side; drawn smaller, it is scaled down
// smoothly, which stays sharp at every size the pages use, on high-density screens too.
constexpr int kRenderPixels = 256;
// A 256-pixel render at ratio 4 measures 64 logical pixels on its longer side when drawn without a
// target size.
constexpr qreal kRenderRatio = 4.0;  // logical size = device pixels / 4

void ensureSearchPath() {
    // The lambda runs once; ":/images" is appended only if absent, so search paths already set for
    // "images" are searched first.
    static const bool once = [] {
        QStringList paths = QDir::searchPaths(QStringLiteral("images"));
        if (!paths.contains(QStringLiteral(":/images"))) {
            paths.append(QStringLiteral(":/images"));
            QDir::setSearchPaths(QStringLiteral("images"), paths);
        }
        return true;
    }();
    Q_UNUSED(once);
}

QPixmap renderSvg(const QString& path) {
    QSvgRenderer svg(path);
    if (!svg.isValid()) return QPixmap();
    QSizeF size = svg.viewBoxF().size();
    // A viewBox of zero size falls back to the renderer's default size; with neither, there is no
    // picture.
    if (size.isEmpty()) size = svg.defaultSize();
    if (size.isEmpty()) return QPixmap();
    // Example: a 24 × 16 viewBox gives scale 256/24 ≈ 10.67 and an image of 256 × 171 pixels,
    // aspect ratio kept.
    const qreal scale = kRenderPixels / std::max(size.width(), size.height());
    QImage image((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block, so it has ended before the image becomes a pixmap.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p, QRectF(QPointF(0, 0), image.size()));
    }
    image.setDevicePixelRatio(kRenderRatio);
    return QPixmap::fromImage(image);
}
}  // namespace

QPixmap load(const QString& name) {
    ensureSearchPath();
    const QString svg = QStringLiteral("images:") + name + QStringLiteral(".svg");
    // An SVG is preferred over a PNG of the same name; with neither file the result is a null
    // pixmap.
    if (QFile::exists(svg)) return renderSvg(svg);
    const QString png = QStringLiteral("images:") + name + QStringLiteral(".png");
    if (QFile::exists(png)) return QPixmap(png);
    return QPixmap();
}

QPixmap Slot::get() {
    // A null picture means another load, so a missing resource costs a file lookup at each call.
    if (picture_.isNull()) picture_ = load(name_);
    return picture_;
}

// Each expansion defines a function with its own static Slot, loading the picture named like the
// function, e.g. IMG_Lock loads "IMG_Lock".
#define QC_IMAGE(name)                          \
    QPixmap name() {                            \
        static Slot slot(QStringLiteral(#name)); \
        return slot.get();                      \
    }

QC_IMAGE(IMG_Lock)
QC_IMAGE(IMG_Chart)
QC_IMAGE(IMG_DatabaseCtrl)
QC_IMAGE(IMG_User)
QC_IMAGE(IMG_Log)
QC_IMAGE(IMG_search_filled)
QC_IMAGE(IMG_railroad_crossing_sign)
QC_IMAGE(IMG_Logout)
QC_IMAGE(IMG_print_orange)
QC_IMAGE(IMG_logo)
QC_IMAGE(IMG_help)
QC_IMAGE(IMG_Pause)
QC_IMAGE(IMG_Resume)
QC_IMAGE(IMG_Open)
QC_IMAGE(IMG_Close)
QC_IMAGE(IMG_FMFolder)
QC_IMAGE(IMG_Refresh)
QC_IMAGE(IMG_Verify)
QC_IMAGE(IMG_OnOff)

#undef QC_IMAGE

QPixmap tinted(const QPixmap& icon, const QColor& color, const QSize& logicalSize, qreal devicePixelRatio) {
    if (icon.isNull() || logicalSize.isEmpty()) return QPixmap();
    // Example: 16 × 16 logical at ratio 1.5 gives 24 × 24 device pixels; the 1 × 1 minimum keeps a
    // very small result from being empty.
    const QSize pixels = (QSizeF(logicalSize) * devicePixelRatio).toSize().expandedTo(QSize(1, 1));
    QImage image = icon.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.size() != pixels)
        image = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    {
        // Keep the coverage, replace the colour.
        QPainter p(&image);
        // SourceIn keeps each pixel's alpha and replaces its colour, so antialiased edges keep
        // their partial coverage.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    // With the ratio set, drawing into a logical rectangle of logicalSize maps one image pixel to
    // one device pixel.
    image.setDevicePixelRatio(devicePixelRatio);
    return QPixmap::fromImage(image);
}

namespace {
// A painter without a device counts as ratio 1.
qreal ratioOf(const QPainter& g) { return g.device() ? g.device()->devicePixelRatioF() : 1.0; }

// Paint handlers draw the same few pictures at the same sizes over and over; keep what they made.
QString cacheKey(const QPixmap& p, const QColor* color, const QSize& size, qreal ratio) {
    // QPixmap::cacheKey changes when a pixmap's data changes, so an altered picture gets fresh
    // entries; "-" marks the untinted, scaled entries.
    return QStringLiteral("qc-img:%1:%2:%3x%4@%5")
        .arg(p.cacheKey())
        .arg(color ? QString::number(color->rgba(), 16) : QStringLiteral("-"))
        .arg(size.width())
        .arg(size.height())
        .arg(ratio);
}
}  // namespace

void drawTinted(QPainter& g, const QPixmap& icon, const QColor& color, const QRect& target) {
    if (icon.isNull() || target.isEmpty()) return;
    const qreal ratio = ratioOf(g);
    const QString key = cacheKey(icon, &color, target.size(), ratio);
    QPixmap silhouette;
    // On a miss the silhouette is built and inserted; if the cache later drops it, the next paint
    // builds it again.
    if (!QPixmapCache::find(key, &silhouette)) {
        silhouette = tinted(icon, color, target.size(), ratio);
        QPixmapCache::insert(key, silhouette);
    }
    g.drawPixmap(target, silhouette);
}

void drawScaled(QPainter& g, const QPixmap& picture, const QRect& target) {
    if (picture.isNull() || target.isEmpty()) return;
    const qreal ratio = ratioOf(g);
    const QString key = cacheKey(picture, nullptr, target.size(), ratio);
    QPixmap scaled;
    if (!QPixmapCache::find(key, &scaled)) {
        // The same device-pixel sizing as tinted: a 32 × 32 target at ratio 2 is scaled to 64 × 64
        // pixels.
        const QSize pixels = (QSizeF(target.size()) * ratio).toSize().expandedTo(QSize(1, 1));
        scaled = picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        QPixmapCache::insert(key, scaled);
    }
    g.drawPixmap(target, scaled);
}

}  // namespace Images
