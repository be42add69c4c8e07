#include "engine/MultibandUnit.h"

#include "engine/FastMath.h"

#include <algorithm>

namespace
{
constexpr float splitHz = 730.0f;
constexpr float lowSideHz = 127.0f;
constexpr float highSideHz = 5500.0f;

// Same bound as the equaliser: keeps every crossover a stable filter at low sample rates,
// where 5500 Hz would otherwise sit at or above Nyquist.
constexpr double crossoverBound = 0.45;

struct BandSetting
{
    float threshold, attackMs, releaseMs;
};

constexpr std::array<BandSetting, 4> bandTable{{
    {-60.7f, 35.0f, 40.0f},
    {-12.5f, 16.03f, 25.0f},
    {-24.7f, 5.0f, 9.98f},
    {0.0f, 0.5f, 5.0f},
}};
} // namespace

void MultibandUnit::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;

    const juce::dsp::ProcessSpec spec{newSampleRate, 4096, 1};
    for (Filter* f : {&splitLow, &splitHigh, &lowBandLow, &lowBandHigh, &highBandLow, &highBandHigh,
                      &lowCompensationLow, &lowCompensationHigh, &highCompensationLow, &highCompensationHigh})
        f->prepare(spec);

    setCrossover(splitLow, splitHigh, splitHz);
    setCrossover(lowBandLow, lowBandHigh, lowSideHz);
    setCrossover(highBandLow, highBandHigh, highSideHz);
    setCrossover(lowCompensationLow, lowCompensationHigh, highSideHz);
    setCrossover(highCompensationLow, highCompensationHigh, lowSideHz);

    for (size_t k = 0; k < bands.size(); ++k)
    {
        auto& band = bands[k];
        band.envelope = 0.0f;
        band.reduction = 0.0f;
        band.threshold = bandTable[k].threshold;
        band.maxReduction = 8.0f;
        band.attack = timeConstantCoefficient(newSampleRate, bandTable[k].attackMs);
        band.release = timeConstantCoefficient(newSampleRate, bandTable[k].releaseMs);
        band.makeup = 0.0f;
        band.ratio = 3.0f;
    }
}

void MultibandUnit::reset() noexcept
{
    for (Filter* f : {&splitLow, &splitHigh, &lowBandLow, &lowBandHigh, &highBandLow, &highBandHigh,
                      &lowCompensationLow, &lowCompensationHigh, &highCompensationLow, &highCompensationHigh})
        f->reset();
    for (auto& band : bands)
    {
        band.envelope = 0.0f;
        band.reduction = 0.0f;
    }
}

void MultibandUnit::setCrossover(Filter& low, Filter& high, float frequency)
{
    const auto bounded = static_cast<float>(std::min(static_cast<double>(frequency), crossoverBound * sampleRate));
    low.setType(juce::dsp::LinkwitzRileyFilterType::lowpass);
    high.setType(juce::dsp::LinkwitzRileyFilterType::highpass);
    low.setCutoffFrequency(bounded);
    high.setCutoffFrequency(bounded);
}

void MultibandUnit::process(float* samples, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float x = samples[i];
        const float lo = splitLow.processSample(0, x);
        const float hi = splitHigh.processSample(0, x);

        const float loAligned = lowCompensationHigh.processSample(0, lo) + lowCompensationLow.processSample(0, lo);
        const float hiAligned = highCompensationHigh.processSample(0, hi) + highCompensationLow.processSample(0, hi);

        const float b[4] = {lowBandLow.processSample(0, loAligned), lowBandHigh.processSample(0, loAligned),
                            highBandLow.processSample(0, hiAligned), highBandHigh.processSample(0, hiAligned)};

        float sum = 0.0f;
        for (size_t k = 0; k < 4; ++k)
        {
            auto& band = bands[k];
            const float e = std::fabs(b[k]);
            const float c = band.envelope < e ? band.attack : band.release;
            band.envelope = e + c * (band.envelope - e);
            const float over = gainToDbFast(band.envelope) - band.threshold;
            band.reduction = over <= 0.0f ? 0.0f : std::min((1.0f - 1.0f / band.ratio) * over, band.maxReduction);
            sum += dbToGainFast(band.makeup - band.reduction) * b[k];
        }
        samples[i] = sum;
    }
}
