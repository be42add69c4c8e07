#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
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

// What each preset, undo or A/B operation leaves alone, as one of the parameter table's rule flags
// (ParamFlag::keptByFactoryPresets, ignoredByUndo, leftOutOfUserPresets, keptByAbSwitch). This
// product's parameters follow their flags in the table; the maker's other plug-ins share the same
// rules for a few ids of their own ("role", "link_amt", ...), which never name a parameter here
// but are kept so that a preset, snapshot or slot behaves the same in every plug-in of the maker.
bool isLeftAloneBy(std::uint32_t rule, const juce::String& parameterId);

// What an exported preset file leaves out: what a saved user preset leaves out, and the host
// fader ids ("fl_...") of the maker's other plug-ins.
bool isLeftOutOfExport(const juce::String& parameterId);
} // namespace ombry
