#include "core/JsonFile.h"

#include "platform/Platform.h"

#include <cstring>

namespace ombry
{
namespace
{
constexpr int maxJsonDepth = 64;

// Counts bracket nesting outside string literals (JUCE also takes single-quoted strings).
bool nestsTooDeep(const juce::String& text)
{
    int depth = 0;
    juce::juce_wchar quote = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (quote != 0)
        {
            if (c == '\\')
            {
                if (p.isEmpty())
                    break;
                p.getAndAdvance();
            }
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxJsonDepth)
                return true;
        }
        else if (c == ']' || c == '}')
            depth = juce::jmax(0, depth - 1);
    }
    return false;
}
} // namespace

juce::String formatJsonText(const juce::var& value)
{
    // JUCE's writer breaks lines with its own default; lone LFs become CR LF, pairs stay.
    return juce::JSON::toString(value, false).replace("\r\n", "\n").replace("\n", "\r\n");
}

bool writeJsonFile(const juce::File& target, const juce::var& value)
{
    // JUCE would remove an empty folder standing where the file goes; a folder is never ours.
    if (target.isDirectory())
        return false;
    const auto text = formatJsonText(value);
    juce::TemporaryFile temporary(target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out(temporary.getFile());
        if (!out.openedOk())
            return false;
        // The text already carries its CR LF pairs; it is written byte for byte.
        if (!out.write(text.toRawUTF8(), text.getNumBytesAsUTF8()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

juce::var parseJsonSafely(const juce::String& text)
{
    // Text read from bytes that are not UTF-8 would make JUCE's reader step past its end.
    const auto* raw = text.toRawUTF8();
    if (!juce::CharPointer_UTF8::isValidString(raw, static_cast<int>(std::strlen(raw))) || nestsTooDeep(text))
        return {};
    return juce::JSON::parse(text);
}

juce::var readJsonFile(const juce::File& file)
{
    if (!platform::isExistingFile(file) || file.getSize() > maxJsonFileBytes)
        return {};
    return parseJsonSafely(file.loadFileAsString());
}
} // namespace ombry
