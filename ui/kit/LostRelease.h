#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ombry::ui
{
// Tells a control that the release of a press may never come, so that it ends what the press
// began: the control or one of its parents is hidden, it leaves its window (the window closes or
// the control is taken out of it), or the keyboard focus leaves its window (the window manager or
// another window took the pointer and the keys). The control decides whether anything is open.
// Message thread only.
class LostReleaseWatch : private juce::ComponentMovementWatcher, private juce::FocusChangeListener
{
public:
    LostReleaseWatch(juce::Component& control, std::function<void()> onLost);
    ~LostReleaseWatch() override;

private:
    void componentMovedOrResized(bool, bool) override {}
    void componentPeerChanged() override;
    void componentVisibilityChanged() override;
    void globalFocusChanged(juce::Component* focused) override;

    juce::Component& control;
    std::function<void()> onLost;
    bool wasInWindow;

    JUCE_DECLARE_NON_COPYABLE(LostReleaseWatch)
};
} // namespace ombry::ui
