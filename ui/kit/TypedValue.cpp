#include "ui/kit/TypedValue.h"

#include <cmath>

namespace ombry::ui
{
namespace
{
// The unshifted number row of a French keyboard, in digit order 1..9, 0.
constexpr juce::juce_wchar numberRow[] = {0x26, 0xe9, 0x22, 0x27, 0x28, 0x2d, 0xe8, 0x5f, 0xe7, 0xe0};
// Parallel to numberRow: the same index must hold the key's digit.
constexpr juce::juce_wchar numberRowDigits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0'};

constexpr juce::juce_wchar hyphenMinus = 0x2d;
constexpr juce::juce_wchar eAcute = 0xe9;
constexpr juce::juce_wchar rightSingleQuote = 0x2019;
constexpr juce::juce_wchar minusSign = 0x2212;

// The digit a number-row character stands for, or 0 when it is not on the row.
juce::juce_wchar numberRowDigit(juce::juce_wchar c)
{
    for (size_t i = 0; i < std::size(numberRow); ++i)
        if (numberRow[i] == c)
            return numberRowDigits[i];
    return 0;
}

// Expects a lower-case word. 0 means that no unit was given and is not a factor to multiply by.
double unitMultiplier(const juce::String& word)
{
    if (word.isEmpty())
        return 0.0;
    if (word.startsWith("k"))
        return 1000.0;
    if (word == "ms")
        return 1.0;
    if (word == "s" || word == "sec")
        return 1000.0;
    return 1.0;
}

// How many times larger the parameter's own text is than its plain value (100 for a 0..1 level
// shown in percent, 1000 for seconds shown in ms), probed where the plain value is not zero.
double displayScale(juce::RangedAudioParameter& p)
{
    const auto& range = p.getNormalisableRange();
    // The first usable position decides, so the display is taken to be proportional to the plain
    // value. A 0..1 level showing "100 %" at position 1 gives 100 / 1 = 100; a range ending at 2
    // seconds and showing "2.0 s" gives 2000 / 2 = 1000.
    for (float position : {1.0f, 0.0f, 0.75f, 0.25f, 0.5f})
    {
        const double plain = range.convertFrom0to1(position);
        if (std::abs(plain) <= 1e-6)
            continue;
        double shown = 0.0;
        // A text without a number, or one showing zero, reveals no scale, so the next position is
        // tried.
        if (parseTypedNumber(p.getText(position, 64), shown, nullptr) && std::abs(shown) > 1e-9)
        {
            const double scale = shown / plain;
            // The caller divides by the result, so it must be finite and not close to zero.
            if (!std::isfinite(scale) || std::abs(scale) < 1e-9)
                return 1.0;
            return scale;
        }
    }
    return 1.0;
}

// A discrete or boolean parameter whose step text matches, ignoring case; -1 when none does.
float namedStep(juce::RangedAudioParameter& p, const juce::String& typed)
{
    if (!(p.isDiscrete() || p.isBoolean()))
        return -1.0f;
    const int steps = p.getNumSteps();
    for (int i = 0; i < steps; ++i)
    {
        const float v = steps < 2 ? 0.0f : static_cast<float>(i) / static_cast<float>(steps - 1);
        if (typed.equalsIgnoreCase(p.getText(v, 64).trim()))
            return v;
    }
    return -1.0f;
}

// A word (no digit in it) that a step parameter's own reader knows, or -1. A choice has already
// been matched against every one of its texts, and its reader answers an unknown word with index
// -1, which its range would turn into the first step: an unknown word is unusable, so that callers
// keep what they had. A switch also reads the usual words for its two states.
float discreteWord(juce::RangedAudioParameter& p, const juce::String& typed)
{
    if (dynamic_cast<juce::AudioParameterBool*>(&p) != nullptr)
    {
        static const juce::StringArray switchWords{"on", "off", "yes", "no", "true", "false"};
        if (switchWords.contains(typed, true))
            return juce::jlimit(0.0f, 1.0f, p.getValueForText(typed.toLowerCase()));
    }
    return -1.0f;
}
} // namespace

juce::String azertyDigits(const juce::String& text)
{
    juce::String result;
    int index = 0;
    for (auto t = text.getCharPointer(); !t.isEmpty(); ++index)
    {
        const auto c = t.getAndAdvance();
        if (c == hyphenMinus && index == 0)
            result << juce::String::charToString(c);
        else if (const auto digit = numberRowDigit(c); digit != 0)
            result << juce::String::charToString(digit);
        else if (c == ';')
            result << ".";
        else
            result << juce::String::charToString(c);
    }
    return result;
}

juce::String AzertyNumberFilter::filterNewText(juce::TextEditor& editor, const juce::String& newInput)
{
    const auto selection = editor.getHighlightedRegion();
    // New text replaces the selection, so the character that will precede it stands before the
    // selection's start.
    const int start = selection.isEmpty() ? editor.getCaretPosition() : selection.getStart();
    juce::juce_wchar prev = start > 0 ? editor.getText()[start - 1] : 0;

    juce::String result;
    for (auto t = newInput.getCharPointer(); !t.isEmpty();)
    {
        const auto c = t.getAndAdvance();
        juce::juce_wchar mapped = c;
        if (c == hyphenMinus)
            mapped = juce::CharacterFunctions::isDigit(prev) ? '6' : c;
        else if (c == eAcute)
            mapped = (prev == 'R' || prev == 'r') ? c : '2';
        else if (c == rightSingleQuote)
            mapped = '4';
        else if (c == ',' || c == ';')
            mapped = '.';
        else if (const auto digit = numberRowDigit(c); digit != 0)
            mapped = digit;

        result << juce::String::charToString(mapped);
        // Remembers the mapped character, not the key: in a pasted "&-" the first becomes 1, so
        // the hyphen after it becomes 6.
        prev = mapped;
    }
    return result;
}

AzertyNumberFilter& sharedAzertyFilter()
{
    static AzertyNumberFilter filter;
    return filter;
}

void useAzertyFilter(juce::TextEditor* editor)
{
    // False keeps the editor from deleting the filter, which is a function static.
    if (editor != nullptr)
        editor->setInputFilter(&sharedAzertyFilter(), false);
}

bool parseTypedNumber(const juce::String& text, double& value, double* unit)
{
    // The Unicode minus is converted after azertyDigits(), which would turn a hyphen beyond the
    // first character into a 6.
    const auto s = azertyDigits(text).replaceCharacter(',', '.').replaceCharacter(minusSign, hyphenMinus).trim();
    if (s.isEmpty())
        return false;

    const int i0 = s.indexOfAnyOf("0123456789");
    if (i0 < 0)
        return false;

    int end = i0;
    while (end < s.length() && juce::String("0123456789.").containsChar(s[end]))
        ++end;

    double number = s.substring(i0, end).getDoubleValue();
    // The sign may stand apart from the number: "- 5" gives -5.
    if (s.substring(0, i0).containsChar(hyphenMinus))
        number = -number;

    const auto word = s.substring(end).trim().toLowerCase().upToFirstOccurrenceOf(" ", false, false);
    const double multiplier = unitMultiplier(word);
    if (unit != nullptr)
        *unit = multiplier;

    value = multiplier > 0.0 ? number * multiplier : number;
    return std::isfinite(value);
}

float typedValueToNormalised(juce::RangedAudioParameter& p, const juce::String& text)
{
    const auto typed = text.trim();
    if (typed.isEmpty())
        return -1.0f;

    if (const float step = namedStep(p, typed); step >= 0.0f)
        return step;

    double x = 0.0;
    double unit = 0.0;
    if (!parseTypedNumber(typed, x, &unit))
    {
        return discreteWord(p, typed);
    }

    // A bare number is read in the unit the control is showing: a time shown as 1.2 s takes a
    // typed 2 as 2 s.
    if (unit == 0.0)
    {
        double shown = 0.0;
        double shownUnit = 0.0;
        if (parseTypedNumber(p.getCurrentValueAsText(), shown, &shownUnit) && shownUnit > 0.0)
            x *= shownUnit;
    }

    // L (or G, gauche) in front of a number means the left side of a control that shows one.
    const auto upper = typed.toUpperCase();
    if ((upper.startsWith("L") || upper.startsWith("G")) && p.getText(0.0f, 64).trim().toUpperCase().startsWith("L"))
        x = -std::abs(x);

    const auto& range = p.getNormalisableRange();
    const double plain =
        juce::jlimit(static_cast<double>(range.start), static_cast<double>(range.end), x / displayScale(p));
    const float snapped = range.snapToLegalValue(static_cast<float>(plain));
    return juce::jlimit(0.0f, 1.0f, range.convertTo0to1(snapped));
}
} // namespace ombry::ui
