#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Fast replacements for the exact library functions, used wherever the engine converts between
// decibels and gain or saturates. Their small errors are part of the engine's sound, so the
// constants and the order of operations must stay exactly as they are.

namespace fastmath_detail
{
inline float floatFromBits(std::uint32_t bits) noexcept
{
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

inline std::uint32_t bitsFromFloat(float f) noexcept
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}
} // namespace fastmath_detail

// Whether two values are the same bits: a value that is no number is the same as itself, and
// +0 and -0 differ.
inline bool sameBits(float a, float b) noexcept
{
    return fastmath_detail::bitsFromFloat(a) == fastmath_detail::bitsFromFloat(b);
}

// floor() as an int, exact for |x| < 2^31. The library floor is a function call on the baseline
// instruction set, and the per-sample loops need it several times per sample.
inline int floorToInt(float x) noexcept
{
    const int i = static_cast<int>(x);
    return x < static_cast<float>(i) ? i - 1 : i;
}

// (condition ? a : b) through bit masks: where the condition follows the signal (attack or
// release) a branch would be mispredicted about every other sample.
inline float selectFloat(bool condition, float a, float b) noexcept
{
    const std::uint32_t mask = 0u - static_cast<std::uint32_t>(condition);
    return fastmath_detail::floatFromBits((fastmath_detail::bitsFromFloat(a) & mask) |
                                          (fastmath_detail::bitsFromFloat(b) & ~mask));
}

// About 10^(dB/20): 2^x from a fifth-order polynomial on the fraction and the integer part put
// straight into the exponent bits. 0 dB gives 0.99999976.
inline float dbToGainFast(float dB) noexcept
{
    float x = dB * 0.1660964f;
    x = x < -126.0f ? -126.0f : (x > 126.0f ? 126.0f : x);
    const int ni = floorToInt(x);
    const float f = x - static_cast<float>(ni);
    const float p = ((((0.0018943794f * f + 0.008940582f) * f + 0.055876557f) * f + 0.24013169f) * f + 0.6931568f) * f +
                    0.99999976f;
    const auto exponent = static_cast<std::uint32_t>(ni + 127) << 23;
    return p * fastmath_detail::floatFromBits(exponent);
}

// About 20·log10(|x|): log2 from the exponent bits plus a polynomial on the mantissa. The tiny
// offset keeps silence at about -180 dB instead of minus infinity.
inline float gainToDbFast(float x) noexcept
{
    const float v = std::fabs(x) + 1e-9f;
    const std::uint32_t bits = fastmath_detail::bitsFromFloat(v);
    const auto e = static_cast<float>(static_cast<int>((bits >> 23) & 255u) - 127);
    const float m = fastmath_detail::floatFromBits((bits & 0x007FFFFFu) | 0x3F800000u);
    const float l =
        ((((0.04342891f * m - 0.40486717f) * m + 1.5939014f) * m - 3.4924943f) * m + 5.046876f) * m - 2.786813f + e;
    return l * 6.0206f;
}

// The [7/6] Padé approximant of tanh; the clamp keeps it at ±0.9999994 where the rational
// function would turn back.
inline float tanhPade(float x) noexcept
{
    const float a = x < -4.97f ? -4.97f : (x > 4.97f ? 4.97f : x);
    const float b = a * a;
    return a * (((b + 378.0f) * b + 17325.0f) * b + 135135.0f) /
           (((28.0f * b + 3150.0f) * b + 62370.0f) * b + 135135.0f);
}

// One-pole smoothing coefficient for a time constant of `milliseconds`: a value v follows its
// target x per sample as v = x + c·(v − x). Designed in double precision. A time of zero or
// less means "follow at once" (coefficient 0) rather than a coefficient above 1 that would let
// the follower run away.
inline float timeConstantCoefficient(double sampleRate, double milliseconds) noexcept
{
    if (!(milliseconds > 0.0) || !(sampleRate > 0.0))
        return 0.0f;
    return static_cast<float>(std::exp(-1.0 / (sampleRate * milliseconds * 0.001)));
}

// One-pole low-pass coefficient for a cut-off frequency, in single precision.
inline float cutoffCoefficient(float frequency, double sampleRate) noexcept
{
    return std::exp(-2.0f * 3.14159265358979f * frequency / static_cast<float>(sampleRate));
}

// +0.7 dB applied by the echo level rule.
extern const float echoLevelTrim;
