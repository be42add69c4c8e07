/*
 * Gathers short diagnostic entries in a fixed ring and writes them to a text file in batches.
 * Callers of push never wait: the entry is copied into a free slot or dropped. A low-priority
 * thread wakes about every 200 ms and calls flush, which formats what is ready and appends it to
 * the file. Without the marker file at construction there is no thread and push does nothing.
 */
#include "processor/DiagnosticsLog.h"

#include "core/Utf8Bytes.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cstring>

namespace quarn::diag
{
namespace
{
constexpr int writeIntervalMs = 200;
constexpr int stopWaitMs = 1000;
constexpr int fileBufferBytes = 16384;

// Capacity counts the closing zero and must be at least 1: "abcdef" into 4 bytes gives "abc" and a
// zero. Clearing the tail removes what an earlier, longer text left in a reused slot.
void copyCut(char* dest, std::size_t capacity, const char* source) noexcept
{
    std::size_t length = 0;
    if (source != nullptr)
        while (length + 1 < capacity && source[length] != 0)
            ++length;
    // Skips memcpy for a null source, which it does not allow even for zero bytes.
    if (length > 0)
        std::memcpy(dest, source, length);
    std::memset(dest + length, 0, capacity - length);
}

// Writes the text with every line feed as CR LF; a CR LF already there stays as it is. Done in
// one pass over runs of bytes: a batch can be thousands of lines.
void writeWithCrLf(juce::OutputStream& stream, const juce::String& text)
{
    const char* bytes = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < size; ++i)
    {
        // After a CR the line feed stays in the current run and is written with it unchanged.
        if (bytes[i] != '\n' || (i > 0 && bytes[i - 1] == '\r'))
            continue;
        stream.write(bytes + runStart, i - runStart);
        stream.write("\r\n", 2);
        runStart = i + 1;
    }
    stream.write(bytes + runStart, size - runStart);
}
} // namespace

Entry Entry::make(double seconds, std::int64_t code, const char* tag, float a, float b, const char* text) noexcept
{
    Entry entry;
    entry.seconds = seconds;
    entry.code = code;
    entry.a = a;
    entry.b = b;
    copyCut(entry.tag, sizeof(entry.tag), tag);
    copyCut(entry.text, sizeof(entry.text), text);
    return entry;
}

namespace
{
std::atomic<Log*> instanceForTests{nullptr};
} // namespace

// The static log is built on the first call that finds no replacement, so a test that sets one
// beforehand never opens the real folder.
Log& Log::getInstance()
{
    if (auto* replacement = instanceForTests.load(std::memory_order_acquire))
        return *replacement;
    static Log instance{platform::diagnosticsFolder()};
    return instance;
}

// The log is not owned and must outlive its use here; null brings the static one back. The release
// store pairs with the acquire load, so another thread sees the log fully built.
void Log::setInstanceForTests(Log* log) noexcept
{
    instanceForTests.store(log, std::memory_order_release);
}

double Log::clockSeconds() const noexcept
{
    return testClock != nullptr ? testClock() : platform::highResolutionMs() * 0.001;
}

Log::Log(const juce::File& folder) : juce::Thread("Quarn diag")
{
    // The marker is looked at once: creating or deleting it later changes nothing until the
    // module is loaded again.
    enabled = folder != juce::File() && platform::isExistingFile(folder.getChildFile("quarn_diag.on"));
    if (!enabled)
        return;

    // File and heading come before the thread starts, so the heading precedes the entries and
    // nothing else is writing yet.
    logFile = folder.getChildFile("quarn_diag.log");
    const auto now = juce::Time::getCurrentTime().toString(true, true, true, true);
    appendToFile("\n==== " + now + juce::String(juce::CharPointer_UTF8(" : mouchard Quarn allum\xc3\xa9")) + "\n");
    startThread(juce::Thread::Priority::low);
}

Log::~Log()
{
    // The thread stops first; the final flush then saves what was pushed since its last round.
    stopThread(stopWaitMs);
    if (enabled)
        flush();
}

void Log::push(const Entry& entry) noexcept
{
    if (!enabled)
        return;
    // The ring allows a single writer. A thread that arrives while another is pushing drops its
    // entry instead of waiting.
    if (pushing.exchange(true, std::memory_order_acquire))
        return;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // A full ring gives size1 = 0 and the entry is dropped. One slot never splits, so the second
    // block can be ignored.
    fifo.prepareToWrite(1, start1, size1, start2, size2);
    if (size1 > 0)
    {
        auto& slot = entries[static_cast<std::size_t>(start1)];
        slot.seconds = entry.seconds;
        slot.code = entry.code;
        slot.a = entry.a;
        slot.b = entry.b;
        copyCut(slot.tag, sizeof(slot.tag), entry.tag);
        copyCut(slot.text, sizeof(slot.text), entry.text);
        // Published only after all fields are filled, so the reader never sees a half-written
        // slot.
        fifo.finishedWrite(1);
    }
    pushing.store(false, std::memory_order_release);
}

void Log::flush()
{
    // The ring allows a single reader too, so flushes from different threads take turns.
    const juce::ScopedLock lock(drainLock);
    const int ready = fifo.getNumReady();
    if (ready <= 0)
        return;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // The ready entries may wrap: in a ring of 8, four entries from slot 6 come as 6 and 7, then 0
    // and 1.
    fifo.prepareToRead(ready, start1, size1, start2, size2);
    // Room for every line up front: growing the text line by line would copy it over and over.
    juce::String text;
    text.preallocateBytes(static_cast<size_t>(ready) * 160);
    for (int i = 0; i < size1; ++i)
        text << formatEntry(entries[static_cast<std::size_t>(start1 + i)]);
    for (int i = 0; i < size2; ++i)
        text << formatEntry(entries[static_cast<std::size_t>(start2 + i)]);
    // Slots are released before the file is written, so a slow disk does not keep the ring full.
    fifo.finishedRead(size1 + size2);

    appendToFile(text);
}

// The clock time is that of writing, later than the event; the t= value comes from the entry
// itself. Only the low 16 bits of the code are shown, so 0x12345 prints as 2345.
juce::String Log::formatEntry(const Entry& entry)
{
    juce::String line;
    line << juce::Time::getCurrentTime().formatted("%H:%M:%S") << "  t=" << juce::String(entry.seconds, 3) << "s  "
         << utf8FromBytes(entry.text, sizeof(entry.text)) << " #"
         << juce::String::toHexString(static_cast<int>(entry.code & 0xFFFF)) << "  "
         << utf8FromBytes(entry.tag, sizeof(entry.tag)) << "  " << juce::String(entry.a, 2) << "  "
         << juce::String(entry.b, 2) << "\n";
    return line;
}

void Log::run()
{
    while (!threadShouldExit())
    {
        // Stopping the thread wakes this wait early, and the flush after it still runs once.
        wait(writeIntervalMs);
        flush();
    }
}

void Log::appendToFile(const juce::String& text)
{
    // A file that cannot be opened loses this text; the next batch tries again.
    juce::FileOutputStream stream(logFile, fileBufferBytes);
    // The stream starts at the end of an existing file, so batches add up.
    if (!stream.openedOk())
        return;
    writeWithCrLf(stream, text);
    stream.flush();
}
} // namespace quarn::diag
