/*
 * Finds a voice pitch in Hz, either measured from audio samples or read from typed text, and
 * passes it to the processor and the voice profile. Starting a scan empties the shared feed and
 * enables it. Each timer step then moves the ready samples into a buffer, cuts that into
 * half-overlapping frames and collects one pitch per voiced frame; stopping applies the median of
 * those pitches. Typed text takes a shorter path through typedPitch. In both paths 0 means "no
 * pitch" and leaves the stored value alone.
 */
#include "ui/editor/VoiceScan.h"

#include "processor/ProcessorBase.h"
#include "processor/VoiceFeed.h"
#include "processor/VoiceProfile.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Themes.h"
#include "ui/kit/TypedValue.h"

#include <cmath>
#include <cstring>

namespace ombry::ui
{
namespace
{
constexpr double silenceGate = 0.01;
// The first lag that falls below this is taken as the period, even if a later one is deeper. Two
// periods match as well as one, so taking the deepest dip could give a pitch an octave too low.
constexpr float dipThreshold = 0.12f;
// Looser than dipThreshold: a frame whose best lag only reaches 0.15 has no early dip but still
// passes on its overall minimum.
constexpr float acceptance = 0.18f;
constexpr double curvatureGuard = 1e-9;
constexpr double sumGuard = 1e-12;
constexpr float lowestTypedHz = 40.0f;
constexpr float highestTypedHz = 1200.0f;
constexpr int defaultOctave = 3;
// An octave of more digits than this is no octave anyone sings in; the text is refused.
constexpr int maxOctaveDigits = 2;

struct NoteName
{
    const char* name;
    int semitone;
};

// French syllables first, so that "do3" or "fa3" read as do or fa and not as d or f.
constexpr NoteName noteTable[] = {{"sol", 7}, {"do", 0}, {"re", 2}, {"mi", 4}, {"fa", 5}, {"la", 9}, {"si", 11},
                                  {"c", 0},   {"d", 2},  {"e", 4},  {"f", 5},  {"g", 7},  {"a", 9},  {"b", 11}};

bool holdsLatinLetter(const juce::String& text)
{
    for (auto c : text)
        if (c >= 'a' && c <= 'z')
            return true;
    return false;
}

// Letters are dropped and a comma becomes a point, so "220,5 hz" gives 220.5. Both bounds are
// exclusive: 40 itself gives 0.
float typedNumber(const juce::String& text)
{
    const auto digits = text.retainCharacters("0123456789.,").replaceCharacter(',', '.');
    const auto v = digits.getDoubleValue();
    return v > lowestTypedHz && v < highestTypedHz ? static_cast<float>(v) : 0.0f;
}

// The octave of a note's rest of text: 3 when empty, else its leading integer (0 without one).
// False when the leading integer has too many digits.
bool octaveOf(const juce::String& rest, int& octave)
{
    const auto text = rest.trim();
    if (text.isEmpty())
    {
        octave = defaultOctave;
        return true;
    }
    int i = 0;
    const bool negative = text[0] == '-';
    if (text[0] == '-' || text[0] == '+')
        ++i;
    int value = 0, digits = 0;
    for (; i < text.length() && juce::CharacterFunctions::isDigit(text[i]); ++i, ++digits)
    {
        // Tested before the digit is added, so "10" passes and "100" is refused at its third
        // digit. Leading zeros count as digits too. The limit also keeps value from overflowing.
        if (digits == maxOctaveDigits)
            return false;
        value = value * 10 + (text[i] - '0');
    }
    octave = negative ? -value : value;
    return true;
}

float typedNote(const juce::String& text)
{
    for (const auto& note : noteTable)
    {
        if (!text.startsWith(note.name))
            continue;
        int semitone = note.semitone;
        auto rest = text.substring(static_cast<int>(std::strlen(note.name)));
        if (rest.startsWithChar('#'))
        {
            ++semitone;
            rest = rest.substring(1);
        }
        else if (rest.startsWithChar('b') && rest.length() > 1)
        {
            --semitone;
            rest = rest.substring(1);
        }
        int octave = 0;
        if (!octaveOf(rest, octave))
            return 0.0f;
        // Semitones are counted from do of octave 0, which puts la of octave 4 at 4 * 12 + 9 = 57,
        // the 440 Hz reference. "la" alone takes octave 3: 45 - 57 = -12, so 220 Hz. "sib3" gives
        // 36 + 10 - 57 = -11, about 233.1 Hz.
        return 440.0f * std::pow(2.0f, static_cast<float>(12 * octave + semitone - 57) / 12.0f);
    }
    return 0.0f;
}
} // namespace

ScanFrame scanFrameAt(double fs)
{
    ScanFrame f;
    // A rate that is not finite or not positive gives an empty frame rather than undefined casts.
    if (!std::isfinite(fs) || fs <= 0.0 || fs > 1.0e7)
        return f;
    // At 12000 Hz this gives a window of 600, lags from 20 to 184, a hop of 300 and 786 samples
    // needed. The upper limit on the rate keeps these values well inside an int.
    f.window = static_cast<int>(fs * 0.05);
    f.maxLag = static_cast<int>(fs / 65.0);
    f.minLag = static_cast<int>(fs / 600.0);
    f.hop = f.window / 2;
    // Differences are taken up to lag maxLag + 1, so the last sample read is x[window + maxLag];
    // needed covers it with one to spare.
    f.needed = f.window + f.maxLag + 2;
    return f;
}

// Compares the window with itself shifted by each lag, normalises the differences, picks the lag
// of the first clear dip and refines it between samples. The pitch is the rate divided by that
// lag.
float pitchOfFrame(const float* x, const ScanFrame& frame, double fs, std::vector<float>& scratch)
{
    if (!frame.usable())
        return 0.0f;
    const int w = frame.window;
    const int n = frame.maxLag;
    const int m = frame.minLag;

    double energy = 0.0;
    for (int k = 0; k < w; ++k)
        energy += static_cast<double>(x[k]) * x[k];
    if (std::sqrt(energy / w) <= silenceGate)
        return 0.0f;

    // Indices 0 to n + 1 are used: one lag beyond maxLag is computed so that a dip at maxLag still
    // has a right-hand neighbour for the refinement.
    scratch.resize(static_cast<size_t>(n) + 2, 0.0f);
    float* d = scratch.data();
    for (int j = 1; j <= n + 1; ++j)
    {
        double sum = 0.0;
        for (int k = 0; k < w; ++k)
        {
            const double diff = static_cast<double>(x[k]) - x[k + j];
            sum += diff * diff;
        }
        d[j] = static_cast<float>(sum);
    }

    // Cumulative mean normalisation, in place: d[j] only ever needs the raw d[j] and the sum so far.
    d[0] = 1.0f;
    double running = 0.0;
    for (int j = 1; j <= n + 1; ++j)
    {
        running += d[j];
        // Divides each difference by the mean of those up to its lag, which stops small lags from
        // winning merely because neighbouring samples are alike. Raw values 4, 2, 6 become 1,
        // 0.67, 1.5. The guard avoids 0 / 0 when the samples are identical.
        d[j] = static_cast<float>(d[j] * j / (running + sumGuard));
    }

    int tau = -1;
    for (int j = m; j <= n; ++j)
    {
        if (d[j] < dipThreshold)
        {
            tau = j;
            // The threshold is crossed on the way down, so walk on to the bottom: with 0.11, 0.06,
            // 0.04, 0.05 from lag 100, tau ends at 102.
            while (tau + 1 <= n && d[tau] > d[tau + 1])
                ++tau;
            break;
        }
    }
    if (tau < 0)
    {
        tau = m;
        for (int j = m; j <= n; ++j)
            if (d[j] < d[tau])
                tau = j;
    }

    // Fits a parabola through the dip and its neighbours. For 0.06, 0.04, 0.05 at lag 102 the
    // curvature is 0.03 and the shift 0.5 * 0.01 / 0.03 = 0.17; at 12000 Hz that gives about 117.5
    // Hz instead of 117.6. A nearly flat dip keeps the whole lag.
    double refined = tau;
    if (tau > 1 && tau < n + 1)
    {
        const double a = d[tau - 1], b = d[tau], c = d[tau + 1];
        const double curvature = a - 2.0 * b + c;
        if (std::abs(curvature) > curvatureGuard)
            refined = tau + 0.5 * (a - c) / curvature;
    }

    if (d[tau] < acceptance && refined > 0.0)
        return static_cast<float>(fs / refined);
    return 0.0f;
}

int analyseFrames(std::vector<float>& buffer, double fs, std::vector<float>& scratch, std::vector<float>& pitches)
{
    const auto frame = scanFrameAt(fs);
    if (!frame.usable())
        return 0;

    size_t start = 0;
    int frames = 0;
    // A frame needs more samples than one hop, so start never passes the buffer's end and the
    // unsigned subtraction can't wrap. At 12000 Hz, 1100 samples give frames at 0 and 300; 600
    // samples are then erased and 500 wait for the next call.
    while (buffer.size() - start >= static_cast<size_t>(frame.needed))
    {
        if (const auto pitch = pitchOfFrame(buffer.data() + start, frame, fs, scratch); pitch > 0.0f)
            pitches.push_back(pitch);
        start += static_cast<size_t>(frame.hop);
        ++frames;
    }
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(start));
    return frames;
}

float typedPitch(const juce::String& typed)
{
    auto text = typed.trim().toLowerCase();
    // On a French keyboard é sits on a digit key. Text with a letter a to z skips this conversion,
    // so the é of "ré" survives to become an e below; the accent must therefore be replaced
    // afterwards.
    if (!holdsLatinLetter(text))
        text = azertyDigits(text);
    // Lower-casing outside ASCII depends on the C library's locale: both cases of the accent go.
    text = text.replace(juce::String(juce::CharPointer_UTF8("\xc3\xa9")), "e")
               .replace(juce::String(juce::CharPointer_UTF8("\xc3\x89")), "e");
    if (text.isEmpty())
        return 0.0f;

    const float hz = juce::CharacterFunctions::isDigit(text[0]) ? typedNumber(text) : typedNote(text);
    return std::isfinite(hz) && hz > 0.0f ? hz : 0.0f;
}

// ---------------------------------------------------------------------------------------------

VoiceScan::VoiceScan(ProcessorBase& p, juce::TextButton& button, juce::Label& label, bool& scanFlag,
                     juce::uint32& startMs)
    : processor(p), feed(p.voiceFeed), scanButton(button), pitchLabel(label), scanning(scanFlag), scanStartMs(startMs)
{
    scanButton.setButtonText({});
    scanButton.getProperties().set("icon", "ear");
    // The button flips its state before onClick runs, so onScanToggled reads the new state.
    scanButton.setClickingTogglesState(true);
    scanButton.onClick = [this] { onScanToggled(); };

    pitchLabel.setJustificationType(juce::Justification::centredRight);
    pitchLabel.setEditable(true, true, false);
    pitchLabel.setFont(makeFont(nunitoBoldSlot, 20.0f, "Segoe UI"));
    pitchLabel.onEditorShow = [this] { refreshPitchField(); };
    pitchLabel.onTextChange = [this] { onPitchTyped(); };
    updatePitchLabel();
}

VoiceScan::~VoiceScan()
{
    // The button and label belong to the top bar and can outlive this object, while their
    // callbacks capture this.
    scanButton.onClick = nullptr;
    pitchLabel.onEditorShow = nullptr;
    pitchLabel.onTextChange = nullptr;
    endFeed();
}

void VoiceScan::endFeed()
{
    if (scanning)
        feed.enabled.store(false);
    scanning = false;
}

void VoiceScan::onScanToggled()
{
    if (scanButton.getToggleState())
        startScan();
    else
        stopScan();
}

void VoiceScan::startScan()
{
    feed.pitchList.clear();
    feed.analysisBuffer.clear();
    feed.lastPitch = 0.0f;
    // The reader never resets the fifo's positions while the audio thread may be writing: it only
    // marks as read what is ready, which leaves the same empty ring.
    feed.fifo.finishedRead(feed.fifo.getNumReady());
    // Read before the feed is enabled and kept for the whole scan, so its frames share one size. A
    // decimation of 0 counts as 1.
    scanRate = feed.analysisRate.load() / juce::jmax(1, feed.decimation.load());
    feed.enabled.store(true);
    scanning = true;
    scanStartMs = clock();
}

void VoiceScan::stopScan()
{
    scanning = false;
    // The time limit also ends a scan, with the button still down. Sending no notification keeps
    // this from calling back into onScanToggled.
    scanButton.setToggleState(false, juce::dontSendNotification);
    const float median = medianPitch(feed);
    if (median > 0.0f)
    {
        processor.setVoicePitch(median);
        writeVoiceProfile(median, static_cast<int>(feed.pitchList.size()));
    }
}

void VoiceScan::drainFeed()
{
    int start1, size1, start2, size2;
    // Ready samples may wrap round the ring's end, hence two blocks: in a ring of 1024 read from
    // 1000, 100 samples come as 24 and then 76 from index 0. They are copied before finishedRead,
    // which lets the writer reuse the space.
    feed.fifo.prepareToRead(feed.fifo.getNumReady(), start1, size1, start2, size2);
    const float* ring = feed.ring.get();
    feed.analysisBuffer.insert(feed.analysisBuffer.end(), ring + start1, ring + start1 + size1);
    feed.analysisBuffer.insert(feed.analysisBuffer.end(), ring + start2, ring + start2 + size2);
    feed.fifo.finishedRead(size1 + size2);
}

void VoiceScan::scanStep()
{
    if (!scanning)
        return;
    drainFeed();
    // A feed too slow to analyse is never analysed: what it brings is not kept either.
    if (!scanFrameAt(scanRate).usable())
        feed.analysisBuffer.clear();
    const auto before = feed.pitchList.size();
    analyseFrames(feed.analysisBuffer, scanRate, scratch, feed.pitchList);
    // A step without an accepted frame keeps the last pitch on display.
    if (feed.pitchList.size() > before)
        feed.lastPitch = feed.pitchList.back();
    // The unsigned difference stays right when the millisecond counter wraps. The check comes last
    // so that the samples just drained still count in the median.
    if (clock() - scanStartMs > scanLimitMs)
        stopScan();
}

void VoiceScan::updatePitchLabel()
{
    if (pitchLabel.isBeingEdited())
        return;
    const float hz = scanning ? feed.lastPitch : processor.paramValue("voix_hz");
    // Without notification: the field's change action is for the user's typing only.
    pitchLabel.setText(juce::String(hz, 1) + " Hz", juce::dontSendNotification);
    pitchLabel.setColour(juce::Label::textColourId, scanning ? Palette::recordRed : Palette::text);
}

void VoiceScan::refreshPitchField()
{
    auto* editor = pitchLabel.getCurrentTextEditor();
    if (editor == nullptr)
        return;
    editor->setFont(makeFont(nunitoBoldSlot, 20.0f, "Segoe UI"));
    editor->setJustification(juce::Justification::centredRight);
    // Puts the bare number in the editor, without the label's " Hz", and sends no change message.
    editor->setText(juce::String(processor.paramValue("voix_hz"), 1), false);
    useAzertyFilter(editor);
    editor->selectAll();
}

void VoiceScan::onPitchTyped()
{
    if (const float hz = typedPitch(pitchLabel.getText()); hz > 0.0f)
    {
        processor.setVoicePitch(hz);
        writeVoiceProfile(hz, 0);
    }
    // Also runs after a refused entry, which replaces the typed text with the current value.
    updatePitchLabel();
}

} // namespace ombry::ui
