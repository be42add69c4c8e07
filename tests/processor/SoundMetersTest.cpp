// The values the audio thread publishes for the panel: the bar meters' bins and the held peaks.

#include "SoundTestSupport.h"

#include <cmath>

using namespace soundtest;

namespace
{
// The bin of the sample j of a block at `position` quarter notes, worked out as the panel's bar
// meter counts it.
int barBin(double position, int j, double tempo, double fs, double barOrigin, double quarterNotesPerBar)
{
    const double x = (position + j * tempo / 60.0 / fs - barOrigin) / quarterNotesPerBar;
    return juce::jlimit(0, 383, static_cast<int>((x - std::floor(x)) * 384));
}
} // namespace

TEST(SoundMeters, EachSampleFallsIntoTheBinOfItsBarPosition)
{
    // 120 bpm at 48 kHz puts bin edges exactly on samples (every 250), where the last bit of the
    // position decides the bin. Short blocks start inside the bin the last one ended in; a song
    // that goes back to its start comes back into bins it has been through.
    struct Case
    {
        double fs;
        int block;
        bool hostPosition; // otherwise the position runs on from 0 at 120 bpm
        int backToStartAt; // the sample where the host's song goes back to 0, or -1
    };
    for (const auto& c : {Case{48000.0, 4096, false, -1}, Case{44100.0, 4096, false, -1}, Case{48000.0, 32, false, -1},
                          Case{44100.0, 32, false, -1}, Case{48000.0, 32, true, 2048}, Case{44100.0, 96, true, 2400}})
    {
        SCOPED_TRACE(testing::Message() << c.fs << " Hz, blocks of " << c.block << ", back at " << c.backToStartAt);
        Rig rig;
        rig.head.hasPosition = c.hostPosition;
        rig.prepare(c.fs, c.block);

        // |left| + |right| grows with the sample index, so a bin's level is that of its last sample.
        juce::AudioBuffer<float> input(2, 4096);
        for (int i = 0; i < 4096; ++i)
            for (int channel = 0; channel < 2; ++channel)
                input.setSample(channel, i, static_cast<float>(i + 1) / 8192.0f);
        rig.render(input, c.block,
                   [&](int start)
                   {
                       if (start == c.backToStartAt)
                           rig.head.timeInSamples = 0;
                   });

        // Each block's samples from its position on; a bin's level is stored when its run ends.
        std::vector<float> expected(384, 0.0f);
        int bin = 0;
        float level = 0.0f;
        double predicted = 0.0;
        std::int64_t songTime = 0;
        for (int start = 0; start < 4096; start += c.block)
        {
            if (start == c.backToStartAt)
                songTime = 0;
            const double position = c.hostPosition ? static_cast<double>(songTime) / c.fs * 120.0 / 60.0 : predicted;
            const int length = std::min(c.block, 4096 - start);
            for (int i = 0; i < length; ++i)
            {
                const int sampleBin = barBin(position, i, 120.0, c.fs, 0.0, 4.0);
                if (sampleBin != bin)
                {
                    expected[static_cast<size_t>(bin)] = level;
                    level = 0.0f;
                    bin = sampleBin;
                }
                level = juce::jmax(level, 2.0f * input.getSample(0, start + i));
            }
            predicted = position + length * 120.0 / 60.0 / c.fs;
            songTime += length;
        }
        for (int other = 0; other < 384; ++other)
        {
            if (other == bin)
                continue; // the bin the song is in has not been stored yet
            EXPECT_EQ(rig.processor.barMeterIn[static_cast<size_t>(other)].load(), expected[static_cast<size_t>(other)])
                << "bin " << other;
        }
        EXPECT_EQ(rig.processor.barMeterBin, bin);
    }
}

TEST(SoundMeters, PeaksTrailOneChunkAndFallByATenthPerChunk)
{
    Rig rig;
    rig.allModulesOff();
    rig.prepare(48000.0, 512);
    // Chunk peaks of 0.5, then silence.
    auto input = silence(4 * 512);
    input.setSample(0, 100, 0.5f);
    input.setSample(1, 200, -0.25f);

    struct PeakCase
    {
        int blocks;  // blocks rendered so far
        float input; // the published input peak after them
    };
    const PeakCase cases[] = {{1, 0.0f}, {2, 0.5f}, {3, 0.5f * 0.9f}, {4, 0.5f * 0.9f * 0.9f}};
    int done = 0;
    for (const auto& peakCase : cases)
    {
        juce::AudioBuffer<float> block(2, 512);
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom(channel, 0, input, channel, done * 512, 512);
        rig.render(block, 512);
        ++done;
        EXPECT_EQ(done, peakCase.blocks);
        EXPECT_EQ(rig.processor.inputPeak.load(), peakCase.input) << "after " << done << " blocks";
    }
}

TEST(SoundMeters, LevelsAreTheLargestOfEachBinWhereverItFallsAndSkipWhatIsNoNumber)
{
    Rig rig;
    rig.head.hasPosition = false;
    rig.prepare(48000.0, 4096);

    // Levels in no order, a loud sample at each place of a group of four, and samples that are
    // no number: these count for nothing, as the meters take them one by one, also where one
    // comes after the loudest sample of its bin.
    auto input = noise(4096, 0.3f);
    float loud = 0.91f;
    for (const int i : {1001, 1502, 2003, 2504})
    {
        input.setSample(0, i, loud);
        loud += 0.01f;
    }
    for (const int i : {600, 1201, 2704, 3302, 3997})
        input.setSample(1, i, std::nanf(""));

    std::vector<float> expected(384, 0.0f);
    float peak = 0.0f;
    for (int j = 0; j < 4096; ++j)
    {
        const float l = std::abs(input.getSample(0, j)), r = std::abs(input.getSample(1, j));
        auto& level = expected[static_cast<size_t>(barBin(0.0, j, 120.0, 48000.0, 0.0, 4.0))];
        level = juce::jmax(level, l + r);
        peak = juce::jmax(peak, l, r);
    }
    rig.render(input, 4096);
    rig.render(silence(4096), 4096); // the input peak trails by one chunk

    const int lastBin = barBin(0.0, 4095, 120.0, 48000.0, 0.0, 4.0);
    for (int bin = 0; bin <= lastBin; ++bin)
        EXPECT_EQ(rig.processor.barMeterIn[static_cast<size_t>(bin)].load(), expected[static_cast<size_t>(bin)])
            << "bin " << bin;
    EXPECT_EQ(rig.processor.inputPeak.load(), peak);
}
