#include "engine/MultibandUnit.h"
#include "engine/ReverbEngine.h"

#include "EngineTestSignals.h"
#include "engine/FastMathSimd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// FNV-1a over the bits of both channels: any change in any sample changes it.
// How the render feeds the engine: one sample at a time, or in runs of varied lengths (the whole
// run at once) with the eight lines in one wide register or in two narrower ones.
enum class Feed
{
    perSample,
    runsWide,
    runsNarrow
};

std::uint64_t renderHash(bool natural, Feed feed = Feed::perSample)
{
    ReverbEngine engine;
    engine.prepare(48000.0);
    engine.wideVectors = engine.wideVectors && feed == Feed::runsWide;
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
    std::vector<float> input(60000), left(input.size()), right(input.size());
    for (size_t i = 0; i < 4800; ++i)
        input[i] = 0.5f * noise.next();

    constexpr int settingsChange = 30000;
    const int runLengths[] = {512, 1, 7, 333, 4096, 64, 129};
    int i = 0;
    for (int run = 0; i < static_cast<int>(input.size()); ++run)
    {
        if (i == settingsChange)
            engine.setParameters(3.2f, 1.2f, 7500.0f, 12.0f, 300.0f, 0.85f);
        int n = feed == Feed::perSample ? 1 : runLengths[run % 7];
        n = std::min({n, static_cast<int>(input.size()) - i, i < settingsChange ? settingsChange - i : n});
        if (feed == Feed::perSample)
            engine.processSample(input[(size_t)i], left[(size_t)i], right[(size_t)i]);
        else
            engine.process(input.data() + i, left.data() + i, right.data() + i, n);
        i += n;
    }
    for (size_t k = 0; k < input.size(); ++k)
    {
        add(left[k]);
        add(right[k]);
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

// A run at once gives the bits of its samples one by one, with wide registers or without (the
// wide case runs narrow on a CPU without AVX).
TEST(ReverbEngine, RunsRenderTheSameBitsAsSingleSamples)
{
    for (const auto feed : {Feed::runsWide, Feed::runsNarrow})
    {
        EXPECT_EQ(renderHash(false, feed), 13887338466633569882ull);
        EXPECT_EQ(renderHash(true, feed), 12931324237422284191ull);
    }
}

// A build with the vector paths compiles the wider ones for their instruction sets, so a CPU that
// has them runs them (a build setting that drops the flags would silently fall back).
TEST(WideVectors, AreBuiltWhereTheBuildHasVectorPaths)
{
#if KORVANE_ENGINE_SSE2 && (defined(__GNUC__) || defined(__clang__))
    EXPECT_TRUE(ReverbEngine::wideLinesBuilt());
    EXPECT_TRUE(MultibandUnit::widePairBuilt());
#else
    EXPECT_FALSE(ReverbEngine::wideLinesBuilt());
    EXPECT_FALSE(MultibandUnit::widePairBuilt());
#endif
}
