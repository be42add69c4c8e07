// The compressor's decibel conversions and gains eight samples at a time. Built with AVX2 and
// without FMA or contraction, and run only where the CPU has AVX2 (SpaceCompressor::wideVectors):
// every sample gets exactly the operations, in the same order, of the SSE2 and scalar paths, so
// the sound is the same bits.
//
// Everything here is intrinsics and the helpers of FastMathAvx2.h: an inline function or template
// from another header, compiled here, could be the copy the linker keeps for the whole module,
// and would then run AVX2 instructions on any CPU.
#include "engine/SpaceCompressor.h"

#include "engine/FastMathSimd.h"

#if KORVANE_ENGINE_SSE2 && defined(__AVX2__)
#include "engine/FastMathAvx2.h"

int SpaceCompressor::levelsToDbWide(float* levels, int count) noexcept
{
    int i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(levels + i, simd8::gainToDbFast(simd8::loadHalves(levels + i)));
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
        const __m256 m = simd8::loadHalves(mid + i);
        const __m256 y = _mm256_mul_ps(m, simd8::dbToGainFast(_mm256_xor_ps(simd8::loadHalves(reductions + i), sign)));
        const __m256 k = _mm256_blendv_ps(_mm256_set1_ps(1.0f), _mm256_div_ps(_mm256_mul_ps(makeupV, y), m),
                                          _mm256_cmp_ps(simd8::loadHalves(level + i), silent, _CMP_GT_OQ));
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
