#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <utility>
#include <vector>

namespace ombry
{
// The whole user-visible state at one moment: the unit of undo, redo and A/B comparison.
struct StateSnapshot
{
    int version = 0;                                        // 1 for a captured snapshot, 0 for an empty one
    std::vector<std::pair<juce::String, float>> parameters; // id and normalised value
    std::vector<std::pair<juce::Identifier, juce::var>> properties;
    int presetIndex = 0;
    juce::String presetName;
    juce::String text;

    // Same texts, preset and layout, properties equal and every parameter within 1e-6, except
    // the project-bound ones, which the undo history does not care about.
    bool matchesForUndo(const StateSnapshot& other) const;
};

// One side of the A/B comparison; version 0 means the side never held anything.
struct AbSlot
{
    int version = 0;
    std::vector<std::pair<juce::String, float>> parameters;
    std::vector<std::pair<juce::Identifier, juce::var>> properties;
    int presetIndex = 0;
    juce::String presetName;
};
} // namespace ombry
