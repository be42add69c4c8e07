#pragma once

#include "processor/AutoRec.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace quarn::autodraw
{
// Fills `path` with a lane's curve over [from, to] beats inside `area` (values 0..1 bottom to
// top), sampled once per pixel column (at least 8 segments) and joined by straight lines.
void lanePath(juce::Path& path, const std::vector<AutoRec::Point>& points, bool steps, double from, double to,
              juce::Rectangle<float> area);
} // namespace quarn::autodraw
