#include "engine/SaturatorUnit.h"

#include "EngineTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Both channels at once give what each unit gives alone, bit for bit, in wide registers or
// narrow ones (the wide case runs narrow on a CPU without AVX), over runs of odd and even lengths,
// runs longer than prepared, and a level that drives the curve into its clamp now and then; the
// channels have settings of their own.
TEST(SaturatorUnit, ThePairGivesTheBitsOfEachUnitAlone)
{
    constexpr int length = 24000;
    constexpr int prepared = 512;
    const enginetest::SwellingPair signal(length, 4.0f);
    const auto& left = signal.left;
    const auto& right = signal.right;
    auto prepare = [](SaturatorUnit& unit, float drive, float amount, float blend)
    {
        unit.prepare(48000.0, prepared);
        unit.drive = drive;
        unit.amount = amount;
        unit.blend = blend;
    };

    SaturatorUnit aloneLeft, aloneRight;
    prepare(aloneLeft, 1.4f, 0.5f, 0.3f);
    prepare(aloneRight, 2.0f, 0.8f, 0.7f);
    auto expectedLeft = left, expectedRight = right;
    const int runs[] = {prepared, 1, 77, 4096, 33, 2};
    auto render = [&](auto&& step)
    {
        for (int start = 0, k = 0; start < length; ++k)
        {
            const int n = std::min(runs[k % 6], length - start);
            step(start, n);
            start += n;
        }
    };
    render(
        [&](int start, int n)
        {
            aloneLeft.process(expectedLeft.data() + start, n);
            aloneRight.process(expectedRight.data() + start, n);
        });

    for (const bool wide : {true, false})
    {
        SaturatorUnit pairLeft, pairRight;
        prepare(pairLeft, 1.4f, 0.5f, 0.3f);
        prepare(pairRight, 2.0f, 0.8f, 0.7f);
        pairLeft.wideVectors = pairLeft.wideVectors && wide;
        pairRight.wideVectors = pairRight.wideVectors && wide;
        auto gotLeft = left, gotRight = right;
        render(
            [&](int start, int n)
            { SaturatorUnit::processPair(pairLeft, pairRight, gotLeft.data() + start, gotRight.data() + start, n); });
        EXPECT_EQ(0, std::memcmp(gotLeft.data(), expectedLeft.data(), sizeof(float) * length)) << wide;
        EXPECT_EQ(0, std::memcmp(gotRight.data(), expectedRight.data(), sizeof(float) * length)) << wide;
    }
}

// A burst, then silence long enough for the oversampler's states to decay through the range
// where they snap to zero: the pair snaps each state where the unit alone does, so the tails
// stay the same bits to their last sample.
TEST(SaturatorUnit, ThePairEndsATailWhereEachUnitAloneDoes)
{
    constexpr int length = 30000, burst = 600, prepared = 256;
    enginetest::Noise noise(777u);
    std::vector<float> left(length, 0.0f), right(length, 0.0f);
    for (int i = 0; i < burst; ++i)
    {
        left[(size_t)i] = 0.7f * noise.next();
        right[(size_t)i] = 0.4f * noise.next();
    }
    SaturatorUnit aloneLeft, aloneRight, pairLeft, pairRight;
    for (auto* unit : {&aloneLeft, &aloneRight, &pairLeft, &pairRight})
        unit->prepare(48000.0, prepared);
    auto expectedLeft = left, expectedRight = right;
    const int runs[] = {prepared, 31, 1, 200, 2};
    bool tailEnded = false;
    for (int start = 0, k = 0; start < length; ++k)
    {
        const int n = std::min(runs[k % 5], length - start);
        aloneLeft.process(expectedLeft.data() + start, n);
        aloneRight.process(expectedRight.data() + start, n);
        SaturatorUnit::processPair(pairLeft, pairRight, left.data() + start, right.data() + start, n);
        tailEnded = tailEnded || (start > burst && expectedLeft[(size_t)start] == 0.0f);
        start += n;
    }
    EXPECT_TRUE(tailEnded) << "the silence is long enough for the tail to reach zero";
    EXPECT_EQ(0, std::memcmp(left.data(), expectedLeft.data(), sizeof(float) * length));
    EXPECT_EQ(0, std::memcmp(right.data(), expectedRight.data(), sizeof(float) * length));
}
