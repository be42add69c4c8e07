/*
 * Saturates one channel in place at twice the sample rate. process() cuts the input into runs that
 * fit the work buffer; processRun() copies a run there, up-samples it, bends each sample with the
 * shape() curve and filters the result back down over the input. The vector helpers repeat shape()
 * step for step, so a change to the curve belongs in both. The oversampler's filters carry state
 * between runs, so runs must go through in order.
 */
#include "engine/SaturatorUnit.h"

#include "engine/FastMath.h"
#include "engine/FastMathSimd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void SaturatorUnit::prepare(double newSampleRate, int maxBlock)
{
    sampleRate = newSampleRate;

    // One 2× stage; no integer latency keeps the stage's own group delay, which the plug-in
    // does not report to the host.
    oversampler = std::make_unique<juce::dsp::Oversampling<float>>(
        1, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    oversampler->initProcessing(static_cast<size_t>(maxBlock));
    oversampler->reset();

    // The length of this buffer is also the longest run that process() hands to processRun().
    workBuffer.setSize(1, maxBlock);
    workBuffer.clear();

    drive = dbToGainFast(3.0f);
    blend = 0.5f;
    amount = 0.5f;
}

void SaturatorUnit::reset() noexcept
{
    if (oversampler != nullptr)
        oversampler->reset();
}

// Both curves share one tanh; asym is fed u + u²/4, which takes 1 to 1.25 but -1 only to -0.75. b
// fades from s to asym, then a fades from the dry u to that blend. d must not be 0, or the
// normaliser is infinite.
float SaturatorUnit::shape(float u, float d, float normaliser, float b, float a) noexcept
{
    const float s = tanhPade(d * u) * normaliser;
    const float asym = tanhPade(d * (u + 0.25f * u * u)) * normaliser;
    return u + a * ((asym - s) * b + s - u);
}

void SaturatorUnit::process(float* samples, int n) noexcept
{
    if (amount <= 1e-4f || oversampler == nullptr)
        return;

    // Longer runs than prepared go through in prepared-size runs rather than overrun the
    // oversampler's buffers.
    const int capacity = workBuffer.getNumSamples();
    // A step of zero would keep the loop below from ending. With a capacity of 512, 1200 samples
    // go as 512, 512 and 176.
    if (capacity <= 0)
        return;
    for (int done = 0; done < n; done += capacity)
        processRun(samples + done, std::min(capacity, n - done));
}

#if KORVANE_ENGINE_SSE2
namespace
{
// tanhPade on four lanes: the same clamp, products and division in the same order.
inline __m128 tanhPadeFour(__m128 x) noexcept
{
    const __m128 low = _mm_set1_ps(-4.97f), high = _mm_set1_ps(4.97f);
    // Past about ±4.97 the fraction would climb beyond ±1, so the input is held there. At x = 1 it
    // gives 152839 / 200683 = 0.7616, close to tanh(1).
    const __m128 a = simd4::select(_mm_cmplt_ps(x, low), low, simd4::select(_mm_cmpgt_ps(x, high), high, x));
    const __m128 b = _mm_mul_ps(a, a);
    const __m128 numerator =
        _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(b, _mm_set1_ps(378.0f)), b), _mm_set1_ps(17325.0f)), b),
                   _mm_set1_ps(135135.0f));
    const __m128 denominator = _mm_add_ps(
        _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(28.0f), b), _mm_set1_ps(3150.0f)), b),
                              _mm_set1_ps(62370.0f)),
                   b),
        _mm_set1_ps(135135.0f));
    return _mm_div_ps(_mm_mul_ps(a, numerator), denominator);
}

// SaturatorUnit::shape on four lanes, operation for operation.
inline __m128 shapeFour(__m128 u, float drive, float normaliser, float blend, float amount) noexcept
{
    const __m128 d = _mm_set1_ps(drive), t = _mm_set1_ps(normaliser);
    const __m128 s = _mm_mul_ps(tanhPadeFour(_mm_mul_ps(d, u)), t);
    const __m128 bent = _mm_add_ps(u, _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.25f), u), u));
    const __m128 asym = _mm_mul_ps(tanhPadeFour(_mm_mul_ps(d, bent)), t);
    const __m128 mixed = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(asym, s), _mm_set1_ps(blend)), s), u);
    return _mm_add_ps(u, _mm_mul_ps(_mm_set1_ps(amount), mixed));
}
} // namespace
#endif

void SaturatorUnit::processRun(float* samples, int n) noexcept
{
    float* work = workBuffer.getWritePointer(0);
    std::memcpy(work, samples, sizeof(float) * static_cast<size_t>(n));
    juce::dsp::AudioBlock<float> block(&work, 1, static_cast<size_t>(n));

    auto up = oversampler->processSamplesUp(block);
    float* upSamples = up.getChannelPointer(0);
    const auto upCount = up.getNumSamples();

    const float d = drive;
    const float t = 1.0f / std::tanh(d);
    const float b = blend;
    const float a = amount;
    size_t i = 0;
#if KORVANE_ENGINE_SSE2
    // The count is 2n, not always a multiple of four: n = 5 gives ten samples, two vectors and two
    // for the scalar loop.
    for (; i + 4 <= upCount; i += 4)
        _mm_storeu_ps(upSamples + i, shapeFour(_mm_loadu_ps(upSamples + i), d, t, b, a));
#endif
    for (; i < upCount; ++i)
        upSamples[i] = shape(upSamples[i], d, t, b, a);

    // Takes the shaped samples from the oversampler's own buffer, which upSamples points into, and
    // writes n samples to work.
    oversampler->processSamplesDown(block);
    std::memcpy(samples, work, sizeof(float) * static_cast<size_t>(n));
}
