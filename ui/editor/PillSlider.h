#pragma once

#include "ui/kit/SnapSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// A horizontal value bar shaped like a pill: a dark well lit up to a small thumb, the name at the
// left and the value text at the right. A single click on the value text opens a field in place
// for typing a value, which goes to the owner as typed. The slider knows no parameter: its owner
// binds it and judges the text. Like the knobs' slider, it leaves the right button to the host
// parameter menu and never moves on it. Message thread only.
class PillSlider : public ombry::ui::SnapSlider
{
public:
    PillSlider();
    ~PillSlider() override;

    // Opens the text field over the value area, replacing one still held.
    void openEditor();
    // Closes the open field; with commit, hands its text to onValueTyped at once. The field itself
    // goes on the next turn of the message loop, never inside one of its own callbacks.
    void closeEditor(bool commit);

    // The part of the pill a single click turns into a text field.
    juce::Rectangle<float> valueArea() const;

    // The thumb's centre and the lit part of the well at the current value.
    float thumbCentre();
    juce::Rectangle<float> litBounds();

    juce::TextEditor* getEditor() const noexcept { return editor.get(); }
    bool isArmed() const noexcept { return armed; }

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::String label;
    // Receives the text of a confirmed entry; without it the pill offers no text entry.
    std::function<void(const juce::String&)> onValueTyped;

private:
    void placeEditor();
    void destroyClosedField(juce::Component::SafePointer<juce::TextEditor> field);

    std::unique_ptr<juce::TextEditor> editor;
    // The field whose close is already on its way, so that a second close of it does nothing.
    juce::Component::SafePointer<juce::TextEditor> closingField;
    bool armed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PillSlider)
};
