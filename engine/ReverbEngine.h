#pragma once

#include "engine/Biquad.h"
#include "engine/DelayLine.h"

#include <array>
#include <cstdint>
#include <memory>

// One mono sample in, one stereo reverb sample out: an eight-line feedback delay network mixed
// through a Householder reflection, fed through a pre-delay and four series allpass diffusers,
// with damping and a partial low cut inside every loop. Every reverb of the product (the main
// one, the four fixed layers and the Space one) is one of these with its own settings.
//
// Must be prepared before the first sample; prepare is the only place that allocates.
class ReverbEngine
{
public:
    static constexpr int numLines = 8;
    static constexpr int numDiffusers = 4;

    // The eight quadrature oscillators of the modulation, one lane per line, kept side by side so
    // the per-sample rotation runs as plain array arithmetic. All lines step together, so one
    // counter times the renormalisation of all of them.
    struct Oscillators
    {
        std::array<float, numLines> x{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
        std::array<float, numLines> y{};
        std::array<float, numLines> rotCos{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
        std::array<float, numLines> rotSin{};
        int counter = 0;
    };

    // What every per-line value is derived from.
    struct Settings
    {
        float time = 1.8f;    // seconds for the loops to lose 60 dB
        float size = 1.0f;    // scales the line lengths
        float tone = 9000.0f; // Hz: the damping inside the loops and the input's low-pass
        float preDelayMs = 0.0f;
        float lowCut = 150.0f; // Hz: the input's high-pass and the loops' partial low cut
        float movement = 0.5f; // depth of the lines' modulation
        bool natural = false;  // the natural-tone input path (a shelf instead of a second low cut)
    };

    // Sizes and clears every line and filter state, then applies the default settings (keeping
    // the input path it had).
    void prepare(double newSampleRate);

    // Clears every line, the damping and low-band followers and the filter states without
    // touching the memory or the settings.
    void reset() noexcept;

    // Derives every per-line value.
    void setParameters(const Settings& settings);
    bool isNatural() const noexcept { return natural; }

    void processSample(float input, float& left, float& right) noexcept;

    // n samples at once, sample for sample what n processSample calls give. Consecutive samples
    // overlap where their work is independent: the lines are read for a run of samples before
    // the run writes them, as far as the shortest line and diffuser allow.
    //
    // What the diffusers and lines take has been through the pre-delay, so a short call may run
    // them ahead of its input, over what the pre-delay already holds, as one longer run: the
    // calls after it take their outputs from there and run only the input filters. A run costs
    // about the same set-up whatever its length, and at a few dozen samples a call that set-up
    // is most of the work. Every output stays what processSample gives: a change of settings or
    // a reset first takes the lines back to where the input is (see dropAhead).
    void process(const float* input, float* left, float* right, int n) noexcept;
    // The same, but the outputs may stay where the lines ran them ahead (see processShared's
    // whereLeft): whereLeft and whereRight say where they lie.
    void process(const float* input, float* left, float* right, int n, const float*& whereLeft,
                 const float*& whereRight) noexcept;

    // Several engines over the same input, each into its own outputs: for each engine exactly
    // what its process gives, with the input filters of up to four engines side by side.
    static void processShared(ReverbEngine* const* engines, int m, const float* input, float* const* left,
                              float* const* right, int n) noexcept;
    // The same, but each engine's outputs may stay where its lines ran them ahead rather than be
    // copied into its rows: whereLeft[e] and whereRight[e] say where they lie (the rows, or the
    // engine's own buffer until its next call).
    static void processShared(ReverbEngine* const* engines, int m, const float* input, float* const* left,
                              float* const* right, int n, const float** whereLeft, const float** whereRight) noexcept;

    // True when this build carries the AVX path (its file compiled for AVX).
    static bool wideLinesBuilt() noexcept;

private:
    // The longest run of samples whose line and diffuser reads all come before the run's own
    // writes (set with the delays) is at most maxRun.
    static constexpr int maxRun = 128;
    // The longest stretch the lines may run ahead of the input, in runs of at most maxRun.
    static constexpr int maxAhead = 4 * maxRun;
    static constexpr int maxShared = 4;       // engines whose input filters run side by side
    static constexpr int maxTogether = 8;     // engines that processShared runs over the same runs
    static constexpr float diffusion = 0.62f; // the diffusers' allpass coefficient

    // What the wide lines read every run, each value repeated across eight lanes so it loads
    // straight into a register (set with the parameters).
    struct WideLanes
    {
        float feedback[numLines][8];
        float damping[8];
        float lowCoef[8];
        float lowAmount[8];
        float modulationDepth[8];
    };

    // The lines' read for the next sample, done at the end of this one: the read positions and
    // the interpolated values there.
    struct ReadAhead
    {
        bool valid = false;
        std::array<float, numLines> position{};
        std::array<float, numLines> value{};
    };

    // The outputs of a run that went ahead of the input (see process).
    struct Ahead
    {
        int count = 0; // outputs not yet handed out, from `first` on
        int first = 0;
        // Calls left in which the lines stay with the input: set when new settings dropped
        // outputs, so that settings that move every call (automation) do not have the lines run
        // ahead only to go back each time.
        int pause = 0;
        // Outputs, maxAhead each, in memory of their own (see prepare).
        float* left = nullptr;
        float* right = nullptr;
        std::unique_ptr<float[]> storage;
    };

    // The lines' and diffusers' state before the last run ahead, to go back to it.
    struct AheadStart
    {
        int length = 0; // the run's
        int lineWrite = 0;
        int diffuserWrite = 0;
        Oscillators oscillators;
        std::array<float, numLines> dampState{};
        std::array<float, numLines> lowState{};
    };

    // The input filters of the group this engine led last in filterShared: which engines sit in
    // which lanes, their sections (stand-in pass-through ones in unused lanes), and the
    // sections' coefficients turned into lanes, stage by stage. Rebuilt whenever the group or any
    // of its engines' stamps differs.
    struct SharedLanes
    {
        static constexpr int stages = 3;
        const ReverbEngine* members[maxShared]{};
        std::uint64_t stamps[maxShared]{};
        int size = 0;
        Biquad standIns[stages];
        Biquad* sections[stages][maxShared]{};
        alignas(16) float b0[stages][maxShared]{};
        alignas(16) float b1[stages][maxShared]{};
        alignas(16) float b2[stages][maxShared]{};
        alignas(16) float a1[stages][maxShared]{};
        alignas(16) float a2[stages][maxShared]{};

        bool holds(ReverbEngine* const* engines, int m) const noexcept;
        void build(ReverbEngine* const* engines, int m) noexcept;
    };

    // The state is laid out by use, so that each run touches few cache lines: first what the
    // lines and diffusers of every run read and write, then what the input filters of every run
    // use, then what changes only with the settings.
public:
    // Set by prepare when the CPU has AVX: the lines then run eight to a register. Tests clear
    // it to check the narrower path against the wider one.
    bool wideVectors = false;

    // The eight lines have one length and are written together: they share the first one's
    // write position. The diffusers too.
    std::array<DelayLine, numLines> lines;
    std::array<DelayLine, numDiffusers> diffusers;
    std::array<int, numDiffusers> diffuserSamples{};
    Oscillators oscillators;
    std::array<float, numLines> dampState{};
    std::array<float, numLines> lowState{};
    std::array<float, numLines> delaySamples{};

private:
    bool natural = false;
    int runLength = 1; // the longest run (see maxRun)
    // Set by goOnApart for one call: the length of the run ahead that ends where the group's
    // furthest does (0: as long as it may).
    int aheadEnd = 0;
    Ahead ahead;
    ReadAhead readAhead;
    WideLanes wideLanes{};

public:
    int preSamples = 1;
    DelayLine preDelay;
    Biquad lowCutFirst;
    Biquad lowCutSecond;
    Biquad toneLowPass;
    Biquad naturalShelf;

private:
    // Taken from one count shared by every engine whenever the input filters change, so no two
    // settings of any engines ever share a stamp.
    std::uint64_t inputStamp = 0;
    // The input filters' coefficients as the series in use runs them (set with the parameters).
    SeriesCoefficients inputSeries{};
    SharedLanes sharedLanes;

public:
    std::array<float, numLines> feedback{};
    float lowCoef = 0.95f;
    float lowAmount = 0.3f;
    float damping = 0.3f;
    float movement = 0.0f;
    std::array<float, numLines> baseMs{};
    std::array<float, numDiffusers> diffuserMs{};
    double sampleRate = 44100.0;

private:
    float sampleRateFloat = 44100.0f;
    // Touched only when the lines run ahead or come back, and with new settings.
    AheadStart aheadStart;
    // The settings in force, so that the same ones again change nothing (and keep the lines
    // ahead): a change of any module's settings sets those of every engine.
    Settings applied;
    bool hasApplied = false;

    // The input filters, the pre-delay and the diffusers: what is fed into the lines.
    float diffuseInput(float input) noexcept;
    // One step of the eight lines fed `injected`, and the two channels tapped from them.
    void runLines(float injected, float& l, float& r) noexcept;

    // A run's input filters and pre-delay: what each sample feeds into the diffusers, side by side
    // where the result points (into `injected`, or straight into the pre-delay's buffer).
    inline const float* filterRun(const float* input, float* injected, int count) noexcept;
    // The pre-delay over a run in place, each read after its own write. Out of line: one copy
    // for every caller.
    [[gnu::noinline]] void preDelayRun(float* run, int count) noexcept;
    // Where a run of `count` samples may be written straight into the pre-delay's buffer (they
    // wrap nowhere and every read of the run comes after all its writes), or nullptr. Once they
    // are written, preDelayReadBack moves the pre-delay on and gives where the run's delayed
    // samples lie side by side: in the buffer, or copied into `run` where they wrap around its end
    // (the copy out of line: a run in hundreds).
    float* preDelayWritesAt(int count) noexcept;
    inline const float* preDelayReadBack(float* run, int count) noexcept;
    [[gnu::noinline, gnu::cold]] const float* preDelayCopyWrapped(float* run, int from, int count) const noexcept;
    // filterRun for a group of engines, up to four side by side: engine e's run at sources[e].
    // With `feedOnly` the filtered run only goes into each pre-delay (for the lines' runs
    // ahead) and `sources` is left alone. Inline in processShared, its only caller.
    template <bool feedOnly = false>
    [[gnu::always_inline]] static inline void filterShared(ReverbEngine* const* engines, int m, const float* input,
                                                           float (*injected)[maxRun], const float** sources,
                                                           int count) noexcept;

    // ---- the lines ahead of the input (see process) ----
    // n samples of input that find no output waiting, for each engine of a group whose lines
    // are where their input is: the input filters and pre-delays take them, then the lines run
    // `length` samples (more than n) at once, and the outputs beyond n wait for the next calls.
    // With `whereLeft` the outputs stay in each engine's buffer and whereLeft/whereRight point
    // at them; otherwise they are copied into left and right.
    static void runAheadShared(ReverbEngine* const* engines, int m, const float* input, float* const* left,
                               float* const* right, int n, int length, const float** whereLeft = nullptr,
                               const float** whereRight = nullptr) noexcept;
    // The longest run the lines of every engine of a group may take ahead for n samples of input
    // (n itself: none). Called once for each call whose outputs ran out, it also counts down each
    // engine's pause.
    static int aheadLength(ReverbEngine* const* engines, int m, int n) noexcept;
    // The engines of a group one by one, when their lines stand at different places ahead.
    static void goOnApart(ReverbEngine* const* engines, int m, const float* input, float* const* left,
                          float* const* right, int n) noexcept;
    // The run of the pre-delay's outputs that starts `back` samples before the last one written,
    // `count` long: in its buffer, or copied into `run` where it wraps.
    const float* delayedRun(float* run, int back, int count) const noexcept;
    // The outputs waiting for the first n samples of each engine of a group (each has at least
    // n), the input filters and pre-delays fed them.
    static void takeAheadShared(ReverbEngine* const* engines, int m, const float* input, float* const* left,
                                float* const* right, int n, const float** whereLeft, const float** whereRight) noexcept;
    // The input filters into the pre-delay, n samples, nothing read back; for a group of
    // engines over the same input, side by side.
    static void feedShared(ReverbEngine* const* engines, int m, const float* input, int n) noexcept;
    void feedFilters(const float* input, int n) noexcept;
    // The pre-delay fed n filtered samples (`filtered` points into its buffer where
    // preDelayWritesAt gave that, and then only the position moves on).
    void feedPreDelay(const float* filtered, int n) noexcept;
    // Takes the lines back to where the input is, before anything changes what they do: back to
    // the state before the last run ahead, then through the samples of it already handed out
    // again (they come out as before); the outputs still waiting are dropped.
    void dropAhead() noexcept;
    // Then the diffusers from `source` (filterRun's result) into `injected`, the lines and the
    // natural variant's mix, into the outputs; the wide registers' path through the group's body,
    // as a group of one.
    void diffuseAndRunLines(const float* source, float* injected, float* left, float* right, int count) noexcept;
    void diffuseAndRunLinesWide(const float* source, float* injected, float* left, float* right, int count) noexcept;
    // The same for each engine of a group in turn (all with the wide registers), in one call:
    // engine e from sources[e] through its row at injected + e·maxRun (the rows of a
    // [maxTogether][maxRun] array) into left[e] + start and right[e] + start. With `nextCount`
    // above 0 the run is its block's last, and each engine then asks for what its next run of
    // that many samples starts on, as prefetchNextRun does, without a call of its own.
    static void diffuseAndRunLinesWideEach(ReverbEngine* const* engines, int m, const float* const* sources,
                                           float* injected, float* const* left, float* const* right, int start,
                                           int count, int nextCount) noexcept;
    // The lines over a run and the natural variant's mix, with and without the wide registers.
    void runLinesNarrowAndMix(const float* injected, float* left, float* right, int count) noexcept;
    void runLinesOver(const float* injected, float* l, float* r, int count) noexcept;
    void runLinesWide(const float* injected, float* left, float* right, int count) noexcept;
    void setWideLanes() noexcept;
    // The diffusers over a run, with and without the wide registers (the wide ones from `source`
    // into `injected`, the narrow ones in place).
    void diffuseWide(const float* source, float* injected, int count) noexcept;
    void diffuseNarrow(float* injected, int count) noexcept;
    // Asks for the memory the next run of `count` samples starts on, at the end of a block, so
    // it arrives while the rest of the block runs: at short blocks every stream would otherwise
    // start cold every block, and the writes that wait on memory would hold up the stores after
    // them. Hints only: nothing read or written changes. Kept out of the optimiser's sight of its
    // callers: as a function without effects, its calls would be dropped.
    [[gnu::noipa]] void prefetchNextRun(int count) const noexcept;
};
