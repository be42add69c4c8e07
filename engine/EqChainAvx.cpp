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

#include <cstdint>

namespace
{
static_assert(sizeof(Biquad) == 7 * sizeof(float), "a section's fields lie side by side as floats");
constexpr size_t firstRow = 0;  // b0, b1, b2, a1
constexpr size_t secondRow = 3; // a1, a2, s1, s2

// Four rows of four floats each, the rows of eight lanes side by side (row k of lanes k and
// k + 4), turned within each half so register j holds column j of all eight lanes. Its own
// inverse.
inline void turn(__m256& x0, __m256& x1, __m256& x2, __m256& x3) noexcept
{
    const __m256 t0 = _mm256_unpacklo_ps(x0, x1), t1 = _mm256_unpacklo_ps(x2, x3);
    const __m256 t2 = _mm256_unpackhi_ps(x0, x1), t3 = _mm256_unpackhi_ps(x2, x3);
    x0 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    x1 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    x2 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    x3 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

inline const float* fieldsOf(const Biquad& section) noexcept
{
    return reinterpret_cast<const float*>(&section);
}

inline float* fieldsOf(Biquad& section) noexcept
{
    return reinterpret_cast<float*>(&section);
}

// Four consecutive fields, from `row` on, of lanes k and k + 4.
inline __m256 rowOf(const Biquad* const lanes[8], size_t k, size_t row) noexcept
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(fieldsOf(*lanes[k]) + row)),
                                _mm_loadu_ps(fieldsOf(*lanes[k + 4]) + row), 1);
}

// Two sections of each channel in a quarter of the lanes: lanes 2q and 2q + 1 hold sections
// `offset` + 2q of the left and of the right channel. Each lane's section comes in as two rows
// of four fields, turned so each field of the eight sections sits in one register.
struct SectionOct
{
    __m256 b0, b1, b2, a1, a2, s1, s2;
    Biquad* lanes[8];

    SectionOct(EqChain& left, EqChain& right, size_t offset) noexcept
    {
        for (size_t q = 0; q < 4; ++q)
        {
            lanes[2 * q] = &left.sections[offset + 2 * q];
            lanes[2 * q + 1] = &right.sections[offset + 2 * q];
        }
        const Biquad* const* from = lanes;
        b0 = rowOf(from, 0, firstRow);
        b1 = rowOf(from, 1, firstRow);
        b2 = rowOf(from, 2, firstRow);
        a1 = rowOf(from, 3, firstRow);
        turn(b0, b1, b2, a1);
        __m256 sameA1 = rowOf(from, 0, secondRow);
        a2 = rowOf(from, 1, secondRow);
        s1 = rowOf(from, 2, secondRow);
        s2 = rowOf(from, 3, secondRow);
        turn(sameA1, a2, s1, s2);
    }

    __m256 process(__m256 x) noexcept
    {
        const __m256 y = _mm256_add_ps(_mm256_mul_ps(b0, x), s1);
        s1 = _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(b1, x), _mm256_mul_ps(a1, y)), s2);
        s2 = _mm256_sub_ps(_mm256_mul_ps(b2, x), _mm256_mul_ps(a2, y));
        return y;
    }

    // The states back, each lane's second row whole: its a1 and a2 are the ones it came with.
    void store() const noexcept
    {
        __m256 x0 = a1, x1 = a2, x2 = s1, x3 = s2;
        turn(x0, x1, x2, x3);
        const __m256 rows[4] = {x0, x1, x2, x3};
        for (size_t k = 0; k < 4; ++k)
        {
            _mm_storeu_ps(fieldsOf(*lanes[k]) + secondRow, _mm256_castps256_ps128(rows[k]));
            _mm_storeu_ps(fieldsOf(*lanes[k + 4]) + secondRow, _mm256_extractf128_ps(rows[k], 1));
        }
    }
};

// Software-pipelined in quarters: at step t the first quarter (sections 0 and 1) takes sample t,
// the second (2 and 3) sample t − spacing, and so on, each quarter's output moving on to the next
// one's lanes `spacing` steps later. A step runs all eight sections of both channels in two
// sections' time, and each section still sees its samples in order. While the pipeline fills and
// drains, a quarter without a sample keeps its states as they were.
// Which quarters' lanes run at each step of the fill (quarter q once the step reaches q · spacing)
// and of the drain (quarter q until step q · spacing after the run's end).
template <int spacing> struct QuarterMasks
{
    alignas(32) std::int32_t fill[3 * spacing][8];
    alignas(32) std::int32_t drain[3 * spacing][8];

    constexpr QuarterMasks() noexcept : fill{}, drain{}
    {
        for (int t = 0; t < 3 * spacing; ++t)
            for (int lane = 0; lane < 8; ++lane)
            {
                const int start = (lane / 2) * spacing;
                fill[t][lane] = start <= t ? -1 : 0;
                drain[t][lane] = start > t ? -1 : 0;
            }
    }
};
template <int spacing> constexpr QuarterMasks<spacing> fillAndDrainMasks{};

template <int spacing> void runQuarters(SectionOct& first, SectionOct& second, float* l, float* r, int count) noexcept
{
    constexpr int lag = 3 * spacing; // the last quarter's delay behind the first
    constexpr auto gap = static_cast<float>(spacing);

    auto step = [&](__m256 x) noexcept { return second.process(first.process(x)); };
    // A step in which only the quarters whose lanes are set in `running` move on.
    auto stepMasked = [&](__m256 x, __m256 running) noexcept
    {
        const __m256 kept1 = first.s1, kept2 = first.s2, kept3 = second.s1, kept4 = second.s2;
        const __m256 y = step(x);
        first.s1 = _mm256_blendv_ps(kept1, first.s1, running);
        first.s2 = _mm256_blendv_ps(kept2, first.s2, running);
        second.s1 = _mm256_blendv_ps(kept3, second.s1, running);
        second.s2 = _mm256_blendv_ps(kept4, second.s2, running);
        return y;
    };
    auto stepWhereRunning = [&](__m256 x, int t) noexcept
    {
        // Quarter q runs at step t while t − count < q · spacing <= t.
        const __m256 behind = _mm256_setr_ps(0.0f, 0.0f, gap, gap, 2.0f * gap, 2.0f * gap, 3.0f * gap, 3.0f * gap);
        const __m256 running =
            _mm256_and_ps(_mm256_cmp_ps(behind, _mm256_set1_ps(static_cast<float>(t)), _CMP_LE_OQ),
                          _mm256_cmp_ps(behind, _mm256_set1_ps(static_cast<float>(t - count)), _CMP_GT_OQ));
        return stepMasked(x, running);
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

    if (count >= lag)
    {
        // The fill and the drain of a run at least as long as the pipeline: which quarters run
        // at each of their steps does not depend on the run, so the lanes come from a table.
        const auto& masks = fillAndDrainMasks<spacing>;
        for (int t = 0; t < lag; ++t)
            advance(stepMasked(feed(l[t], r[t]), _mm256_load_ps(reinterpret_cast<const float*>(masks.fill[t]))));
        for (int t = lag; t < count; ++t)
        {
            const __m256 y = step(feed(l[t], r[t]));
            output(t - lag, y);
            advance(y);
        }
        for (int d = 0; d < lag; ++d)
        {
            const __m256 y =
                stepMasked(feed(0.0f, 0.0f), _mm256_load_ps(reinterpret_cast<const float*>(masks.drain[d])));
            output(count + d - lag, y);
            advance(y);
        }
        return;
    }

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
    first.store();
    second.store();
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
