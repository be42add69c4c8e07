/*
 * Tests a typeface that wraps one font cut and borrows glyphs from other sources for characters
 * the cut lacks. The tests start with the character maps read from raw font data, since these
 * decide which source serves a character. They then compare the wrapper with its bare primary cut:
 * text the cut covers must come out identical, and a borrowed glyph must be real, tagged and laid
 * out in sequence with its neighbours. Tests that use the shared font set first create a
 * FontsHeld, which must live as long as the set is in use.
 */
#include "ui/kit/FallbackTypeface.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/KitThemeGuard.h"
#include "ui/kit/LookAndFeel.h"

#include <KorvaneFonts.h>
#include <gtest/gtest.h>

namespace
{
using namespace ombry::ui;

// The symbols the interface's texts use that the Nunito cuts lack.
const juce::juce_wchar symbolsNunitoLacks[] = {0x2190, 0x2191, 0x2192, 0x2193, 0x21b6,
                                               0x24d8, 0x2500, 0x25b6, 0x25cf, 0x2713};

// Texts made only of characters the Nunito cuts have.
const char* const nunitoTexts[] = {
    "Reverb",
    "Bars 1 - 4",
    "AVa To Wa 0123456789 %.,:;!?()[]",
    "R\xc3\xa9verb\xc3\xa9ration \xc3\xa0 \xc3\xa7"
    "a \xc5\x93uvre \xc5\x92 \xc5\xb8",
    "Clique pour taper une valeur \xc2\xb7 double-clic sur le potard = valeur par d\xc3\xa9"
    "faut",
    "\xe2\x80\xa6 \xe2\x80\x94 \xe2\x80\xba \xc2\xab \xc2\xbb",
};

juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

CharacterCoverage coverageOf(const char* data, int size)
{
    return CharacterCoverage::fromFontData(data, static_cast<size_t>(size));
}

// The reference is borrowed from the set, so it is good only while the set still holds that
// typeface.
FallbackTypeface& wrapperOf(const FontSet& set, int slot)
{
    auto* wrapper = dynamic_cast<FallbackTypeface*>(set.typefaces[static_cast<size_t>(slot)].get());
    EXPECT_NE(wrapper, nullptr) << slot;
    return *wrapper;
}

// Lays the character out as a string of its own and fetches the outline of the resulting glyph.
// The path stays empty unless the layout gives exactly one glyph; glyphOut receives the first
// glyph number, or -1 if there is none.
juce::Path outlineOf(juce::Typeface& typeface, juce::juce_wchar character, int* glyphOut = nullptr)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions(juce::String::charToString(character), glyphs, offsets);
    juce::Path path;
    if (glyphs.size() == 1)
        typeface.getOutlineForGlyph(glyphs[0], path);
    if (glyphOut != nullptr)
        *glyphOut = glyphs.isEmpty() ? -1 : glyphs[0];
    return path;
}

// Holds the kit's shared fonts for the test and frees them after it.
struct FontsHeld
{
    // Members are built in declaration order, so the look-and-feel exists before fonts() is
    // called, and it stays alive for as long as the reference below can be used.
    LookAndFeel lookAndFeel;
    const FontSet& set = fonts();
};
} // namespace

TEST(FallbackTypeface, CharacterMapsOfTheEmbeddedCutsMatchTheirFiles)
{
    const auto nunitoBold =
        coverageOf(KorvaneFonts::Nunito_800ExtraBold_ttf, KorvaneFonts::Nunito_800ExtraBold_ttfSize);
    const auto nunito = coverageOf(KorvaneFonts::Nunito_600SemiBold_ttf, KorvaneFonts::Nunito_600SemiBold_ttfSize);
    const auto interBold = coverageOf(KorvaneFonts::InterSemiBold_otf, KorvaneFonts::InterSemiBold_otfSize);
    const auto inter = coverageOf(KorvaneFonts::InterMedium_otf, KorvaneFonts::InterMedium_otfSize);

    for (const char* text : nunitoTexts)
    {
        const auto decoded = utf8(text);
        // Steps through whole characters, not bytes: an accented letter such as \xc3\xa9 takes two
        // bytes in UTF-8 but is looked up once, as 0xe9.
        for (auto t = decoded.getCharPointer(); !t.isEmpty();)
        {
            const auto c = t.getAndAdvance();
            EXPECT_TRUE(nunitoBold.contains(c) && nunito.contains(c) && interBold.contains(c) && inter.contains(c))
                << std::hex << c;
        }
    }

    for (const auto c : symbolsNunitoLacks)
    {
        EXPECT_FALSE(nunitoBold.contains(c)) << std::hex << c;
        EXPECT_FALSE(nunito.contains(c)) << std::hex << c;
        // Inter has seven of the ten symbols. The other three are in none of the embedded cuts
        // tested here, so a wrapper has to find them elsewhere.
        const bool interHasIt = c != 0x21b6 && c != 0x24d8 && c != 0x2500;
        EXPECT_EQ(interBold.contains(c), interHasIt) << std::hex << c;
        EXPECT_EQ(inter.contains(c), interHasIt) << std::hex << c;
    }
    // A private-use code point close to the top of the Unicode range, so no ordinary font maps it.
    // A later test uses the same character to obtain the shape drawn for a missing glyph.
    EXPECT_FALSE(nunito.contains(0x10fffd));
}

TEST(FallbackTypeface, DamagedFontDataGivesAnEmptyCoverage)
{
    const auto* data = KorvaneFonts::Nunito_600SemiBold_ttf;
    const auto size = static_cast<size_t>(KorvaneFonts::Nunito_600SemiBold_ttfSize);
    const char garbage[] = "not a font at all, just some text";
    // Eleven bytes is one short of the 12-byte header that opens a TrueType file, so the reader
    // has to check the length before it reads even the first fields.
    for (const size_t cut : {size_t(0), size_t(11), size_t(200)})
        EXPECT_TRUE(CharacterCoverage::fromFontData(data, cut).isEmpty()) << cut;
    // Cut anywhere, the data never gives a character the whole file lacks.
    const auto whole = CharacterCoverage::fromFontData(data, size);
    // The step is odd, so the cuts fall on both even and odd offsets (0, 331, 662 and so on) and
    // can split a multi-byte field.
    for (size_t cut = 0; cut < size; cut += 331)
    {
        const auto partial = CharacterCoverage::fromFontData(data, cut);
        // The condition reads as "if the partial data claims it, the whole file has it". The cut
        // has the first two characters, so they pass either way; it lacks the last two, so these
        // catch a character invented from truncated data.
        for (const juce::juce_wchar c : {0x41, 0xe9, 0x2192, 0x24d8})
            EXPECT_TRUE(!partial.contains(c) || whole.contains(c)) << cut;
    }
    EXPECT_TRUE(CharacterCoverage::fromFontData(garbage, sizeof(garbage)).isEmpty());
    // A null pointer with a non-zero size must be turned down on the pointer alone, as the size
    // gives no warning.
    EXPECT_TRUE(CharacterCoverage::fromFontData(nullptr, 100).isEmpty());

    // A cut without a readable map keeps every character, as it did before it was wrapped.
    const FallbackTypeface wrapper(
        typefaceFromMemory(data, size), {},
        typefaceFromMemory(KorvaneFonts::InterMedium_otf, static_cast<size_t>(KorvaneFonts::InterMedium_otfSize)),
        coverageOf(KorvaneFonts::InterMedium_otf, KorvaneFonts::InterMedium_otfSize), nullptr);
    // Inter has this arrow and could have supplied it. The primary is still chosen because an
    // empty coverage means "unknown", not "has nothing"; otherwise every letter would be borrowed
    // from Inter.
    EXPECT_EQ(wrapper.sourceFor(0x2192), FallbackTypeface::Source::primary);
}

TEST(FallbackTypeface, EverySymbolTheCutsLackGetsARealGlyph)
{
    FontsHeld held;
    for (const int slot : {nunitoBoldSlot, nunitoRegularSlot, interBoldSlot, interRegularSlot, cinzelSlot})
    {
        auto& wrapper = wrapperOf(held.set, slot);
        auto& primary = *wrapper.getPrimary();
        int missingGlyph = 0;
        // The outline the bare cut gives for a character it does not have. A symbol whose outline
        // equals this one was not really found, even though the path is not empty.
        const auto missingOutline = outlineOf(primary, 0x10fffd, &missingGlyph);

        for (const auto c : symbolsNunitoLacks)
        {
            int glyph = 0;
            const auto outline = outlineOf(wrapper, c, &glyph);
            EXPECT_FALSE(outline.isEmpty()) << slot << " " << std::hex << c;
            EXPECT_NE(outline, missingOutline) << slot << " " << std::hex << c;
            // Typeface widths are measured at a font height of 1, so 0.05 is a twentieth of the
            // height: enough to rule out a glyph with no advance.
            EXPECT_GT(wrapper.getStringWidth(juce::String::charToString(c)), 0.05f) << slot << " " << std::hex << c;
            if (wrapper.sourceFor(c) != FallbackTypeface::Source::primary)
            {
                // TrueType and OpenType glyph numbers fit in 16 bits, at most 65535, so a value
                // from 1 << 24 (16777216) upwards cannot be confused with a glyph of the primary
                // cut.
                EXPECT_GE(glyph, 1 << 24) << "a fallback glyph is tagged with its source";
            }
        }
    }

    // The Nunito cuts take the arrows, the triangle, the disc and the check mark from Inter.
    auto& nunito = wrapperOf(held.set, nunitoRegularSlot);
    for (const auto c : {0x2190, 0x2193, 0x25b6, 0x25cf, 0x2713})
        EXPECT_EQ(nunito.sourceFor(c), FallbackTypeface::Source::embedded) << std::hex << c;
    // Inter lacks these three as well, so the test does not name the source that serves them; it
    // requires only that the Nunito cut is not asked for a glyph it does not have.
    EXPECT_NE(nunito.sourceFor(0x21b6), FallbackTypeface::Source::primary);
    EXPECT_NE(nunito.sourceFor(0x2500), FallbackTypeface::Source::primary);
    EXPECT_NE(nunito.sourceFor(0x24d8), FallbackTypeface::Source::primary);
}

TEST(FallbackTypeface, TextTheCutHasIsLaidOutExactlyAsBefore)
{
    FontsHeld held;
    for (int slot = 0; slot < numFontSlots; ++slot)
    {
        auto& wrapper = wrapperOf(held.set, slot);
        auto& primary = *wrapper.getPrimary();
        // Name, style and vertical metrics come from the primary even though other fonts may
        // supply glyphs. A different ascent or descent would shift the baseline of text that
        // borrows nothing.
        EXPECT_EQ(wrapper.getName(), primary.getName());
        EXPECT_EQ(wrapper.getStyle(), primary.getStyle());
        EXPECT_EQ(wrapper.getAscent(), primary.getAscent());
        EXPECT_EQ(wrapper.getDescent(), primary.getDescent());
        EXPECT_EQ(wrapper.getHeightToPointsFactor(), primary.getHeightToPointsFactor());

        for (const char* text : nunitoTexts)
        {
            const auto s = utf8(text);
            bool allPrimary = true;
            for (auto t = s.getCharPointer(); !t.isEmpty();)
                allPrimary = allPrimary && wrapper.sourceFor(t.getAndAdvance()) == FallbackTypeface::Source::primary;
            // Depends on the order of the slot numbers: those from nunitoBoldSlot upwards must
            // cover each of these texts. For lower slots a text that needs borrowing is skipped,
            // because its layout is bound to differ from the bare cut's.
            const bool textCut = slot >= nunitoBoldSlot; // the lettering cuts lack some of these
            EXPECT_TRUE(allPrimary || !textCut) << slot << " " << text;
            if (!allPrimary)
                continue;

            // The arrays are compared exactly, with no tolerance: for covered text the wrapper
            // should give the very numbers the primary gives, not merely close ones.
            juce::Array<int> wrappedGlyphs, plainGlyphs;
            juce::Array<float> wrappedOffsets, plainOffsets;
            wrapper.getGlyphPositions(s, wrappedGlyphs, wrappedOffsets);
            primary.getGlyphPositions(s, plainGlyphs, plainOffsets);
            EXPECT_EQ(wrappedGlyphs, plainGlyphs) << slot << " " << text;
            EXPECT_EQ(wrappedOffsets, plainOffsets) << slot << " " << text;
            EXPECT_EQ(wrapper.getStringWidth(s), primary.getStringWidth(s)) << slot << " " << text;

            // The same comparison through juce::Font, which scales the unit metrics to a height.
            // Typefaces carry their own reference count, so making a font from a raw pointer
            // shares the object that the set already holds.
            const juce::Font wrappedFont = juce::Font(&wrapper).withHeight(17.84f);
            const juce::Font plainFont = juce::Font(&primary).withHeight(17.84f);
            EXPECT_EQ(wrappedFont.getStringWidthFloat(s), plainFont.getStringWidthFloat(s)) << slot << " " << text;
            EXPECT_EQ(wrappedFont.getAscent(), plainFont.getAscent());
        }
    }
}

TEST(FallbackTypeface, MixedTextKeepsThePrimaryGlyphsAroundTheBorrowedOne)
{
    FontsHeld held;
    auto& wrapper = wrapperOf(held.set, nunitoBoldSlot);
    auto& primary = *wrapper.getPrimary();
    const auto text = utf8("Bars 1 \xe2\x86\x92 4");

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    wrapper.getGlyphPositions(text, glyphs, offsets);
    // One glyph per character, plus one more offset for the end of the text: "Bars 1 → 4" has 10
    // characters, so 10 glyphs and 11 offsets. The fixed indexes below rely on this.
    ASSERT_EQ(glyphs.size(), text.length());
    ASSERT_EQ(offsets.size(), text.length() + 1);
    for (int i = 1; i < offsets.size(); ++i)
        EXPECT_GT(offsets[i], offsets[i - 1]) << i;

    juce::Array<int> before, after;
    juce::Array<float> beforeOffsets, afterOffsets;
    // The text is split at the arrow and both sides are laid out by the bare cut. "Bars 1 " fills
    // indexes 0 to 6, the arrow is 7, and " 4" fills 8 and 9.
    primary.getGlyphPositions("Bars 1 ", before, beforeOffsets);
    primary.getGlyphPositions(" 4", after, afterOffsets);
    for (int i = 0; i < before.size(); ++i)
    {
        EXPECT_EQ(glyphs[i], before[i]) << i;
        EXPECT_FLOAT_EQ(offsets[i], beforeOffsets[i]) << i;
    }
    EXPECT_EQ(glyphs[8], after[0]);
    EXPECT_EQ(glyphs[9], after[1]);
    EXPECT_GE(glyphs[7], 1 << 24);

    // The advance of a glyph is the gap between its offset and the next one.
    const float arrowWidth = offsets[8] - offsets[7];
    EXPECT_GT(arrowWidth, 0.2f);
    EXPECT_FLOAT_EQ(offsets.getLast(), wrapper.getStringWidth(text));
    // The total must be the left part, the arrow and the right part added together. The tolerance
    // absorbs the rounding of sums made in a different order.
    EXPECT_NEAR(offsets.getLast(), beforeOffsets.getLast() + arrowWidth + afterOffsets.getLast(), 1e-5f);
}

TEST(FallbackTypeface, KitFontsCarryTheFallbackAndAnEmptySlotStillFallsBack)
{
    KitThemeGuard guard;
    FontsHeld held;
    KitThemeGuard::useTheme(0);
    EXPECT_NE(dynamic_cast<FallbackTypeface*>(boldFont(15.0f).getTypefacePtr().get()), nullptr);
    EXPECT_NE(dynamic_cast<FallbackTypeface*>(regularFont(15.0f).getTypefacePtr().get()), nullptr);
    // The play triangle on its own; a width above 3 px at height 15 shows that the font handed to
    // callers can lay out a borrowed symbol.
    EXPECT_GT(boldFont(15.0f).getStringWidthFloat(utf8("\xe2\x96\xb6")), 3.0f);

    FontSet set;
    // A separate local set, so the shared fonts are left as they are. With the slot empty,
    // regularFont still returns a usable font, but a bold one whose typeface is not a wrapper.
    set.typefaces[nunitoRegularSlot] = nullptr;
    const auto fallback = regularFont(set, 15.0f);
    EXPECT_EQ(dynamic_cast<FallbackTypeface*>(fallback.getTypefacePtr().get()), nullptr);
    EXPECT_TRUE(fallback.isBold());
}
