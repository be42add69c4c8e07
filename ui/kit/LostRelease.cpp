#include "ui/kit/LostRelease.h"

namespace ombry::ui
{
LostReleaseWatch::LostReleaseWatch(juce::Component& c, std::function<void()> lost)
    : juce::ComponentMovementWatcher(&c), control(c), onLost(std::move(lost)), wasInWindow(c.getPeer() != nullptr)
{
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

LostReleaseWatch::~LostReleaseWatch()
{
    juce::Desktop::getInstance().removeFocusChangeListener(this);
}

void LostReleaseWatch::componentPeerChanged()
{
    wasInWindow = control.getPeer() != nullptr;
    onLost();
}

void LostReleaseWatch::componentVisibilityChanged()
{
    // Also called for a parent's change: only what takes the control off the screen counts.
    if (!control.isShowing())
        onLost();
}

void LostReleaseWatch::globalFocusChanged(juce::Component* focused)
{
    // A press moves the focus inside the window (to the window itself or to a field): the
    // release still comes there. Focus that went elsewhere, or nowhere, takes the release too.
    // A window taken off the screen tells its children nothing, but its going moves the focus.
    const bool inWindow = control.getPeer() != nullptr;
    const bool leftWindow = wasInWindow && !inWindow;
    wasInWindow = inWindow;
    if (focused == nullptr || leftWindow || focused->getTopLevelComponent() != control.getTopLevelComponent())
        onLost();
}
} // namespace ombry::ui
