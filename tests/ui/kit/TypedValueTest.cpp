/*
 * Pins how text typed into a control becomes a parameter value. azertyDigits() turns the symbols
 * of the French number row into digits, parseTypedNumber() reads a number with its unit, and
 * typedValueToNormalised() gives the 0..1 position on a real processor parameter, or -1 when the
 * text means nothing to it. The same key mapping is also tested as an input filter on text
 * editors, where the text already present decides what a key becomes. The last two tests cover
 * snapNearDefault(), which pulls a dragged slider value onto the default.
 */
#include "ui/kit/TypedValue.h"
#include "ui/kit/ControlTestSupport.h"
#include "ui/kit/SnapSlider.h"

#include <gtest/gtest.h>

using namespace ombry::ui;

namespace
{
juce::String utf8(const char* text)
{
    // The tables hold raw UTF-8 bytes. juce::String's plain const char* constructor expects ASCII,
    // so accented keys and the long minus sign have to come through fromUTF8().
    return juce::String::fromUTF8(text);
}

// A marker far outside the plain values used in the table. It is compared with ==, so a case must
// name this constant and not a value close to it.
constexpr double unusable = -1.0e9;

struct TypedCase
{
    const char* id;
    const char* typed;
    // The plain value the text stands for, or `unusable` when it must leave the parameter alone.
    double plain;
};
} // namespace

// Plain values are in the parameter's own unit, so the same text can mean different things: "500
// ms" is 0.5 for space_time, which counts in seconds, but for rev_pre it is 500 and stops at the
// upper end, 120. Out-of-range input is clamped, not refused: "100 Hz" on rev_hf gives 2000.
TEST(TypedValue, TextBecomesTheNormalisedValueOfRealParameters)
{
    KorvaneProcessor processor;
    // clang-format off
    const std::vector<TypedCase> cases = {
        // Times in ms (pre-delay 0..120 ms) and in s (space time 0.5..8 s, shown in seconds).
        { "rev_pre",    "60",           60.0 },
        { "rev_pre",    "0,05 s",       50.0 },
        { "rev_pre",    "0.05s",        50.0 },
        { "rev_pre",    "500 ms",       120.0 },
        { "rev_pre",    "-50",          0.0 },
        { "space_time", "2",            2.0 },
        { "space_time", "500 ms",       0.5 },
        { "space_time", "3,5",          3.5 },
        { "space_time", "3.5 s",        3.5 },
        // Multipliers and frequencies.
        { "rev_hf",     "5k",           5000.0 },
        { "rev_hf",     "12,5 kHz",     12500.0 },
        { "rev_hf",     "100 Hz",       2000.0 },
        // A 0..1 level shown in percent.
        { "rev_mix",    "30",           0.3 },
        { "rev_mix",    "30 %",         0.3 },
        { "rev_mix",    "150",          1.0 },
        // Gains around zero, both minus signs, decimal comma and point.
        { "sortie",     "-3",           -3.0 },
        { "sortie",     "\xe2\x88\x92" "3 dB", -3.0 },
        { "sortie",     "2,5 dB",       2.5 },
        { "sortie",     "2.5",          2.5 },
        { "sortie",     "20",           12.0 },
        { "sortie",     "-20 dB",       -12.0 },
        { "rev_size",   "1.2",          1.2 },
        // The French keyboard's number row.
        { "rev_pre",    "&(",           15.0 },
        { "rev_pre",    "\xc3\xa9(",    25.0 },
        { "rev_pre",    "&\xc3\xa0",    10.0 },
        { "sortie",     "-&",           -1.0 },
        // Nothing to read.
        { "rev_pre",    "abc",          unusable },
        { "sortie",     "dB",           unusable },
        { "rev_pre",    "   ",          unusable },
        // A choice by name in any case; a word it does not know is no choice at all.
        { "dly_time",   "1/8 DOTTED",   2.0 },
        { "dly_time",   "1/4 triplet",  7.0 },
        { "dly_time",   "quarter",      unusable },
        { "dly_time",   "On",           unusable },
        // A switch by name, by number or by the usual words; any other word is unusable.
        { "rev_on",     "off",          0.0 },
        { "rev_on",     "ON",           1.0 },
        { "rev_on",     "0",            0.0 },
        { "rev_on",     "1",            1.0 },
        { "rev_on",     "Yes",          1.0 },
        { "rev_on",     "false",        0.0 },
        { "rev_on",     "quarter",      unusable },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        auto& p = controltest::parameter(processor, c.id);
        const float v = typedValueToNormalised(p, utf8(c.typed));
        const auto where = juce::String(c.id) + " <- \"" + utf8(c.typed) + "\"";
        // Refusal is exactly -1, which no normalised value can be. Otherwise the expected plain
        // value goes through the parameter's own convertTo0to1(), so the table needs no knowledge
        // of skew; the tolerance absorbs float rounding.
        if (c.plain == unusable)
            EXPECT_EQ(v, -1.0f) << where;
        else
            EXPECT_NEAR(v, p.convertTo0to1(static_cast<float>(c.plain)), 1e-4) << where;
    }
}

TEST(TypedValue, NumbersAndUnitWordsParseAsTyped)
{
    struct ParseCase
    {
        const char* typed;
        bool ok;
        // The number after its unit has been applied: "2,5 k" gives 2.5 * 1000 = 2500.
        double value;
        // The multiplier that was read: 1000 for k or seconds, 1 for a unit that does not scale,
        // such as ms or dB, and 0 when no unit was typed. The 0 lets a caller tell a bare "350"
        // from "350 ms", although both have the value 350.
        double unit;
    };
    // clang-format off
    const std::vector<ParseCase> cases = {
        { "2,5 k",              true,  2500.0, 1000.0 },
        { "\xe2\x88\x92" "12 dB", true, -12.0,  1.0 },
        { "0.4s",               true,  400.0,  1000.0 },
        { "350 ms",             true,  350.0,  1.0 },
        { "1 sec",              true,  1000.0, 1000.0 },
        { "&(",                 true,  15.0,   0.0 },
        { ".5",                 true,  5.0,    0.0 },
        { "1.2.3",              true,  1.2,    0.0 },
        { "1,5",                true,  1.5,    0.0 },
        { "1.5",                true,  1.5,    0.0 },
        { "abc",                false, 0.0,    0.0 },
        { "",                   false, 0.0,    0.0 },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        double value = 0.0;
        // Starts at a value that no case expects, so a successful parse that forgot to write the
        // unit would fail below.
        double unit = -1.0;
        const bool ok = parseTypedNumber(utf8(c.typed), value, &unit);
        EXPECT_EQ(ok, c.ok) << c.typed;
        // After a refusal the outputs are not compared, so the zeros in the refused rows are
        // placeholders and promise nothing about what the function leaves there.
        if (!c.ok || !ok)
            continue;
        EXPECT_NEAR(value, c.value, 1e-9) << c.typed;
        EXPECT_EQ(unit, c.unit) << c.typed;
    }
}

TEST(TypedValue, FrenchNumberRowMapsToDigitsInTheWholeText)
{
    // The hyphen shares its key with 6, so its place decides: leading, it stays a minus ("-&" is
    // "-1"); after a digit it is a 6 ("&-" is "16"). A semicolon becomes a decimal point, while a
    // comma is left for the number parser to accept.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"-&", "-1"},   {"&-", "16"},   {"&\xc3\xa9\"'(-\xc3\xa8_\xc3\xa7\xc3\xa0", "1234567890"},
        {"1,5", "1,5"}, {"1;5", "1.5"},
    };
    for (const auto& [typed, expected] : cases)
        EXPECT_EQ(azertyDigits(utf8(typed)), utf8(expected)) << typed;
}

// Here the mapping depends on the text before the caret. An accented e alone becomes 2, but after
// the letter R it stays, so names can still be typed. Unlike azertyDigits(), the filter also turns
// a comma into a point.
TEST(TypedValue, FilterMapsTheNumberRowAsTheUserTypes)
{
    struct FilterCase
    {
        // Inserted one after another, each as a separate edit. The entry "&-" arrives in one
        // piece, as a paste would, and must still give "16": the hyphen has to see the 1 that was
        // just made from "&".
        std::vector<const char*> keys;
        const char* expected;
    };
    // clang-format off
    const std::vector<FilterCase> cases = {
        { { "&", "\xc3\xa9" },  "12" },
        { { "-" },              "-" },
        { { "1", "-" },         "16" },
        { { " ", "-" },         " -" },
        { { "R", "\xc3\xa9" },  "R\xc3\xa9" },
        { { "r", "\xc3\xa9" },  "r\xc3\xa9" },
        { { "\xc3\xa9" },       "2" },
        { { "\xe2\x80\x99" },   "4" },
        { { "1", ",", "5" },    "1.5" },
        { { "1", ";", "5" },    "1.5" },
        { { "&-" },             "16" },
        { { "x" },              "x" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // A fresh editor for each case, because text left from the previous one would change how
        // the first key is mapped.
        juce::TextEditor editor;
        useAzertyFilter(&editor);
        for (const auto* key : c.keys)
            editor.insertTextAtCaret(utf8(key));
        EXPECT_EQ(editor.getText(), utf8(c.expected)) << c.expected;
    }
}

TEST(TypedValue, FilterLooksAtTheCharacterBeforeTheSelection)
{
    juce::TextEditor editor;
    useAzertyFilter(&editor);
    editor.setText("1x");
    // The range is start 1, end 2, so it covers the "x". The hyphen replaces it and follows the
    // "1", which makes it a 6.
    editor.setHighlightedRegion({1, 2});
    editor.insertTextAtCaret("-");
    EXPECT_EQ(editor.getText(), "16");
}

TEST(TypedValue, EveryFieldSharesOneFilterItDoesNotOwn)
{
    juce::TextEditor first, second;
    useAzertyFilter(&first);
    useAzertyFilter(&second);
    // A null editor must be accepted and ignored.
    useAzertyFilter(nullptr);
    // Comparing addresses proves that both fields hold the one shared object. An editor that owned
    // it would delete it on destruction and leave the other with a dangling pointer.
    EXPECT_EQ(first.getInputFilter(), &sharedAzertyFilter());
    EXPECT_EQ(second.getInputFilter(), &sharedAzertyFilter());
}

TEST(SnapNearDefault, DraggedValuesSnapOnlyInsideTheWindowAroundTheDefault)
{
    juce::Slider slider;
    slider.setRange(-24.0, 24.0);
    // The snap target is the slider's double-click return value; no default is passed to
    // snapNearDefault() itself.
    slider.setDoubleClickReturnValue(true, 0.0);

    // 2.5 % of the 48 dB travel is 1.2 dB on each side.
    const std::vector<std::pair<double, double>> dragged = {
        {0.5, 0.0}, {1.19, 0.0}, {-1.19, 0.0}, {1.21, 1.21}, {-1.21, -1.21}, {-24.0, -24.0}, {24.0, 24.0},
    };
    for (const auto& [value, expected] : dragged)
    {
        EXPECT_EQ(snapNearDefault(slider, value, juce::Slider::absoluteDrag), expected) << value;
        EXPECT_EQ(snapNearDefault(slider, value, juce::Slider::velocityDrag), expected) << value;
    }

    // Outside a drag the value passes unchanged, even though 0.5 lies inside the window, so a
    // value set by other means is not altered.
    EXPECT_EQ(snapNearDefault(slider, 0.5, juce::Slider::notDragging), 0.5);

    // With the double-click return switched off there is no default to snap to, although 0.0 is
    // still given as its value.
    slider.setDoubleClickReturnValue(false, 0.0);
    EXPECT_EQ(snapNearDefault(slider, 0.5, juce::Slider::absoluteDrag), 0.5);
}

TEST(SnapNearDefault, WindowIsMeasuredAlongTheSkewedTravel)
{
    juce::Slider slider;
    slider.setRange(20.0, 800.0);
    slider.setSkewFactorFromMidPoint(250.0);
    slider.setDoubleClickReturnValue(true, 250.0);

    // The skew puts 250 at the middle of the travel, so a window of 2.5 % ends at 0.525. Position
    // 0.524 is about 269.8, which is 19.8 above the default: a window taken from the plain range,
    // 780 * 0.025 = 19.5, would miss it. This case therefore fails if the distance is measured in
    // values instead of travel.
    const double justInside = slider.proportionOfLengthToValue(0.524);
    const double justOutside = slider.proportionOfLengthToValue(0.526);
    EXPECT_EQ(snapNearDefault(slider, justInside, juce::Slider::absoluteDrag), 250.0);
    EXPECT_EQ(snapNearDefault(slider, justOutside, juce::Slider::absoluteDrag), justOutside);
}
