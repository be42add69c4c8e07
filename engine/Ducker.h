#pragma once

struct DuckerGroup;

// Envelope follower that turns the voice level into a gain below 1 while the voice is louder
// than the threshold, so an effect steps back while the singer sings and returns in the gaps.
struct Ducker
{
    float depth = 12.0f;      // largest reduction, dB
    float threshold = -30.0f; // dB
    float attack = 0.0f;      // one-pole coefficient
    float release = 0.0f;     // one-pole coefficient
    float envelope = 0.0f;
    float gain = 1.0f;
    int holdSamples = 0;
    int holdCounter = 0;
    float thresholdGain = 0.0316f;
    float cachedThreshold = -30.0f;
    // Set by prepare when the CPU has AVX2: the envelopes then become gains eight at a time.
    // Tests clear it to check the narrower path against it.
    bool wideVectors = false;

    // Sets the 5 ms attack and 280 ms release and clears the detector, so a bad value that
    // reached it cannot outlive a preparation.
    void prepare(double sampleRate) noexcept;

    void reset() noexcept;

    float process(float x) noexcept;

    // `n` steps at once: gains[i] is what process(x[i]) would return, in turn. The envelope is
    // followed sample by sample; the conversion to a gain, which no later sample depends on, runs
    // four samples at a time.
    void processBlock(const float* x, float* gains, int n) noexcept;

    // Several duckers over the same input, each into its own gains: for each exactly what its
    // processBlock gives, with the envelopes of up to four side by side.
    static void processShared(Ducker* const* duckers, int m, const float* x, float* const* gains, int n) noexcept;

    // Makes `group` of the first min(m, 4) duckers, rows[d] for duckers[d]; brings their
    // threshold gains up to date.
    static void makeGroup(DuckerGroup& group, Ducker* const* duckers, float* const* rows, int m) noexcept;
    // Exactly what processShared gives for the group's duckers and rows.
    static void processGroup(DuckerGroup& group, const float* x, int n) noexcept;

    void refreshThresholdGain() noexcept;
    // The second pass of processBlock: the envelopes in `gains` become gains.
    void gainsFromEnvelopes(float* gains, int n) noexcept;
    // The same for the rows of several duckers (rows[d] for duckers[d]) in one pass, so the
    // conversion is set up once for all of them.
    static void gainsFromEnvelopesShared(Ducker* const* duckers, float* const* rows, int m, int n) noexcept;
    // The conversion of the envelopes from `first` on that the wide pass left.
    void finishGains(float* gains, int first, int n) noexcept;

    // True when this build carries the AVX2 path (its file compiled for AVX2).
    static bool wideGainsBuilt() noexcept;
    // The conversion over as many whole groups of eight of the n envelopes of each of the m
    // rows as there are, in place, row d with the threshold and depth of duckers[d]; returns how
    // many it did of each.
    static int gainsWide(Ducker* const* duckers, float* const* rows, int m, int n) noexcept;
};

// Up to four duckers that step side by side over the same input, each into its own row, with
// what only their settings decide (coefficients, hold lengths, threshold gains) laid out
// lane by lane once, when the group is made, instead of for every block. Made again whenever
// a ducker's settings change; the envelopes and hold counts stay in the duckers.
struct DuckerGroup
{
    Ducker* duckers[4] = {};
    float* rows[4] = {};
    int size = 0;
    bool wide = false; // every ducker has the wide conversion
    // The lanes' duckers: the group's own spare stands in for those it lacks, so the states
    // go in and out four at a time.
    Ducker* lanes[4] = {};
    Ducker spare;
    alignas(16) float attack[4] = {}, release[4] = {}, thresholdGain[4] = {};
    alignas(16) int hold[4] = {};
};
