#pragma once

#include "processor/ProcessorBase.h"

#include <memory>

class AutoRec;

// The product's processor: the base part, the engine members and the parameter state.
class KorvaneProcessor : public ombry::ProcessorBase
{
public:
    KorvaneProcessor();
    ~KorvaneProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Which parameters the automation recorder records and plays back: all but "bypass",
    // "voix_hz" and the key strip's "duck..." switches.
    static bool isRecordableParameter(const juce::String& parameterId);

    // The automation recorder; exists for the processor's whole life.
    AutoRec* getAutoRec() const noexcept { return autoRec.get(); }

    // juce::AudioProcessor
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 10.0; }
    juce::AudioProcessorEditor* createEditor() override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // ombry::ProcessorBase
    juce::String getRoleTag() override { return "SPACE"; }
    const std::vector<FactoryPreset>& getFactoryPresets() override;

    // Built last in the constructor (it needs the parameters), deleted first in the destructor
    // (it must leave the parameters' listener lists while they still exist).
    std::unique_ptr<AutoRec> autoRec;

    double engineSampleRate = 44100.0;
    int engineMaxBlock = 4096;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KorvaneProcessor)
};
