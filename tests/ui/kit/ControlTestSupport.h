#pragma once

#include "processor/KorvaneProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <stdexcept>

namespace juce
{
// JUCE's own step of its message loop (declared in none of its headers): runs one pending message.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

// Helpers for tests that drive the kit's parameter controls over a real processor.
namespace controltest
{
inline juce::AudioProcessorValueTreeState& stateOf(KorvaneProcessor& processor)
{
    return *processor.getParameterState();
}

inline juce::RangedAudioParameter& parameter(KorvaneProcessor& processor, const juce::String& id)
{
    auto* found = stateOf(processor).getParameter(id);
    if (found == nullptr)
        throw std::runtime_error(("no parameter " + id).toStdString());
    return *found;
}

// Runs the messages posted so far (and those they post), without waiting for new ones.
inline void runPendingMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

// Runs the message loop until `done` holds or `timeoutMs` have passed; for what the display does
// in its own time (mapping a window, handing over the focus). Returns `done` at the end.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 3000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!done() && juce::Time::getMillisecondCounter() < deadline)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::yield();
    return done();
}

// A mouse event on the component at a local position, pressed at downPos.
inline juce::MouseEvent mouseEvent(juce::Component& component, juce::Point<float> pos, juce::ModifierKeys mods,
                                   juce::Point<float> downPos, bool dragged, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                            now, downPos, now, clicks, dragged);
}

inline juce::ModifierKeys leftButton()
{
    return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
}

inline juce::ModifierKeys rightButton()
{
    return juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier);
}

// Counts what a host sees of one parameter: gestures and value changes.
class HostView : private juce::AudioProcessorParameter::Listener
{
public:
    explicit HostView(juce::AudioProcessorParameter& p) : parameter(p) { parameter.addListener(this); }
    ~HostView() override { parameter.removeListener(this); }

    int begins = 0;
    int ends = 0;
    int changes = 0;
    float lastValue = -1.0f;
    // True when every change arrived inside a gesture.
    bool changesInsideGestures = true;
    // True when a gesture began while another one was still open.
    bool nested = false;

private:
    void parameterValueChanged(int, float newValue) override
    {
        ++changes;
        lastValue = newValue;
        if (begins != ends + 1)
            changesInsideGestures = false;
    }

    void parameterGestureChanged(int, bool starting) override
    {
        if (starting && begins > ends)
            nested = true;
        ++(starting ? begins : ends);
    }

    juce::AudioProcessorParameter& parameter;
};
} // namespace controltest
