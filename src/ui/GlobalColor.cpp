/*
 * Holds the conversions between the palette's 32-bit colour values and QColor, the theme switch,
 * and a lookup of palette colours by name. setColor rewrites the five theme variables, and the
 * name table points at those variables instead of holding copies, so names(), value() and
 * color(name) report the current theme. color(Color) and fromQColor each turn the transparency
 * byte into Qt's alpha or back.
 */
#include "ui/GlobalColor.h"

#include <QHash>

namespace GlobalColor {

// The dark branch repeats the header's start-up values, so setColor(true) restores the start-up
// theme.
void setColor(bool dark) {
    if (dark) {
        background_dark = 0x25282D;
        background_mid = 0x2C3036;
        background_light = 0x3C424A;
        text_primary = 0xD0D0D0;
        text_secondary = 0xABABAB;
    } else {
        background_dark = 0xC3BDB5;
        background_mid = 0xD3CFC9;
        background_light = 0xDAD7D2;
        text_primary = 0x111111;
        text_secondary = 0x000000;
    }
}

QColor color(Color value) {
    // Example: 0x80FF0000 gives red 255, green 0, blue 0 and transparency 128, so alpha 127; a
    // value with a zero top byte is fully opaque.
    return QColor(redOf(value), greenOf(value), blueOf(value), 255 - transparencyOf(value));
}

Color fromQColor(const QColor& c) {
    // toRgb first, so a QColor held in another colour model still yields red, green and blue
    // components; alpha 255 becomes transparency 0.
    const QColor rgb = c.toRgb();
    return (Color(255 - rgb.alpha()) << 24) | (Color(rgb.red()) << 16) | (Color(rgb.green()) << 8) |
           Color(rgb.blue());
}

namespace {
// Where each name's current value lives; the theme entries are read through their variables so a
// later setColor shows.
struct Entry {
    const char* name;
    const Color* value;
};
// This order is the order names() reports; value() finds a name only if it has an entry here.
const Entry kEntries[] = {
    {"background_dark", &background_dark}, {"background_mid", &background_mid},
    {"background_light", &background_light}, {"text_primary", &text_primary},
    {"text_secondary", &text_secondary}, {"line_separation", &line_separation},
    {"blue", &blue}, {"blue_over", &blue_over}, {"green", &green}, {"green_over", &green_over},
    {"jaune", &jaune}, {"jaune_over", &jaune_over}, {"midnightblue", &midnightblue},
    {"orange", &orange}, {"orange_over", &orange_over}, {"red", &red}, {"red_over", &red_over},
    {"silver", &silver}, {"turquoise", &turquoise}, {"violet", &violet}, {"violet_over", &violet_over},
};
}  // namespace

const QStringList& names() {
    // Built once on the first call from kEntries; later calls return the same list.
    static const QStringList list = [] {
        QStringList l;
        for (const Entry& e : kEntries) l << QString::fromLatin1(e.name);
        return l;
    }();
    return list;
}

std::optional<Color> value(const QString& name) {
    // Case-sensitive linear search; the pointer is read at call time, so a theme entry gives its
    // value after the latest setColor.
    for (const Entry& e : kEntries)
        if (name == QLatin1String(e.name)) return *e.value;
    return std::nullopt;
}

QColor color(const QString& name) {
    const auto v = value(name);
    // An unknown name gives a default-constructed QColor, which isValid() reports as invalid.
    return v ? color(*v) : QColor();
}

}  // namespace GlobalColor
