#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// The product's own automation recorder and player.
//
// While REC is armed and the song plays, every move of a recordable control is punched into its
// lane at the song position in beats. Moves that the host's own automation sends are captured
// apart (`flPoints`) and handed back to the drawn lane when the host stops sending them. The
// audio thread plays the lanes back block by block; while the host records, the 33 ms timer
// wraps the played values in change gestures so that the host writes them into its own lanes.
//
// Threads: "message" = the message thread, "audio" = the host's audio thread, "any" = whichever
// thread changed a parameter. `lock` guards every point vector and every non-atomic lane field;
// the audio thread only ever tries it once and skips its work when it is taken.
class AutoRec : public juce::AudioProcessorParameter::Listener, public juce::Timer
{
public:
    // One point of a lane. Also the exact 16-byte record of the stored point blobs, so its layout
    // must never change.
    struct Point
    {
        double time = 0.0;  // beats
        float value = 0.0f; // normalised 0..1
        float shape = 0.0f; // shape of the segment that starts here (< 1.5 curve, < 4.5 S, else hold)
    };

    struct Lane
    {
        juce::RangedAudioParameter* param = nullptr; // owned by the processor
        bool recordable = false;
        std::vector<Point> points;
        double writeFrom = -1.0;   // beats; start of the recorder's current run, -1 = none
        bool touched = false;      // a change gesture is open on the parameter
        double holdUntilMs = 0.0;  // end of the hold after a gestureless move, 0 = none
        double flWriteFrom = -1.0; // beats; start of the current host-automation run
        double flLastEventMs = 0.0;
        bool gestureOpen = false; // we hold a gesture open towards a recording host
        float lastSentValue = -1.0f;
        std::vector<Point> flPoints; // the host's own automation of this parameter
        bool fl = false;             // the host drives this lane; it is not played back
        double handOffMs = 0.0;      // how long the host has failed to send what flPoints expect
        bool shown = false;          // set through the editing calls; stays listed even when empty

        // Discrete and boolean parameters never interpolate between points.
        bool steps() const;
        // The drawn points at a position in beats. Caller holds `lock` (or owns the lane copy).
        float valueAt(double beats) const;
    };

    // A host move on its way from the audio thread to the timer.
    struct Event
    {
        int lane = -1;
        float value = 0.0f;
        double ppq = 0.0; // 0 while in hostFifo
    };

    // The last values this system set itself, so that the host's echo of them is recognised.
    struct EchoRing
    {
        static constexpr int size = 32;

        EchoRing();
        void push(float value, double nowMs) noexcept;
        // True when one of the slots holds `value` (within 2e-5) set less than 2000 ms ago.
        bool holds(float value, double nowMs) const noexcept;

        std::array<std::atomic<float>, size> values;
        std::array<std::atomic<double>, size> times;
        std::atomic<int> counter{0};
    };

    // Per-lane lock-free values, allocated once in the constructor.
    template <typename T> class PerLane
    {
    public:
        void allocate(int count, T initial)
        {
            items = std::make_unique<std::atomic<T>[]>(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i)
                items[static_cast<size_t>(i)].store(initial);
        }
        std::atomic<T>& operator[](int lane) noexcept { return items[static_cast<size_t>(lane)]; }
        const std::atomic<T>& operator[](int lane) const noexcept { return items[static_cast<size_t>(lane)]; }

    private:
        std::unique_ptr<std::atomic<T>[]> items;
    };

    struct LaneSummary
    {
        int laneIndex = -1;
        juce::String name;  // at most 40 characters
        int pointCount = 0; // drawn points only
        bool recordingNow = false;
        bool movesHere = false; // the lane changes around the playhead
        bool hostDriven = false;
    };

    struct LaneCopy
    {
        int laneIndex = -1;
        juce::String name; // at most 40 characters
        std::vector<Point> points;
        std::vector<Point> hostPoints;
        bool hostDriven = false;
        bool steps = false;
    };

    // The drawn points of every lane, in lane order: one step of the automation history.
    using LaneSet = std::vector<std::vector<Point>>;

    // Milliseconds from one monotonic clock; tests inject their own.
    using Clock = std::function<double()>;

    // Message thread. Builds one lane per ranged parameter of `processor` (which must outlive
    // this object) and listens to the recordable ones. An empty clock uses the high-resolution
    // system clock.
    AutoRec(juce::AudioProcessor& processor, std::function<bool(const juce::String&)> isRecordable, Clock clock = {});
    // Message thread. Ends the gestures still held open towards the host.
    ~AutoRec() override;

    // ---- listener callbacks (any thread) -----------------------------------------------
    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int parameterIndex, bool gestureIsStarting) override;

    // ---- message thread ----------------------------------------------------------------
    // Every 33 ms: applies host moves, hands lanes back from the host, sends played values into
    // a host recording and keeps writing held controls.
    void timerCallback() override;
    // The estimated song position now, in beats (any thread; reads atomics only).
    double nowPpq() const;
    // The recorder's own millisecond clock, which also stamps `clearedAtMs`: everything that
    // times itself against the recorder's stamps reads this clock.
    double nowMs() const { return clock(); }
    // Replaces the clock (tests drive the recorder of a real processor with their own).
    void setClock(Clock newClock);
    // Recomputes `anyPoints` and moves `changeCounter`. Caller holds `lock` or owns the lanes.
    void markLanesChanged();

    // ---- audio thread (first two steps of every block, in this order) ------------------
    // Reads the host transport from the processor's play head and forwards the host moves.
    void takeTransport();
    // The host's transport as the recorder takes it in a block.
    struct Transport
    {
        double ppq = 0.0;
        double tempo = 120.0;
        bool isPlaying = false;
        bool isRecording = false;
    };
    // The recorder's reading of what a play head reported, a value that the host leaves out
    // given as no number. Without a position in beats the transport counts as stopped at 0 beats
    // and 120 bpm: nothing could be written at a meaningful place. A position or tempo that is no
    // finite number counts as not given, so that no lane ever holds a point at such a time.
    static Transport transportOf(double ppq, double bpm, bool isPlaying, bool isRecording) noexcept
    {
        Transport transport;
        if (__builtin_expect(!std::isfinite(ppq), 0))
            return transport;
        transport.ppq = ppq;
        if (std::isfinite(bpm))
            transport.tempo = bpm;
        transport.isPlaying = isPlaying;
        transport.isRecording = isRecording;
        return transport;
    }
    // The same from the block's own reading of the play head (transportOf what it reported).
    void takeTransport(const Transport& host) { takeTransport(host, now()); }
    // The same with the block's time on the recorder's clock (nowMs), read by the caller earlier
    // in the block. In line (below): the block's frame runs it whatever the block's length.
    void takeTransport(const Transport& host, double blockNowMs);
    // Plays the lanes back at the block's position: one try of `lock`, nothing when busy. The
    // test whether there is anything to play is in line; the playing itself is not.
    void playLanes()
    {
        // Without any drawn point there is nothing to play: asked first, as most sessions have none.
        if (anyPoints.load() && playing.load() && playbackOn.load())
            playDrawnLanes();
    }

    // ---- editing calls (message thread; each takes `lock` for its own work only) -------
    std::vector<LaneSummary> getLaneSummaries();
    bool isRecordingAnyLane() const;
    void clearLane(int laneIndex);
    // Empties every lane's drawn and host points (one history step first).
    void clearAllLanes();
    std::vector<LaneCopy> copyLanes();
    void setLanePoints(int laneIndex, std::vector<Point> newPoints, bool pushHistory);
    std::vector<std::pair<int, juce::String>> getRecordableLanes() const;
    juce::String getValueText(int laneIndex, float normalisedValue) const;
    float quantiseValue(int laneIndex, float value) const;
    void pushUndo();
    // Undo is stepHistory(undoStack, redoStack); redo the other way.
    void stepHistory(std::vector<LaneSet>& from, std::vector<LaneSet>& to);
    void takeBackFromHost(int laneIndex);
    // Empties both history stacks: the history of one project must never be stepped into the
    // lanes of another. Any thread; off the message thread the stacks go at the next history
    // call or timer tick.
    void forgetHistory();

    // ---- lock ------------------------------------------------------------------------
    // Message-thread entry into `lock`: one try, 20 more at once, then tries after yielding.
    // Never call it from the audio thread, nor while this thread is inside playLanes.
    void lockSpinning();
    void unlock() noexcept { lock.exit(); }

    class ScopedLaneLock
    {
    public:
        explicit ScopedLaneLock(AutoRec& owner) : rec(owner) { rec.lockSpinning(); }
        ~ScopedLaneLock() { rec.unlock(); }

    private:
        AutoRec& rec;
        JUCE_DECLARE_NON_COPYABLE(ScopedLaneLock)
    };

    int getNumLanes() const noexcept { return static_cast<int>(lanes.size()); }
    // The lane of a host parameter index, -1 when it has none.
    int laneOfParameter(int parameterIndex) const noexcept;

    // ---- state shared with the interface and the state chunk ---------------------------
    std::atomic<bool> armed{false};
    std::vector<Lane> lanes; // guarded by `lock`
    std::vector<int> laneOfParam;
    PerLane<bool> writing;
    juce::SpinLock lock;
    std::atomic<double> blockSeconds{0.0}; // set by the processor's preparation
    PerLane<float> lastHostValue;
    PerLane<double> lastRealChangeMs;
    PerLane<double> lastEventMs;
    PerLane<float> playedValue;
    PerLane<bool> flMirror; // `fl` for lock-free readers
    std::atomic<int> changeCounter{0};
    std::atomic<double> clearedAtMs{-1e12};
    std::atomic<double> playStartMs{0.0};
    std::unique_ptr<EchoRing[]> echoRings;
    PerLane<bool> flMuted; // host moves ignored after a hand-off until two come within 300 ms
    PerLane<double> flMutedLastMs;
    std::atomic<int> gestureLaneCount{0};
    std::vector<LaneSet> undoStack, redoStack; // message thread only

    // ---- what every block reads and writes (the interface reads them too) ---------------
    // Side by side and just before the clock and the host moves' queue: at short blocks the rest
    // of the chain pushes the recorder out of the caches, and each line a block touches here is
    // a wait of its own.
    std::atomic<bool> playbackOn{true};
    std::atomic<bool> anyPoints{false};
    std::atomic<bool> playing{false};
    std::atomic<bool> hostRecording{false};
    std::atomic<double> blockPpq{0.0};
    std::atomic<double> bpm{120.0};
    std::atomic<double> blockMs{0.0};
    std::atomic<double> lastAdvance{0.0};
    std::atomic<double> jumpFloor{-1e9};

private:
    double now() const { return clock(); }
    // The host moves queued since the last block, on to the timer stamped with the block's
    // position (dropped while the song stops). Out of line: most blocks find the queue empty, and
    // the block's transport step then needs no registers saved for the loop.
    [[gnu::noinline]] void forwardHostMoves(const Transport& host);
    [[gnu::noinline]] void playDrawnLanes();
    // How the song's position may move from one block to the next before it counts as a jump.
    static constexpr double positionEpsilonBeats = 1e-6;
    static constexpr double smallestAdvanceBeats = 0.01;
    static constexpr double largestAdvanceBeats = 4.0;
    void startTimerIfNeeded();
    bool tryLockBriefly();
    void writeNow(int laneIndex, bool fromListener);
    void applyEvent(const Event& event, double nowMs);
    void handOffHostLanes(double nowMs, double dtMs);
    void sendToHostRecording(double nowMs);
    void writeHeldControls(double nowMs);
    bool onMessageThread() const;
    LaneSet currentLaneSet() const;
    void dropStaleHistory();
    void pushHistoryStep(LaneSet set);

    Clock clock;
    static constexpr int hostCapacity = 1024;
    juce::AbstractFifo hostFifo{hostCapacity};
    std::vector<Event> hostBuffer;
    juce::AudioProcessor& processor;
    double lastTickMs = 0.0;
    // A recording pass (armed and playing, no edit in between) is one history step, taken just
    // before its first write. Message thread.
    bool passStepTaken = false;
    std::atomic<bool> historyStale{false};

    static constexpr int eventCapacity = 4096;
    std::vector<Event> eventBuffer;
    juce::AbstractFifo eventFifo{eventCapacity};

    // Set around our own parameter sets so that the listener does not record them as moves.
    static thread_local bool inPlaybackSet;
    static thread_local bool inTimerSend;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AutoRec)
};

inline void AutoRec::takeTransport(const Transport& host, double nowMs)
{
    // The values taken here are each read on their own by the timer and the editors, so release
    // stores publish them: no reader needs an order among them beyond what a release gives.
    const bool wasPlaying = playing.load();
    const double previousPpq = blockPpq.load();

    if (host.isPlaying)
    {
        const double advance = host.ppq - previousPpq;
        if (!wasPlaying || host.ppq < previousPpq - positionEpsilonBeats ||
            advance > std::max(lastAdvance.load(), smallestAdvanceBeats) * 2.0 + smallestAdvanceBeats)
            jumpFloor.store(host.ppq, std::memory_order_release);
        if (!wasPlaying)
            playStartMs.store(nowMs, std::memory_order_release);
        if (wasPlaying && host.ppq > previousPpq && advance < largestAdvanceBeats)
            lastAdvance.store(advance, std::memory_order_release);
    }

    blockPpq.store(host.ppq, std::memory_order_release);
    bpm.store(host.tempo, std::memory_order_release);
    playing.store(host.isPlaying, std::memory_order_release);
    hostRecording.store(host.isRecording && host.isPlaying, std::memory_order_release);

    if (hostFifo.getNumReady() > 0)
        forwardHostMoves(host);

    blockMs.store(nowMs, std::memory_order_release);
}

static_assert(sizeof(AutoRec::Point) == 16, "a point is one 16-byte record of the stored blobs");
static_assert(offsetof(AutoRec::Point, value) == 8 && offsetof(AutoRec::Point, shape) == 12,
              "the stored blobs rely on this layout");
static_assert(std::is_trivially_copyable<AutoRec::Point>::value, "points are copied as raw bytes");

// The value of a point list at a position in beats. `steps` keeps the left value between points
// (discrete and boolean parameters). Pure; the caller holds AutoRec's lock or owns the points.
float evalLane(const std::vector<AutoRec::Point>& points, bool steps, double beats);
