#include "engine/Ducker.h"

#include "engine/FastMath.h"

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

    // Rising: attack. Falling: the hold runs down first, then the release.
    const bool rising = a > envelope;
    const bool holding = !rising && holdCounter > 0;
    const float followed = a + selectFloat(rising, attack, release) * (envelope - a);
    envelope = selectFloat(holding, envelope, followed);
    holdCounter -= holding ? 1 : 0;

    float r = (gainToDbFast(envelope) - threshold) * 0.8f;
    r = r < 0.0f ? 0.0f : (depth < r ? depth : r);

    gain = dbToGainFast(-r);
    return gain;
}
