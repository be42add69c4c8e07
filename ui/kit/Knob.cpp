#include "ui/kit/Knob.h"

#include "ui/kit/Fonts.h"
#include "ui/kit/LookAndFeel.h"
#include "ui/kit/Painting.h"
#include "ui/kit/Themes.h"
#include "ui/kit/TypedValue.h"

namespace ombry::ui
{
namespace
{
// Height of the text band under the knob face: the caption, then the value.
constexpr int textBand = 52;
constexpr int captionBand = 24;
constexpr int widestValue = 110;
constexpr int largestFace = 140;
// Pixels of mouse travel for the whole range.
constexpr int dragSensitivity = 220;

// The French literal is split before "faut" because a hex escape takes in every hex digit that
// follows, and f and a are hex digits.
const Txt valueHint{"Click to type a value \xc2\xb7 double-click the knob = default value",
                    "Clique pour taper une valeur \xc2\xb7 double-clic sur le potard = valeur par d\xc3\xa9"
                    "faut"};

// The default as a plain value the slider can return to.
double defaultPlainValue(const juce::RangedAudioParameter& p)
{
    // Snapping keeps the reset on a value the range allows: on a linear range of 0 to 10 in steps
    // of 1, a normalised default of 0.33 converts to 3.3 and becomes 3.
    const auto& range = p.getNormalisableRange();
    const float normalised = juce::jlimit(0.0f, 1.0f, p.getDefaultValue());
    return range.snapToLegalValue(range.convertFrom0to1(normalised));
}
} // namespace

Knob::Knob(juce::AudioProcessorValueTreeState& state, const juce::String& id, juce::String icon)
    : paramId(id), iconName(std::move(icon)), param(state.getParameter(id))
{
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    // A sweep of 270 degrees, from half past seven to half past four.
    slider.setRotaryParameters(1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
    slider.setMouseDragSensitivity(dragSensitivity);
    addAndMakeVisible(slider);

    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(state, paramId, slider);
    slider.getProperties().set(componentProperty::param, paramId);

    if (param != nullptr)
        slider.setDoubleClickReturnValue(true, defaultPlainValue(*param), juce::ModifierKeys::altModifier);

    slider.onValueChange = [this] { refreshValueText(); };

    valueLabel.setJustificationType(juce::Justification::centred);
    valueLabel.setFont(makeFont(nunitoBoldSlot, 17.84f, "Segoe UI"));
    applyPaletteColours();
    valueLabel.setEditable(true, true, false);
    valueLabel.setMouseCursor(juce::MouseCursor::IBeamCursor);
    valueLabel.onEditorShow = [this] { showValueEditor(); };
    valueLabel.onTextChange = [this] { applyTypedValue(); };
    addAndMakeVisible(valueLabel);
    if (param != nullptr)
        valueLabel.setText(param->getCurrentValueAsText(), juce::dontSendNotification);

    // Clicks in the caption band or beside the face reach whatever lies behind the knob.
    setInterceptsMouseClicks(false, true);
}

Knob::~Knob()
{
    // A drag under way ends while the attachment can still end its gesture; then the slider must be
    // detached from the parameter before it goes.
    slider.endDrag();
    attachment.reset();
}

void Knob::setTexts(const juce::String& newCaption, const juce::String& tooltip, bool french)
{
    caption = newCaption;
    slider.setTooltip(tooltip);
    valueLabel.setTooltip(valueHint.get(french));
    repaint();
}

void Knob::refreshValueText()
{
    // Automation can move the slider while the user types; setText would then close the field and
    // lose the entry.
    if (param != nullptr && !valueLabel.isBeingEdited())
        valueLabel.setText(param->getCurrentValueAsText(), juce::dontSendNotification);
    repaint();
}

void Knob::showValueEditor()
{
    auto* editor = valueLabel.getCurrentTextEditor();
    if (editor == nullptr)
        return;
    editor->applyFontToAllText(makeFont(nunitoRegularSlot, 17.55f, "Segoe UI"));
    editor->setJustification(juce::Justification::centred);
    useAzertyFilter(editor);
    editor->selectAll();
    fieldFocus.grab(*editor);
}

void Knob::applyTypedValue()
{
    if (param == nullptr)
        return;
    const float v = typedValueToNormalised(*param, valueLabel.getText());
    // A negative result marks text that gives no usable value. The gesture calls bracket the
    // change so that a host recording automation sees one complete edit.
    if (v >= 0.0f)
    {
        param->beginChangeGesture();
        param->setValueNotifyingHost(v);
        param->endChangeGesture();
    }
    // An unusable entry reverts to the parameter's own text.
    refreshValueText();
}

void Knob::paint(juce::Graphics& g)
{
    auto area = getLocalBounds().toFloat();
    area = area.removeFromBottom(std::min(area.getHeight(), static_cast<float>(textBand)));
    area = area.removeFromTop(std::min(area.getHeight(), static_cast<float>(captionBand)));

    const auto text = toUpperFrench(caption);
    const float count = static_cast<float>(text.length());
    float spacing = 1.4f;
    float height = 15.5f;
    // Each round takes 0.5 off the height and 0.2 off the spacing, so the spacing reaches zero
    // after seven rounds and the height reaches 10 after eleven. At 10 the loop ends without
    // measuring again, so a very long caption may still be too wide.
    while (height > 10.0f)
    {
        const float width = boldFont(height).getStringWidthFloat(text);
        if (count * spacing + width <= area.getWidth() - 4.0f)
            break;
        spacing = std::max(0.0f, spacing - 0.2f);
        height -= 0.5f;
    }

    g.setFont(boldFont(height));
    g.setColour(Palette::cardText);
    drawSpacedText(g, text, area, juce::Justification::centred, spacing);
}

void Knob::lookAndFeelChanged()
{
    applyPaletteColours();
}

void Knob::applyPaletteColours()
{
    // Written on the label itself, since a label's own colour goes before its look's, and
    // rewritten on every theme change: the same knob may live for the whole session.
    valueLabel.setColour(juce::Label::textColourId, Palette::cardText);
}

void Knob::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int band = std::min(h, textBand);
    const int top = h - band;
    const int captionHeight = std::min(band, captionBand);

    const int labelWidth = std::min(w, widestValue);
    valueLabel.setBounds((w - labelWidth) / 2, top + captionHeight, labelWidth, band - captionHeight);

    // At 100 by 160 the space above the band is 108 high, so side is 100 and the slider sits at y
    // = 108 - 100 - 2 = 6, two pixels clear of the band.
    const int side = std::min({top, w, largestFace});
    slider.setBounds(w / 2 - side / 2, top - 2 * (side / 2) - 2, side, side);
}
} // namespace ombry::ui
