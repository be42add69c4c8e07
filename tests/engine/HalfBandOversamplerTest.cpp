#include "engine/HalfBandOversampler.h"

#include "EngineTestSignals.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr int maxBlock = 4096;

// JUCE's own 2× polyphase IIR stage at maximum quality, the unit the oversampler stands in for.
std::unique_ptr<juce::dsp::Oversampling<float>> juceOversampler()
{
    auto o = std::make_unique<juce::dsp::Oversampling<float>>(
        1, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    o->initProcessing(static_cast<size_t>(maxBlock));
    o->reset();
    return o;
}

bool sameBits(const float* a, const float* b, int n)
{
    return std::memcmp(a, b, sizeof(float) * static_cast<size_t>(n)) == 0;
}

// Runs of several lengths over loud noise, then a tail that fades below the states' snapping
// threshold, so the snapped states count too.
std::vector<std::vector<float>> runsOfSignal(std::uint32_t seed)
{
    enginetest::Noise noise(seed);
    std::vector<std::vector<float>> runs;
    float gain = 1.0f;
    for (const int length : {1, 7, 32, 511, 4096, 33, 64, 2, 300, 300, 300, 300, 300, 300, 300, 300})
    {
        std::vector<float> run(static_cast<size_t>(length));
        for (auto& x : run)
            x = noise.next() * gain;
        runs.push_back(std::move(run));
        if (runs.size() > 8)
            gain *= 1.0e-3f;
    }
    return runs;
}
} // namespace

TEST(HalfBandOversampler, GivesJuceOversamplersBitsUpAndDown)
{
    auto reference = juceOversampler();
    HalfBandOversampler mine;
    mine.prepare(maxBlock);

    for (const auto& run : runsOfSignal(7u))
    {
        const int n = static_cast<int>(run.size());
        std::vector<float> theirs(run), ours(run);
        float* channel = theirs.data();
        juce::dsp::AudioBlock<float> block(&channel, 1, static_cast<size_t>(n));
        auto up = reference->processSamplesUp(block);
        mine.up(ours.data(), n);
        ASSERT_TRUE(sameBits(up.getChannelPointer(0), mine.upSampled(), 2 * n)) << n;

        // A curve in between, as the saturator bends the up-sampled signal.
        for (int i = 0; i < 2 * n; ++i)
            up.getChannelPointer(0)[i] = mine.upSampled()[i] = std::tanh(2.0f * mine.upSampled()[i]);
        reference->processSamplesDown(block);
        mine.down(ours.data(), n);
        ASSERT_TRUE(sameBits(theirs.data(), ours.data(), n)) << n;
    }
}

TEST(HalfBandOversampler, PairGivesEachChannelsOwnBits)
{
    HalfBandOversampler leftAlone, rightAlone, leftPaired, rightPaired;
    for (auto* o : {&leftAlone, &rightAlone, &leftPaired, &rightPaired})
        o->prepare(maxBlock);
    // The up-sampler's direct cascade has one section more than its delayed one, the
    // down-sampler's two are alike: both ways through the paired cascades are taken.
    const auto& up = leftAlone.upCascades();
    const auto& down = leftAlone.downCascades();
    ASSERT_EQ(up.direct, up.sections - up.direct + 1);
    ASSERT_EQ(down.direct, down.sections - down.direct);

    const auto leftRuns = runsOfSignal(11u), rightRuns = runsOfSignal(12u);
    for (size_t r = 0; r < leftRuns.size(); ++r)
    {
        const int n = static_cast<int>(leftRuns[r].size());
        std::vector<float> l1(leftRuns[r]), r1(rightRuns[r]), l2(leftRuns[r]), r2(rightRuns[r]);
        leftAlone.up(l1.data(), n);
        rightAlone.up(r1.data(), n);
        HalfBandOversampler::upPair(leftPaired, rightPaired, l2.data(), r2.data(), n);
        ASSERT_TRUE(sameBits(leftAlone.upSampled(), leftPaired.upSampled(), 2 * n)) << n;
        ASSERT_TRUE(sameBits(rightAlone.upSampled(), rightPaired.upSampled(), 2 * n)) << n;

        leftAlone.down(l1.data(), n);
        rightAlone.down(r1.data(), n);
        HalfBandOversampler::downPair(leftPaired, rightPaired, l2.data(), r2.data(), n);
        ASSERT_TRUE(sameBits(l1.data(), l2.data(), n)) << n;
        ASSERT_TRUE(sameBits(r1.data(), r2.data(), n)) << n;
    }
}
