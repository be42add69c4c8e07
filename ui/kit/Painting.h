#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Small stateless painters shared by every window: card faces, bevels, screws, backdrops, titled
// boxes, letter-spaced text and the knob scale's tick values. They draw in the caller's colour
// and font unless said otherwise and follow the effective theme. Message thread only.
namespace ombry::ui
{
// The gold run of the Prestige knob faces and screws.
juce::ColourGradient goldGradient(juce::Point<float> start, juce::Point<float> end, bool bright);

// A rounded card: vertical gradient, brushed grain at `textureAmount` (scaled per theme), and in
// Prestige a diagonal sheen.
void drawCardBackground(juce::Graphics& g, juce::Rectangle<float> r, float radius, juce::Colour top,
                        juce::Colour bottom, float textureAmount);

// Dark outline plus a light and a dark edge line; `raised` swaps which edge catches the light.
void drawBevel(juce::Graphics& g, juce::Rectangle<float> r, float radius, bool raised);

void drawScrew(juce::Graphics& g, juce::Point<float> centre, float diameter);

// Sorted values at which a knob scale draws its ticks.
std::vector<double> knobTickValues(juce::Slider& slider);

// The theme's backdrop (Phosphor, Ember and Prestige only).
void fillThemeTexture(juce::Graphics& g, juce::Rectangle<float> r);

// The window's backdrop seen through a rounded card (Phosphor and Ember only). fullWidth and
// fullHeight are the component's size, so the card lines up with the window behind it.
void drawThemeTexture(juce::Graphics& g, juce::Rectangle<float> r, float radius, int fullWidth, int fullHeight,
                      float opacity);

// Upper-cases French accented letters too, whatever the platform's own upper-casing does with them.
juce::String toUpperFrench(const juce::String& text);

// One line of text with `spacing` extra pixels after each glyph, vertically centred in the area;
// horizontal placement follows the justification flags and the ink width (trailing spaces do not
// count).
void drawSpacedText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, int justificationFlags,
                    float spacing);

// The ink width drawSpacedText would give the text in this font.
float spacedTextWidth(const juce::Font& font, const juce::String& text, float spacing);

// The full-window backdrop with its two header bands and footer; `pulse` has no part in this look.
void drawWindowBackground(juce::Graphics& g, int width, int height, float pulse);

// An engraved box with an upper-cased title; returns the area below the 36-px title band. The
// colour has no part in this look.
juce::Rectangle<float> drawTitledBox(juce::Graphics& g, juce::Rectangle<float> box, const juce::String& title,
                                     juce::Colour colour);

// The two-line logo's rectangle: same position and height as r, the width of its wider line.
juce::Rectangle<float> logoArea(juce::Rectangle<float> r, const juce::String& productName);

// The shared brushed-noise image (1024 x 128), built on first use from a fixed seed.
const juce::Image& grainImage();
// Frees the grain image; only the shared-resource release calls it.
void releaseGrainImage();
} // namespace ombry::ui
