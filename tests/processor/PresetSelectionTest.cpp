#include "PresetTestSupport.h"

#include "processor/FactoryPresets.h"

using namespace presettest;

namespace
{
const juce::StringArray keptBySelection{"voix_hz", "bypass", "duck", "duck_depth"};

TEST(FactoryPresets, TableHoldsElevenPresetsWithBothNames)
{
    struct Names
    {
        const char* english;
        const char* french;
        size_t values;
    };
    const std::vector<Names> expected{
        {"Signature", "Signature", 0},
        {"Close Mic", "Micro Proche", 3},
        {"Slapback", "Slapback", 6},
        {"Garage Slap",
         "\xc3\x89"
         "cho de Garage",
         4},
        {"Drill Lead", "Lead Drill", 8},
        {"Live Stage", "Sc\xc3\xa8ne Live", 2},
        {"Dark Echo",
         "\xc3\x89"
         "cho Sombre",
         5},
        {"Ping-Pong", "Ping-Pong", 5},
        {"Canyon", "Canyon", 4},
        {"Ambient Float", "Nappe A\xc3\xa9rienne", 7},
        {"Reverb Only", "R\xc3\xa9verbe Seule", 2},
    };
    KorvaneProcessor processor;
    const auto& table = processor.getFactoryPresets();
    ASSERT_EQ(table.size(), expected.size());
    EXPECT_EQ(&table, &processor.getFactoryPresets());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_STREQ(table[i].englishName, expected[i].english);
        EXPECT_STREQ(table[i].frenchName, expected[i].french);
        EXPECT_EQ(table[i].values.size(), expected[i].values);
        EXPECT_FALSE(table[i].hidden);
    }
    const std::vector<int> order{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(processor.getFactoryPresetOrder(), order);
}

TEST(FactoryPresets, EachPresetGivesTheDefaultsPlusItsOwnValues)
{
    // The listed values as the table states them, in plain units.
    const std::vector<std::vector<std::pair<const char*, float>>> listed{
        {},
        {{"rev_mix", 0.06f}, {"space_on", 0.0f}, {"dly_mix", 0.12f}},
        {{"rev_mix", 0.16f},
         {"rev_time", 1.1f},
         {"rev_pre", 10.0f},
         {"dly_time", 6.0f},
         {"dly_mix", 0.26f},
         {"dly_fb", 0.1f}},
        {{"dly_time", 0.0f}, {"dly_mix", 0.22f}, {"dly_fb", 0.12f}, {"rev_time", 2.8f}},
        {{"rev_mix", 0.2f},
         {"rev_time", 1.9f},
         {"rev_pre", 50.0f},
         {"rev_duck", 16.0f},
         {"rev_lowcut", 400.0f},
         {"dly_time", 1.0f},
         {"dly_fb", 0.3f},
         {"dly_mix", 0.16f}},
        {{"rev_time", 1.0f}, {"rev_mix", 0.2f}},
        {{"dly_time", 1.0f}, {"dly_mix", 0.22f}, {"dly_fb", 0.22f}, {"dly_spread", 0.4f}, {"dly_tone", 2600.0f}},
        {{"dly_time", 2.0f}, {"dly_mix", 0.3f}, {"dly_fb", 0.36f}, {"dly_spread", 0.85f}, {"dly_width", 0.3f}},
        {{"dly_mix", 0.26f}, {"dly_fb", 0.38f}, {"rev_time", 5.0f}, {"rev_mix", 0.36f}},
        {{"rev_mix", 0.26f},
         {"rev_time", 4.5f},
         {"rev_pre", 100.0f},
         {"rev_duck", 12.0f},
         {"dly_mix", 0.2f},
         {"dly_fb", 0.35f},
         {"space_time", 3.5f}},
        {{"dly_on", 0.0f}, {"space_on", 0.0f}},
    };

    for (int index = 0; index < static_cast<int>(listed.size()); ++index)
    {
        SCOPED_TRACE(index);
        KorvaneProcessor processor;
        scramble(processor);
        const auto before = normalisedValues(processor);
        processor.selectFactoryPreset(index);

        EXPECT_EQ(processor.presetIndex, index);
        EXPECT_EQ(static_cast<int>(processor.getParameterState()->state.getProperty("preset")), index);
        const auto params = rangedParameters(processor);
        for (size_t i = 0; i < params.size(); ++i)
        {
            auto* p = params[i];
            SCOPED_TRACE(p->paramID);
            if (keptBySelection.contains(p->paramID))
            {
                EXPECT_EQ(p->getValue(), before[i]);
                continue;
            }
            float expected = p->getDefaultValue();
            for (const auto& [id, plain] : listed[(size_t)index])
                if (p->paramID == id)
                    expected = p->convertTo0to1(plain);
            EXPECT_FLOAT_EQ(p->getValue(), expected);
        }
    }
}

TEST(FactoryPresets, SlapbackPicksTheEighthTriplet)
{
    KorvaneProcessor processor;
    processor.selectFactoryPreset(2);
    auto& time = parameter(processor, "dly_time");
    EXPECT_EQ(time.getCurrentValueAsText(), "1/8 triplet");
}

TEST(FactoryPresets, OutOfRangeIndexChangesNothing)
{
    for (int index : {-1, 11, 1000})
    {
        SCOPED_TRACE(index);
        KorvaneProcessor processor;
        processor.selectFactoryPreset(4);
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
    const int controlled = static_cast<int>(rangedParameters(processor).size()) - keptBySelection.size();
    EXPECT_EQ(watch.changes, controlled);
    EXPECT_EQ(watch.begins, controlled);
    EXPECT_EQ(watch.ends, controlled);
}
} // namespace
