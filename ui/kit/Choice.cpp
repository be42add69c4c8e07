/*
 * Shows a choice parameter in a combo box at the bottom of the component and draws the caption in
 * the space left above it. The attachment carries changes both ways between box and parameter.
 */
#include "ui/kit/Choice.h"

#include "ui/kit/Fonts.h"
#include "ui/kit/Painting.h"
#include "ui/kit/Themes.h"

namespace ombry::ui
{
namespace
{
constexpr int boxHeight = 30;
// The caption sits above the box with a little air between them.
constexpr int captionClearance = 34;
} // namespace

Choice::Choice(juce::AudioProcessorValueTreeState& state, const juce::String& paramId)
    : param(dynamic_cast<juce::AudioParameterChoice*>(state.getParameter(paramId)))
{
    addAndMakeVisible(box);
    // Filled before the attachment is made, because the attachment selects the current choice at
    // once. Ids start at 1 since a combo box uses 0 for "nothing selected".
    if (param != nullptr)
        box.addItemList(param->choices, 1);
    if (auto* p = state.getParameter(paramId))
        attachment = std::make_unique<juce::ComboBoxParameterAttachment>(*p, box, state.undoManager);
}

Choice::~Choice()
{
    attachment.reset();
}

void Choice::resized()
{
    const int h = std::min(getHeight(), boxHeight);
    box.setBounds(0, getHeight() - h, getWidth(), h);
}

void Choice::paint(juce::Graphics& g)
{
    // At a height of 34 or less no room is left and the caption is skipped.
    const int captionHeight = getHeight() - captionClearance;
    if (captionHeight <= 0)
        return;
    g.setFont(makeFont(nunitoBoldSlot, 16.68f, "Segoe UI"));
    g.setColour(Palette::cardText);
    drawSpacedText(g, toUpperFrench(caption),
                   {0.0f, 0.0f, static_cast<float>(getWidth()), static_cast<float>(captionHeight)},
                   juce::Justification::centred, 1.2f);
}
} // namespace ombry::ui
