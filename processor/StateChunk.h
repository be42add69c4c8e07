#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

// The host's state chunk: JUCE's XML-to-binary form ("VC2!", the XML text's length as uint32
// little-endian, the XML text on one line, one zero byte).
namespace ombry
{
// The XML of a chunk, or nothing when the chunk is too short, has another magic, a stored
// length of 0, text that does not parse, or text built to hurt the parser (a DOCTYPE, whose
// entities JUCE expands recursively, or nesting far deeper than any state ever has).
std::unique_ptr<juce::XmlElement> decodeStateChunk(const void* data, int sizeInBytes);

// A stored property as an integer like juce::var::toInt, but defined for every value: a number
// beyond the int range saturates and one that is no number at all gives 0.
int propertyAsInt(const juce::var& value);

// A stored value as a finite number: a number, or text that holds only a number (a project's XML
// brings every number back as text). Anything else, "abc", "0x10", "+" or "nan", is no number.
std::optional<double> storedNumber(const juce::var& value);
} // namespace ombry
