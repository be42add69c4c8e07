#pragma once

#include <juce_core/juce_core.h>

// The singer's pitch kept in a small per-user file, so that new instances start from it.
juce::File voiceProfileFile();

// The older profile, read only while the voice profile does not exist.
juce::File olderVoiceProfileFile();

// The profile's pitch when it holds one strictly between 50 and 1000 Hz, else `defaultHz`.
float loadVoiceHz(float defaultHz);

// Writes the profile (the pitch, its note name, the number of voiced frames behind it and the
// time of writing) through a temporary file that then replaces it. Message thread.
void writeVoiceProfile(float hz, int voicedFrames);

// The French note name of a frequency with its octave and, when it is off the note, the cents:
// 440 -> "La4", 196.6 -> "Sol3 +5c", 0 -> "-".
juce::String noteNameForHz(float hz);

namespace ombry
{
struct VoiceFeed;
}

// Ends a scan's feed and gives the median of its pitch list (the upper middle value for an even
// count); 0 when the scan found fewer than 25 pitches. Message thread.
float medianPitch(ombry::VoiceFeed& feed);
