#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ombry::ui
{
// Blurs every row and then every column of the image, each byte channel on its own, `passes`
// times, with a box of 2r + 1 pixels whose samples beyond an edge repeat the edge pixel. Each line
// is read from a copy, so no output sample feeds another. A radius of 0 or an image smaller than
// 2 x 2 comes back unchanged.
juce::Image boxBlur(const juce::Image& image, int radius, int passes);

struct FrostedImages
{
    juce::Image light, heavy;
};

// The component's area (children included) at scale 0.4, lightly blurred, and at half of that size,
// heavily blurred.
FrostedImages makeFrostedImages(juce::Component& component, juce::Rectangle<int> area);

// The easing of the overlay's fade at t in 0..1: ease-out cubic in, smoothstep out.
float bypassFadeCurve(float t, bool fadingIn);

// The panel's content area, which the overlay covers and the view flash fills.
juce::Rectangle<int> overlayContentArea(int width, int height);

// The logo zone of the panel, where the product name gives way to the eye.
bool isInLogoZone(juce::Point<int> position);

// The BYPASS card over the content area at fade level f: the frosted copies (when there are any)
// or plain fills, the card with its shadow, sheen and outline, the eye that follows the mouse over
// `owner`, "BYPASS" and the line below it.
void paintBypassCard(juce::Graphics& g, juce::Component& owner, juce::Rectangle<int> content, float f,
                     const juce::Image& lightBlur, const juce::Image& heavyBlur, bool french);
} // namespace ombry::ui
