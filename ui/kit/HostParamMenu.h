#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace ombry::ui
{
// Gives every control that carries the "param" property (itself or on a parent) the host's own
// context menu for that parameter on a right-click, or, when the host offers none, a hint on how
// to automate it. The window listens with it on itself and all nested children. Message thread.
class HostParamMenu : public juce::MouseListener
{
public:
    void mouseUp(const juce::MouseEvent& e) override;

    // The menu shown when the host offers none: the parameter's name and the automation hint.
    static juce::PopupMenu fallbackMenu(const juce::AudioProcessorParameter& p, bool french);

    // Not owned; both stay null until the window sets them, and nothing happens until then.
    juce::AudioProcessorValueTreeState* state = nullptr;
    juce::Component* root = nullptr;

private:
    juce::String paramIdAt(juce::Component* component) const;
};
} // namespace ombry::ui
