#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Typed entry of parameter values, in French or English conventions and on a French keyboard,
// whose unshifted number row gives & é " ' ( - è _ ç à instead of digits. Message thread only.
namespace ombry::ui
{
// The whole-text mapping of the French number row to digits; a leading hyphen-minus stays a minus
// sign and a semicolon becomes a full stop. Commas are left to the number parser.
juce::String azertyDigits(const juce::String& text);

// Maps the French number row to digits as the user types, looking at the character before the
// caret so that a minus sign and the French note name "Ré" can still be typed. Never rejects a
// character. One shared instance serves every value field (see useAzertyFilter).
class AzertyNumberFilter : public juce::TextEditor::InputFilter
{
public:
    juce::String filterNewText(juce::TextEditor& editor, const juce::String& newInput) override;
};

// The process-wide filter, built on first use; editors point at it and never own it.
AzertyNumberFilter& sharedAzertyFilter();

// Installs the shared filter on the editor without handing over ownership; null is ignored.
void useAzertyFilter(juce::TextEditor* editor);

// Reads the first number in the text and an optional unit word after it. The multiplier stored in
// *unit (when given) is 1000 for "k..." and for seconds, 1 for "ms" or any other word, 0 without a
// word; value is the number times the multiplier when there is one. False when there is no digit
// or the result is not finite.
bool parseTypedNumber(const juce::String& text, double& value, double* unit);

// The normalised value 0..1 that the typed text stands for, reading a bare number in the unit and
// scale the parameter shows, or -1 when the text cannot be used (callers then leave it alone).
float typedValueToNormalised(juce::RangedAudioParameter& p, const juce::String& text);
} // namespace ombry::ui
