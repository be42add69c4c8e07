// What each block takes from the host's transport and publishes for the panel, and how it reads
// its key source from the link table.

#include "SoundTestSupport.h"
#include "support/PrivateLinkTable.h"

#include <cmath>

using namespace soundtest;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;

// A host transport whose every field the test sets by hand.
class HandHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(bpm);
        info.setTimeSignature(TimeSignature{numerator, denominator});
        info.setTimeInSamples(timeInSamples);
        info.setPpqPosition(ppq);
        info.setPpqPositionOfLastBarStart(lastBarStart);
        info.setIsPlaying(playing);
        return info;
    }

    double bpm = 120.0;
    int numerator = 4, denominator = 4;
    std::int64_t timeInSamples = 0;
    double ppq = 0.0, lastBarStart = 0.0;
    bool playing = false;
};

void processSilence(KorvaneProcessor& processor, int samples = block)
{
    juce::AudioBuffer<float> buffer(2, samples);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
}
} // namespace

TEST(SoundTransport, TheTempoIsTakenOnlyStrictlyBetween20And400Bpm)
{
    KorvaneProcessor processor;
    HandHead head;
    processor.setPlayHead(&head);
    processor.prepareToPlay(rate, block);
    struct TempoCase
    {
        double reported, kept;
    };
    const TempoCase cases[] = {{150.0, 150.0}, {400.0, 150.0}, {20.0, 150.0}, {399.5, 399.5},
                               {20.5, 20.5},   {0.0, 20.5},    {-90.0, 20.5}};
    for (const auto& tempoCase : cases)
    {
        head.bpm = tempoCase.reported;
        processSilence(processor);
        EXPECT_EQ(processor.hostTempo.load(), tempoCase.kept) << "reported " << tempoCase.reported;
    }
    processor.setPlayHead(nullptr);
}

TEST(SoundTransport, StoppedThePositionRunsOnAtTheTempoAndPlayingSnapsItToTheHost)
{
    KorvaneProcessor processor;
    HandHead head;
    head.ppq = 10.0; // what the host says while stopped does not count
    processor.setPlayHead(&head);
    processor.prepareToPlay(rate, block);

    const double step = block * 120.0 / 60.0 / rate;
    struct PositionCase
    {
        bool playing;
        int numerator, denominator;
        double hostPpq, lastBarStart;
        double published, quarterNotesPerBar, barOrigin;
    };
    const PositionCase cases[] = {
        {false, 4, 4, 10.0, 8.0, 0.0, 4.0, 0.0},
        {false, 4, 4, 10.0, 8.0, step, 4.0, 0.0},
        {false, 6, 8, 10.0, 8.0, 2 * step, 3.0, 0.0},
        {true, 6, 8, 7.5, 7.0, 7.5, 3.0, 1.0},         // the bar origin is the bar start modulo the bar
        {false, 0, 4, 7.5, 7.0, 7.5 + step, 3.0, 1.0}, // a signature without a numerator is ignored
        {true, 4, 4, 2.25, 0.0, 2.25, 4.0, 0.0},
        // A position that is no number counts as none: the position runs on.
        {true, 4, 4, std::nan(""), std::nan(""), 2.25 + step, 4.0, 0.0},
        {true, 4, 4, 1.0 / 0.0, 3.0, 2.25 + 2 * step, 4.0, 0.0},
        {true, 4, 4, 5.0, -1.0 / 0.0, 5.0, 4.0, 0.0},
        {true, 4, 4, 5.0 + step, 4.0, 5.0 + step, 4.0, 0.0},
    };
    for (const auto& c : cases)
    {
        head.playing = c.playing;
        head.numerator = c.numerator;
        head.denominator = c.denominator;
        head.ppq = c.hostPpq;
        head.lastBarStart = c.lastBarStart;
        processSilence(processor);
        SCOPED_TRACE(juce::String(c.playing ? "playing at " : "stopped, host at ") + juce::String(c.hostPpq));
        EXPECT_DOUBLE_EQ(processor.hostPpq.load(), c.published);
        EXPECT_EQ(processor.hostQuarterNotesPerBar.load(), c.quarterNotesPerBar);
        EXPECT_EQ(processor.meterQuarterNotesPerBar.load(), c.quarterNotesPerBar);
        EXPECT_EQ(processor.hostBarOrigin.load(), c.barOrigin);
    }
    processor.setPlayHead(nullptr);
}

TEST(SoundTransport, TheKeySourceIsLookedForEvery64BlocksAndItsLevelHeldWithADecay)
{
    testenv::usePrivateLinkTable();
    KorvaneProcessor listener, source;
    // The listener claims the first slot; the source, prepared later, the second.
    listener.getParameterState()->state.setProperty("key_source", "Korvane 2", nullptr);
    listener.prepareToPlay(rate, block);
    ASSERT_EQ(listener.keySourceSlot.load(), -1) << "not there yet";
    source.prepareToPlay(rate, block);
    ASSERT_EQ(source.getLinkLabel(), "Korvane 2");

    for (int b = 1; b < 64; ++b)
        processSilence(listener);
    EXPECT_EQ(listener.keySourceSlot.load(), -1) << "63 blocks: not looked for again yet";
    EXPECT_EQ(listener.keyStatus.load(), 0);
    processSilence(listener);
    EXPECT_EQ(listener.keySourceSlot.load(), source.linkSlot) << "the 64th block finds it";
    EXPECT_EQ(listener.keyStatus.load(), 2);

    // Stopped, the key is the source's newest block peak; it is held and falls by 0.85 a block.
    juce::AudioBuffer<float> loud(2, block);
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill(loud.getWritePointer(channel), 0.5f, block);
    juce::MidiBuffer midi;
    source.processBlock(loud, midi);
    processSilence(listener);
    EXPECT_EQ(listener.keyMeter.load(), 0.5f);
    processSilence(source);
    processSilence(listener);
    EXPECT_EQ(listener.keyMeter.load(), 0.5f * 0.85f);
    processSilence(listener);
    EXPECT_EQ(listener.keyMeter.load(), 0.5f * 0.85f * 0.85f);
}

TEST(SoundTransport, TheKeyEnvelopeHoldsTheKeysLevelsAndZerosWithoutAKey)
{
    testenv::usePrivateLinkTable();
    KorvaneProcessor listener, source;
    listener.prepareToPlay(rate, block);
    source.prepareToPlay(rate, block);
    ASSERT_GE(source.linkSlot, 0);

    // Stopped, every sample of the key is the source's newest block peak.
    juce::AudioBuffer<float> loud(2, block);
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill(loud.getWritePointer(channel), 0.5f, block);
    juce::MidiBuffer midi;
    source.processBlock(loud, midi);

    struct Step
    {
        bool keyed;
        int samples;
    };
    // Keys come and go between blocks of different lengths, as the key strip sets and clears them.
    const Step steps[] = {{false, block}, {true, block}, {false, block}, {true, 100},
                          {false, block}, {false, 100},  {true, block},  {false, 2 * block}};
    for (const auto& step : steps)
    {
        listener.keySourceSlot.store(step.keyed ? source.linkSlot : -1);
        processSilence(listener, step.samples);
        const float expected = step.keyed ? 0.5f : 0.0f;
        int wrong = 0;
        for (int i = 0; i < step.samples; ++i)
            wrong += listener.keyEnvelope[static_cast<size_t>(i)] != expected ? 1 : 0;
        EXPECT_EQ(wrong, 0) << (step.keyed ? "keyed, " : "no key, ") << step.samples << " samples";
    }
}
