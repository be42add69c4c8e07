// The compressor's block eight samples at a time in one pass. Built with AVX2 and
// without FMA or contraction, and run only where the CPU has AVX2 (SpaceCompressor::wideVectors):
// every sample gets exactly the operations, in the same order, of the SSE2 and scalar paths, so
// the sound is the same bits.
//
// Everything here is intrinsics, plain float arithmetic and the functions of FastMathAvx2.h and
// SpaceCompressorSteps.h (both in unnamed namespaces): an inline function or template from another
// header, compiled here, could be the copy the linker keeps for the whole module,
// and would then run AVX2 instructions on any CPU.
#include "engine/SpaceCompressor.h"

#include "engine/FastMathSimd.h"

#if KORVANE_ENGINE_SSE2 && defined(__AVX2__)
#include "engine/FastMathAvx2.h"
#include "engine/SpaceCompressorSteps.h"

void SpaceCompressor::processBlockWide(float* left, float* right, int n) noexcept
{
    const int whole = n & ~7;
    spacecompressor::PeakHold hold{peak, holdCounter, holdSamples, peakRelease};
    spacecompressor::ReductionLoop loop{reduction,    slowReduction, threshold, knee * 0.5f, 2.0f * knee, slope,
                                        maxReduction, attack,        release,   slowRelease, slowCoef};
    const __m256 half = _mm256_set1_ps(0.5f), sign = _mm256_set1_ps(-0.0f);
    const __m256 makeupV = _mm256_set1_ps(makeup), silent = _mm256_set1_ps(1e-9f), one = _mm256_set1_ps(1.0f);
    alignas(32) float levels[8], peaksDb[8];
    // Per group of eight: the mids and their levels, the held peaks (in order), their decibels,
    // the reductions (in order) and the gains, each sample with the operations of process. The
    // two recurrences only pass scalars on; everything around them runs eight lanes at a time.
    for (int i = 0; i < whole; i += 8)
    {
        const __m256 m = _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(left + i), _mm256_loadu_ps(right + i)), half);
        const __m256 level = _mm256_andnot_ps(sign, m);
        _mm256_store_ps(levels, level);
        const float p0 = hold.over(levels[0]), p1 = hold.over(levels[1]), p2 = hold.over(levels[2]);
        const float p3 = hold.over(levels[3]), p4 = hold.over(levels[4]), p5 = hold.over(levels[5]);
        const float p6 = hold.over(levels[6]), p7 = hold.over(levels[7]);
        _mm256_store_ps(peaksDb, simd8::gainToDbFast(_mm256_setr_ps(p0, p1, p2, p3, p4, p5, p6, p7)));
        const float r0 = loop.next(peaksDb[0]), r1 = loop.next(peaksDb[1]), r2 = loop.next(peaksDb[2]);
        const float r3 = loop.next(peaksDb[3]), r4 = loop.next(peaksDb[4]), r5 = loop.next(peaksDb[5]);
        const float r6 = loop.next(peaksDb[6]), r7 = loop.next(peaksDb[7]);
        const __m256 reductions = _mm256_setr_ps(r0, r1, r2, r3, r4, r5, r6, r7);
        const __m256 y = _mm256_mul_ps(m, simd8::dbToGainFast(_mm256_xor_ps(reductions, sign)));
        const __m256 k = _mm256_blendv_ps(one, _mm256_div_ps(_mm256_mul_ps(makeupV, y), m),
                                          _mm256_cmp_ps(level, silent, _CMP_GT_OQ));
        _mm256_storeu_ps(left + i, _mm256_mul_ps(_mm256_loadu_ps(left + i), k));
        _mm256_storeu_ps(right + i, _mm256_mul_ps(_mm256_loadu_ps(right + i), k));
    }
    peak = hold.peak;
    holdCounter = hold.hold;
    reduction = loop.reduction;
    slowReduction = loop.slowReduction;
    // The few samples past the last whole eight (none for a block of a whole number of eights)
    // carry on from where the loop left the detector.
    if (whole < n)
        processBlockNarrow(left + whole, right + whole, n - whole);
}

bool SpaceCompressor::wideBuilt() noexcept
{
    return true;
}
#else
void SpaceCompressor::processBlockWide(float* left, float* right, int n) noexcept
{
    processBlockNarrow(left, right, n);
}

bool SpaceCompressor::wideBuilt() noexcept
{
    return false;
}
#endif
