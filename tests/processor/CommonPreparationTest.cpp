/*
 * Checks what preparing a processor sets up: rate-dependent timing, buffers and feed filters, and
 * its entry in the shared link table. The tests call prepareCommon and then read the processor's
 * fields directly. They run on the link table fixture, so the table starts empty, the first claim
 * gets slot 0 and slots age only when a test moves the clock. A saved key source has to be in the
 * state before prepareCommon, which looks it up.
 */
#include "processor/KorvaneProcessor.h"
#include "processor/LinkTableFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
// Magnitude of a feed section's response at a frequency, from its stored coefficients.
double magnitudeAt(const ombry::FeedLowPass& s, double hz, double fs)
{
    // z1 is one sample of delay at this frequency, z2 two. The leading denominator coefficient is
    // taken as 1, so the stored ones must be normalised. At 0 Hz the result is (b0 + b1 + b2) / (1
    // + a1 + a2).
    const auto z1 = std::polar(1.0, -juce::MathConstants<double>::twoPi * hz / fs);
    const auto z2 = z1 * z1;
    const auto numerator = double(s.b0) + double(s.b1) * z1 + double(s.b2) * z2;
    const auto denominator = 1.0 + double(s.a1) * z1 + double(s.a2) * z2;
    return std::abs(numerator / denominator);
}

// Measures the ramp by flipping the target to the other end, 0 or 1, and pulling values until the
// smoother settles. Setting the target it already has would start no ramp. The processor stays at
// the new target.
int rampSteps(ombry::ProcessorBase& processor)
{
    auto& smoother = processor.bypassSmoother;
    smoother.setTargetValue(smoother.getTargetValue() < 0.5f ? 1.0f : 0.0f);
    int steps = 0;
    while (smoother.isSmoothing() && steps < 1000000)
    {
        smoother.getNextValue();
        ++steps;
    }
    return steps;
}

using CommonPreparationTest = LinkTableTest;
} // namespace

TEST_F(CommonPreparationTest, PreparationFollowsTheSampleRate)
{
    struct Case
    {
        double fs;
        int maxBlock;
        int block;
        int ramp;
        int decimation;
        double cutoff;
    };
    // Ramps last 30 ms in whole samples: 11025 * 0.03 = 330.75 gives 331. Decimation is the rate
    // over 11025, rounded: 96000 / 11025 = 8.7 gives 9. The cut-off is 0.42 of the decimated rate:
    // 96000 / 9 * 0.42 = 4480. The 16000 row asks for 256 samples but expects room for 512.
    const std::vector<Case> cases{
        {8000.0, 4096, 4096, 240, 1, 3360.0},     {11025.0, 4096, 4096, 331, 1, 4630.5},
        {16000.0, 256, 512, 480, 1, 6720.0},      {22050.0, 4096, 4096, 662, 2, 4630.5},
        {44100.0, 4096, 4096, 1323, 4, 4630.5},   {48000.0, 10000, 10000, 1440, 4, 5040.0},
        {88200.0, 4096, 4096, 2646, 8, 4630.5},   {96000.0, 4096, 4096, 2880, 9, 4480.0},
        {176400.0, 8192, 8192, 5292, 16, 4630.5}, {192000.0, 4096, 4096, 5760, 17, 192000.0 / 17.0 * 0.42},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.fs << " Hz, block " << c.maxBlock);
        KorvaneProcessor processor;
        // A ramp under way before preparation must not survive it.
        processor.bypassSmoother.reset(100);
        processor.bypassSmoother.setTargetValue(1.0f);
        processor.bypassSmoother.getNextValue();

        processor.prepareCommon(c.fs, c.maxBlock);

        EXPECT_FALSE(processor.bypassSmoother.isSmoothing());
        EXPECT_EQ(rampSteps(processor), c.ramp);
        EXPECT_EQ(processor.keyEnvelope.size(), static_cast<size_t>(2 * c.block));
        EXPECT_EQ(processor.dryBuffer.getNumChannels(), 2);
        EXPECT_EQ(processor.dryBuffer.getNumSamples(), 2 * c.block);
        EXPECT_GE(processor.monoInput.capacity(), static_cast<size_t>(std::max(8192, c.maxBlock)));
        EXPECT_EQ(processor.sampleRate, c.fs);
        EXPECT_EQ(processor.voiceFeed.analysisRate, c.fs);
        EXPECT_EQ(processor.voiceFeed.decimation, c.decimation);

        // Both sections pass DC unchanged and meet their Q exactly at the cut-off.
        const auto& lp1 = processor.voiceFeed.lowPass1;
        const auto& lp2 = processor.voiceFeed.lowPass2;
        EXPECT_NEAR(magnitudeAt(lp1, 0.0, c.fs), 1.0, 1e-4);
        EXPECT_NEAR(magnitudeAt(lp2, 0.0, c.fs), 1.0, 1e-4);
        EXPECT_NEAR(magnitudeAt(lp1, c.cutoff, c.fs), 0.54, 2e-3);
        EXPECT_NEAR(magnitudeAt(lp2, c.cutoff, c.fs), 1.31, 5e-3);
        // The magnitude must move by more than 0.02 for a 10% step in frequency, or matching 0.54
        // would say little about where the cut-off lies.
        EXPECT_GT(std::abs(magnitudeAt(lp1, c.cutoff * 1.1, c.fs) - 0.54), 0.02) << "the cut-off sits where it should";
    }
}

TEST_F(CommonPreparationTest, FirstPreparationClaimsAndNamesASlot)
{
    KorvaneProcessor processor;
    EXPECT_EQ(processor.linkSlot, -1) << "a processor holds no slot before it is prepared";
    processor.prepareCommon(44100.0, 512);
    ASSERT_EQ(processor.linkSlot, 0);
    EXPECT_EQ(processor.getLinkLabel(), "Korvane 1");
    EXPECT_STREQ(slot(0).name, "Korvane 1");
    EXPECT_EQ(slot(0).owner, static_cast<std::int64_t>(processor.getInstanceId()));
    EXPECT_EQ(slot(0).kind, 0);
    EXPECT_EQ(processor.keySourceSlot.load(), -1) << "no key source in the state";

    // The first processor is still alive and holds slot 0, so this one gets slot 1. The label
    // shows the slot index plus one.
    KorvaneProcessor second;
    second.prepareToPlay(48000.0, 256);
    EXPECT_EQ(second.linkSlot, 1);
    EXPECT_EQ(second.getLinkLabel(), "Korvane 2");
    EXPECT_EQ(second.keyEnvelope.size(), static_cast<size_t>(2 * 4096))
        << "prepareToPlay runs the base part with its block";
}

TEST_F(CommonPreparationTest, RepreparationKeepsTheSlotAndATrackNameLabel)
{
    KorvaneProcessor processor;
    processor.prepareCommon(44100.0, 4096);
    const int held = processor.linkSlot;
    ASSERT_GE(held, 0);

    juce::AudioProcessor::TrackProperties track;
    track.name = "Lead";
    processor.updateTrackProperties(track);
    const auto label = juce::String::fromUTF8("Lead \xc2\xb7 Korvane");
    EXPECT_EQ(processor.getLinkLabel(), label);
    EXPECT_EQ(juce::String::fromUTF8(slot(held).name), label);

    // With the stored name blanked, only the second prepareCommon can put the label back into the
    // slot.
    std::memset(slot(held).name, 0, sizeof(slot(held).name));
    processor.prepareCommon(96000.0, 4096);
    EXPECT_EQ(processor.linkSlot, held);
    EXPECT_EQ(processor.getLinkLabel(), label);
    EXPECT_EQ(juce::String::fromUTF8(slot(held).name), label) << "the label is written again";
    EXPECT_EQ(processor.voiceFeed.decimation, 9);
    EXPECT_NEAR(magnitudeAt(processor.voiceFeed.lowPass1, 4480.0, 96000.0), 0.54, 2e-3);
}

// Slot 0 is claimed and named by hand, so a processor whose state holds that name must find index
// 0. An unknown name is kept in keySource but resolves to -1.
TEST_F(CommonPreparationTest, SavedKeySourceIsResolvedByName)
{
    constexpr std::uint64_t otherId = 0x4243;
    const int other = claimLinkSlot(otherId);
    ASSERT_EQ(other, 0);
    const auto otherName = juce::String::fromUTF8("Bass \xc2\xb7 Korvane");
    writeLinkName(other, otherId, otherName, 0);

    struct Case
    {
        juce::var property; // void: absent
        int expected;
    };
    const std::vector<Case> cases{{juce::var(), -1}, {"", -1}, {otherName, other}, {"Nobody", -1}};
    for (const auto& c : cases)
    {
        KorvaneProcessor processor;
        if (!c.property.isVoid())
            processor.getParameterState()->state.setProperty("key_source", c.property, nullptr);
        processor.prepareCommon(44100.0, 512);
        EXPECT_EQ(processor.keySource, c.property.toString());
        EXPECT_EQ(processor.keySourceSlot.load(), c.expected) << c.property.toString();
    }
}

// A failed claim leaves linkSlot at -1, and -1 plus one gives the 0 in the label.
TEST_F(CommonPreparationTest, WithoutATableTheLabelEndsInZero)
{
    closeLinkTable();
    KorvaneProcessor processor;
    processor.getParameterState()->state.setProperty("key_source", "Bass", nullptr);
    processor.prepareCommon(44100.0, 512);
    EXPECT_EQ(processor.linkSlot, -1);
    EXPECT_EQ(processor.getLinkLabel(), "Korvane 0");
    EXPECT_EQ(processor.keySourceSlot.load(), -1);
    EXPECT_EQ(processor.voiceFeed.decimation, 4) << "the rest of the preparation proceeds";
}

TEST_F(CommonPreparationTest, DestroyingTheProcessorReleasesItsSlot)
{
    std::uint64_t id = 0;
    {
        KorvaneProcessor processor;
        processor.prepareCommon(44100.0, 512);
        ASSERT_EQ(processor.linkSlot, 0);
        id = processor.getInstanceId();
        EXPECT_EQ(slot(0).owner, static_cast<std::int64_t>(id));
    }
    EXPECT_EQ(slot(0).owner, 0);

    // A slot taken over after a stall belongs to its new owner and stays taken.
    {
        KorvaneProcessor processor;
        processor.prepareCommon(44100.0, 512);
        ASSERT_EQ(processor.linkSlot, 0);
        // At 3000 ms without a heartbeat the slot counts as dead, so another id can claim it. The
        // processor's destructor then runs with a stale linkSlot of 0 and must leave the new owner
        // in place.
        fakeNowMs += 3000;
        ASSERT_EQ(claimLinkSlot(0x7001), 0);
    }
    EXPECT_EQ(slot(0).owner, 0x7001);
}
