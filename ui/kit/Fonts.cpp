#include "ui/kit/Fonts.h"

#include "ui/kit/Painting.h"
#include "ui/kit/Theming.h"

#include <KorvaneFonts.h>

#include <memory>

namespace ombry::ui
{
namespace
{
std::unique_ptr<FontSet> fontSet;
int sharedResourceUsers = 0;

struct EmbeddedFont
{
    const char* data;
    int size;
};

const std::array<EmbeddedFont, numFontSlots> embeddedFonts = { {
    { KorvaneFonts::Cinzel_500Medium_ttf, KorvaneFonts::Cinzel_500Medium_ttfSize },
    { KorvaneFonts::Doto_800ExtraBold_ttf, KorvaneFonts::Doto_800ExtraBold_ttfSize },
    { KorvaneFonts::Nunito_800ExtraBold_ttf, KorvaneFonts::Nunito_800ExtraBold_ttfSize },
    { KorvaneFonts::Nunito_600SemiBold_ttf, KorvaneFonts::Nunito_600SemiBold_ttfSize },
    { KorvaneFonts::InterSemiBold_otf, KorvaneFonts::InterSemiBold_otfSize },
    { KorvaneFonts::InterMedium_otf, KorvaneFonts::InterMedium_otfSize },
} };

// On Linux bad font data gives a typeface without a name rather than a null pointer.
juce::Typeface::Ptr loadTypeface(const EmbeddedFont& font)
{
    auto typeface = juce::Typeface::createSystemTypefaceFor(font.data, static_cast<size_t>(font.size));
    if (typeface == nullptr || typeface->getName().isEmpty())
        return {};
    return typeface;
}

// The fallback names are Windows fonts; where one is missing take JUCE's default of its kind.
juce::String installedFallback(const char* name)
{
    static const juce::StringArray installed = juce::Font::findAllTypefaceNames();
    const juce::String wanted(name);
    if (installed.contains(wanted))
        return wanted;
    return wanted == "Georgia" ? juce::Font::getDefaultSerifFontName() : juce::Font::getDefaultSansSerifFontName();
}
} // namespace

FontSet::FontSet()
{
    for (size_t slot = 0; slot < typefaces.size(); ++slot)
        typefaces[slot] = loadTypeface(embeddedFonts[slot]);
}

bool FontSet::isLoaded(int slot) const
{
    return slot >= 0 && slot < numFontSlots && typefaces[static_cast<size_t>(slot)] != nullptr;
}

const FontSet& fonts()
{
    if (fontSet == nullptr)
        fontSet = std::make_unique<FontSet>();
    return *fontSet;
}

juce::Font makeFont(const FontSet& set, int slot, float height, const char* fallbackName)
{
    if (set.isLoaded(slot))
        return juce::Font(set.typefaces[static_cast<size_t>(slot)]).withHeight(height);
    return juce::Font(installedFallback(fallbackName), height, juce::Font::bold);
}

juce::Font makeFont(int slot, float height, const char* fallbackName)
{
    return makeFont(fonts(), slot, height, fallbackName);
}

float themedFontHeight(float height)
{
    return height + juce::jlimit(0.0f, 3.0f, (19.0f - height) * 0.42f);
}

juce::Font boldFont(const FontSet& set, float height)
{
    if (themingEnabled)
        return makeFont(set, nunitoBoldSlot, themedFontHeight(height), "Segoe UI");
    return makeFont(set, interBoldSlot, height, "Segoe UI");
}

juce::Font boldFont(float height)
{
    return boldFont(fonts(), height);
}

juce::Font regularFont(const FontSet& set, float height)
{
    if (themingEnabled)
        return makeFont(set, nunitoRegularSlot, themedFontHeight(height), "Segoe UI");
    return makeFont(set, interRegularSlot, height, "Segoe UI");
}

juce::Font regularFont(float height)
{
    return regularFont(fonts(), height);
}

void retainSharedResources()
{
    ++sharedResourceUsers;
}

void releaseSharedResources()
{
    --sharedResourceUsers;
    if (sharedResourceUsers > 0)
        return;
    // A stray extra release must not leave the count negative, or the next window's own retain
    // would not keep the resources alive.
    sharedResourceUsers = 0;
    fontSet.reset();
    releaseGrainImage();
}
} // namespace ombry::ui
