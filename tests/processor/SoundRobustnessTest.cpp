// The chain never produces a non-finite sample nor gets stuck after one came in, at any rate,
// block size and parameter extreme, and the effects hear only the main input.

#include "SoundTestSupport.h"
#include "engine/FastMath.h"

#include <cmath>
#include <cstring>
#include <limits>

#if !defined(KORVANE_SCALAR) && defined(__SSE2__)
#include <xmmintrin.h>
#endif

using namespace soundtest;

namespace
{
// Every parameter at the bottom or the top of its range, bypass left off.
void setAllParameters(Rig& rig, float normalised)
{
    // The list hands out base-class pointers, so the cast is what gives access to paramID;
    // anything that is not a ranged parameter is skipped. Bypass has to stay off, because a held
    // bypass passes the input through and the extremes would not be heard.
    for (auto* parameter : rig.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            ranged != nullptr && ranged->paramID != "bypass")
            ranged->setValueNotifyingHost(normalised);
}

// Loud noise, then silence, so the tails get their turn.
juce::AudioBuffer<float> loudThenQuiet(double rate)
{
    // 0.3 s in all, the first third loud: at 8000 Hz that is 2400 samples, 800 of noise and 1600
    // of silence.
    const int length = static_cast<int>(rate * 0.3);
    auto input = noise(length, 1.0f);
    for (int channel = 0; channel < 2; ++channel)
        input.clear(channel, length / 3, length - length / 3);
    return input;
}
} // namespace

// Four rates, five block pairs and two extremes make 40 renders, each on a fresh Rig so that no
// state carries over from one combination to the next.
TEST(SoundRobustness, EverySampleIsFiniteAtEveryRateBlockAndExtreme)
{
    struct BlockCase
    {
        int hostBlock; // what the host prepared with
        int block;     // what it then sends
    };
    // The {64, 8192} pair sends far more than was announced in the preparation. Rig::render cuts
    // the last block to what is left, so at 8000 Hz the 4097 and 8192 cases each send one block of
    // 2400 samples.
    const BlockCase blocks[] = {{1, 1}, {64, 64}, {64, 8192}, {4097, 4097}, {8192, 8192}};
    for (const double rate : {8000.0, 44100.0, 96000.0, 192000.0})
        for (const auto& blockCase : blocks)
            for (const float extreme : {0.0f, 1.0f})
            {
                SCOPED_TRACE(juce::String(rate) + " Hz, blocks of " + juce::String(blockCase.block) + " prepared for " +
                             juce::String(blockCase.hostBlock) + ", parameters at " + juce::String(extreme));
                Rig rig;
                setAllParameters(rig, extreme);
                rig.prepare(rate, blockCase.hostBlock);
                const auto output = rig.render(loudThenQuiet(rate), blockCase.block);
                // An assertion here ends the whole test at the first bad combination, and the
                // trace above is what names it.
                ASSERT_TRUE(allFinite(output));
                EXPECT_TRUE(std::isfinite(rig.processor.outputPeak.load()));
            }
}

TEST(SoundRobustness, RepeatedPreparationAndReleaseKeepTheSoundClean)
{
    // One Rig serves all the preparations, so anything left over from an earlier rate or block
    // size would reach the later renders.
    Rig rig;
    const std::pair<double, int> preparations[] = {
        {44100.0, 512}, {96000.0, 128}, {8000.0, 8192}, {48000.0, 0}, {48000.0, 512}};
    for (const auto& [rate, hostBlock] : preparations)
    {
        SCOPED_TRACE(juce::String(rate) + " Hz, block " + juce::String(hostBlock));
        rig.prepare(rate, hostBlock);
        // The preparation with a block of 0 is rendered one sample at a time: a step of 0 would
        // keep the loop in Rig::render from ever advancing.
        const auto output = rig.render(loudThenQuiet(rate), juce::jmax(1, hostBlock));
        ASSERT_TRUE(allFinite(output));
        // The noise stops after a third, so the second half holds nothing but tails. At 44100 Hz
        // the input is 13230 samples long, loud up to 4410, and the check starts at 6615.
        EXPECT_GT(output.getMagnitude(0, output.getNumSamples() / 2, output.getNumSamples() / 2), 1.0e-4f)
            << "the tails still sound";
        rig.processor.releaseResources();
    }
}

TEST(SoundRobustness, BlocksBeforePreparationPassTheInputThrough)
{
    // prepare is left out on purpose. The comparison below is exact, so not even a rounding
    // difference from a gain stage is accepted.
    Rig rig;
    const auto input = noise(1024, 0.5f);
    const auto output = rig.render(input, 256);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ(output.getSample(channel, i), input.getSample(channel, i));
}

TEST(SoundRobustness, NonFiniteInputIsForgottenOnceItHasPassed)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (const float value : bad)
    {
        SCOPED_TRACE(value);
        Rig rig;
        rig.prepare(48000.0, 512);
        auto input = noise(48000, 0.5f);
        // The channels are hit one sample apart, yet both samples fall in the same block, the one
        // from 4608 to 5119.
        input.setSample(0, 5000, value);
        input.setSample(1, 5001, value);
        const auto output = rig.render(input, 512);

        // Rounds up to the start of the block after the bad samples: 5001 / 512 is 9, so checking
        // begins at 10 * 512 = 5120. What the block holding them gives is not checked.
        const int nextBlock = (5001 / 512 + 1) * 512;
        juce::AudioBuffer<float> after(2, output.getNumSamples() - nextBlock);
        for (int channel = 0; channel < 2; ++channel)
            after.copyFrom(channel, 0, output, channel, nextBlock, after.getNumSamples());
        EXPECT_TRUE(allFinite(after));
        // Silence would pass the finite check too. The input noise runs to the end, so the last
        // 4800 samples must still be audible, or the chain has fallen mute.
        EXPECT_GT(after.getMagnitude(0, after.getNumSamples() - 4800, 4800), 1.0e-3f) << "the sound goes on";
        EXPECT_TRUE(std::isfinite(rig.processor.outputPeak.load()));
        EXPECT_TRUE(std::isfinite(rig.processor.inputPeak.load()));
    }
}

TEST(SoundRobustness, HeldBypassPassesEvenNonFiniteInputUnchanged)
{
    Rig rig;
    rig.set("bypass", 1.0f);
    rig.prepare(48000.0, 512);
    auto input = noise(8192, 0.5f);
    // Both bad samples lie well past sample 1440, where the comparison starts, so they are among
    // those compared.
    input.setSample(0, 3000, std::numeric_limits<float>::infinity());
    input.setSample(1, 3001, std::numeric_limits<float>::quiet_NaN());
    const auto output = rig.render(input, 512);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 1440; i < input.getNumSamples(); ++i) // after the 30 ms crossfade
            ASSERT_TRUE(output.getSample(channel, i) == input.getSample(channel, i) ||
                        (std::isnan(output.getSample(channel, i)) && std::isnan(input.getSample(channel, i))))
                << channel << " " << i;
}

TEST(SoundRobustness, MonoMainInputWithASideChainFeedsOnlyTheMainInputToTheEffects)
{
    // The input buses lie one after the other in the buffer, three channels here, and the stereo
    // output is written over the first two. Output channel 1 therefore starts out holding
    // side-chain signal.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.inputBuses.add(juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());

    // With the modules off, the main input must reach both sides unaltered but for the gain. With
    // them on, the main input is silent, so any sound in the output must have come from the
    // side-chain.
    for (const bool modulesOn : {false, true})
    {
        SCOPED_TRACE(modulesOn ? "modules on" : "modules off");
        Rig rig;
        ASSERT_TRUE(rig.processor.setBusesLayout(layout));
        if (!modulesOn)
            rig.allModulesOff();
        rig.prepare(48000.0, 512);

        // Channel 0: the main input; channels 1 and 2: a loud side-chain.
        auto input = noise(24000, 0.8f, 777u, 3);
        if (modulesOn)
            input.clear(0, 0, input.getNumSamples()); // a silent voice: every effect stays silent
        const auto output = rig.render(input, 512);

        // The expected gain comes from the fast conversion itself, so the exact comparison does
        // not rely on 0 dB giving precisely 1.
        const float gain = dbToGainFast(0.0f);
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            ASSERT_EQ(output.getSample(0, i), input.getSample(0, i) * gain) << i;
            ASSERT_EQ(output.getSample(1, i), input.getSample(0, i) * gain) << i;
        }
    }
}

TEST(SoundRobustness, AMonoInputAloneIsHeardOnBothSides)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.inputBuses.add(juce::AudioChannelSet::disabled());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());

    // The layout may come before the preparation or change after it, with no new preparation.
    for (const bool changedAfterPreparation : {false, true})
    {
        SCOPED_TRACE(changedAfterPreparation ? "changed after the preparation" : "set before the preparation");
        Rig rig;
        rig.allModulesOff();
        if (!changedAfterPreparation)
        {
            ASSERT_TRUE(rig.processor.setBusesLayout(layout));
        }
        rig.prepare(48000.0, 512);
        // prepare is not called again here, so anything it worked out from the earlier layout must
        // not decide how the mono input is read.
        if (changedAfterPreparation)
        {
            ASSERT_TRUE(rig.processor.setBusesLayout(layout));
        }

        auto input = noise(4096, 0.8f, 4242u, 2);
        input.clear(1, 0, input.getNumSamples()); // what a host leaves in the second output
        const auto output = rig.render(input, 512);

        const float gain = dbToGainFast(0.0f);
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            ASSERT_EQ(output.getSample(0, i), input.getSample(0, i) * gain) << i;
            // Channel 1 went in silent, so the right side can only match if it was filled from
            // channel 0.
            ASSERT_EQ(output.getSample(1, i), input.getSample(0, i) * gain) << i;
        }
    }
}

TEST(SoundRobustness, TheMonoInputIsTheSumOfEveryInputChannelDividedByTheirCount)
{
    // Main input and side-chain in every width the host may choose; three channels is where a
    // division and a multiplication by a third part ways.
    const std::pair<juce::AudioChannelSet, juce::AudioChannelSet> layouts[] = {
        {juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono()},
        {juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo()},
        {juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()},
        {juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled()},
    };
    for (const auto& [mainInput, sideChain] : layouts)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(mainInput);
        layout.inputBuses.add(sideChain);
        layout.outputBuses.add(juce::AudioChannelSet::stereo());
        // The buffer must hold all input channels and at least the two outputs; the layouts above
        // give 3, 3, 4 and 2.
        const int channels = juce::jmax(2, mainInput.size() + sideChain.size());
        SCOPED_TRACE(juce::String(channels) + " channels");

        Rig rig;
        ASSERT_TRUE(rig.processor.setBusesLayout(layout));
        rig.prepare(48000.0, 512);
        // A single direct processBlock call, so that index i of monoInput can be set against
        // sample i of the input. The call works in place, hence the copy taken first.
        auto block = noise(512, 0.8f, 4711u, channels);
        const auto input = block;
        juce::MidiBuffer midi;
        rig.processor.processBlock(block, midi);

        int mismatches = 0;
        for (int i = 0; i < 512; ++i)
        {
            float sum = 0.0f;
            for (int channel = 0; channel < channels; ++channel)
                sum += input.getSample(channel, i);
            // The match is exact, and float addition depends on its order: the sum has to start at
            // channel 0 and be divided once at the end.
            if (rig.processor.monoInput[static_cast<size_t>(i)] != sum / static_cast<float>(channels))
                ++mismatches;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

#if !defined(KORVANE_SCALAR) && defined(__SSE2__)
// Whatever the host leaves in the control register (flush to zero, denormals are zero, either or
// neither), the block runs with both: denormal input comes out as the same bits in every case,
// none of them a denormal, and the host finds its own setting again after every block.
TEST(SoundRobustness, DenormalsAreFlushedWhateverTheHostLeftAndItsSettingIsGivenBack)
{
    constexpr unsigned int flushToZero = 0x8000, denormalsAreZero = 0x0040;
    constexpr unsigned int exceptionFlags = 0x003F; // raised by the arithmetic, not a setting
    auto input = noise(4800, 1.0f);
    // The smallest normal float is about 1.18e-38, so noise within ±1 drops below it when scaled.
    // This is done before the loop alters the control register, which could otherwise flush the
    // products to zero.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample(channel, i, input.getSample(channel, i) * 1.0e-38f); // mostly denormals

    const unsigned int hostSetting = _mm_getcsr();
    std::vector<juce::AudioBuffer<float>> outputs;
    for (const unsigned int left : {0u, flushToZero, denormalsAreZero, flushToZero | denormalsAreZero})
    {
        SCOPED_TRACE(left);
        Rig rig;
        rig.prepare(48000.0, 32);
        // Only the two flush bits are replaced; rounding mode and exception masks stay as found.
        // From the usual 0x1F80, flush to zero alone gives 0x9F80 and both bits give 0x9FC0.
        const unsigned int before = (hostSetting & ~(flushToZero | denormalsAreZero)) | left;
        _mm_setcsr(before);
        int blocksNotGivenBack = 0;
        auto output = rig.render(input, 32,
                                 [&](int start)
                                 {
                                     // The callback runs ahead of each block, so it sees what the
                                     // previous one left behind; at start 0 there is none. Of the
                                     // 150 blocks it covers 149, and the read after the render
                                     // covers the last.
                                     if (start > 0 && (_mm_getcsr() & ~exceptionFlags) != (before & ~exceptionFlags))
                                         ++blocksNotGivenBack;
                                 });
        // The register is read before it is restored, as the other order would only read back
        // hostSetting. Restoring it before the checks keeps the altered setting from reaching the
        // next round or later tests.
        const unsigned int after = _mm_getcsr();
        _mm_setcsr(hostSetting);
        EXPECT_EQ(blocksNotGivenBack, 0);
        EXPECT_EQ(after & ~exceptionFlags, before & ~exceptionFlags);
        outputs.push_back(std::move(output));
    }

    int denormals = 0, differences = 0;
    for (const auto& output : outputs)
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < output.getNumSamples(); ++i)
            {
                const float y = output.getSample(channel, i);
                denormals += std::fpclassify(y) == FP_SUBNORMAL ? 1 : 0;
                // Comparing bytes also tells -0.0 from 0.0, which == would treat as equal. The
                // first output, rendered with neither bit set, is the reference for the other
                // three.
                differences += std::memcmp(&y, outputs[0].getReadPointer(channel, i), sizeof(y)) != 0 ? 1 : 0;
            }
    EXPECT_EQ(denormals, 0);
    EXPECT_EQ(differences, 0);
}
#endif
