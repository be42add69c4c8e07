// The saturation curve eight up-sampled samples at a time. Built with AVX and without FMA or
// contraction, and run only where the CPU has AVX (SaturatorUnit::wideVectors): every sample gets
// exactly the operations, in the same order, of SaturatorUnit::shape, so the sound is the same
// bits.
//
// Everything here is intrinsics: an inline function or template from another header, compiled
// here, could be the copy the linker keeps for the whole module, and would then run AVX
// instructions on any CPU.
#include "engine/SaturatorUnit.h"

#include "engine/FastMathSimd.h"

#if KORVANE_ENGINE_SSE2 && defined(__AVX__)
#include <immintrin.h>

namespace
{
__m256 select8(__m256 mask, __m256 a, __m256 b) noexcept
{
    return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b));
}

// tanhPade on eight lanes: the same clamp, products and division in the same order.
__m256 tanhPadeEight(__m256 x) noexcept
{
    const __m256 low = _mm256_set1_ps(-4.97f), high = _mm256_set1_ps(4.97f);
    const __m256 a =
        select8(_mm256_cmp_ps(x, low, _CMP_LT_OQ), low, select8(_mm256_cmp_ps(x, high, _CMP_GT_OQ), high, x));
    const __m256 b = _mm256_mul_ps(a, a);
    const __m256 numerator = _mm256_add_ps(
        _mm256_mul_ps(
            _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(b, _mm256_set1_ps(378.0f)), b), _mm256_set1_ps(17325.0f)), b),
        _mm256_set1_ps(135135.0f));
    const __m256 denominator = _mm256_add_ps(
        _mm256_mul_ps(
            _mm256_add_ps(
                _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(28.0f), b), _mm256_set1_ps(3150.0f)), b),
                _mm256_set1_ps(62370.0f)),
            b),
        _mm256_set1_ps(135135.0f));
    return _mm256_div_ps(_mm256_mul_ps(a, numerator), denominator);
}
} // namespace

size_t SaturatorUnit::shapeWide(float* const* rows, const Curve* curves, int m, size_t count) noexcept
{
    const size_t whole = count & ~static_cast<size_t>(7);
    for (int k = 0; k < m; ++k)
    {
        float* const samples = rows[k];
        const __m256 d = _mm256_set1_ps(curves[k].drive), t = _mm256_set1_ps(curves[k].normaliser);
        const __m256 b = _mm256_set1_ps(curves[k].blend), a = _mm256_set1_ps(curves[k].amount);
        for (size_t i = 0; i < whole; i += 8)
        {
            const __m256 u = _mm256_loadu_ps(samples + i);
            const __m256 s = _mm256_mul_ps(tanhPadeEight(_mm256_mul_ps(d, u)), t);
            const __m256 bent = _mm256_add_ps(u, _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.25f), u), u));
            const __m256 asym = _mm256_mul_ps(tanhPadeEight(_mm256_mul_ps(d, bent)), t);
            const __m256 mixed = _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(asym, s), b), s), u);
            _mm256_storeu_ps(samples + i, _mm256_add_ps(u, _mm256_mul_ps(a, mixed)));
        }
    }
    return whole;
}

bool SaturatorUnit::wideShapeBuilt() noexcept
{
    return true;
}
#else
size_t SaturatorUnit::shapeWide(float* const*, const Curve*, int, size_t) noexcept
{
    return 0;
}

bool SaturatorUnit::wideShapeBuilt() noexcept
{
    return false;
}
#endif
