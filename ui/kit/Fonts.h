#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// The typefaces carried inside the module, so that the interface looks the same on every machine,
// and the fonts made from them. Message thread only.
namespace ombry::ui
{
// Slots of the embedded typefaces, in loading order.
enum FontSlot
{
    cinzelSlot = 0,        // Cinzel Medium: the splash lettering
    dotoSlot = 1,          // Doto ExtraBold
    nunitoBoldSlot = 2,    // Nunito ExtraBold: heavy UI text, titles, logo
    nunitoRegularSlot = 3, // Nunito SemiBold: normal UI text
    interBoldSlot = 4,     // Inter SemiBold: heavy UI text without theming
    interRegularSlot = 5,  // Inter Medium: normal UI text without theming
    numFontSlots = 6
};

// A typeface made from font file data in memory; null when the data is not a usable font.
juce::Typeface::Ptr typefaceFromMemory(const void* data, size_t size);

struct FontSet
{
    FontSet();

    // False when the slot's data could not be turned into a typeface.
    bool isLoaded(int slot) const;

    // Each loaded slot holds a FallbackTypeface around the cut, which draws the characters the cut
    // lacks with the Inter cut of about its weight, then with an installed symbol typeface.
    std::array<juce::Typeface::Ptr, numFontSlots> typefaces;
};

// The process-wide set, built on first use and kept until the last look and feel releases it.
const FontSet& fonts();

// The slot's typeface at the pixel height, or, when the slot is empty, the named system font in
// bold at that height (a name not installed here falls back to JUCE's default sans or serif).
juce::Font makeFont(const FontSet& set, int slot, float height, const char* fallbackName);
juce::Font makeFont(int slot, float height, const char* fallbackName);

// The Nunito cuts run smaller than the sizes the layout was drawn for: small texts grow by up to
// 3 px, texts of 19 px and more keep their size.
float themedFontHeight(float height);

juce::Font boldFont(const FontSet& set, float height);
juce::Font boldFont(float height);
juce::Font regularFont(const FontSet& set, float height);
juce::Font regularFont(float height);

// Every look and feel holds the shared resources (font set, grain image) while it lives: it calls
// retainSharedResources when built and releaseSharedResources when destroyed. The last release
// frees them; the next use builds them again.
void retainSharedResources();
void releaseSharedResources();
} // namespace ombry::ui
