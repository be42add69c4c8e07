#include "engine/ReverbEngine.h"

#include "EngineTestSignals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// FNV-1a over the bits of both channels: any change in any sample changes it.
std::uint64_t renderHash(bool natural)
{
    ReverbEngine engine;
    engine.prepare(48000.0);
    engine.natural = natural;
    engine.setParameters(1.8f, 0.55f, 9460.0f, 40.0f, 150.0f, 0.4f);

    enginetest::Noise noise;
    std::uint64_t hash = 14695981039346656037ull;
    auto add = [&hash](float value)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        for (int byte = 0; byte < 4; ++byte)
        {
            hash ^= (bits >> (8 * byte)) & 0xFFu;
            hash *= 1099511628211ull;
        }
    };

    // Long enough for the lines to wrap and the modulation to renormalise; new settings halfway.
    for (int i = 0; i < 60000; ++i)
    {
        if (i == 30000)
            engine.setParameters(3.2f, 1.2f, 7500.0f, 12.0f, 300.0f, 0.85f);
        float left = 0.0f, right = 0.0f;
        engine.processSample(i < 4800 ? 0.5f * noise.next() : 0.0f, left, right);
        add(left);
        add(right);
    }
    return hash;
}
} // namespace

// The engine's rounding is part of its sound: a faster build of the same arithmetic must give
// these renders bit for bit (the same on the native and the Windows compilers).
TEST(ReverbEngine, RendersBitForBitAsBefore)
{
    EXPECT_EQ(renderHash(false), 13887338466633569882ull);
    EXPECT_EQ(renderHash(true), 12931324237422284191ull);
}
