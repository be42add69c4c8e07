#include "ui/kit/SnapSlider.h"

#include <cmath>

namespace ombry::ui
{
namespace
{
// Half the width of the catch zone around the default, as a proportion of the travel.
constexpr double snapZone = 0.025;
} // namespace

double snapNearDefault(juce::Slider& s, double value, juce::Slider::DragMode mode)
{
    if (mode == juce::Slider::notDragging || !s.isDoubleClickReturnEnabled())
        return value;
    const double d = s.getDoubleClickReturnValue();
    if (std::abs(s.valueToProportionOfLength(value) - s.valueToProportionOfLength(d)) < snapZone)
        return d;
    return value;
}

void SnapSlider::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    resetDuringPress = false;
    juce::Slider::mouseDown(e);
}

void SnapSlider::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    juce::Slider::mouseWheelMove(e, wheel);
}

double SnapSlider::snapValue(double attemptedValue, DragMode dragMode)
{
    return snapNearDefault(*this, attemptedValue, dragMode);
}

void SnapSlider::mouseDrag(const juce::MouseEvent& e)
{
    // After a reset the drag would start again from the value the press began with.
    if (e.mods.isRightButtonDown() || resetDuringPress)
        return;
    juce::Slider::mouseDrag(e);
}

void SnapSlider::mouseUp(const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    juce::Slider::mouseUp(e);
    resetDuringPress = false;
}

void SnapSlider::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    // The double-click arrives while its second press holds a drag gesture open: JUCE would begin
    // another gesture for the reset inside it. Reset within the open one; the release closes it.
    if (openGestures > 0)
    {
        const double target = getDoubleClickReturnValue();
        if (isEnabled() && isDoubleClickReturnEnabled() && getSliderStyle() != IncDecButtons &&
            getMinimum() <= target && target <= getMaximum())
        {
            resetDuringPress = true;
            setValue(target, juce::sendNotificationSync);
        }
        return;
    }
    juce::Slider::mouseDoubleClick(e);
}

void SnapSlider::startedDragging()
{
    ++openGestures;
}

void SnapSlider::stoppedDragging()
{
    openGestures = juce::jmax(0, openGestures - 1);
}

void SnapSlider::endDrag()
{
    if (openGestures == 0)
        return;
    resetDuringPress = true;
    // JUCE's slider ends its drag on any release, whatever the event says.
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> at;
    juce::Slider::mouseUp(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {},
                                           juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, this, this,
                                           now, at, now, 1, false));
}

void SnapSlider::visibilityChanged()
{
    juce::Slider::visibilityChanged();
    if (!isVisible())
        endDrag();
}
} // namespace ombry::ui
