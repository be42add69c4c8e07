/*
 * Works out how large the scaled window may be and when its colours must be reloaded. Zooms become
 * pixel sizes in sizeForZoom, and fitToArea shrinks them to the area usableDisplayArea reports,
 * with limitsFor supplying the floor. Theme changes travel through shared globals: the first watch
 * to notice another write time of the settings file rebuilds the palette, and other windows learn
 * of it from the raised generation.
 */
#include "ui/editor/ScaledEditor.h"

#include "ui/kit/Theming.h"

#include <cmath>

namespace ombry::ui
{
std::int64_t themeWatchSeenTime = 0;

// ScaledEditor declares this switch before its LookAndFeel. Members are built in that order, so
// moving it lower would build the look before the flag is set.
ThemedLookSwitch::ThemedLookSwitch()
{
    themingEnabled = true;
}

// A window not yet on screen has no display of its own, so the main one is used. The empty
// rectangle for no display makes fitToArea leave the size alone.
std::function<juce::Rectangle<int>(juce::Component&)> usableDisplayArea = [](juce::Component& window)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = window.isOnDesktop() || window.getPeer() != nullptr
                              ? displays.getDisplayForRect(window.getScreenBounds())
                              : displays.getPrimaryDisplay();
    return display != nullptr ? display->userArea : juce::Rectangle<int>();
};

bool themeWatchStep(int& generation)
{
    const auto writeTime = platform::fileWriteTimeMs(userFolder().getChildFile("settings.json"));
    if (writeTime != themeWatchSeenTime)
    {
        themeWatchSeenTime = writeTime;
        const int theme = themeIndex();
        if (theme != cachedThemeIndex)
        {
            cachedThemeIndex = theme;
            rebuildPalette();
            ++paletteGeneration;
        }
    }
    if (paletteGeneration == generation)
        return false;
    generation = paletteGeneration;
    return true;
}

namespace zoom
{
float storedZoom(const juce::var& value)
{
    double z = 1.0;
    if (value.isDouble() || value.isInt() || value.isInt64())
    {
        z = static_cast<double>(value);
    }
    else if (value.isString())
    {
        // A project's XML brings numbers back as text; text that is no number counts as absent.
        const auto text = value.toString().trim();
        // Without this test a text like "abc" would read as 0 and be clamped to 0.7 instead of
        // falling back to 1.0.
        if (text.isEmpty() || !text.containsOnly("0123456789.-+eE") || !text.containsAnyOf("0123456789"))
            return 1.0f;
        z = text.getDoubleValue();
    }
    // NaN fails both comparisons of a clamp and would pass through it into the window size.
    if (!std::isfinite(z))
        return 1.0f;
    return juce::jlimit(minimum, maximum, static_cast<float>(z));
}

juce::Point<int> sizeForZoom(float zoom, int openSideWidth)
{
    const float width = static_cast<float>(designWidth + openSideWidth) * baseScale * zoom;
    const float height = static_cast<float>(designHeight) * baseScale * zoom;
    return {static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height))};
}

float nextZoom(float zoom)
{
    const auto near = [zoom](float target) { return std::abs(zoom - target) < 0.04f; };
    if (near(1.0f))
        return 1.2f;
    if (near(1.2f))
        return 1.45f;
    if (near(1.45f))
        return 0.85f;
    return 1.0f;
}

bool isTicked(float zoom, int percent)
{
    return std::abs(zoom * 100.0f - static_cast<float>(percent)) < 2.0f;
}

Limits limitsFor(int openSideWidth)
{
    const float W = static_cast<float>(designWidth + openSideWidth);
    const float H = static_cast<float>(designHeight);
    return {static_cast<int>(W * baseScale * minimum), static_cast<int>(H * baseScale * minimum),
            static_cast<int>(W * baseScale * maximum), static_cast<int>(H * baseScale * maximum),
            static_cast<double>(W) / static_cast<double>(H)};
}

bool sameSize(juce::Point<int> a, juce::Point<int> b)
{
    return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1;
}

// Both sides shrink by the tighter ratio: 1000 x 780 in an area of 1000 x 624 gives 0.8, hence 800
// x 624. Rounding down keeps the result inside the area, but the minimum wins on a display too
// small for it.
juce::Point<int> fitToArea(juce::Point<int> size, juce::Rectangle<int> area, const Limits& limits)
{
    if (area.isEmpty() || (size.x <= area.getWidth() && size.y <= area.getHeight()) || size.x <= 0 || size.y <= 0)
        return size;
    const double scale =
        juce::jmin(static_cast<double>(area.getWidth()) / size.x, static_cast<double>(area.getHeight()) / size.y);
    const int width = juce::jmax(limits.minWidth, static_cast<int>(std::floor(size.x * scale)));
    const int height = juce::jmax(limits.minHeight, static_cast<int>(std::floor(size.y * scale)));
    return {width, height};
}
} // namespace zoom
} // namespace ombry::ui
