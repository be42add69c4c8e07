/*
 * Gives tests a repeatable noise source and a conversion from amplitude ratio to decibels.
 */
#pragma once

#include <cmath>
#include <cstdint>

namespace enginetest
{
// Repeatable full-scale white noise in [-1, 1).
class Noise
{
public:
    explicit Noise(std::uint32_t seed = 12345u) : state(seed) {}

    float next()
    {
        state = state * 1664525u + 1013904223u;
        // The 24 bits left fit a float exactly: 0 gives -1, 8388608 gives 0.
        return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }

private:
    std::uint32_t state;
};

inline double toDb(double gain)
{
    return 20.0 * std::log10(gain);
}
} // namespace enginetest
