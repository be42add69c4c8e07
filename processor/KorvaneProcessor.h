#pragma once

#include "engine/KorvaneEngine.h"
#include "processor/AutoRec.h"
#include "processor/ParameterTable.h"
#include "processor/ProcessorBase.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace quarn::diag
{
class Log;
}

// The product's processor: the base part, the parameter state, the recorder and the engine; the
// one place where host, parameters, engine and recorder meet.
class KorvaneProcessor : public ombry::ProcessorBase
{
public:
    KorvaneProcessor();
    ~KorvaneProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Reverb, Delay and Space: one page of the panel each, the range of the state's "page".
    static constexpr int numPanelPages = 3;

    // Which parameters the automation recorder records and plays back (the table's recordable
    // column: all but "bypass", "voix_hz" and the key strip's "duck" and "duck_depth").
    static bool isRecordableParameter(const juce::String& parameterId);

    // The automation recorder; exists for the processor's whole life.
    AutoRec* getAutoRec() const noexcept { return autoRec.get(); }

    // juce::AudioProcessor
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 10.0; }
    // The wrapper asks for it in every block: the parameter looked up once at construction.
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }
    juce::AudioProcessorEditor* createEditor() override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // ombry::ProcessorBase
    juce::String getRoleTag() override { return "SPACE"; }
    // The base's answer; final, so that the meters' call in every block needs no look-up in the
    // class's table.
    double getQuarterNotesPerBar() final { return ProcessorBase::getQuarterNotesPerBar(); }
    const std::vector<FactoryPreset>& getFactoryPresets() override;

    // Built last in the constructor (it needs the parameters), deleted first in the destructor
    // (it must leave the parameters' listener lists while they still exist).
    std::unique_ptr<AutoRec> autoRec;

    int maxBlock = KorvaneEngine::smallestMaximumBlock; // max(host block size, 4096): the longest chunk

    static constexpr int numWatched = static_cast<int>(params::countWith(ParamFlag::watched));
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

    // What the parameters' current values give the engine: its slow settings and its per-block
    // targets.
    EngineSettings readSettings() const noexcept;
    EngineTargets readTargets() const noexcept;
    // The same into targets that already exist: every field is written.
    void readTargets(EngineTargets& targets) const noexcept;

    // The current plain value of a parameter, read without locking; the typed form of paramValue.
    float value(ParamId param) const noexcept
    {
        return rawValues[params::indexOf(param)]->load(std::memory_order_relaxed);
    }
    bool isOn(ParamId param) const noexcept { return value(param) > 0.5f; }
    // The host parameter itself, for gestures, texts and attachments.
    juce::RangedAudioParameter& parameter(ParamId param) const noexcept
    {
        return *rangedParameters[params::indexOf(param)];
    }

private:
    // The input layout as a block needs it, taken again whenever the layout changes (hosts
    // change it between blocks), so that a block does not look it up among the buses.
    struct InputLayout
    {
        int totalInputs = 0;
        bool mainIsMono = false;
    };
    InputLayout inputLayout;
    void processorLayoutsChanged() override;

    // Raised by every parameter's change once its new value is stored, on whichever thread made
    // it; lowered by the block that then reads the values. While it stays down, no value the
    // block reads has moved since the last block, and what was made of them holds.
    struct ParameterMoves final : juce::AudioProcessorValueTreeState::Listener
    {
        // Raised by an exchange, not a plain store: when two threads raise it before a block,
        // the block's acquire reads the later raise only, and only a read-modify-write carries
        // the earlier raise's release on to it (a plain store would leave that value unseen).
        void parameterChanged(const juce::String&, float) override { moved.exchange(true, std::memory_order_release); }
        std::atomic<bool> moved{true};
    };

    void lookUpParameters();
    // True (and lowered) when some parameter moved since the last call.
    bool takeParameterMoves() noexcept;
    bool watchedParametersChanged(bool parametersMoved);
    // True when some last seen watched value is no number: it never compares equal, so it is
    // taken (and counts as a change) in every block, moved or not.
    bool anyWatchedValueIsNoNumber() const noexcept;
    // Takes the current watched values (the list resized first if it has to be); true when any
    // of them differs from the one last seen.
    bool takeWatchedValues();
    // True when some watched parameter's value differs from the one last seen (or either is no
    // number); changes nothing.
    bool anyWatchedValueDiffers() const noexcept;
    // Takes the block's transport from what the play head reported (or did not) and publishes
    // it; returns the recorder's reading of the same report.
    AutoRec::Transport readHostTransport(int numSamples,
                                         const juce::Optional<juce::AudioPlayHead::PositionInfo>& position);
    // The bar origin for the host's last bar start: its remainder by the bar length.
    double barOriginOf(double barStart) noexcept;
    // The mono input, the link, the key and the voice feed of the block; with takeDry also the
    // dry copy of the whole block, when it fits. Returns whether it took that copy.
    bool runInputSteps(const juce::AudioBuffer<float>& buffer, int numSamples, bool takeDry);
    // A chosen key source that has no slot yet looks for it by name (once every 64 blocks, out
    // of the way of the blocks between).
    [[gnu::noinline, gnu::cold]] void resolveKeySource();
    void runInputPiece(const juce::AudioBuffer<float>& buffer, int start, int count, bool takeDry);
    void mixInput(const juce::AudioBuffer<float>& buffer, int start, int count, bool takeDry);
    void readKeyLevels(int keySlot, std::int64_t songPosition, int count);
    void copyDry(const juce::AudioBuffer<float>& buffer, int start, int count);
    // One chunk of the block: the dry copy when asked for, the chain, the bypass's crossfade, the
    // meters and the diagnostics; and a block of several chunks, one after the other.
    void processChunk(juce::AudioBuffer<float>& buffer, int start, int count, bool copyDryFirst, quarn::diag::Log* log);
    [[gnu::noinline, gnu::cold]] void processChunks(juce::AudioBuffer<float>& buffer, int numSamples, bool copyDryFirst,
                                                    quarn::diag::Log* log);
    void processChain(juce::AudioBuffer<float>& buffer, int start, int count);
    // Bypass off and its crossfade at rest at 0: the chain's output stays as it is.
    bool bypassSettledOff() const noexcept
    {
        return !bypassOn && bypassSmoother.getTargetValue() == 0.0f && !bypassSmoother.isSmoothing() &&
               bypassSmoother.getCurrentValue() < 1.0e-4f;
    }
    void applyBypass(juce::AudioBuffer<float>& buffer, int start, int count);
    void updateMeters(const juce::AudioBuffer<float>& buffer, int start, int count);
    // The meters' levels over samples [from, to) of one bin, as many as go four at a time;
    // returns where it stopped.
    int takeRunLevels(const float* dry0, const float* dry1, const float* out0, const float* out1, int from,
                      int to) noexcept;
    // The sound and silence records, into a log that is enabled.
    void postDiagnostics(quarn::diag::Log& log);

    KorvaneEngine engine;
    bool enginePrepared = false;
    ParameterMoves parameterMoves;
    juce::RangedAudioParameter* bypassParameter = nullptr;

    // The targets of the block being processed (kept, so that no block builds them anew), and
    // whether "bypass" is on; both read again in blocks after a parameter moved.
    EngineTargets blockTargets;
    bool bypassOn = false;
    float keyLevelOfBlock = 0.0f;
    // How many samples at the start of the key envelope are known to be zero.
    int keyEnvelopeZeros = 0;

    // A span of bar positions known to fall into one bar and bin of the bar meters: from the
    // position the two were worked out for (a bin is a piece of its bar, whatever the tempo or
    // the bar's length, so the span never goes stale) to a little short of the bin's end.
    struct KnownBin
    {
        double from = std::numeric_limits<double>::quiet_NaN();
        double safeEnd = std::numeric_limits<double>::quiet_NaN();
        double bar = 0.0;
        int bin = 0;

        // False for a position that is no number, and for any while the span is empty.
        bool holds(double position) const noexcept { return position >= from && position < safeEnd; }
        static KnownBin of(double position, double bar, int bin) noexcept;
    };
    KnownBin knownBin;

    // How far the song moves in a number of samples, in quarter notes: worked out again only when
    // the count, the tempo or the rate changed.
    struct SongOffset
    {
        int samples = -1;
        double offsetTempo = std::numeric_limits<double>::quiet_NaN();
        double offsetRate = std::numeric_limits<double>::quiet_NaN();
        double quarterNotes = 0.0;

        double of(int numSamples, double tempo, double rate) noexcept;
        [[gnu::noinline, gnu::cold]] double workOut(int numSamples, double tempo, double rate) noexcept;
    };
    // Over the whole block (the next block's predicted position), and from the block's start to
    // the first and the last sample of the meters' chunk.
    SongOffset blockSongOffset, meterFirstOffset, meterLastOffset;

    // The bar length in quarter notes of the host's last time signature.
    struct BarLength
    {
        int signatureNumerator = 0;
        int signatureDenominator = 0;
        double quarterNotes = 0.0;

        double of(int numerator, int denominator) noexcept;
    };
    BarLength barLength;

    // The last bar start and bar length whose remainder was worked out, and that remainder.
    double originBarStart = std::numeric_limits<double>::quiet_NaN();
    double originBarLength = std::numeric_limits<double>::quiet_NaN();
    double originOfBar = 0.0;

    // Every parameter's value, looked up once in table order so a block never searches by name.
    // Last: only blocks after a parameter moved read them, and the state above, which every
    // block touches, lies on fewer cache lines without their 800 bytes in between.
    std::array<std::atomic<float>*, params::count> rawValues{};
    std::array<juce::RangedAudioParameter*, params::count> rangedParameters{};
    // The watched parameters' values, in the order of watchedValues.
    std::array<std::atomic<float>*, static_cast<size_t>(numWatched)> watchedRawValues{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KorvaneProcessor)
};
