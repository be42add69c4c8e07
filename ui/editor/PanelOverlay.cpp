#include "ui/editor/Panel.h"

// The panel's animated layer: the BYPASS overlay, the logo's eye and the view flash. Until the
// overlay is drawn, the panel follows the bypass state and the pointer over the logo only.
namespace ombry::ui
{
void Panel::bypassChanged(bool nowBypassed)
{
    if (nowBypassed == bypassed)
        return;
    bypassed = nowBypassed;
    bypassFade = bypassed ? 1.0f : 0.0f;
    repaint();
}

void Panel::animationStep()
{
    if (auto* state = processor.getParameterState())
        if (auto* bypass = state->getRawParameterValue("bypass"))
            if ((bypass->load() > 0.5f) != bypassed)
                bypassChanged(!bypassed);
}

void Panel::paintOverChildren(juce::Graphics& g)
{
    juce::ignoreUnused(g);
}

void Panel::mouseMove(const juce::MouseEvent& e)
{
    juce::ignoreUnused(e);
}

void Panel::mouseExit(const juce::MouseEvent& e)
{
    juce::ignoreUnused(e);
    logoHover = false;
}
} // namespace ombry::ui
