#include "ui/editor/Panel.h"

#include "ui/editor/BypassOverlay.h"
#include "ui/kit/Eye.h"
#include "ui/kit/Painting.h"
#include "ui/kit/Themes.h"

#include <cmath>

// The panel's animated layer: the BYPASS overlay with its frosted copies, the logo that turns into
// a mouse-following eye, and the flash of a view switch. The panel's timer runs at 33 ms, and at
// 16 ms while the overlay fades.
namespace ombry::ui
{
namespace
{
constexpr int idleTimerMs = 33;
constexpr int fadeTimerMs = 16;
constexpr double snapshotRenewSeconds = 0.5;
constexpr double flashSeconds = 0.2;
constexpr double flashRepaintSeconds = 0.25;
constexpr float logoEyeRadius = 38.0f;
const juce::Rectangle<int> logoRepaintArea{16, 49, 242, 74};
} // namespace

void Panel::bypassChanged(bool nowBypassed)
{
    if (!animationsOn || nowBypassed == bypassed)
        return;
    bypassed = nowBypassed;
    if (bypassed)
        refreshBypassSnapshot();
    fadeFrom = bypassFade;
    fadeStart = now();
    startTimer(fadeTimerMs);
    repaint();
}

void Panel::refreshBypassSnapshot()
{
    lastSnapshot = now();
    const auto content = overlayContentArea(getWidth(), getHeight());
    if (getWidth() < 40 || content.getHeight() < 40 || snapshotBusy || !isShowing())
        return;
    // The overlay stays out of its own copy: paintOverChildren leaves it out while this is set.
    const juce::ScopedValueSetter<bool> busy(snapshotBusy, true);
    auto images = makeFrostedImages(*this, content);
    lightBlur = std::move(images.light);
    heavyBlur = std::move(images.heavy);
}

void Panel::animationStep()
{
    const double t = now();
    auto* state = processor.getParameterState();
    auto* bypass = state != nullptr ? state->getRawParameterValue("bypass") : nullptr;
    const bool b = bypass != nullptr && bypass->load() > 0.5f;

    if (b != bypassed)
        bypassChanged(b);
    else if (b)
    {
        if (bypassFade > 0.99f && t - lastSnapshot > snapshotRenewSeconds)
        {
            refreshBypassSnapshot();
            repaint();
        }
    }
    else if (bypassFade < 0.01f)
    {
        lightBlur = {};
        heavyBlur = {};
    }

    const float target = bypassed ? 1.0f : 0.0f;
    const bool fadeMoving = std::abs(target - bypassFade) > 0.001f;
    if (fadeMoving)
    {
        const double length = bypassed ? 0.22 : 0.18;
        const auto x = static_cast<float>(juce::jlimit(0.0, 1.0, (t - fadeStart) / length));
        bypassFade = fadeFrom + (target - fadeFrom) * bypassFadeCurve(x, bypassed);
    }
    else
    {
        bypassFade = target;
        if (getTimerInterval() < 30)
            startTimer(idleTimerMs);
    }

    const float goal = logoHover ? 1.0f : 0.0f;
    const bool eyeMoving = std::abs(goal - eyeLevel) > 0.01f || (logoHover && t - hoverStart < 4.0);
    eyeLevel += (goal - eyeLevel) * 0.1f;
    if (std::abs(goal - eyeLevel) < 0.005f)
        eyeLevel = goal;
    logoFade = eyeLevel;

    if (fadeMoving)
        repaint();
    if (eyeMoving)
        repaint(logoRepaintArea);
    if (t - flashStart <= flashRepaintSeconds)
        repaint(overlayContentArea(getWidth(), getHeight()));
}

void Panel::paintOverChildren(juce::Graphics& g)
{
    if (!animationsOn)
        return;
    const double t = now();
    const auto content = overlayContentArea(getWidth(), getHeight());
    const auto mouse = getMouseXYRelative().toFloat();

    const auto flash = static_cast<float>(juce::jlimit(0.0, 1.0, (t - flashStart) / flashSeconds));
    if (flash < 1.0f)
    {
        g.setColour(Palette::windowBackground.withAlpha((1.0f - flash) * (1.0f - flash) * 0.85f));
        g.fillRect(content);
    }

    if (eyeLevel > 0.01f)
    {
        const auto text = controls.french && title.fr != nullptr ? juce::String::fromUTF8(title.fr)
                                                                 : juce::String::fromUTF8(title.en);
        const auto logo = logoArea({24.0f, 55.0f, 360.0f, 60.0f}, text);
        const juce::Point<float> centre{logo.getX() + logo.getWidth() / 2.0f, 93.0f};
        const auto opening = logoHover ? static_cast<float>((t - hoverStart) * 0.65 + 0.12) : 3.0f;
        g.beginTransparencyLayer(juce::jmin(eyeLevel, 1.0f));
        drawEye(g, centre.x, centre.y, logoEyeRadius, opening, Palette::text,
                eyePupilOffset(mouse, centre, logoEyeRadius));
        g.endTransparencyLayer();
    }

    if (bypassFade > 0.01f && !snapshotBusy)
        paintBypassCard(g, *this, content, bypassFade, lightBlur, heavyBlur, controls.french);
}

void Panel::mouseMove(const juce::MouseEvent& e)
{
    if (!animationsOn)
        return;
    const bool inside = isInLogoZone(e.getPosition());
    if (inside || eyeLevel > 0.01f)
        repaint(logoRepaintArea);
    if (inside && !logoHover)
        hoverStart = now();
    logoHover = inside;
    setMouseCursor(juce::MouseCursor::NormalCursor);
}

void Panel::mouseExit(const juce::MouseEvent& e)
{
    juce::ignoreUnused(e);
    logoHover = false;
}
} // namespace ombry::ui
