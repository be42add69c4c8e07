/*
 * Draws a horizontal pill-shaped slider with its label on the left and its value on the right, and
 * lets the user either drag the thumb or type a value. A press in the right half is held back
 * until it proves to be a click, which opens a text field, or a drag, which is passed on to
 * SnapSlider. The field closes in two stages: closeEditor marks it as closing and hands over the
 * text, then a queued message destroys it. Painting and hit testing work from the current size and
 * value, so nothing is cached between calls.
 */
#include "ui/editor/PillSlider.h"

#include "ui/kit/Fonts.h"
#include "ui/kit/Painting.h"
#include "ui/kit/Themes.h"
#include "ui/kit/TypedValue.h"

#include <cmath>

namespace
{
// A press in the value area that moves this far before its release becomes a drag.
constexpr int dragThreshold = 4;
constexpr float textHeight = 17.26f;

// Shared by paint and the text field, so the value keeps its size when editing starts.
juce::Font pillFont()
{
    return ombry::ui::makeFont(ombry::ui::nunitoBoldSlot, textHeight, "Segoe UI");
}
} // namespace

PillSlider::PillSlider()
{
    setSliderStyle(juce::Slider::LinearBar);
    setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
}

PillSlider::~PillSlider()
{
    // A close job still queued finds the slider gone and does nothing.
    editor.reset();
}

// The right half, inset by 4 on each side: a 200 by 32 slider gives x 104 to 196 and y 4 to 28.
juce::Rectangle<float> PillSlider::valueArea() const
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    const float c = w * 0.5f;
    return {c + 4.0f, 4.0f, juce::jmax(juce::jmax(w - c, 0.0f) - 8.0f, 0.0f), juce::jmax(h - 8.0f, 0.0f)};
}

// Keeps the 12-wide thumb inside the well: at width 202, d is 200 and the centre runs from 9 to
// 193, leaving 2 pixels at either end.
float PillSlider::thumbCentre()
{
    const float d = static_cast<float>(juce::jmax(getWidth() - 2, 0));
    const auto p = static_cast<float>(valueToProportionOfLength(getValue()));
    return p * (d - 16.0f) + 9.0f;
}

// The fill ends 3 pixels short of the thumb's centre, so its right edge stays hidden under the
// thumb: a centre of 101 gives x 4 to 98, with the thumb starting at 95.
juce::Rectangle<float> PillSlider::litBounds()
{
    const float e = static_cast<float>(juce::jmax(getHeight() - 2, 0));
    const float x = thumbCentre();
    return {juce::jmin(x, 1.0f) + 3.0f, 4.0f, juce::jmax(juce::jmax(x - 1.0f, 0.0f) - 6.0f, 0.0f),
            juce::jmax(e - 6.0f, 0.0f)};
}

void PillSlider::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    const auto area = valueArea();
    const bool inValueArea = area.getX() <= e.position.x && e.position.x < area.getRight() &&
                             area.getY() <= e.position.y && e.position.y < area.getBottom();
    if (onValueTyped && e.getNumberOfClicks() == 1 && inValueArea)
    {
        // Wait for the release: a click types, a drag moves.
        armed = true;
        return;
    }
    // A press beside an open field commits it now, before the drag's own change gesture begins,
    // rather than from the field's focus loss in the middle of that gesture.
    closeEditor(true);
    SnapSlider::mouseDown(e);
}

void PillSlider::mouseDrag(const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    // SnapSlider has not seen the press yet, so it must get a mouseDown before its first
    // mouseDrag.
    if (armed)
    {
        if (e.getDistanceFromDragStart() < dragThreshold)
            return;
        armed = false;
        // The drag starts where the button went down.
        SnapSlider::mouseDown(e.withNewPosition(e.mouseDownPosition));
    }
    if (isEnabled())
        SnapSlider::mouseDrag(e);
}

void PillSlider::mouseUp(const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    // Still armed means SnapSlider never received this press, so it must not receive the release
    // either.
    if (armed)
    {
        armed = false;
        openEditor();
        return;
    }
    SnapSlider::mouseUp(e);
}

void PillSlider::openEditor()
{
    editor.reset();
    closingField = nullptr;

    editor = std::make_unique<juce::TextEditor>(juce::String(), static_cast<juce::juce_wchar>(0));
    editor->setFont(pillFont());
    editor->setJustification(juce::Justification::centredRight);
    editor->setText(getTextFromValue(getValue()), false);
    ombry::ui::useAzertyFilter(editor.get());
    placeEditor();
    addAndMakeVisible(*editor);
    editor->toFront(false);
    editor->selectAll();

    editor->onReturnKey = [this] { closeEditor(true); };
    editor->onEscapeKey = [this] { closeEditor(false); };
    editor->onFocusLost = [this] { closeEditor(true); };

    // A component can take keyboard focus only while it is on screen.
    if (isShowing())
        editor->grabKeyboardFocus();
}

void PillSlider::closeEditor(bool commit)
{
    // One close can trigger another, as when Return is followed by focus loss. The mark lets only
    // the first count, so a value is not committed twice and Escape is not turned into a commit.
    if (editor == nullptr || closingField.getComponent() == editor.get())
        return;

    const auto text = editor->getText();
    closingField = editor.get();

    juce::Component::SafePointer<PillSlider> self(this);
    juce::Component::SafePointer<juce::TextEditor> field(editor.get());
    // The call may come from one of the field's own callbacks, so deleting the field here would
    // destroy the code that is still running.
    juce::MessageManager::callAsync(
        [self, field]
        {
            if (auto* slider = self.getComponent())
                slider->destroyClosedField(field);
        });

    if (commit && onValueTyped)
        onValueTyped(text);
}

void PillSlider::destroyClosedField(juce::Component::SafePointer<juce::TextEditor> field)
{
    // A field opened since this close was posted is not this job's to destroy.
    if (field.getComponent() == nullptr || field.getComponent() != editor.get())
        return;
    // Emptying the member first means a focus loss raised during destruction finds no editor and
    // returns at once.
    auto dying = std::move(editor);
    closingField = nullptr;
    dying.reset();
    repaint();
}

void PillSlider::placeEditor()
{
    if (editor == nullptr)
        return;
    const auto area = valueArea();
    editor->setBounds(juce::roundToInt(area.getX()), 4, juce::roundToInt(area.getWidth()),
                      juce::roundToInt(area.getHeight()));
}

void PillSlider::resized()
{
    SnapSlider::resized();
    placeEditor();
}

void PillSlider::paint(juce::Graphics& g)
{
    using namespace ombry::ui;

    const float d = static_cast<float>(juce::jmax(getWidth() - 2, 0));
    const float e = static_cast<float>(juce::jmax(getHeight() - 2, 0));
    const juce::Rectangle<float> well(1.0f, 1.0f, d, e);

    g.setColour(Palette::well);
    g.fillRoundedRectangle(well, 9.0f);

    const float x = thumbCentre();

    g.setColour(Palette::accent.withAlpha(static_cast<juce::uint8>(0x29)));
    g.fillRoundedRectangle(litBounds(), 6.0f);
    drawBevel(g, well, 9.0f, false);

    // The top works out to 5 at any height: for a height of 32, e is 30 and the thumb spans 5 to
    // 27, one pixel inside the lit bar at both ends.
    const juce::Rectangle<float> thumb(x - 6.0f, e / 2.0f + 1.0f - (e - 8.0f) / 2.0f, 12.0f, e - 8.0f);
    const auto thumbTop = isMouseOverOrDragging() ? themed(juce::Colour(0xffffffff)) : themed(juce::Colour(0xffeceae4));
    drawCardBackground(g, thumb, 3.0f, thumbTop, themed(juce::Colour(0xff8f8d88)), 0.0f);
    drawBevel(g, thumb, 3.0f, true);

    g.setFont(pillFont());
    g.setColour(Palette::textSoft);
    g.drawText(label, juce::Rectangle<float>(21.0f, 1.0f, juce::jmax(d + 1.0f - 21.0f, 0.0f), e),
               juce::Justification::centredLeft, true);
    // The value ends 21 pixels from the right edge, mirroring the label's start at 21.
    g.setColour(Palette::text);
    g.drawText(getTextFromValue(getValue()), juce::Rectangle<float>(1.0f, 1.0f, juce::jmax(d - 20.0f, 0.0f), e),
               juce::Justification::centredRight, true);
}
