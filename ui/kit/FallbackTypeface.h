#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

// JUCE 7 draws a character its typeface lacks as that typeface's missing-glyph box. The kit's
// typefaces are wrapped in a FallbackTypeface that hands such characters to another typeface: the
// embedded Inter cut of a matching weight first, then an installed system typeface with a wide
// symbol coverage. The primary typeface keeps the metrics, so the layout does not move.
namespace ombry::ui
{
// The characters a font file maps to a glyph, read from its character map ("cmap" table).
class CharacterCoverage
{
public:
    CharacterCoverage() = default; // covers nothing

    // An empty coverage when the data holds no usable character map.
    static CharacterCoverage fromFontData(const void* data, size_t size);

    bool contains(juce::juce_wchar character) const;
    bool isEmpty() const { return ranges.empty(); }

private:
    void addRange(std::uint32_t first, std::uint32_t last);
    void normalise();

    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges; // sorted, inclusive, disjoint
};

class FallbackTypeface : public juce::Typeface
{
public:
    // Where a character's glyph comes from. Glyph numbers of the fallbacks carry their source in
    // the top byte, so they never collide with the primary's.
    enum class Source
    {
        primary = 0,
        embedded = 1,
        system = 2,
        drawn = 3, // a glyph drawn here when no typeface has it (the circled i)
    };

    // `primary` must not be null; either fallback may be.
    FallbackTypeface(juce::Typeface::Ptr primary, CharacterCoverage primaryCoverage, juce::Typeface::Ptr embedded,
                     CharacterCoverage embeddedCoverage, juce::Typeface::Ptr system);

    const juce::Typeface::Ptr& getPrimary() const noexcept { return primary; }
    Source sourceFor(juce::juce_wchar character) const;

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth(const juce::String& text) override;
    void getGlyphPositions(const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph(int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph(int glyphNumber, const juce::AffineTransform& transform,
                                          float fontHeight) override;
    bool isHinted() const override;

private:
    bool primaryCoversAll(const juce::String& text) const;
    bool systemHas(juce::juce_wchar character) const;
    juce::Typeface* typefaceFor(Source source) const;
    void appendRun(Source source, const juce::String& run, float& x, juce::Array<int>& glyphs,
                   juce::Array<float>& xOffsets);
    bool drawnOutline(juce::juce_wchar character, juce::Path& path) const;
    float drawnAdvance() const;

    juce::Typeface::Ptr primary, embedded, system;
    CharacterCoverage primaryCoverage, embeddedCoverage;

    // What the system typeface gives for a code point no font has, and the characters already
    // probed against it.
    int systemMissingGlyph = 0;
    juce::Path systemMissingOutline;
    mutable std::map<juce::juce_wchar, bool> systemCoverage;
    juce::CriticalSection systemCoverageLock;
};

// The installed typeface with a wide symbol coverage that the kit falls back to last: the first
// installed family of platform::symbolFontFamilies(), else the default sans-serif; its bold style
// when `heavy` and there is one.
juce::Typeface::Ptr systemSymbolTypeface(bool heavy);
} // namespace ombry::ui
