// The ducker's conversion of envelopes to gains eight samples at a time. Built with AVX2 and
// without FMA or contraction, and run only where the CPU has AVX2 (Ducker::wideVectors): every
// sample gets exactly the operations, in the same order, of the SSE2 and scalar paths, so the
// sound is the same bits.
//
// Everything here is intrinsics and the helpers of FastMathAvx2.h: an inline function or template
// from another header, compiled here, could be the copy the linker keeps for the whole module,
// and would then run AVX2 instructions on any CPU.
#include "engine/Ducker.h"

#include "engine/FastMathSimd.h"

#if KORVANE_ENGINE_SSE2 && defined(__AVX2__)
#include "engine/FastMathAvx2.h"

int Ducker::gainsWide(Ducker* const* duckers, float* const* rows, int m, int n) noexcept
{
    const __m256 scale = _mm256_set1_ps(0.8f);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const int whole = n & ~7;
    for (int d = 0; d < m; ++d)
    {
        float* const gains = rows[d];
        const __m256 thresholdV = _mm256_set1_ps(duckers[d]->threshold);
        const __m256 depthV = _mm256_set1_ps(duckers[d]->depth);
        for (int i = 0; i < whole; i += 8)
        {
            const __m256 raw =
                _mm256_mul_ps(_mm256_sub_ps(simd8::gainToDbFast(simd8::loadHalves(gains + i)), thresholdV), scale);
            const __m256 limited = _mm256_min_ps(depthV, raw);
            const __m256 r = _mm256_andnot_ps(_mm256_cmp_ps(raw, _mm256_setzero_ps(), _CMP_LT_OQ), limited);
            _mm256_storeu_ps(gains + i, simd8::dbToGainFast(_mm256_xor_ps(r, sign)));
        }
    }
    return whole;
}

bool Ducker::wideGainsBuilt() noexcept
{
    return true;
}
#else
int Ducker::gainsWide(Ducker* const*, float* const*, int, int) noexcept
{
    return 0;
}

bool Ducker::wideGainsBuilt() noexcept
{
    return false;
}
#endif
