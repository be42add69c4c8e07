#pragma once

#include "processor/AutoRec.h"
#include "processor/ProcessorBase.h"

// The recorder's part of the stored state: the "AUTOREC" tree with one "LANE" child per lane
// that holds anything, and the 16-byte little-endian point blobs inside it.
namespace autorecstate
{
extern const juce::Identifier autorecType; // "AUTOREC"
extern const juce::Identifier laneType;    // "LANE"
constexpr int pointBlobVersion = 2;        // shapes are stored from this version on

juce::MemoryBlock pointsToBlob(const std::vector<AutoRec::Point>& points);
std::vector<AutoRec::Point> pointsFromBlob(const juce::MemoryBlock& blob);

// Makes the "AUTOREC" tree of the recorder's lanes and playback switch (takes the lane lock).
juce::ValueTree saveLanes(AutoRec& rec);

// Replaces every lane from an "AUTOREC" tree (an invalid tree just clears them); takes the lane
// lock. Points come back cleaned, so playback never meets a value it cannot use: points with a
// non-finite time or value are dropped, values clamped to 0..1, shapes that are not finite (or
// predate stored shapes) set to 0, and the points stably sorted by time.
void restoreLanes(AutoRec& rec, const juce::ValueTree& autorec);

// The product's whole chunk: the parameter state with one, current "AUTOREC" child last.
void saveStateWithLanes(ombry::ProcessorBase& processor, AutoRec& rec, juce::MemoryBlock& destData);

// Restores the parameter state and then the lanes from the "AUTOREC" child it brought. A chunk
// that the base refuses leaves the parameters and the recorded lanes exactly as they were.
void restoreStateWithLanes(ombry::ProcessorBase& processor, AutoRec& rec, const void* data, int sizeInBytes);
} // namespace autorecstate
