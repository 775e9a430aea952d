#pragma once
#include <QPixmap>
#include <QString>

class QColor;
class QPainter;
class QRect;

// The console's pictures. Each accessor loads its picture from the application's resources on first
// use and hands out that same picture afterwards; a picture that cannot be found is returned null
// and is looked for again at the next call. Main thread only.
namespace Images {

QPixmap IMG_Lock();
QPixmap IMG_Chart();
QPixmap IMG_DatabaseCtrl();
QPixmap IMG_User();
QPixmap IMG_Log();
QPixmap IMG_search_filled();
QPixmap IMG_railroad_crossing_sign();
QPixmap IMG_Logout();
QPixmap IMG_print_orange();
QPixmap IMG_logo();
QPixmap IMG_help();
QPixmap IMG_Pause();
QPixmap IMG_Resume();
QPixmap IMG_Open();
QPixmap IMG_Close();
QPixmap IMG_FMFolder();
QPixmap IMG_Refresh();
QPixmap IMG_Verify();
QPixmap IMG_OnOff();

// Loads the picture `name` (no extension) from the "images:" search path, which holds the embedded
// ":/images" folder: an SVG is rendered for high-density screens, a PNG is taken as it is. Null when
// there is none. Never cached: the accessors above keep what this returns.
QPixmap load(const QString& name);

// One accessor's slot: empty at start, filled by the first load that finds the picture.
class Slot {
public:
    explicit Slot(QString name) : name_(std::move(name)) {}
    QPixmap get();

private:
    QString name_;
    QPixmap picture_;
};

// The icon's silhouette in `color`: every pixel takes the colour and keeps the icon's own
// transparency. Built at the device pixel size of `logicalSize` × `devicePixelRatio`.
QPixmap tinted(const QPixmap& icon, const QColor& color, const QSize& logicalSize, qreal devicePixelRatio);
// Draws the tinted icon stretched into `target`, at the painter's device pixel density.
void drawTinted(QPainter& g, const QPixmap& icon, const QColor& color, const QRect& target);
// Draws a picture as it is, stretched into `target`, scaled down smoothly at the painter's device
// pixel density (a plain drawPixmap of a large picture into a small box looks jagged).
void drawScaled(QPainter& g, const QPixmap& picture, const QRect& target);

}  // namespace Images
