/*
 * Derives every kit colour from one set of base colours and the theme in force. A colour is read
 * as hue, saturation and brightness, sorted into a coarse class, then moved by that theme's own
 * rule; theme 0 returns it untouched. rebuildPalette() runs the named palette through this and
 * then applies the per-theme exceptions of its table, so it has to run again after the theme
 * changes, while accentColour() and themed() recolour at each call. The contrast functions at the
 * end work on the finished colours and pick a tone that can be read on given backgrounds.
 */
#include "ui/kit/Themes.h"

#include <algorithm>
#include <cmath>

namespace ombry::ui
{
// Negative means not read yet; effectiveTheme() then fills it from the settings.
int cachedThemeIndex = -1;
int paletteGeneration = 0;

namespace
{
// Marks a per-theme cell that puts the base value back instead of recolouring it.
constexpr juce::uint32 keepBase = 0x00000001;
// Marks a per-theme cell that keeps the recoloured base value.
constexpr juce::uint32 recoloured = 0;

// A row written with {} has four zeros in `fixed`, which is the recoloured marker, so such an
// entry simply follows the theme's rule.
struct PaletteRow
{
    juce::Colour* entry;
    juce::uint32 base;
    std::array<juce::uint32, 4> fixed; // themes 1..4
};

// Every palette entry with its base value and, per theme 1..4, a fixed value, keepBase or recoloured.
const PaletteRow paletteRows[] = {
    {&Palette::text, 0xfff4f1ea, {}},
    {&Palette::textSoft, 0xffd6d2c8, {}},
    {&Palette::textMuted, 0xffa5a299, {}},
    {&Palette::textOn, 0xff17181a, {}},
    {&Palette::accent, 0xffffc75a, {0xff3dff88, 0xffe0362b, 0xffff7a2e, 0xffe4b85c}},
    {&Palette::accentSoft, 0xffffb07a, {}},
    {&Palette::menuHighlight, 0xff5a4a26, {0xff0f4a26, 0xfff2c9c4, 0xff5a2a12, 0xff4a3816}},
    {&Palette::windowBackground, 0xff1f2023, {}},
    {&Palette::control, 0xff3a3b40, {}},
    {&Palette::controlActive, 0xff55565c, {}},
    {&Palette::outline, 0xff4a4b51, {}},
    {&Palette::well, 0xff0b0c0e, {}},
    {&Palette::alertBackground, 0xff1a1b1e, {}},
    {&Palette::recordRed, 0xffff4b3e, {}},
    {&Palette::knobIndicator, 0xffc8352b, {recoloured, recoloured, recoloured, 0xffb8862e}},
    {&Palette::cardTop, 0xffdedcd6, {0xff10221a, keepBase, 0xff241811, 0xffeef0f3}},
    {&Palette::cardBottom, 0xffb4b2ac, {0xff07110b, keepBase, 0xff130d0a, 0xffaeb1b8}},
    {&Palette::cardText, 0xff17181a, {0xffb9ffcf, keepBase, 0xffffe7d6, 0xff131417}},
    {&Palette::cardTextDim, 0xff3c3c3e, {0xff6fd99a, keepBase, 0xffc9a48c, 0xff3a3c42}},
};

// How a theme rule treats a colour; greys carry surfaces and text, so they get rules of their own.
enum class ColourClass
{
    grey,
    red,
    orange,
    other
};

// Takes h, s and v in 0..1. The order matters: pale or nearly black colours leave first, since
// their hue means little. Red wraps around hue 0. A weak red, such as h 0.01 with s 0.3, is
// neither red nor orange and ends as other.
ColourClass classify(float h, float s, float v)
{
    if (s < 0.22f || v < 0.06f)
        return ColourClass::grey;
    if ((h < 0.035f || h > 0.94f) && s > 0.45f)
        return ColourClass::red;
    if (h >= 0.035f && h < 0.19f)
        return ColourClass::orange;
    return ColourClass::other;
}

struct Hsb
{
    float h, s, v;
};

// Pulls everything towards green while keeping light and dark apart. Reds and oranges get a floor
// on saturation and brightness so that they still stand out.
Hsb phosphor(ColourClass kind, Hsb c, bool bright)
{
    switch (kind)
    {
    case ColourClass::grey:
        return bright ? Hsb{0.39f, 0.3f, c.v} : Hsb{0.39f, 0.55f, 0.62f * c.v};
    case ColourClass::red:
        return {0.4f, std::max(0.85f * c.s, 0.6f), std::max(0.6f, c.v)};
    case ColourClass::orange:
        return {0.4f, std::max(0.85f * c.s, 0.55f), std::max(0.55f, c.v)};
    case ColourClass::other:
        break;
    }
    // Squeezes the whole hue circle into 0.31..0.41, so different hues stay slightly different
    // greens: 0 gives 0.31, 1 gives 0.41.
    return {(c.h - 0.5f) * 0.1f + 0.36f, 0.55f * c.s, bright ? c.v : 0.7f * c.v};
}

Hsb alu(ColourClass kind, Hsb c)
{
    switch (kind)
    {
    case ColourClass::grey:
        // Inverts brightness, because this theme puts dark text on light surfaces: the base text
        // at v 0.96 becomes about 0.15, the window background at 0.14 about 0.84.
        return {0.6f, 0.04f, 0.95f - 0.84f * c.v};
    case ColourClass::red:
        return c;
    case ColourClass::orange:
        // Strong oranges turn red: accentSoft (v 1, s 0.52) becomes s 0.72, v 0.86. Dim ones
        // become pale tints, lighter the darker they were.
        return c.v > 0.55f ? Hsb{0.005f, std::max(c.s, 0.72f), 0.86f} : Hsb{0.005f, 0.45f * c.s, 0.95f - 0.6f * c.v};
    case ColourClass::other:
        break;
    }
    // Same inversion for the remaining hues: v 1 falls to 0.62, v 0.2 rises to 0.80.
    return c.v > 0.55f ? Hsb{c.h, std::min(1.2f * c.s, 1.0f), 0.62f * c.v} : Hsb{c.h, 0.4f * c.s, 0.95f - 0.75f * c.v};
}

Hsb ember(ColourClass kind, Hsb c, bool bright)
{
    switch (kind)
    {
    case ColourClass::grey:
        return bright ? Hsb{0.07f, 0.14f, c.v} : Hsb{0.055f, 0.38f, 0.85f * c.v};
    case ColourClass::red:
        return {0.065f, std::max(c.s, 0.8f), std::max(0.62f, c.v)};
    case ColourClass::orange:
        return {0.065f, std::max(c.s, 0.78f), std::max(0.6f, c.v)};
    case ColourClass::other:
        break;
    }
    // Keeps about a third of the distance from hue 0.05, so a blue at 0.6 lands near 0.24.
    return {(c.h - 0.05f) * 0.35f + 0.05f, 0.75f * c.s, c.v};
}

Hsb prestige(ColourClass kind, Hsb c, bool bright)
{
    switch (kind)
    {
    case ColourClass::grey:
        return bright ? Hsb{0.6f, 0.05f, std::min(1.03f * c.v, 1.0f)} : Hsb{0.63f, 0.1f, 0.8f * c.v};
    case ColourClass::red:
        return {0.1f, std::max(0.9f * c.s, 0.78f), std::max(0.72f, 0.92f * c.v)};
    case ColourClass::orange:
        return c.v > 0.55f ? Hsb{0.118f, std::max(0.85f * c.s, 0.58f), std::max(0.84f, c.v)}
                           : Hsb{0.11f, 0.8f * c.s, 0.9f * c.v};
    case ColourClass::other:
        break;
    }
    return {c.h, 0.75f * c.s, c.v};
}
} // namespace

namespace Palette
{
juce::Colour text{0xfff4f1ea};
juce::Colour textSoft{0xffd6d2c8};
juce::Colour textMuted{0xffa5a299};
juce::Colour textOn{0xff17181a};
juce::Colour accent{0xffffc75a};
juce::Colour accentSoft{0xffffb07a};
juce::Colour menuHighlight{0xff5a4a26};
juce::Colour windowBackground{0xff1f2023};
juce::Colour control{0xff3a3b40};
juce::Colour controlActive{0xff55565c};
juce::Colour outline{0xff4a4b51};
juce::Colour well{0xff0b0c0e};
juce::Colour alertBackground{0xff1a1b1e};
juce::Colour recordRed{0xffff4b3e};
juce::Colour knobIndicator{0xffc8352b};
juce::Colour cardTop{0xffdedcd6};
juce::Colour cardBottom{0xffb4b2ac};
juce::Colour cardText{0xff17181a};
juce::Colour cardTextDim{0xff3c3c3e};
} // namespace Palette

const std::array<juce::uint32, numAccentColours> accentColours = {
    0xff8fd3c8, 0xff7cc4ff, 0xffb3a6ff, 0xffff9fb2, 0xffe6b0ff, 0xffa8e6a1, 0xff8fe0e0, 0xffffb07a, 0xffffd27a,
    0xfff6e6c4, 0xffff8ad8, 0xff9fb4ff, 0xffff7a66, 0xffc9ef8a, 0xff7ae0c0, 0xffd8c08a, 0xffff8f5a,
};

// Indexed by theme number, in the same order as themeDescriptions and the cases in
// recolourForTheme().
const std::array<Txt, numThemes> themeNames = {{
    {"Quarn (base)", "Quarn (de base)"},
    {"Phosphor", "Phosphore"},
    {"Alu", "Alu"},
    {"Ember", "Braise"},
    {"Prestige", "Prestige"},
}};

// Accented letters are UTF-8 bytes. The literals are split after them because a following letter
// such as "c" or "a" would be read as another hex digit of the escape.
const std::array<Txt, numThemes> themeDescriptions = {{
    {"steel and amber", "acier et ambre"},
    {"black screen, green", "\xc3\xa9"
                            "cran noir, vert"},
    {"silver faceplate, red", "fa\xc3\xa7"
                              "ade argent, rouge"},
    {"warm black, orange", "noir chaud, orange"},
    {"gold and silver", "or et argent"},
}};

// themeIndex() parses the settings file on every call, so its result is kept; painting code can
// call this freely. With theming disabled the answer is 0 whatever the user chose.
int effectiveTheme()
{
    if (cachedThemeIndex < 0)
        cachedThemeIndex = themeIndex();
    return themingEnabled ? cachedThemeIndex : 0;
}

juce::Colour hsbColour(float hue, float saturation, float brightness, float alpha)
{
    // Hue is circular and wraps (1.02 becomes 0.02, -0.01 becomes 0.99); saturation and brightness
    // are clamped, so the theme rules may overshoot.
    return juce::Colour(hue - std::floor(hue), juce::jlimit(0.0f, 1.0f, saturation),
                        juce::jlimit(0.0f, 1.0f, brightness), alpha);
}

juce::Colour recolourForTheme(juce::Colour c, int theme)
{
    if (theme <= 0)
        return c;

    Hsb in{};
    c.getHSB(in.h, in.s, in.v);
    const auto kind = classify(in.h, in.s, in.v);
    // Alu keeps its reds exactly; a trip through HSB could move a channel by one step.
    if (theme == 2 && kind == ColourClass::red)
        return c;
    const bool bright = in.v >= 0.5f;

    Hsb out = in;
    switch (theme)
    {
    case 1:
        out = phosphor(kind, in, bright);
        break;
    case 2:
        out = alu(kind, in);
        break;
    case 3:
        out = ember(kind, in, bright);
        break;
    default:
        out = prestige(kind, in, bright);
        break;
    }
    return hsbColour(out.h, out.s, out.v, c.getFloatAlpha());
}

juce::Colour themed(juce::Colour c)
{
    return recolourForTheme(c, effectiveTheme());
}

juce::Colour accentColour(int index)
{
    // An index outside the table takes the nearest end instead of reading past it.
    return themed(juce::Colour(accentColours[static_cast<size_t>(juce::jlimit(0, numAccentColours - 1, index))]));
}

void rebuildPalette()
{
    const int theme = effectiveTheme();
    for (const auto& row : paletteRows)
    {
        // Starts from the row's base, not from the entry's present value; otherwise repeated theme
        // changes would recolour an already recoloured colour.
        const juce::Colour base(row.base);
        *row.entry = recolourForTheme(base, theme);

        // Theme 0 is done, and would give index -1 below.
        if (theme < 1)
            continue;
        // Both markers have zero alpha, so they cannot be mistaken for an opaque fixed colour.
        const auto fixed = row.fixed[static_cast<size_t>(std::min(theme, 4) - 1)];
        if (fixed == keepBase)
            *row.entry = base;
        else if (fixed != recoloured)
            *row.entry = juce::Colour(fixed);
    }
}

// The WCAG contrast ratio, from 1 for equal luminance to 21 for black on white (1.05 / 0.05). The
// order of the arguments does not matter and alpha is ignored.
double contrastRatio(juce::Colour a, juce::Colour b)
{
    const auto luminance = [](juce::Colour c)
    {
        const auto channel = [](juce::uint8 v)
        {
            const double x = v / 255.0;
            return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.getRed()) + 0.7152 * channel(c.getGreen()) + 0.0722 * channel(c.getBlue());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Returns the preferred colour if it reaches `minimum` on every background, else the first step
// towards black or white that does, which stays closest to it. If none does, the result is plain
// black or white and may still fall short. Alpha is kept throughout.
juce::Colour readableTone(juce::Colour preferred, std::initializer_list<juce::Colour> backgrounds, double minimum)
{
    const auto worst = [&backgrounds](juce::Colour c)
    {
        // 21 is the highest possible ratio, so an empty list of backgrounds rejects nothing that a
        // real minimum would accept.
        double ratio = 21.0;
        for (const auto& b : backgrounds)
            ratio = std::min(ratio, contrastRatio(c, b));
        return ratio;
    };
    if (worst(preferred) >= minimum)
        return preferred;

    // Walk the brightness towards whichever end reads better on these backgrounds, keeping the
    // hue, so the tone still says "accent".
    const bool darken = worst(classicColours::black) >= worst(classicColours::white);
    float h = 0.0f, s = 0.0f, v = 0.0f;
    preferred.getHSB(h, s, v);
    constexpr int steps = 64;
    for (int i = 1; i <= steps; ++i)
    {
        // At step 16, f is 0.25: darkening takes v 0.8 to 0.6, while lightening takes it to 0.85
        // and cuts saturation by a quarter, since brightness alone would stop at a pure hue and
        // not reach white.
        const float f = static_cast<float>(i) / steps;
        const auto tone = darken ? juce::Colour(h, s, v * (1.0f - f), preferred.getFloatAlpha())
                                 : juce::Colour(h, s * (1.0f - f), v + (1.0f - v) * f, preferred.getFloatAlpha());
        if (worst(tone) >= minimum)
            return tone;
    }
    return (darken ? classicColours::black : classicColours::white).withAlpha(preferred.getFloatAlpha());
}

// The accent alone can vanish on a card: in the base theme its contrast with cardTop is only about
// 1.13. Reads the current palette, so call it after rebuildPalette() and again when the theme
// changes.
juce::Colour cardHoverText()
{
    // The card's gradient, and the same under the faint shade of a titled box.
    const auto shaded = [](juce::Colour c) { return c.interpolatedWith(classicColours::black, 18.0f / 255.0f); };
    return readableTone(Palette::accent,
                        {Palette::cardTop, Palette::cardBottom, shaded(Palette::cardTop), shaded(Palette::cardBottom)});
}
} // namespace ombry::ui
