/*
 * Draws the bypass card over the panel and supplies what it needs: blurred copies of the panel,
 * fade easing and fixed panel zones. makeFrostedImages takes one snapshot and derives a light and
 * a heavy blur from it through boxBlur. paintBypassCard then layers the light copy, the shadow,
 * the card with the heavy copy and the text, with each opacity scaled by the fade level. Both
 * copies are optional, and denser plain fills stand in for them.
 */
#include "ui/editor/BypassOverlay.h"

#include "ui/kit/Eye.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/LookAndFeel.h"
#include "ui/kit/Painting.h"
#include "ui/kit/Themes.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace ombry::ui
{
namespace
{
constexpr int contentTop = 124;
constexpr float snapshotScale = 0.4f;

// One pass of the moving box over n samples of one channel, `stride` bytes apart, read from `in`.
void blurLine(const juce::uint8* in, juce::uint8* out, int n, int stride, int r)
{
    auto at = [&](int i) { return static_cast<int>(in[static_cast<size_t>(i) * static_cast<size_t>(stride)]); };
    // Fills the window for k = 0: positions -r to 0 all read sample 0, hence r + 1 copies, and
    // samples 1 to r follow. For 10, 20, 30 with r = 1 the sum is 2 * 10 + 20 = 40, so the first
    // output is 40 / 3 = 13.
    int sum = (r + 1) * at(0);
    for (int i = 1; i <= r; ++i)
        sum += at(juce::jmin(i, n - 1));
    const int box = 2 * r + 1;
    for (int k = 0; k < n; ++k)
    {
        out[static_cast<size_t>(k) * static_cast<size_t>(stride)] = static_cast<juce::uint8>(sum / box);
        // Slides the window by one instead of summing it again, so the cost per sample does not
        // depend on r. In the same example 40 + 30 - 10 = 60 gives 20 as the second output.
        sum += at(juce::jmin(n - 1, k + r + 1)) - at(juce::jmax(0, k - r));
    }
}
} // namespace

juce::Image boxBlur(const juce::Image& image, int radius, int passes)
{
    // juce::Image objects share their pixels when copied, so a real copy is needed before writing
    // in place.
    auto result = image.createCopy();
    const int w = result.getWidth(), h = result.getHeight();
    if (radius <= 0 || w < 2 || h < 2)
        return result;

    juce::Image::BitmapData data(result, juce::Image::BitmapData::readWrite);
    // The pixel stride serves as the channel count, 4 for ARGB, and also as the distance between
    // two samples of one channel.
    const int px = data.pixelStride;
    std::vector<juce::uint8> line, column;
    for (int pass = 0; pass < passes; ++pass)
    {
        for (int y = 0; y < h; ++y)
        {
            auto* row = data.getLinePointer(y);
            line.assign(row, row + static_cast<size_t>(w * px));
            for (int c = 0; c < px; ++c)
                blurLine(line.data() + c, row + c, w, px, radius);
        }
        for (int x = 0; x < w; ++x)
        {
            // The column is gathered into a tight buffer first, so blurLine can use the same
            // stride as for rows whatever the image's line stride is.
            line.resize(static_cast<size_t>(h * px));
            column.resize(line.size());
            for (int y = 0; y < h; ++y)
                std::memcpy(line.data() + static_cast<size_t>(y * px), data.getPixelPointer(x, y),
                            static_cast<size_t>(px));
            for (int c = 0; c < px; ++c)
                blurLine(line.data() + c, column.data() + c, h, px, radius);
            for (int y = 0; y < h; ++y)
                std::memcpy(data.getPixelPointer(x, y), column.data() + static_cast<size_t>(y * px),
                            static_cast<size_t>(px));
        }
    }
    return result;
}

FrostedImages makeFrostedImages(juce::Component& component, juce::Rectangle<int> area)
{
    const auto snapshot =
        component.createComponentSnapshot(area, true, snapshotScale).convertedToFormat(juce::Image::ARGB);
    FrostedImages images;
    images.light = boxBlur(snapshot, 2, 2);
    // The heavy blur runs on a smaller image, which widens its reach: radius 4 here spans 8
    // snapshot pixels, or 20 component pixels at scale 0.4, while the light blur's radius 2 spans
    // 5.
    const auto half = snapshot.rescaled(juce::jmax(8, snapshot.getWidth() / 2), juce::jmax(8, snapshot.getHeight() / 2),
                                        juce::Graphics::lowResamplingQuality);
    images.heavy = boxBlur(half, 4, 3);
    return images;
}

float bypassFadeCurve(float t, bool fadingIn)
{
    // Times outside the fade are held at its ends. Halfway, at t = 0.5, fading in gives 1 - 0.125
    // = 0.875 and fading out gives 0.25 * 2 = 0.5.
    t = juce::jlimit(0.0f, 1.0f, t);
    if (fadingIn)
        return 1.0f - (1.0f - t) * (1.0f - t) * (1.0f - t);
    return t * t * (3.0f - 2.0f * t);
}

juce::Rectangle<int> overlayContentArea(int width, int height)
{
    // Leaves 30 pixels free at the bottom: a height of 700 gives 546, so the area runs from 124 to
    // 670. Very low panels give an empty area, not a negative one.
    return {0, contentTop, width, juce::jmax(0, height - 154)};
}

bool isInLogoZone(juce::Point<int> p)
{
    // The left and top edges belong to the zone, the right and bottom edges do not, as with a juce
    // rectangle.
    return p.x >= 22 && p.y >= 55 && p.x < 252 && p.y < 117;
}

void paintBypassCard(juce::Graphics& g, juce::Component& owner, juce::Rectangle<int> content, float f,
                     const juce::Image& lightBlur, const juce::Image& heavyBlur, bool french)
{
    const int w = owner.getWidth();
    const auto c = content.toFloat();
    if (lightBlur.isValid())
    {
        // The factor 1.2 makes the frosted copy fully opaque before the fade ends, at about f =
        // 0.83.
        g.setOpacity(juce::jmin(1.2f * f, 1.0f));
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.drawImage(lightBlur, c, juce::RectanglePlacement::stretchToFit);
        g.setOpacity(1.0f);
    }
    g.setColour(themed(juce::Colour(0xff0d0e10)).withAlpha((lightBlur.isValid() ? 0.3f : 0.6f) * f));
    g.fillRect(content);

    const float cw = static_cast<float>(juce::jmin(w - 48, 400));
    const float x = std::round(w / 2.0f) - cw / 2.0f;
    // Rounding the centre before taking off half of the height, 82, keeps the top edge on a whole
    // pixel. A content height of 546 gives 273 + 124 - 82 = 315.
    const float y = std::round(content.getHeight() / 2.0f + contentTop) - 82.0f;
    const juce::Rectangle<float> card{x, y, cw, 164.0f};
    juce::Path cardPath;
    cardPath.addRoundedRectangle(card, 18.0f);

    // Drawn before the clip below is set, which would otherwise cut off the shadow outside the
    // card.
    juce::DropShadow(classicColours::black.withAlpha(0.38f * f), 30, {0, 10}).drawForPath(g, cardPath);

    {
        // Confines the clip to this block, so the outline and the text are drawn without it.
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(cardPath);
        if (heavyBlur.isValid())
        {
            g.setOpacity(juce::jmin(1.2f * f, 1.0f));
            g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
            // Stretched over the whole content area and not the card, so the blurred picture stays
            // aligned with the panel behind it; the clip shows just the card's part.
            g.drawImage(heavyBlur, c, juce::RectanglePlacement::stretchToFit);
            g.setOpacity(1.0f);
        }
        g.setColour(themed(juce::Colour(0xff0e0f12)).withAlpha((heavyBlur.isValid() ? 0.5f : 0.8f) * f));
        g.fillRect(card);
        g.setGradientFill(juce::ColourGradient::vertical(classicColours::white.withAlpha(0.085f * f), y,
                                                         classicColours::white.withAlpha(0.0f), y + 101.68f));
        g.fillRect(card);
    }

    g.setGradientFill(juce::ColourGradient::vertical(classicColours::white.withAlpha(0.3f * f), y,
                                                     classicColours::white.withAlpha(0.07f * f), y + 164.0f));
    // The half-pixel inset puts the one-pixel stroke on whole pixels inside the card's edge.
    g.drawRoundedRectangle(x + 0.5f, y + 0.5f, juce::jmax(cw - 1.0f, 0.0f), 163.0f, 18.0f, 1.0f);

    const float eyeX = x + cw / 2.0f, eyeY = y + 34.0f;
    // The centre and radius must match those given to drawEye, or the pupil would be placed for a
    // different eye.
    const auto pupil = followEye(owner, componentProperty::eyeBypass, eyeX, eyeY, 17.0f);
    drawEye(g, eyeX, eyeY, 17.0f, 3.0f, Palette::textSoft.withAlpha(0.9f * f), pupil);

    g.setColour(Palette::text.withAlpha(0.96f * f));
    g.setFont(makeFont(nunitoBoldSlot, 36.0f, "Segoe UI"));
    drawSpacedText(g, "BYPASS", {x, y + 56.0f, cw, 44.0f}, juce::Justification::centred, 12.0f);

    g.setColour(Palette::accent.withAlpha(0.9f * f));
    g.fillRoundedRectangle(x + cw / 2.0f - 28.0f, y + 110.0f, 56.0f, 2.0f, 1.0f);

    g.setColour(Palette::textSoft.withAlpha(0.9f * f));
    g.setFont(makeFont(nunitoRegularSlot, 16.39f, "Segoe UI"));
    // The last argument lets a text that is too wide end in an ellipsis.
    g.drawText(french ? "Le son passe sans traitement" : "The sound passes through untouched",
               juce::Rectangle<float>(x, y + 122.0f, cw, 22.0f), juce::Justification::centred, true);
}
} // namespace ombry::ui
