#pragma once

// Stereo-linked compressor of the Space chain. Its detector sees the level after the current
// reduction (feedback), with a held peak, a soft knee and a release that slows down after long,
// deep compression.
class SpaceCompressor
{
public:
    // Stores the rate, sets the detector times, clears the detector and applies the fixed Space
    // setting (-34 dB, 6:1, 2 ms, 200 ms, no makeup).
    void prepare(double newSampleRate) noexcept;

    // Clears the detector state.
    void reset() noexcept;

    void setup(float thresholdDb, float newRatio, float attackMs, float releaseMs, float makeupDb) noexcept;

    // One stereo-linked step, in place on both samples.
    void process(float& left, float& right) noexcept;

    // n steps over both channels, in place: sample for sample what process gives. The detector's
    // decibel conversions and the gains, which the feedback loop does not need to wait for, run
    // four or eight samples at a time around it.
    void processBlock(float* left, float* right, int n) noexcept;

    // Set by prepare when the CPU has AVX2: a block then runs eight samples at a time in one
    // pass. Tests clear it to check the narrower path against it.
    bool wideVectors = false;

    // True when this build carries the AVX2 path (its file compiled for AVX2).
    static bool wideBuilt() noexcept;

    double sampleRate = 44100.0;
    float threshold = -20.0f; // stored 1.5 dB above the requested value
    float ratio = 4.0f;
    float knee = 12.0f;
    float slope = 3.0f;
    float attack = 0.0f;
    float release = 0.0f;
    float slowRelease = 0.0f;
    float reduction = 0.0f;
    float slowReduction = 0.0f;
    float makeup = 1.0f;
    float peak = 0.0f;
    float peakRelease = 0.0f;
    float slowCoef = 0.0f;
    int holdCounter = 0;
    int holdSamples = 220;
    float maxReduction = 1e9f;

private:
    // processBlock where the CPU has AVX2: whole groups of eight in one pass (the held peaks, their
    // decibels, the reductions and the gains of a group in registers), then the rest narrow.
    void processBlockWide(float* left, float* right, int n) noexcept;
    // processBlock four samples at a time and then one by one, in runs: all of a block on a CPU
    // without AVX2, otherwise the few samples past the last whole eight. Out of line, so that
    // processBlock is only the choice between the two.
    [[gnu::noinline]] void processBlockNarrow(float* left, float* right, int n) noexcept;
    // The held peaks to decibels and the reductions applied, from `first` on, four samples at a
    // time and then one by one.
    [[gnu::noinline]] static void levelsToDbFrom(float* levels, int first, int count) noexcept;
    [[gnu::noinline]] static void applyFrom(const float* mid, const float* level, const float* reductions, float* l,
                                            float* r, int first, int count, float makeup) noexcept;
};
