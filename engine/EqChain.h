#pragma once

#include "engine/Biquad.h"

#include <array>

// Fixed eight-band voicing equaliser of one Space channel.
class EqChain
{
public:
    static constexpr int numSections = 8;

    // Designs the sections for the rate and clears their states.
    void prepare(double sampleRate);

    void reset() noexcept;

    float processSample(float x) noexcept
    {
        if (!enabled)
            return x;
        for (auto& section : sections)
            x = section.process(x);
        return x;
    }

    std::array<Biquad, numSections> sections;
    std::array<float, numSections> gainsDb{};
    bool enabled = false;
};
