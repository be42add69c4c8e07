/*
 * Reads a whole WAV file into memory and writes a buffer back out as one. Both functions report
 * failure by returning false with a message in error. Reading checks the header before allocating,
 * and writing goes through a temporary file that replaces the target only once it is complete.
 */
#include "WavFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace korvanehost
{
namespace
{
// Longer inputs are refused rather than read into memory whole.
constexpr juce::int64 maxInputSamples = juce::int64{1} << 28;
} // namespace

// The result is left untouched until the header has passed every check; if reading the samples
// then fails, its size and rate have already changed.
bool readWav(const juce::File& file, LoadedAudio& result, juce::String& error)
{
    if (!file.existsAsFile())
    {
        error = "no such file: " + file.getFullPathName();
        return false;
    }

    juce::WavAudioFormat wav;
    // The reader takes over the stream, and the true argument has it deleted if the file cannot be
    // opened as WAV.
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
    {
        error = "not a readable WAV file: " + file.getFullPathName();
        return false;
    }
    if (reader->numChannels < 1 || reader->lengthInSamples < 1 || reader->sampleRate <= 0.0)
    {
        error = "the WAV file holds no audio: " + file.getFullPathName();
        return false;
    }
    // The limit of 268435456 samples per channel, about 93 minutes at 48000 Hz, also keeps the
    // length within an int for the cast below.
    if (reader->lengthInSamples > maxInputSamples)
    {
        error = "the WAV file is too long: " + file.getFullPathName();
        return false;
    }

    const auto length = static_cast<int>(reader->lengthInSamples);
    result.samples.setSize(static_cast<int>(reader->numChannels), length);
    result.sampleRate = reader->sampleRate;
    if (!reader->read(&result.samples, 0, length, 0, true, true))
    {
        error = "could not read the samples of " + file.getFullPathName();
        return false;
    }
    return true;
}

bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, bool asFloat,
              juce::String& error)
{
    if (file.isDirectory())
    {
        error = "the output is a folder: " + file.getFullPathName();
        return false;
    }
    if (!file.getParentDirectory().isDirectory())
    {
        error = "no such folder: " + file.getParentDirectory().getFullPathName();
        return false;
    }

    // Created beside the target, and deleted by its destructor on every early return, so a failed
    // write leaves an existing target as it was.
    juce::TemporaryFile temporary(file);
    {
        // The inner scope destroys the writer, which completes the header and closes the file,
        // before the file is moved over the target.
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }

        juce::WavAudioFormat wav;
        // Only lends the stream: if no writer can be made for this format, the unique_ptr still
        // owns it and closes it. Samples are stored as 32-bit float or 24-bit integer.
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
            stream.get(), sampleRate, static_cast<unsigned int>(samples.getNumChannels()), asFloat ? 32 : 24, {}, 0));
        if (writer == nullptr)
        {
            error = "cannot write a WAV file at " + juce::String(sampleRate) + " Hz";
            return false;
        }
        stream.release(); // the writer owns the stream now

        if (!writer->writeFromAudioSampleBuffer(samples, 0, samples.getNumSamples()))
        {
            error = "writing " + file.getFullPathName() + " failed";
            return false;
        }
    }

    if (!temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot replace " + file.getFullPathName();
        return false;
    }
    return true;
}
} // namespace korvanehost
