#pragma once

#include <juce_core/juce_core.h>

namespace quarn::update
{
// Longest version text taken from the maker's list; real versions are a handful of characters,
// so anything longer is treated as a malformed reply rather than compared.
constexpr int maxVersionLength = 32;

// True for a non-empty text of at most maxVersionLength characters, each a digit or a dot.
bool isPlainVersion(const juce::String& text);

// True when `candidate` names a later version than `current`: both split at every dot, parts
// compared as whole numbers from the left, a missing or empty part counting as 0 (so 1.1 equals
// 1.1.0 and 1.10 is later than 1.9). A candidate that is not a plain version is never newer.
// Parts of any length compare exactly: nothing is converted to a fixed-width integer.
bool isNewerVersion(const juce::String& candidate, const juce::String& current);
} // namespace quarn::update
