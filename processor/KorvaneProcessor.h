#pragma once

#include "engine/KorvaneEngine.h"
#include "processor/ProcessorBase.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class AutoRec;

// The product's processor: the base part, the parameter state, the recorder and the engine; the
// one place where host, parameters, engine and recorder meet.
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

    int maxBlock = KorvaneEngine::smallestMaximumBlock; // max(host block size, 4096): the longest chunk

    static constexpr int numWatched = 20;
    // The last seen values of the parameters whose change recomputes the engine settings.
    std::vector<float> watchedValues;

    // Pushes the slow settings (times, sizes, tones, filter frequencies) into the engines.
    void updateEngineSettings();

    // True once prepareToPlay has sized every line; until then blocks pass through untouched.
    bool isEnginePrepared() const noexcept { return enginePrepared; }

    // The audio chain, for observation (levels, detectors, how often settings were applied).
    const KorvaneEngine& getEngine() const noexcept { return engine; }
    // Which of the chain's two equivalent paths runs (the scalar one is the reference in tests).
    void setEnginePath(KorvaneEngine::Path path) noexcept { engine.setPath(path); }

private:
    // The parameters the audio thread reads, looked up once so a block never searches by name.
    struct ParameterValues
    {
        std::atomic<float>*revOn, *revMix, *revTime, *revSize, *revHf, *revPre, *revLowCut, *revMod, *revSoft,
            *revFront, *revClear, *revDuck, *revL1, *revL2, *revL3, *revL4;
        std::atomic<float>*dlyOn, *dlyMix, *dlyTime, *dlyFb, *dlyTone, *dlyLowCut, *dlyWidth, *dlySpread, *dlyDuck;
        std::atomic<float>*spaceOn, *spaceLevel, *spaceDuck, *spaceTime, *spaceSize, *spaceHp, *spaceLp, *spacePre,
            *spaceMod, *spaceWidth;
        std::atomic<float>*mix, *sortie, *bypass;
        std::array<std::atomic<float>*, numWatched> watched;
    };

    void lookUpParameters();
    bool watchedParametersChanged();
    void readHostTransport(int numSamples);
    void runInputSteps(const juce::AudioBuffer<float>& buffer, int numSamples);
    void runInputPiece(const juce::AudioBuffer<float>& buffer, int start, int count);
    EngineSettings readSettings() const noexcept;
    EngineTargets readTargets() const noexcept;
    void processChain(juce::AudioBuffer<float>& buffer, int start, int count);
    void applyBypass(juce::AudioBuffer<float>& buffer, int start, int count);
    void updateMeters(const juce::AudioBuffer<float>& buffer, int start, int count);
    void postDiagnostics();

    ParameterValues values{};
    KorvaneEngine engine;
    bool enginePrepared = false;

    float keyLevelOfBlock = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KorvaneProcessor)
};
