#include "engine/DelayLine.h"

#include <algorithm>

void DelayLine::prepare(double seconds, double sampleRate)
{
    const auto wanted = 4 + static_cast<long long>(seconds * sampleRate);
    long long length = 1;
    while (length < wanted)
        length *= 2;

    buffer.assign(static_cast<size_t>(length), 0.0f);
    mask = static_cast<int>(length - 1);
    writeIndex = 0;
}

void DelayLine::clear() noexcept
{
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
}
