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

// A section's two states, side by side.
inline float* statesOf(Biquad& section) noexcept
{
    return &section.s1;
}

// Two sections of each channel in a quarter of the lanes: lanes 2q and 2q + 1 hold sections
// `offset` + 2q of the left and of the right channel. The coefficients come laid out for the
// lanes; the states come in two lanes at a time (each section's two side by side) and are sorted
// into s1 and s2.
struct SectionOct
{
    __m256 b0, b1, b2, a1, a2, s1, s2;
    Biquad* lanes[8];

    SectionOct(const EqChain::LaneCoefficients& coefficients, EqChain& left, EqChain& right, size_t offset) noexcept
    {
        for (size_t q = 0; q < 4; ++q)
        {
            lanes[2 * q] = &left.sections[offset + 2 * q];
            lanes[2 * q + 1] = &right.sections[offset + 2 * q];
        }
        b0 = _mm256_loadu_ps(coefficients[0].data());
        b1 = _mm256_loadu_ps(coefficients[1].data());
        b2 = _mm256_loadu_ps(coefficients[2].data());
        a1 = _mm256_loadu_ps(coefficients[3].data());
        a2 = _mm256_loadu_ps(coefficients[4].data());
        // (s1, s2) of lane 2q, then of lane 2q + 1.
        __m128 pairs[4];
        for (size_t q = 0; q < 4; ++q)
            pairs[q] =
                _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(statesOf(*lanes[2 * q]))),
                             reinterpret_cast<const __m64*>(statesOf(*lanes[2 * q + 1])));
        const __m128 lowS1 = _mm_shuffle_ps(pairs[0], pairs[1], _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 lowS2 = _mm_shuffle_ps(pairs[0], pairs[1], _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 highS1 = _mm_shuffle_ps(pairs[2], pairs[3], _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 highS2 = _mm_shuffle_ps(pairs[2], pairs[3], _MM_SHUFFLE(3, 1, 3, 1));
        s1 = _mm256_insertf128_ps(_mm256_castps128_ps256(lowS1), highS1, 1);
        s2 = _mm256_insertf128_ps(_mm256_castps128_ps256(lowS2), highS2, 1);
    }

    __m256 process(__m256 x) noexcept
    {
        const __m256 y = _mm256_add_ps(_mm256_mul_ps(b0, x), s1);
        s1 = _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(b1, x), _mm256_mul_ps(a1, y)), s2);
        s2 = _mm256_sub_ps(_mm256_mul_ps(b2, x), _mm256_mul_ps(a2, y));
        return y;
    }

    // The states back, each section's two with one store.
    void store() const noexcept
    {
        const __m128 halvesS1[2] = {_mm256_castps256_ps128(s1), _mm256_extractf128_ps(s1, 1)};
        const __m128 halvesS2[2] = {_mm256_castps256_ps128(s2), _mm256_extractf128_ps(s2, 1)};
        for (size_t half = 0; half < 2; ++half)
        {
            const __m128 first = _mm_unpacklo_ps(halvesS1[half], halvesS2[half]);
            const __m128 second = _mm_unpackhi_ps(halvesS1[half], halvesS2[half]);
            Biquad* const* quarter = lanes + 4 * half;
            _mm_storel_pi(reinterpret_cast<__m64*>(statesOf(*quarter[0])), first);
            _mm_storeh_pi(reinterpret_cast<__m64*>(statesOf(*quarter[1])), first);
            _mm_storel_pi(reinterpret_cast<__m64*>(statesOf(*quarter[2])), second);
            _mm_storeh_pi(reinterpret_cast<__m64*>(statesOf(*quarter[3])), second);
        }
    }
};

// This file's own copy of the section's step, for chains prepared at different rates.
void runSectionsOneByOne(EqChain& chain, float* x, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        for (size_t k = 0; k < EqChain::numSections; ++k)
        {
            Biquad& s = chain.sections[k];
            const float y = s.b0 * x[i] + s.s1;
            s.s1 = s.b1 * x[i] - s.a1 * y + s.s2;
            s.s2 = s.b2 * x[i] - s.a2 * y;
            x[i] = y;
        }
}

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
    if (left.preparedRate != right.preparedRate)
    {
        runSectionsOneByOne(left, l, count);
        runSectionsOneByOne(right, r, count);
        return;
    }
    SectionOct first(left.wideCoefficients[0], left, right, 0), second(left.wideCoefficients[1], left, right, 1);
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
