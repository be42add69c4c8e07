#include "ui/automation/LaneEditor.h"
#include "ui/kit/Settings.h"
#include "ui/kit/Themes.h"

// Painting of the lane editor, from its snapshot only.
namespace quarn::autodraw
{
namespace
{
juce::String tx(const char* en, const char* fr)
{
    return ombry::Txt{en, fr}.get(ombry::isFrench());
}
} // namespace

void LaneEditor::paint(juce::Graphics& g)
{
    g.fillAll(ombry::ui::Palette::windowBackground);
    for (const auto& b : buttons())
        paintToolButton(g, b);
}

juce::String LaneEditor::hintText() const
{
    return tx("Bars ", "Mesures ");
}

juce::String LaneEditor::toolHint() const
{
    return {};
}

void LaneEditor::paintOverview(juce::Graphics&)
{
}
void LaneEditor::paintRuler(juce::Graphics&)
{
}
void LaneEditor::paintLanes(juce::Graphics&, int)
{
}
void LaneEditor::paintReadout(juce::Graphics&, int, double, double, const juce::String&)
{
}
} // namespace quarn::autodraw
