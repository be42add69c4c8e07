/*
 * Draws the animated eye and keeps its pupil following the mouse. A component's paint calls
 * followEye, which finds or creates the follower, notes that a paint took place and starts its
 * timer; the timer repaints the eye's square when the mouse has moved, which leads back to paint.
 * When movements stop bringing paints, or the component is no longer showing, the timer stops
 * until the next paint. drawEye keeps no state: its picture follows from the arguments alone.
 */
#include "ui/kit/Eye.h"

#include "ui/kit/Themes.h"

#include <cmath>

namespace ombry::ui
{
namespace
{
constexpr int followIntervalMs = 33;
// Without a paint of the eye for this long after a movement, nobody is drawing it any more.
constexpr juce::uint32 paintTimeoutMs = 700;

float clamp01(float x)
{
    return std::min(std::max(x, 0.0f), 1.0f);
}

float smooth(float x)
{
    // Eases from 0 to 1 with no slope at either end; expects x already clamped.
    return (3.0f - 2.0f * x) * x * x;
}

// Rises from 0 to 1 with a short overshoot above 1.
float overshoot(float x)
{
    // With d from -1 to 0 this gives 1 - 2.9 + 1.9 = 0 at the start and 1 at the end, with a peak
    // of about 1.12 near x = 0.56.
    const float d = x - 1.0f;
    return 1.0f + 2.9f * d * d * d + 1.9f * d * d;
}

juce::Colour barColour(float u)
{
    const float l = (u + 1.0f) / 2.0f;
    if (l < 0.55f)
        return classicColours::accent.interpolatedWith(classicColours::accentLight, l / 0.55f);
    return classicColours::accentLight.interpolatedWith(classicColours::red, (l - 0.55f) / 0.45f);
}

void drawBar(juce::Graphics& g, float cx, float cy, float r, float u, float halfHeight, float irisFraction, float width)
{
    const float x0 = cx + r * u - width / 2.0f;
    const float corner = width / 2.0f;

    if (irisFraction > std::abs(u))
    {
        // Half the height of the iris circle at this bar, plus a small gap. At u = 0 with an iris
        // of 0.3 the hole is 0.326, so a bar of half height 0.44 leaves two pieces of 0.114 radii;
        // a bar that fits inside the hole isn't drawn.
        const float hole = std::sqrt(irisFraction * irisFraction - u * u) + 0.026f;
        if (hole >= halfHeight)
            return;
        const float height = (halfHeight - hole) * r + width;
        g.fillRoundedRectangle(x0, cy - halfHeight * r - width / 2.0f, width, height, corner);
        g.fillRoundedRectangle(x0, cy + hole * r - width / 2.0f, width, height, corner);
        return;
    }
    g.fillRoundedRectangle(x0, cy - halfHeight * r - width / 2.0f, width, 2.0f * halfHeight * r + width, corner);
}
} // namespace

EyeFollow::EyeFollow(juce::Component& owner) : component(&owner)
{
}

EyeFollow::~EyeFollow()
{
    stopTimer();
}

void EyeFollow::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();

    // followEye resets firstMoveTime on each paint, so an old value means that requested repaints
    // went unanswered. A mouse at rest doesn't stop the timer.
    if (component != nullptr && component->isShowing() && (firstMoveTime == 0 || now - firstMoveTime <= paintTimeoutMs))
    {
        const auto mouse = component->getMouseXYRelative();
        if (mouse == lastMouse)
            return;
        lastMouse = mouse;
        if (firstMoveTime == 0)
            firstMoveTime = std::max<juce::uint32>(now, 1); // 0 keeps meaning "none"
        component->repaint(repaintArea);
        return;
    }

    firstMoveTime = 0;
    stopTimer();
}

juce::Point<float> eyePupilOffset(juce::Point<float> mouse, juce::Point<float> centre, float radius)
{
    const auto d = mouse - centre;
    const float n = d.getDistanceFromOrigin();
    if (n < 0.001f || radius <= 0.0f)
        return {};
    // Dividing by n leaves only the direction; the length grows with distance and levels off at
    // 0.165. At a distance of 0.9 radii it is 0.632 * 0.165, about 0.104.
    return d * ((1.0f - std::exp(-n / (0.9f * radius))) * 0.165f / n);
}

juce::Point<float> followEye(juce::Component& component, const juce::Identifier& key, float centreX, float centreY,
                             float radius)
{
    auto& properties = component.getProperties();
    auto* follower = dynamic_cast<EyeFollow*>(properties[key].getObject());
    if (follower == nullptr)
    {
        follower = new EyeFollow(component);
        // The var holds a counted reference, so the properties now own the follower.
        properties.set(key, juce::var(follower));
    }

    const float side = std::max(2.0f * radius + 6.0f, 0.0f);
    follower->repaintArea = juce::Rectangle<float>(centreX - radius - 3.0f, centreY - radius - 3.0f, side, side)
                                .getSmallestIntegerContainer();
    follower->firstMoveTime = 0;

    const auto mouse = component.getMouseXYRelative();
    // A running timer keeps its own lastMouse; overwriting it here would hide a movement made
    // since its last tick.
    if (!follower->isTimerRunning())
    {
        follower->lastMouse = mouse;
        follower->startTimer(followIntervalMs);
    }
    return eyePupilOffset(mouse.toFloat(), {centreX, centreY}, radius);
}

void drawEye(juce::Graphics& g, float cx, float cy, float r, float t, std::optional<juce::Colour> overrideColour,
             juce::Point<float> pupilOffset)
{
    const float pi = juce::MathConstants<float>::pi;
    // The iris opens between 0.75 s and 1.10 s, to 0.3 of the radius.
    const float irisFraction = t < 0.75f ? 0.0f : 0.3f * overshoot(clamp01((t - 0.75f) / 0.35f));
    const float barWidth = 0.052f * r;

    for (int i = 0; i < 15; ++i)
    {
        const int m = i - 7;
        const float u = 0.92f * static_cast<float>(m) / 7.0f;
        const float k = static_cast<float>(std::abs(m));

        // The outline of the eye: half height 0.44 at the middle bar, about 0.075 at the outermost
        // ones.
        const float hMax = std::max(0.44f * std::pow(std::cos(u * pi / 2.0f), 0.85f), 0.03f);
        // Bars start later the further they are from the middle: the middle one fades in from 0 s,
        // the outermost from 0.14 s.
        const float opening = clamp01((t - 0.02f * k) / 0.18f);
        const float pop = overshoot(clamp01((t - 0.2f - 0.03f * k) * 2.0f));
        // The bars ripple at first, then settle.
        const float shimmer =
            (1.0f - smooth(clamp01((t - 0.3f) / 0.75f))) * 0.35f * std::sin(1.7f * static_cast<float>(i) + 22.0f * t) +
            1.0f;
        // Only the part above 0.03 is animated, so a bar never shrinks below that. Once the ripple
        // and the pop have ended the result is hMax.
        const float halfHeight = std::max((hMax - 0.03f) * std::max(shimmer * pop, 0.0f) + 0.03f, 0.03f);

        const auto colour = overrideColour.value_or(barColour(u));
        g.setColour(colour.withMultipliedAlpha(smooth(opening)));
        drawBar(g, cx, cy, r, u, halfHeight, irisFraction, barWidth);
    }

    if (t > 0.82f)
    {
        const float pupil = 0.105f * r * std::max(overshoot(clamp01((t - 0.82f) / 0.3f)), 0.0f);
        g.setColour(overrideColour.value_or(classicColours::text));
        g.fillEllipse(juce::Rectangle<float>(2.0f * pupil, 2.0f * pupil)
                          .withCentre({cx + pupilOffset.x * r, cy + pupilOffset.y * r}));
    }

    // A ring that leaves the pupil's edge at 0.105 radii and fades out as it grows to 0.605.
    if (t > 0.85f && t < 1.5f)
    {
        const float q = (t - 0.85f) / 0.65f;
        const float ring = (0.105f + 0.5f * q) * r;
        g.setColour(classicColours::accentLight.withAlpha((1.0f - q) * 0.6f));
        g.drawEllipse(cx - ring, cy - ring, 2.0f * ring, 2.0f * ring, std::max(0.008f * r, 1.0f));
    }
}
} // namespace ombry::ui
