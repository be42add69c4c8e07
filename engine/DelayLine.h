#pragma once

#include "engine/FastMath.h"

#include <memory>

// A circular buffer whose length is a power of two, so every index is reduced with `& mask`
// and negative positions wrap. A delay of 1 returns the sample written last.
struct DelayLine
{
    DelayLine() = default;
    DelayLine(const DelayLine&) = delete;
    DelayLine& operator=(const DelayLine&) = delete;
    DelayLine(DelayLine&&) noexcept = default;
    DelayLine& operator=(DelayLine&&) noexcept = default;

    // The fields a run reads first and side by side; the memory they point into after them.
    float* buffer = nullptr; // size() samples inside `storage`
    int mask = 0;
    int writeIndex = 0; // the slot written next

    // Sizes the line for `seconds` at `sampleRate`: the smallest power of two that holds at least
    // 4 + trunc(seconds·sampleRate) samples. Allocates; preparation only.
    //
    // Lines that are written at the same index every sample (the reverb's eight) would all sit
    // at the same offset within a memory page and fight over the same few cache sets; `stagger`
    // shifts this line's samples by that many floats inside its allocation.
    void prepare(double seconds, double sampleRate, int stagger = 0);

    // Zeros the content and restarts at slot 0, keeping the memory.
    void clear() noexcept;

    int size() const noexcept { return mask + 1; }

    // The samples and, before them, the stagger (zeros, never read). A bare array rather than a
    // vector keeps the line small: the reverb's twelve lines sit in fewer cache lines.
    std::unique_ptr<float[]> storage;

    void write(float x) noexcept
    {
        buffer[writeIndex] = x;
        writeIndex = (writeIndex + 1) & mask;
    }

    float read(int delay) const noexcept { return buffer[(writeIndex - delay) & mask]; }
};

// Catmull-Rom interpolation between y0 (t = 0) and y1 (t = 1).
inline float catmullRom(float ym, float y0, float y1, float y2, float t) noexcept
{
    return y0 + t * (0.5f * (y1 - ym) +
                     t * ((ym - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) + t * (1.5f * (y0 - y1) + 0.5f * (y2 - ym))));
}

// Catmull-Rom read at a fractional position (write index minus the delay).
inline float readCubicAt(const DelayLine& line, float pos) noexcept
{
    const int i = floorToInt(pos);
    const float t = pos - static_cast<float>(i);
    const float* b = line.buffer;
    const int m = line.mask;
    return catmullRom(b[(i - 1) & m], b[i & m], b[(i + 1) & m], b[(i + 2) & m], t);
}

// Catmull-Rom read at a fractional delay in samples.
inline float readCubic(const DelayLine& line, float delay) noexcept
{
    return readCubicAt(line, static_cast<float>(line.writeIndex) - delay);
}
