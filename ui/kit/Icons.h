#pragma once

#include <juce_graphics/juce_graphics.h>

// Every pictogram of the interface, drawn from vector paths on a 24 x 24 grid centred in the
// target rectangle, in the caller's colour. Message thread only.
namespace ombry::ui
{
// Sets the colour, then draws the named icon and returns true; an unknown name (compared exactly)
// draws nothing and returns false.
bool drawIcon(juce::Graphics& g, const juce::String& name, juce::Rectangle<float> area, juce::Colour colour);

// Draws a section's pictogram: a few section names map onto icons, and a name no icon knows gets a
// centred dot so that a section never shows an empty slot.
void drawSectionIcon(juce::Graphics& g, const juce::String& name, juce::Rectangle<float> area, juce::Colour colour);
} // namespace ombry::ui
