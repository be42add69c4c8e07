#pragma once

#include <juce_core/juce_core.h>

// The singer's pitch kept in a small per-user file, so that new instances start from it.
juce::File voiceProfileFile();

// The older profile, read only while the voice profile does not exist.
juce::File olderVoiceProfileFile();

// The profile's pitch when it holds one strictly between 50 and 1000 Hz, else `defaultHz`.
float loadVoiceHz(float defaultHz);
