/*
 * Paints card faces, edges, text and backdrops by stacking layers on the graphics context: a
 * gradient first, then tiled noise, then highlights and dark lines. The painters whose look varies
 * ask for the effective theme on each call, so a theme change shows at the next repaint. The noise
 * image is the one thing kept between calls. Drawn and measured letter-spaced text share the same
 * layout and ink-width helpers, so the two widths agree. Apart from drawThemeTexture, a painter
 * that sets a colour, fill or font leaves it set, and the caller must choose its own again.
 */
#include "ui/kit/Painting.h"

#include "ui/kit/Fonts.h"
#include "ui/kit/Themes.h"

#include <algorithm>
#include <cmath>

namespace ombry::ui
{
namespace
{
// Invalid until grainImage() fills it and again after releaseGrainImage(). No lock guards it, so
// it relies on the message-thread rule.
juce::Image grain;

juce::Colour whiteAt(float alpha)
{
    return classicColours::white.withAlpha(alpha);
}

juce::Colour blackAt(float alpha)
{
    return classicColours::black.withAlpha(alpha);
}

juce::Colour blackAlphaByte(juce::uint8 alpha)
{
    return classicColours::black.withAlpha(alpha);
}

juce::Image makeGrainImage()
{
    juce::Image image(juce::Image::ARGB, 1024, 128, true);
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    // Fixed seed: the pattern must be the same in every run and after every rebuild.
    juce::Random random(4242);

    for (int y = 0; y < image.getHeight(); ++y)
    {
        // One offset per row, within 0.4 either way, makes whole rows lighter or darker, which
        // gives the horizontal brushed look. The random draws must stay in this order, or the same
        // seed yields another pattern.
        const float rowOffset = (random.nextFloat() - 0.5f) * 0.8f;
        float run = 0.0f;
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // Each pixel keeps 94% of the previous one plus a step of at most 0.1, so the noise
            // drifts along the row instead of flickering. The run alone could approach 0.1 / 0.06,
            // about 1.67, hence the clamp below.
            run = (random.nextFloat() - 0.5f) * 0.2f + run * 0.94f;
            const float w = juce::jlimit(-1.0f, 1.0f, rowOffset + run);
            const auto colour = w > 0.0f ? classicColours::white : classicColours::black;
            // The sign picks white or black and the size sets the alpha, at most 0.16, so the
            // grain lightens or darkens whatever colour lies under it.
            pixels.setPixelColour(x, y, colour.withAlpha(std::abs(w) * 0.16f));
        }
    }
    return image;
}

float grainFactorForTheme(int theme)
{
    switch (theme)
    {
    case 1:
        return 0.75f;
    case 3:
        return 0.85f;
    case 4:
        return 0.8f;
    default:
        return 1.0f;
    }
}

void fillWithGrain(juce::Graphics& g, const juce::Path& path, float opacity)
{
    // Tiles are anchored at the context's origin, not at the path, so neighbouring shapes drawn in
    // one component share a continuous grain.
    g.setTiledImageFill(grainImage(), 0, 0, opacity);
    g.fillPath(path);
}

// Glyphs laid out at the origin, glyph i moved right by i * spacing.
juce::GlyphArrangement spacedGlyphs(const juce::Font& font, const juce::String& text, float spacing)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    // The first glyph stays put and the last one's own spacing adds no width: four glyphs 10 px
    // wide at spacing 2 span 46 px, not 48.
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        glyphs.getGlyph(i).moveBy(static_cast<float>(i) * spacing, 0.0f);
    return glyphs;
}

// The union of the visible glyphs' boxes; spaces carry an advance but no ink.
juce::Rectangle<float> inkBox(juce::GlyphArrangement& glyphs, const juce::Font& font)
{
    juce::Rectangle<float> box;
    bool any = false;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        auto& glyph = glyphs.getGlyph(i);
        const float width = glyph.getRight() - glyph.getLeft();
        const float height = font.getHeight();
        if (glyph.isWhitespace() || width <= 0.0f || height <= 0.0f)
            continue;
        // The box uses the glyph's advance width and the font's full ascent and height, not its
        // outline. Text with no visible glyph yields an empty box, so its width is 0.
        const juce::Rectangle<float> glyphBox(glyph.getLeft(), glyph.getBaselineY() - font.getAscent(), width, height);
        box = any ? box.getUnion(glyphBox) : glyphBox;
        any = true;
    }
    return box;
}

// The dark strip ends at y and the light one starts there, so the pair reads as a groove lit from
// above.
void drawEngravedLine(juce::Graphics& g, int width, float y)
{
    g.setColour(blackAt(0.8f));
    g.fillRect(juce::Rectangle<float>(0.0f, y - 1.5f, static_cast<float>(width), 1.5f));
    g.setColour(whiteAt(0.16f));
    g.fillRect(juce::Rectangle<float>(0.0f, y, static_cast<float>(width), 1.2f));
}

// The value must not be zero, as its logarithm has no finite result; the caller checks this. For
// 347 the unit is 10, giving 350; for 0.0123 it is 0.001, giving 0.012.
double roundToTwoSignificantDigits(double value)
{
    const double unit = std::pow(10.0, std::floor(std::log10(std::abs(value))) - 1.0);
    return std::round(value / unit) * unit;
}
} // namespace

const juce::Image& grainImage()
{
    if (!grain.isValid())
        grain = makeGrainImage();
    return grain;
}

void releaseGrainImage()
{
    grain = juce::Image();
}

// `bright` changes only the stops at 0 and 0.38. The stop at 0.8 is lighter than the one at 0.62,
// which puts a second glint near the dark end.
juce::ColourGradient goldGradient(juce::Point<float> start, juce::Point<float> end, bool bright)
{
    juce::ColourGradient gradient(juce::Colour(bright ? 0xfffff0b8 : 0xfff7df96), start, juce::Colour(0xff6e4c1a), end,
                                  false);
    gradient.addColour(0.38, juce::Colour(bright ? 0xffe8c06a : 0xffd8ac52));
    gradient.addColour(0.62, juce::Colour(0xffa87a30));
    gradient.addColour(0.8, juce::Colour(0xffc99a46));
    return gradient;
}

void drawCardBackground(juce::Graphics& g, juce::Rectangle<float> r, float radius, juce::Colour top,
                        juce::Colour bottom, float textureAmount)
{
    juce::Path path;
    path.addRoundedRectangle(r, radius);

    g.setGradientFill(juce::ColourGradient(top, 0.0f, r.getY(), bottom, 0.0f, r.getBottom(), false));
    g.fillPath(path);

    const int theme = effectiveTheme();
    // The theme's factor scales the caller's amount: 0.9 in theme 1 gives 0.675. An amount of zero
    // skips the grain altogether.
    const float strength = grainFactorForTheme(theme) * textureAmount;
    if (strength > 0.0f)
        fillWithGrain(g, path, strength);

    if (theme == 4 && r.getHeight() > 6.0f)
    {
        // The sheen runs from the top left corner to a point 45% along the bottom edge. It fades
        // out by 0.75, returns faintly at 0.9 and ends at nothing. The uint8 casts select the byte
        // form of withAlpha.
        juce::ColourGradient sheen(classicColours::white.withAlpha(static_cast<juce::uint8>(33)), r.getTopLeft(),
                                   classicColours::white.withAlpha(static_cast<juce::uint8>(0)),
                                   {r.getX() + 0.45f * r.getWidth(), r.getBottom()}, false);
        sheen.addColour(0.75, classicColours::white.withAlpha(static_cast<juce::uint8>(0)));
        sheen.addColour(0.9, classicColours::white.withAlpha(static_cast<juce::uint8>(13)));
        g.setGradientFill(sheen);
        g.fillPath(path);
    }
}

void drawBevel(juce::Graphics& g, juce::Rectangle<float> r, float radius, bool raised)
{
    g.setColour(blackAt(0.75f));
    g.drawRoundedRectangle(
        {r.getX() + 0.5f, r.getY() + 0.5f, std::max(r.getWidth() - 1.0f, 0.0f), std::max(r.getHeight() - 1.0f, 0.0f)},
        radius, 1.2f);

    // The edge lines start one radius in and stop one radius short, which keeps them off the
    // rounded corners: a 100 px card with radius 9 gets 82 px lines.
    const float lineWidth = r.getWidth() - 2.0f * radius;
    g.setColour(raised ? whiteAt(0.28f) : blackAt(0.5f));
    g.fillRect(juce::Rectangle<float>(r.getX() + radius, r.getY() + 1.4f, lineWidth, 1.2f));
    g.setColour(raised ? blackAt(0.35f) : whiteAt(0.14f));
    g.fillRect(juce::Rectangle<float>(r.getX() + radius, r.getBottom() - 2.4f, lineWidth, 1.2f));
}

void drawScrew(juce::Graphics& g, juce::Point<float> centre, float diameter)
{
    const juce::Rectangle<float> disc(centre.x - diameter / 2.0f, centre.y - diameter / 2.0f, diameter, diameter);

    if (effectiveTheme() == 4)
    {
        juce::ColourGradient gold(juce::Colour(0xfff7df96), centre.x, disc.getY(), juce::Colour(0xff6e4c1a), centre.x,
                                  disc.getBottom(), false);
        gold.addColour(0.38, juce::Colour(0xffd8ac52));
        gold.addColour(0.62, juce::Colour(0xffa87a30));
        gold.addColour(0.8, juce::Colour(0xffc99a46));
        g.setGradientFill(gold);
    }
    else
    {
        g.setGradientFill(juce::ColourGradient(themed(juce::Colour(0xffe6e4de)), centre.x, disc.getY(),
                                               themed(juce::Colour(0xff86847e)), centre.x, disc.getBottom(), false));
    }
    g.fillEllipse(disc);

    g.setColour(blackAt(0.6f));
    g.drawEllipse(disc, 0.9f);
    // The slot is slightly tilted, 1 px low on the left and 1 px high on the right, and stops 2.2
    // px inside the rim at each side.
    g.drawLine(centre.x - diameter / 2.0f + 2.2f, centre.y + 1.0f, centre.x + diameter / 2.0f - 2.2f, centre.y - 1.0f,
               1.3f);
}

std::vector<double> knobTickValues(juce::Slider& slider)
{
    const double lo = slider.getMinimum();
    const double hi = slider.getMaximum();
    const double def = slider.getDoubleClickReturnValue();
    // A default equal to either end gets no mark of its own. Otherwise it is always a tick, and
    // regular ticks too close to it give way.
    const bool defMarked = slider.isDoubleClickReturnEnabled() && lo < def && def < hi;

    std::vector<double> ticks;
    if (hi - lo <= 0.0)
        return ticks;

    // The range counts as skewed when its middle value sits more than 2% of the travel away from
    // the knob's middle position.
    const bool skewed = std::abs(slider.valueToProportionOfLength((lo + hi) / 2.0) - 0.5) > 0.02;
    if (skewed)
    {
        const double defProportion = defMarked ? slider.valueToProportionOfLength(def) : 0.0;
        // Skewed scales place ticks by position, every 5% of the travel, because equal value steps
        // would crowd together at one end.
        for (int i = 0; i <= 20; ++i)
        {
            const double proportion = i / 20.0;
            if (defMarked && std::abs(proportion - defProportion) < 0.02)
                continue;
            double value = slider.proportionOfLengthToValue(proportion);
            // The end positions keep their exact values, and values near zero skip the rounding,
            // which cannot handle zero. Rounding may push an inner value past an end, so the
            // result is clamped.
            if (i >= 1 && i <= 19 && std::abs(value) > 1e-9)
                value = roundToTwoSignificantDigits(value);
            ticks.push_back(juce::jlimit(lo, hi, value));
        }
        if (defMarked)
            ticks.push_back(def);
    }
    else
    {
        const double span = hi - lo;
        // Picks the smallest round step that cuts the span into at most 24 parts. A span of 100
        // gives base 1; steps 1, 2 and 2.5 make too many parts, so 5 is taken, for 20. The small
        // excess over 24 absorbs rounding error, so a span of 48 still gets step 2.
        const double base = std::pow(10.0, std::floor(std::log10(span / 24.0)));
        double step = base * 10.0;
        for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0})
        {
            if (span / (base * factor) <= 24.000000001)
            {
                step = base * factor;
                break;
            }
        }

        ticks.push_back(lo);
        // Ticks fall on multiples of the step rather than on offsets from the minimum. From -7 to
        // 93 with step 5 they are -7, -5, 0 and so on to 90, then 93. Multiples within 0.3 of a
        // step of an end are dropped so they don't crowd its tick.
        for (double k = std::ceil(lo / step - 1e-9); k * step < hi - 0.3 * step; k += 1.0)
        {
            const double value = k * step;
            if (value < lo + 0.3 * step || (defMarked && std::abs(value - def) < 0.35 * step))
                continue;
            ticks.push_back(value);
        }
        if (defMarked)
            ticks.push_back(def);
        ticks.push_back(hi);
    }

    // The default was appended after the regular ticks, so the order has to be restored here.
    std::sort(ticks.begin(), ticks.end());
    return ticks;
}

void fillThemeTexture(juce::Graphics& g, juce::Rectangle<float> r)
{
    const int theme = effectiveTheme();
    juce::uint32 top = 0, bottom = 0;
    float glow = 0.1f;
    switch (theme)
    {
    case 1:
        top = 0xff0e2617;
        bottom = 0xff020604;
        glow = 0.08f;
        break;
    case 3:
        top = 0xff2a170d;
        bottom = 0xff080504;
        break;
    case 4:
        top = 0xff1e1d21;
        bottom = 0xff060607;
        break;
    // The other themes paint nothing here, so whatever the caller drew before stays visible.
    default:
        return;
    }

    const float cx = r.getCentreX();
    g.setGradientFill(
        juce::ColourGradient(juce::Colour(top), cx, r.getY(), juce::Colour(bottom), cx, r.getBottom(), false));
    g.fillRect(r);

    // The glow is a radial gradient centred 12% down from the top, fading to nothing at 55% of the
    // width from its centre.
    const juce::Point<float> glowCentre(cx, r.getY() + 0.12f * r.getHeight());
    g.setGradientFill(juce::ColourGradient(Palette::accent.withAlpha(glow), glowCentre, Palette::accent.withAlpha(0.0f),
                                           glowCentre.translated(0.55f * r.getWidth(), 0.0f), true));
    g.fillRect(r);

    g.setTiledImageFill(grainImage(), 0, 0, 0.7f);
    g.fillRect(r);
}

void drawThemeTexture(juce::Graphics& g, juce::Rectangle<float> r, float radius, int fullWidth, int fullHeight,
                      float opacity)
{
    const int theme = effectiveTheme();
    if (theme != 1 && theme != 3)
        return;

    juce::Path card;
    card.addRoundedRectangle(r, radius);

    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(card);
    // The layer fades the finished backdrop once, as a whole. Fading its gradient, glow and grain
    // separately would let the card show through differently. The layer has to end before the
    // saved state restores the clip.
    g.beginTransparencyLayer(opacity);
    // Painted at the full size from the origin and cut down by the clip; using the card's own
    // rectangle would squeeze the gradient and glow into it.
    fillThemeTexture(g, {0.0f, 0.0f, static_cast<float>(fullWidth), static_cast<float>(fullHeight)});
    g.endTransparencyLayer();
}

juce::String toUpperFrench(const juce::String& text)
{
    // The platform's upper-casing follows the C locale, which often leaves accented letters alone.
    static const char* const pairs[][2] = {
        {"\xc3\xa9", "\xc3\x89"}, {"\xc3\xa8", "\xc3\x88"}, {"\xc3\xaa", "\xc3\x8a"}, {"\xc3\xab", "\xc3\x8b"},
        {"\xc3\xa0", "\xc3\x80"}, {"\xc3\xa2", "\xc3\x82"}, {"\xc3\xa4", "\xc3\x84"}, {"\xc3\xae", "\xc3\x8e"},
        {"\xc3\xaf", "\xc3\x8f"}, {"\xc3\xb4", "\xc3\x94"}, {"\xc3\xb6", "\xc3\x96"}, {"\xc3\xb9", "\xc3\x99"},
        {"\xc3\xbb", "\xc3\x9b"}, {"\xc3\xbc", "\xc3\x9c"}, {"\xc3\xa7", "\xc3\x87"}, {"\xc5\x93", "\xc5\x92"},
        {"\xc3\xbf", "\xc5\xb8"},
    };

    // The replacements run on the already upper-cased text, so where the platform did convert a
    // letter they find nothing to change.
    auto upper = text.toUpperCase();
    for (const auto& pair : pairs)
        upper = upper.replace(juce::String::fromUTF8(pair[0]), juce::String::fromUTF8(pair[1]));
    return upper;
}

// Text is neither shortened nor clipped, so a line wider than the area runs past it. Flags that
// are neither centred nor right place it at the left; vertical flags are ignored.
void drawSpacedText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, int justificationFlags,
                    float spacing)
{
    const auto font = g.getCurrentFont();
    auto glyphs = spacedGlyphs(font, text, spacing);
    const float inkWidth = inkBox(glyphs, font).getWidth();

    const juce::Justification justification(justificationFlags);
    float x = area.getX();
    if (justification.testFlags(juce::Justification::horizontallyCentred))
        x = area.getCentreX() - inkWidth / 2.0f;
    else if (justification.testFlags(juce::Justification::right))
        x = area.getRight() - inkWidth;

    // Centres the ascent and descent together: with ascent 12, descent 4 and the centre at 50, the
    // baseline is 54 and the text spans 42 to 58.
    const float baseline = area.getCentreY() + (font.getAscent() - font.getDescent()) / 2.0f;
    // The glyphs were laid out at the origin, so moving by x and baseline puts them in place; -1
    // means every glyph.
    glyphs.moveRangeOfGlyphs(0, -1, x, baseline);
    glyphs.draw(g);
}

float spacedTextWidth(const juce::Font& font, const juce::String& text, float spacing)
{
    auto glyphs = spacedGlyphs(font, text, spacing);
    return inkBox(glyphs, font).getWidth();
}

void drawWindowBackground(juce::Graphics& g, int width, int height, float /*pulse*/)
{
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);

    drawCardBackground(g, {0.0f, 0.0f, w, h}, 0.0f, themed(juce::Colour(0xff2b2c30)), themed(juce::Colour(0xff1a1b1e)),
                       0.9f);
    // In the themes that have a backdrop this opaque fill hides the card just drawn. The header
    // bands and footer must come after it or they would be covered.
    fillThemeTexture(g, {0.0f, 0.0f, w, h});
    drawCardBackground(g, {0.0f, 0.0f, w, 52.0f}, 0.0f, themed(juce::Colour(0xff46474d)),
                       themed(juce::Colour(0xff2e2f33)), 1.0f);
    // The second band starts where the first ends and reaches 52 + 68 = 120, so the engraved lines
    // below must move with these heights.
    drawCardBackground(g, {0.0f, 52.0f, w, 68.0f}, 0.0f, themed(juce::Colour(0xff3a3b40)),
                       themed(juce::Colour(0xff26272b)), 1.0f);
    drawEngravedLine(g, width, 52.0f);
    drawEngravedLine(g, width, 120.0f);

    g.setColour(themed(juce::Colour(0xff0e0f11)));
    g.fillRect(juce::Rectangle<float>(0.0f, h - 30.0f, w, 30.0f));
    g.setColour(classicColours::black);
    g.fillRect(juce::Rectangle<float>(0.0f, h - 30.0f, w, 1.5f));
}

juce::Rectangle<float> drawTitledBox(juce::Graphics& g, juce::Rectangle<float> box, const juce::String& title,
                                     juce::Colour /*colour*/)
{
    constexpr float corner = 9.0f;
    constexpr float titleBand = 36.0f;

    g.setColour(blackAlphaByte(18));
    g.fillRoundedRectangle(box, corner);
    g.setColour(blackAlphaByte(115));
    g.drawRoundedRectangle({box.getX() + 0.6f, box.getY() + 0.6f, std::max(box.getWidth() - 1.2f, 0.0f),
                            std::max(box.getHeight() - 1.2f, 0.0f)},
                           corner, 1.2f);
    // A light line just under the box makes it look engraved.
    g.setColour(whiteAt(0.6f));
    // This line lies outside the box, reaching 1.6 px below it, so the caller needs to leave that
    // room.
    g.fillRect(
        juce::Rectangle<float>(box.getX() + corner, box.getBottom() + 0.4f, box.getWidth() - 2.0f * corner, 1.2f));

    if (title.isNotEmpty())
    {
        g.setFont(boldFont(15.0f));
        g.setColour(Palette::cardText);
        drawSpacedText(g, toUpperFrench(title),
                       {box.getX() + 14.0f, box.getY() + 2.0f, std::max(box.getWidth() - 14.0f, 0.0f), titleBand},
                       juce::Justification::centredLeft, 1.8f);
    }
    // The title band is taken off even when the title is empty, so contents line up across boxes.
    // A 200 x 100 box returns 200 x 64, and one shorter than the band returns height 0.
    return {box.getX(), box.getY() + titleBand, box.getWidth(), std::max(box.getHeight() - titleBand, 0.0f)};
}

// The fonts, sizes and spacings here must match those used to draw the logo, or the rectangle will
// not fit it.
juce::Rectangle<float> logoArea(juce::Rectangle<float> r, const juce::String& productName)
{
    const float makerWidth = spacedTextWidth(boldFont(13.5f), "QUARN RODIRUDIR", 3.4f);
    const float productWidth =
        spacedTextWidth(makeFont(nunitoBoldSlot, 32.0f, "Segoe UI"), toUpperFrench(productName), 2.4f);
    return r.withWidth(std::max({makerWidth, productWidth, 0.0f}));
}
} // namespace ombry::ui
