#pragma once

#include "engine/FastMath.h"

// Four-lane versions of the fast functions for SSE2, lane by lane the same operations in the same
// order as the scalar ones, so they give bit-identical results. Where SSE2 is missing, or the
// build asks for the plain code only (KORVANE_SCALAR), the callers use the scalar functions.
#if !defined(KORVANE_SCALAR) && (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64))
#define KORVANE_ENGINE_SSE2 1
#include <emmintrin.h>

namespace simd4
{
inline __m128 abs(__m128 x) noexcept
{
    return _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
}

// floorToInt lane by lane: truncate, then step down where truncation went up.
inline __m128i floorToInt(__m128 x) noexcept
{
    const __m128i truncated = _mm_cvttps_epi32(x);
    const __m128 wentUp = _mm_cmplt_ps(x, _mm_cvtepi32_ps(truncated));
    return _mm_add_epi32(truncated, _mm_castps_si128(wentUp)); // a set mask is -1
}

inline __m128 dbToGainFast(__m128 dB) noexcept
{
    __m128 x = _mm_mul_ps(dB, _mm_set1_ps(0.1660964f));
    // (126 < x ? 126 : x), then (-126 > that ? -126 : that), as the scalar clamp.
    x = _mm_max_ps(_mm_set1_ps(-126.0f), _mm_min_ps(_mm_set1_ps(126.0f), x));
    const __m128i n = floorToInt(x);
    const __m128 f = _mm_sub_ps(x, _mm_cvtepi32_ps(n));
    __m128 p = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.0018943794f), f), _mm_set1_ps(0.008940582f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(0.055876557f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(0.24013169f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(0.6931568f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(0.99999976f));
    const __m128 scale = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(127)), 23));
    return _mm_mul_ps(p, scale);
}

inline __m128 gainToDbFast(__m128 x) noexcept
{
    const __m128 v = _mm_add_ps(abs(x), _mm_set1_ps(1e-9f));
    const __m128i bits = _mm_castps_si128(v);
    const __m128i exponent =
        _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(255)), _mm_set1_epi32(127));
    const __m128 e = _mm_cvtepi32_ps(exponent);
    const __m128 m =
        _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x3F800000)));
    __m128 l = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(0.04342891f), m), _mm_set1_ps(0.40486717f));
    l = _mm_add_ps(_mm_mul_ps(l, m), _mm_set1_ps(1.5939014f));
    l = _mm_sub_ps(_mm_mul_ps(l, m), _mm_set1_ps(3.4924943f));
    l = _mm_add_ps(_mm_mul_ps(l, m), _mm_set1_ps(5.046876f));
    l = _mm_sub_ps(_mm_mul_ps(l, m), _mm_set1_ps(2.786813f));
    l = _mm_add_ps(l, e);
    return _mm_mul_ps(l, _mm_set1_ps(6.0206f));
}

// catmullRom (DelayLine.h) lane by lane, the same operations in the same order.
inline __m128 catmullRom(__m128 ym, __m128 y0, __m128 y1, __m128 y2, __m128 t) noexcept
{
    const __m128 c3 = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(1.5f), _mm_sub_ps(y0, y1)),
                                 _mm_mul_ps(_mm_set1_ps(0.5f), _mm_sub_ps(y2, ym)));
    const __m128 c2 =
        _mm_sub_ps(_mm_add_ps(_mm_sub_ps(ym, _mm_mul_ps(_mm_set1_ps(2.5f), y0)), _mm_mul_ps(_mm_set1_ps(2.0f), y1)),
                   _mm_mul_ps(_mm_set1_ps(0.5f), y2));
    const __m128 c1 = _mm_mul_ps(_mm_set1_ps(0.5f), _mm_sub_ps(y1, ym));
    return _mm_add_ps(y0, _mm_mul_ps(t, _mm_add_ps(c1, _mm_mul_ps(t, _mm_add_ps(c2, _mm_mul_ps(t, c3))))));
}

// (mask ? a : b) lane by lane.
inline __m128 select(__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// Rows that the next unit reads four or eight at a time go out four values to a store: a wide
// load over single stores waits until all of them have reached the cache, which at short blocks
// is every time, as the row has just been written.

// Four steps' lanes 2 and 3 (a left and a right sample each) as the next four samples of two
// rows, one store per row.
inline void storeUpperPairs(float* left, float* right, __m128 y0, __m128 y1, __m128 y2, __m128 y3) noexcept
{
    const __m128 first = _mm_unpackhi_ps(y0, y1), last = _mm_unpackhi_ps(y2, y3); // (l, l, r, r)
    _mm_storeu_ps(left, _mm_movelh_ps(first, last));
    _mm_storeu_ps(right, _mm_movehl_ps(last, first));
}

// A row of a recurrence, next(i) for i from 0 on, in that order, four values to a store.
// Returns where it stopped: the last values, fewer than four, are the caller's.
template <typename Next> inline int storeFourAtATime(float* row, int count, Next&& next) noexcept
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const float a = next(i), b = next(i + 1), c = next(i + 2), d = next(i + 3);
        _mm_storeu_ps(row + i, _mm_setr_ps(a, b, c, d));
    }
    return i;
}
} // namespace simd4
#endif
