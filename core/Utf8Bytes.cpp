#include "core/Utf8Bytes.h"

#include <cstring>

namespace
{
bool isContinuation(unsigned char byte) noexcept
{
    return (byte & 0xC0) == 0x80;
}

// Length of the sequence that a lead byte announces; 0 for a byte that cannot start one.
int sequenceLength(unsigned char lead) noexcept
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Decodes one well-formed character (no overlong forms, no surrogates, nothing above U+10FFFF);
// returns its length, or 0 when the bytes at `p` are not one.
int decodeOne(const unsigned char* p, std::size_t available, juce::juce_wchar& out) noexcept
{
    const int length = sequenceLength(p[0]);
    if (length == 0 || static_cast<std::size_t>(length) > available)
        return 0;
    if (length == 1)
    {
        out = p[0];
        return 1;
    }
    for (int i = 1; i < length; ++i)
        if (!isContinuation(p[i]))
            return 0;

    if (length == 2)
    {
        out = static_cast<juce::juce_wchar>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
        return 2;
    }
    if (length == 3)
    {
        if ((p[0] == 0xE0 && p[1] < 0xA0) || (p[0] == 0xED && p[1] >= 0xA0))
            return 0;
        out = static_cast<juce::juce_wchar>(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
        return 3;
    }
    if ((p[0] == 0xF0 && p[1] < 0x90) || (p[0] == 0xF4 && p[1] >= 0x90))
        return 0;
    out = static_cast<juce::juce_wchar>(((p[0] & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) |
                                        (p[3] & 0x3F));
    return 4;
}
} // namespace

std::size_t boundedUtf8Length(const char* bytes, std::size_t capacity) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t length = 0;
    while (length < capacity && p[length] != 0)
        ++length;

    // Find where the last character starts; if it announces more bytes than remain, the field's
    // end cut it, and it goes.
    std::size_t start = length;
    int continuations = 0;
    while (start > 0 && continuations < 3 && isContinuation(p[start - 1]))
    {
        --start;
        ++continuations;
    }
    if (start > 0)
    {
        const int wanted = sequenceLength(p[start - 1]);
        if (wanted > 1 && static_cast<std::size_t>(wanted) > length - (start - 1))
            return start - 1;
    }
    return length;
}

juce::String utf8FromBytes(const char* bytes, std::size_t capacity)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const std::size_t length = boundedUtf8Length(bytes, capacity);

    juce::String result;
    result.preallocateBytes(length + 1);
    std::size_t i = 0;
    while (i < length)
    {
        juce::juce_wchar character = 0;
        const int used = decodeOne(p + i, length - i, character);
        if (used == 0)
        {
            result += juce::String::charToString(static_cast<juce::juce_wchar>(0xFFFD));
            ++i;
            continue;
        }
        result += juce::String::charToString(character);
        i += static_cast<std::size_t>(used);
    }
    return result;
}
