/*
 * Turns the level of the stereo mid signal into one gain for both channels. Each sample passes
 * through a held peak, a decibel conversion and a feedback loop that yields the reduction, which
 * then becomes a gain together with the makeup. The detector state lives in members, so successive
 * calls continue one signal whichever path handles them. The steps work on copies of that state,
 * which must be written back before returning. Coefficients depend on the sample rate, so prepare
 * comes before setup and processing.
 */
#include "engine/SpaceCompressor.h"

#include "engine/CpuFeatures.h"
#include "engine/FastMath.h"
#include "engine/FastMathSimd.h"
#include "engine/SpaceCompressorSteps.h"

#include <algorithm>
#include <cmath>

void SpaceCompressor::prepare(double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    // Truncated to whole samples: 0.005 * 44100 = 220.5 gives 220.
    holdSamples = static_cast<int>(0.005 * newSampleRate);
    peakRelease = timeConstantCoefficient(newSampleRate, 3.0);
    slowCoef = timeConstantCoefficient(newSampleRate, 1500.0);
    // Both conditions matter: without the AVX2 build, processBlockWide only forwards to the narrow
    // path.
    wideVectors = cpuHasAvx2() && wideBuilt();
    setup(-20.0f, 4.0f, 0.4f, 250.0f, 0.0f);
    reset();
    setup(-34.0f, 6.0f, 2.0f, 200.0f, 0.0f);
}

void SpaceCompressor::reset() noexcept
{
    // With the peak at zero, even a silent first sample meets level >= peak and starts a new hold.
    peak = 0.0f;
    reduction = 0.0f;
    slowReduction = 0.0f;
    holdCounter = 0;
}

// Changes settings only and leaves the detector running. It reads sampleRate, so a new rate needs
// another call.
void SpaceCompressor::setup(float thresholdDb, float newRatio, float attackMs, float releaseMs, float makeupDb) noexcept
{
    threshold = thresholdDb + 1.5f;
    ratio = newRatio;
    // The loop measures the level after reduction, so ratio - 1 gives the requested ratio. At 6:1,
    // a peak 30 dB over the stored threshold settles at 25 dB of reduction: 5 dB remain over,
    // times slope 5.
    slope = newRatio - 1.0f;
    knee = newRatio <= 4.0f ? 12.0f : (newRatio <= 8.0f ? 9.0f : (newRatio <= 12.0f ? 7.0f : 5.0f));

    // The attack time is multiplied by the ratio: 2 ms at 6:1 becomes 12 ms.
    attack = timeConstantCoefficient(sampleRate, static_cast<double>(newRatio) * attackMs);
    release = timeConstantCoefficient(sampleRate, releaseMs);
    // The loop blends from release towards this as slowReduction goes from 0 to 10 dB; at 5 dB it
    // is halfway.
    slowRelease = timeConstantCoefficient(sampleRate, 3.0 * releaseMs);
    makeup = dbToGainFast(makeupDb);
}

void SpaceCompressor::process(float& left, float& right) noexcept
{
    const float m = (left + right) * 0.5f;
    const float a = std::fabs(m);

    spacecompressor::PeakHold hold{peak, holdCounter, holdSamples, peakRelease};
    hold.over(a);
    peak = hold.peak;
    holdCounter = hold.hold;

    spacecompressor::ReductionLoop loop{reduction,    slowReduction, threshold, knee * 0.5f, 2.0f * knee, slope,
                                        maxReduction, attack,        release,   slowRelease, slowCoef};
    loop.next(gainToDbFast(peak));
    reduction = loop.reduction;
    slowReduction = loop.slowReduction;

    const float y = m * dbToGainFast(-reduction);
    // The level test avoids dividing by a zero mid. At or below it both channels pass unchanged,
    // without makeup.
    const float k = a > 1e-9f ? makeup * y / m : 1.0f;
    left *= k;
    right *= k;
}

void SpaceCompressor::processBlock(float* left, float* right, int n) noexcept
{
#if KORVANE_ENGINE_SSE2
    if (wideVectors)
        return processBlockWide(left, right, n);
#endif
    processBlockNarrow(left, right, n);
}

void SpaceCompressor::processBlockNarrow(float* left, float* right, int n) noexcept
{
    constexpr int run = 64;
    alignas(16) float mid[run], level[run], held[run];

    // Lives across all runs, while the peak hold is rebuilt from the members in each run.
    spacecompressor::ReductionLoop loop{reduction,    slowReduction, threshold, knee * 0.5f, 2.0f * knee, slope,
                                        maxReduction, attack,        release,   slowRelease, slowCoef};
    for (int start = 0; start < n; start += run)
    {
        const int count = std::min(run, n - start);
        float* const l = left + start;
        float* const r = right + start;

        // The held peak depends only on the input.
        spacecompressor::PeakHold hold{peak, holdCounter, holdSamples, peakRelease};
        int i = 0;
#if KORVANE_ENGINE_SSE2
        // The passes right after read the mids, the levels and the held peaks four at a time:
        // written four at a time, each of those reads takes its four straight from one store
        // instead of waiting for four single stores to reach the cache. The mids and levels of
        // four samples are the same operations lane by lane (the absolute value clears the sign,
        // as fabs does).
        const __m128 half = _mm_set1_ps(0.5f), sign = _mm_set1_ps(-0.0f);
        for (; i + 4 <= count; i += 4)
        {
            const __m128 m = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(l + i), _mm_loadu_ps(r + i)), half);
            _mm_storeu_ps(mid + i, m);
            _mm_storeu_ps(level + i, _mm_andnot_ps(sign, m));
            // Separate statements keep the calls in sample order; as function arguments their
            // order would be unspecified.
            const float p0 = hold.over(level[i]), p1 = hold.over(level[i + 1]);
            const float p2 = hold.over(level[i + 2]), p3 = hold.over(level[i + 3]);
            _mm_storeu_ps(held + i, _mm_setr_ps(p0, p1, p2, p3));
        }
#endif
        for (; i < count; ++i)
        {
            mid[i] = (l[i] + r[i]) * 0.5f;
            level[i] = std::fabs(mid[i]);
            held[i] = hold.over(level[i]);
        }
        peak = hold.peak;
        holdCounter = hold.hold;

        // From here `held` contains decibels, and after the loop below, reductions.
        levelsToDbFrom(held, 0, count);

        // The feedback loop: the reduction, kept in `held` for the last pass (four at a time where
        // the build has vectors, as the last pass reads them).
        i = 0;
#if KORVANE_ENGINE_SSE2
        i = simd4::storeFourAtATime(held, count, [&](int k) noexcept { return loop.next(held[k]); });
#endif
        for (; i < count; ++i)
            held[i] = loop.next(held[i]);

        applyFrom(mid, level, held, l, r, 0, count, makeup);
    }
    reduction = loop.reduction;
    slowReduction = loop.slowReduction;
}

void SpaceCompressor::levelsToDbFrom(float* levels, int first, int count) noexcept
{
    int i = first;
#if KORVANE_ENGINE_SSE2
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(levels + i, simd4::gainToDbFast(_mm_loadu_ps(levels + i)));
#endif
    for (; i < count; ++i)
        levels[i] = gainToDbFast(levels[i]);
}

void SpaceCompressor::applyFrom(const float* mid, const float* level, const float* reductions, float* l, float* r,
                                int first, int count, float makeup) noexcept
{
    int i = first;
#if KORVANE_ENGINE_SSE2
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 makeupV = _mm_set1_ps(makeup);
    const __m128 silent = _mm_set1_ps(1e-9f);
    for (; i + 4 <= count; i += 4)
    {
        const __m128 m = _mm_loadu_ps(mid + i);
        // Flipping the sign bit negates the reduction, as the scalar tail does.
        const __m128 y = _mm_mul_ps(m, simd4::dbToGainFast(_mm_xor_ps(_mm_loadu_ps(reductions + i), sign)));
        // Both choices are computed for every lane, so a zero mid may divide to NaN; select then
        // takes 1 there.
        const __m128 k = simd4::select(_mm_cmpgt_ps(_mm_loadu_ps(level + i), silent),
                                       _mm_div_ps(_mm_mul_ps(makeupV, y), m), _mm_set1_ps(1.0f));
        _mm_storeu_ps(l + i, _mm_mul_ps(_mm_loadu_ps(l + i), k));
        _mm_storeu_ps(r + i, _mm_mul_ps(_mm_loadu_ps(r + i), k));
    }
#endif
    for (; i < count; ++i)
    {
        const float y = mid[i] * dbToGainFast(-reductions[i]);
        const float k = level[i] > 1e-9f ? makeup * y / mid[i] : 1.0f;
        l[i] *= k;
        r[i] *= k;
    }
}
