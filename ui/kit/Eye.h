#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// The maker's emblem: an eye of vertical bars with an iris opening and a pupil that leans towards
// the mouse pointer. Message thread only.
namespace ombry::ui
{
// Repaints a component's eye while the mouse moves. Lives in the component's properties (under a
// key the caller chooses) and so dies with the component's properties.
class EyeFollow : public juce::ReferenceCountedObject, private juce::Timer
{
public:
    explicit EyeFollow(juce::Component& owner);
    ~EyeFollow() override;

private:
    friend juce::Point<float> followEye(juce::Component&, const juce::Identifier&, float, float, float);

    void timerCallback() override;

    juce::Component::SafePointer<juce::Component> component;
    juce::Rectangle<int> repaintArea;
    juce::Point<int> lastMouse;
    // Millisecond counter of the first movement since the eye was last painted; 0 = none yet.
    juce::uint32 firstMoveTime = 0;
};

// How far the pupil leans towards the pointer, in units of the eye radius (at most 0.165).
juce::Point<float> eyePupilOffset(juce::Point<float> mouse, juce::Point<float> centre, float radius);

// Called from the component's paint: keeps (or creates) its follower and returns the pupil offset
// for the current mouse position.
juce::Point<float> followEye(juce::Component& component, const juce::Identifier& key, float centreX, float centreY,
                             float radius);

// Draws the eye at animation time t in seconds (3 or more: simply open). The override colour,
// when given, replaces the bars' colour run and the pupil's colour.
void drawEye(juce::Graphics& g, float centreX, float centreY, float radius, float t,
             std::optional<juce::Colour> overrideColour, juce::Point<float> pupilOffset);
} // namespace ombry::ui
