#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

struct ParamSpec;

namespace ombry
{
// A continuous parameter over min..max. When min < centre < max the range is skewed so that the
// centre value sits at normalised 0.5; the text is the value with `decimals` decimals (or rounded
// to an integer when decimals is 0), one space and the unit, even when the unit is empty.
std::unique_ptr<juce::AudioParameterFloat> range(const juce::String& id, const juce::String& name, float min, float max,
                                                 float defaultValue, const juce::String& unit, int decimals,
                                                 float centre);

// A 0..1 parameter shown as a whole percentage followed by " %".
std::unique_ptr<juce::AudioParameterFloat> pct(const juce::String& id, const juce::String& name, float defaultValue);

// The skew that puts `centre` at normalised 0.5, or 1 when the centre lies outside (min, max).
float skewForCentre(float min, float max, float centre);

// The text that `range` shows for a value.
juce::String rangeValueText(float value, const juce::String& unit, int decimals);

// The text that `pct` shows for a value.
juce::String pctValueText(float value);

// The host parameter that a row of the parameter table describes, with the given default.
std::unique_ptr<juce::RangedAudioParameter> makeParameter(const ParamSpec& row, float defaultValue);
} // namespace ombry

// A switch whose default is on, with JUCE's own value texts.
std::unique_ptr<juce::AudioParameterBool> makeToggleParameter(const juce::String& id, const juce::String& name);
