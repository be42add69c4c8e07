#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>

// Gentle 2× oversampled saturation of one Space channel: a blend of a symmetric tanh curve and
// an asymmetric one that adds even harmonics, mixed with the dry signal.
class SaturatorUnit
{
public:
    // Builds a new oversampler for `maxBlock` samples and applies the fixed Space setting
    // (drive +3 dB, half asymmetric, half wet). Allocates; preparation only.
    void prepare(double newSampleRate, int maxBlock);

    // Clears the oversampler's filter states.
    void reset() noexcept;

    // In place over n ≤ the prepared maximum samples.
    void process(float* samples, int n) noexcept;

    // The curve applied to every up-sampled sample; normaliser = 1/tanh(drive).
    static float shape(float u, float drive, float normaliser, float blend, float amount) noexcept;

    float drive = 1.0f;
    float blend = 0.5f;
    float amount = 1.0f;
    double sampleRate = 44100.0;

private:
    void processRun(float* samples, int n) noexcept;

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    juce::AudioBuffer<float> workBuffer;
};
