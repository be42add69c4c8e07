// The compressor's decibel conversions and gains eight samples at a time. Built with AVX2 and
// without FMA or contraction, and run only where the CPU has AVX2 (SpaceCompressor::wideVectors):
// every sample gets exactly the operations, in the same order, of the SSE2 and scalar paths, so
// the sound is the same bits.
//
// Everything here is intrinsics and this file's own helpers: an inline function or template
// from another header, compiled here, could be the copy the linker keeps for the whole module,
// and would then run AVX2 instructions on any CPU.
#include "engine/SpaceCompressor.h"

#include "engine/FastMathSimd.h"

#if KORVANE_ENGINE_SSE2 && defined(__AVX2__)
#include <immintrin.h>

namespace
{
__m256i floorToInt(__m256 x) noexcept
{
    const __m256i truncated = _mm256_cvttps_epi32(x);
    const __m256 wentUp = _mm256_cmp_ps(x, _mm256_cvtepi32_ps(truncated), _CMP_LT_OQ);
    return _mm256_add_epi32(truncated, _mm256_castps_si256(wentUp));
}

__m256 dbToGainFast(__m256 dB) noexcept
{
    __m256 x = _mm256_mul_ps(dB, _mm256_set1_ps(0.1660964f));
    x = _mm256_max_ps(_mm256_set1_ps(-126.0f), _mm256_min_ps(_mm256_set1_ps(126.0f), x));
    const __m256i n = floorToInt(x);
    const __m256 f = _mm256_sub_ps(x, _mm256_cvtepi32_ps(n));
    __m256 p = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(0.0018943794f), f), _mm256_set1_ps(0.008940582f));
    p = _mm256_add_ps(_mm256_mul_ps(p, f), _mm256_set1_ps(0.055876557f));
    p = _mm256_add_ps(_mm256_mul_ps(p, f), _mm256_set1_ps(0.24013169f));
    p = _mm256_add_ps(_mm256_mul_ps(p, f), _mm256_set1_ps(0.6931568f));
    p = _mm256_add_ps(_mm256_mul_ps(p, f), _mm256_set1_ps(0.99999976f));
    const __m256 scale = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(n, _mm256_set1_epi32(127)), 23));
    return _mm256_mul_ps(p, scale);
}

__m256 gainToDbFast(__m256 x) noexcept
{
    const __m256 magnitude = _mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
    const __m256 v = _mm256_add_ps(magnitude, _mm256_set1_ps(1e-9f));
    const __m256i bits = _mm256_castps_si256(v);
    const __m256i exponent =
        _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(255)), _mm256_set1_epi32(127));
    const __m256 e = _mm256_cvtepi32_ps(exponent);
    const __m256 m = _mm256_castsi256_ps(
        _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x007FFFFF)), _mm256_set1_epi32(0x3F800000)));
    __m256 l = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(0.04342891f), m), _mm256_set1_ps(0.40486717f));
    l = _mm256_add_ps(_mm256_mul_ps(l, m), _mm256_set1_ps(1.5939014f));
    l = _mm256_sub_ps(_mm256_mul_ps(l, m), _mm256_set1_ps(3.4924943f));
    l = _mm256_add_ps(_mm256_mul_ps(l, m), _mm256_set1_ps(5.046876f));
    l = _mm256_sub_ps(_mm256_mul_ps(l, m), _mm256_set1_ps(2.786813f));
    l = _mm256_add_ps(l, e);
    return _mm256_mul_ps(l, _mm256_set1_ps(6.0206f));
}
} // namespace

int SpaceCompressor::levelsToDbWide(float* levels, int count) noexcept
{
    int i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(levels + i, gainToDbFast(_mm256_loadu_ps(levels + i)));
    return i;
}

int SpaceCompressor::applyWide(const float* mid, const float* level, const float* reductions, float* l, float* r,
                               int count, float makeup) noexcept
{
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 makeupV = _mm256_set1_ps(makeup);
    const __m256 silent = _mm256_set1_ps(1e-9f);
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const __m256 m = _mm256_loadu_ps(mid + i);
        const __m256 y = _mm256_mul_ps(m, dbToGainFast(_mm256_xor_ps(_mm256_loadu_ps(reductions + i), sign)));
        const __m256 k = _mm256_blendv_ps(_mm256_set1_ps(1.0f), _mm256_div_ps(_mm256_mul_ps(makeupV, y), m),
                                          _mm256_cmp_ps(_mm256_loadu_ps(level + i), silent, _CMP_GT_OQ));
        _mm256_storeu_ps(l + i, _mm256_mul_ps(_mm256_loadu_ps(l + i), k));
        _mm256_storeu_ps(r + i, _mm256_mul_ps(_mm256_loadu_ps(r + i), k));
    }
    return i;
}

bool SpaceCompressor::wideBuilt() noexcept
{
    return true;
}
#else
int SpaceCompressor::levelsToDbWide(float*, int) noexcept
{
    return 0;
}

int SpaceCompressor::applyWide(const float*, const float*, const float*, float*, float*, int, float) noexcept
{
    return 0;
}

bool SpaceCompressor::wideBuilt() noexcept
{
    return false;
}
#endif
