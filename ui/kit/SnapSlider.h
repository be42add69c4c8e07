#pragma once

#include "ui/kit/LostRelease.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ombry::ui
{
// A dragged value that ends within 2.5 % of the travel from the slider's double-click value lands
// on it exactly; typed values, keys and host changes are never snapped.
double snapNearDefault(juce::Slider& s, double value, juce::Slider::DragMode mode);

// The knobs' slider: snaps near the default, and leaves every right-button event to the host
// parameter menu so that a right-click never moves the value.
class SnapSlider : public juce::Slider
{
public:
    using juce::Slider::Slider;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    double snapValue(double attemptedValue, DragMode dragMode) override;

    // The slider keeps its drag state from the last left press; a right drag, release or
    // double-click would otherwise replay it and move the value.
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;

    // Counts the change gestures the slider has open, so that a double-click never opens a second
    // one inside the drag gesture its own second press began.
    void startedDragging() override;
    void stoppedDragging() override;

    // Ends a drag under way as its release would, so that the change gesture its attachment began
    // ends too; the rest of that press then moves nothing. Called when the release can no longer
    // come (hidden, out of its window, focus gone) and by owners before they detach the slider.
    void endDrag();
    bool isDragging() const noexcept { return openGestures > 0; }

    void visibilityChanged() override;

private:
    int openGestures = 0;
    bool resetDuringPress =
        false; // a double-click reset the value, or the drag was ended: the rest of this press drags nothing
    LostReleaseWatch releaseWatch{*this, [this] { endDrag(); }};
};
} // namespace ombry::ui
