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

    // Both channels at once, `l` through `left` and `r` through `right` in place, sample for
    // sample what processSample gives each; for two enabled chains, where wideVectors is set.
    static void processPairWide(EqChain& left, EqChain& right, float* l, float* r, int count) noexcept;

    // Set by prepare when the CPU has AVX: processPairWide then runs both channels' sections
    // eight to a register. Tests clear it to check the narrower path against it.
    bool wideVectors = false;

    // True when this build carries the AVX path (its file compiled for AVX).
    static bool widePairBuilt() noexcept;

    std::array<Biquad, numSections> sections;
    std::array<float, numSections> gainsDb{};
    bool enabled = false;

    // The sections' coefficients as the wide pair path's registers take them: for each of its
    // two sets of lanes (sections 0, 1, 4, 5, then 2, 3, 6, 7, each over two lanes: left and
    // right), b0, b1, b2, a1 and a2 over eight lanes. Laid out by prepare from this chain's own
    // sections: two chains prepared at one rate have the same sections, so the left chain's
    // serve the pair.
    static constexpr int numCoefficients = 5;
    using LaneCoefficients = std::array<std::array<float, 8>, numCoefficients>;
    std::array<LaneCoefficients, 2> wideCoefficients{};
    double preparedRate = 0.0;
};
