#pragma once

#include "engine/Biquad.h"
#include "engine/Ducker.h"
#include "engine/EchoUnit.h"
#include "engine/EqChain.h"
#include "engine/MultibandUnit.h"
#include "engine/ReverbEngine.h"
#include "engine/SaturatorUnit.h"
#include "engine/SpaceCompressor.h"
#include "processor/ProcessorBase.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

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
    int maxBlock = 4096; // max(host block size, 4096): the longest run the chain does at once

    // ---- the engine, in construction order --------------------------------------------
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    static constexpr int numWatched = 20;
    static constexpr int numSpaceFilters = 7;

    ReverbEngine mainReverb, shortLayer, plateLayer, hallLayer, lushLayer;
    Ducker reverbDucker;
    EchoUnit echoUnit;
    ReverbEngine spaceReverb;
    Ducker spaceDucker;
    // Two input high-passes, the presence peak, two left low-passes, two right low-passes.
    std::array<Biquad, numSpaceFilters> spaceFilters;
    SaturatorUnit saturatorLeft, saturatorRight;
    MultibandUnit multibandLeft, multibandRight;
    SpaceCompressor spaceCompressor;
    EqChain eqLeft, eqRight;
    Smoother reverbSend, layerLevel1, layerLevel2, layerLevel3, layerLevel4, echoLevel, spaceLevel, mixLevel,
        outputLevel;
    // Reverb plus echo left and right, Space left and right, mid.
    juce::AudioBuffer<float> workBuffer{5, 0};
    std::vector<float> watchedValues;

    // Pushes the slow settings (times, sizes, tones, filter frequencies) into the engines.
    void updateEngineSettings();

    // True once prepareToPlay has sized every line; until then blocks pass through untouched.
    bool isEnginePrepared() const noexcept { return enginePrepared; }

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

    // Per-block values of the chain, read once before the chunks.
    struct BlockTargets
    {
        bool reverbOn = true, echoOn = true, spaceOn = true, front = false;
        float clarity = 0.0f;
        float spaceWidth = 1.0f;
    };

    void lookUpParameters();
    bool watchedParametersChanged();
    void readHostTransport(int numSamples);
    void runInputSteps(const juce::AudioBuffer<float>& buffer, int numSamples);
    void runInputPiece(const juce::AudioBuffer<float>& buffer, int start, int count);
    void setBlockTargets();
    void processChain(juce::AudioBuffer<float>& buffer, int start, int count);
    // Fills `levels` with the smoother's next `count` values and `runs` with whether a unit at that
    // level runs (audible or still moving); returns how many samples run.
    static int advanceSmoother(Smoother& smoother, float* levels, std::uint8_t* runs, int count) noexcept;
    void processReverbAndEcho(int count);
    void processSpace(int count);
    bool mixOutput(juce::AudioBuffer<float>& buffer, int start, int count);
    void applyBypass(juce::AudioBuffer<float>& buffer, int start, int count);
    void updateMeters(const juce::AudioBuffer<float>& buffer, int start, int count);
    void postDiagnostics();
    void resetEngineStates() noexcept;

    ParameterValues values{};
    BlockTargets targets;
    bool enginePrepared = false;

    // Per-chunk scratch of the chain, one row of maxBlock samples each.
    enum ScratchRow
    {
        sendRow,
        levelRow,
        weightRow,
        duckRow,
        wetLeftRow,
        wetRightRow,
        layerLeftRow,
        layerRightRow,
        numScratchRows
    };
    float* scratchRow(ScratchRow row) noexcept
    {
        return scratch.data() + static_cast<size_t>(row) * static_cast<size_t>(maxBlock);
    }
    std::vector<float> scratch;
    std::vector<std::uint8_t> runFlags;
    float keyLevelOfBlock = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KorvaneProcessor)
};
