#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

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

// Two channels of noise that swell to `loud` and fall back to a whisper every 3000 samples, the
// right one half noise, half a slow sine: what a pair of units must give each channel its own
// bits on.
struct SwellingPair
{
    std::vector<float> left, right;

    SwellingPair(int length, float loud) : left(static_cast<size_t>(length)), right(static_cast<size_t>(length))
    {
        Noise noise;
        for (int i = 0; i < length; ++i)
        {
            const float swell = (i / 3000) % 2 == 0 ? loud : 0.05f;
            left[static_cast<size_t>(i)] = swell * noise.next();
            right[static_cast<size_t>(i)] =
                swell * (0.5f * noise.next() + 0.5f * static_cast<float>(std::sin(0.01 * i)));
        }
    }
};

inline double toDb(double gain)
{
    return 20.0 * std::log10(gain);
}
} // namespace enginetest
