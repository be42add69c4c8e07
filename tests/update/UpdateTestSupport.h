#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace updatetest
{
// Waits for another thread to reach a state; gives up after `limitMs` (a failure, never the
// normal road) so that a broken build fails instead of hanging.
inline bool waitUntil(const std::function<bool()>& done, int limitMs = 120000)
{
    const auto giveUpAt = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(limitMs);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > giveUpAt)
            return false;
        juce::Thread::sleep(2);
    }
    return true;
}
} // namespace updatetest
