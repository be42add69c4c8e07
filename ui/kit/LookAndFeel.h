#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ombry::ui
{
// Names of the component properties that steer the kit. A property is read on the component being
// drawn only, except "param", which the host parameter menu also looks for on the parents.
namespace componentProperty
{
// String: the parameter whose host menu a right-click offers.
inline constexpr const char* param = "param";
// String: "power" gives the round power button; any other name draws that section icon.
inline constexpr const char* icon = "icon";
// Presence only: a toggle button drawn on a card takes the card's text colour.
inline constexpr const char* plate = "plate";
// bool: the preset box, whose long menu opens in columns.
inline constexpr const char* preset = "preset";
// The alert window's mouse-following eye, kept between paints.
inline constexpr const char* quarnEye = "quarnEye";
// The bypass overlay's mouse-following eye, kept by the main panel.
inline constexpr const char* eyeBypass = "eyeBypass";
} // namespace componentProperty

// Draws every standard control of a plug-in window in the current theme. One per open window,
// which installs it on itself; it holds the kit's shared fonts and grain while it lives. Message
// thread only.
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();
    ~LookAndFeel() override;

    // Writes the current palette into the JUCE colour ids that the V4 look reads; called when
    // built and after each theme change.
    void applyPalette();

    // JUCE's own alert sound on Linux writes a bell to standard output, which is the host's.
    void playAlertSound() override;

    juce::MouseCursor getMouseCursorFor(juce::Component& component) override;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool highlighted, bool down) override;
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down) override;

    void drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                      juce::TextLayout& layout) override;
    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    juce::Font getPopupMenuFont() override;

    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    void positionComboBoxText(juce::ComboBox& box, juce::Label& label) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu(juce::ComboBox& box, juce::Label& label) override;

    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LookAndFeel)
};

// The knob face: scale ticks lit between the value and its origin, body, cap and pointer. Angles
// run clockwise from twelve o'clock.
void drawKnobFace(juce::Graphics& g, juce::Rectangle<float> area, float sliderPos, float startAngle, float endAngle,
                  juce::Slider& slider);

// A tooltip's text as both tooltip operations lay it out.
juce::AttributedString tooltipText(const juce::String& text);
} // namespace ombry::ui
