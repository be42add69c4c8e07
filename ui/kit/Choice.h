#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace ombry::ui
{
// A choice parameter as a combo box of its choices, bound to it, with a caption above. Message
// thread only.
class Choice : public juce::Component
{
public:
    Choice(juce::AudioProcessorValueTreeState& state, const juce::String& paramId);
    ~Choice() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::ComboBox box;
    // Set by the owning panel in the current language.
    juce::String caption;
    // Null when the id names no choice parameter.
    juce::AudioParameterChoice* const param;

private:
    std::unique_ptr<juce::ComboBoxParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Choice)
};
} // namespace ombry::ui
