/*
 * Plays a timed intro over the window and then hides itself. A timer polls until the component is
 * really on screen; after that each tick repaints, and every frame is computed from the time since
 * the start, so late ticks never lengthen the show. The caller's flag and a process-wide name list
 * decide whether it plays. Both are checked again at the start, because another window may have
 * played it meanwhile.
 */
#include "ui/editor/Splash.h"

#include "processor/ProcessorBase.h"
#include "ui/kit/Eye.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Painting.h"
#include "ui/kit/Themes.h"

namespace ombry::ui
{
namespace
{
constexpr int frameMs = 16;

float clamp01(double x)
{
    return static_cast<float>(juce::jlimit(0.0, 1.0, x));
}

// Eases in and out, flat at both ends; x must lie in 0 to 1. For example 0.25 gives 2.5 * 0.0625,
// about 0.156.
float smooth(float x)
{
    return (3.0f - 2.0f * x) * x * x;
}

// Visible, with a peer that is not minimised, and every parent showing.
bool isOnScreen(const juce::Component& c)
{
    if (c.getPeer() == nullptr || !c.isShowing())
        return false;
    return !c.getPeer()->isMinimised();
}
} // namespace

juce::StringArray& Splash::shownNames()
{
    JUCE_ASSERT_MESSAGE_THREAD
    static juce::StringArray names;
    return names;
}

void Splash::forgetShownNames()
{
    // Flags already set stay set, so only a splash whose own flag is still false can play again.
    shownNames().clear();
}

Splash::Splash(const juce::String& processorName, bool* splashFlag)
    : displayedName(stripMakerPrefix(processorName).toUpperCase()), flag(splashFlag)
{
    setOpaque(false);
    setInterceptsMouseClicks(false, false);
    setAccessible(false);
    if (shownNames().contains(displayedName))
        *flag = true;
    if (!*flag)
    {
        setVisible(true);
        // Polls start(), since a restored window may not trigger either of the component callbacks
        // that call it.
        startTimer(frameMs);
    }
    else
        setVisible(false);
}

Splash::~Splash()
{
    stopTimer();
}

double Splash::elapsedSeconds() const
{
    return (clockMs() - startMs) * 0.001;
}

void Splash::start()
{
    // The setVisible() calls in this class come back here through visibilityChanged(); these tests
    // make that harmless.
    if (started || !isVisible() || !isOnScreen(*this))
        return;
    if (!*flag && !shownNames().contains(displayedName))
    {
        started = true;
        *flag = true;
        shownNames().add(displayedName);
        startMs = clockMs();
        setInterceptsMouseClicks(true, false);
        toFront(false);
        startTimer(frameMs);
        if (onStarted)
            onStarted();
    }
    else
    {
        *flag = true;
        stopTimer();
        setVisible(false);
    }
}

void Splash::timerCallback()
{
    if (!started)
    {
        start();
        return;
    }
    if (elapsedSeconds() >= endSeconds)
    {
        stopTimer();
        setVisible(false);
        return;
    }
    repaint();
}

void Splash::mouseDown(const juce::MouseEvent&)
{
    // Moves the start back so that 1.9 s seem to have passed: a click at 0.5 s leaves just the 0.4
    // s fade. Later clicks are ignored, so the fade cannot restart.
    if (started && elapsedSeconds() < fadeStartSeconds)
        startMs = clockMs() - fadeStartSeconds * 1000.0;
}

void Splash::paint(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    if (!started)
    {
        // Until the animation begins the panel stays hidden, unless this splash will never run.
        if (getPeer() != nullptr && !*flag && !shownNames().contains(displayedName))
            g.fillAll(juce::Colours::black);
        return;
    }

    const auto t = elapsedSeconds();
    const float fade = smooth(clamp01((t - fadeStartSeconds) / fadeSeconds));
    const float opacity = 1.0f - fade;
    if (opacity <= 0.0f)
        return;

    // One layer lets black, eye and text fade as a single picture.
    g.beginTransparencyLayer(opacity);
    g.fillAll(juce::Colours::black);

    // At 800 x 600 this is min(180, 160) = 160.
    const float r = juce::jmin(0.3f * h, 0.2f * w);
    const juce::Point<float> centre{w / 2.0f, h / 2.0f - 0.28f * r};
    const auto pupil = eyePupilOffset(getMouseXYRelative().toFloat(), centre, r);
    drawEye(g, centre.x, centre.y, r, static_cast<float>(t), std::nullopt, pupil);

    const float reveal = smooth(clamp01((t - 0.95) / 0.4));
    const float slide = (1.0f - reveal) * 0.06f * r;
    // The height of the eye's centre, from which both text lines are placed.
    const float top = h / 2.0f - 0.28f * r;

    g.setFont(makeFont(cinzelSlot, 0.2f * r, "Georgia"));
    g.setColour(classicColours::text.withAlpha(reveal));
    drawSpacedText(g, "QUARN RODIRUDIR", {0.0f, top + 0.78f * r + slide, w, 0.3f * r}, juce::Justification::centred,
                   0.065f * r);

    g.setFont(makeFont(cinzelSlot, 0.13f * r, "Georgia"));
    g.setColour(classicColours::textMuted.withAlpha(reveal));
    drawSpacedText(g, displayedName, {0.0f, top + 1.14f * r + slide, w, 0.2f * r}, juce::Justification::centred,
                   0.05f * r);

    g.endTransparencyLayer();
}
} // namespace ombry::ui
