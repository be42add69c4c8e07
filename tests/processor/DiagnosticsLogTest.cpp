#include "processor/DiagnosticsLog.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

using quarn::diag::Entry;
using quarn::diag::Log;

namespace
{
// One record as it stands in the file: clock, seconds, text, id in up to four hex digits, tag and
// two values, set apart by double spaces. File lines end in CR LF, while formatEntry returns a
// bare line feed.
const std::string recordPattern =
    R"(\d\d:\d\d:\d\d  t=\d+\.\d{3}s  [^\r\n]* #[0-9a-f]{1,4}  [A-Z]+  -?\d+\.\d\d  -?\d+\.\d\d\r\n)";

juce::File makeDiagnosticsFolder(const testenv::ScratchFolder& scratch, bool withMarker)
{
    auto folder = scratch.get().getChildFile("ZEBOL");
    folder.createDirectory();
    if (withMarker)
        folder.getChildFile("quarn_diag.on").replaceWithText("");
    return folder;
}

std::string fileText(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    return bytes.toString().toStdString();
}

// Collects the whole records and silently steps over anything else, such as the header or a torn
// line. A count from here therefore does not prove that the file holds nothing more.
std::vector<std::string> recordLines(const std::string& text)
{
    static const std::regex record(recordPattern);
    std::vector<std::string> lines;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), record); it != std::sregex_iterator(); ++it)
        lines.push_back(it->str());
    return lines;
}
} // namespace

TEST(DiagnosticsLog, WithoutTheMarkerNothingIsWritten)
{
    testenv::ScratchFolder scratch;
    auto folder = makeDiagnosticsFolder(scratch, false);
    // A folder in place of the marker does not count either.
    const std::vector<bool> markerAsFolder{false, true};
    // The order matters: the folder made in the second pass stays in place.
    for (const bool asFolder : markerAsFolder)
    {
        if (asFolder)
            folder.getChildFile("quarn_diag.on").createDirectory();
        {
            Log log(folder);
            EXPECT_FALSE(log.isEnabled());
            log.push(Entry::make(1.0, 1, "SON", 0.0f, 0.0f, "Korvane"));
            log.flush();
        }
        EXPECT_FALSE(folder.getChildFile("quarn_diag.log").exists()) << "marker as folder: " << asFolder;
    }
}

TEST(DiagnosticsLog, MarkerStartsTheLogWithItsHeader)
{
    testenv::ScratchFolder scratch;
    auto folder = makeDiagnosticsFolder(scratch, true);
    {
        Log log(folder);
        EXPECT_TRUE(log.isEnabled());
    }
    const auto text = fileText(folder.getChildFile("quarn_diag.log"));
    // regex_match needs the entire file to fit, so a log without records holds the header alone.
    const std::regex header(
        "\r\n==== \\d{1,2} [A-Z][a-z]{2} \\d{4} \\d{1,2}:\\d\\d:\\d\\d : mouchard Quarn allum\xc3\xa9\r\n");
    EXPECT_TRUE(std::regex_match(text, header)) << text;
}

TEST(DiagnosticsLog, RecordLineHasTheFixedFormat)
{
    // Only the low 16 bits of the id are printed, so 0x12345 becomes 2345 and 0x10000 becomes 0.
    // The float nearest to -12.345 lies slightly beyond it, so two decimals give -12.35.
    const auto entry = Entry::make(75.5, 0x12345, "SON", -12.345f, 3.0f, "Lead vox / Korvane");
    const auto line = Log::formatEntry(entry).toStdString();
    const std::regex expected(R"(\d\d:\d\d:\d\d  t=75\.500s  Lead vox / Korvane #2345  SON  -12\.35  3\.00\n)");
    EXPECT_TRUE(std::regex_match(line, expected)) << line;

    const auto silence =
        Log::formatEntry(Entry::make(0.0004, 0x10000, "SILENCE", -180.0f, 0.0f, "Korvane")).toStdString();
    EXPECT_NE(silence.find("  t=0.000s  Korvane #0  SILENCE  -180.00  0.00\n"), std::string::npos) << silence;
}

TEST(DiagnosticsLog, TagAndTextAreCut)
{
    const std::string longTag(20, 'T');
    const std::string longText(60, 'x');
    const auto entry = Entry::make(1.0, 1, longTag.c_str(), 0.0f, 0.0f, longText.c_str());
    EXPECT_EQ(std::string(entry.tag), std::string(15, 'T'));
    EXPECT_EQ(std::string(entry.text), std::string(47, 'x'));

    // A record whose fields lack their terminating zero is cut on the way into the ring too.
    testenv::ScratchFolder scratch;
    auto folder = makeDiagnosticsFolder(scratch, true);
    {
        Log log(folder);
        Entry raw;
        std::memset(raw.tag, 'G', sizeof(raw.tag));
        std::memset(raw.text, 'y', sizeof(raw.text));
        log.push(raw);
    }
    const auto lines = recordLines(fileText(folder.getChildFile("quarn_diag.log")));
    ASSERT_EQ(lines.size(), 1u);
    // The double spaces and the # around the runs pin their lengths: a 48th y or a 16th G would
    // not match.
    EXPECT_NE(lines[0].find("  " + std::string(47, 'y') + " #0  " + std::string(15, 'G') + "  "), std::string::npos)
        << lines[0];
}

TEST(DiagnosticsLog, QueuedRecordsAreWrittenAtShutdown)
{
    testenv::ScratchFolder scratch;
    auto folder = makeDiagnosticsFolder(scratch, true);
    {
        Log log(folder);
        // No flush is called, so the destructor has to write what is still queued. Record 4093 is
        // ffd in hex and odd, hence its SILENCE tag below.
        for (int i = 0; i < Log::ringSize - 1; ++i)
            log.push(Entry::make(i * 0.001, i, (i % 2) == 0 ? "SON" : "SILENCE", -6.0f, 2.5f, "Korvane"));
    }
    const auto text = fileText(folder.getChildFile("quarn_diag.log"));
    const auto lines = recordLines(text);
    EXPECT_EQ(lines.size(), static_cast<size_t>(Log::ringSize - 1));
    EXPECT_NE(text.find("Korvane #0  SON  -6.00  2.50\r\n"), std::string::npos);
    EXPECT_NE(text.find("Korvane #ffd  SILENCE  -6.00  2.50\r\n"), std::string::npos);
}

// A disk so slow that the records of a full ring take seconds to write (a stalled network home
// folder): unloading while the thread is in the middle of them waits for its slice, never kills it,
// and every record still reaches the file, in order.
TEST(DiagnosticsLog, SlowDiskAtShutdownLosesNothing)
{
    constexpr int writeMs = 350; // per slice: a full ring takes about 2.8 s in all
    struct SlowDisk
    {
        juce::WaitableEvent logThreadWriting;
        std::atomic<int> started{0}, finished{0}, byLogThread{0}, mostRecordsInOneWrite{0};
        std::thread::id testThread = std::this_thread::get_id();
    };
    auto disk = std::make_shared<SlowDisk>();
    auto slowWriter = [disk, writeMs](const juce::File& file, const juce::String& text)
    {
        if (!text.contains(" t="))
            return Log::appendWithCrLf(file, text); // the header, at construction
        ++disk->started;
        const int recordsHere = juce::StringArray::fromLines(text.trimEnd()).size();
        if (recordsHere > disk->mostRecordsInOneWrite)
            disk->mostRecordsInOneWrite = recordsHere;
        if (std::this_thread::get_id() != disk->testThread)
        {
            ++disk->byLogThread;
            disk->logThreadWriting.signal();
        }
        // The slow disk itself: this write takes its time, as the device would.
        juce::Thread::sleep(writeMs);
        Log::appendWithCrLf(file, text);
        ++disk->finished;
    };

    testenv::ScratchFolder scratch;
    auto folder = makeDiagnosticsFolder(scratch, true);
    const int records = Log::ringSize - 1;
    {
        Log log(folder, slowWriter);
        for (int i = 0; i < records; ++i)
            log.push(Entry::make(i * 0.001, i, "SON", -6.0f, 2.5f, "Korvane"));
        log.notify();
        ASSERT_TRUE(disk->logThreadWriting.wait(120000)) << "the log thread never started writing";
    }
    EXPECT_EQ(disk->finished.load(), disk->started.load()) << "a write was cut short";
    EXPECT_LE(disk->mostRecordsInOneWrite.load(), Log::sliceSize) << "the thread looks at its exit flag between slices";
    EXPECT_GE(disk->byLogThread.load(), 1);

    const auto lines = recordLines(fileText(folder.getChildFile("quarn_diag.log")));
    ASSERT_EQ(lines.size(), static_cast<size_t>(records));
    for (int i = 0; i < records; ++i)
    {
        const auto code = " #" + juce::String::toHexString(i).toStdString() + "  SON";
        ASSERT_NE(lines[static_cast<size_t>(i)].find(code), std::string::npos)
            << "record " << i << ": " << lines[static_cast<size_t>(i)];
    }
}

// Each thread puts its own number into the text, the id and both values, so a record mixed from
// two pushes shows unequal digits. Records may be dropped under load, so only an upper limit of 4
// * 500 = 2000 is set.
TEST(DiagnosticsLog, PushesFromSeveralProcessorsNeverMix)
{
    testenv::ScratchFolder scratch;
    auto folder = makeDiagnosticsFolder(scratch, true);
    const int producers = 4, perProducer = 500;
    {
        Log log(folder);
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p)
            threads.emplace_back(
                [&log, p]
                {
                    const auto name = "Track " + std::to_string(p) + " / Korvane";
                    for (int i = 0; i < perProducer; ++i)
                        log.push(Entry::make(i, p, "SON", static_cast<float>(p), static_cast<float>(p), name.c_str()));
                });
        // The threads use the log by reference, so they must end before it is destroyed.
        for (auto& t : threads)
            t.join();
    }
    const auto text = fileText(folder.getChildFile("quarn_diag.log"));
    const auto lines = recordLines(text);
    EXPECT_GT(lines.size(), 0u);
    EXPECT_LE(lines.size(), static_cast<size_t>(producers * perProducer));
    // Every record line is whole and carries one producer's fields only.
    const std::regex consistent(R"(.*  Track (\d) / Korvane #(\d)  SON  (\d)\.00  (\d)\.00\r\n)");
    size_t recordBytes = 0;
    for (const auto& line : lines)
    {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, consistent)) << line;
        EXPECT_TRUE(m[1] == m[2] && m[2] == m[3] && m[3] == m[4]) << line;
        recordBytes += line.size();
    }
    // The 9 covers "allum" (5 bytes), the two-byte accented letter and CR LF. If header and
    // matched records add up to the file size, no torn record was skipped by recordLines.
    const auto headerEnd = text.find("allum\xc3\xa9\r\n") + 9;
    EXPECT_EQ(headerEnd + recordBytes, text.size()) << "nothing but the header and whole records";
}
