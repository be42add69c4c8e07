/*
 * Tests the voice scan from the pitch of a single frame up to the stored result. Samples pushed
 * into the processor's feed are drained into an analysis buffer, analysed into a list of pitches,
 * and reduced to a median when the scan stops; that value goes to the voix_hz parameter and to a
 * profile file on disk. A pitch typed into the label takes a shorter path to the same two places.
 * The fixture drives all of this with a fake clock and direct calls, and one test runs a real
 * producer thread against the reader.
 */
#include "ui/editor/VoiceScan.h"
#include "processor/KorvaneProcessor.h"
#include "processor/VoiceProfile.h"
#include "ui/kit/KitThemeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using namespace ombry::ui;

constexpr double feedRate = 11025.0;

// The phase is computed from the sample index rather than accumulated, so long buffers do not
// drift off pitch.
std::vector<float> sine(double hz, float amplitude, int count, double fs = feedRate)
{
    std::vector<float> x(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        x[static_cast<size_t>(i)] =
            amplitude * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * hz * i / fs));
    return x;
}

TEST(VoiceScanFrame, SizesFollowTheFeedRate)
{
    // The sizes are whole samples and hang together: the hop is half the window, 551 / 2 = 275,
    // and a frame needs the window, the longest lag and two more samples, 551 + 169 + 2 = 722.
    const auto f = scanFrameAt(feedRate);
    EXPECT_EQ(f.window, 551);
    EXPECT_EQ(f.maxLag, 169);
    EXPECT_EQ(f.minLag, 18);
    EXPECT_EQ(f.hop, 275);
    EXPECT_EQ(f.needed, 722);
    EXPECT_TRUE(f.usable());
}

TEST(VoiceScanFrame, AFeedTooSlowForTwoSamplesIsNeverAnalysed)
{
    // 39 lies just under the lowest usable rate, which is 40 as checked at the end. NaN and
    // infinity are included because they must be refused before any size is converted to an
    // integer.
    for (const double fs : {39.0, 0.0, -5.0, std::nan(""), std::numeric_limits<double>::infinity()})
    {
        EXPECT_FALSE(scanFrameAt(fs).usable()) << fs;
        std::vector<float> buffer(5000, 0.5f), scratch, pitches;
        EXPECT_EQ(analyseFrames(buffer, fs, scratch, pitches), 0) << fs;
        EXPECT_EQ(buffer.size(), 5000u) << "nothing is consumed";
    }
    EXPECT_TRUE(scanFrameAt(40.0).usable());
}

TEST(VoiceScanFrame, ASineReadsAsItsPitchInEveryFrame)
{
    auto buffer = sine(220.0, 0.5f, 11025);
    std::vector<float> scratch, pitches;
    const int frames = analyseFrames(buffer, feedRate, scratch, pitches);
    // 11025 - 722 = 10303, and 10303 / 275 gives 37 further hops after the first frame, so 38
    // frames. After 38 hops of 275, 575 samples remain, too few for another frame.
    EXPECT_EQ(frames, (11025 - 722) / 275 + 1);
    ASSERT_EQ(static_cast<int>(pitches.size()), frames);
    // The period is about 50.1 samples. A whole lag of 50 would read as 220.5 Hz, outside the
    // tolerance, so the lag has to be refined between samples for this to hold.
    for (const float p : pitches)
        EXPECT_NEAR(p, 220.04, 0.05);
    EXPECT_LT(buffer.size(), 722u) << "what is left is less than one frame";
}

TEST(VoiceScanFrame, TheSilenceGateIsStrictlyAbove)
{
    // A square wave's RMS is its level: at the gate it is skipped, one step above it is heard.
    const auto frame = scanFrameAt(feedRate);
    std::vector<float> scratch;
    // nextafter gives the very next float above 0.01, so the pair tells a strict comparison from
    // one that includes the limit.
    for (const auto& [level, heard] : {std::pair{0.01f, false}, std::pair{std::nextafter(0.01f, 1.0f), true}})
    {
        std::vector<float> x(static_cast<size_t>(frame.needed));
        // The sign flips every 25 samples, a period of 50 or about 220.5 Hz. That lies well inside
        // the lag range of 18 to 169, so only the level can make the frame silent.
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (i / 25) % 2 == 0 ? level : -level;
        EXPECT_EQ(pitchOfFrame(x.data(), frame, feedRate, scratch) > 0.0f, heard) << level;
    }
}

TEST(VoiceScanFrame, NoiseIsNotAPitch)
{
    // The fixed seed gives the same noise on each run. Its level is far above the silence gate, so
    // the zero has to come from the lack of a clear period.
    juce::Random random(7);
    const auto frame = scanFrameAt(feedRate);
    std::vector<float> x(static_cast<size_t>(frame.needed)), scratch;
    for (auto& v : x)
        v = random.nextFloat() - 0.5f;
    EXPECT_EQ(pitchOfFrame(x.data(), frame, feedRate, scratch), 0.0f);
}

TEST(VoiceScanTyped, TextsGiveTheirFrequency)
{
    struct Case
    {
        const char* text;
        float hz; // 0: refused
    };
    // Plain numbers must lie strictly between 40 and 1200. Note names are not held to that range:
    // "mi -1" is about 10 Hz and "sol99" is huge yet still fits a float. A note follows 440 *
    // 2^((12 * octave + semitone - 57) / 12), so Sol3 gives 36 + 7 - 57 = -14 and 196 Hz. Octaves
    // too long to be a sensible number are refused.
    const Case cases[] = {
        {"196,6", 196.6f},
        {"196.6", 196.6f},
        {"  196.6  ", 196.6f},
        {"40", 0.0f},
        {"40.1", 40.1f},
        {"1200", 0.0f},
        {"1199.9", 1199.9f},
        {"\xc3\xa9(&,(", 251.5f}, // the French number row for 2, 5, 1, comma, 5
        {"Sol3", 196.0f},
        {"G3", 196.0f},
        {"R\xc3\xa9"
         "4",
         293.66f},
        {"r\xc3\x89"
         "4",
         293.66f},
        {"la", 220.0f},
        {"A4", 440.0f},
        {"do4", 261.63f},
        {"F#2", 92.5f},
        {"Bb3", 233.08f},
        {"sib", 30.87f},
        {"mi -1", 440.0f * std::pow(2.0f, (-12.0f + 4.0f - 57.0f) / 12.0f)},
        {"sol99", 440.0f * std::pow(2.0f, (12.0f * 99.0f + 7.0f - 57.0f) / 12.0f)},
        {"sol99999999999", 0.0f},
        {"sol-99999999999", 0.0f},
        {"xyz", 0.0f},
        {"", 0.0f},
        {"   ", 0.0f},
        {"Hz", 0.0f},
    };
    for (const auto& c : cases)
    {
        const float hz = typedPitch(juce::String::fromUTF8(c.text));
        // A refusal must be exactly zero. Accepted values use a tolerance relative to the
        // frequency, since the table spans many orders of magnitude.
        if (c.hz == 0.0f)
            EXPECT_EQ(hz, 0.0f) << c.text;
        else
            EXPECT_NEAR(hz, c.hz, c.hz * 1e-4f) << c.text;
        EXPECT_TRUE(std::isfinite(hz)) << c.text;
    }
}

// ---------------------------------------------------------------------------------------------

class VoiceScanModel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The profile is a real file on disk, so it is deleted here and in TearDown to keep one
        // test's result out of the next. The feed's rate is set before the scan is built.
        KitThemeGuard::useTheme(0);
        voiceProfileFile().deleteFile();
        feed().analysisRate = feedRate;
        // With a decimation of 1 each pushed sample reaches the feed, so sample counts in the
        // tests are also counts in the analysis buffer.
        feed().decimation = 1;
        scan = std::make_unique<VoiceScan>(processor, button, label, scanning, scanStartMs);
        scan->clock = [this] { return nowMs; };
    }

    void TearDown() override
    {
        // The scan works through references to the members above, so it is destroyed while they
        // are all still alive.
        scan.reset();
        voiceProfileFile().deleteFile();
    }

    ombry::VoiceFeed& feed() { return processor.voiceFeed; }

    float voiceHz() { return processor.paramValue("voix_hz"); }

    juce::var profile() { return juce::JSON::parse(voiceProfileFile()); }

    void clickScan()
    {
        // The toggle changes silently and the handler is then called once by hand, so the handler
        // finds the button already in its new state, as after a real click.
        button.setToggleState(!button.getToggleState(), juce::dontSendNotification);
        scan->onScanToggled();
    }

    // What the audio thread does while the feed is on.
    void play(const std::vector<float>& samples)
    {
        // The feed's switch is read once before the loop, so playing while no scan runs pushes
        // nothing.
        if (feed().enabled.load())
            for (const float s : samples)
                feed().push(s);
    }

    KitThemeGuard themeGuard;
    KorvaneProcessor processor;
    juce::TextButton button;
    juce::Label label;
    bool scanning = false;
    juce::uint32 scanStartMs = 0;
    std::unique_ptr<VoiceScan> scan;
    juce::uint32 nowMs = 5000;
};

TEST_F(VoiceScanModel, ASungPitchEndsInTheParameterAndTheProfile)
{
    clickScan();
    EXPECT_TRUE(scanning);
    EXPECT_TRUE(feed().enabled.load());
    // One second of sound gives about 38 frames, comfortably more than the 25 pitches a result
    // needs.
    play(sine(247.0, 0.4f, 11025));
    scan->scanStep();
    scan->updatePitchLabel();
    EXPECT_NEAR(feed().lastPitch, 247.0f, 0.3f);
    EXPECT_EQ(label.getText(), juce::String(feed().lastPitch, 1) + " Hz");
    EXPECT_EQ(label.findColour(juce::Label::textColourId), ombry::ui::Palette::recordRed);

    // The count is read before the scan is stopped, so that it can be compared with the number
    // written to the profile.
    const auto frames = static_cast<int>(feed().pitchList.size());
    ASSERT_GE(frames, 25);
    clickScan();
    EXPECT_FALSE(scanning);
    EXPECT_FALSE(feed().enabled.load()) << "the audio thread stops feeding";
    EXPECT_NEAR(voiceHz(), 247.0f, 0.3f);
    EXPECT_NEAR(static_cast<float>(profile()["voix_hz"]), 247.0f, 0.3f);
    EXPECT_EQ(static_cast<int>(profile()["trames_voisees"]), frames);

    scan->updatePitchLabel();
    EXPECT_EQ(label.getText(), juce::String(voiceHz(), 1) + " Hz");
    EXPECT_EQ(label.findColour(juce::Label::textColourId), ombry::ui::Palette::text);
}

TEST_F(VoiceScanModel, TwentyFourPitchesChangeNothingTwentyFiveApplyTheMedian)
{
    const float before = voiceHz();
    // The second round also shows that a start empties the pitch list: with the 24 pitches of the
    // first round left in, the profile would report 49 instead of 25.
    for (const int count : {24, 25})
    {
        clickScan();
        // The values rise from 200, so 25 of them end at 224 and the median is 212.
        for (int i = 0; i < count; ++i)
            feed().pitchList.push_back(200.0f + static_cast<float>(i));
        clickScan();
        if (count == 24)
        {
            EXPECT_EQ(voiceHz(), before);
            EXPECT_FALSE(voiceProfileFile().exists());
        }
        else
        {
            EXPECT_NEAR(voiceHz(), 212.0f, 0.01f) << "the 13th smallest of 25";
            EXPECT_EQ(static_cast<int>(profile()["trames_voisees"]), 25);
        }
        EXPECT_FALSE(button.getToggleState());
    }
}

TEST_F(VoiceScanModel, TheScanEndsByItselfAfterThirtySeconds)
{
    clickScan();
    for (int i = 0; i < 25; ++i)
        feed().pitchList.push_back(300.0f);
    // The clock jumps to exactly the limit, where the scan must go on; one more millisecond ends
    // it.
    nowMs += VoiceScan::scanLimitMs;
    scan->scanStep();
    EXPECT_TRUE(scanning) << "exactly 30 s is not past the limit";
    nowMs += 1;
    scan->scanStep();
    EXPECT_FALSE(scanning);
    EXPECT_FALSE(button.getToggleState());
    EXPECT_NEAR(voiceHz(), 300.0f, 0.01f) << "the same result as a click";
}

TEST_F(VoiceScanModel, TheLimitHoldsAcrossTheCounterWrap)
{
    // The start is 256 ms before the 32-bit counter wraps. At 1000 the elapsed time is 1256 ms,
    // which comes out right only through unsigned subtraction; comparing the raw values would
    // fail.
    nowMs = 0xffffff00u;
    clickScan();
    nowMs = 1000;
    scan->scanStep();
    EXPECT_TRUE(scanning);
    nowMs = 0xffffff00u + VoiceScan::scanLimitMs + 1;
    scan->scanStep();
    EXPECT_FALSE(scanning);
}

TEST_F(VoiceScanModel, ClosingTheWindowMidScanSwitchesTheFeedOff)
{
    const float before = voiceHz();
    clickScan();
    // Thirty pitches would be enough for a result, so the unchanged parameter shows that closing
    // the window discards them.
    for (int i = 0; i < 30; ++i)
        feed().pitchList.push_back(400.0f);
    scan.reset();
    EXPECT_FALSE(feed().enabled.load());
    EXPECT_EQ(voiceHz(), before) << "nothing is applied";
    EXPECT_FALSE(voiceProfileFile().exists());
}

TEST_F(VoiceScanModel, AFeedTooSlowToAnalyseEndsWithoutAPitch)
{
    // 30 is below the lowest usable rate of 40, so no frame can ever be analysed. The drained
    // samples must still be thrown away, or the buffer would grow for as long as the scan runs.
    feed().analysisRate = 30.0;
    clickScan();
    play(sine(5.0, 0.5f, 5000, 30.0));
    scan->scanStep();
    EXPECT_TRUE(feed().pitchList.empty());
    EXPECT_TRUE(feed().analysisBuffer.empty()) << "nothing is kept for an analysis that never comes";
    const float before = voiceHz();
    clickScan();
    EXPECT_EQ(voiceHz(), before);
}

TEST_F(VoiceScanModel, AStartDiscardsWhatAnEarlierScanLeftInTheFeed)
{
    clickScan();
    // These samples are pushed but never drained, so they are still queued when the scan stops.
    // The next start has to skip them.
    play(std::vector<float>(1000, 0.25f));
    clickScan();
    clickScan();
    scan->drainFeed();
    EXPECT_TRUE(feed().analysisBuffer.empty());
    // A different level from the first batch, so any leftover 0.25 would show up in the
    // comparison.
    play(std::vector<float>(10, 0.5f));
    scan->drainFeed();
    EXPECT_EQ(feed().analysisBuffer, std::vector<float>(10, 0.5f));
}

TEST_F(VoiceScanModel, TheAudioThreadKeepsPushingWhileScansStartAThousandTimes)
{
    // The producer pushes a rising count; the reader must only ever see it rise, which a reset of
    // the positions racing the writer breaks (stale or skipped samples).
    // The count starts again at 1 before it leaves the floats' exact integers; the producer
    // counts its restarts, so the reader tells a restart from a stale sample.
    std::atomic<bool> running{true};
    std::atomic<int> restarts{0};
    std::thread producer(
        [&]
        {
            float next = 1.0f;
            while (running.load())
            {
                if (feed().enabled.load(std::memory_order_relaxed))
                {
                    if (next >= 16000000.0f)
                    {
                        // The count and the restart counter both change before the push, so a
                        // reader that meets the restarted sample finds the counter already raised.
                        next = 1.0f;
                        ++restarts;
                    }
                    feed().push(next);
                    next += 1.0f;
                }
            }
        });

    float last = 0.0f;
    int ordered = 0, restartsSeen = 0;
    for (int round = 0; round < 1000; ++round)
    {
        scan->startScan();
        int seen = 0;
        // Each round drains at least three times and then keeps trying, up to 100000 times, while
        // nothing has arrived. This gives the producer time to notice that the feed is on again.
        for (int drains = 0; drains < 3 || (seen == 0 && drains < 100000); ++drains)
        {
            scan->drainFeed();
            seen += static_cast<int>(feed().analysisBuffer.size());
            if (seen == 0)
                std::this_thread::yield();
            for (const float v : feed().analysisBuffer)
            {
                // The last value is kept from round to round, so a sample left over from an
                // earlier scan shows up as a step backwards. Gaps are fine, as the producer may
                // push while no one reads.
                if (v > last)
                    ++ordered;
                else if (restarts.load() > restartsSeen)
                    restartsSeen = restarts.load();
                else
                    ADD_FAILURE() << "sample " << v << " after " << last << " in round " << round;
                last = v;
            }
            // Emptied after each drain, so the next pass neither counts nor checks the same
            // samples twice.
            feed().analysisBuffer.clear();
        }
        scan->stopScan();
    }
    // The flag must drop before the join, or the producer's loop would never end.
    running = false;
    producer.join();
    EXPECT_GT(ordered, 1000) << "the producer ran during the scans";
    // The queue keeps one slot free to tell full from empty, so it can hold at most capacity - 1
    // samples.
    EXPECT_LE(feed().fifo.getNumReady(), ombry::VoiceFeed::capacity - 1);
}

TEST_F(VoiceScanModel, ATypedPitchIsAppliedAndTheTickNeverWritesTheProfile)
{
    // The tick writes the pitch into the same label the user types in, so it must not set off the
    // path that handles typed text.
    for (int i = 0; i < 50; ++i)
        scan->updatePitchLabel();
    EXPECT_FALSE(voiceProfileFile().exists()) << "showing the pitch is not typing it";

    // The synchronous notification runs the label's change handler before setText returns, so the
    // results can be checked at once.
    label.setText("Sol3", juce::sendNotificationSync);
    EXPECT_NEAR(voiceHz(), 196.0f, 0.01f);
    EXPECT_NEAR(static_cast<float>(profile()["voix_hz"]), 196.0f, 0.01f);
    EXPECT_EQ(static_cast<int>(profile()["trames_voisees"]), 0);
    EXPECT_EQ(label.getText(), "196.0 Hz");

    // The typed note gives 30.87 Hz, below the parameter's lower end of 60, so the two places end
    // up with different values.
    label.setText("sib", juce::sendNotificationSync);
    EXPECT_NEAR(voiceHz(), 60.0f, 0.01f) << "clamped by the parameter";
    EXPECT_NEAR(static_cast<float>(profile()["voix_hz"]), 30.87f, 0.01f) << "the profile gets the typed value";

    for (const char* refused : {"sol99999999999", "nonsense", "1200"})
    {
        // Deleted on each pass, so the check below tells whether this refused text wrote the file,
        // not an earlier one.
        voiceProfileFile().deleteFile();
        label.setText(refused, juce::sendNotificationSync);
        EXPECT_NEAR(voiceHz(), 60.0f, 0.01f) << refused;
        EXPECT_FALSE(voiceProfileFile().exists()) << refused;
        EXPECT_EQ(label.getText(), "60.0 Hz") << "the field falls back to the parameter";
    }
}

TEST_F(VoiceScanModel, TheOpenFieldIsNotOverwrittenAndStartsFromTheParameter)
{
    label.setBounds(0, 0, 140, 34);
    label.showEditor();
    auto* editor = label.getCurrentTextEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getText(), juce::String(voiceHz(), 1));
    // The whole text is selected, so the first key typed replaces the old value.
    EXPECT_EQ(editor->getHighlightedRegion().getLength(), editor->getText().length());
    editor->setText("G3", false);
    // A scan is started while the field is open, because the tick would otherwise be free to
    // rewrite the label. The typed text has to survive that.
    clickScan();
    scan->scanStep();
    scan->updatePitchLabel();
    EXPECT_EQ(editor->getText(), "G3");
    // Passing false keeps the typed text rather than discarding it, so closing the field applies
    // G3 even though the scan is still on.
    label.hideEditor(false);
    EXPECT_NEAR(voiceHz(), 196.0f, 0.01f);
}
} // namespace
