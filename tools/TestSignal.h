#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace korvanehost
{
// Length of the built-in test signal: three sung phrases, then silence for the effects' tails.
constexpr double testSignalSeconds = 6.0;

// A mono, voice-like test signal: a harmonic tone shaped by two vowel formants, a short melody
// around G3 with a singer's vibrato, syllables separated by short gaps and phrases by longer
// ones, peaking at about -6 dBFS. Always the same samples for the same rate.
juce::AudioBuffer<float> makeVoiceTestSignal(double sampleRate);
} // namespace korvanehost
