/*
 * Draws the drawer's tab and reports clicks through onClick. It does not change its open flag
 * itself: the owner sets it, and paint turns the chevron accordingly. A timer polls the language
 * and the recorder's armed flag, and repaints as long as the REC dot may be pulsing.
 */
#include "ui/automation/Handle.h"

#include "processor/AutoRec.h"
#include "ui/kit/Painting.h"
#include "ui/kit/Settings.h"
#include "ui/kit/Themes.h"

#include <cmath>

namespace quarn::autodraw
{
namespace
{
using namespace ombry::ui;

constexpr int tickMs = 100;
const ombry::Txt handleTip{"Automation: open / close the right-hand drawer.",
                           "Automation : ouvrir / fermer le volet de droite."};
} // namespace

Handle::Handle(AutoRec& recorder) : rec(recorder)
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    startTimer(tickMs);
}

Handle::~Handle()
{
    stopTimer();
}

void Handle::tick()
{
    const bool french = ombry::isFrench();
    // The empty-tooltip test covers the first tick: lastFrench starts as false, so in English the
    // language comparison alone would not set any text.
    if (french != lastFrench || getTooltip().isEmpty())
    {
        setTooltip(handleTip.get(french));
        lastFrench = french;
    }
    const bool armed = rec.armed.load();
    // While armed, each tick repaints to animate the dot. The comparison adds one last repaint
    // after disarming, which clears the red.
    if (armed || armed != lastArmed)
        repaint();
    lastArmed = armed;
}

void Handle::timerCallback()
{
    tick();
}

void Handle::mouseUp(const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // JUCE sends the release to the component that was pressed, even when the pointer has left it.
    // The bounds test lets the user cancel by dragging off the tab.
    if (p.x >= 0 && p.x < getWidth() && p.y >= 0 && p.y < getHeight() && onClick)
        onClick();
}

void Handle::mouseEnter(const juce::MouseEvent&)
{
    // Paint reads isMouseOver for its colours, so entering and leaving each need a repaint.
    repaint();
}

void Handle::mouseExit(const juce::MouseEvent&)
{
    repaint();
}

void Handle::paint(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    const bool over = isMouseOver();

    g.setColour(classicColours::black.withAlpha(static_cast<juce::uint8>(115)));
    g.fillRoundedRectangle(0.5f, 2.5f, w - 1.0f, h - 1.0f, 7.0f);
    const juce::Rectangle<float> body(0.5f, 0.5f, w - 1.0f, h - 1.0f);
    drawCardBackground(g, body, 7.0f, themed(juce::Colour(over ? 0xff66676du : 0xff55565cu)),
                       themed(juce::Colour(over ? 0xff3a3b40u : 0xff2e2f33u)), 0.85f);
    drawBevel(g, body, 7.0f, true);

    const float cx = w / 2.0f, cy = h / 2.0f;
    for (const float side : {-1.0f, 1.0f})
        for (const float distance : {26.0f, 32.0f, 38.0f})
        {
            // Grip lines above and below the chevron. At height 200 they fall at y 126, 132 and
            // 138, and mirrored at 74, 68 and 62.
            const float y = cy + side * distance;
            g.setColour(classicColours::black.withAlpha(static_cast<juce::uint8>(128)));
            g.fillRect(cx - 4.0f, y, 8.0f, 1.0f);
            g.setColour(classicColours::white.withAlpha(static_cast<juce::uint8>(36)));
            g.fillRect(cx - 4.0f, y + 1.0f, 8.0f, 1.0f);
        }

    // The sign of d mirrors the chevron: positive puts the tip to the right of the centre,
    // negative to the left.
    const float d = open ? -4.0f : 4.0f;
    juce::Path chevron;
    chevron.startNewSubPath(cx - d, cy - 8.0f);
    chevron.lineTo(cx + d, cy);
    chevron.lineTo(cx - d, cy + 8.0f);
    g.setColour(over ? Palette::accent : Palette::text);
    g.strokePath(chevron, juce::PathStrokeType(2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const float top = h - 20.5f;
    const juce::Rectangle<float> dot(cx - 4.0f, top, 8.0f, 8.0f);
    if (rec.armed.load())
    {
        // The dot stays fully opaque when merely armed; while a control is written, alpha swings
        // between 0.55 and 1.
        float alpha = 1.0f;
        if (rec.isRecordingAnyLane() && rec.playing.load())
            alpha = 0.55f + 0.45f * (0.5f + 0.5f * static_cast<float>(std::sin(0.008 * rec.nowMs())));
        g.setColour(Palette::recordRed.withAlpha(alpha));
    }
    else
    {
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xff47484cu), cx - 1.2f, top + 1.6f,
                                               juce::Colour(0xff26272au), cx, top + 8.0f, true));
    }
    g.fillEllipse(dot);
    g.setColour(classicColours::black.withAlpha(static_cast<juce::uint8>(153)));
    g.drawEllipse(dot, 0.8f);
}
} // namespace quarn::autodraw
