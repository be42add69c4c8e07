#include "engine/EqChain.h"
#include "engine/FastMath.h"
#include "engine/MultibandUnit.h"
#include "engine/SaturatorUnit.h"
#include "engine/SpaceCompressor.h"

#include "EngineTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// The curve written out with the library tanh.
double exactShape(double u, double drive, double blend, double amount)
{
    const double t = 1.0 / std::tanh(drive);
    const double s = std::tanh(drive * u) * t;
    const double a = std::tanh(drive * (u + 0.25 * u * u)) * t;
    return u + amount * ((a - s) * blend + s - u);
}
} // namespace

TEST(SaturatorUnit, CurvePassesItsPoints)
{
    SaturatorUnit saturator;
    saturator.prepare(48000.0, 4096);
    EXPECT_NEAR(saturator.drive, 1.41254f, 1e-5f);
    const float t = 1.0f / std::tanh(saturator.drive);
    EXPECT_NEAR(t, 1.1261f, 1e-4f);

    struct Point
    {
        float u, blend, amount, expected;
    };
    const std::vector<Point> points{
        {1.0f, 0.5f, 0.5f, 1.0155f},   {0.0f, 0.5f, 0.5f, 0.0f}, {1.0f, 0.0f, 1.0f, 1.0f},
        {-1.0f, 0.5f, 0.5f, -0.9712f}, {0.3f, 0.5f, 0.0f, 0.3f},
    };
    for (const auto& p : points)
    {
        const float y = SaturatorUnit::shape(p.u, saturator.drive, t, p.blend, p.amount);
        EXPECT_NEAR(y, p.expected, 2e-4f) << p.u;
        EXPECT_NEAR(y, exactShape(p.u, saturator.drive, p.blend, p.amount), 1e-5) << p.u;
    }
    EXPECT_EQ(SaturatorUnit::shape(0.0f, saturator.drive, t, 0.5f, 0.5f), 0.0f);

    // Through the oversampler a steady level settles on the curve.
    std::vector<float> steady(4096, 0.5f);
    saturator.process(steady.data(), (int)steady.size());
    EXPECT_NEAR(steady.back(), exactShape(0.5, saturator.drive, 0.5, 0.5), 1e-3);

    saturator.amount = 1e-4f;
    std::vector<float> untouched{0.9f, -0.4f, 0.2f};
    saturator.process(untouched.data(), 3);
    EXPECT_EQ(untouched, (std::vector<float>{0.9f, -0.4f, 0.2f}));
}

namespace
{
// The reduction where the feedback detector's target equals its own reduction, for a steady
// level: r = slope · knee(level − r − threshold).
double settledReduction(double levelDb, double threshold, double knee, double slope)
{
    const auto target = [&](double r)
    {
        const double over = levelDb - r - threshold;
        const double h = knee / 2.0;
        const double shaped = over <= -h ? 0.0 : (over < h ? (over + h) * (over + h) / (2.0 * knee) : over);
        return shaped * slope;
    };
    double lo = 0.0, hi = 200.0;
    for (int i = 0; i < 200; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        (target(mid) > mid ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}
} // namespace

TEST(SpaceCompressor, SettlesOnItsStaticCurve)
{
    SpaceCompressor compressor;
    compressor.prepare(48000.0);
    EXPECT_FLOAT_EQ(compressor.threshold, -32.5f);
    EXPECT_FLOAT_EQ(compressor.ratio, 6.0f);
    EXPECT_FLOAT_EQ(compressor.knee, 9.0f);
    EXPECT_FLOAT_EQ(compressor.attack, timeConstantCoefficient(48000.0, 12.0));
    EXPECT_FLOAT_EQ(compressor.release, timeConstantCoefficient(48000.0, 200.0));
    EXPECT_FLOAT_EQ(compressor.slowRelease, timeConstantCoefficient(48000.0, 600.0));
    EXPECT_EQ(compressor.holdSamples, 240);

    EXPECT_NEAR(settledReduction(-20.0, -32.5, 9.0, 5.0), 10.8, 0.05);

    for (double levelDb : {-60.0, -37.0, -34.0, -30.0, -20.0, -6.0, 0.0})
    {
        SpaceCompressor c;
        c.prepare(48000.0);
        const float level = (float)std::pow(10.0, levelDb / 20.0);
        float l = 0.0f, r = 0.0f;
        float afterHalfSecond = 0.0f;
        for (int i = 0; i < 3 * 48000; ++i)
        {
            l = level;
            r = level;
            c.process(l, r);
            if (i == 24000)
                afterHalfSecond = c.reduction;
        }
        const double expected = settledReduction(levelDb, -32.5, 9.0, 5.0);
        EXPECT_NEAR(c.reduction, expected, 0.05) << levelDb;
        EXPECT_NEAR(afterHalfSecond, expected, 0.1) << levelDb << ": settled within half a second";
        EXPECT_NEAR(enginetest::toDb(l / level), -expected, 0.05) << levelDb;
        EXPECT_EQ(l, r);
    }

    SpaceCompressor silent;
    silent.prepare(48000.0);
    for (int i = 0; i < 1000; ++i)
    {
        float l = 0.0f, r = 1e-10f;
        silent.process(l, r);
        ASSERT_EQ(l, 0.0f);
        ASSERT_EQ(r, 1e-10f) << "silence passes with a gain of exactly 1";
    }
}

// Blocks of any length, eight at a time or narrower, give the bits of one step at a time, over a
// level that swings in and out of compression and runs that end between groups of eight.
TEST(SpaceCompressor, BlocksGiveTheBitsOfOneStepAtATime)
{
    constexpr int length = 24000;
    const enginetest::SwellingPair signal(length, 2.0f);
    SpaceCompressor stepped;
    stepped.prepare(48000.0);
    auto expectedLeft = signal.left, expectedRight = signal.right;
    for (size_t i = 0; i < static_cast<size_t>(length); ++i)
        stepped.process(expectedLeft[i], expectedRight[i]);

    for (const bool wide : {true, false})
    {
        SpaceCompressor blocks;
        blocks.prepare(48000.0);
        blocks.wideVectors = blocks.wideVectors && wide;
        auto gotLeft = signal.left, gotRight = signal.right;
        const int runs[] = {512, 1, 77, 8, 33, 65, 2, 130, 16, 4096, 7};
        for (int start = 0, k = 0; start < length; ++k)
        {
            const int n = std::min(runs[k % static_cast<int>(std::size(runs))], length - start);
            blocks.processBlock(gotLeft.data() + start, gotRight.data() + start, n);
            start += n;
        }
        EXPECT_EQ(gotLeft, expectedLeft) << wide;
        EXPECT_EQ(gotRight, expectedRight) << wide;
        EXPECT_EQ(blocks.reduction, stepped.reduction) << wide;
        EXPECT_EQ(blocks.slowReduction, stepped.slowReduction) << wide;
        EXPECT_EQ(blocks.peak, stepped.peak) << wide;
        EXPECT_EQ(blocks.holdCounter, stepped.holdCounter) << wide;
    }
}

TEST(MultibandUnit, BandsSumBackToTheInputBelowTheirThresholds)
{
    constexpr double fs = 48000.0;
    struct Case
    {
        double frequency, inputDb, expectedDb;
    };
    const std::vector<Case> cases{
        {60.0, -80.0, -80.0},   {300.0, -80.0, -80.0}, {1500.0, -80.0, -80.0},
        {9000.0, -80.0, -80.0}, {15000.0, -3.0, -3.0}, // above 5500 Hz the threshold is 0 dB
    };
    for (const auto& c : cases)
    {
        MultibandUnit unit;
        unit.prepare(fs);
        const double amplitude = std::pow(10.0, c.inputDb / 20.0);
        std::vector<float> x((size_t)fs);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (float)(amplitude * std::sin(2.0 * pi * c.frequency * (double)i / fs));
        unit.process(x.data(), (int)x.size());
        float peak = 0.0f;
        for (size_t i = x.size() / 2; i < x.size(); ++i)
            peak = std::max(peak, std::fabs(x[i]));
        EXPECT_NEAR(enginetest::toDb(peak), c.expectedDb, 0.1) << c.frequency << " Hz at " << c.inputDb << " dB";
    }

    // A loud low tone: its band is reduced, by no more than the 8 dB limit.
    {
        MultibandUnit unit;
        unit.prepare(fs);
        std::vector<float> x((size_t)fs);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (float)(0.1 * std::sin(2.0 * pi * 60.0 * (double)i / fs));
        unit.process(x.data(), (int)x.size());
        float peak = 0.0f;
        for (size_t i = x.size() / 2; i < x.size(); ++i)
            peak = std::max(peak, std::fabs(x[i]));
        const double reductionDb = -20.0 - enginetest::toDb(peak);
        EXPECT_GT(reductionDb, 6.0);
        EXPECT_LT(reductionDb, 8.0);
    }

    // The crossover pairs sum to an allpass: a quiet impulse keeps its energy.
    MultibandUnit unit;
    unit.prepare(fs);
    std::vector<float> impulse((size_t)fs, 0.0f);
    impulse[0] = 1e-5f;
    unit.process(impulse.data(), (int)impulse.size());
    double energy = 0.0;
    for (float v : impulse)
        energy += double(v) * v;
    EXPECT_NEAR(energy / 1e-10, 1.0, 1e-3);
}

TEST(SpaceUnits, OutputStaysFiniteFromEightTo192Kilohertz)
{
    for (double fs : {8000.0, 11025.0, 44100.0, 96000.0, 192000.0})
    {
        SaturatorUnit satLeft, satRight;
        satLeft.prepare(fs, 4096);
        satRight.prepare(fs, 4096);
        MultibandUnit bandsLeft, bandsRight;
        bandsLeft.prepare(fs);
        bandsRight.prepare(fs);
        SpaceCompressor compressor;
        compressor.prepare(fs);
        EqChain eqLeft, eqRight;
        eqLeft.prepare(fs);
        eqRight.prepare(fs);

        enginetest::Noise noise;
        std::vector<float> left(4096), right(4096);
        bool finite = true;
        for (int block = 0; block < (int)(2.0 * fs / 4096) + 1; ++block)
        {
            for (size_t i = 0; i < left.size(); ++i)
            {
                left[i] = noise.next();
                right[i] = 0.5f * noise.next() + 0.5f * (float)std::sin(0.3 * (double)i * (1 + block % 7));
            }
            satLeft.process(left.data(), 4096);
            satRight.process(right.data(), 4096);
            bandsLeft.process(left.data(), 4096);
            bandsRight.process(right.data(), 4096);
            for (size_t i = 0; i < left.size(); ++i)
            {
                compressor.process(left[i], right[i]);
                left[i] = eqLeft.processSample(left[i]);
                right[i] = eqRight.processSample(right[i]);
                finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]) && std::fabs(left[i]) < 100.0f &&
                         std::fabs(right[i]) < 100.0f;
            }
        }
        EXPECT_TRUE(finite) << fs;
    }

    // Switched off until prepared: the equaliser passes the signal untouched.
    EqChain off;
    EXPECT_EQ(off.processSample(0.7f), 0.7f);
}

namespace
{
// A section's magnitude in dB at a frequency, from its transfer function.
double magnitudeDb(const Biquad& section, double frequency, double fs)
{
    const auto z1 = std::polar(1.0, -2.0 * pi * frequency / fs);
    const auto z2 = z1 * z1;
    const auto h = (double(section.b0) + double(section.b1) * z1 + double(section.b2) * z2) /
                   (1.0 + double(section.a1) * z1 + double(section.a2) * z2);
    return 20.0 * std::log10(std::abs(h));
}
} // namespace

TEST(EqChain, EachSectionPeaksAtItsOctaveWithItsGain)
{
    for (double fs : {8000.0, 11025.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        EqChain eq;
        eq.prepare(fs);
        for (size_t i = 0; i < EqChain::numSections; ++i)
        {
            SCOPED_TRACE("section " + std::to_string(i) + " at " + std::to_string(fs) + " Hz");
            // Octaves from 125 Hz up, the top ones held at 0.45 fs where the rate is low.
            const double centre = std::min(0.45 * fs, 125.0 * std::pow(2.0, (double)i));
            const double gain = eq.gainsDb[i];
            EXPECT_NEAR(magnitudeDb(eq.sections[i], centre, fs), gain, 0.01);
            // The centre is the section's extreme: a third of an octave away it is nearer 0 dB.
            EXPECT_LT(std::abs(magnitudeDb(eq.sections[i], centre / 1.26, fs)), std::abs(gain));
            if (centre * 1.26 < 0.49 * fs)
            {
                EXPECT_LT(std::abs(magnitudeDb(eq.sections[i], centre * 1.26, fs)), std::abs(gain));
            }
        }
    }

    // The chain runs every section in turn: a steady tone comes out by the sum of their gains.
    constexpr double fs = 48000.0;
    EqChain eq;
    eq.prepare(fs);
    ASSERT_TRUE(eq.enabled);
    for (double frequency : {125.0, 1000.0, 8000.0})
    {
        double expectedDb = 0.0;
        for (const auto& section : eq.sections)
            expectedDb += magnitudeDb(section, frequency, fs);
        // Power over the second half second, a whole number of periods of each tone.
        double inPower = 0.0, outPower = 0.0;
        for (int n = 0; n < (int)fs; ++n)
        {
            const float x = (float)(0.25 * std::sin(2.0 * pi * frequency * n / fs));
            const float y = eq.processSample(x);
            if (n >= (int)fs / 2)
            {
                inPower += double(x) * x;
                outPower += double(y) * y;
            }
        }
        EXPECT_NEAR(10.0 * std::log10(outPower / inPower), expectedDb, 0.02) << frequency << " Hz";
    }
}

// Both channels at once give, bit for bit, what each chain gives one section at a time: over
// runs of every length from one to well past the pipeline's depth, and long ones, the states
// carried from run to run; and for two chains prepared at different rates, which cannot share
// their coefficients.
TEST(EqChain, ThePairGivesTheBitsOfEachChainAlone)
{
    std::vector<int> runs;
    for (int n = 1; n <= 40; ++n)
        runs.push_back(n);
    for (int n : {127, 128, 129, 512, 3, 1})
        runs.push_back(n);
    int length = 0;
    for (int n : runs)
        length += n;
    const enginetest::SwellingPair signal(length, 1.0f);

    for (const double rightRate : {48000.0, 44100.0})
    {
        SCOPED_TRACE(rightRate);
        EqChain aloneLeft, aloneRight, pairLeft, pairRight;
        aloneLeft.prepare(48000.0);
        pairLeft.prepare(48000.0);
        aloneRight.prepare(rightRate);
        pairRight.prepare(rightRate);
        // A CPU without AVX cannot run the wide pair; a build without it has a narrow one.
        if (EqChain::widePairBuilt() && !pairLeft.wideVectors)
            GTEST_SKIP();

        auto gotLeft = signal.left, gotRight = signal.right;
        int start = 0;
        for (int n : runs)
        {
            EqChain::processPairWide(pairLeft, pairRight, gotLeft.data() + start, gotRight.data() + start, n);
            for (int i = start; i < start + n; ++i)
            {
                const auto k = static_cast<size_t>(i);
                ASSERT_TRUE(sameBits(gotLeft[k], aloneLeft.processSample(signal.left[k])))
                    << "run of " << n << ", left sample " << i - start;
                ASSERT_TRUE(sameBits(gotRight[k], aloneRight.processSample(signal.right[k])))
                    << "run of " << n << ", right sample " << i - start;
            }
            start += n;
        }
    }
}

TEST(MultibandUnit, LowBandDetectorAttacksAndReleasesWithItsTimes)
{
    // A level step in the lowest band (DC passes only it), measured on its detector. The band's
    // crossovers delay the step by a few milliseconds, so each time constant is read between two
    // points of the exponential: from 1 − 1/e to 1 − 1/e² of the step it takes 35 ms on the way
    // up, and from 1/e to 1/e² of the held level 40 ms on the way down, at every rate.
    const float first = std::exp(-1.0f), second = std::exp(-2.0f);
    for (double fs : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(fs);
        MultibandUnit unit;
        unit.prepare(fs);
        const float level = 1e-3f; // far below anything that would change the band's gain
        auto timeBetween = [&](float input, auto reachedFirst, auto reachedSecond)
        {
            int firstAt = -1, secondAt = -1;
            for (int n = 0; n < (int)fs && secondAt < 0; ++n)
            {
                float sample = input;
                unit.process(&sample, 1);
                if (firstAt < 0 && reachedFirst(unit.bands.envelope[0]))
                    firstAt = n;
                if (secondAt < 0 && reachedSecond(unit.bands.envelope[0]))
                    secondAt = n;
            }
            return (secondAt - firstAt) / fs * 1000.0;
        };
        EXPECT_NEAR(timeBetween(
                        level, [&](float e) { return e >= level * (1.0f - first); },
                        [&](float e) { return e >= level * (1.0f - second); }),
                    35.0, 1.0)
            << "attack in ms";

        for (int n = 0; n < (int)fs; ++n) // settle on the step
        {
            float sample = level;
            unit.process(&sample, 1);
        }
        const float held = unit.bands.envelope[0];
        EXPECT_NEAR(timeBetween(
                        0.0f, [&](float e) { return e <= held * first; }, [&](float e) { return e <= held * second; }),
                    40.0, 1.0)
            << "release in ms";
    }
}

TEST(MultibandUnit, EveryBandDetectorAttacksAndReleasesWithItsTimes)
{
    // A level step straight into the four detectors at once: each envelope reaches 1 - 1/e of the
    // step after its attack time and falls to 1/e of the held level after its release time.
    struct Times
    {
        double attackMs, releaseMs;
    };
    const Times times[MultibandUnit::numBands] = {{35.0, 40.0}, {16.03, 25.0}, {5.0, 9.98}, {0.5, 5.0}};
    const float level = 1e-3f; // below every threshold: the gains stay put
    const float slope[MultibandUnit::numBands] = {};
    for (double fs : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(fs);
        MultibandUnit unit;
        unit.prepare(fs);
        const auto samplesUntil = [&](float input, auto reached)
        {
            std::array<int, MultibandUnit::numBands> at;
            at.fill(-1);
            const float band[MultibandUnit::numBands] = {input, input, input, input};
            float gain[MultibandUnit::numBands];
            for (int n = 1; n <= (int)fs; ++n)
            {
                unit.stepDetectors(band, slope, gain);
                for (size_t k = 0; k < at.size(); ++k)
                    if (at[k] < 0 && reached(unit.bands.envelope[k]))
                        at[k] = n;
            }
            return at;
        };
        const auto up = samplesUntil(level, [&](float e) { return e >= level * (1.0f - std::exp(-1.0f)); });
        const float held = unit.bands.envelope[0];
        ASSERT_NEAR(held, level, level * 1e-3f);
        const auto down = samplesUntil(0.0f, [&](float e) { return e <= held * std::exp(-1.0f); });
        const double sampleMs = 1000.0 / fs;
        for (size_t k = 0; k < MultibandUnit::numBands; ++k)
        {
            EXPECT_NEAR(up[k] * sampleMs, times[k].attackMs, 1.5 * sampleMs) << "attack of band " << k;
            EXPECT_NEAR(down[k] * sampleMs, times[k].releaseMs, 1.5 * sampleMs) << "release of band " << k;
        }
    }
}

TEST(MultibandUnit, EachBandActsOnlyAboveItsThreshold)
{
    // A steady tone inside one band: just below the band's threshold it is left alone, well
    // above it the band is held down by the 8 dB limit.
    struct Band
    {
        int index;
        double frequency, thresholdDb;
    };
    const std::vector<Band> bands{{0, 40.0, -60.7}, {1, 300.0, -12.5}, {2, 2000.0, -24.7}, {3, 12000.0, 0.0}};
    constexpr double fs = 48000.0;
    for (const auto& band : bands)
        for (const double offsetDb : {-1.0, 20.0})
        {
            SCOPED_TRACE("band " + std::to_string(band.index) + ", " + std::to_string(offsetDb) + " dB");
            MultibandUnit unit;
            unit.prepare(fs);
            const double amplitude = std::pow(10.0, (band.thresholdDb + offsetDb) / 20.0);
            std::vector<float> x((size_t)fs);
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = (float)(amplitude * std::sin(2.0 * pi * band.frequency * (double)i / fs));
            unit.process(x.data(), (int)x.size());
            const float reduction = unit.bands.reduction[(size_t)band.index];
            if (offsetDb < 0.0)
            {
                EXPECT_EQ(reduction, 0.0f);
            }
            else
            {
                EXPECT_NEAR(reduction, 8.0f, 1e-3f);
            }
        }
}
