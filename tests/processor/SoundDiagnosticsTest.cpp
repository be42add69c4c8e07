// The "SON" and "SILENCE" records that the processor posts to an enabled diagnostics log when its
// output starts or stops sounding.

#include "SoundTestSupport.h"
#include "processor/DiagnosticsLog.h"
#include "support/TestEnvironment.h"

#include <cmath>
#include <regex>
#include <string>
#include <vector>

using namespace soundtest;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480; // 10 ms

double songClock = 0.0;
double readSongClock()
{
    return songClock;
}

std::vector<std::string> recordLines(const juce::File& logFile)
{
    juce::MemoryBlock bytes;
    logFile.loadFileAsData(bytes);
    const auto text = bytes.toString().toStdString();
    static const std::regex record(R"(\d\d:\d\d:\d\d  t=[^\r\n]*\r\n)");
    std::vector<std::string> lines;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), record); it != std::sregex_iterator(); ++it)
        lines.push_back(it->str());
    return lines;
}
} // namespace

TEST(SoundDiagnostics, TheFirstSoundAfterASilenceRecordsHowLongTheSilenceLasted)
{
    testenv::ScratchFolder scratch;
    auto folder = scratch.get().getChildFile("ZEBOL");
    folder.createDirectory();
    folder.getChildFile("quarn_diag.on").replaceWithText("");

    // Sound for 0.5 s, silence for 2.5 s, then sound again; the clock runs with the song.
    const int silenceFrom = static_cast<int>(rate * 0.5);
    const int soundAgainAt = silenceFrom + static_cast<int>(rate * 2.5);
    auto input = noise(soundAgainAt + static_cast<int>(rate * 0.1), 0.5f);
    for (int channel = 0; channel < 2; ++channel)
        input.clear(channel, silenceFrom, soundAgainAt - silenceFrom);

    juce::String code;
    float loudestOfFirstSound = 0.0f;
    {
        quarn::diag::Log log(folder);
        ASSERT_TRUE(log.isEnabled());
        log.setClockForTests(&readSongClock);
        quarn::diag::Log::setInstanceForTests(&log);
        {
            Rig rig;
            rig.allModulesOff(); // silence in, exact silence out, from the first sample
            rig.prepare(rate, block);
            code = juce::String::toHexString(static_cast<int>(rig.processor.getInstanceId() & 0xFFFF));
            const auto output =
                rig.render(input, block, [](int start) { songClock = 100.0 + static_cast<double>(start) / rate; });
            loudestOfFirstSound = output.getMagnitude(soundAgainAt, block);
        }
        quarn::diag::Log::setInstanceForTests(nullptr);
    }

    // The first block only sets the state; then one record when the sound stops, one when it
    // comes back.
    const auto lines = recordLines(folder.getChildFile("quarn_diag.log"));
    ASSERT_EQ(lines.size(), 2u);
    const auto silenceLine = "  t=100.500s  Korvane #" + code + "  SILENCE  -180.00  0.00\r\n";
    const auto soundLine = "  t=103.000s  Korvane #" + code + "  SON  " +
                           juce::String(20.0f * std::log10(loudestOfFirstSound + 1.0e-9f), 2) + "  2.50\r\n";
    EXPECT_EQ(lines[0].substr(8), silenceLine.toStdString());
    EXPECT_EQ(lines[1].substr(8), soundLine.toStdString());
}
