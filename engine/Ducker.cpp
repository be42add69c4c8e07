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
