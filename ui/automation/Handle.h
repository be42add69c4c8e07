#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AutoRec;

namespace quarn::autodraw
{
// The tab on the panel's right edge that opens and closes the automation drawer; its dot shows
// whether REC is armed, and pulses while a control is being written. Message thread only.
class Handle : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    explicit Handle(AutoRec& recorder);
    ~Handle() override;

    // The timer's work: the tooltip in the current language and the REC dot's repaint.
    void tick();

    // The drawer's open state (the chevron points left while it is open).
    bool open = false;
    std::function<void()> onClick;

    void mouseUp(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void timerCallback() override;

private:
    AutoRec& rec;
    bool lastArmed = false;
    bool lastFrench = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Handle)
};
} // namespace quarn::autodraw
