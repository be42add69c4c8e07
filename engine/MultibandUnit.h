#pragma once

#include <array>

// Four-band downward compressor for one Space channel. The bands come from a 730 Hz split whose
// sides are split again at 127 Hz and 5500 Hz; each side first passes the other side's crossover
// pair (which sums to an allpass), so all four bands share the same phase turn and add up flat.
class MultibandUnit
{
public:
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

    // Sets the crossovers for the rate, clears the ten crossover filters' states and the
    // detectors and writes the fixed band table.
    void prepare(double newSampleRate);

    // Clears the filter states and the band detectors.
    void reset() noexcept;

    // In place, per sample.
    void process(float* samples, int n) noexcept;

    // The Space's two channels at once: `left` through `leftUnit` and `right` through
    // `rightUnit`, sample for sample what two process calls give, with the filters of both
    // side by side in vector lanes. Both units must have the same crossovers and band settings (as
    // prepare at one rate gives them).
    static void processPair(MultibandUnit& leftUnit, MultibandUnit& rightUnit, float* left, float* right,
                            int n) noexcept;

    // Set by prepare when the CPU has AVX2: processPair then runs both channels' crossovers and
    // detectors eight to a register. Tests clear it to check the narrower path against it.
    bool wideVectors = false;

    // True when this build carries the AVX2 path (its file compiled for AVX2).
    static bool widePairBuilt() noexcept;

    // The settings are written by prepare, which also lays them out for the wide pair path
    // (pairConstants): settings changed after it reach that path only through
    // layOutPairConstants (the left unit's table serves the pair).
    Bands bands;
    double sampleRate = 44100.0;

    // The ten crossover filters, each a fourth-order Linkwitz-Riley low- or high-pass (two
    // second-order state-variable sections), kept as lanes so both channels' filters can run in
    // one set of vector lanes. In this order: the split's low and high; the low side's
    // compensation pair and the high side's, each high-pass first (it comes first in the sum);
    // the low side's low and high, the high side's low and high. The order lets the wide path
    // take each stage's lanes of a channel with one load instead of lane by lane.
    static constexpr int numFilters = 10;
    struct FilterLanes
    {
        std::array<float, numFilters> g{}, h{}, r2g{}; // r2g = sqrt(2) + g, as the filter forms it
        std::array<bool, numFilters> lowPass{};
        std::array<float, numFilters> s1{}, s2{}, s3{}, s4{};
    };
    FilterLanes lanes;

    // Which filters prepare makes low-passes, in the order above. The wide path takes each
    // lane's low- or high-pass output by a selection fixed when compiled, so it runs only where
    // the filters have this pattern.
    static constexpr std::array<bool, numFilters> lowPassPattern{true, false, false, true, false,
                                                                 true, true,  false, true, false};

    // The wide pair path's constants as its registers take them, laid out by prepare from this
    // unit's own filters and bands: each register's left half and right half get the same values,
    // so two units prepared at one rate have the same table, and the left unit's serves the pair
    // (the path checks the rates). The split's (filters 0, 1, 0, 1); the compensation's filters
    // 2 to 5 and the band filters' 6 to 9, each four twice; the detectors' settings for the four
    // bands twice, the ratio as its slope 1 - 1/ratio.
    struct PairConstants
    {
        struct Filters
        {
            alignas(32) std::array<float, 8> g{}, h{}, r2g{};
        };
        alignas(16) std::array<float, 4> splitG{}, splitH{}, splitR2g{};
        Filters compensation, bandFilters;
        alignas(32) std::array<float, 8> threshold{}, maxReduction{}, attack{}, release{}, makeup{}, slope{};
    };
    PairConstants pairConstants;
    void layOutPairConstants() noexcept;

    // One sample of the four band detectors: each band's sample in `band`, the ratio's slope
    // (1 - 1/ratio) in `slope`; the bands' gains come out in `gain`.
    void stepDetectors(const float* band, const float* slope, float* gain) noexcept;

private:
    static void processPairNarrow(MultibandUnit& leftUnit, MultibandUnit& rightUnit, float* left, float* right,
                                  int n) noexcept;
    static void processPairWide(MultibandUnit& leftUnit, MultibandUnit& rightUnit, float* left, float* right,
                                int n) noexcept;
    // Makes filter `lowIndex` a low-pass and `highIndex` a high-pass at the frequency, held
    // below Nyquist.
    void setCrossover(int lowIndex, int highIndex, float frequency) noexcept;
    void setFilter(int index, float cutoff, bool lowPass) noexcept;
    float filterSample(int index, float x) noexcept;
};
