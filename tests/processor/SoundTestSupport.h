#pragma once

#include "processor/KorvaneProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace soundtest
{
// A host song that the test drives: a tempo, 4/4, a position that follows the samples rendered.
class SongHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!hasPosition)
            return {};
        PositionInfo info;
        info.setBpm(bpm);
        info.setTimeSignature(TimeSignature{4, 4});
        info.setTimeInSamples(timeInSamples);
        const double ppq = static_cast<double>(timeInSamples) / rate * bpm / 60.0;
        info.setPpqPosition(ppq);
        info.setPpqPositionOfLastBarStart(std::floor(ppq / 4.0) * 4.0);
        info.setIsPlaying(playing);
        return info;
    }

    double rate = 48000.0;
    double bpm = 120.0;
    std::int64_t timeInSamples = 0;
    bool playing = true;
    bool hasPosition = true;
};

// One processor, fed block by block like a host would.
class Rig
{
public:
    Rig() { processor.setPlayHead(&head); }
    ~Rig() { processor.setPlayHead(nullptr); }

    void set(const juce::String& id, float plainValue)
    {
        auto* parameter = processor.getParameterState()->getParameter(id);
        ASSERT_NE(parameter, nullptr) << id.toStdString();
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
    }

    void prepare(double rate, int block)
    {
        head.rate = rate;
        processor.setRateAndBufferSizeDetails(rate, block);
        processor.prepareToPlay(rate, block);
    }

    // Renders `input` (its channel count is the buffer's) in blocks of `block` samples.
    // `beforeBlock` runs before each block with the block's first sample index.
    juce::AudioBuffer<float> render(const juce::AudioBuffer<float>& input, int block,
                                    const std::function<void(int)>& beforeBlock = {})
    {
        juce::AudioBuffer<float> output(input);
        juce::MidiBuffer midi;
        for (int start = 0; start < output.getNumSamples(); start += block)
        {
            const int length = juce::jmin(block, output.getNumSamples() - start);
            if (beforeBlock)
                beforeBlock(start);
            juce::AudioBuffer<float> view(output.getArrayOfWritePointers(), output.getNumChannels(), start, length);
            processor.processBlock(view, midi);
            head.timeInSamples += length;
        }
        return output;
    }

    // Every module off, so the output is the input through the mix and the output gain.
    void allModulesOff()
    {
        set("rev_on", 0.0f);
        set("dly_on", 0.0f);
        set("space_on", 0.0f);
    }

    KorvaneProcessor processor;
    SongHead head;
};

inline juce::AudioBuffer<float> silence(int samples, int channels = 2)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    buffer.clear();
    return buffer;
}

inline juce::AudioBuffer<float> noise(int samples, float level, std::uint32_t seed = 12345u, int channels = 2)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int channel = 0; channel < channels; ++channel)
    {
        std::uint32_t state = seed + 7919u * static_cast<std::uint32_t>(channel);
        for (int i = 0; i < samples; ++i)
        {
            state = state * 1664525u + 1013904223u;
            buffer.setSample(channel, i, level * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f));
        }
    }
    return buffer;
}

// A sine on both channels from `from` for `length` samples, silence elsewhere.
inline juce::AudioBuffer<float> tone(int samples, double rate, double hz, float level, int from, int length)
{
    auto buffer = silence(samples);
    for (int i = from; i < juce::jmin(samples, from + length); ++i)
    {
        const auto x =
            level * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * hz * (i - from) / rate));
        buffer.setSample(0, i, x);
        buffer.setSample(1, i, x);
    }
    return buffer;
}

// The first sample at or after `from` whose magnitude on either channel exceeds `threshold`;
// -1 when none does.
inline int firstAbove(const juce::AudioBuffer<float>& buffer, int from, float threshold)
{
    for (int i = from; i < buffer.getNumSamples(); ++i)
        for (int channel = 0; channel < juce::jmin(2, buffer.getNumChannels()); ++channel)
            if (std::abs(buffer.getSample(channel, i)) > threshold)
                return i;
    return -1;
}

inline bool allFinite(const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite(buffer.getSample(channel, i)))
                return false;
    return true;
}
} // namespace soundtest
