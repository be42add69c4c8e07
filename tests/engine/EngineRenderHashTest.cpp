#include "engine/KorvaneEngine.h"

#include "EngineTestSignals.h"
#include "RenderHash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// FNV-1a over the bits of both channels of a render of the whole chain: every module and layer
// on, the settings and the levels changing on the way, chunks of uneven lengths.
std::uint64_t chainHash(KorvaneEngine::Path path)
{
    KorvaneEngine engine;
    engine.setPath(path);
    engine.prepare(48000.0, 4096);
    EngineSettings settings;
    EngineTargets targets;
    targets.layerLevels[0] = 0.3f;
    targets.layerLevels[1] = 0.2f;
    engine.applySettings(settings);
    engine.startLevelsAt(targets);

    enginetest::RenderHash hash;

    enginetest::Noise noise;
    std::vector<float> left(4096), right(4096);
    const int chunks[] = {512, 4096, 37, 1000, 2048, 700};
    for (int block = 0; block < 24; ++block)
    {
        if (block == 6)
        {
            settings.naturalTone = false;
            settings.layersUpFront = false;
            settings.spaceLowCut = 400.0f;
            settings.echoSpread = 0.7f;
            engine.applySettings(settings);
            targets.echoTimeChoice = 6.0f;
            targets.spaceWidthPercent = 140.0f;
        }
        if (block == 10)
            targets.reverbOn = false;
        if (block == 14)
        {
            targets.reverbOn = true;
            targets.mix = 0.6f;
            targets.outputDb = -4.0f;
        }
        engine.setTargets(targets);
        const int count = chunks[block % 6];
        for (int i = 0; i < count; ++i)
        {
            const bool voice = block < 18;
            left[static_cast<size_t>(i)] = voice ? 0.4f * noise.next() : 0.0f;
            right[static_cast<size_t>(i)] = voice ? 0.4f * noise.next() : 0.0f;
        }
        EXPECT_TRUE(engine.process(left.data(), right.data(), count));
        for (int i = 0; i < count; ++i)
        {
            hash.add(left[static_cast<size_t>(i)]);
            hash.add(right[static_cast<size_t>(i)]);
        }
    }
    return hash.value;
}

// One chunk of `count` samples of noise through the engine, both channels appended to `out`.
void processNoiseChunk(KorvaneEngine& engine, enginetest::Noise& noise, int count, std::vector<float>& out)
{
    std::vector<float> left((size_t)count), right((size_t)count);
    for (int i = 0; i < count; ++i)
    {
        left[(size_t)i] = 0.4f * noise.next();
        right[(size_t)i] = 0.4f * noise.next();
    }
    EXPECT_TRUE(engine.process(left.data(), right.data(), count));
    out.insert(out.end(), left.begin(), left.end());
    out.insert(out.end(), right.begin(), right.end());
}
} // namespace

// The chain's rounding is part of the sound: either path, and a build without the vector
// instructions, must give this render bit for bit.
TEST(KorvaneEngine, RendersTheWholeChainBitForBitAsBefore)
{
    // The first echoes land on the beat: the echo takes its first delay straight from the first
    // block's tempo.
    const std::uint64_t expected = 1385290511056165568ull;
    EXPECT_EQ(chainHash(KorvaneEngine::Path::vector), expected);
    EXPECT_EQ(chainHash(KorvaneEngine::Path::scalar), expected);
}

TEST(KorvaneEngine, ANonFiniteInputMutesTheChunkAndClearsTheChain)
{
    KorvaneEngine engine;
    engine.prepare(48000.0, 4096);
    engine.applySettings({});
    engine.startLevelsAt({});
    engine.setTargets({});
    std::vector<float> left(512, 0.3f), right(512, -0.2f);
    left[100] = std::nanf("");
    EXPECT_FALSE(engine.process(left.data(), right.data(), 512));
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_TRUE(left[i] == 0.0f && right[i] == 0.0f) << i;

    // Nothing of it stays in the lines: silence in gives silence out.
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    EXPECT_TRUE(engine.process(left.data(), right.data(), 512));
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_TRUE(left[i] == 0.0f && right[i] == 0.0f) << i;
}

// The vector path's pipelines fill and drain within every chunk, and the echo reads several
// samples at a time: chunks shorter than either must still give the scalar path's bits.
TEST(KorvaneEngine, ShortChunksRenderTheScalarPathsBits)
{
    auto render = [](KorvaneEngine::Path path, float echoWidth)
    {
        KorvaneEngine engine;
        engine.setPath(path);
        engine.prepare(48000.0, 4096);
        EngineSettings settings;
        settings.echoWidth = echoWidth;
        EngineTargets targets;
        targets.layerLevels[0] = 0.3f;
        engine.applySettings(settings);
        engine.startLevelsAt(targets);
        engine.setTargets(targets);

        enginetest::Noise noise;
        std::vector<float> out;
        const int chunks[] = {1, 2, 3, 5, 4, 7, 1, 33, 2, 16};
        for (int block = 0; block < 1500; ++block)
        {
            const int count = chunks[block % 10];
            processNoiseChunk(engine, noise, count, out);
        }
        return out;
    };
    auto bits = [](float x)
    {
        std::uint32_t b;
        std::memcpy(&b, &x, sizeof b);
        return b;
    };
    for (const float width : {0.0f, 0.6f})
    {
        const auto vector = render(KorvaneEngine::Path::vector, width);
        const auto scalar = render(KorvaneEngine::Path::scalar, width);
        ASSERT_EQ(vector.size(), scalar.size());
        for (size_t i = 0; i < vector.size(); ++i)
            ASSERT_EQ(bits(vector[i]), bits(scalar[i])) << "width " << width << ", " << i;
    }
}

// A host may prepare for a longer block than the engine's smallest maximum, of any length: every
// scratch row must still hold a whole chunk of it, whatever the rows' spacing, with the levels
// ramping so that every row is in use.
TEST(KorvaneEngine, ChunksOfAnyPreparedMaximumRenderTheScalarPathsBits)
{
    constexpr int maximum = 5000;
    auto render = [](KorvaneEngine::Path path)
    {
        KorvaneEngine engine;
        engine.setPath(path);
        engine.prepare(48000.0, maximum);
        EngineTargets targets;
        targets.layerLevels[0] = 0.3f;
        engine.applySettings({});
        engine.startLevelsAt(targets);

        enginetest::Noise noise;
        std::vector<float> out;
        const int chunks[] = {maximum, 1, maximum - 1, 700};
        for (int block = 0; block < 8; ++block)
        {
            targets.layerLevels[1] = block % 2 == 0 ? 0.4f : 0.0f;
            targets.echoMix = block % 3 == 0 ? 0.0f : 0.5f;
            targets.mix = block % 2 == 0 ? 1.0f : 0.7f;
            engine.setTargets(targets);
            const int count = chunks[block % 4];
            processNoiseChunk(engine, noise, count, out);
        }
        return out;
    };
    const auto vector = render(KorvaneEngine::Path::vector);
    const auto scalar = render(KorvaneEngine::Path::scalar);
    ASSERT_EQ(vector.size(), scalar.size());
    EXPECT_EQ(0, std::memcmp(vector.data(), scalar.data(), sizeof(float) * vector.size()));
}
