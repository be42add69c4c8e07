#include "ui/kit/FocusOnShow.h"

namespace ombry::ui
{
namespace
{
// 40 attempts 25 ms apart: long enough for a window manager to map a new window, short enough
// that a user who has already clicked elsewhere is not pulled back.
constexpr int attempts = 40;
constexpr int intervalMs = 25;
} // namespace

FocusOnShow::~FocusOnShow()
{
    stopTimer();
}

void FocusOnShow::grab(juce::Component& newTarget)
{
    target = &newTarget;
    attemptsLeft = attempts;
    if (!step())
        startTimer(intervalMs);
}

void FocusOnShow::cancel()
{
    stopTimer();
    target = nullptr;
    attemptsLeft = 0;
}

bool FocusOnShow::step()
{
    auto* component = target.getComponent();
    if (component == nullptr)
    {
        cancel();
        return false;
    }

    auto* peer = component->isShowing() ? component->getPeer() : nullptr;
    if (peer != nullptr)
    {
        // The window first: JUCE gives a component the focus only while its window holds it.
        if (!peer->isFocused())
            peer->grabFocus();
        if (!component->hasKeyboardFocus(false))
            component->grabKeyboardFocus();
        if (peer->isFocused() && component->hasKeyboardFocus(false))
        {
            cancel();
            return true;
        }
    }

    if (--attemptsLeft <= 0)
        cancel();
    return false;
}

void FocusOnShow::timerCallback()
{
    step();
}
} // namespace ombry::ui
