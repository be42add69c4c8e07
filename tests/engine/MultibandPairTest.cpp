#include "engine/MultibandUnit.h"

#include "EngineTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

// Both channels at once give what each unit gives alone, bit for bit, in wide registers or
// narrow ones (the wide case runs narrow on a CPU without AVX2), over runs of varied lengths and
// a level that pushes every band into compression now and then.
TEST(MultibandUnit, ThePairGivesTheBitsOfEachUnitAlone)
{
    constexpr int length = 24000;
    const enginetest::SwellingPair signal(length, 2.0f);
    const auto& left = signal.left;
    const auto& right = signal.right;

    MultibandUnit aloneLeft, aloneRight;
    aloneLeft.prepare(48000.0);
    aloneRight.prepare(48000.0);
    auto expectedLeft = left, expectedRight = right;
    aloneLeft.process(expectedLeft.data(), length);
    aloneRight.process(expectedRight.data(), length);

    for (const bool wide : {true, false})
    {
        MultibandUnit pairLeft, pairRight;
        pairLeft.prepare(48000.0);
        pairRight.prepare(48000.0);
        pairLeft.wideVectors = pairLeft.wideVectors && wide;
        pairRight.wideVectors = pairRight.wideVectors && wide;
        auto gotLeft = left, gotRight = right;
        // 65 and 130 leave one and two samples past whole runs of the wide path's pipeline.
        const int runs[] = {512, 1, 77, 4096, 33, 65, 2, 130};
        for (int start = 0, k = 0; start < length; ++k)
        {
            const int n = std::min(runs[k % static_cast<int>(std::size(runs))], length - start);
            MultibandUnit::processPair(pairLeft, pairRight, gotLeft.data() + start, gotRight.data() + start, n);
            start += n;
        }
        EXPECT_EQ(0, std::memcmp(gotLeft.data(), expectedLeft.data(), sizeof(float) * length)) << wide;
        EXPECT_EQ(0, std::memcmp(gotRight.data(), expectedRight.data(), sizeof(float) * length)) << wide;
    }
}

// The pair keeps each unit's own states: single-unit calls, the narrow pair, a reset of one unit
// and a reader of the envelopes between wide pair calls each find them where they belong, so every
// sample stays what the units give alone.
TEST(MultibandUnit, PairCallsMixedWithOtherCallsKeepEachUnitsStates)
{
    constexpr int length = 6000;
    const enginetest::SwellingPair signal(length, 2.0f);
    MultibandUnit aloneLeft, aloneRight, pairLeft, pairRight;
    for (auto* unit : {&aloneLeft, &aloneRight, &pairLeft, &pairRight})
        unit->prepare(48000.0);
    auto expectedLeft = signal.left, expectedRight = signal.right;
    auto gotLeft = signal.left, gotRight = signal.right;

    enum class Step
    {
        widePair,
        narrowPair,
        alone,
        resetLeft,
        widePairThenRead
    };
    const Step steps[] = {Step::widePair,  Step::alone,    Step::widePair,         Step::narrowPair, Step::widePair,
                          Step::resetLeft, Step::widePair, Step::widePairThenRead, Step::narrowPair, Step::alone};
    const int n = 300;
    for (int start = 0, k = 0; start + n <= length; start += n, ++k)
    {
        const Step step = steps[k % static_cast<int>(std::size(steps))];
        float* const l = gotLeft.data() + start;
        float* const r = gotRight.data() + start;
        if (step == Step::resetLeft)
        {
            aloneLeft.reset();
            pairLeft.reset();
        }
        aloneLeft.process(expectedLeft.data() + start, n);
        aloneRight.process(expectedRight.data() + start, n);
        const bool wide = step != Step::narrowPair;
        pairLeft.wideVectors = MultibandUnit::widePairBuilt() && wide;
        pairRight.wideVectors = MultibandUnit::widePairBuilt() && wide;
        if (step == Step::alone)
        {
            pairLeft.process(l, n);
            pairRight.process(r, n);
        }
        else
        {
            MultibandUnit::processPair(pairLeft, pairRight, l, r, n);
        }
        if (step == Step::widePairThenRead)
        {
            for (size_t band = 0; band < MultibandUnit::numBands; ++band)
            {
                EXPECT_EQ(pairLeft.bands.envelope[band], aloneLeft.bands.envelope[band]) << start;
                EXPECT_EQ(pairRight.bands.envelope[band], aloneRight.bands.envelope[band]) << start;
            }
        }
    }
    EXPECT_EQ(0, std::memcmp(gotLeft.data(), expectedLeft.data(), sizeof(float) * length));
    EXPECT_EQ(0, std::memcmp(gotRight.data(), expectedRight.data(), sizeof(float) * length));
}
