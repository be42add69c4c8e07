/*
 * Turns filter settings into normalised biquad coefficients, and runs chains of two or three
 * sections over blocks of samples. A section holds both its coefficients and its two state values:
 * the design step writes the coefficients, and the block functions carry the states from one block
 * to the next. In SSE2 builds each block function chooses between a wide and a narrow vector path
 * by one shared flag; other builds run the sections sample by sample.
 */
#include "engine/Biquad.h"

#include "engine/CpuFeatures.h"
#include "engine/FastMathSimd.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#if KORVANE_ENGINE_SSE2
#include "engine/BiquadSeries.h"

// The vector paths load a section's fields as floats side by side.
static_assert(sizeof(Biquad) == 7 * sizeof(float) && offsetof(Biquad, a1) == 3 * sizeof(float) &&
                  offsetof(Biquad, s2) == offsetof(Biquad, s1) + sizeof(float),
              "Biquad's fields must lie side by side in this order");
#endif

// True only when the processor has AVX and the wide code was built in. It is set during static
// initialisation and reads false before that, which selects the narrow path.
bool biquadSeriesWide = cpuHasAvx() && biquadSeriesWideBuilt();

namespace
{
// Coefficients before division by a0, kept in double so that rounding to float happens once, at
// the end.
struct RawCoefficients
{
    double b0, b1, b2, a0, a1, a2;
};

// c is the cosine of the corner's angular frequency. A is the square root of the linear gain, and
// only the shelves and the peak use it. With A = 1 those three have equal numerator and
// denominator, so they pass the signal unchanged.
RawCoefficients rawCoefficients(int type, double c, double alpha, double A)
{
    const double sqrtA2alpha = 2.0 * std::sqrt(A) * alpha;

    switch (type)
    {
    case BiquadType::lowPass:
        return {(1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha};
    case BiquadType::highPass:
        return {(1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha};
    case BiquadType::bandPass:
        return {alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha};
    case BiquadType::lowShelf:
        // At zero frequency the sums of the b and a terms are 4A²(1 - c) and 4(1 - c), so the low
        // end is scaled by A², the full requested gain.
        return {A * ((A + 1.0) - (A - 1.0) * c + sqrtA2alpha),
                2.0 * A * ((A - 1.0) - (A + 1.0) * c),
                A * ((A + 1.0) - (A - 1.0) * c - sqrtA2alpha),
                (A + 1.0) + (A - 1.0) * c + sqrtA2alpha,
                -2.0 * ((A - 1.0) + (A + 1.0) * c),
                (A + 1.0) + (A - 1.0) * c - sqrtA2alpha};
    case BiquadType::highShelf:
        return {A * ((A + 1.0) + (A - 1.0) * c + sqrtA2alpha),
                -2.0 * A * ((A - 1.0) + (A + 1.0) * c),
                A * ((A + 1.0) + (A - 1.0) * c - sqrtA2alpha),
                (A + 1.0) - (A - 1.0) * c + sqrtA2alpha,
                2.0 * ((A - 1.0) - (A + 1.0) * c),
                (A + 1.0) - (A - 1.0) * c - sqrtA2alpha};
    case BiquadType::peaking:
        return {1.0 + alpha * A, -2.0 * c, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * c, 1.0 - alpha / A};
    case BiquadType::notch:
        return {1.0, -2.0 * c, 1.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha};
    // An unknown type passes its input through: b0 and a0 are 1, the rest 0.
    default:
        return {1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    }
}
} // namespace

// Writes only the five coefficients and leaves s1 and s2 alone, so a redesign does not clear the
// section's memory. q must be above zero, because alpha divides by it.
void designBiquad(Biquad& section, int type, double sampleRate, double frequency, double q, double gainDb)
{
    // Keeps the angle between 0 and pi, where the sine stays positive. At 48000 Hz a request for
    // 30000 becomes 23520, and one for 3 becomes 10.
    const double fc = frequency < 10.0 ? 10.0 : std::min(0.49 * sampleRate, frequency);
    const double w = 2.0 * 3.14159265358979323846 * fc / sampleRate;
    const double c = std::cos(w);
    const double s = std::sin(w);
    // Divides by 40, not 20, because the formulas apply A twice: 12 dB gives A of about 2 and a
    // gain of about 4.
    const double A = std::pow(10.0, gainDb / 40.0);
    const double alpha = s / (2.0 * q);

    const RawCoefficients r = rawCoefficients(type, c, alpha, A);
    section.b0 = static_cast<float>(r.b0 / r.a0);
    section.b1 = static_cast<float>(r.b1 / r.a0);
    section.b2 = static_cast<float>(r.b2 / r.a0);
    section.a1 = static_cast<float>(r.a1 / r.a0);
    section.a2 = static_cast<float>(r.a2 / r.a0);
}

#if KORVANE_ENGINE_SSE2
namespace
{
// The series of three in its SSE2 build. Out of line: one body for both callers, so a block that
// runs both fetches its code once.
[[gnu::noinline]] void runSeries(__m128 b0, __m128 b1, __m128 b2, __m128 a1, __m128 a2, __m128 s1, __m128 s2,
                                 Biquad& first, Biquad& second, Biquad& third, const float* in, float* out,
                                 int count) noexcept
{
    biquadseries::runSeries(b0, b1, b2, a1, a2, s1, s2, first, second, third, in, out, count);
}

// The aligned loads need each coefficient array to start on a 16-byte boundary. The states still
// come from the sections themselves.
[[gnu::noinline]] void processSeriesOfThreeNarrow(const SeriesCoefficients& coefficients, Biquad& first, Biquad& second,
                                                  Biquad& third, const float* in, float* out, int count) noexcept
{
    __m128 s1, s2;
    biquadseries::loadSeriesStates(first, second, third, s1, s2);
    runSeries(_mm_load_ps(coefficients.b0), _mm_load_ps(coefficients.b1), _mm_load_ps(coefficients.b2),
              _mm_load_ps(coefficients.a1), _mm_load_ps(coefficients.a2), s1, s2, first, second, third, in, out, count);
}

[[gnu::noinline]] void processSeriesOfTwoPairNarrow(Biquad& firstLeft, Biquad& secondLeft, Biquad& firstRight,
                                                    Biquad& secondRight, float* left, float* right, int count) noexcept
{
    biquadseries::runSeriesOfTwoPair(firstLeft, secondLeft, firstRight, secondRight, left, right, count);
}
} // namespace
#endif

void processSeriesOfThree(Biquad& first, Biquad& second, Biquad& third, const float* in, float* out, int count) noexcept
{
#if KORVANE_ENGINE_SSE2
    if (biquadSeriesWide)
        return processSeriesOfThreeWide(first, second, third, in, out, count);
    // This overload gathers the coefficients from the sections on every call, so it follows a
    // redesign without further steps.
    __m128 b0, b1, b2, a1, a2, s1, s2;
    biquadseries::seriesLanes(first, second, third, b0, b1, b2, a1, a2);
    biquadseries::loadSeriesStates(first, second, third, s1, s2);
    runSeries(b0, b1, b2, a1, a2, s1, s2, first, second, third, in, out, count);
#else
    // On local copies, so the states stay in registers (the compiler cannot tell the rows from
    // the filters).
    Biquad a = first, b = second, c = third;
    for (int i = 0; i < count; ++i)
        out[i] = c.process(b.process(a.process(in[i])));
    // Copies the advanced states back; without this the next block would start from the old ones.
    first = a;
    second = b;
    third = c;
#endif
}

// Takes a copy with one section per lane and a zero in the unused fourth. It does not follow later
// changes, so build it again after redesigning any of the three.
SeriesCoefficients seriesCoefficients(const Biquad& first, const Biquad& second, const Biquad& third) noexcept
{
    return {{first.b0, second.b0, third.b0, 0.0f},
            {first.b1, second.b1, third.b1, 0.0f},
            {first.b2, second.b2, third.b2, 0.0f},
            {first.a1, second.a1, third.a1, 0.0f},
            {first.a2, second.a2, third.a2, 0.0f}};
}

void processSeriesOfThree(const SeriesCoefficients& coefficients, Biquad& first, Biquad& second, Biquad& third,
                          const float* in, float* out, int count) noexcept
{
#if KORVANE_ENGINE_SSE2
    // Both builds out of line, so this is only the choice between them.
    if (biquadSeriesWide)
        return processSeriesOfThreeWide(coefficients, first, second, third, in, out, count);
    processSeriesOfThreeNarrow(coefficients, first, second, third, in, out, count);
#else
    (void)coefficients;
    // Here the sections' own coefficients are used, so results match the narrow vector path only
    // while the copy is current.
    processSeriesOfThree(first, second, third, in, out, count);
#endif
}

void processSeriesOfTwoPair(Biquad& firstLeft, Biquad& secondLeft, Biquad& firstRight, Biquad& secondRight, float* left,
                            float* right, int count) noexcept
{
#if KORVANE_ENGINE_SSE2
    // Both builds out of line, so this is only the choice between them.
    if (biquadSeriesWide)
        return processSeriesOfTwoPairWide(firstLeft, secondLeft, firstRight, secondRight, left, right, count);
    processSeriesOfTwoPairNarrow(firstLeft, secondLeft, firstRight, secondRight, left, right, count);
#else
    // Both channels are overwritten in place, each through its own two sections, so left and right
    // share no state.
    for (int i = 0; i < count; ++i)
    {
        left[i] = secondLeft.process(firstLeft.process(left[i]));
        right[i] = secondRight.process(firstRight.process(right[i]));
    }
#endif
}
