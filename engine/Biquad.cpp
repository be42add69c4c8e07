#include "engine/Biquad.h"

#include "engine/FastMathSimd.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#if KORVANE_ENGINE_SSE2
// The vector paths load a section's fields as floats side by side.
static_assert(sizeof(Biquad) == 7 * sizeof(float) && offsetof(Biquad, a1) == 3 * sizeof(float) &&
                  offsetof(Biquad, s2) == offsetof(Biquad, s1) + sizeof(float),
              "Biquad's fields must lie side by side in this order");
#endif

namespace
{
struct RawCoefficients
{
    double b0, b1, b2, a0, a1, a2;
};

RawCoefficients rawCoefficients(int type, double c, double alpha, double A)
{
    const double sqrtA2alpha = 2.0 * std::sqrt(A) * alpha;

    switch (type)
    {
    case BiquadType::lowPass:
        return {(1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha};
    case BiquadType::highPass:
        return {(1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha};
    case BiquadType::bandPass:
        return {alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha};
    case BiquadType::lowShelf:
        return {A * ((A + 1.0) - (A - 1.0) * c + sqrtA2alpha),
                2.0 * A * ((A - 1.0) - (A + 1.0) * c),
                A * ((A + 1.0) - (A - 1.0) * c - sqrtA2alpha),
                (A + 1.0) + (A - 1.0) * c + sqrtA2alpha,
                -2.0 * ((A - 1.0) + (A + 1.0) * c),
                (A + 1.0) + (A - 1.0) * c - sqrtA2alpha};
    case BiquadType::highShelf:
        return {A * ((A + 1.0) + (A - 1.0) * c + sqrtA2alpha),
                -2.0 * A * ((A - 1.0) + (A + 1.0) * c),
                A * ((A + 1.0) + (A - 1.0) * c - sqrtA2alpha),
                (A + 1.0) - (A - 1.0) * c + sqrtA2alpha,
                2.0 * ((A - 1.0) - (A + 1.0) * c),
                (A + 1.0) - (A - 1.0) * c - sqrtA2alpha};
    case BiquadType::peaking:
        return {1.0 + alpha * A, -2.0 * c, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * c, 1.0 - alpha / A};
    case BiquadType::notch:
        return {1.0, -2.0 * c, 1.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha};
    default:
        return {1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    }
}
} // namespace

void designBiquad(Biquad& section, int type, double sampleRate, double frequency, double q, double gainDb)
{
    const double fc = frequency < 10.0 ? 10.0 : std::min(0.49 * sampleRate, frequency);
    const double w = 2.0 * 3.14159265358979323846 * fc / sampleRate;
    const double c = std::cos(w);
    const double s = std::sin(w);
    const double A = std::pow(10.0, gainDb / 40.0);
    const double alpha = s / (2.0 * q);

    const RawCoefficients r = rawCoefficients(type, c, alpha, A);
    section.b0 = static_cast<float>(r.b0 / r.a0);
    section.b1 = static_cast<float>(r.b1 / r.a0);
    section.b2 = static_cast<float>(r.b2 / r.a0);
    section.a1 = static_cast<float>(r.a1 / r.a0);
    section.a2 = static_cast<float>(r.a2 / r.a0);
}

#if KORVANE_ENGINE_SSE2
namespace
{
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
// sections. One body for both callers, so a block that runs both fetches its code once.
[[gnu::noinline]] void runSeries(__m128 b0, __m128 b1, __m128 b2, __m128 a1, __m128 a2, __m128 s1, __m128 s2,
                                 Biquad& first, Biquad& second, Biquad& third, const float* in, float* out,
                                 int count) noexcept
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
        s1 = simd4::select(running, s1, kept1);
        s2 = simd4::select(running, s2, kept2);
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
    for (; t < std::min(count, 2); ++t)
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
} // namespace
#endif

void processSeriesOfThree(Biquad& first, Biquad& second, Biquad& third, const float* in, float* out, int count) noexcept
{
#if KORVANE_ENGINE_SSE2
    // Each section's (b0, b1, b2, a1), turned so each field's three sections sit in one register.
    __m128 b0 = _mm_loadu_ps(&first.b0), b1 = _mm_loadu_ps(&second.b0), b2 = _mm_loadu_ps(&third.b0);
    __m128 a1 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(b0, b1, b2, a1);
    const __m128 a2 = _mm_setr_ps(first.a2, second.a2, third.a2, 0.0f);
    __m128 s1, s2;
    loadSeriesStates(first, second, third, s1, s2);
    runSeries(b0, b1, b2, a1, a2, s1, s2, first, second, third, in, out, count);
#else
    // On local copies, so the states stay in registers (the compiler cannot tell the rows from
    // the filters).
    Biquad a = first, b = second, c = third;
    for (int i = 0; i < count; ++i)
        out[i] = c.process(b.process(a.process(in[i])));
    first = a;
    second = b;
    third = c;
#endif
}

SeriesCoefficients seriesCoefficients(const Biquad& first, const Biquad& second, const Biquad& third) noexcept
{
    return {{first.b0, second.b0, third.b0, 0.0f},
            {first.b1, second.b1, third.b1, 0.0f},
            {first.b2, second.b2, third.b2, 0.0f},
            {first.a1, second.a1, third.a1, 0.0f},
            {first.a2, second.a2, third.a2, 0.0f}};
}

void processSeriesOfThree(const SeriesCoefficients& coefficients, Biquad& first, Biquad& second, Biquad& third,
                          const float* in, float* out, int count) noexcept
{
#if KORVANE_ENGINE_SSE2
    __m128 s1, s2;
    loadSeriesStates(first, second, third, s1, s2);
    runSeries(_mm_load_ps(coefficients.b0), _mm_load_ps(coefficients.b1), _mm_load_ps(coefficients.b2),
              _mm_load_ps(coefficients.a1), _mm_load_ps(coefficients.a2), s1, s2, first, second, third, in, out, count);
#else
    (void)coefficients;
    processSeriesOfThree(first, second, third, in, out, count);
#endif
}

#if KORVANE_ENGINE_SSE2
namespace
{
// One section's seven fields as floats side by side.
const float* fieldsOf(const Biquad& section) noexcept
{
    return &section.b0;
}
} // namespace
#endif

void processSeriesOfTwoPair(Biquad& firstLeft, Biquad& secondLeft, Biquad& firstRight, Biquad& secondRight, float* left,
                            float* right, int count) noexcept
{
#if KORVANE_ENGINE_SSE2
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
            simd4::storeUpperPairs(left + i, right + i, y0, y1, y2, y3);
        }
        if (count - i == 4)
        {
            const __m128 y0 = next(i + 1), y1 = next(i + 2), y2 = next(i + 3), y3 = drain();
            simd4::storeUpperPairs(left + i, right + i, y0, y1, y2, y3);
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
#else
    for (int i = 0; i < count; ++i)
    {
        left[i] = secondLeft.process(firstLeft.process(left[i]));
        right[i] = secondRight.process(firstRight.process(right[i]));
    }
#endif
}
