/*
 * Builds the float and switch parameters and the text the floats show. range and pct each pair a
 * value range with a lambda that calls the matching text function, so the same text can be had
 * without a parameter. No state is kept here.
 */
#include "processor/ParameterFactories.h"

#include <cmath>

namespace ombry
{
float skewForCentre(float min, float max, float centre)
{
    // JUCE raises the proportion p to the skew, so p^skew = 0.5 gives the skew: 60..800 around 200
    // has p = 0.189 and a skew near 0.416. A centre on or beyond a bound has no usable logarithm
    // ratio, so the range stays linear.
    if (!(min < centre && centre < max))
        return 1.0f;
    return std::log(0.5f) / std::log((centre - min) / (max - min));
}

juce::String rangeValueText(float value, const juce::String& unit, int decimals)
{
    // lround takes halves away from zero, so 2.5 with no decimals shows as 3.
    auto number = decimals > 0 ? juce::String(value, decimals) : juce::String(std::lround(value));
    return number + " " + unit;
}

juce::String pctValueText(float value)
{
    return juce::String(std::lround(value * 100.0f)) + " %";
}

std::unique_ptr<juce::AudioParameterFloat> range(const juce::String& id, const juce::String& name, float min, float max,
                                                 float defaultValue, const juce::String& unit, int decimals,
                                                 float centre)
{
    juce::NormalisableRange<float> values(min, max, 0.0f, skewForCentre(min, max, centre));
    // Unit and decimals are captured by copy because the parameter calls this after range has
    // returned.
    auto attributes = juce::AudioParameterFloatAttributes().withStringFromValueFunction(
        [unit, decimals](float value, int) { return rangeValueText(value, unit, decimals); });
    return std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{id, 1}, name, values, defaultValue,
                                                       attributes);
}

std::unique_ptr<juce::AudioParameterFloat> pct(const juce::String& id, const juce::String& name, float defaultValue)
{
    juce::NormalisableRange<float> values(0.0f, 1.0f, 0.0f, 1.0f);
    auto attributes = juce::AudioParameterFloatAttributes().withStringFromValueFunction(
        [](float value, int) { return pctValueText(value); });
    return std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{id, 1}, name, values, defaultValue,
                                                       attributes);
}
} // namespace ombry

std::unique_ptr<juce::AudioParameterBool> makeToggleParameter(const juce::String& id, const juce::String& name)
{
    return std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id, 1}, name, true);
}
