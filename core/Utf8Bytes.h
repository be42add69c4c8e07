#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// Text in fixed byte fields that other code (or another process) filled: it may lack its
// terminating zero, end in the middle of a character, or hold bytes that are not UTF-8 at all.

// The number of bytes before the first zero (at most `capacity`), less a character that the end
// of the field cut short.
std::size_t boundedUtf8Length(const char* bytes, std::size_t capacity) noexcept;

// Those bytes as a string; a byte that does not start a valid character becomes U+FFFD.
juce::String utf8FromBytes(const char* bytes, std::size_t capacity);
