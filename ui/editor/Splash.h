#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ombry::ui
{
// The short black splash over a new instance's window: the maker's eye opens, the maker line and
// the product name rise into place, and after 1.9 s everything fades out over 0.4 s. Shown at most
// once per plug-in state (the flag the processor hands out) and once per process for a product
// name. A click skips to the fade-out. Message thread only.
class Splash : public juce::Component, private juce::Timer
{
public:
    static constexpr double fadeStartSeconds = 1.9;
    static constexpr double fadeSeconds = 0.4;
    static constexpr double endSeconds = fadeStartSeconds + fadeSeconds;

    // `flag` points into the processor, which outlives its windows.
    Splash(const juce::String& processorName, bool* flag);
    ~Splash() override;

    // Starts the animation once the splash is visible and on screen.
    void start();

    void mouseDown(const juce::MouseEvent&) override;
    void visibilityChanged() override { start(); }
    void parentHierarchyChanged() override { start(); }
    void paint(juce::Graphics& g) override;
    void timerCallback() override;

    bool hasStarted() const { return started; }
    const juce::String& getDisplayedName() const { return displayedName; }
    // Seconds since the start of the animation.
    double elapsedSeconds() const;

    // Called once, when the animation really starts on a window that is on screen.
    std::function<void()> onStarted;

    // Milliseconds of the high-resolution clock; tests replace it.
    std::function<double()> clockMs = [] { return juce::Time::getMillisecondCounterHiRes(); };

    // The displayed names whose splash this process has shown.
    static juce::StringArray& shownNames();
    // Forgets them, so that a fresh sequence of windows can be looked at.
    static void forgetShownNames();

private:
    juce::String displayedName;
    bool* flag;
    bool started = false;
    double startMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Splash)
};
} // namespace ombry::ui
