#pragma once

#include "engine/FastMath.h"

#include <vector>

// A circular buffer whose length is a power of two, so every index is reduced with `& mask`
// and negative positions wrap. A delay of 1 returns the sample written last.
struct DelayLine
{
    std::vector<float> buffer;
    int mask = 0;
    int writeIndex = 0; // the slot written next

    // Sizes the line for `seconds` at `sampleRate`: the smallest power of two that holds at least
    // 4 + trunc(seconds·sampleRate) samples. Allocates; preparation only.
    void prepare(double seconds, double sampleRate);

    // Zeros the content and restarts at slot 0, keeping the memory.
    void clear() noexcept;

    int size() const noexcept { return mask + 1; }

    void write(float x) noexcept
    {
        buffer[static_cast<size_t>(writeIndex)] = x;
        writeIndex = (writeIndex + 1) & mask;
    }

    float read(int delay) const noexcept { return buffer[static_cast<size_t>((writeIndex - delay) & mask)]; }
};

// Catmull-Rom read at a fractional delay in samples.
inline float readCubic(const DelayLine& line, float delay) noexcept
{
    const float pos = static_cast<float>(line.writeIndex) - delay;
    const int i = floorToInt(pos);
    const float t = pos - static_cast<float>(i);
    const float* b = line.buffer.data();
    const int m = line.mask;
    const float ym = b[(i - 1) & m];
    const float y0 = b[i & m];
    const float y1 = b[(i + 1) & m];
    const float y2 = b[(i + 2) & m];
    return y0 + t * (0.5f * (y1 - ym) +
                     t * ((ym - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) + t * (1.5f * (y0 - y1) + 0.5f * (y2 - ym))));
}
