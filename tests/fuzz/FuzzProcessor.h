#pragma once

#include "processor/AutoRec.h"
#include "processor/ProcessorBase.h"

#include <memory>

namespace fuzzing
{
// The product processor's state and preset behaviour without its engine and window: the same
// parameter layout, the same recorder filter and the same state functions.
class FuzzProcessor : public ombry::ProcessorBase
{
public:
    FuzzProcessor();
    ~FuzzProcessor() override;

    void prepareToPlay(double, int) override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    juce::String getRoleTag() override { return "SPACE"; }
    const std::vector<FactoryPreset>& getFactoryPresets() override;

    AutoRec& recorder() { return *autoRec; }

    // The current chunk, as the host would store it.
    juce::MemoryBlock saved();

private:
    std::unique_ptr<AutoRec> autoRec;
};

// Fails loudly (the fuzzer records the input) when a property the code promises does not hold.
void require(bool condition, const char* what);

// Every parameter finite and every lane clean: sorted, finite, values within 0..1.
void requireSoundState(FuzzProcessor& processor);

// Points HOME and XDG_CONFIG_HOME at a fresh temporary folder; returns it.
juce::File isolateUserFolders();
} // namespace fuzzing
