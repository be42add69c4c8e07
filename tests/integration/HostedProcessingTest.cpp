// Processing and state through the host.

#include "TestSignal.h"
#include "integration/HostedSession.h"

#include <cmath>

namespace
{
// Renders a test signal, carries state from one instance to another and sets plain values, through
// a hosted session in each case. Every test opens its own sessions, so no setting passes from one
// test to the next. Values are set as text and checked through the text the parameter then shows,
// which covers both directions of the conversion.
bool allFinite(const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite(buffer.getSample(channel, i)))
                return false;
    // A buffer with no channels or samples also ends here as finite, so the render test checks
    // channel count and length separately.
    return true;
}

// Reads channel 0 only and puts the same samples on both sides, so the source needs at least one
// channel.
juce::AudioBuffer<float> stereoCopy(const juce::AudioBuffer<float>& mono)
{
    juce::AudioBuffer<float> stereo(2, mono.getNumSamples());
    stereo.copyFrom(0, 0, mono, 0, 0, mono.getNumSamples());
    stereo.copyFrom(1, 0, mono, 0, 0, mono.getNumSamples());
    return stereo;
}
} // namespace

TEST(HostedProcessing, TestSignalRendersToFiniteStereoOfTheSameLength)
{
    struct RenderCase
    {
        double rate;
        int block;
        bool monoSource;
    };
    const RenderCase cases[] = {
        {48000.0, 512, true},
        {44100.0, 333, false}, // the last block is a short one
        {96000.0, 4096, true},
    };
    for (const auto& renderCase : cases)
    {
        SCOPED_TRACE(juce::String(renderCase.rate) + " Hz, block " + juce::String(renderCase.block));
        auto session = integration::openHosted(renderCase.rate, renderCase.block);
        ASSERT_NE(session, nullptr);

        // The signal is made anew at each case's rate, so it matches the rate the session was
        // opened with.
        auto signal = korvanehost::makeVoiceTestSignal(renderCase.rate);
        if (!renderCase.monoSource)
            signal = stereoCopy(signal);
        const auto output = session->render(signal, 120.0);

        EXPECT_EQ(output.getNumChannels(), 2);
        EXPECT_EQ(output.getNumSamples(), signal.getNumSamples());
        EXPECT_TRUE(allFinite(output));
        // A silent output would pass the three checks above; this one needs a peak above 0.001 in
        // at least one channel.
        EXPECT_GT(output.getMagnitude(0, output.getNumSamples()), 1.0e-3f) << "the voice comes through";
    }
}

TEST(HostedProcessing, StateRestoresChangedValuesInASecondInstance)
{
    auto first = integration::openHosted();
    ASSERT_NE(first, nullptr);
    juce::String error;
    ASSERT_TRUE(first->setPlainValue("rev_mix", "0.8", error)) << error;
    ASSERT_TRUE(first->setPlainValue("dly_time", "5", error)) << error;
    ASSERT_TRUE(first->setPlainValue("space_level", "-3", error)) << error;
    // Audio runs before the state is taken, so the saved values must also outlast processing.
    first->render(korvanehost::makeVoiceTestSignal(integration::testRate), 120.0);
    const auto state = first->getState();
    ASSERT_GT(state.getSize(), 0u);

    auto second = integration::openHosted();
    ASSERT_NE(second, nullptr);
    second->setState(state);

    struct Restored
    {
        const char* id;
        const char* text;
    };
    // Each text differs from the parameter's default ("31 %", "1/4", "-6.7 dB"), so a restore that
    // did nothing would fail here.
    const Restored restored[] = {{"rev_mix", "80 %"}, {"dly_time", "1/2"}, {"space_level", "-3.0 dB"}};
    for (const auto& value : restored)
    {
        auto* parameter = second->findParameter(value.id);
        ASSERT_NE(parameter, nullptr) << value.id;
        EXPECT_EQ(parameter->getText(parameter->getValue(), 128), value.text) << value.id;
    }
}

TEST(HostedProcessing, PlainValuesAreReadInTheParametersUnit)
{
    auto session = integration::openHosted();
    ASSERT_NE(session, nullptr);

    struct SetCase
    {
        const char* id;
        const char* value;
        const char* text; // nullptr: refused
    };
    // A choice takes either an index or an entry's exact name: "1" and "1/8" mean the same
    // division. Out of range is treated differently by type: 99999 on a range is clamped, while
    // index 9, one past the last entry, is refused.
    const SetCase cases[] = {
        {"rev_time", "2.5", "2.50 s"},   {"space_level", "-3", "-3.0 dB"},
        {"space_level", "0", "0.0 dB"},  {"rev_mix", "0.5", "50 %"},
        {"rev_hf", "99999", "16000 Hz"}, // clamped at the range's end
        {"dly_time", "1", "1/8"},        {"dly_time", "1/8 dotted", "1/8 dotted"},
        {"bypass", "1", "On"},           {"rev_on", "0", "Off"},
        {"no_such_id", "1", nullptr},    {"rev_mix", "abc", nullptr},
        {"rev_mix", "", nullptr},        {"dly_time", "9", nullptr},
        {"dly_time", "1/5", nullptr},
    };
    for (const auto& setCase : cases)
    {
        SCOPED_TRACE(juce::String(setCase.id) + "=" + setCase.value);
        juce::String error;
        const bool accepted = session->setPlainValue(setCase.id, setCase.value, error);
        ASSERT_EQ(accepted, setCase.text != nullptr) << error;
        if (accepted)
        {
            auto* parameter = session->findParameter(setCase.id);
            EXPECT_EQ(parameter->getText(parameter->getValue(), 128), setCase.text);
        }
        else
        {
            // A refusal has to come with a reason in the error string, not just a false result.
            EXPECT_TRUE(error.isNotEmpty());
        }
    }
}
