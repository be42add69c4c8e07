/*
 * Paints the JUCE controls of the interface (buttons, switches, combo boxes, sliders, alerts and
 * tooltips) in the colours of the current theme. Colours arrive by two routes: applyPalette copies
 * Palette into JUCE's colour ids for whatever looks them up there, while the paint methods mostly
 * read Palette and themed literals afresh on each call. After a palette change applyPalette
 * therefore has to run again, or the ids keep the old colours. Controls choose variants through
 * component properties, such as an icon name or the preset mark. Knobs are built in layers by
 * drawKnobFace, and tooltips are measured and painted from the same tooltipText.
 */
#include "ui/kit/LookAndFeel.h"

#include "platform/Platform.h"

#include "ui/kit/Eye.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Painting.h"
#include "ui/kit/Themes.h"

#include <cmath>

namespace ombry::ui
{
namespace
{
// Takes effect only when a typeface slot is empty; with the slot loaded, makeFont uses the
// embedded typeface instead.
constexpr const char* fallbackFontName = "Segoe UI";
// The alert's buttons; the message area leaves room for them.
constexpr int alertButtonHeight = 40;
// The preset box only switches to columns once its list no longer fits one screenful.
constexpr int presetColumnsFromItems = 14;

// Replaces the alpha, on a scale of 0 to 255, rather than multiplying it. The cast selects JUCE's
// 8-bit overload; the float overload would read the number as a fraction from 0 to 1. Values
// outside 0 to 255 would wrap.
juce::Colour withAlpha(juce::Colour c, int alpha)
{
    return c.withAlpha(static_cast<juce::uint8>(alpha));
}

// Takes a literal as 0xAARRGGBB and passes it through the theme. Colours that must stay the same
// under every theme skip this and use classicColours or a plain juce::Colour.
juce::Colour themedArgb(juce::uint32 argb)
{
    return themed(juce::Colour(argb));
}

// A component without the property yields an empty string, which the callers treat as "no icon".
juce::String iconOf(const juce::Component& c)
{
    return c.getProperties()[componentProperty::icon].toString();
}

bool isPowerButton(const juce::Component& c)
{
    return iconOf(c) == "power";
}

// The point at angle a (clockwise from twelve o'clock) and radius r around the centre.
juce::Point<float> polar(juce::Point<float> centre, float r, float a)
{
    // Screen y grows downwards, so the cosine is subtracted. With centre (50, 50) and r = 10,
    // angle 0 gives (50, 40) and a quarter turn gives (60, 50).
    return {centre.x + r * std::sin(a), centre.y - r * std::cos(a)};
}

// Both from and to are distances from the centre, not a start and a length. The line takes
// whatever colour was last set on g.
void drawRadialLine(juce::Graphics& g, juce::Point<float> centre, float angle, float from, float to, float thickness)
{
    g.drawLine(juce::Line<float>(polar(centre, from, angle), polar(centre, to, angle)), thickness);
}

// Paints only the round plate and its ring; the glyph comes later from drawButtonText, which tests
// for the same icon name.
void drawPowerButton(juce::Graphics& g, juce::Button& button, bool highlighted)
{
    const float w = static_cast<float>(button.getWidth());
    const float h = static_cast<float>(button.getHeight());
    // The largest circle that fits inside a 1 px margin, centred on the longer side. A 40 x 30
    // button gives m = 28 and a circle at (6, 1).
    const float m = std::min(w - 2.0f, h - 2.0f);
    const juce::Rectangle<float> circle(1.0f + (w - 2.0f - m) / 2.0f, 1.0f + (h - 2.0f - m) / 2.0f, m, m);

    g.setColour(themedArgb(highlighted ? 0xff35353a : 0xff222225));
    g.fillEllipse(circle);
    g.setColour(button.getToggleState() ? withAlpha(Palette::recordRed, 140) : themedArgb(0xff4a4a4f));
    g.drawEllipse(circle.getX() + 1.0f, circle.getY() + 1.0f, m - 2.0f, m - 2.0f, 1.6f);
}

// Draws the scale around the knob and lights the ticks between the origin and the current
// position. pos and origin are proportions of the travel from 0 to 1, and the angles are in
// radians clockwise from twelve o'clock.
void drawKnobTicks(juce::Graphics& g, juce::Slider& slider, juce::Point<float> centre, float R, float a0, float a1,
                   float pos)
{
    // The double-click value doubles as the default here. Knob sets it from the parameter, so a
    // slider without that call has no meaningful default tick.
    const double defaultValue = slider.getDoubleClickReturnValue();
    // A range around zero lights the arc from the default; any other range from its start.
    const float origin = (slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0)
                             ? static_cast<float>(slider.valueToProportionOfLength(defaultValue))
                             : 0.0f;
    // The small margin keeps ticks lying exactly on either end inside the lit span despite float
    // rounding. For a linear range of -12 to 12 with default 0 and value 6, origin is 0.5 and pos
    // 0.75, so ticks from 0.499 to 0.751 light up.
    const float lo = std::min(pos, origin) - 0.001f;
    const float hi = std::max(pos, origin) + 0.001f;
    // Without this threshold the margin above would light the origin's own tick while the knob
    // rests on it.
    const bool lit = (std::max(pos, origin) - std::min(pos, origin)) > 0.003f;

    for (double v : knobTickValues(slider))
    {
        const float p = static_cast<float>(slider.valueToProportionOfLength(v));
        const float angle = a0 + p * (a1 - a0);
        // Compared with a tolerance because tick values may be computed. The default's tick stands
        // out by being longer, thicker and, when unlit, fully opaque.
        const bool isDefault = std::abs(v - defaultValue) < 1e-9;
        if (lit && lo <= p && p <= hi)
            g.setColour(Palette::knobIndicator);
        else
            g.setColour(withAlpha(Palette::cardText, isDefault ? 255 : 178));
        drawRadialLine(g, centre, angle, (isDefault ? 0.79f : 0.86f) * R, 0.99f * R, isDefault ? 2.4f : 1.5f);
    }
}

// Paints the dark disc of radius b around c, from back to front: shadow, face, grip marks, edge.
void drawKnobBody(juce::Graphics& g, juce::Point<float> c, float b)
{
    g.setColour(withAlpha(classicColours::black, 76));
    // The shadow is 1 px larger in radius and shifted down, and must come before the face, which
    // covers all but its rim. With b = 36 it reaches 6.32 px below the face.
    g.fillEllipse(c.x - b - 1.0f, c.y - b + 0.12f * b, 2.0f * b + 2.0f, 2.0f * b + 2.0f);

    const juce::Rectangle<float> body(c.x - b, c.y - b, 2.0f * b, 2.0f * b);
    g.setGradientFill(
        juce::ColourGradient(themedArgb(0xff3a3a3e), c.x, c.y - b, themedArgb(0xff0b0b0d), c.x, c.y + b, false));
    g.fillEllipse(body);

    g.setColour(withAlpha(classicColours::white, 23));
    // Forty marks, one every 9 degrees. They depend on neither value nor angle, so they stay still
    // while the pointer turns.
    for (int i = 0; i < 40; ++i)
        drawRadialLine(g, c, juce::MathConstants<float>::twoPi * static_cast<float>(i) / 40.0f, 0.86f * b, 0.99f * b,
                       1.0f);

    g.setColour(withAlpha(classicColours::black, 217));
    g.drawEllipse(body, 1.2f);
}

// Paints the raised centre of radius k over the body. Hovering or dragging only brightens its
// gradient; the size stays the same.
void drawKnobCap(juce::Graphics& g, juce::Point<float> c, float k, bool hover)
{
    const juce::Rectangle<float> cap(c.x - k, c.y - k, 2.0f * k, 2.0f * k);
    const juce::Point<float> top(c.x, c.y - k);
    const juce::Point<float> bottom(c.x, c.y + k);
    // Theme 4 has a gold cap with a highlight; the other themes share the light grey cap.
    const bool prestige = effectiveTheme() == 4;

    if (prestige)
    {
        g.setGradientFill(goldGradient(top, bottom, hover));
        g.fillEllipse(cap);
        const juce::Point<float> shine(c.x - 0.3f * k, c.y - 0.45f * k);
        // A radial highlight up and to the left of the centre, fading to nothing at 0.55 k. Past
        // that radius the gradient stays transparent, so filling the whole cap leaves the gold
        // visible elsewhere.
        g.setGradientFill(juce::ColourGradient(withAlpha(classicColours::white, 115), shine,
                                               withAlpha(classicColours::white, 0), shine.translated(0.55f * k, 0.0f),
                                               true));
        g.fillEllipse(cap);
    }
    else
    {
        const auto capTop = themedArgb(hover ? 0xffffffff : 0xfff3f2ee);
        const auto capBottom = themedArgb(hover ? 0xffa6a5a1 : 0xff8b8a86);
        g.setGradientFill(juce::ColourGradient(capTop, top, capBottom, bottom, false));
        g.fillEllipse(cap);
    }

    g.setColour(withAlpha(classicColours::black, 140));
    g.drawEllipse(cap, 1.2f);
    g.setColour(prestige ? juce::Colour(0x99fff3c8) : withAlpha(classicColours::white, 140));
    g.drawEllipse(c.x - 0.86f * k, c.y - 0.86f * k, 1.72f * k, 1.72f * k, 0.8f);
}
} // namespace

LookAndFeel::LookAndFeel()
{
    // Taken before anything else and paired with the release in the destructor. A missing release
    // would keep the shared resources alive, and an extra one could free them while another look
    // still uses them.
    retainSharedResources();
    // The palette has to be rebuilt before applyPalette, which copies its values.
    rebuildPalette();
    applyPalette();
}

LookAndFeel::~LookAndFeel()
{
    releaseSharedResources();
}

void LookAndFeel::playAlertSound()
{
    platform::playAlertSound();
}

// Copies the palette's present values into this look's colour ids; the ids do not follow later
// palette changes. A colour set on a component itself still wins over these, which is why Knob
// rewrites its label's colour separately.
void LookAndFeel::applyPalette()
{
    const std::pair<int, juce::Colour> entries[] = {
        {juce::AlertWindow::backgroundColourId, Palette::alertBackground},
        {juce::AlertWindow::textColourId, Palette::text},
        {juce::AlertWindow::outlineColourId, Palette::outline},
        {juce::ComboBox::backgroundColourId, Palette::control},
        {juce::ComboBox::outlineColourId, Palette::outline},
        {juce::ComboBox::textColourId, Palette::text},
        {juce::ComboBox::arrowColourId, Palette::accent},
        {juce::PopupMenu::backgroundColourId, Palette::control},
        {juce::PopupMenu::textColourId, Palette::text},
        {juce::PopupMenu::highlightedBackgroundColourId, Palette::menuHighlight},
        {juce::PopupMenu::highlightedTextColourId, Palette::text},
        {juce::TextButton::buttonColourId, Palette::control},
        {juce::TextButton::textColourOffId, Palette::text},
        {juce::TextButton::textColourOnId, Palette::textOn},
        {juce::Label::textColourId, Palette::text},
        {juce::Label::textWhenEditingColourId, Palette::text},
        {juce::Label::backgroundWhenEditingColourId, Palette::control},
        {juce::Label::outlineWhenEditingColourId, Palette::accent},
        {juce::TextEditor::backgroundColourId, Palette::control},
        {juce::TextEditor::textColourId, Palette::text},
        {juce::TextEditor::highlightColourId, withAlpha(Palette::accent, 0x59)},
        {juce::TextEditor::focusedOutlineColourId, Palette::accent},
        {juce::CaretComponent::caretColourId, Palette::accent},
    };
    for (const auto& [id, colour] : entries)
        setColour(id, colour);
}

juce::MouseCursor LookAndFeel::getMouseCursorFor(juce::Component& component)
{
    // The hand wins over a cursor set on the button or box itself, and disabled ones get it too.
    // Other components keep the standard JUCE behaviour.
    if (dynamic_cast<juce::Button*>(&component) != nullptr || dynamic_cast<juce::ComboBox*>(&component) != nullptr)
        return juce::MouseCursor::PointingHandCursor;
    return juce::LookAndFeel_V4::getMouseCursorFor(component);
}

// Paints the face under the text. The states are tested in order: on, then pressed, then hovered,
// so a lit button keeps its gold face while held down and shows the press only through the
// reversed bevel.
void LookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted,
                                       bool down)
{
    if (isPowerButton(button))
    {
        drawPowerButton(g, button, highlighted);
        return;
    }

    const float w = std::max(0.0f, static_cast<float>(button.getWidth()) - 2.0f);
    const float h = std::max(0.0f, static_cast<float>(button.getHeight()) - 2.0f);
    // The corners grow with the height up to 8 px. A 30 px button has h = 28 and r = 7.84; from 31
    // px upwards the cap applies.
    const float r = std::min(0.28f * h, 8.0f);
    const juce::Rectangle<float> face(1.0f, 1.0f, w, h);
    const bool on = button.getToggleState();

    juce::uint32 top = 0xff5a5b61, bottom = 0xff303136;
    float texture = 0.8f;
    if (on)
    {
        top = 0xffffdf9a;
        bottom = 0xffe2a53c;
        texture = 0.0f;
    }
    else if (down)
    {
        top = 0xff2a2b2f;
        bottom = 0xff3c3d42;
    }
    else if (highlighted && button.isEnabled())
    {
        top = 0xff6c6d74;
        bottom = 0xff3a3b41;
    }

    drawCardBackground(g, face, r, themedArgb(top), themedArgb(bottom), texture);
    // Qualified because JUCE's look-and-feel base has a static drawBevel of its own, which would
    // hide this function inside the class.
    ombry::ui::drawBevel(g, face, r, !down);

    if (!on)
        return;

    g.setColour(themedArgb(0xfffff2cc));
    g.drawRoundedRectangle(1.8f, 1.8f, std::max(0.0f, w - 1.6f), std::max(0.0f, h - 1.6f), r, 1.8f);

    const auto* textButton = dynamic_cast<juce::TextButton*>(&button);
    // An icon-only text button gets no lamp. A button of another class has no text to test here
    // and counts as not empty, so its width alone decides.
    const bool emptyTextButton = textButton != nullptr && textButton->getButtonText().isEmpty();
    if (w >= 70.0f && !emptyTextButton)
    {
        const juce::Rectangle<float> lamp(static_cast<float>(button.getWidth()) - 14.5f, 7.5f, 7.0f, 7.0f);
        g.setColour(themedArgb(0xff8a2414));
        g.fillEllipse(lamp);
        g.setColour(withAlpha(classicColours::white, 115));
        g.drawEllipse(lamp, 0.8f);
    }
}

// JUCE uses this font when it sizes a button to its text. drawButtonText sets its own size, so a
// change here does not alter the painted text.
juce::Font LookAndFeel::getTextButtonFont(juce::TextButton&, int buttonHeight)
{
    return boldFont(std::min(0.5f * static_cast<float>(buttonHeight), 15.0f));
}

// Draws the icon and the text over the face. The disabled colour is tested first, so a disabled
// button looks muted even when it is on.
void LookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool)
{
    const auto icon = iconOf(button);
    juce::Colour colour = Palette::text;
    if (!button.isEnabled())
        colour = withAlpha(Palette::textMuted, 115);
    else if (icon == "power")
        colour = button.getToggleState() ? Palette::recordRed : Palette::textMuted;
    else if (button.getToggleState())
        colour = Palette::textOn;
    else if (highlighted)
        colour = themedArgb(0xffffffff);

    const float w = static_cast<float>(button.getWidth());
    const float h = static_cast<float>(button.getHeight());
    const auto text = button.getButtonText();
    float iconWidth = 0.0f;

    if (icon.isNotEmpty())
    {
        const float d = 0.56f * std::min(w, h);
        const float y = h / 2.0f - d / 2.0f;
        // An icon without text sits in the middle and ends the drawing; with text it moves to the
        // left edge and iconWidth reserves its space.
        if (text.isEmpty())
        {
            drawSectionIcon(g, icon, {w / 2.0f - d / 2.0f, y, d, d}, colour);
            return;
        }
        drawSectionIcon(g, icon, {8.0f, y, d, d}, colour);
        iconWidth = std::min(w, d + 10.0f);
    }

    g.setColour(colour);
    g.setFont(boldFont(juce::jlimit(14.0f, 17.0f, 0.46f * h)));
    // The text starts 4 px after the reserved space and ends 4 px before the right edge. A 120 x
    // 32 button with an icon has d = 17.92 and iconWidth = 27.92, so the text runs from 31 to 116.
    // It stays on one line and may be squeezed to 80 % of its width.
    const int left = static_cast<int>(iconWidth) + 4;
    g.drawFittedText(text, left, 0, std::max(0, button.getWidth() - static_cast<int>(iconWidth) - 8),
                     button.getHeight(), juce::Justification::centred, 1, 0.8f);
}

// Draws a sliding switch at the left and the text after it. The first 40 px belong to the switch,
// so a button no wider than that has no room for text.
void LookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    const bool on = button.getToggleState();
    const float h = static_cast<float>(button.getHeight());
    const int switchWidth = std::min(button.getWidth(), 40);

    g.setColour(on ? Palette::accent : (highlighted ? Palette::textMuted : Palette::outline));
    g.fillRoundedRectangle(1.0f, h / 2.0f - 9.0f, 32.0f, 18.0f, 9.0f);

    g.setColour(on ? Palette::textOn : Palette::textSoft);
    // The thumb keeps a 3 px gap inside the track, which spans 1 to 33: it covers 4 to 16 when off
    // and 18 to 30 when on.
    g.fillEllipse(on ? 18.0f : 4.0f, h / 2.0f - 6.0f, 12.0f, 12.0f);

    // Only the presence of the property counts, not its value. Text on a plate keeps the card
    // colour in both states.
    const bool onPlate = button.getProperties().contains(componentProperty::plate);
    g.setColour(onPlate ? Palette::cardText : (on ? Palette::text : Palette::textSoft));
    g.setFont(makeFont(nunitoBoldSlot, 16.68f, fallbackFontName));
    g.drawText(button.getButtonText(), switchWidth, 0, button.getWidth() - switchWidth, button.getHeight(),
               juce::Justification::centredLeft, true);
}

// Ignores the text area JUCE passes in and works from the window's size. The opaque fill comes
// first, then the card, the frame, the accent bar, the eye and the message.
void LookAndFeel::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                               juce::TextLayout& layout)
{
    const float w = static_cast<float>(alert.getWidth());
    const float h = static_cast<float>(alert.getHeight());

    g.fillAll(themedArgb(0xff131416));
    drawCardBackground(g, {0.0f, 0.0f, w, h}, 0.0f, themedArgb(0xff26272a), themedArgb(0xff131416), 0.7f);
    g.setColour(Palette::outline);
    g.drawRect(juce::Rectangle<float>(0.0f, 0.0f, w, h), 1.5f);
    g.setColour(withAlpha(Palette::accent, 230));
    g.fillRect(20.0f, 1.5f, 56.0f, 2.0f);

    // An alert with an icon type shows a large eye in the icon's place at the left; without one, a
    // small eye sits in the top right corner and the message starts at the left edge.
    const bool hasIcon = alert.getAlertType() != juce::MessageBoxIconType::NoIcon;
    const juce::Point<float> eyeCentre =
        hasIcon ? juce::Point<float>(44.0f, 64.0f) : juce::Point<float>(w - 36.0f, 28.0f);
    const float eyeRadius = hasIcon ? 30.0f : 15.0f;
    // Called on each paint, ahead of drawEye, which needs the pupil it returns.
    const auto pupil = followEye(alert, componentProperty::quarnEye, eyeCentre.x, eyeCentre.y, eyeRadius);
    drawEye(g, eyeCentre.x, eyeCentre.y, eyeRadius, 3.0f, Palette::accent, pupil);

    // Looked up through the alert, so a text colour set on a single alert overrides the palette.
    g.setColour(alert.findColour(juce::AlertWindow::textColourId));
    const float x = hasIcon ? 81.0f : 1.0f;
    layout.draw(g, {x, 30.0f, w - 2.0f, h - static_cast<float>(alertButtonHeight) - 20.0f});
}

int LookAndFeel::getAlertWindowButtonHeight()
{
    return alertButtonHeight;
}

juce::Font LookAndFeel::getAlertWindowTitleFont()
{
    return makeFont(nunitoBoldSlot, 21.0f, fallbackFontName);
}

juce::Font LookAndFeel::getAlertWindowMessageFont()
{
    return makeFont(nunitoRegularSlot, 17.84f, fallbackFontName);
}

juce::Font LookAndFeel::getAlertWindowFont()
{
    return makeFont(nunitoRegularSlot, 17.55f, fallbackFontName);
}

juce::Font LookAndFeel::getPopupMenuFont()
{
    // Menus share the alert message font, so changing that font changes every popup menu drawn
    // with this look.
    return getAlertWindowMessageFont();
}

// Paints the sunken field and the arrow; the text is a separate label placed by
// positionComboBoxText. The colours come straight from the palette, so background, outline or
// arrow colours set on a box have no effect here.
void LookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const float w = std::max(0.0f, static_cast<float>(width) - 2.0f);
    const float h = std::max(0.0f, static_cast<float>(height) - 2.0f);
    const float r = std::min(0.28f * h, 8.0f);
    const juce::Rectangle<float> face(1.0f, 1.0f, w, h);

    // Passing true counts the box's children as well; otherwise the hover colour would vanish
    // while the pointer is over the text label.
    g.setColour(box.isMouseOver(true) ? themedArgb(0xff17181b) : Palette::well);
    g.fillRoundedRectangle(face, r);
    ombry::ui::drawBevel(g, face, r, false);

    drawIcon(g, "chevronD", {static_cast<float>(width) - 26.0f, static_cast<float>(height) / 2.0f - 8.0f, 16.0f, 16.0f},
             Palette::accent);
}

juce::Font LookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    return makeFont(nunitoBoldSlot, 17.84f, fallbackFontName);
}

void LookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // Leaves 8 px at the left and 22 px at the right, where the arrow sits: in a box 150 px wide
    // the label covers 8 to 128.
    label.setBounds(8, 0, box.getWidth() - 30, box.getHeight());
    label.setFont(getComboBoxFont(box));
    label.setJustificationType(juce::Justification::centred);
}

// Starts from JUCE's standard options and changes them only for a long preset list. A box without
// the preset property reads as false.
juce::PopupMenu::Options LookAndFeel::getOptionsForComboBoxPopupMenu(juce::ComboBox& box, juce::Label& label)
{
    auto options = juce::LookAndFeel_V2::getOptionsForComboBoxPopupMenu(box, label);
    const bool isPresetBox = static_cast<bool>(box.getProperties()[componentProperty::preset]);
    if (!isPresetBox || box.getNumItems() < presetColumnsFromItems)
        return options;
    // Each with... call returns a changed copy, so the chained result must be returned. With 13
    // entries the menu keeps the standard options; from 14 it may use three columns of 24 px rows
    // and prefers to open downwards.
    return options.withMaximumNumColumns(3).withStandardItemHeight(24).withPreferredPopupDirection(
        juce::PopupMenu::Options::PopupDirection::downwards);
}

void LookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                   float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                   juce::Slider& slider)
{
    // The custom drawing covers the plain horizontal slider only; the other linear styles go to
    // JUCE, which still uses this look's colour ids.
    if (style != juce::Slider::LinearHorizontal)
    {
        juce::LookAndFeel_V4::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                               slider);
        return;
    }

    const float cy = static_cast<float>(y) + static_cast<float>(height) / 2.0f;
    const float x0 = static_cast<float>(x) + 6.0f;

    const juce::Rectangle<float> track(x0, cy - 3.5f, std::max(0.0f, static_cast<float>(width) - 12.0f), 7.0f);
    g.setColour(Palette::well);
    g.fillRoundedRectangle(track, 3.5f);
    ombry::ui::drawBevel(g, track, 3.5f, false);

    g.setColour(Palette::accent);
    // sliderPos is a pixel position here, not a proportion. The fill stops 1.5 px short at both
    // ends: with x0 = 16 and sliderPos = 110 it runs from 17.5 to 108.5. Left of x0 the width is
    // clamped to 0. The fill starts at the left whatever the range, unlike the arc of a knob.
    g.fillRoundedRectangle(std::min(sliderPos, x0) + 1.5f, cy - 2.0f,
                           std::max(0.0f, std::max(0.0f, sliderPos - x0) - 3.0f), 4.0f, 2.0f);

    const juce::Rectangle<float> thumb(sliderPos - 6.0f, cy - 10.0f, 12.0f, 20.0f);
    const auto thumbTop = themedArgb(slider.isMouseOverOrDragging() ? 0xffffffff : 0xffeceae4);
    drawCardBackground(g, thumb, 3.0f, thumbTop, themedArgb(0xff8f8d88), 0.0f);
    ombry::ui::drawBevel(g, thumb, 3.0f, true);
}

void LookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                   float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // For rotary sliders JUCE passes sliderPos as a proportion from 0 to 1, which is what
    // drawKnobFace expects.
    drawKnobFace(g,
                 {static_cast<float>(x), static_cast<float>(y), static_cast<float>(width), static_cast<float>(height)},
                 sliderPos, rotaryStartAngle, rotaryEndAngle, slider);
}

// Measures the text wrapped at 310 px and places the box beside the pointer, within the parent
// area. The height limit is merely large enough not to matter.
juce::Rectangle<int> LookAndFeel::getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                                   juce::Rectangle<int> parentArea)
{
    juce::TextLayout layout;
    // Measuring goes through tooltipText, as painting does, so both use the same font and line
    // spacing.
    layout.createLayout(tooltipText(tipText), 310.0f, 10000000.0f);
    const int tw = static_cast<int>(std::ceil(layout.getWidth()));
    const int th = static_cast<int>(std::ceil(layout.getHeight()));
    const auto& pa = parentArea;

    // Right of the window's centre the box opens to the left of the pointer, so it stays in view.
    int x = (pa.getX() + pa.getWidth() / 2 < screenPos.x) ? screenPos.x - tw - 52 : screenPos.x + 20;
    // Opened to the left, the box ends 14 px before the pointer, since it is tw + 38 wide and
    // starts tw + 52 away; opened to the right, it starts 20 px after it.
    int y = screenPos.y + 22;
    // The padding must stay larger than what drawTooltip takes off. With tw = 200 and th = 40 the
    // box is 238 x 64 and the text gets 208 x 42, a little slack that keeps the lines from
    // wrapping differently.
    const int w = std::min(std::max(0, pa.getWidth() - 8), tw + 38);
    const int h = std::min(std::max(0, pa.getHeight() - 8), th + 24);

    // Keeps a 4 px margin to the parent's edges. The inner max stops the upper limit from dropping
    // below the lower one when the box is larger than the parent. In a parent 600 px high starting
    // at 0, a pointer at y = 580 with th = 40 asks for 602 and gets 532.
    x = juce::jlimit(pa.getX() + 4, pa.getX() + 4 + std::max(0, pa.getWidth() - 8 - (tw + 38)), x);
    y = juce::jlimit(pa.getY() + 4, pa.getY() + 4 + std::max(0, pa.getHeight() - 8 - (th + 24)), y);
    return {x, y, w, h};
}

void LookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);

    g.setColour(themedArgb(0xf5121315));
    g.fillRoundedRectangle(0.5f, 0.5f, std::max(0.0f, w - 1.0f), std::max(0.0f, h - 1.0f), 10.0f);
    g.setColour(withAlpha(Palette::accent, 140));
    g.drawRoundedRectangle(1.0f, 1.0f, std::max(0.0f, w - 2.0f), std::max(0.0f, h - 2.0f), 10.0f, 1.4f);

    juce::TextLayout layout;
    // Laid out again for the width actually given, which is smaller than the measured one when the
    // parent was too narrow.
    layout.createLayout(tooltipText(text), w - 30.0f);
    layout.draw(g, {15.0f, 11.0f, w - 30.0f, h - 22.0f});
}

// Draws a whole knob from back to front: ticks, body, cap, pointer. The order matters because each
// disc covers the middle of what lies beneath. The radii are nested, so a square area of 104 px
// gives R = 50, b = 36 and k = 24.48.
void drawKnobFace(juce::Graphics& g, juce::Rectangle<float> area, float sliderPos, float startAngle, float endAngle,
                  juce::Slider& slider)
{
    const float fw = std::max(0.0f, area.getWidth() - 4.0f);
    const float fh = std::max(0.0f, area.getHeight() - 4.0f);
    const juce::Point<float> centre(area.getX() + 2.0f + fw / 2.0f, area.getY() + 2.0f + fh / 2.0f);
    const float R = std::min(fw, fh) / 2.0f;
    const bool hover = slider.isMouseOverOrDragging();

    drawKnobTicks(g, slider, centre, R, startAngle, endAngle, sliderPos);

    const float b = 0.72f * R;
    drawKnobBody(g, centre, b);

    const float k = 0.68f * b;
    drawKnobCap(g, centre, k, hover);

    // The same mapping as in drawKnobTicks, so the pointer lines up with the ticks. With Knob's
    // angles of 1.25 pi and 2.75 pi, a position of 0.5 gives 2 pi, straight up.
    const float pointerAngle = startAngle + sliderPos * (endAngle - startAngle);
    // Scales with the knob but never falls below 2.6 px, so the pointer stays visible on small
    // ones; at R = 50 it is 3.75 px.
    const float thickness = std::max(0.075f * R, 2.6f);
    g.setColour(themedArgb(0xff17181a));
    // The pointer has two parts meeting at the cap's edge: dark on the light cap, then white on
    // the dark body.
    drawRadialLine(g, centre, pointerAngle, 0.2f * k, k, thickness);
    g.setColour(classicColours::white);
    drawRadialLine(g, centre, pointerAngle, k, 0.97f * b, thickness);
}

// Builds the styled text for both getTooltipBounds and drawTooltip; a change of font or spacing
// made here reaches both. The colour is stored in the string, so it is built anew for each use and
// picks up the current palette.
juce::AttributedString tooltipText(const juce::String& text)
{
    juce::AttributedString s;
    s.setJustification(juce::Justification::left);
    s.setWordWrap(juce::AttributedString::byWord);
    s.setLineSpacing(2.0f);
    s.append(text, makeFont(nunitoRegularSlot, 16.97f, fallbackFontName), Palette::text);
    return s;
}
} // namespace ombry::ui
