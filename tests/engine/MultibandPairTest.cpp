#include "engine/MultibandUnit.h"

#include "EngineTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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
        const int runs[] = {512, 1, 77, 4096, 33};
        for (int start = 0, k = 0; start < length; ++k)
        {
            const int n = std::min(runs[k % 5], length - start);
            MultibandUnit::processPair(pairLeft, pairRight, gotLeft.data() + start, gotRight.data() + start, n);
            start += n;
        }
        EXPECT_EQ(0, std::memcmp(gotLeft.data(), expectedLeft.data(), sizeof(float) * length)) << wide;
        EXPECT_EQ(0, std::memcmp(gotRight.data(), expectedRight.data(), sizeof(float) * length)) << wide;
    }
}
