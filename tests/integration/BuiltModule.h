#pragma once

#include <juce_core/juce_core.h>

namespace integration
{
// The module under test: the bundle this build made, unless the test run was started with
// --plugin PATH (for a module built or installed elsewhere).
juce::File builtModule();
void useModule(const juce::File& bundle);

constexpr double testRate = 48000.0;
constexpr int testBlock = 512;
} // namespace integration
