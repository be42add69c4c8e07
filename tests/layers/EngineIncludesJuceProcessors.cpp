// Must not compile: the engine knows nothing of plug-in hosts, so JUCE's processor module is out
// of its reach.
#include <juce_audio_processors/juce_audio_processors.h>
