/*
 * Designs eight peaking filters from a fixed table of frequencies and gains, then copies their
 * coefficients into a lane-by-lane layout, which is stale if a section is redesigned without
 * rerunning prepare.
 */
#include "engine/EqChain.h"

#include "engine/CpuFeatures.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr std::array<double, EqChain::numSections> frequencies{125, 250, 500, 1000, 2000, 4000, 8000, 16000};
// Designed from these exact decimal values: a gain first rounded to a float moves some sections'
// coefficients by one step.
constexpr std::array<double, EqChain::numSections> gains{-0.23, 0.07, 0.63, 1.28, 1.87, 0.70, -3.71, -0.62};
} // namespace

void EqChain::prepare(double sampleRate)
{
    reset();
    wideVectors = cpuHasAvx() && widePairBuilt();
    enabled = false;
    for (size_t i = 0; i < sections.size(); ++i)
    {
        // The cap keeps the centre below half the sample rate: at 32000 Hz the 16000 band lands at
        // 14400.
        designBiquad(sections[i], BiquadType::peaking, sampleRate, std::min(0.45 * sampleRate, frequencies[i]), 1.0,
                     gains[i]);
        gainsDb[i] = static_cast<float>(gains[i]);
        if (std::fabs(gains[i]) > 0.01)
            enabled = true;
    }
    preparedRate = sampleRate;
    for (size_t set = 0; set < wideCoefficients.size(); ++set)
        for (size_t lane = 0; lane < 8; ++lane)
        {
            // Neighbouring lanes share a section: set 0 holds sections 0, 0, 1, 1, 4, 4, 5, 5 and
            // set 1 holds 2, 2, 3, 3, 6, 6, 7, 7.
            const Biquad& s = sections[2 * set + lane / 2 + 2 * (lane / 4)];
            const float fields[numCoefficients] = {s.b0, s.b1, s.b2, s.a1, s.a2};
            for (size_t k = 0; k < numCoefficients; ++k)
                wideCoefficients[set][k][lane] = fields[k];
        }
}

// Leaves enabled, gainsDb and wideCoefficients as prepare set them.
void EqChain::reset() noexcept
{
    for (auto& section : sections)
        section.reset();
}
