#include "ui/kit/Fonts.h"

#include "ui/kit/FallbackTypeface.h"
#include "ui/kit/Painting.h"
#include "ui/kit/Theming.h"

#include <KorvaneFonts.h>

#include <cstdint>
#include <memory>

namespace ombry::ui
{
namespace
{
// Null before the first use and again after the last release; fonts() refills it.
std::unique_ptr<FontSet> fontSet;
int sharedResourceUsers = 0;

struct EmbeddedFont
{
    const char* data;
    int size;
};

// Indexed by FontSlot, so the entries must keep the order of that enum. An entry left out would be
// zero-filled, and looksLikeFontData would turn its null data away.
const std::array<EmbeddedFont, numFontSlots> embeddedFonts = {{
    {KorvaneFonts::Cinzel_500Medium_ttf, KorvaneFonts::Cinzel_500Medium_ttfSize},
    {KorvaneFonts::Doto_800ExtraBold_ttf, KorvaneFonts::Doto_800ExtraBold_ttfSize},
    {KorvaneFonts::Nunito_800ExtraBold_ttf, KorvaneFonts::Nunito_800ExtraBold_ttfSize},
    {KorvaneFonts::Nunito_600SemiBold_ttf, KorvaneFonts::Nunito_600SemiBold_ttfSize},
    {KorvaneFonts::InterSemiBold_otf, KorvaneFonts::InterSemiBold_otfSize},
    {KorvaneFonts::InterMedium_otf, KorvaneFonts::InterMedium_otfSize},
}};

// The bytes are widened before the shift, because a byte of 0x80 or more shifted left by 24 would
// overflow a signed int.
std::uint32_t bigEndian32(const juce::uint8* bytes)
{
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
           std::uint32_t(bytes[3]);
}

// JUCE's FreeType loader dereferences a null face when the data is not a font, so anything handed
// to it must at least be a single sfnt font whose table directory lies inside the data.
bool looksLikeFontData(const void* data, size_t size)
{
    constexpr size_t headerSize = 12, recordSize = 16;
    if (data == nullptr || size < headerSize)
        return false;

    const auto* bytes = static_cast<const juce::uint8*>(data);
    const auto version = bigEndian32(bytes);
    // Collections, which start with the tag ttcf, are refused here along with everything else that
    // is not a single font.
    if (version != 0x00010000 && version != 0x4f54544f /* OTTO */ && version != 0x74727565 /* true */)
        return false;

    const size_t numTables = (size_t(bytes[4]) << 8) | size_t(bytes[5]);
    // This must come before the loop, which reads the records without further bounds tests. Ten
    // tables, for example, need 12 + 10 * 16 = 172 bytes.
    if (numTables == 0 || headerSize + numTables * recordSize > size)
        return false;

    for (size_t i = 0; i < numTables; ++i)
    {
        const auto* record = bytes + headerSize + i * recordSize;
        // Offset and length are summed in 64 bits; in 32 bits a large pair could wrap round to a
        // small sum and pass.
        const auto offset = std::uint64_t(bigEndian32(record + 8));
        const auto length = std::uint64_t(bigEndian32(record + 12));
        if (offset + length > size)
            return false;
    }
    return true;
}

// The fallback names are Windows fonts; where one is missing take JUCE's default of its kind.
juce::String installedFallback(const char* name)
{
    // Listed once per process, so a font installed later is not found until the next start.
    static const juce::StringArray installed = juce::Font::findAllTypefaceNames();
    const juce::String wanted(name);
    if (installed.contains(wanted))
        return wanted;
    return wanted == "Georgia" ? juce::Font::getDefaultSerifFontName() : juce::Font::getDefaultSansSerifFontName();
}
} // namespace

juce::Typeface::Ptr typefaceFromMemory(const void* data, size_t size)
{
    if (!looksLikeFontData(data, size))
        return {};
    auto typeface = juce::Typeface::createSystemTypefaceFor(data, size);
    // On Linux data FreeType still refuses gives a typeface without a name rather than null.
    if (typeface == nullptr || typeface->getName().isEmpty())
        return {};
    return typeface;
}

// Two passes are needed: the Nunito slots wrap the Inter cuts, which sit in later slots and must
// already be loaded.
FontSet::FontSet()
{
    std::array<juce::Typeface::Ptr, numFontSlots> loaded;
    std::array<CharacterCoverage, numFontSlots> coverage;
    for (size_t slot = 0; slot < loaded.size(); ++slot)
    {
        const auto size = static_cast<size_t>(embeddedFonts[slot].size);
        loaded[slot] = typefaceFromMemory(embeddedFonts[slot].data, size);
        if (loaded[slot] != nullptr)
            coverage[slot] = CharacterCoverage::fromFontData(embeddedFonts[slot].data, size);
    }

    // Characters a cut lacks come from the Inter cut of about its weight, then from the system.
    const std::array<bool, numFontSlots> heavy = {false, true, true, false, true, false};
    const juce::Typeface::Ptr system[] = {systemSymbolTypeface(false), systemSymbolTypeface(true)};
    for (size_t slot = 0; slot < loaded.size(); ++slot)
    {
        // The slot stays null, which makes isLoaded false and sends makeFont to a system font.
        if (loaded[slot] == nullptr)
            continue;
        const size_t inter = heavy[slot] ? interBoldSlot : interRegularSlot;
        // Without this test an Inter cut would get itself as its fallback, since the line above
        // picks slot 4 for slot 4 and slot 5 for slot 5.
        const bool isInter = slot == interBoldSlot || slot == interRegularSlot;
        typefaces[slot] =
            new FallbackTypeface(loaded[slot], coverage[slot], isInter ? nullptr : loaded[inter],
                                 isInter ? CharacterCoverage() : coverage[inter], system[heavy[slot] ? 1 : 0]);
    }
}

bool FontSet::isLoaded(int slot) const
{
    return slot >= 0 && slot < numFontSlots && typefaces[static_cast<size_t>(slot)] != nullptr;
}

const FontSet& fonts()
{
    if (fontSet == nullptr)
        fontSet = std::make_unique<FontSet>();
    // The reference dies with the last releaseSharedResources, so fetch it anew rather than
    // storing it.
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
    // A height of 12 grows by 7 * 0.42 = 2.94 to 14.94; a height of 10 would grow by 3.78 but is
    // held to 3, giving 13. Above 19 the product is negative and the limit makes it zero.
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
    // JUCE's glyph cache keeps the fonts of the glyphs it drew, and with them the typefaces:
    // without this the set's data would stay until other text took their places.
    juce::Typeface::clearTypefaceCache();
    releaseGrainImage();
}
} // namespace ombry::ui
