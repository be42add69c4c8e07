/*
 * Checks the kit's drawing helpers through what they return: typefaces, tick values, upper-cased
 * text, widths, rectangles and pixels. Small helpers set up sliders and expected tick lists, so
 * that the tests can be written as tables of cases. Several tests touch state shared by the whole
 * process, namely the retained fonts, the theme, the C locale and the grain image, and each of
 * them puts that state back or frees it before it ends.
 */
#include "ui/kit/Painting.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/KitImages.h"
#include "ui/kit/KitThemeGuard.h"
#include "ui/kit/LookAndFeel.h"

#include <KorvaneFonts.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

namespace
{
using namespace ombry::ui;

struct SliderSetup
{
    double lo, hi;
    double midPoint; // 0 = linear
    std::optional<double> defaultValue;
};

// Returns the ticks of a bare slider, with no parameter or knob behind it.
std::vector<double> ticksFor(const SliderSetup& setup)
{
    juce::Slider slider;
    slider.setRange(setup.lo, setup.hi);
    // The skew is worked out from the current range, so it has to come after setRange.
    if (setup.midPoint > 0)
        slider.setSkewFactorFromMidPoint(setup.midPoint);
    // Tests whether a default is present, not its value, so a default of 0.0 is still passed on.
    if (setup.defaultValue)
        slider.setDoubleClickReturnValue(true, *setup.defaultValue);
    return knobTickValues(slider);
}

// The count is of ticks, not of gaps: a step of 5 from 0 needs 21 to reach 100. Multiplying
// instead of adding up keeps rounding errors from piling up.
std::vector<double> evenTicks(double lo, double step, int count)
{
    std::vector<double> ticks;
    for (int i = 0; i < count; ++i)
        ticks.push_back(lo + step * i);
    return ticks;
}

void expectTicks(const std::vector<double>& actual, const std::vector<double>& expected, const char* what)
{
    // A wrong size leaves this helper before the loop can index past the end; the caller still
    // goes on to its next case.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << what << " tick " << i;
}

juce::String utf8(const char* text)
{
    // The bytes are decoded explicitly, because JUCE's plain char constructor expects ASCII.
    return juce::String::fromUTF8(text);
}
} // namespace

TEST(PaintingKit, EmbeddedTypefacesAllLoad)
{
    const FontSet set;
    for (int slot = 0; slot < numFontSlots; ++slot)
        EXPECT_TRUE(set.isLoaded(slot)) << slot;
    EXPECT_EQ(set.typefaces[nunitoBoldSlot]->getName(), "Nunito");
    EXPECT_EQ(set.typefaces[interBoldSlot]->getName(), "Inter");
}

TEST(PaintingKit, ThemedFontsGrowSmallTextsAndFallBackWhenASlotIsEmpty)
{
    // From 19 up a height is unchanged. Below it, 42 % of the distance to 19 is added: 15 + 0.42 *
    // 4 = 16.68. At 10 that would give 13.78, but the expected height is 13, so very small texts
    // grow less.
    const std::vector<std::pair<float, float>> heights = {
        {10, 13}, {12, 14.94f}, {13.5f, 15.81f}, {15, 16.68f}, {17, 17.84f}, {19, 19}, {21, 21}, {30, 30},
    };
    for (const auto& [in, out] : heights)
        EXPECT_NEAR(themedFontHeight(in), out, 1e-4f) << in;

    KitThemeGuard guard;
    KitThemeGuard::useTheme(0);
    // A set of its own, so that emptying a slot does not touch the shared fonts.
    FontSet set;
    set.typefaces[nunitoBoldSlot] = nullptr;
    const auto fallback = boldFont(set, 15.0f);
    EXPECT_TRUE(fallback.isBold());
    EXPECT_NEAR(fallback.getHeight(), 16.68f, 1e-4f);
    EXPECT_EQ(fallback.getTypefaceName(), juce::Font::getDefaultSansSerifFontName()); // no "Segoe UI" here

    // The regular slot is still filled, so one empty slot must not push the other cut onto the
    // fallback.
    const auto embedded = regularFont(set, 15.0f);
    EXPECT_EQ(embedded.getTypefaceName(), "Nunito");
    EXPECT_NEAR(embedded.getHeight(), 16.68f, 1e-4f);

    // Data that is not a font, or a font cut short, gives an empty slot instead of a crash.
    const char garbage[] = "not a font at all, just some text";
    EXPECT_EQ(typefaceFromMemory(garbage, sizeof(garbage)), nullptr);
    EXPECT_EQ(typefaceFromMemory(nullptr, 0), nullptr);
    const auto* nunito = KorvaneFonts::Nunito_600SemiBold_ttf;
    const auto nunitoSize = static_cast<size_t>(KorvaneFonts::Nunito_600SemiBold_ttfSize);
    EXPECT_NE(typefaceFromMemory(nunito, nunitoSize), nullptr);
    EXPECT_EQ(typefaceFromMemory(nunito, nunitoSize / 2), nullptr);
}

TEST(PaintingKit, SharedFontsLiveWhileAnyWindowHoldsThem)
{
    retainSharedResources(); // first window
    retainSharedResources(); // second window
    // Holding this reference keeps the first typeface alive, so a rebuilt one cannot land at the
    // same address and the comparison after the last release stays meaningful. The test needs to
    // start with no other holder, or the second release would not free the set.
    const juce::Typeface::Ptr firstBuild = fonts().typefaces[nunitoBoldSlot];

    releaseSharedResources(); // one window closes
    EXPECT_EQ(fonts().typefaces[nunitoBoldSlot], firstBuild);

    releaseSharedResources(); // the last one closes: the next use builds a new set
    EXPECT_NE(fonts().typefaces[nunitoBoldSlot], firstBuild);
    EXPECT_TRUE(fonts().isLoaded(nunitoBoldSlot));

    retainSharedResources(); // a third window opens and closes, and frees the set rebuilt here
    releaseSharedResources();
}

TEST(PaintingKit, KnobTicksFollowTheScale)
{
    struct Case
    {
        const char* what;
        SliderSetup slider;
        std::vector<double> expected;
    };
    auto withDefault33 = evenTicks(0, 5, 21);
    // Index 7 lies between 30 and 35, so the list grows to 22 ticks.
    withDefault33.insert(withDefault33.begin() + 7, 33.0);
    // With ticks 5 apart, 33 is 2 away from its nearest tick and is added, while 31 is 1 away from
    // 30 and takes its place.
    const std::vector<Case> cases = {
        {"linear 0..1", {0, 1, 0, {}}, evenTicks(0, 0.05, 21)},
        {"linear 0..1, default at the middle", {0, 1, 0, 0.5}, evenTicks(0, 0.05, 21)},
        {"a default at an end is not marked", {0, 1, 0, 0.0}, evenTicks(0, 0.05, 21)},
        {"decibels -24..24", {-24, 24, 0, {}}, evenTicks(-24, 2, 25)},
        {"a default between ticks adds its own", {0, 100, 0, 33.0}, withDefault33},
        {"a default next to a tick replaces it", {0, 100, 0, 31.0}, {0,  5,  10, 15, 20, 25, 31, 35, 40, 45, 50,
                                                                     55, 60, 65, 70, 75, 80, 85, 90, 95, 100}},
    };
    for (const auto& c : cases)
        expectTicks(ticksFor(c.slider), c.expected, c.what);
}

TEST(PaintingKit, SkewedKnobTicksAreRoundedToTwoDigits)
{
    const auto ticks = ticksFor({20, 20000, 1000, {}});
    ASSERT_EQ(ticks.size(), 21u);
    EXPECT_DOUBLE_EQ(ticks.front(), 20);
    EXPECT_DOUBLE_EQ(ticks.back(), 20000);
    // Tick 10 of 0..20 is half of the travel, which is where the skew puts the midpoint.
    EXPECT_NEAR(ticks[10], 1000, 1e-6);
    for (size_t i = 1; i < ticks.size(); ++i)
        EXPECT_LE(ticks[i - 1], ticks[i]);
    for (size_t i = 1; i + 1 < ticks.size(); ++i)
    {
        // The place of the second significant digit: for 430 the unit is 10 and 43 is whole, while
        // 437 would give 43.7 and fail. The loop leaves out the two ends, which are the exact
        // range limits.
        const double unit = std::pow(10.0, std::floor(std::log10(ticks[i])) - 1.0);
        EXPECT_NEAR(ticks[i] / unit, std::round(ticks[i] / unit), 1e-6) << ticks[i];
    }

    // The marked default replaces the tick closest to it.
    const auto withDefault = ticksFor({20, 20000, 1000, 1000.0});
    // The default falls on the middle tick, so the count must stay at 21 with 1000 present once.
    EXPECT_EQ(withDefault.size(), 21u);
    EXPECT_EQ(std::count(withDefault.begin(), withDefault.end(), 1000.0), 1);
}

TEST(PaintingKit, UpperCasingHandlesFrenchLettersInTheCLocale)
{
    // Copied into a string, because the next setlocale call may overwrite the buffer it returns.
    const std::string savedLocale = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");

    // In the C locale the standard functions convert just a to z, so the accented letters need
    // their own mapping. A fixed offset would not do: \xc5\x93 moves by one code point, and
    // \xc3\xbf has its capital in another block. Literals are split where a following a would be
    // read as a hex digit.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"", ""},
        {"reverb", "REVERB"},
        {"r\xc3\xa9verb\xc3\xa9ration", "R\xc3\x89VERB\xc3\x89RATION"},
        {"fa\xc3\xa7"
         "ade",
         "FA\xc3\x87"
         "ADE"},
        {"\xc3\xa9 \xc3\xa0 \xc5\x93 \xc3\xbf", "\xc3\x89 \xc3\x80 \xc5\x92 \xc5\xb8"},
        {"\xc3\xa9\xc3\xa8\xc3\xaa\xc3\xab\xc3\xa0\xc3\xa2\xc3\xa4\xc3\xae\xc3\xaf\xc3\xb4\xc3\xb6\xc3\xb9\xc3\xbb\xc3"
         "\xbc\xc3\xa7\xc5\x93\xc3\xbf",
         "\xc3\x89\xc3\x88\xc3\x8a\xc3\x8b\xc3\x80\xc3\x82\xc3\x84\xc3\x8e\xc3\x8f\xc3\x94\xc3\x96\xc3\x99\xc3\x9b\xc3"
         "\x9c\xc3\x87\xc5\x92\xc5\xb8"},
        {"ALREADY \xc3\x89", "ALREADY \xc3\x89"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(toUpperFrench(utf8(in)), utf8(out)) << in;

    // The checks above do not stop the test on failure, so the locale is put back even then.
    std::setlocale(LC_ALL, savedLocale.c_str());
}

TEST(PaintingKit, SpacedTextWidthCountsInkNotSpaces)
{
    const LookAndFeel lookAndFeel; // holds the shared fonts for the test and frees them after
    KitThemeGuard guard;
    KitThemeGuard::useTheme(0);
    const auto font = boldFont(15.0f);
    const float ab = spacedTextWidth(font, "AB", 0.0f);
    ASSERT_GT(ab, 0.0f);

    struct Case
    {
        const char* text;
        float spacing;
        float expected;
    };
    // Spacing counts between letters: "AB" has one gap, a single letter has none, and spaces at
    // either end add neither width nor spacing.
    const std::vector<Case> cases = {
        {"", 3.0f, 0.0f},
        {"   ", 3.0f, 0.0f},
        {"AB", 0.0f, ab},
        {"AB", 2.5f, ab + 2.5f},
        {"AB ", 2.5f, ab + 2.5f},
        {" AB", 0.0f, ab},
        {"A", 10.0f, spacedTextWidth(font, "A", 0.0f)},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(spacedTextWidth(font, c.text, c.spacing), c.expected, 0.01f)
            << "'" << c.text << "' spacing " << c.spacing;

    // A space between letters moves the second one by its advance plus two spacings.
    EXPECT_NEAR(spacedTextWidth(font, "A B", 4.0f) - spacedTextWidth(font, "A B", 0.0f), 8.0f, 0.01f);
}

TEST(PaintingKit, TitledBoxReturnsTheAreaBelowItsTitleBand)
{
    const LookAndFeel lookAndFeel; // holds the shared fonts for the test and frees them after
    KitThemeGuard guard;
    KitThemeGuard::useTheme(0);
    struct Case
    {
        juce::Rectangle<float> box;
        const char* title;
        juce::Rectangle<float> inner;
    };
    // The band takes 36 px with or without a title: 20 + 36 = 56, and 100 - 36 = 64 remain. A box
    // lower than the band gives height 0 instead of a negative one, with the top still 36 px down.
    const std::vector<Case> cases = {
        {{10, 20, 200, 100}, "Reverb", {10, 56, 200, 64}},
        {{10, 20, 200, 100}, "", {10, 56, 200, 64}},
        {{0, 0, 50, 36}, "Mix", {0, 36, 50, 0}},
        {{0, 0, 50, 30}, "Mix", {0, 36, 50, 0}},
        {{5, 5, 0, 0}, "", {5, 41, 0, 0}},
    };
    for (const auto& c : cases)
    {
        auto image = kitimages::blank(240, 140);
        juce::Graphics g(image);
        EXPECT_EQ(drawTitledBox(g, c.box, c.title, juce::Colours::red), c.inner) << c.box.toString();
    }
}

TEST(PaintingKit, GrainImageIsTheSameAfterARebuild)
{
    const LookAndFeel lookAndFeel; // frees the rebuilt image after the test
    // A JUCE image is a handle to shared pixels, so a real copy is needed to compare with after
    // the release.
    const auto first = grainImage().createCopy();
    EXPECT_EQ(first.getWidth(), 1024);
    EXPECT_EQ(first.getHeight(), 128);
    releaseGrainImage();
    // Asking again after the release builds the image anew, and matching pixels show that its
    // noise is repeatable.
    EXPECT_TRUE(kitimages::samePixels(grainImage(), first));
}
