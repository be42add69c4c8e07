#include "engine/EqChain.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr std::array<double, EqChain::numSections> frequencies{125, 250, 500, 1000, 2000, 4000, 8000, 16000};
constexpr std::array<float, EqChain::numSections> gains{-0.23f, 0.07f, 0.63f, 1.28f, 1.87f, 0.70f, -3.71f, -0.62f};
} // namespace

void EqChain::prepare(double sampleRate)
{
    reset();
    enabled = false;
    for (size_t i = 0; i < sections.size(); ++i)
    {
        designBiquad(sections[i], BiquadType::peaking, sampleRate, std::min(0.45 * sampleRate, frequencies[i]), 1.0,
                     gains[i]);
        gainsDb[i] = gains[i];
        if (std::fabs(gains[i]) > 0.01f)
            enabled = true;
    }
}

void EqChain::reset() noexcept
{
    for (auto& section : sections)
        section.reset();
}
