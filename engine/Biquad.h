#pragma once

// A second-order section in transposed direct form II. Coefficients are already divided by a0.
// A default section passes the signal unchanged. Writing coefficients never touches the states.
struct Biquad
{
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;

    float process(float x) noexcept
    {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void reset() noexcept
    {
        s1 = 0.0f;
        s2 = 0.0f;
    }
};

// The shapes designBiquad knows; any other number gives a pass-through section.
struct BiquadType
{
    static constexpr int lowPass = 0;
    static constexpr int highPass = 1;
    static constexpr int bandPass = 2; // 0 dB peak
    static constexpr int lowShelf = 3;
    static constexpr int highShelf = 4;
    static constexpr int peaking = 5;
    static constexpr int notch = 6;
};

// Writes the five coefficients of `section` (cookbook formulas in double precision, stored as
// floats) and leaves its states alone. The frequency is held to [10 Hz, 0.49·sampleRate].
void designBiquad(Biquad& section, int type, double sampleRate, double frequency, double q, double gainDb);

// Three sections in series from `in` into `out` (which may be the same run), sample for sample
// what each section's own process gives, the sections' states carried on.
void processSeriesOfThree(Biquad& first, Biquad& second, Biquad& third, const float* in, float* out,
                          int count) noexcept;

// The coefficients of three sections in series, laid out for processSeriesOfThree: each field's
// three sections side by side (the fourth lane empty). For sections whose coefficients seldom
// change, made once when they do.
struct SeriesCoefficients
{
    alignas(16) float b0[4];
    alignas(16) float b1[4];
    alignas(16) float b2[4];
    alignas(16) float a1[4];
    alignas(16) float a2[4];
};
SeriesCoefficients seriesCoefficients(const Biquad& first, const Biquad& second, const Biquad& third) noexcept;

// processSeriesOfThree with the sections' coefficients as seriesCoefficients gave them (the
// sections' own coefficients are not read; their states are carried on).
void processSeriesOfThree(const SeriesCoefficients& coefficients, Biquad& first, Biquad& second, Biquad& third,
                          const float* in, float* out, int count) noexcept;

// Two sections in series on each of two channels, in place: `left` through `firstLeft` then
// `secondLeft`, `right` likewise, sample for sample what each section's own process gives, the
// sections' states carried on.
void processSeriesOfTwoPair(Biquad& firstLeft, Biquad& secondLeft, Biquad& firstRight, Biquad& secondRight, float* left,
                            float* right, int count) noexcept;

// Set when the module loads where the CPU has AVX and the build carries the AVX builds of the
// series above (same operations, same bits): they then run those. Tests clear it to check the
// SSE2 builds against them.
extern bool biquadSeriesWide;

// True when this build carries the AVX builds of the series (their file compiled for AVX).
bool biquadSeriesWideBuilt() noexcept;
