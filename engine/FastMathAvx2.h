#pragma once

// The fast decibel conversions of FastMathSimd.h, eight lanes at a time, and a load of rows written
// four to a store, shared by the files built for AVX2 (DuckerAvx2.cpp, SpaceCompressorAvx2.cpp,
// MultibandUnitAvx2.cpp) and included by nothing else. Same operations in the same order as the four-lane and scalar forms, so the same bits.
// They live in an unnamed namespace on purpose, as those of Avx8.h do: each of those files gets
// its own copy, so the linker can never keep an AVX2 copy of them for code that runs on any CPU.
#if !defined(__AVX2__)
#error "FastMathAvx2.h is only for files built with AVX2"
#endif

#include <immintrin.h>

namespace
{
namespace simd8
{
inline __m256i floorToInt(__m256 x) noexcept
{
    const __m256i truncated = _mm256_cvttps_epi32(x);
    const __m256 wentUp = _mm256_cmp_ps(x, _mm256_cvtepi32_ps(truncated), _CMP_LT_OQ);
    return _mm256_add_epi32(truncated, _mm256_castps_si256(wentUp));
}

inline __m256 dbToGainFast(__m256 dB) noexcept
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

inline __m256 gainToDbFast(__m256 x) noexcept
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

// Eight values that were written four to a store (as the four-lane passes write their rows), read
// in the same halves: each load then takes its four straight from the store that wrote them,
// where one load of eight would wait for both stores to reach the cache.
inline __m256 loadHalves(const float* p) noexcept
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p)), _mm_loadu_ps(p + 4), 1);
}
} // namespace simd8
} // namespace
