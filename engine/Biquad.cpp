/*
 * Turns a filter shape, frequency, Q and gain into one second-order section. The angle, amplitude
 * and alpha terms are computed first, rawCoefficients then picks the formula set for the shape,
 * and the result is divided by a0 and narrowed to float last.
 */
#include "engine/Biquad.h"

#include <algorithm>
#include <cmath>

namespace
{
struct RawCoefficients
{
    double b0, b1, b2, a0, a1, a2;
};

// The result is not yet normalised: b and a terms share the scale of a0 and must be divided by it
// before use. `A` affects only the shelves and the peaking shape.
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
    default:
        return {1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    }
}
} // namespace

void designBiquad(Biquad& section, int type, double sampleRate, double frequency, double q, double gainDb)
{
    // At 48 kHz the cap is 23520 Hz. Staying below half the rate keeps the sine, and so alpha,
    // positive for a positive q.
    const double fc = frequency < 10.0 ? 10.0 : std::min(0.49 * sampleRate, frequency);
    const double w = 2.0 * 3.14159265358979323846 * fc / sampleRate;
    const double c = std::cos(w);
    const double s = std::sin(w);
    // Divided by 40, not 20, because these shapes reach their full gain as A squared: 12 dB gives
    // A of about 2 and a peak of about 4.
    const double A = std::pow(10.0, gainDb / 40.0);
    const double alpha = s / (2.0 * q);

    const RawCoefficients r = rawCoefficients(type, c, alpha, A);
    section.b0 = static_cast<float>(r.b0 / r.a0);
    section.b1 = static_cast<float>(r.b1 / r.a0);
    section.b2 = static_cast<float>(r.b2 / r.a0);
    section.a1 = static_cast<float>(r.a1 / r.a0);
    section.a2 = static_cast<float>(r.a2 / r.a0);
}
