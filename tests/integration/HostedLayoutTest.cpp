// Buses, layouts and the processor's fixed answers, as a VST3 host sees them.

#include "integration/HostedSession.h"

namespace
{
using juce::AudioChannelSet;

struct LayoutCase
{
    const char* what;
    AudioChannelSet mainIn, sidechain, mainOut;
    bool accepted;
};

juce::AudioProcessor::BusesLayout makeLayout(const LayoutCase& layoutCase)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(layoutCase.mainIn);
    layout.inputBuses.add(layoutCase.sidechain);
    layout.outputBuses.add(layoutCase.mainOut);
    return layout;
}
} // namespace

TEST(HostedLayout, BusesAreNamedAndTheSidechainStartsDisabled)
{
    auto session = integration::openHosted();
    ASSERT_NE(session, nullptr);
    auto& plugin = session->getInstance();

    ASSERT_EQ(plugin.getBusCount(true), 2);
    ASSERT_EQ(plugin.getBusCount(false), 1);

    struct BusCase
    {
        bool isInput;
        int index;
        const char* name;
        bool enabled;
    };
    const BusCase buses[] = {
        {true, 0, "Entree", true},
        {true, 1, "Sidechain", false},
        {false, 0, "Sortie", true},
    };
    for (const auto& bus : buses)
    {
        SCOPED_TRACE(bus.name);
        auto* hosted = plugin.getBus(bus.isInput, bus.index);
        ASSERT_NE(hosted, nullptr);
        EXPECT_EQ(hosted->getName(), bus.name);
        EXPECT_EQ(hosted->getDefaultLayout(), AudioChannelSet::stereo());
        EXPECT_EQ(hosted->isEnabled(), bus.enabled);
    }
}

// A VST3 host may switch any bus off and JUCE's client then feeds silence, so a disabled main
// input is refused only where the processor itself is asked (the in-process layout tests).
TEST(HostedLayout, AcceptsStereoOrMonoInWithStereoOutOnly)
{
    auto session = integration::openHosted();
    ASSERT_NE(session, nullptr);

    const auto stereo = AudioChannelSet::stereo();
    const auto mono = AudioChannelSet::mono();
    const auto off = AudioChannelSet::disabled();
    const LayoutCase cases[] = {
        {"stereo in, stereo out", stereo, off, stereo, true},
        {"mono in, stereo out", mono, off, stereo, true},
        {"stereo side-chain", stereo, stereo, stereo, true},
        {"mono side-chain", stereo, mono, stereo, true},
        {"mono in with mono side-chain", mono, mono, stereo, true},
        {"mono out", stereo, off, mono, false},
        {"mono in, mono out", mono, off, mono, false},
        {"surround out", stereo, off, AudioChannelSet::create5point1(), false},
        {"surround side-chain", stereo, AudioChannelSet::create5point1(), stereo, false},
    };
    for (const auto& layoutCase : cases)
        EXPECT_EQ(session->getInstance().checkBusesLayoutSupported(makeLayout(layoutCase)), layoutCase.accepted)
            << layoutCase.what;
}

TEST(HostedLayout, ReportsNoLatencyATenSecondTailAndNoMidi)
{
    auto session = integration::openHosted();
    ASSERT_NE(session, nullptr);
    session->prepare();
    auto& plugin = session->getInstance();

    EXPECT_EQ(plugin.getLatencySamples(), 0);
    EXPECT_NEAR(plugin.getTailLengthSeconds(), 10.0, 1.0 / integration::testRate);
    EXPECT_FALSE(plugin.acceptsMidi());
    EXPECT_FALSE(plugin.producesMidi());
    // The processor's single program ("Quarn") stays inside: JUCE's VST3 client publishes a
    // program list only for more than one program.
    EXPECT_EQ(plugin.getNumPrograms(), 0);
}
