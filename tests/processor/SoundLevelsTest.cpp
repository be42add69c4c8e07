// Output levels, the mix, the bypass crossfade and the 50 ms ramps, exact to the bit where the
// chain promises exact values.

#include "SoundTestSupport.h"
#include "engine/FastMath.h"

#include <cmath>

using namespace soundtest;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// Every output sample is the input sample times `gain`, compared exactly, from `from` on.
void expectInputTimes(const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, float gain,
                      int from = 0)
{
    int mismatches = 0;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = from; i < input.getNumSamples(); ++i)
            if (output.getSample(channel, i) != input.getSample(channel, i) * gain && ++mismatches < 4)
                ADD_FAILURE() << "channel " << channel << " sample " << i << ": " << output.getSample(channel, i)
                              << " != " << input.getSample(channel, i) * gain;
    EXPECT_EQ(mismatches, 0);
}
} // namespace

TEST(SoundLevels, SilenceInGivesExactSilenceOutAtTheDefaults)
{
    Rig rig;
    rig.prepare(rate, block);
    const auto output = rig.render(silence(static_cast<int>(rate) * 3), block);
    EXPECT_EQ(output.getMagnitude(0, 0, output.getNumSamples()), 0.0f);
    EXPECT_EQ(output.getMagnitude(1, 0, output.getNumSamples()), 0.0f);
}

TEST(SoundLevels, ModulesOffOrMixZeroGiveTheInputTimesTheOutputGain)
{
    struct LevelCase
    {
        bool modulesOff;
        float mix;
        float outputDb;
    };
    const LevelCase cases[] = {
        {true, 1.0f, 0.0f}, // 0 dB is 0.99999976, not 1
        {true, 1.0f, -12.0f},  {true, 0.3f, 6.5f},
        {false, 0.0f, -12.0f}, // the modules still run, and nothing of them is heard
        {false, 0.0f, 12.0f},
    };
    for (const auto& levelCase : cases)
    {
        SCOPED_TRACE(juce::String(levelCase.modulesOff ? "modules off" : "modules on") + ", mix " +
                     juce::String(levelCase.mix) + ", output " + juce::String(levelCase.outputDb) + " dB");
        Rig rig;
        if (levelCase.modulesOff)
            rig.allModulesOff();
        rig.set("mix", levelCase.mix);
        rig.set("sortie", levelCase.outputDb);
        rig.prepare(rate, block);

        const auto input = noise(static_cast<int>(rate), 0.5f);
        const auto output = rig.render(input, block);
        expectInputTimes(input, output, dbToGainFast(levelCase.outputDb));
    }
    EXPECT_EQ(dbToGainFast(0.0f), 0.99999976f);
}

TEST(SoundLevels, HeldBypassGivesTheInputBitExactWithEveryModuleRunning)
{
    Rig rig;
    rig.set("bypass", 1.0f);
    rig.set("rev_l1", 1.0f);
    rig.set("rev_l2", 1.0f);
    rig.set("sortie", 12.0f);
    rig.prepare(rate, block);
    const auto input = noise(static_cast<int>(rate), 0.7f);
    const auto output = rig.render(input, block);
    // The preparation starts the crossfade where it was (processed); 30 ms later it holds.
    expectInputTimes(input, output, 1.0f, static_cast<int>(std::lround(0.03 * rate)) - 1);
}

TEST(SoundLevels, BypassCrossfadesLinearlyOverThirtyMilliseconds)
{
    for (const double fs : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(fs);
        Rig rig;
        rig.allModulesOff();
        rig.set("sortie", 12.0f);
        rig.prepare(fs, block);

        // A steady input makes the processed and the dry signal two known constants.
        const float dry = 0.25f;
        const float processed = dry * dbToGainFast(12.0f);
        auto input = silence(static_cast<int>(fs * 0.2));
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill(input.getWritePointer(channel), dry, input.getNumSamples());

        const int switchAt = 4 * block;
        const auto output = rig.render(input, block,
                                       [&](int start)
                                       {
                                           if (start == switchAt)
                                               rig.set("bypass", 1.0f);
                                       });

        const int ramp = static_cast<int>(std::lround(0.03 * fs));
        EXPECT_EQ(output.getSample(0, switchAt - 1), processed);
        for (int k = 0; k < ramp + 100; ++k)
        {
            // The k-th sample after the switch has moved k + 1 steps of 1/ramp towards the input.
            const float w = juce::jmin(1.0f, static_cast<float>(k + 1) / static_cast<float>(ramp));
            const float expected = (1.0f - w) * processed + w * dry;
            ASSERT_NEAR(output.getSample(0, switchAt + k), expected, 5.0e-5f) << "sample " << k << " of " << ramp;
        }
        EXPECT_EQ(output.getSample(0, switchAt + ramp - 2) == dry, false);
        EXPECT_EQ(output.getSample(0, switchAt + ramp - 1), dry);
        EXPECT_EQ(output.getSample(1, switchAt + ramp + 50), dry);
    }
}

TEST(SoundLevels, MixOutputAndModuleSwitchesRampOverFiftyMilliseconds)
{
    // Each change is made at `switchAt`; from 50 ms later the output must be exactly its new
    // steady value, and one sample earlier it must not be yet.
    struct RampCase
    {
        const char* id;
        float to;
        const char* soloModule; // the one module left on, or nullptr for none
    };
    const RampCase cases[] = {
        {"sortie", 12.0f, nullptr}, {"mix", 0.0f, "rev_on"},        {"rev_on", 0.0f, "rev_on"},
        {"dly_on", 0.0f, "dly_on"}, {"space_on", 0.0f, "space_on"},
    };
    const int steps = static_cast<int>(std::floor(0.05 * rate));
    const int switchAt = 60 * block; // after the first echo (24,000 samples) has come
    for (const auto& rampCase : cases)
    {
        SCOPED_TRACE(rampCase.id);
        Rig rig;
        rig.allModulesOff();
        if (rampCase.soloModule != nullptr)
            rig.set(rampCase.soloModule, 1.0f);
        rig.prepare(rate, block);

        const auto input = noise(switchAt + 3 * steps, 0.5f);
        const auto output = rig.render(input, block,
                                       [&](int start)
                                       {
                                           if (start == switchAt)
                                               rig.set(rampCase.id, rampCase.to);
                                       });

        const float finalGain = juce::String(rampCase.id) == "sortie" ? dbToGainFast(12.0f) : dbToGainFast(0.0f);
        const int settled = switchAt + steps - 1; // the last of the ramp's steps
        expectInputTimes(input, output, finalGain, settled);
        EXPECT_NE(output.getSample(0, settled - 1), input.getSample(0, settled - 1) * finalGain);
        EXPECT_NE(output.getSample(0, switchAt + steps / 2), input.getSample(0, switchAt + steps / 2) * finalGain);
    }
}
