#pragma once

#include <juce_core/juce_core.h>

// Reading and writing the small JSON files kept in the maker's per-user folder (user presets,
// the settings file, the voice profile). Every writer and reader of those files goes through
// here, so that they share one text form and one set of limits on what they accept.
namespace ombry
{
// Formats `value` as JUCE's multi-line JSON with every line break written as CR LF, writes it
// into a hidden temporary file beside `target` and then moves that over `target`. Returns false
// (and leaves any previous `target` untouched) when any step fails. Creates no folders.
bool writeJsonFile(const juce::File& target, const juce::var& value);

// The text that writeJsonFile stores for `value`.
juce::String formatJsonText(const juce::var& value);

// Parses JSON text like juce::JSON::parse, but refuses (gives a void var) text that is not
// valid UTF-8 and text nested deeper than any of the maker's files ever is: JUCE's parser
// recurses once per level, so hostile text could otherwise exhaust the stack.
juce::var parseJsonSafely(const juce::String& text);

// Loads and parses a file with parseJsonSafely. A missing file, a folder, or a file larger
// than maxJsonFileBytes gives a void var.
juce::var readJsonFile(const juce::File& file);

// Far above any real preset, settings or profile file (a full preset is about 1.5 kB).
constexpr juce::int64 maxJsonFileBytes = 1 << 20;
} // namespace ombry
