#include "engine/SaturatorUnit.h"

#include "engine/FastMath.h"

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
    if (capacity <= 0)
        return;
    for (int done = 0; done < n; done += capacity)
        processRun(samples + done, std::min(capacity, n - done));
}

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
    for (size_t i = 0; i < upCount; ++i)
        upSamples[i] = shape(upSamples[i], d, t, b, a);

    oversampler->processSamplesDown(block);
    std::memcpy(samples, work, sizeof(float) * static_cast<size_t>(n));
}
