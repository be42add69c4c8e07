#include "engine/SpaceCompressor.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>

void SpaceCompressor::prepare(double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    holdSamples = static_cast<int>(0.005 * newSampleRate);
    peakRelease = timeConstantCoefficient(newSampleRate, 3.0);
    slowCoef = timeConstantCoefficient(newSampleRate, 1500.0);
    setup(-20.0f, 4.0f, 0.4f, 250.0f, 0.0f);
    reset();
    setup(-34.0f, 6.0f, 2.0f, 200.0f, 0.0f);
}

void SpaceCompressor::reset() noexcept
{
    peak = 0.0f;
    reduction = 0.0f;
    slowReduction = 0.0f;
    holdCounter = 0;
}

void SpaceCompressor::setup(float thresholdDb, float newRatio, float attackMs, float releaseMs, float makeupDb) noexcept
{
    threshold = thresholdDb + 1.5f;
    ratio = newRatio;
    slope = newRatio - 1.0f;
    knee = newRatio <= 4.0f ? 12.0f : (newRatio <= 8.0f ? 9.0f : (newRatio <= 12.0f ? 7.0f : 5.0f));

    attack = timeConstantCoefficient(sampleRate, static_cast<double>(newRatio) * attackMs);
    release = timeConstantCoefficient(sampleRate, releaseMs);
    slowRelease = timeConstantCoefficient(sampleRate, 3.0 * releaseMs);
    makeup = dbToGainFast(makeupDb);
}

void SpaceCompressor::process(float& left, float& right) noexcept
{
    const float m = (left + right) * 0.5f;
    const float a = std::fabs(m);

    if (a >= peak)
    {
        peak = a;
        holdCounter = holdSamples;
    }
    else if (holdCounter > 0)
    {
        --holdCounter;
    }
    else
    {
        peak = a + peakRelease * (peak - a);
    }

    const float over = gainToDbFast(peak) - reduction - threshold;

    const float h = knee * 0.5f;
    float shaped;
    if (over <= -h)
        shaped = 0.0f;
    else if (over < h)
        shaped = (over + h) * (over + h) / (2.0f * knee);
    else
        shaped = over;

    const float target = std::min(maxReduction, shaped * slope);

    const float coefficient =
        target > reduction ? attack : release + (slowRelease - release) * std::clamp(slowReduction / 10.0f, 0.0f, 1.0f);

    reduction = target + coefficient * (reduction - target);
    slowReduction = reduction + slowCoef * (slowReduction - reduction);

    const float y = m * dbToGainFast(-reduction);
    const float k = a > 1e-9f ? makeup * y / m : 1.0f;
    left *= k;
    right *= k;
}
