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
constexpr int fileBufferBytes = 16384;
// A formatted record line is about 60 to 110 bytes: room for a slice up front, so the text is not
// copied over and over as it grows.
constexpr std::size_t sliceTextBytes = static_cast<std::size_t>(Log::sliceSize) * 160;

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
// The process-wide log once it is built.
std::atomic<Log*> processLog{nullptr};
} // namespace

std::atomic<Log*> Log::enabledLog{nullptr};

void Log::answerEnabled(Log* answered) noexcept
{
    enabledLog.store(answered != nullptr && answered->enabled ? answered : nullptr, std::memory_order_release);
}

Log& Log::getInstance()
{
    if (auto* replacement = instanceForTests.load(std::memory_order_acquire))
        return *replacement;
    static Log instance{platform::diagnosticsFolder()};
    static const bool published = []
    {
        processLog.store(&instance, std::memory_order_release);
        if (instanceForTests.load(std::memory_order_acquire) == nullptr)
            answerEnabled(&instance);
        return true;
    }();
    juce::ignoreUnused(published);
    return instance;
}

void Log::setInstanceForTests(Log* log) noexcept
{
    instanceForTests.store(log, std::memory_order_release);
    answerEnabled(log != nullptr ? log : processLog.load(std::memory_order_acquire));
}

double Log::clockSeconds() const noexcept
{
    return testClock != nullptr ? testClock() : platform::highResolutionMs() * 0.001;
}

Log::Log(const juce::File& folder, FileWriter fileWriter)
    : juce::Thread("Quarn diag"), writer(fileWriter ? std::move(fileWriter) : FileWriter(&Log::appendWithCrLf))
{
    // The marker is looked at once: creating or deleting it later changes nothing until the
    // module is loaded again.
    enabled = folder != juce::File() && platform::isExistingFile(folder.getChildFile("quarn_diag.on"));
    if (!enabled)
        return;

    logFile = folder.getChildFile("quarn_diag.log");
    const auto now = juce::Time::getCurrentTime().toString(true, true, true, true);
    writer(logFile, "\n==== " + now + juce::String(juce::CharPointer_UTF8(" : mouchard Quarn allum\xc3\xa9")) + "\n");
    startThread(juce::Thread::Priority::low);
}

Log::~Log()
{
    Log* self = this;
    enabledLog.compare_exchange_strong(self, nullptr);
    if (processLog.load(std::memory_order_acquire) == this)
        processLog.store(nullptr, std::memory_order_release);
    // Ask, wake and wait for as long as the slice in hand takes; never kill the thread.
    signalThreadShouldExit();
    notify();
    waitForThreadToExit(-1);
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
    while (writeSlice())
    {
    }
}

bool Log::writeSlice()
{
    const juce::ScopedLock lock(drainLock);
    const int ready = fifo.getNumReady();
    if (ready <= 0)
        return false;

    const int count = juce::jmin(ready, sliceSize);
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToRead(count, start1, size1, start2, size2);
    juce::String text;
    text.preallocateBytes(sliceTextBytes);
    for (int i = 0; i < size1; ++i)
        text << formatEntry(entries[static_cast<std::size_t>(start1 + i)]);
    for (int i = 0; i < size2; ++i)
        text << formatEntry(entries[static_cast<std::size_t>(start2 + i)]);
    fifo.finishedRead(size1 + size2);

    writer(logFile, text);
    return ready > count;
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
        wait(writeIntervalMs);
        while (!threadShouldExit() && writeSlice())
        {
        }
    }
}

void Log::appendWithCrLf(const juce::File& file, const juce::String& text)
{
    // A file that cannot be opened loses this text; the next batch tries again.
    juce::FileOutputStream stream(file, fileBufferBytes);
    if (!stream.openedOk())
        return;
    writeWithCrLf(stream, text);
    stream.flush();
}
} // namespace quarn::diag
