/*
 * Synthesises a short voice-like melody for rendering without an input file. Each entry of a fixed
 * table is added to a silent mono buffer as a sum of harmonics with vibrato, a noisy onset and a
 * smooth envelope. The finished signal is then scaled to a fixed peak, so levels inside the
 * synthesis matter only relative to each other.
 */
#include "TestSignal.h"

#include <cmath>

namespace korvanehost
{
namespace
{
struct Syllable
{
    double start, length; // seconds
    double hz;            // sung pitch
};

// Three phrases; the gaps between them are where ducked effects come back.
const Syllable syllables[] = {
    {0.10, 0.30, 196.00}, {0.48, 0.30, 220.00}, {0.86, 0.70, 246.94}, {2.00, 0.25, 220.00},
    {2.33, 0.25, 196.00}, {2.66, 0.90, 174.61}, {4.00, 0.30, 196.00}, {4.38, 0.62, 196.00},
};

constexpr double attackSeconds = 0.03;
constexpr double releaseSeconds = 0.06;
constexpr double vibratoHz = 5.5;
constexpr double vibratoSemitones = 0.35;
constexpr double vibratoOnsetSeconds = 0.2;
constexpr double breathSeconds = 0.015;
constexpr int maxHarmonics = 16;
constexpr float peakLevel = 0.5f; // about -6 dBFS

// Gives about 3 at 700 Hz, 2.5 at 1200 Hz and 1 far from both. The falling spectrum itself comes
// from the division by n in addSyllable.
double formantWeight(double hz)
{
    // An open "ah": formants near 700 Hz and 1200 Hz over a falling source spectrum.
    auto bump = [hz](double centre, double width) { return std::exp(-std::pow((hz - centre) / width, 2.0)); };
    return 1.0 + 2.0 * bump(700.0, 160.0) + 1.5 * bump(1200.0, 220.0);
}

// Fades with half a cosine, so the level is 0.5 at 0.015 s into the attack. Attack and release
// take 0.09 s together, which fits the shortest syllable of 0.25 s.
double envelopeAt(double t, double length)
{
    if (t < 0.0 || t > length)
        return 0.0;
    auto raisedCosine = [](double x) { return 0.5 - 0.5 * std::cos(juce::MathConstants<double>::pi * x); };
    if (t < attackSeconds)
        return raisedCosine(t / attackSeconds);
    if (t > length - releaseSeconds)
        return raisedCosine((length - t) / releaseSeconds);
    return 1.0;
}

void addSyllable(float* samples, int total, double rate, const Syllable& syllable, juce::Random& noise)
{
    const int first = static_cast<int>(syllable.start * rate);
    // Cut at the end of the buffer; a start beyond it gives a negative count and the loop does not
    // run.
    const int count = juce::jmin(static_cast<int>(syllable.length * rate), total - first);
    // Harmonics stop below half the sample rate to avoid aliasing. At 8000 Hz the limit is 3600
    // Hz, so a 246.94 Hz note keeps 14 of its 16 harmonics.
    const double nyquistGuard = 0.45 * rate;
    double phase = 0.0;

    for (int i = 0; i < count; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double vibratoDepth = vibratoSemitones * juce::jmin(1.0, t / vibratoOnsetSeconds);
        const double semitones = vibratoDepth * std::sin(2.0 * juce::MathConstants<double>::pi * vibratoHz * t);
        const double hz = syllable.hz * std::pow(2.0, semitones / 12.0);
        // Summed up sample by sample because vibrato keeps changing the pitch; computing it from
        // hz * t would make the phase jump.
        phase += 2.0 * juce::MathConstants<double>::pi * hz / rate;

        double value = 0.0;
        for (int n = 1; n <= maxHarmonics && n * hz < nyquistGuard; ++n)
            value += formantWeight(n * hz) / n * std::sin(n * phase);

        // A breathy consonant onset.
        if (t < breathSeconds)
            value += 0.6 * (1.0 - t / breathSeconds) * (noise.nextDouble() * 2.0 - 1.0);

        samples[first + i] += static_cast<float>(value * envelopeAt(t, syllable.length));
    }
}
} // namespace

juce::AudioBuffer<float> makeVoiceTestSignal(double sampleRate)
{
    const int total = static_cast<int>(std::lround(testSignalSeconds * sampleRate));
    juce::AudioBuffer<float> signal(1, total);
    signal.clear();

    // The fixed seed makes the noise repeatable. All syllables draw from this one generator, so
    // reordering the table changes their onsets.
    juce::Random noise(0x4b72766e);
    for (const auto& syllable : syllables)
        addSyllable(signal.getWritePointer(0), total, sampleRate, syllable, noise);

    const float peak = signal.getMagnitude(0, 0, total);
    if (peak > 0.0f)
        signal.applyGain(peakLevel / peak);
    return signal;
}
} // namespace korvanehost
