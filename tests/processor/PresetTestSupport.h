/*
 * Helpers for the preset tests that look up, set, scramble and read a processor's parameters, in
 * plain or normalised values, writing through the call that also notifies the host.
 */
#pragma once

#include "processor/KorvaneProcessor.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace presettest
{
// An unknown id throws with the id in the message, so a mistyped test fails there instead of
// following a null pointer.
inline juce::RangedAudioParameter& parameter(KorvaneProcessor& processor, const juce::String& id)
{
    auto* found = processor.getParameterState()->getParameter(id);
    if (found == nullptr)
        throw std::runtime_error(("no parameter " + id).toStdString());
    return *found;
}

inline void setPlain(KorvaneProcessor& processor, const juce::String& id, float plain)
{
    auto& p = parameter(processor, id);
    p.setValueNotifyingHost(p.convertTo0to1(plain));
}

inline std::vector<juce::RangedAudioParameter*> rangedParameters(KorvaneProcessor& processor)
{
    std::vector<juce::RangedAudioParameter*> result;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            result.push_back(ranged);
    return result;
}

// Moves every parameter away from its default, so that a reset is visible.
inline void scramble(KorvaneProcessor& processor)
{
    for (auto* p : rangedParameters(processor))
    {
        // Moves at least 0.4 in normalised terms: a default of 0.5 goes to 0.1, one of 0.49 to
        // 0.9.
        const float away = p->getDefaultValue() < 0.5f ? 0.9f : 0.1f;
        p->setValueNotifyingHost(away);
    }
}

// The normalised values of every ranged parameter, in order.
inline std::vector<float> normalisedValues(KorvaneProcessor& processor)
{
    std::vector<float> values;
    for (auto* p : rangedParameters(processor))
        values.push_back(p->getValue());
    return values;
}
} // namespace presettest
