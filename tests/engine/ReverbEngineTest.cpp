/*
 * Feeds a reverb an impulse or noise one sample at a time and checks when its output starts, how
 * fast it decays, that it stays bounded and how alike its two sides are. Each case prepares its
 * engine at 48 kHz, then sets the parameters, then sends samples. Three cases collect the output
 * through a shared helper and measure it afterwards; the minute-long one keeps only running
 * results. The engine carries its tail from sample to sample, so no case reuses another's.
 */
#include "engine/ReverbEngine.h"

#include "EngineTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct StereoRun
{
    std::vector<float> left, right;
};

// Calls input once per sample with rising indices from 0, so a stateful source such as noise
// advances in step with the engine.
template <typename Input> StereoRun run(ReverbEngine& engine, int samples, Input input)
{
    StereoRun out;
    out.left.resize((size_t)samples);
    out.right.resize((size_t)samples);
    for (int i = 0; i < samples; ++i)
        engine.processSample(input(i), out.left[(size_t)i], out.right[(size_t)i]);
    return out;
}

// Compares with exact zero, so even the faintest output counts; a silent run gives -1.
int firstNonZero(const std::vector<float>& v)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f)
            return (int)i;
    return -1;
}

// Sums both channels over from up to but not including to; the caller keeps the range inside the
// run.
double energy(const StereoRun& r, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += double(r.left[(size_t)i]) * r.left[(size_t)i] + double(r.right[(size_t)i]) * r.right[(size_t)i];
    return sum;
}

const auto impulse = [](int i) { return i == 0 ? 1.0f : 0.0f; };
} // namespace

TEST(ReverbEngine, FirstOutputArrivesAfterThePreDelayPlusTheShortestTappedLine)
{
    ReverbEngine engine;
    engine.prepare(48000.0);
    engine.setParameters({1.8f, 1.0f, 9000.0f, 10.0f, 150.0f, 0.0f});

    EXPECT_EQ(engine.preSamples, 480);
    EXPECT_FLOAT_EQ(engine.delaySamples[0], 48000.0f * 0.0297f + 2.0f);
    for (const auto& line : engine.lines)
        EXPECT_EQ(line.size(), 16384);

    // 4000 samples leave room for the later arrival, at index 479 + 1781 = 2260.
    const auto out = run(engine, 4000, impulse);

    // 10 ms pre-delay = 480 → the filtered input leaves the pre-delay 479 samples late. The left
    // taps' shortest line is line 0 (29.7 ms = 1425.6 samples), the right taps' is line 1
    // (37.1 ms = 1780.8 samples); the cubic read reaches one sample before the whole delay.
    EXPECT_EQ(firstNonZero(out.left), 479 + 1426);
    EXPECT_EQ(firstNonZero(out.right), 479 + 1781);
}

TEST(ReverbEngine, EnergyDecaysAtLeastAsFastAsTheSetTime)
{
    constexpr double fs = 48000.0;
    for (float time : {0.8f, 2.0f})
    {
        ReverbEngine engine;
        engine.prepare(fs);
        engine.setParameters({time, 1.0f, 16000.0f, 0.0f, 100.0f, 0.0f});
        enginetest::Noise noise;
        const int burst = (int)(0.05 * fs);
        const auto out = run(engine, (int)(1.6 * time * fs), [&](int i) { return i < burst ? noise.next() : 0.0f; });

        const int window = (int)(0.05 * fs);
        // For 0.8 s the windows start at samples 11520 and 30720, well after the 2400-sample burst
        // and inside the 61440 rendered.
        const int early = (int)(0.3 * time * fs);
        const int late = early + (int)(0.5 * time * fs);
        const double dropDb = 10.0 * std::log10(energy(out, early, early + window) / energy(out, late, late + window));

        // Half the decay time must cost at least 30 dB (the loops alone give exactly that, damping
        // and the low cut only add); it must still ring, not vanish.
        EXPECT_GT(dropDb, 28.0) << time;
        EXPECT_LT(dropDb, 50.0) << time;
    }
}

TEST(ReverbEngine, StaysFiniteOverAMinuteOfFullScaleNoise)
{
    constexpr double fs = 48000.0;
    ReverbEngine engine;
    engine.prepare(fs);
    engine.setParameters({8.0f, 1.6f, 16000.0f, 150.0f, 20.0f, 1.0f, true});

    enginetest::Noise noise;
    float peak = 0.0f;
    bool finite = true;
    for (int i = 0; i < (int)(60 * fs); ++i)
    {
        float l, r;
        engine.processSample(noise.next(), l, r);
        // Kept apart from the peak because a NaN compares false and std::max would pass over it.
        finite = finite && std::isfinite(l) && std::isfinite(r);
        peak = std::max({peak, std::fabs(l), std::fabs(r)});
    }
    EXPECT_TRUE(finite);
    EXPECT_LT(peak, 20.0f);
}

TEST(ReverbEngine, MonoInputGivesDecorrelatedStereo)
{
    constexpr double fs = 48000.0;
    ReverbEngine engine;
    engine.prepare(fs);
    engine.setParameters({1.8f, 1.0f, 9000.0f, 0.0f, 150.0f, 0.4f});

    enginetest::Noise noise;
    const auto out = run(engine, (int)(6 * fs), [&](int) { return noise.next(); });

    double lr = 0.0, ll = 0.0, rr = 0.0;
    // Skips the first second, while the reverb builds up, and measures the remaining five.
    for (size_t i = (size_t)fs; i < out.left.size(); ++i)
    {
        lr += double(out.left[i]) * out.right[i];
        ll += double(out.left[i]) * out.left[i];
        rr += double(out.right[i]) * out.right[i];
    }
    const double correlation = lr / std::sqrt(ll * rr);
    // The absolute value also rejects a side that is merely the other inverted.
    EXPECT_LT(std::fabs(correlation), 0.3);
    EXPECT_GT(ll, 0.0);
    EXPECT_NEAR(10.0 * std::log10(ll / rr), 0.0, 3.0) << "both sides carry the reverb";
}
