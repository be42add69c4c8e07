#pragma once

// The bodies of the software-pipelined series of sections (three in series in one register, and
// two in series on each of two channels), shared by Biquad.cpp, built for SSE2 and run on any CPU,
// and BiquadAvx.cpp, the same intrinsics built for AVX, whose three-operand forms need none of the
// register copies the two-operand ones take. Both give the same operations in the same order, so
// the same bits. Intrinsics and this file's own functions only, in an unnamed namespace on purpose
// (as those of FastMathAvx2.h are): each of those files gets its own copy, so the linker can never
// keep an AVX copy for code that runs on any CPU.
#include "engine/Biquad.h"

#include <emmintrin.h>

namespace
{
namespace biquadseries
{
inline __m128 select(__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// Four steps' lanes 2 and 3 (a left and a right sample each) as the next four samples of two
// rows, one store per row.
inline void storeUpperPairs(float* left, float* right, __m128 y0, __m128 y1, __m128 y2, __m128 y3) noexcept
{
    const __m128 first = _mm_unpackhi_ps(y0, y1), last = _mm_unpackhi_ps(y2, y3); // (l, l, r, r)
    _mm_storeu_ps(left, _mm_movelh_ps(first, last));
    _mm_storeu_ps(right, _mm_movehl_ps(last, first));
}

// One section's seven fields as floats side by side.
inline const float* fieldsOf(const Biquad& section) noexcept
{
    return &section.b0;
}

// The three sections' coefficients, each field's three sections side by side (lane 3 empty):
// each section's (b0, b1, b2, a1) turned so each field's three sections sit in one register.
[[gnu::always_inline]] inline void seriesLanes(const Biquad& first, const Biquad& second, const Biquad& third,
                                               __m128& b0, __m128& b1, __m128& b2, __m128& a1, __m128& a2) noexcept
{
    b0 = _mm_loadu_ps(&first.b0);
    b1 = _mm_loadu_ps(&second.b0);
    b2 = _mm_loadu_ps(&third.b0);
    a1 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(b0, b1, b2, a1);
    a2 = _mm_setr_ps(first.a2, second.a2, third.a2, 0.0f);
}

// The three sections' states, each field's three sections side by side (lane 3 empty): (s1, s2)
// lie side by side in each section, one pair load per section.
[[gnu::always_inline]] inline void loadSeriesStates(const Biquad& first, const Biquad& second, const Biquad& third,
                                                    __m128& s1, __m128& s2) noexcept
{
    const __m128 firstTwo = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&first.s1)),
                                         reinterpret_cast<const __m64*>(&second.s1));
    const __m128 lastOne = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&third.s1));
    s1 = _mm_shuffle_ps(firstTwo, lastOne, _MM_SHUFFLE(2, 0, 2, 0));
    s2 = _mm_shuffle_ps(firstTwo, lastOne, _MM_SHUFFLE(3, 1, 3, 1));
}

// Three sections in series from `in` into `out`, sample for sample what each section's own
// process gives, software-pipelined in one register: lane k is section k on sample t − k, so each
// step runs all three at once and waits on the step before only through each section's own
// state. A lane runs only while its section has a sample: before the first has reached it and
// after the last has left it, its state is put back as it was. The coefficients and states come
// in lanes (in registers: the call passes vectors in registers); the states go back to the
// sections.
[[gnu::always_inline]] inline void runSeries(__m128 b0, __m128 b1, __m128 b2, __m128 a1, __m128 a2, __m128 s1,
                                             __m128 s2, Biquad& first, Biquad& second, Biquad& third, const float* in,
                                             float* out, int count) noexcept
{
    auto step = [&](__m128 x) noexcept
    {
        const __m128 y = _mm_add_ps(_mm_mul_ps(b0, x), s1);
        s1 = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(b1, x), _mm_mul_ps(a1, y)), s2);
        s2 = _mm_sub_ps(_mm_mul_ps(b2, x), _mm_mul_ps(a2, y));
        return y;
    };
    // The next step's input: the new sample in lane 0, each section's output moved on to the next.
    auto feed = [](__m128 y, float x) noexcept
    { return _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(y), 4)), _mm_set_ss(x)); };
    // A step in which only the lanes set in `running` move on.
    auto stepMasked = [&](__m128 x, __m128 running) noexcept
    {
        const __m128 kept1 = s1, kept2 = s2;
        const __m128 y = step(x);
        s1 = select(running, s1, kept1);
        s2 = select(running, s2, kept2);
        return y;
    };
    auto stepWhereRunning = [&](__m128 x, int t) noexcept
    {
        // Lane k runs at step t while t − count < k <= t (and k < 3).
        const __m128i k = _mm_setr_epi32(0, 1, 2, 3);
        const __m128i started = _mm_cmplt_epi32(k, _mm_set1_epi32(t + 1));
        const __m128i notDone = _mm_cmpgt_epi32(k, _mm_set1_epi32(t - count));
        return stepMasked(x, _mm_castsi128_ps(_mm_and_si128(started, notDone)));
    };
    auto lastLane = [](__m128 y) noexcept { return _mm_cvtss_f32(_mm_movehl_ps(y, y)); };
    auto storeStates = [&]() noexcept
    {
        // (s1, s2) lie side by side in each section: one pair per section.
        const __m128 firstTwo = _mm_unpacklo_ps(s1, s2), lastOne = _mm_unpackhi_ps(s1, s2);
        _mm_storel_pi(reinterpret_cast<__m64*>(&first.s1), firstTwo);
        _mm_storeh_pi(reinterpret_cast<__m64*>(&second.s1), firstTwo);
        _mm_storel_pi(reinterpret_cast<__m64*>(&third.s1), lastOne);
    };

    __m128 y = _mm_setzero_ps();
    if (count >= 2)
    {
        // A run at least as long as the pipeline: which lanes run in its fill and its drain does
        // not depend on the run, so each step keeps the states of the lanes that wait with one
        // lane move. Lane 3 holds no section: what it holds does not matter.
        auto stepKeeping = [&](__m128 x, auto keep) noexcept
        {
            const __m128 kept1 = s1, kept2 = s2;
            const __m128 y = step(x);
            s1 = keep(s1, kept1);
            s2 = keep(s2, kept2);
            return y;
        };
        // Lane 0 runs; lanes 0 and 1 run; lanes 1 and 2 run; lane 2 runs.
        auto firstLane = [](__m128 ran, __m128 kept) noexcept { return _mm_move_ss(kept, ran); };
        auto firstTwo = [](__m128 ran, __m128 kept) noexcept
        { return _mm_shuffle_ps(ran, kept, _MM_SHUFFLE(3, 2, 1, 0)); };
        auto lastTwo = [](__m128 ran, __m128 kept) noexcept { return _mm_move_ss(ran, kept); };
        auto lastOne = [](__m128 ran, __m128 kept) noexcept
        { return _mm_shuffle_ps(kept, ran, _MM_SHUFFLE(3, 2, 1, 0)); };
        y = stepKeeping(feed(y, in[0]), firstLane);
        y = stepKeeping(feed(y, in[1]), firstTwo);
        for (int t = 2; t < count; ++t)
        {
            y = step(feed(y, in[t]));
            out[t - 2] = lastLane(y);
        }
        y = stepKeeping(feed(y, 0.0f), lastTwo);
        out[count - 2] = lastLane(y);
        y = stepKeeping(feed(y, 0.0f), lastOne);
        out[count - 1] = lastLane(y);
        storeStates();
        return;
    }

    int t = 0;
    for (; t < (count < 2 ? count : 2); ++t)
    {
        y = stepWhereRunning(feed(y, in[t]), t);
        if (t >= 2)
            out[t - 2] = lastLane(y);
    }
    for (; t < count; ++t)
    {
        y = step(feed(y, in[t]));
        out[t - 2] = lastLane(y);
    }
    for (; t < count + 2; ++t)
    {
        y = stepWhereRunning(feed(y, 0.0f), t);
        if (t >= 2)
            out[t - 2] = lastLane(y);
    }

    storeStates();
}
// Two sections in series on each of two channels, in place: what processSeriesOfTwoPair gives.
[[gnu::always_inline]] inline void runSeriesOfTwoPair(Biquad& firstLeft, Biquad& secondLeft, Biquad& firstRight,
                                                      Biquad& secondRight, float* left, float* right,
                                                      int count) noexcept
{
    // Lanes (first left, first right, second left, second right), software-pipelined: each step
    // takes sample t through the first sections and sample t − 1, which they gave the step
    // before, through the second ones, so both run at once and each waits on the step before
    // only through its own state. Every section still sees its samples in order.
    Biquad* const lanes[4] = {&firstLeft, &firstRight, &secondLeft, &secondRight};
    // Each section's two overlapping rows, (b0, b1, b2, a1) and (a1, a2, s1, s2), turned so each
    // field's four lanes sit in one register.
    __m128 b0 = _mm_loadu_ps(fieldsOf(*lanes[0])), b1 = _mm_loadu_ps(fieldsOf(*lanes[1]));
    __m128 b2 = _mm_loadu_ps(fieldsOf(*lanes[2])), a1 = _mm_loadu_ps(fieldsOf(*lanes[3]));
    _MM_TRANSPOSE4_PS(b0, b1, b2, a1);
    constexpr size_t secondRow = 3;
    __m128 sameA1 = _mm_loadu_ps(fieldsOf(*lanes[0]) + secondRow), a2 = _mm_loadu_ps(fieldsOf(*lanes[1]) + secondRow);
    __m128 s1 = _mm_loadu_ps(fieldsOf(*lanes[2]) + secondRow), s2 = _mm_loadu_ps(fieldsOf(*lanes[3]) + secondRow);
    _MM_TRANSPOSE4_PS(sameA1, a2, s1, s2);

    auto step = [&](__m128 x) noexcept
    {
        const __m128 y = _mm_add_ps(_mm_mul_ps(b0, x), s1);
        s1 = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(b1, x), _mm_mul_ps(a1, y)), s2);
        s2 = _mm_sub_ps(_mm_mul_ps(b2, x), _mm_mul_ps(a2, y));
        return y;
    };
    auto pairAt = [left, right](int i) noexcept { return _mm_unpacklo_ps(_mm_set_ss(left[i]), _mm_set_ss(right[i])); };
    // The second sections' outputs (lanes 2 and 3) as sample i.
    auto secondOut = [left, right](int i, __m128 y) noexcept
    {
        left[i] = _mm_cvtss_f32(_mm_movehl_ps(y, y));
        right[i] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 3, 3, 3)));
    };

    if (count > 0)
    {
        // The first step has nothing for the second sections yet: their states stay as they were.
        __m128 kept1 = s1, kept2 = s2;
        __m128 y = step(pairAt(0));
        s1 = _mm_shuffle_ps(s1, kept1, _MM_SHUFFLE(3, 2, 1, 0));
        s2 = _mm_shuffle_ps(s2, kept2, _MM_SHUFFLE(3, 2, 1, 0));
        // Step t gives sample t − 1; the first sections' outputs (lanes 0 and 1) go on to the
        // second ones.
        auto next = [&](int t) noexcept { return y = step(_mm_movelh_ps(pairAt(t), y)); };
        // The last step only drains the second sections: the first ones keep their states.
        auto drain = [&]() noexcept
        {
            kept1 = s1;
            kept2 = s2;
            y = step(_mm_movelh_ps(_mm_setzero_ps(), y));
            s1 = _mm_shuffle_ps(kept1, s1, _MM_SHUFFLE(3, 2, 1, 0));
            s2 = _mm_shuffle_ps(kept2, s2, _MM_SHUFFLE(3, 2, 1, 0));
            return y;
        };
        int i = 0; // the next sample to come out
        // Four outputs at a time, one store per channel: the width step reads them four at a time.
        for (; i + 5 <= count; i += 4)
        {
            const __m128 y0 = next(i + 1), y1 = next(i + 2), y2 = next(i + 3), y3 = next(i + 4);
            storeUpperPairs(left + i, right + i, y0, y1, y2, y3);
        }
        if (count - i == 4)
        {
            const __m128 y0 = next(i + 1), y1 = next(i + 2), y2 = next(i + 3), y3 = drain();
            storeUpperPairs(left + i, right + i, y0, y1, y2, y3);
        }
        else
        {
            for (; i + 1 < count; ++i)
                secondOut(i, next(i + 1));
            secondOut(count - 1, drain());
        }
    }

    // Each section's (s1, s2) back: they lie side by side.
    const __m128 lowTwo = _mm_unpacklo_ps(s1, s2), highTwo = _mm_unpackhi_ps(s1, s2);
    _mm_storel_pi(reinterpret_cast<__m64*>(&firstLeft.s1), lowTwo);
    _mm_storeh_pi(reinterpret_cast<__m64*>(&firstRight.s1), lowTwo);
    _mm_storel_pi(reinterpret_cast<__m64*>(&secondLeft.s1), highTwo);
    _mm_storeh_pi(reinterpret_cast<__m64*>(&secondRight.s1), highTwo);
}
} // namespace biquadseries
} // namespace

// The AVX builds of the series (BiquadAvx.cpp), called where the CPU has AVX: the same as the
// SSE2 ones.
void processSeriesOfThreeWide(Biquad& first, Biquad& second, Biquad& third, const float* in, float* out,
                              int count) noexcept;
void processSeriesOfThreeWide(const SeriesCoefficients& coefficients, Biquad& first, Biquad& second, Biquad& third,
                              const float* in, float* out, int count) noexcept;
void processSeriesOfTwoPairWide(Biquad& firstLeft, Biquad& secondLeft, Biquad& firstRight, Biquad& secondRight,
                                float* left, float* right, int count) noexcept;
