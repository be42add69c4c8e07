#pragma once

namespace ombry::ui
{
// Process-wide switch that turns the kit's themed look on. Every product processor sets it to
// true before any window exists; nothing clears it.
extern bool themingEnabled;
} // namespace ombry::ui
