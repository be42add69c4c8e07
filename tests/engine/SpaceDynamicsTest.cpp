#include "engine/EqChain.h"
#include "engine/FastMath.h"
#include "engine/MultibandUnit.h"
#include "engine/SaturatorUnit.h"
#include "engine/SpaceCompressor.h"

#include "EngineTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

    // The equaliser keeps its top section below the bound at low rates.
    EqChain eq;
    eq.prepare(32000.0);
    EXPECT_TRUE(eq.enabled);
    Biquad expectedTop;
    designBiquad(expectedTop, BiquadType::peaking, 32000.0, 14400.0, 1.0, -0.62);
    EXPECT_EQ(eq.sections[7].b0, expectedTop.b0) << "16 kHz is placed at 0.45 fs";
    EXPECT_EQ(eq.sections[7].a1, expectedTop.a1);
    EXPECT_FLOAT_EQ(eq.gainsDb[6], -3.71f);

    EqChain off;
    EXPECT_EQ(off.processSample(0.7f), 0.7f);
}

TEST(EqChain, EverySectionIsDesignedFromTheExactTableValues)
{
    struct Band
    {
        double frequency, gainDb;
    };
    const std::vector<Band> table{{125.0, -0.23}, {250.0, 0.07},  {500.0, 0.63},   {1000.0, 1.28},
                                  {2000.0, 1.87}, {4000.0, 0.70}, {8000.0, -3.71}, {16000.0, -0.62}};

    for (double fs : {8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0})
    {
        EqChain eq;
        eq.prepare(fs);
        for (size_t i = 0; i < table.size(); ++i)
        {
            Biquad expected;
            designBiquad(expected, BiquadType::peaking, fs, std::min(0.45 * fs, table[i].frequency), 1.0,
                         table[i].gainDb);
            const Biquad& actual = eq.sections[i];
            const bool same = actual.b0 == expected.b0 && actual.b1 == expected.b1 && actual.b2 == expected.b2 &&
                              actual.a1 == expected.a1 && actual.a2 == expected.a2;
            EXPECT_TRUE(same) << "section " << i << " at " << fs << " Hz";
        }
    }
}

TEST(MultibandUnit, DetectorTimesComeFromTheExactMilliseconds)
{
    struct Band
    {
        float threshold;
        double attackMs, releaseMs;
    };
    const std::vector<Band> table{{-60.7f, 35.0, 40.0}, {-12.5f, 16.03, 25.0}, {-24.7f, 5.0, 9.98}, {0.0f, 0.5, 5.0}};

    for (double fs : {40000.0, 44100.0, 48000.0, 82800.0, 96000.0})
    {
        MultibandUnit unit;
        unit.prepare(fs);
        for (size_t k = 0; k < table.size(); ++k)
        {
            EXPECT_EQ(unit.bands.threshold[k], table[k].threshold) << k;
            EXPECT_EQ(unit.bands.attack[k], timeConstantCoefficient(fs, table[k].attackMs)) << k << " at " << fs;
            EXPECT_EQ(unit.bands.release[k], timeConstantCoefficient(fs, table[k].releaseMs)) << k << " at " << fs;
            EXPECT_EQ(unit.bands.maxReduction[k], 8.0f);
            EXPECT_EQ(unit.bands.makeup[k], 0.0f);
            EXPECT_EQ(unit.bands.ratio[k], 3.0f);
        }
    }
}
