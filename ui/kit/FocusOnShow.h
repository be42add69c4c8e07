#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ombry::ui
{
// Hands the keyboard focus to a field that opens for typing, once its window is really on screen.
// A window that has just been asked to show is not yet mapped (the window manager maps it a moment
// later), and a plug-in window inside a host may not hold the system's focus at all; JUCE then
// silently keeps the focus elsewhere, and what the user types is lost. So the request is repeated
// for a short while, until both the field and its window have the focus. Message thread only.
class FocusOnShow : private juce::Timer
{
public:
    FocusOnShow() = default;
    ~FocusOnShow() override;

    // Asks for the focus for `target` now and keeps asking, for about a second, until it has it.
    void grab(juce::Component& target);
    // Stops asking (the field went, or the user moved on).
    void cancel();

    // One attempt: true once the target and its window hold the focus (then nothing more is
    // asked). The timer calls it; tests call it directly.
    bool step();

    bool isAsking() const { return isTimerRunning(); }

private:
    void timerCallback() override;

    juce::Component::SafePointer<juce::Component> target;
    int attemptsLeft = 0;

    JUCE_DECLARE_NON_COPYABLE(FocusOnShow)
};
} // namespace ombry::ui
