#pragma once

#include "ui/kit/FocusOnShow.h"
#include "ui/kit/SnapSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace ombry::ui
{
// The rotary control of one parameter: the knob face, its caption under it and the value text
// below, which a click turns into a field for typing a value. A drag that ends near the default
// snaps to it, a double-click or an Alt-click returns to it, and a right-click is left to the host
// parameter menu. Message thread only.
class Knob : public juce::Component
{
public:
    Knob(juce::AudioProcessorValueTreeState& state, const juce::String& paramId, juce::String iconName);
    ~Knob() override;

    // The caption under the knob, the knob's tooltip and the value field's hint in the language.
    void setTexts(const juce::String& caption, const juce::String& tooltip, bool french);

    // Shows the parameter's own text again unless the user is typing in the field.
    void refreshValueText();

    void paint(juce::Graphics& g) override;
    void resized() override;
    // The window sends a look-and-feel change after every theme change: the value text takes the
    // new palette's colour then.
    void lookAndFeelChanged() override;

    SnapSlider slider;
    const juce::String paramId;
    juce::String caption;
    // Kept for the owner, which may draw the section icon; the knob does not.
    const juce::String iconName;
    juce::Label valueLabel;
    // Null when the state has no parameter with this id.
    juce::RangedAudioParameter* const param;

private:
    void applyPaletteColours();
    void showValueEditor();
    void applyTypedValue();

    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    // The value field takes the keyboard once its window holds it (hosts may keep the keys).
    FocusOnShow fieldFocus;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Knob)
};
} // namespace ombry::ui
