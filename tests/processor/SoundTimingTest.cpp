// When the echo and the reverb arrive: the echo through the host's tempo, the reverb after its
// pre-delay, and how far its tail has fallen 10 s after the input stopped.

#include "SoundTestSupport.h"

using namespace soundtest;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// Only the echo, one repeat, undimmed: its first sample above the noise floor after an impulse.
int echoArrival(const char* division, double firstBpm, double laterBpm)
{
    Rig rig;
    rig.allModulesOff();
    rig.set("dly_on", 1.0f);
    rig.set("dly_fb", 0.0f);
    rig.set("dly_duck", 0.0f);
    auto* time = rig.processor.getParameterState()->getParameter("dly_time");
    time->setValueNotifyingHost(time->getValueForText(division));
    rig.prepare(rate, block);

    // Long enough for the echo's delay glide to settle on the new tempo before the impulse.
    const int tempoChange = static_cast<int>(rate * 1.5);
    const int impulseAt = static_cast<int>(rate * 3.0);
    auto input = silence(impulseAt + static_cast<int>(rate * 2.0));
    input.setSample(0, impulseAt, 1.0f);
    input.setSample(1, impulseAt, 1.0f);
    rig.head.bpm = firstBpm;
    const auto output = rig.render(input, block,
                                   [&](int start)
                                   {
                                       if (start >= tempoChange)
                                           rig.head.bpm = laterBpm;
                                   });
    const int arrival = firstAbove(output, impulseAt + 1, 1.0e-4f);
    return arrival < 0 ? -1 : arrival - impulseAt;
}

// Only the main reverb, without movement, so its lines do not wander: the first sample it
// gives after an impulse.
int reverbOnset(float preDelayMs)
{
    Rig rig;
    rig.allModulesOff();
    rig.set("rev_on", 1.0f);
    for (const char* layer : {"rev_l1", "rev_l2", "rev_l3", "rev_l4"})
        rig.set(layer, 0.0f);
    rig.set("rev_mod", 0.0f);
    rig.set("rev_pre", preDelayMs);
    rig.prepare(rate, block);

    const int impulseAt = 10 * block;
    auto input = silence(impulseAt + static_cast<int>(rate * 0.5));
    input.setSample(0, impulseAt, 1.0f);
    input.setSample(1, impulseAt, 1.0f);
    const auto output = rig.render(input, block);
    EXPECT_EQ(firstAbove(output, 0, 0.0f), impulseAt) << "nothing before the impulse";
    const int onset = firstAbove(output, impulseAt + 1, 0.0f);
    return onset < 0 ? -1 : onset - impulseAt;
}
} // namespace

TEST(SoundTiming, EchoFollowsTheHostTempoAndRefusesTemposOutOfRange)
{
    struct EchoCase
    {
        const char* division;
        double firstBpm, laterBpm;
        int samples;
    };
    const EchoCase cases[] = {
        {"1/4", 120.0, 120.0, 24000}, {"1/16 triplet", 120.0, 120.0, 4000},
        {"1/4", 150.0, 150.0, 19200}, {"1/4", 100.0, 400.0, 28800}, // 400 bpm is refused: the tempo stays at 100
        {"1/4", 100.0, 20.0, 28800},                                // and so is 20 bpm
        {"1/4", 100.0, 0.0, 28800},   {"1/4", 100.0, 300.0, 9600},
    };
    for (const auto& echoCase : cases)
    {
        SCOPED_TRACE(juce::String(echoCase.division) + " at " + juce::String(echoCase.firstBpm) + " then " +
                     juce::String(echoCase.laterBpm) + " bpm");
        EXPECT_EQ(echoArrival(echoCase.division, echoCase.firstBpm, echoCase.laterBpm), echoCase.samples);
    }
}

TEST(SoundTiming, ReverbStartsAfterItsPreDelayAndMoreDelayMovesItExactly)
{
    const int at10 = reverbOnset(10.0f);
    const int at110 = reverbOnset(110.0f);
    EXPECT_GE(at10, static_cast<int>(std::lround(0.010 * rate)));
    EXPECT_EQ(at110 - at10, static_cast<int>(std::lround(0.100 * rate)));
}

TEST(SoundTiming, TailFallsBelowMinus100dBFSTenSecondsAfterABurst)
{
    Rig rig;
    rig.prepare(rate, block);
    const int burst = static_cast<int>(rate * 0.5);
    auto input = noise(burst + static_cast<int>(rate * 11.0), 0.5f);
    for (int channel = 0; channel < 2; ++channel)
        input.clear(channel, burst, input.getNumSamples() - burst);
    const auto output = rig.render(input, block);

    const int tenSecondsLater = burst + static_cast<int>(rate * 10.0);
    const int rest = output.getNumSamples() - tenSecondsLater;
    EXPECT_LT(output.getMagnitude(0, tenSecondsLater, rest), 1.0e-5f);
    EXPECT_LT(output.getMagnitude(1, tenSecondsLater, rest), 1.0e-5f);
    EXPECT_GT(output.getMagnitude(0, burst, static_cast<int>(rate)), 1.0e-3f) << "there was a tail";
}
