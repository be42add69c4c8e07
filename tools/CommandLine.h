#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace korvanehost
{
struct Options
{
    enum class Mode
    {
        help,
        info,
        render,
        snapshot
    };

    Mode mode = Mode::help;
    juce::File plugin;
    juce::File input; // empty: the built-in test signal
    juce::File output;
    double sampleRate = 48000.0;
    bool sampleRateGiven = false;
    int blockSize = 512;
    double tempo = 120.0;
    bool floatOutput = false;
    std::vector<std::pair<juce::String, juce::String>> settings; // parameter id, plain value

    // --snapshot: the picture of the plug-in window and how it is shown.
    juce::File snapshot;
    double zoom = 1.0;
    int theme = -1;        // -1: as the settings say
    juce::String language; // "fr", "en" or empty: as the settings say
};

// Reads the arguments (without the program name). Relative paths are taken from `workingFolder`.
// Returns false and fills `error` for anything it cannot use.
bool parseCommandLine(const juce::StringArray& arguments, const juce::File& defaultPlugin,
                      const juce::File& workingFolder, Options& options, juce::String& error);

juce::String usageText();
} // namespace korvanehost
