#include "engine/Ducker.h"

#include "engine/FastMath.h"
#include "engine/FastMathSimd.h"

#include <cmath>

void Ducker::prepare(double sampleRate) noexcept
{
    attack = timeConstantCoefficient(sampleRate, 5.0);
    release = timeConstantCoefficient(sampleRate, 280.0);
    reset();
}

void Ducker::reset() noexcept
{
    envelope = 0.0f;
    gain = 1.0f;
    holdCounter = 0;
}

float Ducker::process(float x) noexcept
{
    const float a = std::fabs(x);

    if (holdSamples > 0)
    {
        if (threshold != cachedThreshold || std::isnan(threshold) || std::isnan(cachedThreshold))
        {
            cachedThreshold = threshold;
            thresholdGain = dbToGainFast(threshold);
        }
        holdCounter = a > thresholdGain ? holdSamples : holdCounter;
    }

    // Rising: attack. Falling: the hold runs down first, then the release. With a voice the
    // choice flips nearly every sample, so it is made through masks rather than branches.
#if KORVANE_ENGINE_SSE2
    const __m128 av = _mm_set_ss(a);
    const __m128 ev = _mm_set_ss(envelope);
    const __m128 rising = _mm_cmpgt_ss(av, ev);
    const __m128 coefficient = simd4::select(rising, _mm_set_ss(attack), _mm_set_ss(release));
    const __m128 followed = _mm_add_ss(av, _mm_mul_ss(coefficient, _mm_sub_ss(ev, av)));
    const int holding = (~_mm_movemask_ps(rising) & 1) & static_cast<int>(holdCounter > 0);
    const __m128 keep = _mm_castsi128_ps(_mm_cvtsi32_si128(-holding));
    const __m128 newEnvelope = simd4::select(keep, ev, followed);
    envelope = _mm_cvtss_f32(newEnvelope);
    holdCounter -= holding;

    // r = 0 when negative, else min(depth, r); MINSS(depth, r) is (depth < r ? depth : r).
    const __m128 raw =
        _mm_mul_ss(_mm_sub_ss(_mm_set_ss(gainToDbFast(envelope)), _mm_set_ss(threshold)), _mm_set_ss(0.8f));
    const __m128 limited = _mm_min_ss(_mm_set_ss(depth), raw);
    const float r = _mm_cvtss_f32(_mm_andnot_ps(_mm_cmplt_ss(raw, _mm_setzero_ps()), limited));
#else
    const bool rising = a > envelope;
    const bool holding = !rising && holdCounter > 0;
    const float followed = a + selectFloat(rising, attack, release) * (envelope - a);
    envelope = selectFloat(holding, envelope, followed);
    holdCounter -= holding ? 1 : 0;

    float r = (gainToDbFast(envelope) - threshold) * 0.8f;
    r = r < 0.0f ? 0.0f : (depth < r ? depth : r);
#endif

    gain = dbToGainFast(-r);
    return gain;
}

void Ducker::processBlock(const float* x, float* gains, int n) noexcept
{
    if (n <= 0)
        return;

    // The threshold does not move during a block, so its gain is brought up to date once.
    if (holdSamples > 0 && (threshold != cachedThreshold || std::isnan(threshold) || std::isnan(cachedThreshold)))
    {
        cachedThreshold = threshold;
        thresholdGain = dbToGainFast(threshold);
    }

    // The envelopes first (each depends on the one before), kept in `gains` for the second pass.
    float followedEnvelope = envelope;
    int counter = holdCounter;
    for (int i = 0; i < n; ++i)
    {
        const float a = std::fabs(x[i]);
        if (holdSamples > 0)
            counter = a > thresholdGain ? holdSamples : counter;
        const bool rising = a > followedEnvelope;
        const bool holding = !rising && counter > 0;
        const float followed = a + (rising ? attack : release) * (followedEnvelope - a);
        followedEnvelope = holding ? followedEnvelope : followed;
        counter -= holding ? 1 : 0;
        gains[i] = followedEnvelope;
    }
    envelope = followedEnvelope;
    holdCounter = counter;

    int i = 0;
#if KORVANE_ENGINE_SSE2
    const __m128 thresholdV = _mm_set1_ps(threshold);
    const __m128 depthV = _mm_set1_ps(depth);
    const __m128 scale = _mm_set1_ps(0.8f);
    const __m128 sign = _mm_set1_ps(-0.0f);
    for (; i + 4 <= n; i += 4)
    {
        const __m128 raw = _mm_mul_ps(_mm_sub_ps(simd4::gainToDbFast(_mm_loadu_ps(gains + i)), thresholdV), scale);
        const __m128 limited = _mm_min_ps(depthV, raw);
        const __m128 r = _mm_andnot_ps(_mm_cmplt_ps(raw, _mm_setzero_ps()), limited);
        _mm_storeu_ps(gains + i, simd4::dbToGainFast(_mm_xor_ps(r, sign)));
    }
#endif
    for (; i < n; ++i)
    {
        float r = (gainToDbFast(gains[i]) - threshold) * 0.8f;
        r = r < 0.0f ? 0.0f : (depth < r ? depth : r);
        gains[i] = dbToGainFast(-r);
    }
    gain = gains[n - 1];
}
