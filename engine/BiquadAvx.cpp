// The series of sections (Biquad.h) built with AVX and without FMA or contraction, and run only
// where the CPU has AVX (biquadSeriesWide): the bodies of BiquadSeries.h, the same intrinsics as
// the SSE2 build, whose three-operand forms need none of its register copies. Every section gets
// exactly the operations, in the same order, of Biquad::process, so the sound is the same bits.
//
// Everything here is intrinsics and the functions of BiquadSeries.h (in an unnamed namespace): an
// inline function or template from another header, compiled here, could be the copy the linker
// keeps for the whole module, and would then run AVX instructions on any CPU.
#include "engine/Biquad.h"

#include "engine/FastMathSimd.h"

#if KORVANE_ENGINE_SSE2
#include "engine/BiquadSeries.h"

namespace
{
// One body for both callers, so a block that runs both fetches its code once.
[[gnu::noinline]] void runSeries(__m128 b0, __m128 b1, __m128 b2, __m128 a1, __m128 a2, __m128 s1, __m128 s2,
                                 Biquad& first, Biquad& second, Biquad& third, const float* in, float* out,
                                 int count) noexcept
{
    biquadseries::runSeries(b0, b1, b2, a1, a2, s1, s2, first, second, third, in, out, count);
}
} // namespace

void processSeriesOfThreeWide(Biquad& first, Biquad& second, Biquad& third, const float* in, float* out,
                              int count) noexcept
{
    __m128 b0, b1, b2, a1, a2, s1, s2;
    biquadseries::seriesLanes(first, second, third, b0, b1, b2, a1, a2);
    biquadseries::loadSeriesStates(first, second, third, s1, s2);
    runSeries(b0, b1, b2, a1, a2, s1, s2, first, second, third, in, out, count);
}

void processSeriesOfThreeWide(const SeriesCoefficients& coefficients, Biquad& first, Biquad& second, Biquad& third,
                              const float* in, float* out, int count) noexcept
{
    __m128 s1, s2;
    biquadseries::loadSeriesStates(first, second, third, s1, s2);
    runSeries(_mm_load_ps(coefficients.b0), _mm_load_ps(coefficients.b1), _mm_load_ps(coefficients.b2),
              _mm_load_ps(coefficients.a1), _mm_load_ps(coefficients.a2), s1, s2, first, second, third, in, out, count);
}

void processSeriesOfTwoPairWide(Biquad& firstLeft, Biquad& secondLeft, Biquad& firstRight, Biquad& secondRight,
                                float* left, float* right, int count) noexcept
{
    biquadseries::runSeriesOfTwoPair(firstLeft, secondLeft, firstRight, secondRight, left, right, count);
}
#endif

bool biquadSeriesWideBuilt() noexcept
{
#if KORVANE_ENGINE_SSE2 && defined(__AVX__)
    return true;
#else
    return false;
#endif
}
