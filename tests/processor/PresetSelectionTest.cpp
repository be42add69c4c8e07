/*
 * Tests that picking a factory preset puts a whole sound in place without touching session values.
 * The first test checks the table's own data; the later ones select presets by index on new
 * processors and read the result back through the shared helpers. Where stale values matter, the
 * parameters are scrambled, their normalised values taken, a preset selected and the two compared,
 * so that both a missed reset and an unwanted write show up. The last test listens as a host would
 * and counts notifications instead of reading values.
 */
#include "PresetTestSupport.h"

#include "processor/FactoryPresets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace presettest;

namespace
{
// These four ids play three parts: the table may not name them, a selection must leave their
// values as they were, and the expected number of host notifications is the parameter count less
// this list's size.
const juce::StringArray keptBySelection{"voix_hz", "bypass", "duck", "duck_depth"};

TEST(FactoryPresets, TableFollowsItsRules)
{
    KorvaneProcessor processor;
    const auto& table = processor.getFactoryPresets();
    EXPECT_EQ(&table, &processor.getFactoryPresets()) << "one shared table";
    ASSERT_EQ(table.size(), 11u);
    EXPECT_TRUE(table.front().values.empty()) << "the first preset is the plain default sound";

    juce::StringArray englishNames;
    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& preset = table[i];
        SCOPED_TRACE(preset.englishName != nullptr ? preset.englishName : "(no name)");
        ASSERT_NE(preset.englishName, nullptr);
        ASSERT_NE(preset.frenchName, nullptr);
        const auto english = juce::String::fromUTF8(preset.englishName);
        const auto french = juce::String::fromUTF8(preset.frenchName);
        EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(preset.frenchName, (int)std::strlen(preset.frenchName)));
        EXPECT_TRUE(english.isNotEmpty() && english.trim() == english);
        EXPECT_TRUE(french.isNotEmpty() && french.trim() == french);
        EXPECT_FALSE(englishNames.contains(english)) << "names tell the presets apart";
        englishNames.add(english);
        EXPECT_FALSE(preset.hidden);

        juce::StringArray named;
        for (const auto& value : preset.values)
        {
            SCOPED_TRACE(value.id);
            auto* parameter = processor.getParameterState()->getParameter(value.id);
            ASSERT_NE(parameter, nullptr) << "a preset names only parameters of this product";
            EXPECT_FALSE(keptBySelection.contains(value.id)) << "session values are never part of a sound";
            EXPECT_FALSE(named.contains(value.id)) << "each parameter once";
            named.add(value.id);
            // Inside the range and on a step: the value is what the preset gets, not a clamped one.
            const auto& range = parameter->getNormalisableRange();
            EXPECT_GE(value.value, range.start);
            EXPECT_LE(value.value, range.end);
            EXPECT_FLOAT_EQ(range.snapToLegalValue(value.value), value.value);
        }
    }

    // No groups and nothing hidden: the menu lists the table in its own order.
    EXPECT_TRUE(processor.getPresetGroupNames(false).isEmpty());
    std::vector<int> order(table.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    EXPECT_EQ(processor.getFactoryPresetOrder(), order);
}

TEST(FactoryPresets, EachPresetGivesTheDefaultsPlusItsOwnValues)
{
    // The temporary processor is gone after this statement, so the loop relies on the table
    // outliving the processor it was asked from.
    const auto& table = KorvaneProcessor().getFactoryPresets();
    for (int index = 0; index < static_cast<int>(table.size()); ++index)
    {
        const auto& preset = table[(size_t)index];
        SCOPED_TRACE(preset.englishName);

        // From the defaults, nothing but the named parameters moves.
        KorvaneProcessor fresh;
        const auto defaults = normalisedValues(fresh);
        fresh.selectFactoryPreset(index);
        const auto params = rangedParameters(fresh);
        for (size_t i = 0; i < params.size(); ++i)
        {
            const bool named = std::any_of(preset.values.begin(), preset.values.end(),
                                           [&](const FactoryPreset::Value& v) { return params[i]->paramID == v.id; });
            if (!named)
            {
                EXPECT_FLOAT_EQ(params[i]->getValue(), defaults[i]) << params[i]->paramID;
            }
        }

        // From anywhere else, the named parameters take the preset's values and every other
        // controlled one its default; session values stay.
        KorvaneProcessor processor;
        scramble(processor);
        // Taken after the scramble, which moves the session parameters as well: the values to be
        // kept are the scrambled ones, not the defaults.
        const auto before = normalisedValues(processor);
        processor.selectFactoryPreset(index);
        EXPECT_EQ(processor.presetIndex, index);
        EXPECT_EQ(static_cast<int>(processor.getParameterState()->state.getProperty("preset")), index);
        const auto scrambled = rangedParameters(processor);
        for (size_t i = 0; i < scrambled.size(); ++i)
        {
            const auto& id = scrambled[i]->paramID;
            if (keptBySelection.contains(id))
            {
                EXPECT_EQ(scrambled[i]->getValue(), before[i]) << id;
                continue;
            }
            // The expected plain value starts as the default and is replaced if the preset names
            // this id. Preset 0 names nothing, so for it the default stands throughout.
            float plain = scrambled[i]->convertFrom0to1(scrambled[i]->getDefaultValue());
            for (const auto& value : preset.values)
                if (id == value.id)
                    plain = value.value;
            // The tolerance is 1e-5 up to a magnitude of 1 and grows in proportion above it: a
            // plain value of 300 may be off by 0.003, which leaves room for the trip through the
            // normalised range.
            EXPECT_NEAR(processor.paramValue(id), plain, 1e-5f * std::max(1.0f, std::abs(plain))) << id;
        }
    }
}

TEST(FactoryPresets, SlapbackPicksTheEighthTriplet)
{
    KorvaneProcessor processor;
    processor.selectFactoryPreset(2);
    auto& time = parameter(processor, "dly_time");
    // Reading the text ties the stored number to the label that is shown, so reordering the time
    // choices without adjusting the preset fails here.
    EXPECT_EQ(time.getCurrentValueAsText(), "1/8 triplet");
}

TEST(FactoryPresets, OutOfRangeIndexChangesNothing)
{
    // One below the first index, the first past the eleven entries, and one far beyond.
    for (int index : {-1, 11, 1000})
    {
        SCOPED_TRACE(index);
        KorvaneProcessor processor;
        processor.selectFactoryPreset(4);
        // Moving the parameters after preset 4 makes a silent reapplication of it visible, which
        // untouched values would hide.
        scramble(processor);
        const auto before = normalisedValues(processor);
        processor.selectFactoryPreset(index);
        EXPECT_EQ(normalisedValues(processor), before);
        EXPECT_EQ(processor.presetIndex, 4);
        EXPECT_EQ(static_cast<int>(processor.getParameterState()->state.getProperty("preset")), 4);
    }
}

TEST(FactoryPresets, NextPresetResetsWhatItDoesNotSetAndKeepsSessionValues)
{
    KorvaneProcessor processor;
    setPlain(processor, "voix_hz", 330.0f);
    setPlain(processor, "bypass", 1.0f);
    processor.selectFactoryPreset(8); // Canyon
    // Stops here unless Canyon really set rev_time, since the reset checked below would otherwise
    // prove nothing.
    ASSERT_FLOAT_EQ(processor.paramValue("rev_time"), 5.0f);

    processor.selectFactoryPreset(10); // Reverb Only
    auto& revTime = parameter(processor, "rev_time");
    auto& revMix = parameter(processor, "rev_mix");
    EXPECT_FLOAT_EQ(revTime.getValue(), revTime.getDefaultValue());
    EXPECT_FLOAT_EQ(revMix.getValue(), revMix.getDefaultValue());
    EXPECT_FLOAT_EQ(processor.paramValue("dly_on"), 0.0f);
    EXPECT_FLOAT_EQ(processor.paramValue("space_on"), 0.0f);
    EXPECT_NEAR(processor.paramValue("voix_hz"), 330.0f, 0.01f);
    EXPECT_FLOAT_EQ(processor.paramValue("bypass"), 1.0f);
}

// Counts the gestures and value changes that reach the host for one parameter.
struct HostWatch : juce::AudioProcessorListener
{
    // The index argument is ignored, so the counts are totals over the parameters of the watched
    // processor.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ends; }
    int changes = 0, begins = 0, ends = 0;
};

TEST(FactoryPresets, SelectionSetsEveryControlledParameterInsideAGesture)
{
    KorvaneProcessor processor;
    HostWatch watch;
    processor.addListener(&watch);
    processor.selectFactoryPreset(0);
    processor.removeListener(&watch);
    // A new processor already holds the defaults and preset 0 names nothing, yet the totals must
    // still come to one change, one begin and one end per controlled parameter.
    const int controlled = static_cast<int>(rangedParameters(processor).size()) - keptBySelection.size();
    EXPECT_EQ(watch.changes, controlled);
    EXPECT_EQ(watch.begins, controlled);
    EXPECT_EQ(watch.ends, controlled);
}
} // namespace
