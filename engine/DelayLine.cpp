/*
 * Sizes and clears the circular buffer behind DelayLine, whose masked indexing needs a
 * power-of-two length.
 */
#include "engine/DelayLine.h"

#include <algorithm>

void DelayLine::prepare(double seconds, double sampleRate, int stagger)
{
    const auto wanted = 4 + static_cast<long long>(seconds * sampleRate);
    // For 0.5 s at 48000 Hz, wanted is 24004, so length becomes 32768 and mask 32767.
    long long length = 1;
    while (length < wanted)
        length *= 2;

    const auto offset = static_cast<size_t>(std::max(0, stagger));
    storage = std::make_unique<float[]>(static_cast<size_t>(length) + offset); // zeros
    buffer = storage.get() + offset;
    mask = static_cast<int>(length - 1);
    writeIndex = 0;
}

void DelayLine::clear() noexcept
{
    std::fill(buffer, buffer + size(), 0.0f);
    writeIndex = 0;
}
