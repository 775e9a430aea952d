#pragma once
#include <QColor>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

// The console's palette. A colour value is 32 bits: blue in bits 0-7, green 8-15, red 16-23 and a
// transparency byte in bits 24-31 (0 opaque, 255 invisible) - the inverse of Qt's alpha, so convert
// with color() before handing a value to Qt.
namespace GlobalColor {

using Color = quint32;

// Theme colours: rewritten by setColor. Read and written on the main thread only.
inline Color background_dark = 0x25282D;
inline Color background_mid = 0x2C3036;
inline Color background_light = 0x3C424A;
inline Color text_primary = 0xD0D0D0;
inline Color text_secondary = 0xABABAB;

// Fixed colours.
inline constexpr Color line_separation = 0xCCD3D3D3;  // 80 % transparent
inline constexpr Color blue = 0x2980B9;
inline constexpr Color blue_over = 0x3498DB;
inline constexpr Color green = 0x27AE60;
inline constexpr Color green_over = 0x2ECC71;
inline constexpr Color jaune = 0xF39C12;
inline constexpr Color jaune_over = 0xF1C40F;
inline constexpr Color midnightblue = 0x2C3E50;
inline constexpr Color orange = 0xD35400;
inline constexpr Color orange_over = 0xE67E22;
inline constexpr Color red = 0xC0392B;
inline constexpr Color red_over = 0xE74C3C;
inline constexpr Color silver = 0xBDC3C7;
inline constexpr Color turquoise = 0x16A085;
inline constexpr Color violet = 0x8E44AD;
inline constexpr Color violet_over = 0x9B59B6;

// True: the dark theme set (the start-up values); False: the light set. Repaints nothing.
void setColor(bool dark);

// A colour value as a QColor, its transparency byte turned into Qt's alpha.
QColor color(Color value);
// The colour value of a QColor, its alpha turned into a transparency byte.
Color fromQColor(const QColor& c);
// Components of a colour value, each 0-255.
constexpr int redOf(Color v) { return int((v >> 16) & 0xFF); }
constexpr int greenOf(Color v) { return int((v >> 8) & 0xFF); }
constexpr int blueOf(Color v) { return int(v & 0xFF); }
constexpr int transparencyOf(Color v) { return int((v >> 24) & 0xFF); }

// The 21 palette names, in the palette's order.
const QStringList& names();
// The current value of a palette colour by its name; nothing for an unknown name.
std::optional<Color> value(const QString& name);
// The current colour of a palette name as a QColor; an invalid QColor for an unknown name.
QColor color(const QString& name);

}  // namespace GlobalColor
