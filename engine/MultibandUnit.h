#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

// Four-band downward compressor for one Space channel. The bands come from a 730 Hz split whose
// sides are split again at 127 Hz and 5500 Hz; each side first passes the other side's crossover
// pair (which sums to an allpass), so all four bands share the same phase turn and add up flat.
class MultibandUnit
{
public:
    using Filter = juce::dsp::LinkwitzRileyFilter<float>;

    static constexpr int numBands = 4;

    // The four band detectors, one lane per band, side by side so one step of all four runs as
    // plain array arithmetic.
    struct Bands
    {
        std::array<float, numBands> threshold{};                          // dB
        std::array<float, numBands> maxReduction{8.0f, 8.0f, 8.0f, 8.0f}; // dB
        std::array<float, numBands> attack{};                             // one-pole coefficient
        std::array<float, numBands> release{};                            // one-pole coefficient
        std::array<float, numBands> makeup{};                             // dB
        std::array<float, numBands> ratio{3.0f, 3.0f, 3.0f, 3.0f};
        std::array<float, numBands> envelope{};
        std::array<float, numBands> reduction{}; // dB
    };

    // Prepares the ten crossover filters (states cleared), sets the crossovers, clears the
    // detectors and writes the fixed band table. Allocates; preparation only.
    void prepare(double newSampleRate);

    // Clears the filter states and the band detectors.
    void reset() noexcept;

    // Makes `low` a low-pass and `high` a high-pass at the frequency, held below Nyquist.
    void setCrossover(Filter& low, Filter& high, float frequency);

    // In place, per sample.
    void process(float* samples, int n) noexcept;

    // The Space's two channels at once: `left` through `leftUnit` and `right` through
    // `rightUnit`, sample for sample what two process calls give, with the filters of both
    // side by side in vector lanes. Both units must have the same crossovers.
    static void processPair(MultibandUnit& leftUnit, MultibandUnit& rightUnit, float* left, float* right,
                            int n) noexcept;

    // Set by prepare when the CPU has AVX2: processPair then runs both channels' crossovers and
    // detectors eight to a register. Tests clear it to check the narrower path against it.
    bool wideVectors = false;

    // True when this build carries the AVX2 path (its file compiled for AVX2).
    static bool widePairBuilt() noexcept;

    // In the order they are prepared and set.
    Filter splitLow, splitHigh;
    Filter lowBandLow, lowBandHigh;
    Filter highBandLow, highBandHigh;
    Filter lowCompensationLow, lowCompensationHigh;
    Filter highCompensationLow, highCompensationHigh;

    Bands bands;
    double sampleRate = 44100.0;

    // The crossover filters' working values, in the order of the members above: the low- or
    // high-pass arithmetic of juce::dsp::LinkwitzRileyFilter, operation for operation, on states
    // kept here so both channels' filters can run in one set of vector lanes.
    static constexpr int numFilters = 10;
    struct FilterLanes
    {
        std::array<float, numFilters> g{}, h{}, r2g{}; // r2g = sqrt(2) + g, as the filter forms it
        std::array<bool, numFilters> lowPass{};
        std::array<float, numFilters> s1{}, s2{}, s3{}, s4{};
    };
    FilterLanes lanes;

    // One sample of the four band detectors: each band's sample in `band`, the ratio's slope
    // (1 - 1/ratio) in `slope`; the bands' gains come out in `gain`.
    void stepDetectors(const float* band, const float* slope, float* gain) noexcept;

private:
    static void processPairNarrow(MultibandUnit& leftUnit, MultibandUnit& rightUnit, float* left, float* right,
                                  int n) noexcept;
    static void processPairWide(MultibandUnit& leftUnit, MultibandUnit& rightUnit, float* left, float* right,
                                int n) noexcept;
    void takeFilterSettings(const Filter& filter, int index);
    float filterSample(int index, float x) noexcept;
};
