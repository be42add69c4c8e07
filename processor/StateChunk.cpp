#include "processor/StateChunk.h"

#include "processor/ProcessorBase.h"

#include <cmath>
#include <cstring>

namespace ombry
{
namespace
{
constexpr std::uint32_t chunkMagic = 0x21324356; // "VC2!" read as little-endian
constexpr size_t headerBytes = 8;
constexpr int maxXmlDepth = 32; // a state is three levels deep

std::uint32_t readLittleEndian32(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

const char* findText(const char* from, const char* end, const char* needle)
{
    const size_t length = std::strlen(needle);
    for (auto* p = from; p + length <= end; ++p)
        if (std::memcmp(p, needle, length) == 0)
            return p;
    return nullptr;
}

// Skips a quoted attribute value or finds the end of a tag; returns the '>' or nullptr.
const char* endOfTag(const char* p, const char* end)
{
    char quote = 0;
    for (; p < end; ++p)
    {
        if (quote != 0)
        {
            if (*p == quote)
                quote = 0;
        }
        else if (*p == '"' || *p == '\'')
            quote = *p;
        else if (*p == '>')
            return p;
    }
    return nullptr;
}

// A scan of the raw text that refuses what JUCE's XML parser cannot take safely: declarations
// with entities (expanded recursively, without bound) and elements nested so deep that the
// recursive parser would run out of stack.
bool isSafeToParse(const char* text, size_t length)
{
    const char* const end = text + length;
    int depth = 0;
    for (const char* p = text; p < end; ++p)
    {
        if (*p != '<')
            continue;
        if (p + 4 <= end && std::memcmp(p, "<!--", 4) == 0)
        {
            auto* close = findText(p + 4, end, "-->");
            if (close == nullptr)
                return false;
            p = close + 2;
            continue;
        }
        if (p + 9 <= end && std::memcmp(p, "<![CDATA[", 9) == 0)
        {
            auto* close = findText(p + 9, end, "]]>");
            if (close == nullptr)
                return false;
            p = close + 2;
            continue;
        }
        if (p + 1 < end && p[1] == '!')
            return false; // DOCTYPE and other declarations never occur in a state
        if (p + 1 < end && p[1] == '?')
            continue;
        if (p + 1 < end && p[1] == '/')
        {
            depth = juce::jmax(0, depth - 1);
            continue;
        }
        auto* close = endOfTag(p + 1, end);
        if (close == nullptr)
            return false;
        if (close[-1] != '/' && ++depth > maxXmlDepth)
            return false;
        p = close;
    }
    return true;
}

// JUCE turns a "base64:" attribute into a memory block of the size its prefix declares before
// it looks at the text: a negative prefix throws, a huge one claims gigabytes. Only a block whose
// text really carries the declared bytes is kept; any other counts as no block at all.
bool carriesItsDeclaredBytes(const juce::String& encoded)
{
    const int dot = encoded.indexOfChar('.');
    if (dot <= 0 || dot > 12 || !encoded.substring(0, dot).containsOnly("0123456789"))
        return false;
    const auto declared = static_cast<juce::uint64>(encoded.substring(0, dot).getLargeIntValue());
    const auto carried = static_cast<juce::uint64>(encoded.length() - dot - 1) * 6 / 8;
    return declared <= carried;
}

void dropImpossibleBlobs(juce::XmlElement& element)
{
    for (int i = element.getNumAttributes(); --i >= 0;)
    {
        const auto name = element.getAttributeName(i);
        if (name.startsWith("base64:") && !carriesItsDeclaredBytes(element.getAttributeValue(i)))
            element.removeAttribute(name);
    }
    for (auto* child : element.getChildIterator())
        dropImpossibleBlobs(*child);
}
const juce::Identifier paramType{"PARAM"};
const juce::Identifier autorecType{"AUTOREC"};
const juce::Identifier idProperty{"id"};
const juce::Identifier valueProperty{"value"};
const juce::Identifier presetProperty{"preset"};
const juce::Identifier pageProperty{"page"};
const juce::Identifier drawerProperty{"auto_drawer"};
const juce::Identifier splashProperty{"splash_done"};
const juce::Identifier zoomProperty{"uiZoom"};
const juce::Identifier keySourceProperty{"key_source"};
// The window's own zoom limits: a stored zoom outside them opens the window at the nearest one.
constexpr double minimumZoom = 0.7;
constexpr double maximumZoom = 1.8;

// The plain value a stored "PARAM" gives its parameter: a number within the range (and on a step
// of a switch or choice); without a usable number, the default.
float plainValueFor(const juce::RangedAudioParameter& parameter, const juce::ValueTree& stored)
{
    const auto number = storedNumber(stored.getProperty(valueProperty));
    const float normalised = number ? fitPlainValue(parameter, static_cast<float>(*number))
                                    : juce::jlimit(0.0f, 1.0f, parameter.getDefaultValue());
    return parameter.convertFrom0to1(normalised);
}

// What the window and the model make of each stored property, as it is then saved again. A
// property that holds nothing usable is left out, which reads as its default.
void copyCanonicalProperties(const juce::ValueTree& stored, juce::ValueTree& canonical, int pageCount)
{
    // The preset and the page as the model and the panel read them, the page within the panel's.
    if (stored.hasProperty(presetProperty))
        canonical.setProperty(presetProperty, propertyAsInt(stored[presetProperty]), nullptr);
    if (stored.hasProperty(pageProperty))
        canonical.setProperty(
            pageProperty, juce::jlimit(0, juce::jmax(1, pageCount) - 1, propertyAsInt(stored[pageProperty])), nullptr);
    for (const auto* flag : {&drawerProperty, &splashProperty})
        if (stored.hasProperty(*flag))
            canonical.setProperty(*flag, static_cast<bool>(stored[*flag]), nullptr);
    if (const auto zoom = storedNumber(stored[zoomProperty]))
        canonical.setProperty(zoomProperty,
                              static_cast<double>(static_cast<float>(juce::jlimit(minimumZoom, maximumZoom, *zoom))),
                              nullptr);
    const auto keySource = stored[keySourceProperty].toString();
    if (keySource.isNotEmpty())
        canonical.setProperty(keySourceProperty, keySource, nullptr);
    // The per-character flags the maker's other plug-ins keep in the same tree are theirs to judge.
    for (int i = 0; i < stored.getNumProperties(); ++i)
        if (isHiddenStateProperty(stored.getPropertyName(i)))
            canonical.setProperty(stored.getPropertyName(i), stored[stored.getPropertyName(i)], nullptr);
}
} // namespace

std::unique_ptr<juce::XmlElement> decodeStateChunk(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return {};
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (readLittleEndian32(bytes) != chunkMagic)
        return {};
    const std::uint32_t storedLength = readLittleEndian32(bytes + 4);
    if (storedLength == 0)
        return {};

    const size_t textLength =
        juce::jmin(static_cast<size_t>(sizeInBytes) - headerBytes, static_cast<size_t>(storedLength));
    const auto* text = reinterpret_cast<const char*>(bytes + headerBytes);
    if (!isSafeToParse(text, textLength))
        return {};

    // JUCE's UTF-8 reader trusts every lead byte and would step past the end of text that is not
    // UTF-8, so such text is refused (JUCE never writes it). The check reads a zero-terminated
    // copy, never beyond the host's buffer.
    juce::HeapBlock<char> copy(textLength + 1, true);
    std::memcpy(copy.get(), text, textLength);
    if (!juce::CharPointer_UTF8::isValidString(copy.get(), static_cast<int>(textLength)))
        return {};
    return juce::parseXML(juce::String::fromUTF8(copy.get(), static_cast<int>(textLength)));
}

std::optional<double> storedNumber(const juce::var& value)
{
    double number = 0.0;
    if (value.isDouble() || value.isInt() || value.isInt64())
    {
        number = static_cast<double>(value);
    }
    else if (value.isString())
    {
        const auto text = value.toString().trim();
        if (!text.containsOnly("0123456789.-+eE") || !text.containsAnyOf("0123456789"))
            return std::nullopt;
        number = text.getDoubleValue();
    }
    else
    {
        return std::nullopt;
    }
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

int propertyAsInt(const juce::var& value)
{
    if (value.isInt() || value.isBool())
        return static_cast<int>(value);
    const double number = static_cast<double>(value);
    if (std::isnan(number))
        return 0;
    return static_cast<int>(juce::jlimit(-2147483648.0, 2147483647.0, number));
}

void ProcessorBase::getStateInformation(juce::MemoryBlock& destData)
{
    if (auto xml = copyStateTree().createXml())
        copyXmlToBinary(*xml, destData);
}

void ProcessorBase::setStateInformation(const void* data, int sizeInBytes)
{
    restoreParameterState(data, sizeInBytes);
}

bool ProcessorBase::restoreParameterState(const void* data, int sizeInBytes)
{
    // XML names are case-sensitive (JUCE's hasTagName is not): a root in other letters would
    // also rename the live state, and every later chunk would carry the wrong root.
    auto xml = decodeStateChunk(data, sizeInBytes);
    if (xml == nullptr || xml->getTagName() != parameters->state.getType().toString())
        return false;

    dropImpossibleBlobs(*xml);
    const auto stored = juce::ValueTree::fromXml(*xml);
    if (!stored.isValid())
        return false;
    const auto canonical = canonicalState(stored);
    {
        const juce::ScopedLock lock(stateLock);
        parameters->replaceState(canonical);
    }
    settleParametersOnState();
    presetIndex = propertyAsInt(parameters->state.getProperty(presetProperty, 0));
    return true;
}

juce::ValueTree ProcessorBase::canonicalState(const juce::ValueTree& stored)
{
    // What a restore keeps is what the instance then uses, in the form it saves itself: the
    // state's properties as read, one "PARAM" per parameter in layout order with the value that
    // parameter takes (the first of several with one id, as the parameters read it), then the
    // recorder's child. Nothing else of the chunk would survive into the next save otherwise.
    juce::ValueTree canonical(stored.getType());
    copyCanonicalProperties(stored, canonical, panelPageCount);
    forEachRangedParameter(*this,
                           [&](juce::RangedAudioParameter& parameter)
                           {
                               juce::ValueTree param(paramType);
                               param.setProperty(idProperty, parameter.paramID, nullptr);
                               param.setProperty(
                                   valueProperty,
                                   plainValueFor(parameter, stored.getChildWithProperty(idProperty, parameter.paramID)),
                                   nullptr);
                               canonical.appendChild(param, nullptr);
                           });
    const auto recorder = stored.getChildWithName(autorecType);
    if (recorder.isValid())
        canonical.appendChild(recorder.createCopy(), nullptr);
    return canonical;
}

void ProcessorBase::settleParametersOnState()
{
    // JUCE's state restore leaves a parameter alone when its current value already rounds to the
    // stored one, and a switch keeps the fraction a host set (0.7 reads as on, but the host still
    // sees 0.7). Each parameter is put exactly on the value the state holds, or on its default
    // when the state does not name it.
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        const auto child = parameters->state.getChildWithProperty(idProperty, ranged->paramID);
        const float defaultPlain = ranged->convertFrom0to1(ranged->getDefaultValue());
        const auto stored = child.getProperty(valueProperty, defaultPlain);
        const float exact = fitPlainValue(*ranged, static_cast<float>(stored));
        if (ranged->getValue() != exact)
            ranged->setValueNotifyingHost(exact);
    }
}
} // namespace ombry
