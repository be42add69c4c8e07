#include "engine/MultibandUnit.h"

#include "engine/FastMath.h"
#include "engine/FastMathSimd.h"

#include <algorithm>

namespace
{
constexpr float splitHz = 730.0f;
constexpr float lowSideHz = 127.0f;
constexpr float highSideHz = 5500.0f;

// Same bound as the equaliser: keeps every crossover a stable filter at low sample rates,
// where 5500 Hz would otherwise sit at or above Nyquist.
constexpr double crossoverBound = 0.45;

// The times stay exact decimals until the coefficients are designed in double precision.
struct BandSetting
{
    float threshold;
    double attackMs, releaseMs;
};

constexpr std::array<BandSetting, 4> bandTable{{
    {-60.7f, 35.0, 40.0},
    {-12.5f, 16.03, 25.0},
    {-24.7f, 5.0, 9.98},
    {0.0f, 0.5, 5.0},
}};
} // namespace

void MultibandUnit::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;

    const juce::dsp::ProcessSpec oneChannel{newSampleRate, 4096, 1};
    for (Filter* f : {&splitLow, &splitHigh, &lowBandLow, &lowBandHigh, &highBandLow, &highBandHigh,
                      &lowCompensationLow, &lowCompensationHigh, &highCompensationLow, &highCompensationHigh})
        f->prepare(oneChannel);

    setCrossover(splitLow, splitHigh, splitHz);
    setCrossover(lowBandLow, lowBandHigh, lowSideHz);
    setCrossover(highBandLow, highBandHigh, highSideHz);
    setCrossover(lowCompensationLow, lowCompensationHigh, highSideHz);
    setCrossover(highCompensationLow, highCompensationHigh, lowSideHz);

    for (size_t k = 0; k < numBands; ++k)
    {
        bands.envelope[k] = 0.0f;
        bands.reduction[k] = 0.0f;
        bands.threshold[k] = bandTable[k].threshold;
        bands.maxReduction[k] = 8.0f;
        bands.attack[k] = timeConstantCoefficient(newSampleRate, bandTable[k].attackMs);
        bands.release[k] = timeConstantCoefficient(newSampleRate, bandTable[k].releaseMs);
        bands.makeup[k] = 0.0f;
        bands.ratio[k] = 3.0f;
    }
}

void MultibandUnit::reset() noexcept
{
    for (Filter* f : {&splitLow, &splitHigh, &lowBandLow, &lowBandHigh, &highBandLow, &highBandHigh,
                      &lowCompensationLow, &lowCompensationHigh, &highCompensationLow, &highCompensationHigh})
        f->reset();
    bands.envelope.fill(0.0f);
    bands.reduction.fill(0.0f);
}

void MultibandUnit::setCrossover(Filter& low, Filter& high, float frequency)
{
    const auto bounded = static_cast<float>(std::min(static_cast<double>(frequency), crossoverBound * sampleRate));
    low.setType(juce::dsp::LinkwitzRileyFilterType::lowpass);
    high.setType(juce::dsp::LinkwitzRileyFilterType::highpass);
    low.setCutoffFrequency(bounded);
    high.setCutoffFrequency(bounded);
}

// One step of the four band detectors: envelope, reduction and the band's gain.
void MultibandUnit::stepDetectors(const float* band, const float* slope, float* gain) noexcept
{
#if KORVANE_ENGINE_SSE2
    const __m128 e = simd4::abs(_mm_loadu_ps(band));
    const __m128 previous = _mm_loadu_ps(bands.envelope.data());
    const __m128 c =
        simd4::select(_mm_cmplt_ps(previous, e), _mm_loadu_ps(bands.attack.data()), _mm_loadu_ps(bands.release.data()));
    const __m128 envelope = _mm_add_ps(e, _mm_mul_ps(c, _mm_sub_ps(previous, e)));
    _mm_storeu_ps(bands.envelope.data(), envelope);
    const __m128 over = _mm_sub_ps(simd4::gainToDbFast(envelope), _mm_loadu_ps(bands.threshold.data()));
    // std::min(a, limit) is (limit < a ? limit : a), which is MINPS(limit, a).
    const __m128 limited = _mm_min_ps(_mm_loadu_ps(bands.maxReduction.data()), _mm_mul_ps(_mm_loadu_ps(slope), over));
    const __m128 reduction = _mm_andnot_ps(_mm_cmple_ps(over, _mm_setzero_ps()), limited);
    _mm_storeu_ps(bands.reduction.data(), reduction);
    _mm_storeu_ps(gain, simd4::dbToGainFast(_mm_sub_ps(_mm_loadu_ps(bands.makeup.data()), reduction)));
#else
    for (size_t k = 0; k < numBands; ++k)
    {
        const float e = std::fabs(band[k]);
        const float c = bands.envelope[k] < e ? bands.attack[k] : bands.release[k];
        const float envelope = e + c * (bands.envelope[k] - e);
        bands.envelope[k] = envelope;
        const float over = gainToDbFast(envelope) - bands.threshold[k];
        const float limited = std::min(slope[k] * over, bands.maxReduction[k]);
        const float reduction = over <= 0.0f ? 0.0f : limited;
        bands.reduction[k] = reduction;
        gain[k] = dbToGainFast(bands.makeup[k] - reduction);
    }
#endif
}

void MultibandUnit::process(float* samples, int n) noexcept
{
    std::array<float, numBands> slope;
    for (size_t k = 0; k < numBands; ++k)
        slope[k] = 1.0f - 1.0f / bands.ratio[k];

    // Each filter only depends on its own past, so a short run goes through the split, then the
    // compensation, then the band filters: the filters of one stage are independent of each other
    // and overlap, where a sample-by-sample walk through all ten would wait on every stage in turn.
    constexpr int run = 32;
    float lo[run], hi[run], band[numBands][run];

    for (int start = 0; start < n; start += run)
    {
        const int count = std::min(run, n - start);
        const float* x = samples + start;

        for (int i = 0; i < count; ++i)
        {
            lo[i] = splitLow.processSample(0, x[i]);
            hi[i] = splitHigh.processSample(0, x[i]);
        }
        for (int i = 0; i < count; ++i)
        {
            lo[i] = lowCompensationHigh.processSample(0, lo[i]) + lowCompensationLow.processSample(0, lo[i]);
            hi[i] = highCompensationHigh.processSample(0, hi[i]) + highCompensationLow.processSample(0, hi[i]);
        }
        for (int i = 0; i < count; ++i)
        {
            band[0][i] = lowBandLow.processSample(0, lo[i]);
            band[1][i] = lowBandHigh.processSample(0, lo[i]);
            band[2][i] = highBandLow.processSample(0, hi[i]);
            band[3][i] = highBandHigh.processSample(0, hi[i]);
        }
        for (int i = 0; i < count; ++i)
        {
            const float b[numBands] = {band[0][i], band[1][i], band[2][i], band[3][i]};
            float gain[numBands];
            stepDetectors(b, slope.data(), gain);

            float sum = 0.0f;
            for (size_t k = 0; k < numBands; ++k)
                sum += gain[k] * b[k];
            samples[start + i] = sum;
        }
    }
}
