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

int Ducker::processGroupWide(DuckerGroup& group, const float* x, int n) noexcept
{
    const int whole = n & ~7;
    if (whole == 0)
        return 0;
    const int size = group.size;
    float* const* const rows = group.rows;
    Ducker* const* const lanes = group.lanes;
    const __m128 attack = _mm_load_ps(group.attack), release = _mm_load_ps(group.release);
    const __m128 thresholdGain = _mm_load_ps(group.thresholdGain);
    const __m128i hold = _mm_load_si128(reinterpret_cast<const __m128i*>(group.hold));
    const __m128 hasHold = _mm_castsi128_ps(_mm_cmpgt_epi32(hold, _mm_setzero_si128()));
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 envelope = _mm_setr_ps(lanes[0]->envelope, lanes[1]->envelope, lanes[2]->envelope, lanes[3]->envelope);
    __m128i counter =
        _mm_setr_epi32(lanes[0]->holdCounter, lanes[1]->holdCounter, lanes[2]->holdCounter, lanes[3]->holdCounter);
    // Lane by lane the envelope step of processGroup (a select is the same and/andnot/or).
    auto step = [&](float input) noexcept
    {
        const __m128 a = _mm_and_ps(_mm_set1_ps(input), magnitude);
        const __m128i loud = _mm_castps_si128(_mm_and_ps(hasHold, _mm_cmpgt_ps(a, thresholdGain)));
        counter = _mm_or_si128(_mm_and_si128(loud, hold), _mm_andnot_si128(loud, counter));
        const __m128 rising = _mm_cmpgt_ps(a, envelope);
        const __m128 holding = _mm_andnot_ps(rising, _mm_castsi128_ps(_mm_cmpgt_epi32(counter, _mm_setzero_si128())));
        const __m128 coefficient = _mm_or_ps(_mm_and_ps(rising, attack), _mm_andnot_ps(rising, release));
        const __m128 followed = _mm_add_ps(a, _mm_mul_ps(coefficient, _mm_sub_ps(envelope, a)));
        envelope = _mm_or_ps(_mm_and_ps(holding, envelope), _mm_andnot_ps(holding, followed));
        counter = _mm_add_epi32(counter, _mm_castps_si128(holding)); // a set mask is -1
        return envelope;
    };
    auto fourByDucker = [&](int i, __m128(&byDucker)[4]) noexcept
    {
        byDucker[0] = step(x[i]);
        byDucker[1] = step(x[i + 1]);
        byDucker[2] = step(x[i + 2]);
        byDucker[3] = step(x[i + 3]);
        _MM_TRANSPOSE4_PS(byDucker[0], byDucker[1], byDucker[2], byDucker[3]);
    };
    const __m256 scale = _mm256_set1_ps(0.8f);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    __m256 thresholds[4], depths[4];
    for (int d = 0; d < size; ++d)
    {
        thresholds[d] = _mm256_set1_ps(group.duckers[d]->threshold);
        depths[d] = _mm256_set1_ps(group.duckers[d]->depth);
    }
    // Eight samples' envelopes of each ducker become its gains as they come, straight from the
    // registers: the conversion of gainsWide, without the envelopes' trip through the rows.
    for (int i = 0; i < whole; i += 8)
    {
        __m128 first[4], second[4];
        fourByDucker(i, first);
        fourByDucker(i + 4, second);
        // One copy of the conversion, taken by each ducker in turn: a short block runs this loop
        // only a few times, and four unrolled copies would cost it more in code fetched than they
        // save in steps.
#pragma GCC unroll 1
        for (int d = 0; d < size; ++d)
        {
            const __m256 envelopes = _mm256_insertf128_ps(_mm256_castps128_ps256(first[d]), second[d], 1);
            const __m256 raw = _mm256_mul_ps(_mm256_sub_ps(simd8::gainToDbFast(envelopes), thresholds[d]), scale);
            const __m256 limited = _mm256_min_ps(depths[d], raw);
            const __m256 r = _mm256_andnot_ps(_mm256_cmp_ps(raw, _mm256_setzero_ps(), _CMP_LT_OQ), limited);
            _mm256_storeu_ps(rows[d] + i, simd8::dbToGainFast(_mm256_xor_ps(r, sign)));
        }
    }
    alignas(16) float envelopes[4];
    alignas(16) int counters[4];
    _mm_store_ps(envelopes, envelope);
    _mm_store_si128(reinterpret_cast<__m128i*>(counters), counter);
    for (int d = 0; d < 4; ++d)
    {
        lanes[d]->envelope = envelopes[d];
        lanes[d]->holdCounter = counters[d];
    }
    return whole;
}

bool Ducker::wideGainsBuilt() noexcept
{
    return true;
}
#else
int Ducker::processGroupWide(DuckerGroup&, const float*, int) noexcept
{
    return 0;
}

int Ducker::gainsWide(Ducker* const*, float* const*, int, int) noexcept
{
    return 0;
}

bool Ducker::wideGainsBuilt() noexcept
{
    return false;
}
#endif
