// Both Space channels' equalisers in one AVX register. Built with AVX and without FMA or
// contraction, and run only where the CPU has AVX (EqChain::wideVectors): every section gets
// exactly the operations, in the same order, of Biquad::process, so the sound is the same bits.
//
// Everything here is intrinsics and plain field access: an inline function or template from
// another header, compiled here, could be the copy the linker keeps for the whole module, and
// would then run AVX instructions on any CPU.
#include "engine/EqChain.h"

#include "engine/FastMathSimd.h"

#if KORVANE_ENGINE_SSE2 && defined(__AVX__)
#include <immintrin.h>

namespace
{
// Two sections of each channel in a quarter of the lanes: lanes 2q and 2q + 1 hold sections
// `offset` + 2q of the left and of the right channel.
struct SectionOct
{
    __m256 b0, b1, b2, a1, a2, s1, s2;

    SectionOct(const EqChain& left, const EqChain& right, size_t offset) noexcept
    {
        auto lanes = [&](float Biquad::*field) noexcept
        {
            const auto& l = left.sections;
            const auto& r = right.sections;
            return _mm256_setr_ps(l[offset].*field, r[offset].*field, l[offset + 2].*field, r[offset + 2].*field,
                                  l[offset + 4].*field, r[offset + 4].*field, l[offset + 6].*field,
                                  r[offset + 6].*field);
        };
        b0 = lanes(&Biquad::b0);
        b1 = lanes(&Biquad::b1);
        b2 = lanes(&Biquad::b2);
        a1 = lanes(&Biquad::a1);
        a2 = lanes(&Biquad::a2);
        s1 = lanes(&Biquad::s1);
        s2 = lanes(&Biquad::s2);
    }

    __m256 process(__m256 x) noexcept
    {
        const __m256 y = _mm256_add_ps(_mm256_mul_ps(b0, x), s1);
        s1 = _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(b1, x), _mm256_mul_ps(a1, y)), s2);
        s2 = _mm256_sub_ps(_mm256_mul_ps(b2, x), _mm256_mul_ps(a2, y));
        return y;
    }

    void store(EqChain& left, EqChain& right, size_t offset) const noexcept
    {
        alignas(32) float state1[8], state2[8];
        _mm256_store_ps(state1, s1);
        _mm256_store_ps(state2, s2);
        for (size_t q = 0; q < 4; ++q)
        {
            left.sections[offset + 2 * q].s1 = state1[2 * q];
            right.sections[offset + 2 * q].s1 = state1[2 * q + 1];
            left.sections[offset + 2 * q].s2 = state2[2 * q];
            right.sections[offset + 2 * q].s2 = state2[2 * q + 1];
        }
    }
};

// Software-pipelined in quarters: at step t the first quarter (sections 0 and 1) takes sample t,
// the second (2 and 3) sample t − spacing, and so on, each quarter's output moving on to the next
// one's lanes `spacing` steps later. A step runs all eight sections of both channels in two
// sections' time, and each section still sees its samples in order. While the pipeline fills and
// drains, a quarter without a sample keeps its states as they were.
template <int spacing> void runQuarters(SectionOct& first, SectionOct& second, float* l, float* r, int count) noexcept
{
    constexpr int lag = 3 * spacing; // the last quarter's delay behind the first
    constexpr auto gap = static_cast<float>(spacing);

    auto step = [&](__m256 x) noexcept { return second.process(first.process(x)); };
    auto stepWhereRunning = [&](__m256 x, int t) noexcept
    {
        // Quarter q runs at step t while t − count < q · spacing <= t.
        const __m256 behind = _mm256_setr_ps(0.0f, 0.0f, gap, gap, 2.0f * gap, 2.0f * gap, 3.0f * gap, 3.0f * gap);
        const __m256 running =
            _mm256_and_ps(_mm256_cmp_ps(behind, _mm256_set1_ps(static_cast<float>(t)), _CMP_LE_OQ),
                          _mm256_cmp_ps(behind, _mm256_set1_ps(static_cast<float>(t - count)), _CMP_GT_OQ));
        const __m256 kept1 = first.s1, kept2 = first.s2, kept3 = second.s1, kept4 = second.s2;
        const __m256 y = step(x);
        first.s1 = _mm256_blendv_ps(kept1, first.s1, running);
        first.s2 = _mm256_blendv_ps(kept2, first.s2, running);
        second.s1 = _mm256_blendv_ps(kept3, second.s1, running);
        second.s2 = _mm256_blendv_ps(kept4, second.s2, running);
        return y;
    };
    // The next step's input: sample t of both channels in the first quarter, each quarter's
    // output of `spacing` steps before moved up to the next.
    __m256 history[spacing]; // the latest step's output first
    for (auto& y : history)
        y = _mm256_setzero_ps();
    auto feed = [&](float xl, float xr) noexcept
    {
        const __m256 y = history[spacing - 1];
        const __m256 upperFromLower = _mm256_permute2f128_ps(y, y, 0x08); // (0, 0, 0, 0, y0, y1, y2, y3)
        const __m256 moved = _mm256_shuffle_ps(upperFromLower, y, _MM_SHUFFLE(1, 0, 3, 2)); // (0, 0, y0 .. y5)
        return _mm256_blend_ps(moved, _mm256_castps128_ps256(_mm_setr_ps(xl, xr, 0.0f, 0.0f)), 0x03);
    };
    auto advance = [&](__m256 y) noexcept
    {
        for (int k = spacing - 1; k > 0; --k)
            history[k] = history[k - 1];
        history[0] = y;
    };
    auto output = [l, r](int i, __m256 y) noexcept
    {
        const __m128 last = _mm256_extractf128_ps(y, 1); // (.., .., left, right)
        l[i] = _mm_cvtss_f32(_mm_movehl_ps(last, last));
        r[i] = _mm_cvtss_f32(_mm_shuffle_ps(last, last, _MM_SHUFFLE(3, 3, 3, 3)));
    };

    int t = 0;
    for (; t < (count < lag ? count : lag); ++t)
        advance(stepWhereRunning(feed(l[t], r[t]), t));
    for (; t < count; ++t)
    {
        const __m256 y = step(feed(l[t], r[t]));
        output(t - lag, y);
        advance(y);
    }
    for (; t < count + lag; ++t)
    {
        const __m256 y = stepWhereRunning(feed(0.0f, 0.0f), t);
        if (t >= lag)
            output(t - lag, y);
        advance(y);
    }
}
} // namespace

// A quarter's output taken a step later than it came out keeps a step from waiting on the one
// just before it; that pays over long runs, while the longer fill and drain cost more than it
// gains over short ones.
void EqChain::processPairWide(EqChain& left, EqChain& right, float* l, float* r, int count) noexcept
{
    static_assert(numSections == 8, "four quarters of two sections");
    SectionOct first(left, right, 0), second(left, right, 1);
    if (count >= 128)
        runQuarters<2>(first, second, l, r, count);
    else
        runQuarters<1>(first, second, l, r, count);
    first.store(left, right, 0);
    second.store(left, right, 1);
}

bool EqChain::widePairBuilt() noexcept
{
    return true;
}
#else
namespace
{
// This file's own copy of the section's step (see above).
void runSections(EqChain& chain, float* x, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        for (auto& s : chain.sections)
        {
            const float y = s.b0 * x[i] + s.s1;
            s.s1 = s.b1 * x[i] - s.a1 * y + s.s2;
            s.s2 = s.b2 * x[i] - s.a2 * y;
            x[i] = y;
        }
}
} // namespace

bool EqChain::widePairBuilt() noexcept
{
    return false;
}

void EqChain::processPairWide(EqChain& left, EqChain& right, float* l, float* r, int count) noexcept
{
    runSections(left, l, count);
    runSections(right, r, count);
}
#endif
