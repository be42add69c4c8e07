#pragma once

#include "ui/automation/HereList.h"

#include <juce_gui_basics/juce_gui_basics.h>

class AutoRec;

namespace quarn::autodraw
{
// The side drawer of the automation recorder: the REC button that arms recording, a one-line
// state text, the "Play back" switch and the list of recorded moves. It only shows and flips the
// recorder's flags; they live in the recorder and outlast the window. Message thread only.
class Drawer : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    explicit Drawer(AutoRec& recorder);
    ~Drawer() override;

    // Sets the switch's text and tooltip in one language.
    void updateTexts(bool frenchTexts);
    // The timer's work: texts follow the language; while shown, the switch follows the recorder.
    void tick();

    // The area whose click arms or disarms REC.
    juce::Rectangle<int> recZone() const;
    // REC is armed, the song plays and some control is being written.
    bool isWriting() const;
    // The recorder's state in one line, in the language the texts were last set in.
    juce::String stateText() const;

    HereList list;
    // "Play back": the recorder's lane playback.
    juce::ToggleButton playToggle;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

private:
    void paintRecButton(juce::Graphics& g, bool writing, float pulse);

    AutoRec& rec;
    bool french = false;
    juce::String recTooltip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Drawer)
};
} // namespace quarn::autodraw
