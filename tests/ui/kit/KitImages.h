/*
 * Gives the kit's image tests a transparent canvas, pixel checks on it, and the list of icon names
 * they loop over. The checks read one pixel at a time, which is slow but fine for small test
 * images. "Blank" and "ink" are decided by alpha alone, so they suit images that start
 * transparent, not sheets with a filled background.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

// Small helpers for tests that paint the kit into images.
namespace kitimages
{
// Every icon name the painter knows, in alphabetical order.
inline const char* const allIconNames[] = {
    "bars",    "bolt",     "chevronD", "chevronL",   "chevronR", "choir",   "clean",     "clock",   "cloud",   "copies",
    "dice",    "down",     "duck",     "ear",        "echo",     "expand",  "face",      "feather", "fit",     "flame",
    "folder",  "hand",     "head3d",   "headphones", "help",     "highcut", "highshelf", "letters", "link",    "lock",
    "lowcut",  "lowshelf", "magnet",   "mic",        "minus",    "mixknob", "note",      "palette", "pan",     "paste",
    "pencil",  "planet",   "play",     "plus",       "power",    "rec",     "redo",      "repeat",  "sawwave", "select",
    "shuffle", "sliders",  "smooth",   "sparkles",   "speaker",  "stop",    "sun",       "swirl",   "target",  "trash",
    "undo",    "up",       "volume",   "width",      "wind",     "x",
};

// The image is cleared on creation, which isBlank and inkBounds depend on. The software image type
// keeps the pixels in ordinary memory, so results do not vary with the platform's native renderer.
inline juce::Image blank(int width, int height)
{
    return juce::Image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
}

inline bool isBlank(const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0)
                return false;
    return true;
}

inline bool samePixels(const juce::Image& a, const juce::Image& b)
{
    // Sizes are compared first, so the loops below can use a's dimensions for both images.
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

// The smallest rectangle holding every pixel that is not fully transparent.
inline juce::Rectangle<int> inkBounds(const juce::Image& image)
{
    // An empty rectangle means that no ink has been found yet, and it is also the result for a
    // blank image. Ink at (3, 5) and (7, 6) gives x 3, y 5, width 5, height 2.
    juce::Rectangle<int> bounds;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0)
                bounds = bounds.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : bounds.getUnion({x, y, 1, 1});
    return bounds;
}
} // namespace kitimages
