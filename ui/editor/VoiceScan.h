#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace ombry
{
class ProcessorBase;
struct VoiceFeed;
} // namespace ombry

// The voice pitch scan of the top bar: the SCAN button measures the singer's pitch with the YIN
// method on the feed that the audio thread fills, and the pitch field takes a typed frequency or
// note name. Both end in "voix_hz" and in the per-user voice profile. Message thread only.
namespace ombry::ui
{
// The frame sizes of the analysis at a feed rate fs (Hz).
struct ScanFrame
{
    int window = 0; // 50 ms
    int maxLag = 0; // 65 Hz
    int minLag = 0; // 600 Hz
    int hop = 0;    // half a window
    int needed = 0; // samples from a frame's start on before it can be analysed

    // A window shorter than two samples (a feed rate below 40 Hz, or none) gives no hop: such a
    // feed is never analysed.
    bool usable() const { return window >= 2 && hop > 0; }
};

ScanFrame scanFrameAt(double fs);

// The pitch of the frame that starts at x (frame.needed samples readable), or 0 when the frame is
// too quiet (RMS not above 0.01) or not voiced enough. `scratch` keeps its storage between calls.
float pitchOfFrame(const float* x, const ScanFrame& frame, double fs, std::vector<float>& scratch);

// Analyses every complete frame of the buffer, appending the accepted pitches, and erases the
// samples no later frame needs. Returns the number of frames looked at.
int analyseFrames(std::vector<float>& buffer, double fs, std::vector<float>& scratch, std::vector<float>& pitches);

// The frequency a typed text stands for: a number of Hz strictly between 40 and 1200 (comma or
// point, French number row), or a note name in French or English with an optional sharp or flat
// and octave (3 by default). 0 when the text is none of these or gives no finite frequency.
float typedPitch(const juce::String& text);

// Drives the top bar's SCAN button and pitch field and its scan state, which the top bar owns (the
// panels read its `scanning`) and places.
class VoiceScan
{
public:
    static constexpr juce::uint32 scanLimitMs = 30000;

    VoiceScan(ProcessorBase& processor, juce::TextButton& scanButton, juce::Label& pitchLabel, bool& scanning,
              juce::uint32& scanStartMs);
    // A scan still running when the window closes switches the feed off; nothing is applied.
    ~VoiceScan();

    // The SCAN button's action.
    void onScanToggled();
    void startScan();
    void stopScan();

    // One step of the top bar's timer: drains the feed and analyses it while scanning, and ends
    // the scan after 30 s.
    void scanStep();

    // Moves every sample that the audio thread has made ready into the analysis buffer.
    void drainFeed();

    // Switches the feed off when a scan is running, applying nothing (the window is closing).
    void endFeed();

    void updatePitchLabel();
    void refreshPitchField();
    void onPitchTyped();

    // The millisecond counter; tests replace it.
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };

private:
    ProcessorBase& processor;
    VoiceFeed& feed;
    juce::TextButton& scanButton;
    juce::Label& pitchLabel;
    bool& scanning;
    juce::uint32& scanStartMs;
    // The feed rate of the running scan, read once at its start.
    double scanRate = 0.0;
    std::vector<float> scratch;
};
} // namespace ombry::ui
