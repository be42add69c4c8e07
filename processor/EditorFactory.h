#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class AutoRec;

namespace ombry
{
class ProcessorBase;
}

// Builds the product's plug-in window. Defined by the interface and called by the processor's
// createEditor, so that neither includes the other's headers: the window sees the processor
// through its base and the recorder, never through the product class and its engine.
juce::AudioProcessorEditor* createKorvaneEditor(ombry::ProcessorBase& processor, AutoRec& recorder);
