/*
 * Checks the colour table: twenty-one named colours, each packed as a 24-bit RGB value with a
 * transparency byte above it. The tests also cover conversion to and from QColor, splitting into
 * components, the light/dark switch of the five theme colours, and the CSS text made from a
 * colour. kPalette and kThemes restate the expected start values, and the fixture's TearDown puts
 * the dark set back after each test.
 */
#include <gtest/gtest.h>

#include "ui/Extensions.h"
#include "ui/GlobalColor.h"

namespace {

// One expected entry: the name as looked up, the low 24 bits, the transparency byte, and whether
// setColor swaps it.
struct PaletteEntry {
    const char* name;
    quint32 rgb;
    int transparency;
    bool theme;
};

// The palette as the console starts with it.
const PaletteEntry kPalette[] = {
    {"background_dark", 0x25282D, 0, true},  {"background_mid", 0x2C3036, 0, true},
    {"background_light", 0x3C424A, 0, true}, {"text_primary", 0xD0D0D0, 0, true},
    {"text_secondary", 0xABABAB, 0, true},   {"line_separation", 0xD3D3D3, 0xCC, false},
    {"blue", 0x2980B9, 0, false},            {"blue_over", 0x3498DB, 0, false},
    {"green", 0x27AE60, 0, false},           {"green_over", 0x2ECC71, 0, false},
    {"jaune", 0xF39C12, 0, false},           {"jaune_over", 0xF1C40F, 0, false},
    {"midnightblue", 0x2C3E50, 0, false},    {"orange", 0xD35400, 0, false},
    {"orange_over", 0xE67E22, 0, false},     {"red", 0xC0392B, 0, false},
    {"red_over", 0xE74C3C, 0, false},        {"silver", 0xBDC3C7, 0, false},
    {"turquoise", 0x16A085, 0, false},       {"violet", 0x8E44AD, 0, false},
    {"violet_over", 0x9B59B6, 0, false},
};

struct ThemeEntry {
    const char* name;
    quint32 dark;
    quint32 light;
};
const ThemeEntry kThemes[] = {
    {"background_dark", 0x25282D, 0xC3BDB5}, {"background_mid", 0x2C3036, 0xD3CFC9},
    {"background_light", 0x3C424A, 0xDAD7D2}, {"text_primary", 0xD0D0D0, 0x111111},
    {"text_secondary", 0xABABAB, 0x000000},
};

class Palette : public ::testing::Test {
protected:
    // setColor changes values that every later lookup reads, so each test ends on the dark set
    // (true).
    void TearDown() override { GlobalColor::setColor(true); }
};

TEST_F(Palette, HoldsTheTwentyOneColoursWithTheirTransparency) {
    ASSERT_EQ(GlobalColor::names().size(), 21);
    for (const PaletteEntry& e : kPalette) {
        SCOPED_TRACE(e.name);
        const auto v = GlobalColor::value(QString::fromLatin1(e.name));
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(*v & 0xFFFFFF, e.rgb);
        // The transparency byte is bits 24 to 31; line_separation stores 0xCC there.
        EXPECT_EQ(GlobalColor::transparencyOf(*v), e.transparency);
        // Qt's alpha is the inverse of the transparency byte.
        const QColor c = GlobalColor::color(*v);
        EXPECT_EQ(c.alpha(), 255 - e.transparency);
        EXPECT_EQ(c.rgb() & 0xFFFFFF, e.rgb);
        // fromQColor must give back the same packed value, transparency byte included.
        EXPECT_EQ(GlobalColor::fromQColor(c), *v);
        EXPECT_EQ(GlobalColor::color(QString::fromLatin1(e.name)), c);
    }
    // An unknown name gives no value and an invalid QColor, not black.
    EXPECT_FALSE(GlobalColor::value(QStringLiteral("mauve")).has_value());
    EXPECT_FALSE(GlobalColor::color(QStringLiteral("mauve")).isValid());
}

TEST_F(Palette, SplitsIntoTheTableComponents) {
    // orange_over 0xE67E22 splits into 0xE6 = 230, 0x7E = 126 and 0x22 = 34.
    EXPECT_EQ(GlobalColor::redOf(GlobalColor::orange_over), 230);
    EXPECT_EQ(GlobalColor::greenOf(GlobalColor::orange_over), 126);
    EXPECT_EQ(GlobalColor::blueOf(GlobalColor::orange_over), 34);
    // Transparency 0xCC gives alpha 255 - 204 = 51 = 0x33.
    EXPECT_EQ(GlobalColor::color(GlobalColor::line_separation).alpha(), 0x33);  // 20 % opaque
}

TEST_F(Palette, SetColorSwitchesOnlyTheFiveThemeColours) {
    // Switching back and forth twice shows that each call sets the values outright rather than
    // toggling them.
    for (bool dark : {false, true, false, true}) {
        GlobalColor::setColor(dark);
        for (const ThemeEntry& t : kThemes) {
            SCOPED_TRACE(std::string(t.name) + (dark ? " dark" : " light"));
            const quint32 v = *GlobalColor::value(QString::fromLatin1(t.name));
            EXPECT_EQ(v, dark ? t.dark : t.light);  // opaque in both sets
        }
        for (const PaletteEntry& e : kPalette) {
            if (e.theme) continue;
            SCOPED_TRACE(e.name);
            // Colours outside the theme keep their start value, with the transparency byte at bits
            // 24 to 31.
            EXPECT_EQ(*GlobalColor::value(QString::fromLatin1(e.name)),
                      e.rgb | (quint32(e.transparency) << 24));
        }
    }
    EXPECT_EQ(GlobalColor::background_dark, 0x25282Du);
    EXPECT_EQ(GlobalColor::text_secondary, 0xABABABu);
}

TEST(CssColour, IsRgbaWithAFixedAlpha) {
    const struct {
        quint32 color;
        const char* css;
    } cases[] = {
        {GlobalColor::orange_over, "rgba(230,126,34,0.6)"},
        {0x000000, "rgba(0,0,0,0.6)"},
        {0xFFFFFF, "rgba(255,255,255,0.6)"},
        {0x7F0A0B0C, "rgba(10,11,12,0.6)"},  // the transparency byte is not looked at
        {GlobalColor::line_separation, "rgba(211,211,211,0.6)"},
    };
    // GT_GetRGBA writes the three components in decimal with 0.6 alpha in every case here;
    // 0x7F0A0B0C shows the top byte is dropped.
    for (const auto& c : cases) EXPECT_EQ(Extensions::GT_GetRGBA(c.color), QString::fromLatin1(c.css));
}

}  // namespace
