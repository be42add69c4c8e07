#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

namespace quarn::diag
{
// One record, copied by value from an audio thread into the ring.
struct Entry
{
    double seconds = 0.0;  // time of the record, from the high-resolution clock
    std::int64_t code = 0; // the line shows its low 16 bits in hexadecimal
    char tag[16]{};        // a short word such as "SON" or "SILENCE", zero-terminated
    float a = 0.0f;
    float b = 0.0f;
    char text[48]{}; // the posting instance's display name, UTF-8, zero-terminated

    // Fills a record, cutting the tag to 15 bytes and the text to 47.
    static Entry make(double seconds, std::int64_t code, const char* tag, float a, float b, const char* text) noexcept;
};

// An opt-in trace of the audio engine. It is on only when the marker "quarn_diag.on" exists in the
// diagnostics folder when the log is built (the first processor of the process builds it); then
// the records that processors push are appended to "quarn_diag.log" beside the marker every
// 200 ms by the log's own thread. Without the marker a push costs one flag test.
//
// Threads: push is called by the audio threads of every processor in the process; it never
// waits, never allocates and drops the record when the ring is full or another push is under way.
// run is the log thread; flush is called by the destructor once the thread has ended.
//
// The thread is never stopped by force: a slow or stalled disk (a network home folder) would
// otherwise kill it in the middle of a write at unload and lose the records. It writes in slices
// of at most sliceSize records and looks at its exit flag between two slices, so the destructor
// only ever waits for the slice in hand; whatever is left it writes itself.
class Log : public juce::Thread
{
public:
    static constexpr int ringSize = 4096;
    static constexpr int sliceSize = 512;

    // Appends text to the log file; when the file cannot be opened, the text is lost. The log's
    // own writer is appendWithCrLf; tests give a slower one to stand in for a slow disk.
    using FileWriter = std::function<void(const juce::File& file, const juce::String& text)>;

    // The process-wide log, built on first use and destroyed when the module unloads.
    static Log& getInstance();
    // The log that getInstance() answers when that log is enabled, else nullptr: one atomic load,
    // for the audio thread's test before each record. Meaningful once getInstance() has run (the
    // processor base runs it at construction).
    static Log* enabledInstance() noexcept { return enabledLog.load(std::memory_order_acquire); }
    // Asks the cache for what enabledInstance() reads, for a caller that reads it a while later.
    static void prefetchEnabledInstance() noexcept { __builtin_prefetch(&enabledLog); }

    // A log whose marker and file live in `folder` (the singleton uses the diagnostics folder).
    explicit Log(const juce::File& folder, FileWriter writer = {});
    ~Log() override;

    // Opens `file` for appending with a 16 KiB buffer and writes `text` with every line feed as
    // CR LF (a CR LF already there stays as it is).
    static void appendWithCrLf(const juce::File& file, const juce::String& text);

    bool isEnabled() const noexcept { return enabled; }

    // The time of a record in seconds, from the high-resolution clock.
    double clockSeconds() const noexcept;

    // Test hooks, for tests only. While `log` is set, getInstance() answers it instead of the
    // process-wide log (whose marker is looked at once, when the first processor is built), so a
    // test can run processors against an enabled log in a temporary folder; set it back to
    // nullptr before that log is destroyed. A clock set on a log replaces the high-resolution
    // clock of its records, so a test can let seconds pass without waiting for them.
    static void setInstanceForTests(Log* log) noexcept;
    void setClockForTests(double (*clock)()) noexcept { testClock = clock; }

    void push(const Entry& entry) noexcept;

    // Appends every record in the ring to the file now, slice by slice.
    void flush();

    // One line of text: time of day, record time, text, code, tag and both values, with "\n".
    static juce::String formatEntry(const Entry& entry);

    void run() override;

private:
    // Writes up to sliceSize of the ready records; true when more are ready after them.
    bool writeSlice();

    // What enabledInstance() answers: follows getInstance()'s answer.
    static std::atomic<Log*> enabledLog;
    static void answerEnabled(Log* answered) noexcept;

    const FileWriter writer;
    bool enabled = false;
    double (*testClock)() = nullptr;
    juce::File logFile;
    juce::AbstractFifo fifo{ringSize};
    std::array<Entry, ringSize> entries{};

    // The ring has one producer at a time; a push that finds another push under way drops its
    // record rather than wait.
    std::atomic<bool> pushing{false};
    // A slice can be written by the log thread or by a flush on another thread; they take turns
    // here, one slice at a time.
    juce::CriticalSection drainLock;

    JUCE_DECLARE_NON_COPYABLE(Log)
};
} // namespace quarn::diag
