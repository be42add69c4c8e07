#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace korvanehost
{
struct LoadedAudio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

// Reads a whole WAV file. Returns false and fills `error` when it cannot be read.
bool readWav(const juce::File& file, LoadedAudio& result, juce::String& error);

// Writes a WAV file, as 32-bit float or 24-bit PCM, replacing any file already there.
bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, bool asFloat,
              juce::String& error);
} // namespace korvanehost
