/*
 * Makes several typefaces act as one. Character maps read from font data, and probes of the system
 * typeface, decide for each character which source draws it: the primary first, then the embedded
 * one, the system one and last a glyph drawn here. Layout splits text into runs by source and
 * stores the source in the upper bits of each glyph number; the outline and edge table calls read
 * it back to reach the right typeface. Line metrics come from the primary alone.
 */
#include "ui/kit/FallbackTypeface.h"

#include "platform/Platform.h"

#include <algorithm>
#include <iterator>
#include <tuple>

namespace ombry::ui
{
namespace
{
// Bounds-checked big-endian reads from font data; every read outside the data gives 0 and marks
// the reader as failed.
class FontDataReader
{
public:
    FontDataReader(const void* data, size_t size) : bytes(static_cast<const juce::uint8*>(data)), size(size) {}

    std::uint32_t u16(size_t at) { return read(at, 2); }
    std::uint32_t u32(size_t at) { return read(at, 4); }
    // Stays true after the first bad read, so a caller can make several reads and test once before
    // using the values.
    bool failed() const { return fault; }

private:
    std::uint32_t read(size_t at, size_t count)
    {
        // Written as a subtraction because at + count could overflow for a huge offset taken from
        // the font.
        if (bytes == nullptr || at > size || count > size - at)
        {
            fault = true;
            return 0;
        }
        std::uint32_t value = 0;
        for (size_t i = 0; i < count; ++i)
            value = (value << 8) | bytes[at + i];
        return value;
    }

    const juce::uint8* bytes;
    size_t size;
    bool fault = false;
};

// The array size of 5 admits just four characters and their terminator. The result has the byte
// order of u32, so the two compare directly.
constexpr std::uint32_t tagOf(const char (&tag)[5])
{
    return (std::uint32_t(juce::uint8(tag[0])) << 24) | (std::uint32_t(juce::uint8(tag[1])) << 16) |
           (std::uint32_t(juce::uint8(tag[2])) << 8) | std::uint32_t(juce::uint8(tag[3]));
}

// Offset of the named table inside the font data, 0 when it has none.
size_t findTable(FontDataReader& in, std::uint32_t tag)
{
    const auto numTables = in.u16(4);
    for (std::uint32_t i = 0; i < numTables && !in.failed(); ++i)
    {
        // A font starts with a 12-byte header, followed by one 16-byte record per table: the tag
        // comes first and the table's offset at byte 8.
        const size_t record = 12 + size_t(i) * 16;
        if (in.u32(record) == tag)
            return in.u32(record + 8);
    }
    return 0;
}

constexpr std::uint32_t lastCodePoint = 0x10ffff;
constexpr juce::juce_wchar circledSmallI = 0x24d8;
// A private-use code point of the last plane: no text font maps it, so it shows what a typeface
// draws for a character it lacks.
constexpr juce::juce_wchar unmappedCodePoint = 0x10fffd;

// Glyph numbers keep their low 24 bits and the source goes above them: glyph 5 from a source of
// value 2 becomes 2 * 16777216 + 5 = 33554437.
constexpr int sourceShift = 24;
constexpr int glyphMask = (1 << sourceShift) - 1;

int tagGlyph(FallbackTypeface::Source source, int glyph)
{
    // Primary glyphs stay unmarked, so numbers passed straight through from the primary in
    // getGlyphPositions mean the same as those from a mixed text. Negative numbers are left alone,
    // since their high bits are set.
    if (source == FallbackTypeface::Source::primary || glyph < 0)
        return glyph;
    return (static_cast<int>(source) << sourceShift) | (glyph & glyphMask);
}

std::pair<FallbackTypeface::Source, int> untagGlyph(int glyph)
{
    if (glyph < 0)
        return {FallbackTypeface::Source::primary, glyph};
    const int source = glyph >> sourceShift;
    // A number with no known source above bit 24 is handed to the primary whole.
    if (source < 1 || source > 3)
        return {FallbackTypeface::Source::primary, glyph};
    return {static_cast<FallbackTypeface::Source>(source), glyph & glyphMask};
}

// The glyph a typeface gives for one character, and its outline.
std::pair<int, juce::Path> glyphFor(juce::Typeface& typeface, juce::juce_wchar character)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions(juce::String::charToString(character), glyphs, offsets);
    juce::Path outline;
    if (glyphs.isEmpty())
        return {-1, outline};
    typeface.getOutlineForGlyph(glyphs.getFirst(), outline);
    return {glyphs.getFirst(), outline};
}

juce::EdgeTable* edgeTableFor(const juce::Path& path, const juce::AffineTransform& transform)
{
    // A glyph without an outline, such as a space, has no edge table. Otherwise the caller owns
    // the new table.
    if (path.isEmpty())
        return nullptr;
    return new juce::EdgeTable(path.getBoundsTransformed(transform).getSmallestIntegerContainer().expanded(1, 0), path,
                               transform);
}
} // namespace

//==============================================================================
CharacterCoverage CharacterCoverage::fromFontData(const void* data, size_t size)
{
    CharacterCoverage coverage;
    FontDataReader in(data, size);
    const size_t cmap = findTable(in, tagOf("cmap"));
    if (cmap == 0 || in.failed())
        return coverage;

    // Prefer the full Unicode map (format 12), then the Basic Multilingual Plane one (format 4).
    size_t best = 0;
    // Rank 2 is a full map, 1 a basic one and 0 an unusable one. Only a higher rank replaces the
    // choice, so the first of two equal maps stays.
    int bestRank = 0;
    const auto numMaps = in.u16(cmap + 2);
    for (std::uint32_t i = 0; i < numMaps && !in.failed(); ++i)
    {
        const size_t record = cmap + 4 + size_t(i) * 8;
        const auto platformId = in.u16(record);
        const auto encodingId = in.u16(record + 2);
        // Subtable offsets count from the start of the cmap table, not of the font.
        const size_t subtable = cmap + in.u32(record + 4);
        const auto format = in.u16(subtable);
        const bool unicode = platformId == 0 || (platformId == 3 && (encodingId == 1 || encodingId == 10));
        const int rank = !unicode ? 0 : format == 12 ? 2 : format == 4 ? 1 : 0;
        if (!in.failed() && rank > bestRank)
        {
            best = subtable;
            bestRank = rank;
        }
    }
    if (bestRank == 0)
        return coverage;

    if (bestRank == 2)
    {
        // Each 12-byte group holds its first character, last character and first glyph. The last
        // is capped at the end of Unicode, and a group left empty by the steps below is skipped.
        const auto numGroups = in.u32(best + 12);
        for (std::uint32_t i = 0; i < numGroups && !in.failed(); ++i)
        {
            const size_t group = best + 16 + size_t(i) * 12;
            auto first = in.u32(group);
            const auto last = std::min(in.u32(group + 4), lastCodePoint);
            if (in.u32(group + 8) == 0) // the group's first character maps to the missing glyph
                ++first;
            if (!in.failed() && first <= last)
                coverage.addRange(first, last);
        }
    }
    else
    {
        // The header stores twice the number of segments. Four parallel arrays of 16-bit values
        // follow, with two bytes of padding after the first, hence the extra 2 in starts.
        const size_t segments = in.u16(best + 6) / 2;
        const size_t ends = best + 14, starts = ends + segments * 2 + 2;
        const size_t deltas = starts + segments * 2, rangeOffsets = deltas + segments * 2;
        for (size_t s = 0; s < segments && !in.failed(); ++s)
        {
            const auto last = in.u16(ends + s * 2);
            const auto first = in.u16(starts + s * 2);
            const auto delta = in.u16(deltas + s * 2);
            const size_t rangeOffsetAt = rangeOffsets + s * 2;
            const auto rangeOffset = in.u16(rangeOffsetAt);
            // 0xffff only closes the segment list and is no character. Since c has 32 bits it can
            // pass a last of 0xffff without wrapping back to 0.
            for (std::uint32_t c = first; c <= last && c != 0xffff && !in.failed(); ++c)
            {
                std::uint32_t glyph = 0;
                // Glyph sums wrap at 65536: character 65 with a delta of 65507 gives glyph 36. A
                // non-zero range offset counts in bytes from its own position in the table to an
                // array of glyphs; a 0 found there means "missing" and must not have the delta
                // added.
                if (rangeOffset == 0)
                    glyph = (c + delta) & 0xffff;
                else if (const auto raw = in.u16(rangeOffsetAt + rangeOffset + (c - first) * 2); raw != 0)
                    glyph = (raw + delta) & 0xffff;
                if (glyph != 0)
                    coverage.addRange(c, c);
            }
        }
    }

    // A map cut short is dropped whole. For the primary, an empty coverage means that it keeps
    // every character; for the embedded typeface, that it is never chosen.
    if (in.failed())
        return {};
    coverage.normalise();
    return coverage;
}

void CharacterCoverage::addRange(std::uint32_t first, std::uint32_t last)
{
    // Joins only a range that directly follows the last one, which keeps runs of single characters
    // short: 65, 66, 67 become one range. Other orders and overlaps are left to normalise.
    if (!ranges.empty() && ranges.back().second + 1 == first)
        ranges.back().second = last;
    else
        ranges.emplace_back(first, last);
}

// Sorts the ranges and joins those that touch or overlap, as the binary search in contains
// requires. For example 65-70, 68-80 and 81-90 become 65-90.
void CharacterCoverage::normalise()
{
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> merged;
    for (const auto& range : ranges)
    {
        if (!merged.empty() && range.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, range.second);
        else
            merged.push_back(range);
    }
    ranges = std::move(merged);
}

bool CharacterCoverage::contains(juce::juce_wchar character) const
{
    const auto c = static_cast<std::uint32_t>(character);
    // Finds the first range that starts after c. Ranges are sorted and apart, so only the one
    // before it can hold c.
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), c,
                                        [](std::uint32_t value, const auto& range) { return value < range.first; });
    return after != ranges.begin() && c <= std::prev(after)->second;
}

//==============================================================================
FallbackTypeface::FallbackTypeface(juce::Typeface::Ptr primaryTypeface, CharacterCoverage primaryChars,
                                   juce::Typeface::Ptr embeddedTypeface, CharacterCoverage embeddedChars,
                                   juce::Typeface::Ptr systemTypeface)
    : juce::Typeface(primaryTypeface->getName(), primaryTypeface->getStyle()), primary(std::move(primaryTypeface)),
      embedded(std::move(embeddedTypeface)), system(std::move(systemTypeface)),
      primaryCoverage(std::move(primaryChars)), embeddedCoverage(std::move(embeddedChars))
{
    // Learned once, before any lookup, because systemHas compares each character against this
    // glyph and outline.
    if (system != nullptr)
        std::tie(systemMissingGlyph, systemMissingOutline) = glyphFor(*system, unmappedCodePoint);
}

FallbackTypeface::Source FallbackTypeface::sourceFor(juce::juce_wchar character) const
{
    // Without a readable character map the primary keeps every character, as it did unwrapped.
    if (primaryCoverage.isEmpty() || primaryCoverage.contains(character))
        return Source::primary;
    if (embedded != nullptr && embeddedCoverage.contains(character))
        return Source::embedded;
    if (systemHas(character))
        return Source::system;
    if (character == circledSmallI)
        return Source::drawn;
    // No source has the character, so the primary shows its own missing glyph.
    return Source::primary;
}

bool FallbackTypeface::systemHas(juce::juce_wchar character) const
{
    // Spaces and control characters are not looked up and so stay with the primary.
    if (system == nullptr || character < 0x21)
        return false;

    // This const method fills the cache, so the lock covers both lookup and insertion. Negative
    // answers are kept too, which limits the costly outline comparison to once per character.
    const juce::ScopedLock lock(systemCoverageLock);
    if (const auto known = systemCoverage.find(character); known != systemCoverage.end())
        return known->second;

    // A typeface gives a character it lacks its missing glyph: the same glyph or outline as the
    // unmapped code point, or nothing at all.
    const auto [glyph, outline] = glyphFor(*system, character);
    // A character that draws nothing counts as absent here, even if the typeface maps it, and
    // falls back to the primary.
    const bool has = glyph >= 0 && !outline.isEmpty() && glyph != systemMissingGlyph && outline != systemMissingOutline;
    systemCoverage[character] = has;
    return has;
}

// Tells whether the text can go to the primary whole. That includes characters that no source has,
// and empty text.
bool FallbackTypeface::primaryCoversAll(const juce::String& text) const
{
    for (auto t = text.getCharPointer(); !t.isEmpty();)
        if (sourceFor(t.getAndAdvance()) != Source::primary)
            return false;
    return true;
}

// Gives null for the drawn source, which has no typeface. sourceFor picks the embedded or system
// one only when it exists, so runs made from its answers get a typeface.
juce::Typeface* FallbackTypeface::typefaceFor(Source source) const
{
    switch (source)
    {
    case Source::embedded:
        return embedded.get();
    case Source::system:
        return system.get();
    case Source::drawn:
        return nullptr;
    case Source::primary:
        break;
    }
    return primary.get();
}

float FallbackTypeface::getAscent() const
{
    // Fallback characters don't change the ascent or descent, so a line keeps its height whatever
    // symbols it contains.
    return primary->getAscent();
}

float FallbackTypeface::getDescent() const
{
    return primary->getDescent();
}

float FallbackTypeface::getHeightToPointsFactor() const
{
    return primary->getHeightToPointsFactor();
}

bool FallbackTypeface::isHinted() const
{
    return primary->isHinted();
}

float FallbackTypeface::getStringWidth(const juce::String& text)
{
    if (primaryCoversAll(text))
        return primary->getStringWidth(text);

    juce::Array<int> glyphs;
    juce::Array<float> xOffsets;
    // Uses the same layout as drawing, so the measured width matches the glyph positions,
    // including the lost kerning between runs.
    getGlyphPositions(text, glyphs, xOffsets);
    return xOffsets.isEmpty() ? 0.0f : xOffsets.getLast();
}

void FallbackTypeface::getGlyphPositions(const juce::String& text, juce::Array<int>& glyphs,
                                         juce::Array<float>& xOffsets)
{
    if (primaryCoversAll(text))
    {
        primary->getGlyphPositions(text, glyphs, xOffsets);
        return;
    }

    // Runs of characters from one source are laid out by that source, so kerning inside a run
    // stays; between runs there is none.
    float x = 0.0f;
    // The offsets hold one entry more than the glyphs: the starting 0, then the end of each glyph.
    // The last entry is thus the total width.
    xOffsets.add(x);
    juce::String run;
    auto runSource = Source::primary;
    for (auto t = text.getCharPointer(); !t.isEmpty();)
    {
        const auto c = t.getAndAdvance();
        const auto source = sourceFor(c);
        // A change of source closes the run. A symbol from another source between two primary
        // letters gives three runs.
        if (source != runSource && run.isNotEmpty())
        {
            appendRun(runSource, run, x, glyphs, xOffsets);
            run.clear();
        }
        runSource = source;
        run += juce::String::charToString(c);
    }
    // The loop only closes a run when the source changes, so the last one is still pending here.
    if (run.isNotEmpty())
        appendRun(runSource, run, x, glyphs, xOffsets);
}

void FallbackTypeface::appendRun(Source source, const juce::String& run, float& x, juce::Array<int>& glyphs,
                                 juce::Array<float>& xOffsets)
{
    if (source == Source::drawn)
    {
        for (auto t = run.getCharPointer(); !t.isEmpty();)
        {
            // A drawn glyph has no number of its own: the character code takes its place, and
            // drawnOutline gets it back after untagging.
            glyphs.add(tagGlyph(source, static_cast<int>(t.getAndAdvance())));
            x += drawnAdvance();
            xOffsets.add(x);
        }
        return;
    }

    juce::Array<int> runGlyphs;
    juce::Array<float> runOffsets;
    typefaceFor(source)->getGlyphPositions(run, runGlyphs, runOffsets);
    const float runWidth = runOffsets.isEmpty() ? 0.0f : runOffsets.getLast();
    for (int i = 0; i < runGlyphs.size(); ++i)
    {
        glyphs.add(tagGlyph(source, runGlyphs.getUnchecked(i)));
        // The run's first offset is skipped because the end of the previous glyph already stands
        // for it. With x = 10 and run offsets 0, 5, 9, the values added are 15 and 19, and x moves
        // on to 19. If the source gives too few offsets, the run's width is used.
        xOffsets.add(x + (i + 1 < runOffsets.size() ? runOffsets.getUnchecked(i + 1) : runWidth));
    }
    x += runWidth;
}

bool FallbackTypeface::getOutlineForGlyph(int glyphNumber, juce::Path& path)
{
    const auto [source, glyph] = untagGlyph(glyphNumber);
    if (source == Source::drawn)
        return drawnOutline(static_cast<juce::juce_wchar>(glyph), path);
    if (auto* typeface = typefaceFor(source))
        return typeface->getOutlineForGlyph(glyph, path);
    return false;
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph(int glyphNumber, const juce::AffineTransform& transform,
                                                        float fontHeight)
{
    const auto [source, glyph] = untagGlyph(glyphNumber);
    if (source == Source::drawn)
    {
        juce::Path path;
        // An unknown character leaves the path empty, and edgeTableFor then gives null.
        drawnOutline(static_cast<juce::juce_wchar>(glyph), path);
        return edgeTableFor(path, transform);
    }
    if (auto* typeface = typefaceFor(source))
        return typeface->getEdgeTableForGlyph(glyph, transform, fontHeight);
    return nullptr;
}

// The circled small i, drawn from the primary's own "i" inside a ring as high as its capitals.
float FallbackTypeface::drawnAdvance() const
{
    // Wider than the ring, which spans 0.74 + 0.06 = 0.80 of the ascent with its stroke; that
    // leaves 0.03 free on each side.
    return primary->getAscent() * 0.86f;
}

bool FallbackTypeface::drawnOutline(juce::juce_wchar character, juce::Path& path) const
{
    path.clear();
    if (character != circledSmallI)
        return false;

    const float ascent = primary->getAscent();
    const float diameter = ascent * 0.74f, stroke = ascent * 0.06f;
    // Y is negative above the baseline. The centre lies at -0.35 of the ascent, so the middle of
    // the stroke runs from -0.72 down to 0.02, just below the baseline.
    const float centreX = drawnAdvance() * 0.5f, centreY = -diameter * 0.5f + ascent * 0.02f;
    juce::Path ring;
    ring.addEllipse(centreX - diameter * 0.5f, centreY - diameter * 0.5f, diameter, diameter);
    juce::PathStrokeType(stroke).createStrokedPath(path, ring);

    auto [glyph, letter] = glyphFor(*primary, 'i');
    juce::ignoreUnused(glyph);
    if (!letter.isEmpty())
    {
        const auto box = letter.getBounds();
        // The letter is scaled to 0.56 of the ring's diameter. The minimum height avoids dividing
        // by zero for a flat outline.
        const float scale = diameter * 0.56f / juce::jmax(box.getHeight(), 1.0e-3f);
        // Moved to the origin first so that it is scaled about its own centre, then placed at the
        // ring's centre.
        letter.applyTransform(juce::AffineTransform::translation(-box.getCentreX(), -box.getCentreY())
                                  .scaled(scale)
                                  .translated(centreX, centreY));
        path.addPath(letter);
    }
    return true;
}

//==============================================================================
juce::Typeface::Ptr systemSymbolTypeface(bool heavy)
{
    const auto installed = juce::Font::findAllTypefaceNames();
    // Kept when none of the platform's symbol families is installed. Otherwise the first installed
    // one wins, so their order is the order of preference; case is ignored.
    juce::String family = juce::Font::getDefaultSansSerifFontName();
    for (const auto& candidate : platform::symbolFontFamilies())
        if (installed.contains(candidate, true))
        {
            family = candidate;
            break;
        }

    const auto styles = juce::Font::findAllTypefaceStyles(family);
    const juce::StringArray wanted =
        heavy ? juce::StringArray{"Bold", "SemiBold", "Semibold"} : juce::StringArray{"Regular", "Book", "Medium"};
    // Used when the family has none of the wanted weights: its first listed style, or "Regular"
    // when it lists none.
    juce::String style = styles.isEmpty() ? juce::String("Regular") : styles[0];
    for (const auto& candidate : wanted)
        if (styles.contains(candidate, true))
        {
            style = candidate;
            break;
        }
    return juce::Font(family, style, 1.0f).getTypefacePtr();
}
} // namespace ombry::ui
