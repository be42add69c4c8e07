#include "engine/Biquad.h"
#include "engine/Ducker.h"
#include "engine/EqChain.h"
#include "engine/MultibandUnit.h"
#include "engine/ReverbEngine.h"
#include "engine/SaturatorUnit.h"
#include "engine/SpaceCompressor.h"

#include "EngineTestSignals.h"
#include "RenderHash.h"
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
    engine.setParameters({1.8f, 0.55f, 9460.0f, 40.0f, 150.0f, 0.4f, natural});

    enginetest::Noise noise;
    enginetest::RenderHash hash;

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
            engine.setParameters({3.2f, 1.2f, 7500.0f, 12.0f, 300.0f, 0.85f, natural});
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
        hash.add(left[k]);
        hash.add(right[k]);
    }
    return hash.value;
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
    EXPECT_TRUE(EqChain::widePairBuilt());
    EXPECT_TRUE(SaturatorUnit::wideShapeBuilt());
    EXPECT_TRUE(Ducker::wideGainsBuilt());
    EXPECT_TRUE(SpaceCompressor::wideBuilt());
    EXPECT_TRUE(biquadSeriesWideBuilt());
#else
    EXPECT_FALSE(ReverbEngine::wideLinesBuilt());
    EXPECT_FALSE(MultibandUnit::widePairBuilt());
    EXPECT_FALSE(EqChain::widePairBuilt());
    EXPECT_FALSE(SaturatorUnit::wideShapeBuilt());
    EXPECT_FALSE(Ducker::wideGainsBuilt());
    EXPECT_FALSE(SpaceCompressor::wideBuilt());
    EXPECT_FALSE(biquadSeriesWideBuilt());
#endif
}

// Engines run together over one input give, each, what it gives alone, bit for bit: five of them
// (two groups, in either order), one with the natural tone, each with its own settings that
// change on the way, wide or narrow.
TEST(ReverbEngine, TogetherEachGivesItsOwnSound)
{
    constexpr int length = 20000;
    enginetest::Noise noise;
    std::vector<float> input(length);
    for (int i = 0; i < length; ++i)
        input[(size_t)i] = i < 3000 ? 0.5f * noise.next() : 0.0f;

    for (const bool wide : {true, false})
    {
        auto makeEngines = [wide]
        {
            std::vector<ReverbEngine> engines(5);
            for (size_t e = 0; e < engines.size(); ++e)
            {
                engines[e].prepare(48000.0);
                engines[e].wideVectors = engines[e].wideVectors && wide;
                engines[e].setParameters({0.5f + (float)e, 0.35f + 0.3f * (float)e, 6000.0f + 1000.0f * (float)e,
                                          3.0f * (float)e, 140.0f + 40.0f * (float)e, 0.2f * (float)e, e == 0});
            }
            return engines;
        };
        auto alone = makeEngines();
        auto together = makeEngines();
        std::vector<std::vector<float>> expectedL(5, std::vector<float>(length)), expectedR = expectedL,
                                                                                  gotL = expectedL, gotR = expectedL;
        // After two runs, new settings for every engine (the natural tone moves to another
        // one); three runs in every six, the group in the reverse order.
        auto changeSettings = [](std::vector<ReverbEngine>& engines)
        {
            for (size_t e = 0; e < engines.size(); ++e)
                engines[e].setParameters({2.5f - 0.3f * (float)e, 1.1f - 0.1f * (float)e, 8000.0f - 700.0f * (float)e,
                                          2.0f * (float)e, 300.0f - 30.0f * (float)e, 0.15f * (float)e, e == 3});
        };
        const int runs[] = {512, 1, 333, 4096, 77};
        for (int start = 0, k = 0; start < length; ++k)
        {
            if (k == 2)
            {
                changeSettings(alone);
                changeSettings(together);
            }
            const int n = std::min(runs[k % 5], length - start);
            ReverbEngine* group[5];
            float* left[5];
            float* right[5];
            for (size_t e = 0; e < 5; ++e)
            {
                alone[e].process(input.data() + start, expectedL[e].data() + start, expectedR[e].data() + start, n);
                const size_t lane = (k / 3) % 2 == 0 ? e : 4 - e;
                group[lane] = &together[e];
                left[lane] = gotL[e].data() + start;
                right[lane] = gotR[e].data() + start;
            }
            ReverbEngine::processShared(group, 5, input.data() + start, left, right, n);
            start += n;
        }
        for (size_t e = 0; e < 5; ++e)
        {
            EXPECT_EQ(0, std::memcmp(gotL[e].data(), expectedL[e].data(), sizeof(float) * length)) << e << wide;
            EXPECT_EQ(0, std::memcmp(gotR[e].data(), expectedR[e].data(), sizeof(float) * length)) << e << wide;
        }
    }
}

// A pre-delay about as long as its line, or longer, reads places a run writes later: runs must
// still give the bits of single samples, wide or narrow, alone or in a group beside an engine
// with a short pre-delay. The input sounds throughout, so the pre-delays' writes and reads wrap
// around their buffers' end while there is sound.
TEST(ReverbEngine, APreDelayAsLongAsItsLineRendersInRunsAsInSamples)
{
    constexpr int length = 24000;
    enginetest::Noise noise;
    std::vector<float> input(length);
    for (int i = 0; i < length; ++i)
        input[(size_t)i] = 0.5f * noise.next();

    for (const float preDelayMs : {340.0f, 400.0f})
        for (const bool wide : {true, false})
        {
            ReverbEngine alone, inRuns, inGroup, shortAlone, shortInGroup;
            for (auto* engine : {&alone, &inRuns, &inGroup, &shortAlone, &shortInGroup})
            {
                engine->prepare(48000.0);
                engine->wideVectors = engine->wideVectors && wide;
                const bool isShort = engine == &shortAlone || engine == &shortInGroup;
                engine->setParameters({1.2f, 0.6f, 8000.0f, isShort ? 5.0f : preDelayMs, 150.0f, 0.4f, false});
            }
            std::vector<float> expectedL(length), expectedR(length), gotL(length), gotR(length);
            std::vector<float> groupL(length), groupR(length), shortL(length), shortR(length);
            std::vector<float> shortGroupL(length), shortGroupR(length);
            for (int i = 0; i < length; ++i)
            {
                alone.processSample(input[(size_t)i], expectedL[(size_t)i], expectedR[(size_t)i]);
                shortAlone.processSample(input[(size_t)i], shortL[(size_t)i], shortR[(size_t)i]);
            }
            const int runs[] = {128, 1, 77, 500, 64};
            for (int start = 0, k = 0; start < length; ++k)
            {
                const int n = std::min(runs[k % 5], length - start);
                inRuns.process(input.data() + start, gotL.data() + start, gotR.data() + start, n);
                ReverbEngine* group[] = {&shortInGroup, &inGroup};
                float* left[] = {shortGroupL.data() + start, groupL.data() + start};
                float* right[] = {shortGroupR.data() + start, groupR.data() + start};
                ReverbEngine::processShared(group, 2, input.data() + start, left, right, n);
                start += n;
            }
            EXPECT_EQ(0, std::memcmp(gotL.data(), expectedL.data(), sizeof(float) * length)) << preDelayMs << wide;
            EXPECT_EQ(0, std::memcmp(gotR.data(), expectedR.data(), sizeof(float) * length)) << preDelayMs << wide;
            EXPECT_EQ(0, std::memcmp(groupL.data(), expectedL.data(), sizeof(float) * length)) << preDelayMs << wide;
            EXPECT_EQ(0, std::memcmp(groupR.data(), expectedR.data(), sizeof(float) * length)) << preDelayMs << wide;
            EXPECT_EQ(0, std::memcmp(shortGroupL.data(), shortL.data(), sizeof(float) * length)) << preDelayMs << wide;
            EXPECT_EQ(0, std::memcmp(shortGroupR.data(), shortR.data(), sizeof(float) * length)) << preDelayMs << wide;
        }
}

// Short calls let the lines run ahead of the input over what the pre-delay holds; the outputs
// must still be the bits of single samples while settings change (the pre-delay too, down to
// none), the engines reset, a call takes one sample, and an engine of the group goes alone for a
// while (its lines then stand elsewhere than the others').
TEST(ReverbEngine, ShortCallsRunAheadAndStillGiveTheBitsOfSingleSamples)
{
    constexpr int length = 30000;
    constexpr int engines = 3;
    enginetest::Noise noise;
    std::vector<float> input(length);
    for (int i = 0; i < length; ++i)
        input[(size_t)i] = (i < 4000 || (i > 15000 && i < 16000)) ? 0.5f * noise.next() : 0.0f;

    const float preDelays[] = {40.0f, 0.0f, 2.5f, 55.0f, 1.0f};
    auto settingsFor = [&preDelays](int e, int change)
    {
        const float f = static_cast<float>(e + change);
        return ReverbEngine::Settings{1.0f + 0.4f * f,      0.4f + 0.1f * static_cast<float>((e + change) % 5),
                                      7000.0f + 300.0f * f, preDelays[(e + 2 * change) % 5],
                                      150.0f + 10.0f * f,   0.2f + 0.1f * static_cast<float>(change % 4),
                                      (e + change) % 3 == 0};
    };

    for (const bool wide : {true, false})
    {
        ReverbEngine expected[engines], got[engines];
        for (int e = 0; e < engines; ++e)
            for (auto* engine : {&expected[e], &got[e]})
            {
                engine->prepare(48000.0);
                engine->wideVectors = engine->wideVectors && wide;
                engine->setParameters(settingsFor(e, 0));
            }

        std::vector<std::vector<float>> expectedL(engines, std::vector<float>(length)),
            expectedR = expectedL, gotL = expectedL, gotR = expectedL;
        const int sizes[] = {32, 32, 5, 1, 32, 100, 32, 3, 32, 64};
        int changes = 0;
        for (int start = 0, k = 0; start < length; ++k)
        {
            if (k % 13 == 12)
            {
                const int e = changes % engines;
                ++changes;
                expected[e].setParameters(settingsFor(e, changes));
                got[e].setParameters(settingsFor(e, changes));
            }
            if (k % 97 == 96)
                for (int e = 0; e < engines; ++e)
                {
                    expected[e].reset();
                    got[e].reset();
                }

            const int n = std::min(sizes[k % 10], length - start);
            for (int e = 0; e < engines; ++e)
                for (int i = start; i < start + n; ++i)
                    expected[e].processSample(input[(size_t)i], expectedL[(size_t)e][(size_t)i],
                                              expectedR[(size_t)e][(size_t)i]);

            if (n == 1)
            {
                for (int e = 0; e < engines; ++e)
                    got[e].processSample(input[(size_t)start], gotL[(size_t)e][(size_t)start],
                                         gotR[(size_t)e][(size_t)start]);
            }
            else if ((k / 20) % 3 == 1)
            {
                // The last engine alone for a while, the others together.
                ReverbEngine* group[] = {&got[0], &got[1]};
                float* left[] = {gotL[0].data() + start, gotL[1].data() + start};
                float* right[] = {gotR[0].data() + start, gotR[1].data() + start};
                ReverbEngine::processShared(group, 2, input.data() + start, left, right, n);
                got[2].process(input.data() + start, gotL[2].data() + start, gotR[2].data() + start, n);
            }
            else
            {
                ReverbEngine* group[] = {&got[0], &got[1], &got[2]};
                float* left[] = {gotL[0].data() + start, gotL[1].data() + start, gotL[2].data() + start};
                float* right[] = {gotR[0].data() + start, gotR[1].data() + start, gotR[2].data() + start};
                // Here the outputs may stay where the lines ran them ahead.
                const float* whereLeft[engines];
                const float* whereRight[engines];
                ReverbEngine::processShared(group, engines, input.data() + start, left, right, n, whereLeft,
                                            whereRight);
                for (int e = 0; e < engines; ++e)
                    if (whereLeft[e] != left[e])
                    {
                        std::copy(whereLeft[e], whereLeft[e] + n, left[e]);
                        std::copy(whereRight[e], whereRight[e] + n, right[e]);
                    }
            }
            start += n;
        }
        for (size_t e = 0; e < engines; ++e)
        {
            EXPECT_EQ(0, std::memcmp(gotL[e].data(), expectedL[e].data(), sizeof(float) * length)) << e << wide;
            EXPECT_EQ(0, std::memcmp(gotR[e].data(), expectedR[e].data(), sizeof(float) * length)) << e << wide;
        }
    }
}
