#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ombry
{
class ProcessorBase;
}

namespace ombry::ui
{
// Blurs every row and then every column of the image, each byte channel on its own, `passes`
// times, with a box of 2r + 1 pixels whose samples beyond an edge repeat the edge pixel. Each line
// is read from a copy, so no output sample feeds another. A radius of 0 or an image smaller than
// 2 x 2 comes back unchanged.
juce::Image boxBlur(const juce::Image& image, int radius, int passes);

struct FrostedImages
{
    juce::Image light, heavy;
};

// The component's area (children included) at scale 0.4, lightly blurred, and at half of that size,
// heavily blurred.
FrostedImages makeFrostedImages(juce::Component& component, juce::Rectangle<int> area);

// The easing of the overlay's fade at t in 0..1: ease-out cubic in, smoothstep out.
float bypassFadeCurve(float t, bool fadingIn);

// The panel's content area, which the overlay covers and the view flash fills.
juce::Rectangle<int> overlayContentArea(int width, int height);

// The logo zone of the panel, where the product name gives way to the eye.
bool isInLogoZone(juce::Point<int> position);

// The animated layer of the shared panel: the BYPASS overlay with its frosted copies of the panel,
// the logo that turns into a mouse-following eye, and the flash of a view switch. The panel owns
// one, forwards its paintOverChildren and mouse moves to it and binds its bypass callback to
// bypassChanged; the overlay's own timer (33 ms, 16 ms during a fade) runs the animation.
// Message thread only.
class BypassOverlay : private juce::Timer
{
public:
    static constexpr float fadeInSeconds = 0.22f;
    static constexpr float fadeOutSeconds = 0.18f;

    BypassOverlay(juce::Component& panel, ProcessorBase& processor);
    ~BypassOverlay() override;

    // Starts the fade towards the new bypass state (the blurred copies first when turning on).
    void bypassChanged(bool isBypassed);
    void refreshBypassSnapshot();

    // One tick of the animation: follows "bypass", runs the fade and the logo eye, repaints.
    void animationStep();

    // Draws the flash, the logo eye and the overlay over the panel's children. logoArea is the
    // logo rectangle that the panel's paint used.
    void paintOver(juce::Graphics& g, juce::Rectangle<float> logoArea);

    void mouseMove(juce::Point<int> position);
    void mouseExit();

    int currentTimerInterval() const { return getTimerInterval(); }

    // Seconds of the high-resolution clock; tests replace it.
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes() * 0.001; };

    bool french = false;

    float logoFade = 0.0f;
    bool animationsOn = true;
    bool bypassed = false;
    bool logoHover = false;
    bool snapshotBusy = false;
    float bypassFade = 0.0f;
    float eyeLevel = 0.0f;
    float fadeFrom = 0.0f;
    double hoverStart = 0.0, lastSnapshot = 0.0, flashStart = 0.0, fadeStart = 0.0;
    juce::Image lightBlur, heavyBlur;

private:
    void timerCallback() override { animationStep(); }
    bool bypassParameterOn() const;
    void paintCard(juce::Graphics& g, juce::Rectangle<int> content, float f);

    juce::Component& panel;
    ProcessorBase& processor;
};
} // namespace ombry::ui
