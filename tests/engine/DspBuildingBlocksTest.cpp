/*
 * Checks the DSP primitives against independent references: exact maths for the fast float
 * functions, the transfer function for biquad designs, and hand-computed samples for filters and
 * delay lines. Function accuracy is tested by sweeps whose worst error must stay under a bound,
 * then by single points. Biquad coefficients are mostly judged by the magnitude they produce,
 * while the block routines for sections in series must match sample-by-sample processing bit for
 * bit. That last check switches the global biquadSeriesWide and puts it back afterwards, because
 * the flag outlives the test.
 */
#include "engine/Biquad.h"
#include "engine/DelayLine.h"
#include "engine/FastMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// One accuracy sweep. A multiplying sweep needs a positive start and a step below -1 to climb to
// its end; a step of 0 would pin x at 0 and never finish when the end is 0 or more.
struct FastFunctionCase
{
    std::string name;
    std::function<double(double)> fast;
    std::function<double(double)> exact;
    double from, to, step; // step < 0: multiply by -step instead of adding
    double bound;
    // Divides the error by the exact value, so the exact function must not reach 0 inside the
    // sweep. The gainToDbFast case is absolute: its exact value passes through 0 dB at gain 1.
    bool relative;
};

// Returns the largest error met along the sweep. Adding the step accumulates rounding, so the end
// point itself may be missed. Multiplying by 1.0001 from 1e-4 to 16 visits about 120,000 points,
// evenly spaced in dB.
double maxError(const FastFunctionCase& c)
{
    double worst = 0.0;
    for (double x = c.from; x <= c.to; x = c.step > 0 ? x + c.step : x * -c.step)
    {
        // Rounding to float first gives both functions the same input; otherwise the rounding done
        // inside the fast wrapper would count as its error.
        const double input = static_cast<float>(x);
        const double expected = c.exact(input);
        const double error = std::fabs(c.fast(input) - expected);
        worst = std::max(worst, c.relative ? error / std::fabs(expected) : error);
    }
    return worst;
}
} // namespace

TEST(FastFunctions, StayWithinTheirErrorBoundsAndHitTheirFixedPoints)
{
    const auto dbToGain = [](double x) { return (double)dbToGainFast((float)x); };
    const auto gainToDb = [](double x) { return (double)gainToDbFast((float)x); };
    const auto tanhFast = [](double x) { return (double)tanhPade((float)x); };

    const std::vector<FastFunctionCase> cases{
        {"dbToGainFast", dbToGain, [](double x) { return std::pow(10.0, x / 20.0); }, -120.0, 40.0, 0.01, 1.5e-6, true},
        {"gainToDbFast", gainToDb, [](double x) { return 20.0 * std::log10(x); }, 1e-4, 16.0, -1.0001, 1e-3, false},
        {"tanhPade near zero", tanhFast, [](double x) { return std::tanh(x); }, -3.0, 3.0, 0.001, 2e-6, false},
        {"tanhPade everywhere", tanhFast, [](double x) { return std::tanh(x); }, -10.0, 10.0, 0.001, 1e-4, false},
    };
    for (const auto& c : cases)
        EXPECT_LT(maxError(c), c.bound) << c.name;

    struct Point
    {
        const char* name;
        float actual, expected, tolerance;
    };
    // A tolerance of 0 demands the exact float. The saturation rows compare the function with
    // itself: +800 dB must give what +758.6 dB gives. Gain 0 must land near a finite -180 dB
    // rather than minus infinity, and a negative gain is measured by its size, so -0.5 reads as
    // 0.5 does.
    const std::vector<Point> points{
        {"0 dB", dbToGainFast(0.0f), 0.99999976f, 0.0f},
        {"-30 dB", dbToGainFast(-30.0f), 0.0316228f, 1e-7f},
        {"+800 dB saturates", dbToGainFast(800.0f), dbToGainFast(758.6f), 0.0f},
        {"-800 dB saturates", dbToGainFast(-800.0f), dbToGainFast(-758.6f), 0.0f},
        {"gain 0", gainToDbFast(0.0f), -180.0f, 0.01f},
        {"gain 1", gainToDbFast(1.0f), 0.0002f, 0.00002f},
        {"gain 0.5", gainToDbFast(0.5f), -6.0204f, 0.0001f},
        {"gain -0.5", gainToDbFast(-0.5f), -6.0204f, 0.0001f},
        {"tanh 1", tanhPade(1.0f), 0.7615942f, 1e-6f},
        {"tanh 4.97", tanhPade(4.97f), 0.9999994f, 1e-7f},
        {"tanh 50", tanhPade(50.0f), 0.9999994f, 1e-7f},
        {"tanh -7", tanhPade(-7.0f), -0.9999994f, 1e-7f},
        {"trim", echoLevelTrim, 1.0839269f, 1e-6f},
    };
    for (const auto& p : points)
        EXPECT_NEAR(p.actual, p.expected, p.tolerance) << p.name;

    // The time is in milliseconds: 10 ms at 48000 Hz is 480 samples, hence exp(-1/480). A time of
    // 0 must give exactly 0, where the plain formula would divide by zero.
    EXPECT_FLOAT_EQ(timeConstantCoefficient(48000.0, 10.0), (float)std::exp(-1.0 / 480.0));
    EXPECT_EQ(timeConstantCoefficient(48000.0, 0.0), 0.0f);
    EXPECT_FLOAT_EQ(cutoffCoefficient(1000.0f, 48000.0), std::exp(-2.0f * (float)pi * 1000.0f / 48000.0f));
}

namespace
{
// Evaluates the transfer function on the unit circle, with a0 taken as 1 and a1 and a2 added in
// the denominator. At DC z1 is 1, so the result is |(b0 + b1 + b2) / (1 + a1 + a2)|; at Nyquist z1
// is -1 and the odd terms change sign.
double magnitude(const Biquad& s, double frequency, double sampleRate)
{
    const auto z1 = std::polar(1.0, -2.0 * pi * frequency / sampleRate);
    const auto z2 = z1 * z1;
    return std::abs((double(s.b0) + double(s.b1) * z1 + double(s.b2) * z2) /
                    (1.0 + double(s.a1) * z1 + double(s.a2) * z2));
}

// Compares exactly and leaves out the states s1 and s2.
bool sameCoefficients(const Biquad& a, const Biquad& b)
{
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}
} // namespace

TEST(Biquad, EveryTypeHasItsTextbookResponseAndTheFrequencyIsClamped)
{
    constexpr double fs = 48000.0;
    constexpr double fc = 1000.0;
    constexpr double q = 0.9;
    constexpr double gainDb = 6.0;
    // The amplitude is the square root of the linear gain: 6 dB gives A of about 1.413 and A * A
    // of about 1.995.
    const double A = std::pow(10.0, gainDb / 40.0);
    const double nyquist = fs / 2.0;

    // (type, Q, gain) → magnitude at DC, at the centre and at Nyquist, from the cookbook's own
    // properties: low/high-pass peak Q at the centre, band-pass 0 dB there, shelves A² at their
    // far end and A half-way, peaking A², notch 0.
    struct Case
    {
        int type;
        double dc, centre, top;
    };
    const std::vector<Case> cases{
        {BiquadType::lowPass, 1.0, q, 0.0},     {BiquadType::highPass, 0.0, q, 1.0},
        {BiquadType::bandPass, 0.0, 1.0, 0.0},  {BiquadType::lowShelf, A * A, A, 1.0},
        {BiquadType::highShelf, 1.0, A, A * A}, {BiquadType::peaking, 1.0, A * A, 1.0},
        {BiquadType::notch, 1.0, 0.0, 1.0},
    };
    for (const auto& c : cases)
    {
        Biquad s;
        // Non-zero states make a design that cleared them show up below.
        s.s1 = 0.25f;
        s.s2 = -0.5f;
        designBiquad(s, c.type, fs, fc, q, gainDb);
        const std::string name = "type " + std::to_string(c.type);
        // The tolerance is relative above 1 and absolute below it, so an expected 0 still has a
        // margin of 0.001.
        EXPECT_NEAR(magnitude(s, 0.0, fs), c.dc, 1e-3 * std::max(1.0, c.dc)) << name;
        EXPECT_NEAR(magnitude(s, fc, fs), c.centre, 1e-3 * std::max(1.0, c.centre)) << name;
        EXPECT_NEAR(magnitude(s, nyquist, fs), c.top, 1e-3 * std::max(1.0, c.top)) << name;
        EXPECT_EQ(s.s1, 0.25f) << name << ": designing leaves the states alone";
        EXPECT_EQ(s.s2, -0.5f) << name;
    }

    // Types outside 0 to 6 must give a plain pass-through.
    for (int type : {-1, 7, 42})
    {
        Biquad s;
        designBiquad(s, type, fs, fc, q, gainDb);
        EXPECT_TRUE(s.b0 == 1.0f && s.b1 == 0.0f && s.b2 == 0.0f && s.a1 == 0.0f && s.a2 == 0.0f) << type;
    }

    // At 0 dB a peaking section's numerator equals its denominator, so the two cancel and the
    // signal passes unchanged.
    Biquad flat;
    designBiquad(flat, BiquadType::peaking, fs, fc, q, 0.0);
    EXPECT_EQ(flat.b0, 1.0f);
    EXPECT_EQ(flat.b1, flat.a1);
    EXPECT_EQ(flat.b2, flat.a2);

    // Requests beyond a limit must give the limit's own design: 3 Hz that of 10 Hz, and 33600 Hz
    // that of 23520 Hz.
    for (int type = 0; type <= 6; ++type)
    {
        Biquad low, atTen, high, atBound;
        designBiquad(low, type, fs, 3.0, q, gainDb);
        designBiquad(atTen, type, fs, 10.0, q, gainDb);
        designBiquad(high, type, fs, 0.7 * fs, q, gainDb);
        designBiquad(atBound, type, fs, 0.49 * fs, q, gainDb);
        EXPECT_TRUE(sameCoefficients(low, atTen)) << "type " << type << " below 10 Hz";
        EXPECT_TRUE(sameCoefficients(high, atBound)) << "type " << type << " above 0.49 fs";
    }

    // A default section passes; a designed one runs in transposed direct form II.
    Biquad pass;
    for (float x : {1.0f, -0.5f, 0.25f})
        EXPECT_EQ(pass.process(x), x);

    Biquad s;
    s.b0 = 0.5f;
    s.b1 = 0.25f;
    s.b2 = 0.125f;
    s.a1 = -0.5f;
    s.a2 = 0.25f;
    // Impulse response by hand: y0 = b0; y1 = b1 - a1·y0; y2 = b2 - a1·y1 - a2·y0.
    EXPECT_FLOAT_EQ(s.process(1.0f), 0.5f);
    // With these numbers y1 is 0.25 + 0.25 = 0.5 and y2 is 0.125 + 0.25 - 0.125 = 0.25.
    EXPECT_FLOAT_EQ(s.process(0.0f), 0.25f + 0.5f * 0.5f);
    EXPECT_FLOAT_EQ(s.process(0.0f), 0.125f + 0.5f * 0.5f - 0.25f * 0.5f);
}

namespace
{
// A failed ASSERT returns from this helper only, so the calling test still restores its flag.
void checkSeriesOverRunsOfAnyLength()
{
    constexpr double fs = 48000.0;
    auto designed = [](int type, double frequency, double gainDb)
    {
        Biquad s;
        designBiquad(s, type, fs, frequency, 0.7, gainDb);
        return s;
    };
    const Biquad designs[4] = {designed(BiquadType::highPass, 250.0, 0.0), designed(BiquadType::lowPass, 5500.0, 0.0),
                               designed(BiquadType::peaking, 2000.0, 4.0), designed(BiquadType::lowPass, 9000.0, 0.0)};
    std::vector<float> left(600), right(600);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = std::sin(0.05f * static_cast<float>(i)) + (i % 7 == 0 ? 0.5f : 0.0f);
        right[i] = std::cos(0.031f * static_cast<float>(i)) - (i % 5 == 0 ? 0.25f : 0.0f);
    }
    // The list is cycled until 600 samples are done: one pass covers 570, and the last run is cut
    // from 33 to 19. The empty run leaves start in place while k still moves on.
    const int runs[] = {1, 2, 3, 0, 4, 1, 33, 5, 2, 512, 7};

    // Each route gets its own copies, because sections carry state from run to run.
    Biquad three[3] = {designs[0], designs[1], designs[2]};
    Biquad threePrepared[3] = {designs[0], designs[1], designs[2]};
    Biquad threeAlone[3] = {designs[0], designs[1], designs[2]};
    const SeriesCoefficients coefficients = seriesCoefficients(designs[0], designs[1], designs[2]);
    // The order is left first, left second, right first, right second. The channels use different
    // designs, so a swap between them would show.
    Biquad pair[4] = {designs[1], designs[3], designs[0], designs[2]};
    Biquad pairAlone[4] = {designs[1], designs[3], designs[0], designs[2]};

    std::vector<float> outThree(left.size()), outPrepared(left.size());
    // The pair routine works in place, so it gets copies and the inputs stay intact for the
    // reference.
    std::vector<float> pairLeft(left), pairRight(right);
    size_t start = 0;
    for (size_t k = 0; start < left.size(); ++k)
    {
        const int n = std::min(runs[k % std::size(runs)], static_cast<int>(left.size() - start));
        processSeriesOfThree(three[0], three[1], three[2], left.data() + start, outThree.data() + start, n);
        processSeriesOfThree(coefficients, threePrepared[0], threePrepared[1], threePrepared[2], left.data() + start,
                             outPrepared.data() + start, n);
        processSeriesOfTwoPair(pair[0], pair[1], pair[2], pair[3], pairLeft.data() + start, pairRight.data() + start,
                               n);
        start += static_cast<size_t>(n);
    }
    for (size_t i = 0; i < left.size(); ++i)
    {
        const float expectedThree = threeAlone[2].process(threeAlone[1].process(threeAlone[0].process(left[i])));
        const float expectedLeft = pairAlone[1].process(pairAlone[0].process(left[i]));
        const float expectedRight = pairAlone[3].process(pairAlone[2].process(right[i]));
        ASSERT_TRUE(sameBits(outThree[i], expectedThree)) << "three in series, sample " << i;
        ASSERT_TRUE(sameBits(outPrepared[i], expectedThree)) << "three in series, prepared, sample " << i;
        ASSERT_TRUE(sameBits(pairLeft[i], expectedLeft)) << "two in series, left, sample " << i;
        ASSERT_TRUE(sameBits(pairRight[i], expectedRight)) << "two in series, right, sample " << i;
    }
}
} // namespace

// The series of sections fill and drain their pipelines within every run: runs shorter than the
// pipeline, empty runs and long ones must all give each section's own bits, states carried on, in
// the AVX builds (where the CPU has AVX) and in the SSE2 ones.
TEST(Biquad, SeriesHelpersGiveEachSectionsOwnBitsOverRunsOfAnyLength)
{
    const bool wideOnThisCpu = biquadSeriesWide;
    for (const bool wide : {true, false})
    {
        // Wide code is never forced on where the flag started off; both passes then run the SSE2
        // builds.
        biquadSeriesWide = wideOnThisCpu && wide;
        SCOPED_TRACE(biquadSeriesWide ? "AVX builds" : "SSE2 builds");
        checkSeriesOverRunsOfAnyLength();
    }
    biquadSeriesWide = wideOnThisCpu;
}

TEST(DelayLine, SizesToAPowerOfTwoAndReadsWholeAndFractionalDelaysAcrossTheWrap)
{
    struct Size
    {
        double seconds, rate;
        int length;
    };
    // The length is seconds times rate plus 4, rounded up to a power of two: 0.03 s at 48000 Hz is
    // 1440 + 4, giving 2048, and 0 s gives 4.
    const std::vector<Size> sizes{{0.2, 44100.0, 16384},  {0.2, 48000.0, 16384},  {0.2, 96000.0, 32768},
                                  {0.03, 48000.0, 2048},  {0.25, 48000.0, 16384}, {2.6, 48000.0, 131072},
                                  {2.6, 44100.0, 131072}, {2.6, 96000.0, 262144}, {0.0, 48000.0, 4}};
    for (const auto& s : sizes)
    {
        DelayLine line;
        line.prepare(s.seconds, s.rate);
        EXPECT_EQ(line.size(), s.length) << s.seconds << " s at " << s.rate;
        EXPECT_EQ(line.writeIndex, 0);
    }

    DelayLine line;
    line.prepare(0.0001, 40000.0); // 4 + 4 samples → 8
    ASSERT_EQ(line.size(), 8);
    for (int i = 1; i <= 11; ++i)
        line.write(static_cast<float>(i)); // a ramp; the write index has wrapped to 3
    EXPECT_EQ(line.writeIndex, 3);

    struct Read
    {
        float delay, expected;
    };
    // The line now holds 4 to 11, so delay d reads 12 - d, delay 1 being the newest sample. Delay
    // 3.25 falls between slot 0 (9) and slot 7 (8), across the wrap, and a cubic must reproduce a
    // ramp exactly.
    const std::vector<Read> reads{{1.0f, 11.0f},  {3.0f, 9.0f}, {4.0f, 8.0f},  {6.0f, 6.0f},
                                  {3.25f, 8.75f}, {4.5f, 7.5f}, {2.75f, 9.25f}};
    for (const auto& r : reads)
    {
        EXPECT_FLOAT_EQ(readCubic(line, r.delay), r.expected) << "cubic at " << r.delay;
        if (r.delay == std::floor(r.delay))
        {
            EXPECT_EQ(line.read(static_cast<int>(r.delay)), r.expected) << "whole at " << r.delay;
        }
    }

    // Whole delays return the stored sample exactly, whatever the neighbours are.
    DelayLine bumpy;
    bumpy.prepare(0.0001, 40000.0);
    const float values[] = {0.3f, -1.7f, 2.9f, 0.01f, -0.4f, 5.5f};
    for (float v : values)
        bumpy.write(v);
    for (int d = 1; d <= 6; ++d)
        EXPECT_EQ(readCubic(bumpy, static_cast<float>(d)), values[6 - d]) << d;
    // The cubic runs half-way from -0.4 (delay 2) to 5.5 (delay 1), with 0.01 as the older
    // neighbour. The newer neighbour is the slot the next write will fill, still 0. The result is
    // about 2.868, where a straight line would give 2.55.
    EXPECT_FLOAT_EQ(
        readCubic(bumpy, 1.5f),
        -0.4f + 0.5f * (0.5f * (5.5f - 0.01f) + 0.5f * ((0.01f - 2.5f * -0.4f + 2.0f * 5.5f - 0.5f * 0.0f) +
                                                        0.5f * (1.5f * (-0.4f - 5.5f) + 0.5f * (0.0f - 0.01f)))));
}
