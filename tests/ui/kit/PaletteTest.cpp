/*
 * Checks how the palette is derived from fixed base colours for each theme, and how readable the
 * results are. recolourForTheme is tested as a plain function of colour and theme, while the
 * Palette entries are process-wide values that change only when rebuildPalette runs. Tests that
 * switch themes therefore hold a KitThemeGuard and call useTheme before reading an entry. The
 * helpers above the tests supply the expected side: the base value of each entry, and a separate
 * copy of theme 3's colour rules.
 */
#include "ui/kit/KitThemeGuard.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace ombry::ui;

// The pointer refers to the live palette entry, so reading through it after a rebuild gives the
// current theme's colour, while base stays the colour expected in theme 0.
struct Entry
{
    const char* name;
    juce::Colour* colour;
    juce::uint32 base;
};

const std::vector<Entry>& paletteEntries()
{
    static const std::vector<Entry> entries = {
        {"text", &Palette::text, 0xfff4f1ea},
        {"textSoft", &Palette::textSoft, 0xffd6d2c8},
        {"textMuted", &Palette::textMuted, 0xffa5a299},
        {"textOn", &Palette::textOn, 0xff17181a},
        {"accent", &Palette::accent, 0xffffc75a},
        {"accentSoft", &Palette::accentSoft, 0xffffb07a},
        {"menuHighlight", &Palette::menuHighlight, 0xff5a4a26},
        {"windowBackground", &Palette::windowBackground, 0xff1f2023},
        {"control", &Palette::control, 0xff3a3b40},
        {"controlActive", &Palette::controlActive, 0xff55565c},
        {"outline", &Palette::outline, 0xff4a4b51},
        {"well", &Palette::well, 0xff0b0c0e},
        {"alertBackground", &Palette::alertBackground, 0xff1a1b1e},
        {"recordRed", &Palette::recordRed, 0xffff4b3e},
        {"knobIndicator", &Palette::knobIndicator, 0xffc8352b},
        {"cardTop", &Palette::cardTop, 0xffdedcd6},
        {"cardBottom", &Palette::cardBottom, 0xffb4b2ac},
        {"cardText", &Palette::cardText, 0xff17181a},
        {"cardTextDim", &Palette::cardTextDim, 0xff3c3c3e},
    };
    return entries;
}

// The class decides which formula recolours a colour. The edges test below pins the limits: grey
// is saturation under 0.22 or brightness of at most 15/255, and the others are told apart by hue,
// with saturation also counting for red.
enum class Kind
{
    greyBright,
    greyDark,
    red,
    orange,
    other
};

// What Ember makes of each class; the one theme whose five results all differ.
juce::Colour emberOf(Kind kind, juce::Colour c)
{
    float h = 0, s = 0, v = 0;
    c.getHSB(h, s, v);
    switch (kind)
    {
    case Kind::greyBright:
        // Greys get a fixed warm hue and saturation, so only their brightness survives.
        return hsbColour(0.07f, 0.14f, v, 1.0f);
    case Kind::greyDark:
        // Dark greys are also dimmed: 0xff3a3b40 has brightness 64/255 = 0.251 and comes out at
        // about 0.213.
        return hsbColour(0.055f, 0.38f, 0.85f * v, 1.0f);
    case Kind::red:
        // Saturation and brightness have lower limits, so a dull red still glows: 0xffff4b3e has
        // saturation 0.757, which rises to 0.8, while its full brightness stays.
        return hsbColour(0.065f, std::max(s, 0.8f), std::max(0.62f, v), 1.0f);
    case Kind::orange:
        // For 0xff863722 both limits apply: saturation 0.746 becomes 0.78 and brightness 0.525
        // becomes 0.6.
        return hsbColour(0.065f, std::max(s, 0.78f), std::max(0.6f, v), 1.0f);
    case Kind::other:
        break;
    }
    // Other hues are drawn towards 0.05, keeping 35% of their distance: green at 0.333 lands at
    // 0.283 * 0.35 + 0.05 = 0.149. The result is opaque here as in the cases above, so this helper
    // suits only opaque input.
    return hsbColour((h - 0.05f) * 0.35f + 0.05f, 0.75f * s, v, 1.0f);
}
} // namespace

TEST(Palette, ThemeZeroChangesNoColour)
{
    KitThemeGuard guard;
    std::vector<juce::uint32> colours(accentColours.begin(), accentColours.end());
    for (const auto& entry : paletteEntries())
        colours.push_back(entry.base);
    // These add colours outside the palette, two of them not opaque, to show that theme 0 returns
    // its input bit for bit. A theme of -1 must do the same.
    colours.insert(colours.end(), {0x00000000, 0x80ff0000, 0xff123456, 0xffffffff});

    for (auto argb : colours)
    {
        EXPECT_EQ(recolourForTheme(juce::Colour(argb), 0).getARGB(), argb);
        EXPECT_EQ(recolourForTheme(juce::Colour(argb), -1).getARGB(), argb);
    }

    KitThemeGuard::useTheme(0);
    for (const auto& entry : paletteEntries())
        EXPECT_EQ(entry.colour->getARGB(), entry.base) << entry.name;
    for (int i = 0; i < numAccentColours; ++i)
        EXPECT_EQ(accentColour(i).getARGB(), accentColours[static_cast<size_t>(i)]);
}

TEST(Palette, ThemesOneToFourSetTheirFixedEntries)
{
    struct Case
    {
        int theme;
        juce::Colour* entry;
        juce::uint32 expected;
    };
    // A fixed entry replaces the recoloured base. Theme 2's four card rows equal the base colours,
    // so they prove that its cards stay as they are in theme 0.
    const std::vector<Case> cases = {
        {1, &Palette::accent, 0xff3dff88},        {2, &Palette::accent, 0xffe0362b},
        {3, &Palette::accent, 0xffff7a2e},        {4, &Palette::accent, 0xffe4b85c},
        {1, &Palette::menuHighlight, 0xff0f4a26}, {2, &Palette::menuHighlight, 0xfff2c9c4},
        {3, &Palette::menuHighlight, 0xff5a2a12}, {4, &Palette::menuHighlight, 0xff4a3816},
        {4, &Palette::knobIndicator, 0xffb8862e}, {1, &Palette::cardTop, 0xff10221a},
        {2, &Palette::cardTop, 0xffdedcd6},       {3, &Palette::cardTop, 0xff241811},
        {4, &Palette::cardTop, 0xffeef0f3},       {1, &Palette::cardBottom, 0xff07110b},
        {2, &Palette::cardBottom, 0xffb4b2ac},    {3, &Palette::cardBottom, 0xff130d0a},
        {4, &Palette::cardBottom, 0xffaeb1b8},    {1, &Palette::cardText, 0xffb9ffcf},
        {2, &Palette::cardText, 0xff17181a},      {3, &Palette::cardText, 0xffffe7d6},
        {4, &Palette::cardText, 0xff131417},      {1, &Palette::cardTextDim, 0xff6fd99a},
        {2, &Palette::cardTextDim, 0xff3c3c3e},   {3, &Palette::cardTextDim, 0xffc9a48c},
        {4, &Palette::cardTextDim, 0xff3a3c42},
    };
    KitThemeGuard guard;
    for (const auto& c : cases)
    {
        KitThemeGuard::useTheme(c.theme);
        EXPECT_EQ(c.entry->getARGB(), c.expected) << "theme " << c.theme;
    }

    // Entries without a fixed value are their base recoloured, e.g. the knob marks outside Prestige.
    for (int theme = 1; theme <= 3; ++theme)
    {
        KitThemeGuard::useTheme(theme);
        EXPECT_EQ(Palette::knobIndicator, recolourForTheme(juce::Colour(0xffc8352b), theme));
        EXPECT_EQ(Palette::text, recolourForTheme(juce::Colour(0xfff4f1ea), theme));
    }
}

TEST(Palette, ColoursAreClassifiedAtTheExactEdges)
{
    struct Case
    {
        const char* what;
        juce::uint32 argb;
        Kind kind;
    };
    // Each pair of rows sits on either side of one limit. 0xffc3fac3 has saturation (250 - 195) /
    // 250 = 0.22 and is no longer grey; one step on two channels gives 54 / 250 = 0.216, which is.
    // Reds wrap round the hue circle: 0xffff508f works out at -0.06, that is 0.94, and the limit
    // itself is left out of red.
    const std::vector<Case> cases = {
        {"saturation exactly 0.22 is not grey", 0xffc3fac3, Kind::other},
        {"saturation 0.216 is grey", 0xffc4fac4, Kind::greyBright},
        {"brightness 15/255 is grey", 0xff0f0000, Kind::greyDark},
        {"brightness 16/255 is a colour", 0xff100000, Kind::red},
        {"hue just below 0.035 is red", 0xfff2633d, Kind::red},
        {"hue from 0.035 on is orange", 0xff863722, Kind::orange},
        {"hue just below 0.19 is orange", 0xffd7f231, Kind::orange},
        {"hue from 0.19 on is other", 0xff707e1a, Kind::other},
        {"hue exactly 0.94 is not red", 0xffff508f, Kind::other},
        {"a red at saturation 0.447 is not red", 0xffff8d8d, Kind::other},
        {"a saturated red is red", 0xffff4b3e, Kind::red},
        {"a dark grey", 0xff3a3b40, Kind::greyDark},
        {"a light grey", 0xfff4f1ea, Kind::greyBright},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recolourForTheme(juce::Colour(c.argb), 3), emberOf(c.kind, juce::Colour(c.argb))) << c.what;
}

TEST(Palette, AluKeepsSaturatedRedsWherePhosphorTurnsThemGreen)
{
    const juce::Colour red(0xffff4b3e);
    EXPECT_EQ(recolourForTheme(red, 2), red);
    // The hue moves from about 0.011 to green. The tolerance is needed because a colour keeps
    // 8-bit channels, so its hue read back is rounded.
    EXPECT_NEAR(recolourForTheme(red, 1).getHue(), 0.4f, 0.005f);

    // Alpha survives every theme.
    for (int theme = 1; theme <= 4; ++theme)
        EXPECT_EQ(recolourForTheme(juce::Colour(0x80ff4b3e), theme).getAlpha(), 0x80) << theme;
}

TEST(Palette, AccentIndexIsClampedAndThemed)
{
    KitThemeGuard guard;
    KitThemeGuard::useTheme(3);
    // Indices outside 0 to 16 take the nearest end: -3 gives entry 0 and 40 gives entry 16. A
    // theme other than 0 is used so that the check also covers the recolouring.
    const std::vector<std::pair<int, size_t>> cases = {{-3, 0}, {0, 0}, {7, 7}, {16, 16}, {40, 16}};
    for (const auto& [index, entry] : cases)
        EXPECT_EQ(accentColour(index), recolourForTheme(juce::Colour(accentColours[entry]), 3)) << index;
}

TEST(Palette, RebuildingTwiceGivesTheSamePalette)
{
    KitThemeGuard guard;
    for (int theme = 0; theme < numThemes; ++theme)
    {
        KitThemeGuard::useTheme(theme);
        std::vector<juce::uint32> first;
        for (const auto& entry : paletteEntries())
            first.push_back(entry.colour->getARGB());

        // A rebuild must start from the base colours, not from the current palette. Otherwise
        // theme 3 would dim a dark grey again on each call, from 0.251 to 0.213 and then to 0.181.
        rebuildPalette();
        for (size_t i = 0; i < first.size(); ++i)
            EXPECT_EQ(paletteEntries()[i].colour->getARGB(), first[i])
                << "theme " << theme << " " << paletteEntries()[i].name;
    }
}

TEST(Palette, ThemingSwitchedOffDrawsTheBaseLook)
{
    KitThemeGuard guard;
    KitThemeGuard::useTheme(1);
    // Only the switch changes, with no rebuild: themed and effectiveTheme have to look at it when
    // called, although the stored theme index is still 1.
    ombry::ui::themingEnabled = false;
    EXPECT_EQ(themed(juce::Colour(0xffff4b3e)).getARGB(), 0xffff4b3eu);
    EXPECT_EQ(effectiveTheme(), 0);
}

TEST(Palette, ContrastIsMeasuredAsPeopleReadIt)
{
    // The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance, so white on black
    // gives 1.05 / 0.05 = 21, the highest possible, and equal colours give 1.
    EXPECT_NEAR(contrastRatio(classicColours::black, classicColours::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(juce::Colour(0xff808080), juce::Colour(0xff808080)), 1.0, 1e-9);
    // The base theme's amber on the steel of a card: the text that vanished under the mouse.
    EXPECT_NEAR(contrastRatio(juce::Colour(0xffffc75a), juce::Colour(0xffc6c5bf)), 1.12, 0.01);
}

TEST(Palette, HoverTextOnACardReadsInEveryTheme)
{
    KitThemeGuard guard;
    for (int theme = 0; theme < numThemes; ++theme)
    {
        SCOPED_TRACE("theme " + std::to_string(theme));
        KitThemeGuard::useTheme(theme);
        const auto hover = cardHoverText();
        // "MORE ›" and "Click a window to see all its settings." light up on the card's face,
        // from the top of its gradient to the bottom, also under the shade of a titled box.
        for (const auto face : {Palette::cardTop, Palette::cardBottom,
                                Palette::cardBottom.interpolatedWith(classicColours::black, 18.0f / 255.0f)})
            EXPECT_GE(contrastRatio(hover, face), 3.0) << face.toDisplayString(true);
        EXPECT_NE(hover, Palette::cardTextDim) << "the hover state still shows";

        // The accent is kept only if it reads at both ends of the gradient. Theme 1's green on its
        // dark card top reaches about 12.5 and stays, while theme 0's amber on the light card top
        // gets only about 1.13, so a tone of it has to be used.
        const bool accentReads = contrastRatio(Palette::accent, Palette::cardTop) >= 3.0 &&
                                 contrastRatio(Palette::accent, Palette::cardBottom) >= 3.0;
        if (accentReads)
        {
            EXPECT_EQ(hover, Palette::accent);
        }
        else
        {
            // The hue may drift slightly from rounding, but a neutral or unrelated colour that
            // merely reads well would fail.
            EXPECT_NEAR(hover.getHue(), Palette::accent.getHue(), 0.02f) << "a tone of the accent";
        }
    }
}

TEST(Palette, ReadableToneTurnsLighterOnDarkBackgrounds)
{
    const auto dark = juce::Colour(0xff202020);
    // The brown starts at a contrast of about 1.28 on this grey. Even pure black would reach only
    // about 1.29, so darkening cannot get to 3.0 and the tone has to turn lighter.
    const auto tone = readableTone(juce::Colour(0xff403010), {dark});
    EXPECT_GE(contrastRatio(tone, dark), 3.0);
    EXPECT_GT(tone.getBrightness(), juce::Colour(0xff403010).getBrightness());
    EXPECT_EQ(readableTone(classicColours::white, {dark}), classicColours::white) << "kept when it reads";
}
