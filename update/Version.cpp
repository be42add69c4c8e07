#include "update/Version.h"

namespace quarn::update
{
namespace
{
// The leading digits of a part without its leading zeros: "007" gives "7", "" and "0" give "".
// Comparing these digit strings by length, then character by character, orders parts as the
// numbers they spell without any risk of overflow.
juce::String significantDigits(const juce::String& part)
{
    auto digits = part.initialSectionContainingOnly("0123456789");
    int firstSignificant = 0;
    while (firstSignificant < digits.length() && digits[firstSignificant] == '0')
        ++firstSignificant;
    return digits.substring(firstSignificant);
}

int compareParts(const juce::String& a, const juce::String& b)
{
    auto x = significantDigits(a);
    auto y = significantDigits(b);
    if (x.length() != y.length())
        return x.length() < y.length() ? -1 : 1;
    return x.compare(y);
}

juce::StringArray splitAtDots(const juce::String& text)
{
    juce::StringArray parts;
    if (text.isEmpty())
        return parts;
    // Consecutive dots give empty parts, which count as 0.
    parts.addTokens(text, ".", {});
    return parts;
}
} // namespace

bool isPlainVersion(const juce::String& text)
{
    return text.isNotEmpty() && text.length() <= maxVersionLength && text.containsOnly("0123456789.");
}

bool isNewerVersion(const juce::String& candidate, const juce::String& current)
{
    if (!isPlainVersion(candidate))
        return false;

    auto candidateParts = splitAtDots(candidate);
    auto currentParts = splitAtDots(current);
    const int count = juce::jmax(candidateParts.size(), currentParts.size());

    for (int i = 0; i < count; ++i)
    {
        // StringArray's operator[] gives an empty string past the end: a missing part is 0.
        const int order = compareParts(candidateParts[i], currentParts[i]);
        if (order != 0)
            return order > 0;
    }
    return false;
}
} // namespace quarn::update
