// The sound as a VST3 host hears it: levels, bypass, the echo on the host's tempo and the tail.

#include "integration/HostedSession.h"

#include <cmath>
#include <cstdint>

namespace
{
constexpr double rate = integration::testRate;
constexpr float zeroDbGain = 0.99999976f;          // the engine's 0 dB is this close to 1
// At 48 kHz this is 2400 samples, which the level comparison skips at the start of each channel.
const int settled = static_cast<int>(rate * 0.05); // every ramp of the chain is over by then

// The seed is fixed, so every run gets the same signal, and the state runs on from the first
// channel into the second, so the two sides differ.
juce::AudioBuffer<float> noise(int samples, float level)
{
    juce::AudioBuffer<float> buffer(2, samples);
    std::uint32_t state = 4242u;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < samples; ++i)
        {
            // Unsigned arithmetic wraps, which the generator relies on. The top 24 bits fit a
            // float exactly and map to -1 up to just below 1: 12582912 / 8388608 - 1 = 0.5, which
            // a level of 0.5 turns into 0.25.
            state = state * 1664525u + 1013904223u;
            buffer.setSample(channel, i, level * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f));
        }
    return buffer;
}

juce::AudioBuffer<float> impulse(int samples, int at)
{
    juce::AudioBuffer<float> buffer(2, samples);
    buffer.clear();
    buffer.setSample(0, at, 1.0f);
    buffer.setSample(1, at, 1.0f);
    return buffer;
}

// Opens a session and sets plain values by parameter id, in the order given. A session that did
// not open comes back as null for the caller to assert on. A refused value is only recorded as a
// failure, since GoogleTest's fatal checks cannot be used in a function that returns a value.
std::unique_ptr<korvanehost::HostSession> hosted(std::initializer_list<std::pair<const char*, const char*>> values)
{
    auto session = integration::openHosted();
    if (session == nullptr)
        return session;
    for (const auto& [id, value] : values)
    {
        juce::String error;
        EXPECT_TRUE(session->setPlainValue(id, value, error)) << error;
    }
    return session;
}
} // namespace

TEST(SoundHosted, SilenceInGivesExactSilenceOut)
{
    auto session = hosted({});
    ASSERT_NE(session, nullptr);
    juce::AudioBuffer<float> input(2, static_cast<int>(rate * 2));
    input.clear();
    const auto output = session->render(input, 120.0);
    // The comparison is with zero itself, so even a tiny residue from a filter or a reverb tail
    // fails.
    EXPECT_EQ(output.getMagnitude(0, output.getNumSamples()), 0.0f);
}

TEST(SoundHosted, ModulesOffMixZeroAndBypassGiveTheExpectedMultipleOfTheInput)
{
    struct LevelCase
    {
        std::initializer_list<std::pair<const char*, const char*>> values;
        double gain;
        bool exact;
    };
    // With mix at 0 only the output level should remain: -12 dB is a gain of about 0.251 and 12 dB
    // about 3.98. The bypass case also sets values that would change the sound, so a bypass that
    // let them through would show.
    const LevelCase cases[] = {
        {{{"rev_on", "0"}, {"dly_on", "0"}, {"space_on", "0"}}, zeroDbGain, true},
        {{{"mix", "0"}, {"sortie", "-12"}}, std::pow(10.0, -12.0 / 20.0), false},
        {{{"mix", "0"}, {"sortie", "12"}}, std::pow(10.0, 12.0 / 20.0), false},
        {{{"bypass", "1"}, {"sortie", "12"}, {"rev_l2", "1"}}, 1.0, true},
    };
    const auto input = noise(static_cast<int>(rate), 0.5f);
    for (const auto& levelCase : cases)
    {
        SCOPED_TRACE(levelCase.values.begin()->first + juce::String(" case, gain ") + juce::String(levelCase.gain));
        auto session = hosted(levelCase.values);
        ASSERT_NE(session, nullptr);
        const auto output = session->render(input, 120.0);
        int mismatches = 0;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = settled; i < input.getNumSamples(); ++i)
            {
                const double in = input.getSample(channel, i);
                const double out = output.getSample(channel, i);
                // Exact cases repeat the multiplication in float, so the result must match to the
                // last bit. The others allow a relative error of 1e-5, about 0.00001 on an output
                // near 1. Input and output are compared at the same index, so any added delay
                // fails as well.
                const bool ok =
                    levelCase.exact
                        ? out == static_cast<double>(static_cast<float>(in) * static_cast<float>(levelCase.gain))
                        : std::abs(out - in * levelCase.gain) <= 1.0e-5 * std::abs(in * levelCase.gain);
                // Only the first three mismatches are printed, but all of them are counted.
                if (!ok && ++mismatches < 4)
                    ADD_FAILURE() << "channel " << channel << " sample " << i << ": " << out << " for " << in;
            }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(SoundHosted, EchoArrivesOnTheHostTempo)
{
    struct EchoCase
    {
        const char* division;
        int samples; // at 120 bpm and 48 kHz
    };
    // A quarter note at 120 bpm lasts 0.5 s, or 24000 samples. A sixteenth triplet is a sixth of
    // that, 4000 samples.
    const EchoCase cases[] = {{"1/4", 24000}, {"1/16 triplet", 4000}};
    for (const auto& echoCase : cases)
    {
        SCOPED_TRACE(echoCase.division);
        // With the other modules off and no feedback or ducking, the first sound after the dry
        // impulse can only be the echo.
        auto session = hosted(
            {{"rev_on", "0"}, {"space_on", "0"}, {"dly_fb", "0"}, {"dly_duck", "0"}, {"dly_time", echoCase.division}});
        ASSERT_NE(session, nullptr);
        const int impulseAt = static_cast<int>(rate * 2.0); // the echo's time glide has settled
        const auto output = session->render(impulse(impulseAt + 30000, impulseAt), 120.0);
        int arrival = -1;
        // Starts one sample after the impulse so that the dry signal is not taken for the echo. If
        // nothing is found, arrival stays -1 and the comparison fails.
        for (int i = impulseAt + 1; i < output.getNumSamples() && arrival < 0; ++i)
            if (std::abs(output.getSample(0, i)) > 1.0e-4f || std::abs(output.getSample(1, i)) > 1.0e-4f)
                arrival = i - impulseAt;
        EXPECT_EQ(arrival, echoCase.samples);
    }
}

TEST(SoundHosted, FirstEchoAfterPreparationIsOnTheBeat)
{
    // An impulse on the very first sample after preparation, and one more once everything has
    // settled: both echoes come the same time after their impulse, on each side, and on the beat.
    struct FirstEchoCase
    {
        const char* division;
        double beats; // the division's length in quarter notes
        double tempo, rate;
        const char* width;
    };
    const FirstEchoCase cases[] = {
        {"1/16 triplet", 1.0 / 6.0, 140.0, 48000.0, "0"},
        {"1/16", 0.25, 140.0, 48000.0, "0"},
        {"1/8 triplet", 1.0 / 3.0, 128.0, 44100.0, "0.5"},
        {"1/16", 0.25, 174.0, 96000.0, "0"},
        {"1/8", 0.5, 90.0, 44100.0, "1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.division) + " at " + juce::String(c.tempo) + " bpm, " + juce::String(c.rate) +
                     " Hz, width " + c.width);
        // Opened directly instead of through hosted(), because each case brings its own sample
        // rate.
        auto session = integration::openHosted(c.rate);
        ASSERT_NE(session, nullptr);
        for (const auto& [id, value] : {std::pair<const char*, const char*>{"rev_on", "0"},
                                        {"space_on", "0"},
                                        {"dly_fb", "0"},
                                        {"dly_duck", "0"},
                                        {"dly_width", c.width},
                                        {"dly_time", c.division}})
        {
            juce::String error;
            ASSERT_TRUE(session->setPlainValue(id, value, error)) << error;
        }

        // For the first case this is 1/6 * 60 / 140 * 48000, about 3428.6 samples.
        const double delay = c.beats * 60.0 / c.tempo * c.rate;
        // Two seconds is well beyond the longest search window, 1.5 * 14700 = 22050 samples at
        // 44.1 kHz, so the second impulse cannot be mistaken for the first echo.
        const int later = static_cast<int>(c.rate * 2.0);
        // The extra 1000 samples keep the second search window inside the buffer.
        auto input = impulse(later + static_cast<int>(delay * 1.5) + 1000, 0);
        input.setSample(0, later, 1.0f);
        input.setSample(1, later, 1.0f);
        const auto output = session->render(input, c.tempo);

        // Returns the distance from the impulse to the first audible sample on one side, or -1 if
        // there is none within one and a half delays.
        auto arrivalAfter = [&](int channel, int at)
        {
            for (int i = at + 1; i < at + static_cast<int>(delay * 1.5); ++i)
                if (std::abs(output.getSample(channel, i)) > 1.0e-4f)
                    return i - at;
            return -1;
        };
        for (int channel = 0; channel < 2; ++channel)
        {
            const int first = arrivalAfter(channel, 0);
            // Two missing echoes would agree here at -1, but the next check then fails, since -1
            // is far from the expected delay.
            EXPECT_EQ(first, arrivalAfter(channel, later)) << "channel " << channel;
            EXPECT_NEAR(first, delay, 0.025 * delay) << "channel " << channel; // width moves a side by 2 % at most
        }
    }
}

TEST(SoundHosted, TailIsBelowMinus100dBFSTenSecondsAfterABurst)
{
    auto session = hosted({});
    ASSERT_NE(session, nullptr);
    const int burst = static_cast<int>(rate * 0.5);
    // The buffer is filled with noise to its end and then cleared from the end of the burst, which
    // leaves half a second of noise and 10.5 s of silence.
    auto input = noise(burst + static_cast<int>(rate * 10.5), 0.5f);
    for (int channel = 0; channel < 2; ++channel)
        input.clear(channel, burst, input.getNumSamples() - burst);
    const auto output = session->render(input, 120.0);
    const int from = burst + static_cast<int>(rate * 10.0);
    // -100 dBFS is 10^(-100/20) = 1e-5. The peak is taken over the last half second, from ten
    // seconds after the burst to the end.
    EXPECT_LT(output.getMagnitude(from, output.getNumSamples() - from), 1.0e-5f);
    // Guards the check above: a chain that produced no tail at all would pass it without proving
    // anything.
    EXPECT_GT(output.getMagnitude(burst, static_cast<int>(rate)), 1.0e-3f) << "there was a tail";
}
