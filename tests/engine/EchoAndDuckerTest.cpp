/*
 * Drives the echo and the ducker with impulses, silence, steady levels and noise, and judges them
 * by when sound comes out, how loud it is and what their smoothed state has become. The echo
 * timing tests prepare the unit, choose its settings, run silence until the smoothing has settled,
 * then send an impulse and look for the index of the echo. The ducker tests compare envelope and
 * gain with closed-form values, and at the end the shared block path with the one-by-one path.
 */
#include "engine/Ducker.h"
#include "engine/EchoUnit.h"
#include "engine/FastMath.h"

#include "EngineTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
struct EchoRun
{
    std::vector<float> left, right;
};

// An echo with no ducking, settled on its delay and width targets.
void settle(EchoUnit& echo)
{
    // The depth stays 0 on this echo after the call, so the impulse that follows is not ducked
    // either.
    echo.ducker.depth = 0.0f;
    float l, r;
    for (int i = 0; i < 96000; ++i)
        echo.processSample(0.0f, 1.0f, l, r);
}

// The impulse sits at index 0, so the index of the first output is the delay in samples. The echo
// is not reset here: it must already be settled, or the reading would catch a gliding delay.
EchoRun runImpulse(EchoUnit& echo, int samples)
{
    EchoRun out;
    out.left.resize((size_t)samples);
    out.right.resize((size_t)samples);
    for (int i = 0; i < samples; ++i)
        echo.processSample(i == 0 ? 1.0f : 0.0f, 1.0f, out.left[(size_t)i], out.right[(size_t)i]);
    return out;
}

int firstNonZero(const std::vector<float>& v)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f)
            return (int)i;
    return -1;
}

double energy(const std::vector<float>& v, int from, int count)
{
    double sum = 0.0;
    for (int i = from; i < from + count; ++i)
        sum += double(v[(size_t)i]) * v[(size_t)i];
    return sum;
}
} // namespace

TEST(EchoUnit, EchoArrivesOnTheBeat)
{
    struct Case
    {
        float choice;
        double tempo, rate;
        int expected;
    };
    // The expected count is the note's length in quarter notes times 60 / tempo times the rate: a
    // dotted 1/8 at 150 bpm is 0.75 * 0.4 s = 0.3 s, or 14,400 samples at 48 kHz.
    const std::vector<Case> cases{
        {3.0f, 120.0, 48000.0, 24000}, // 1/4
        {1.0f, 120.0, 48000.0, 12000}, // 1/8
        {2.0f, 150.0, 48000.0, 14400}, // 1/8 dotted
        {4.0f, 90.0, 44100.0, 44100},  // 1/4 dotted
        {5.0f, 60.0, 48000.0, 96000},  // 1/2
        {8.0f, 100.0, 48000.0, 4800},  // 1/16 triplet
        {6.9f, 120.0, 96000.0, 16000}, // 1/8 triplet (integer part of the choice)
        {12.0f, 100.0, 48000.0, 4800}, // beyond the list: the last choice
        {0.0f, 30.0, 48000.0, 18000},  // 1/16 at 30 bpm counts as 40 bpm
    };
    for (const auto& c : cases)
    {
        EchoUnit echo;
        echo.prepare(c.rate);
        echo.feedback = 0.0f;
        echo.setTime(c.choice, c.tempo, c.rate);
        EXPECT_EQ(echo.delayTarget, (float)c.expected) << c.choice << " at " << c.tempo;
        settle(echo);
        const auto out = runImpulse(echo, c.expected + 10);
        EXPECT_EQ(firstNonZero(out.left), c.expected) << c.choice << " at " << c.tempo;
        EXPECT_EQ(firstNonZero(out.right), c.expected) << c.choice << " at " << c.tempo;
    }

    EchoUnit bounded;
    bounded.prepare(96000.0);
    // Counted as 40 bpm, a half note is 3 s, or 288,000 samples, more than the line takes, so the
    // target stops at 262,135.
    bounded.setTime(5.0f, 30.0, 96000.0);
    EXPECT_EQ(bounded.delayTarget, 262135.0f) << "1/2 at 30 bpm and 96 kHz is held inside the line";
    // The rate passed here decides the target, not the prepared one: 0.025 s is 200 samples at 8
    // kHz but 50 at 2 kHz, which the lower limit lifts to 64.
    bounded.setTime(8.0f, 400.0, 8000.0);
    EXPECT_EQ(bounded.delayTarget, 200.0f);
    bounded.setTime(8.0f, 400.0, 2000.0);
    EXPECT_EQ(bounded.delayTarget, 64.0f) << "never shorter than 64 samples";
}

TEST(EchoUnit, FirstTargetAfterPreparationIsTakenAtOnceLaterOnesGlide)
{
    EchoUnit echo;
    echo.prepare(48000.0);
    // The width is set before setTime because the first setTime after a preparation or reset also
    // brings the smoothed width onto its target.
    echo.width = 1.0f;
    echo.setTime(3.0f, 120.0, 48000.0);
    EXPECT_EQ(echo.delaySmoothed, 24000.0f);
    EXPECT_EQ(echo.widthSmoothed, 1.0f);

    echo.setTime(1.0f, 120.0, 48000.0);
    echo.width = 0.5f;
    float l, r;
    echo.processSample(0.0f, 1.0f, l, r);
    EXPECT_GT(echo.delaySmoothed, 23000.0f) << "a later change glides";
    EXPECT_GT(echo.widthSmoothed, 0.95f);

    echo.reset();
    echo.setTime(1.0f, 120.0, 48000.0);
    EXPECT_EQ(echo.delaySmoothed, 12000.0f) << "a reset starts on the target again";
    EXPECT_EQ(echo.widthSmoothed, 0.5f);
}

TEST(EchoUnit, LevelFallsWithMoreRepeats)
{
    // Against the level at 30 % repeats, where the rule's factor is 1, so the product's trim
    // drops out of every ratio.
    const float reference = EchoUnit::levelFor(1.0f, 0.3f, true);
    ASSERT_GT(reference, 0.0f);

    float previous = EchoUnit::levelFor(1.0f, 0.0f, true);
    for (int step = 1; step <= 100; ++step)
    {
        const float feedback = 0.01f * static_cast<float>(step);
        const float level = EchoUnit::levelFor(1.0f, feedback, true);
        EXPECT_LE(level, previous) << feedback;
        // Only below 0.92 must the level fall strictly; further up it meets the lower bound, where
        // neighbouring steps are equal.
        if (feedback < 0.92f)
        {
            EXPECT_LT(level, previous) << feedback << ": more repeats, a quieter first echo";
        }
        previous = level;
    }

    // The two ends: no repeats lifts the first echo by sqrt(1 / 0.91); from about 92.4 % on it
    // rests on the lower bound, 0.4 of the reference.
    EXPECT_NEAR(EchoUnit::levelFor(1.0f, 0.0f, true) / reference, std::sqrt(1.0 / 0.91), 1e-5);
    EXPECT_EQ(EchoUnit::levelFor(1.0f, -0.5f, true), EchoUnit::levelFor(1.0f, 0.0f, true));
    // The expected ratios fit sqrt((1 - f²) / 0.91), where 0.91 is 1 - 0.3²: at 0.92 that is
    // 0.411, just above the bound, and at 0.93 it is 0.385, held at 0.4.
    EXPECT_GT(EchoUnit::levelFor(1.0f, 0.92f, true) / reference, 0.4f + 1e-3f);
    for (float feedback : {0.93f, 0.95f, 1.0f})
        EXPECT_NEAR(EchoUnit::levelFor(1.0f, feedback, true) / reference, 0.4, 1e-6) << feedback;

    EXPECT_NEAR(EchoUnit::levelFor(0.25f, 0.6f, true), 0.25f * EchoUnit::levelFor(1.0f, 0.6f, true), 1e-7f)
        << "in proportion to the mix";
    EXPECT_EQ(EchoUnit::levelFor(0.22f, 0.3f, false), 0.0f) << "switched off";
}

TEST(EchoUnit, RepeatsPingPongAndWidthOffsetsTheSides)
{
    constexpr int d = 12000;
    EchoUnit pingPong;
    pingPong.prepare(48000.0);
    pingPong.setTime(1.0f, 120.0, 48000.0);
    // Full spread puts the first echo on the left only and sends the repeats across, so they land
    // left at d, right at 2d and left at 3d.
    pingPong.spread = 1.0f;
    pingPong.feedback = 0.5f;
    settle(pingPong);
    const auto out = runImpulse(pingPong, 4 * d);

    EXPECT_EQ(firstNonZero(out.left), d);
    EXPECT_EQ(firstNonZero(out.right), 2 * d) << "the first repeat crosses to the right";
    const int window = 2000;
    EXPECT_GT(energy(out.left, d, window), 0.0);
    // 40 dB is an energy ratio of 10,000. The 2000-sample window is far shorter than the 12,000
    // samples between echoes, so neighbouring repeats start outside it.
    EXPECT_GT(10.0 * std::log10(energy(out.right, 2 * d, window) / energy(out.left, 2 * d, window)), 40.0);
    EXPECT_GT(10.0 * std::log10(energy(out.left, 3 * d, window) / energy(out.right, 3 * d, window)), 40.0);

    EchoUnit wide;
    wide.prepare(48000.0);
    wide.setTime(3.0f, 120.0, 48000.0);
    wide.spread = 0.0f;
    wide.feedback = 0.0f;
    wide.width = 1.0f;
    settle(wide);
    const auto spreadOut = runImpulse(wide, 26000);
    EXPECT_EQ(firstNonZero(spreadOut.left), 24480) << "left at 1.02 of the time";
    EXPECT_EQ(firstNonZero(spreadOut.right), 23520) << "right at 0.98 of the time";

    wide.width = 0.0f;
    settle(wide);
    EXPECT_EQ(wide.widthSmoothed, 0.0f) << "the offset decays and snaps to zero";
}

TEST(EchoUnit, FeedbackOfOneStaysBounded)
{
    EchoUnit echo;
    echo.prepare(48000.0);
    // A 1/16 at 180 bpm is 4000 samples, so 30 s holds about 360 trips round the loop, enough for
    // a gain above 1 to show.
    echo.setTime(0.0f, 180.0, 48000.0);
    echo.feedback = 1.0f;
    echo.width = 0.3f;
    echo.ducker.depth = 0.0f;

    enginetest::Noise noise;
    float firstHalfPeak = 0.0f, secondHalfPeak = 0.0f;
    bool finite = true;
    const int samples = 30 * 48000;
    for (int i = 0; i < samples; ++i)
    {
        float l, r;
        echo.processSample(noise.next(), 1.0f, l, r);
        // Tracked apart from the peaks because a NaN compares false with numbers and could leave
        // them untouched.
        finite = finite && std::isfinite(l) && std::isfinite(r);
        float& peak = i < samples / 2 ? firstHalfPeak : secondHalfPeak;
        peak = std::max({peak, std::fabs(l), std::fabs(r)});
    }
    EXPECT_TRUE(finite);
    EXPECT_LT(secondHalfPeak, 2.0f * firstHalfPeak) << "no build-up over time";
    EXPECT_LT(secondHalfPeak, 200.0f);
}

TEST(Ducker, FollowsWithItsAttackAndReleaseTimes)
{
    constexpr double fs = 48000.0;
    Ducker ducker;
    ducker.prepare(fs);
    // 240 samples are one attack time constant, after which a one-pole follower stands at 1 - 1/e,
    // about 0.632.
    for (int i = 0; i < (int)(0.005 * fs); ++i)
        ducker.process(1.0f);
    EXPECT_NEAR(ducker.envelope, 1.0 - std::exp(-1.0), 0.005) << "5 ms attack";

    for (int i = 0; i < (int)fs; ++i)
        ducker.process(1.0f);
    const float held = ducker.envelope;
    // 13,440 samples are one release time constant. Dividing by the held value takes out how close
    // the envelope had come to 1; what is left is 1/e, about 0.368.
    for (int i = 0; i < (int)(0.28 * fs); ++i)
        ducker.process(0.0f);
    EXPECT_NEAR(ducker.envelope / held, std::exp(-1.0), 0.005) << "280 ms release";
}

TEST(Ducker, SteadyVoiceGivesItsGain)
{
    struct Case
    {
        float voiceDb, threshold, depth, expectedReductionDb;
    };
    // The reduction is 0.8 dB for each dB over the threshold, limited by the depth: 18 dB over
    // asks for 14.4 and gets 12, 4 dB over gives 3.2, and below the threshold it is 0.
    const std::vector<Case> cases{
        {-20.0f, -38.0f, 12.0f, 12.0f}, // 14.4 dB asked, held at the depth
        {-34.0f, -38.0f, 12.0f, 3.2f},  {-20.0f, -30.0f, 24.0f, 8.0f},
        {-50.0f, -38.0f, 12.0f, 0.0f},  {-10.0f, -38.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        Ducker ducker;
        ducker.prepare(48000.0);
        ducker.threshold = c.threshold;
        ducker.depth = c.depth;
        const float level = std::pow(10.0f, c.voiceDb / 20.0f);
        // Alternating signs keep the magnitude constant, so the envelope settles without ripple.
        for (int i = 0; i < 48000; ++i)
            ducker.process(i % 2 == 0 ? level : -level);
        EXPECT_NEAR(ducker.gain, std::pow(10.0f, -c.expectedReductionDb / 20.0f), 1e-3f) << c.voiceDb;
    }
}

TEST(Ducker, HoldKeepsTheEnvelopeAfterTheVoiceStops)
{
    Ducker ducker;
    ducker.prepare(48000.0);
    ducker.threshold = -38.0f;
    ducker.holdSamples = 4800;
    for (int i = 0; i < 48000; ++i)
        ducker.process(0.5f);
    const float voiced = ducker.envelope;
    const float voicedGain = ducker.gain;

    for (int i = 0; i < 4800; ++i)
        ducker.process(0.0f);
    EXPECT_EQ(ducker.envelope, voiced);
    EXPECT_EQ(ducker.gain, voicedGain);
    ducker.process(0.0f);
    EXPECT_LT(ducker.envelope, voiced) << "the release starts once the hold has run out";

    Ducker noHold;
    noHold.prepare(48000.0);
    for (int i = 0; i < 48000; ++i)
        noHold.process(0.5f);
    const float before = noHold.envelope;
    noHold.process(0.0f);
    EXPECT_LT(noHold.envelope, before);
    EXPECT_EQ(noHold.thresholdGain, 0.0316f) << "without hold the cached threshold is never updated";
}

// Duckers that follow one input together give, each, the gains it gives alone, bit for bit:
// five of them (two groups), with and without a hold, over phrases and gaps.
TEST(Ducker, TogetherEachGivesItsOwnGains)
{
    constexpr int length = 9000;
    enginetest::Noise noise;
    std::vector<float> input(length);
    // Two stretches of 700 samples are loud, then one is 400 times quieter, so the envelopes both
    // rise and fall during the run.
    for (int i = 0; i < length; ++i)
        input[(size_t)i] = ((i / 700) % 3 == 2 ? 0.001f : 0.4f) * noise.next();

    auto makeDuckers = []
    {
        std::vector<Ducker> duckers(5);
        for (size_t d = 0; d < duckers.size(); ++d)
        {
            duckers[d].prepare(48000.0);
            duckers[d].depth = 6.0f + 4.0f * (float)d;
            duckers[d].threshold = -38.0f + 3.0f * (float)d;
            // Holds of 300, 900 and 1500 samples alternate with none: the first is shorter than a
            // 700-sample gap, the other two are longer.
            duckers[d].holdSamples = d % 2 == 0 ? 300 * (int)(d + 1) : 0;
        }
        return duckers;
    };
    auto alone = makeDuckers();
    auto together = makeDuckers();
    std::vector<std::vector<float>> expected(5, std::vector<float>(length)), got = expected;
    const int runs[] = {512, 1, 333, 4096};
    for (int start = 0, k = 0; start < length; ++k)
    {
        // Uneven runs, cut at 512, 513, 846 and 4942 in the first round, check that state carries
        // over from one call to the next, even across a run of a single sample.
        const int n = std::min(runs[k % 4], length - start);
        Ducker* group[5];
        float* rows[5];
        for (size_t d = 0; d < 5; ++d)
        {
            alone[d].processBlock(input.data() + start, expected[d].data() + start, n);
            group[d] = &together[d];
            rows[d] = got[d].data() + start;
        }
        Ducker::processShared(group, 5, input.data() + start, rows, n);
        start += n;
    }
    for (size_t d = 0; d < 5; ++d)
    {
        EXPECT_EQ(0, std::memcmp(got[d].data(), expected[d].data(), sizeof(float) * length)) << d;
        // Equal output is not enough: a hold counter that differed might change the gain only in a
        // later run.
        EXPECT_EQ(together[d].envelope, alone[d].envelope) << d;
        EXPECT_EQ(together[d].holdCounter, alone[d].holdCounter) << d;
    }
}
