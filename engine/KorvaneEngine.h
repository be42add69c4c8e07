#pragma once

#include <cstdint>
#include <memory>

// The slow settings of the three modules: what changes filter coefficients and delay lengths,
// pushed into the engines at once when one of them moves.
struct EngineSettings
{
    bool naturalTone = true; // the main reverb's natural-tone input path
    float reverbTime = 1.8f, reverbSize = 0.55f, reverbTone = 9460.0f, reverbPreDelayMs = 40.0f, reverbLowCut = 150.0f,
          reverbMovement = 0.4f;
    bool layersUpFront = true; // picks the layers' low cuts

    float echoTone = 4200.0f, echoLowCut = 280.0f, echoWidth = 0.0f, echoSpread = 0.0f, echoDuckDb = 13.0f;

    float spaceTime = 2.6f, spaceSize = 0.9f, spaceHighCut = 5500.0f, spacePreDelayMs = 20.0f, spaceLowCut = 250.0f,
          spaceMovement = 0.6f;
    float spaceDuck = 1.0f; // 0..1 of the largest 24 dB
};

// What the chain reads once per block: the switches, and the levels it ramps towards, as the
// plain parameter values (the engine turns them into gains).
struct EngineTargets
{
    bool reverbOn = true, echoOn = true, spaceOn = true;
    bool layersUpFront = true;

    float reverbSend = 0.31f;                          // "rev_mix"
    float layerLevels[4] = {0.0f, 0.0f, 0.02f, 0.06f}; // short, plate, hall, lush
    float clarity = 0.64f;
    float reverbDuckDb = 10.5f;

    float echoTimeChoice = 3.0f; // index of the "dly_time" division
    double tempo = 120.0;        // bpm
    float echoRepeats = 0.3f;
    float echoMix = 0.27f;

    float spaceLevelDb = -6.7f;
    float spaceWidthPercent = 100.0f;

    float mix = 1.0f;
    float outputDb = 0.0f;
};

// The whole audio chain of the plug-in: the main reverb and its four layers, the duckers, the
// echo, the Space chain (filters, reverb, saturation, four-band dynamics, compressor and
// equaliser), the level ramps and the scratch memory. It knows nothing of hosts or parameters.
//
// prepare() is the only call that allocates. Between two preparations the rest runs on the
// audio thread without allocating, locking or waiting.
class KorvaneEngine
{
public:
    // The ramped levels, for observation.
    enum class Level
    {
        reverbSend,
        shortLayer,
        plateLayer,
        hallLayer,
        lushLayer,
        echo,
        space,
        mix,
        output
    };

    // The three duckers, for observation.
    enum class Detector
    {
        reverb,
        echo,
        space
    };

    // Two ways through the same chain, giving the same bits: the vector path runs each unit over
    // the whole chunk (paired channels in vector lanes where the build has them); the scalar path
    // steps every sample through the units one call at a time.
    enum class Path
    {
        vector,
        scalar
    };

    struct LevelState
    {
        float value = 0.0f;
        bool moving = false;
    };

    static constexpr int smallestMaximumBlock = 4096;

    KorvaneEngine();
    ~KorvaneEngine();
    KorvaneEngine(const KorvaneEngine&) = delete;
    KorvaneEngine& operator=(const KorvaneEngine&) = delete;

    // Sizes and clears every line and buffer for the rate and for chunks of up to
    // `maximumBlock` samples, rebuilds the oversamplers and sets the fixed Space dynamics. Every
    // ramp jumps to its target. The settings are not applied here: call applySettings next.
    void prepare(double sampleRate, int maximumBlock);

    // Clears every state (lines, filters, detectors), keeping memory, settings and ramps.
    void reset() noexcept;

    void applySettings(const EngineSettings& settings) noexcept;

    // Jumps the reverb send, the mix and the output to these targets without a ramp; the other
    // levels keep the targets they had.
    void startLevelsAt(const EngineTargets& targets) noexcept;

    // Once per block, before its chunks.
    void setTargets(const EngineTargets& targets) noexcept;

    // One chunk of at most the prepared maximum, in place: reads the input from both channels
    // and writes the output over them. When something non-finite comes out, every state is
    // cleared, the chunk is muted and the answer is false.
    bool process(float* left, float* right, int count) noexcept;

    void setPath(Path newPath) noexcept { path = newPath; }
    Path getPath() const noexcept { return path; }

    double getSampleRate() const noexcept { return sampleRate; }
    int getMaximumBlock() const noexcept { return maximumBlock; }

    LevelState level(Level which) const noexcept;
    float duckerEnvelope(Detector which) const noexcept;
    // How many times settings were applied since construction.
    std::uint64_t settingsApplied() const noexcept { return settingsCount; }

private:
    struct Units;

    void processReverbAndEcho(int count) noexcept;
    void mixRampingReverbs(int count, bool reverbDucks) noexcept;
    void processSpace(int count) noexcept;
    void processReverbAndEchoScalar(int count) noexcept;
    void processSpaceScalar(int count) noexcept;
    bool spaceRuns() const noexcept;
    bool mixOutput(float* left, float* right, int count) noexcept;

    std::unique_ptr<Units> units;
    double sampleRate = 44100.0;
    int maximumBlock = smallestMaximumBlock;
    Path path = Path::vector;
    std::uint64_t settingsCount = 0;
};
