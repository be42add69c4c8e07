// A module that does nothing, built with the same JUCE and wrapper as Korvane and shaped like it
// (a stereo main bus in and out, a stereo side-chain that starts off, 41 parameters and a bypass
// parameter of its own). Through the reference benchmark's host it shows what every block costs
// before a plug-in's own work starts: the host's and the wrapper's share of a short block.

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
constexpr int parameterCount = 41;

class EmptyModule final : public juce::AudioProcessor
{
public:
    EmptyModule()
        : juce::AudioProcessor(BusesProperties()
                                   .withInput("Input", juce::AudioChannelSet::stereo(), true)
                                   .withOutput("Output", juce::AudioChannelSet::stereo(), true)
                                   .withInput("Sidechain", juce::AudioChannelSet::stereo(), false))
    {
        for (int index = 0; index < parameterCount; ++index)
        {
            const auto id = "p" + juce::String(index);
            auto parameter = std::make_unique<juce::AudioParameterFloat>(
                juce::ParameterID{id, 1}, id, juce::NormalisableRange<float>(0.0f, 1.0f), 0.5f);
            if (index == 1)
                bypass = parameter.get();
            addParameter(parameter.release());
        }
    }

    const juce::String getName() const override { return "Empty module"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override
    {
        return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo() &&
               layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }

    juce::AudioProcessorParameter* getBypassParameter() const override { return bypass; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

private:
    juce::AudioProcessorParameter* bypass = nullptr;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new EmptyModule();
}
