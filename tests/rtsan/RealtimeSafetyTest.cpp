// processBlock under clang's RealtimeSanitizer: every block runs inside a function marked
// non-blocking, so the first allocation, free, lock or blocking system call anywhere below it
// stops the program with a report that names the call.

#include "processor/KorvaneProcessor.h"
#include "processor/LinkTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace
{
class SongHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(bpm);
        info.setTimeSignature(TimeSignature{3, 4});
        info.setTimeInSamples(timeInSamples);
        info.setPpqPosition(static_cast<double>(timeInSamples) / 48000.0 * bpm / 60.0);
        info.setPpqPositionOfLastBarStart(0.0);
        info.setIsPlaying(playing);
        return info;
    }

    double bpm = 120.0;
    juce::int64 timeInSamples = 0;
    bool playing = true;
};

void processUnderWatch(juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    [[clang::nonblocking]]
{
    processor.processBlock(buffer, midi);
}

[[gnu::noinline]] void allocateUnderWatch() [[clang::nonblocking]]
{
    void* volatile memory = std::malloc(64);
    std::free(memory);
}

void set(KorvaneProcessor& processor, const char* id, float normalised)
{
    processor.getParameterState()->getParameter(id)->setValueNotifyingHost(normalised);
}

// Prepares with `hostBlock`, then renders `blocks` blocks of `block` samples of noise, calling
// `beforeBlock` (outside the watched region) before each.
void renderWatched(KorvaneProcessor& processor, SongHead& head, int hostBlock, int block, int blocks,
                   const std::function<void(int)>& beforeBlock = {})
{
    processor.setPlayHead(&head);
    processor.prepareToPlay(48000.0, hostBlock);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    juce::Random random(99);
    for (int index = 0; index < blocks; ++index)
    {
        if (beforeBlock)
            beforeBlock(index);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < block; ++i)
                buffer.setSample(channel, i, (random.nextFloat() - 0.5f) * (index % 7 == 3 ? 0.0f : 0.8f));
        processUnderWatch(processor, buffer, midi);
        head.timeInSamples += block;
    }
    processor.setPlayHead(nullptr);
}
} // namespace

TEST(RealtimeSafety, TheSanitizerStopsAnAllocationInAWatchedFunction)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(allocateUnderWatch(), "RealtimeSanitizer");
}

TEST(RealtimeSafety, DefaultBlocksNeitherAllocateNorLockNorCallTheSystem)
{
    KorvaneProcessor processor;
    SongHead head;
    renderWatched(processor, head, 512, 512, 200);
    EXPECT_TRUE(std::isfinite(processor.outputPeak.load()));
}

TEST(RealtimeSafety, EverythingOnWithChangesLongBlocksAndBypassStaysRealtimeSafe)
{
    KorvaneProcessor processor;
    for (const char* id : {"rev_l1", "rev_l2", "rev_l3", "rev_l4", "dly_width", "dly_spread", "rev_front", "rev_soft"})
        set(processor, id, 1.0f);
    processor.voiceFeed.enabled.store(true);
    SongHead head;

    // Prepared for 64 samples, then sent 20,000: several chunks and input pieces per block.
    renderWatched(processor, head, 64, 20000, 24,
                  [&](int index)
                  {
                      set(processor, "rev_time", static_cast<float>(index % 5) / 5.0f); // a watched parameter moves
                      set(processor, "space_hp", static_cast<float>(index % 3) / 3.0f);
                      set(processor, "mix", index % 2 == 0 ? 0.2f : 0.9f);
                      set(processor, "bypass", index % 8 < 4 ? 0.0f : 1.0f);
                      set(processor, "dly_on", index % 6 < 3 ? 1.0f : 0.0f);
                      head.playing = index % 10 < 7;
                      head.bpm = index == 12 ? 500.0 : 97.0;
                  });
    EXPECT_TRUE(std::isfinite(processor.outputPeak.load()));
}

TEST(RealtimeSafety, ReadingAKeySourceThroughTheLinkStaysRealtimeSafe)
{
    KorvaneProcessor source;
    SongHead sourceHead;
    renderWatched(source, sourceHead, 512, 512, 4);

    KorvaneProcessor listener;
    listener.getParameterState()->state.setProperty("key_source", source.getLinkLabel(), nullptr);
    SongHead head;
    renderWatched(listener, head, 512, 512, 300,
                  [&](int index)
                  {
                      // The interface forgets the slot now and then; the audio thread finds it again.
                      if (index % 100 == 1)
                          listener.keySourceSlot.store(-1);
                  });
    EXPECT_GE(listener.keySourceSlot.load(), 0);
    EXPECT_EQ(listener.keyStatus.load(), 2);
}
