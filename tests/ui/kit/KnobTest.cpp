/*
 * Drives a Knob from the outside and checks its layout, its link to a processor parameter, typed
 * values, mouse gestures, texts and theme colours. Each test declares a LookAndFeel, then a
 * KorvaneProcessor, then the Knob, so destruction runs the other way and the knob goes before the
 * parameters and fonts it uses. Input enters through the slider's mouse handlers or the value
 * label, reaches the parameter, and comes back as the label's text and the slider's value. Where
 * gestures matter, a HostView made just before the action counts what the parameter reports during
 * it.
 */
#include "ui/kit/Knob.h"
#include "platform/Platform.h"
#include "ui/kit/ControlTestSupport.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/KitThemeGuard.h"
#include "ui/kit/LookAndFeel.h"
#include "ui/kit/Themes.h"
#include "ui/kit/TypedValue.h"

#include <gtest/gtest.h>

using namespace ombry::ui;

// In these numbers the value band is 28 px high at the foot and at most 110 px wide, and the face
// is a centred square of at most 140 px that ends 26 px above the band. For 200x300 the band
// starts at y = 300 - 28 = 272 and x = (200 - 110) / 2 = 45, and the face at y = 272 - 26 - 140 =
// 106 and x = 30. At the odd width 61, halving in whole pixels puts the face's lower edge at 147
// instead of 146.
TEST(Knob, LaysOutTheFaceAboveTheCaptionAndValueBands)
{
    // The knob makes its fonts from the kit's shared set: a look and feel holds it for the test
    // and frees it after, as the window does.
    const LookAndFeel lookAndFeel;
    struct GeometryCase
    {
        int width, height;
        juce::Rectangle<int> label, face;
    };
    // clang-format off
    const std::vector<GeometryCase> cases = {
        { 60,  200, { 0, 172, 60, 28 },   { 0, 86, 60, 60 } },
        { 200, 300, { 45, 272, 110, 28 }, { 30, 106, 140, 140 } },
        { 61,  200, { 0, 172, 61, 28 },   { 0, 86, 61, 61 } },
        { 80,  30,  { 0, 24, 80, 6 },     { 40, -2, 0, 0 } },
        { 120, 52,  { 5, 24, 110, 28 },   { 60, -2, 0, 0 } },
    };
    // clang-format on

    KorvaneProcessor processor;
    // The last two cases are too low for a face. The band stops rising at y = 24, so a height of
    // 30 leaves it only 6 px, and 24 - 26 = -2 is above the top edge. The face must then be an
    // empty rectangle on the knob's centre line, not one with a negative size.
    for (const auto& c : cases)
    {
        Knob knob(controltest::stateOf(processor), "rev_mix", "cloud");
        knob.setSize(c.width, c.height);
        EXPECT_EQ(knob.valueLabel.getBounds(), c.label) << c.width << "x" << c.height;
        EXPECT_EQ(knob.slider.getBounds(), c.face) << c.width << "x" << c.height;
    }
}

TEST(Knob, BindsItsSliderToTheParameterAndItsDefault)
{
    const LookAndFeel lookAndFeel;
    KorvaneProcessor processor;
    Knob knob(controltest::stateOf(processor), "sortie", "output");

    // The parameter id travels on the slider as a component property, so code that holds only the
    // slider can tell which parameter it moves.
    EXPECT_EQ(knob.slider.getProperties()[componentProperty::param].toString(), "sortie");
    EXPECT_EQ(knob.iconName, "output");
    EXPECT_TRUE(knob.slider.isDoubleClickReturnEnabled());
    // The reset value is in the parameter's own units, not the normalised 0 to 1. The gesture
    // tests below rely on this 0.0 as the default of "sortie".
    EXPECT_DOUBLE_EQ(knob.slider.getDoubleClickReturnValue(), 0.0);
    EXPECT_EQ(knob.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    // The label must show the parameter's text straight after construction, before anything has
    // changed the value.
    EXPECT_EQ(knob.valueLabel.getText(), controltest::parameter(processor, "sortie").getCurrentValueAsText());

    // Clicks beside the face and in the caption band go to whatever lies behind the knob.
    bool self = true, children = false;
    // Both flags start as the opposite of what is expected, so a call that wrote nothing would
    // fail the checks.
    knob.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_TRUE(children);
}

TEST(Knob, EachTypedValueIsOneCompleteGesture)
{
    const LookAndFeel lookAndFeel;
    KorvaneProcessor processor;
    Knob knob(controltest::stateOf(processor), "rev_pre", "");
    knob.setSize(100, 200);
    auto& p = controltest::parameter(processor, "rev_pre");

    // The texts cover a plain number, a decimal comma with a unit (0.1 s becomes 100, so plain
    // values are milliseconds), and digits typed without Shift on an AZERTY keyboard, where the 1
    // key gives "&" and the 5 key gives "(". The three values differ from one another, so each
    // commit has a real change to report.
    const std::vector<std::pair<const char*, float>> typed = {{"60", 60.0f}, {"0,1 s", 100.0f}, {"&(", 15.0f}};
    for (const auto& [text, plain] : typed)
    {
        // A fresh view for each text starts its counts at zero; one shared by the loop would add
        // up the gestures of earlier texts.
        controltest::HostView host(p);
        knob.valueLabel.showEditor();
        auto* editor = knob.valueLabel.getCurrentTextEditor();
        ASSERT_NE(editor, nullptr);
        // Setting the text directly bypasses the editor's input filter, so "&(" reaches the knob's
        // own parsing unconverted. The false only silences the editor's change message.
        editor->setText(text, false);
        // False means keep what was typed: closing the editor is what commits the text, as Return
        // would.
        knob.valueLabel.hideEditor(false);

        EXPECT_EQ(host.begins, 1) << text;
        EXPECT_EQ(host.ends, 1) << text;
        EXPECT_EQ(host.changes, 1) << text;
        EXPECT_TRUE(host.changesInsideGestures) << text;
        // The parameter stores a normalised float, so converting back to plain units can be off by
        // a rounding error.
        EXPECT_NEAR(p.convertFrom0to1(p.getValue()), plain, 1e-3) << text;
        EXPECT_EQ(knob.valueLabel.getText(), p.getCurrentValueAsText()) << text;
        EXPECT_NEAR(knob.slider.getValue(), plain, 1e-3) << text;
    }
}

TEST(Knob, UnusableTextLeavesTheParameterAndShowsItsTextAgain)
{
    const LookAndFeel lookAndFeel;
    KorvaneProcessor processor;
    Knob knob(controltest::stateOf(processor), "rev_pre", "");
    auto& p = controltest::parameter(processor, "rev_pre");
    const float before = p.getValue();

    controltest::HostView host(p);
    // The synchronous notification runs the label's change handling before setText returns, so the
    // commit path is tested without opening an editor and the checks can follow at once.
    knob.valueLabel.setText("abc", juce::sendNotificationSync);

    EXPECT_EQ(host.begins, 0);
    EXPECT_EQ(host.changes, 0);
    EXPECT_EQ(p.getValue(), before);
    // The rejected "abc" must not stay on show: the label goes back to the text of the unchanged
    // value.
    EXPECT_EQ(knob.valueLabel.getText(), p.getCurrentValueAsText());
}

TEST(Knob, ValueFieldUsesTheSharedFilterAndItsOwnFont)
{
    const LookAndFeel lookAndFeel;
    KorvaneProcessor processor;
    Knob knob(controltest::stateOf(processor), "rev_pre", "");
    knob.setSize(100, 200);

    knob.valueLabel.showEditor();
    auto* editor = knob.valueLabel.getCurrentTextEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getInputFilter(), &sharedAzertyFilter());
    // The whole text is selected on opening, so the first key typed replaces the old value.
    EXPECT_EQ(editor->getHighlightedText(), editor->getText());
    EXPECT_FLOAT_EQ(editor->getFont().getHeight(), 17.55f);
    // The two Nunito cuts share their names: only the typeface tells the field's cut from the label's.
    EXPECT_EQ(editor->getFont().getTypefacePtr(), fonts().typefaces[nunitoRegularSlot]);
    EXPECT_EQ(knob.valueLabel.getFont().getTypefacePtr(), fonts().typefaces[nunitoBoldSlot]);
    EXPECT_FLOAT_EQ(knob.valueLabel.getFont().getHeight(), 17.84f);
    EXPECT_EQ(editor->getJustificationType(), juce::Justification(juce::Justification::centred));
    // True discards the contents, so closing the field changes no parameter.
    knob.valueLabel.hideEditor(true);
}

// An unknown id leaves param null, and the knob must survive an edit in that state. With no
// parameter there is neither a value to write nor a text to restore, so "42" stays.
TEST(Knob, TypingForAMissingParameterKeepsTheTypedText)
{
    const LookAndFeel lookAndFeel;
    KorvaneProcessor processor;
    Knob knob(controltest::stateOf(processor), "no_such_param", "");
    EXPECT_EQ(knob.param, nullptr);
    knob.valueLabel.setText("42", juce::sendNotificationSync);
    EXPECT_EQ(knob.valueLabel.getText(), "42");
}

TEST(Knob, RightClickAndRightDragNeverMoveIt)
{
    const LookAndFeel lookAndFeel;
    using controltest::mouseEvent;
    KorvaneProcessor processor;
    Knob knob(controltest::stateOf(processor), "rev_mix", "");
    knob.setSize(100, 200);
    auto& slider = knob.slider;
    const juce::Point<float> centre = slider.getLocalBounds().getCentre().toFloat();

    // A left drag first, so that the slider holds a drag state a right drag could replay.
    slider.mouseDown(mouseEvent(slider, centre, controltest::leftButton(), centre, false));
    slider.mouseDrag(mouseEvent(slider, centre.translated(0, -60), controltest::leftButton(), centre, true));
    slider.mouseUp(mouseEvent(slider, centre.translated(0, -60), controltest::leftButton(), centre, true));
    const double afterLeftDrag = slider.getValue();
    // If the left drag had moved nothing, the checks below would pass without proving anything, so
    // the test stops here.
    ASSERT_NE(afterLeftDrag, controltest::parameter(processor, "rev_mix")
                                 .convertFrom0to1(controltest::parameter(processor, "rev_mix").getDefaultValue()));

    // Created after the left drag, so that drag's own gesture is not counted.
    controltest::HostView host(controltest::parameter(processor, "rev_mix"));
    const auto elsewhere = centre.translated(20, 20);
    slider.mouseDown(mouseEvent(slider, elsewhere, controltest::rightButton(), elsewhere, false));
    // The right drag goes down while the left one went up, and starts from another point. A slider
    // that followed it, or jumped back to the old drag's start, would end on a different value.
    slider.mouseDrag(mouseEvent(slider, elsewhere.translated(0, 80), controltest::rightButton(), elsewhere, true));
    slider.mouseUp(mouseEvent(slider, elsewhere.translated(0, 80), controltest::rightButton(), elsewhere, true));
    slider.mouseDown(mouseEvent(slider, elsewhere, controltest::rightButton(), elsewhere, false, 2));
    slider.mouseDoubleClick(mouseEvent(slider, elsewhere, controltest::rightButton(), elsewhere, false, 2));
    slider.mouseUp(mouseEvent(slider, elsewhere, controltest::rightButton(), elsewhere, false, 2));

    EXPECT_EQ(slider.getValue(), afterLeftDrag);
    EXPECT_EQ(host.changes, 0);
    EXPECT_EQ(host.begins, 0);
}

TEST(Knob, DoubleClickAndAltClickReturnToTheDefault)
{
    const LookAndFeel lookAndFeel;
    using controltest::mouseEvent;
    KorvaneProcessor processor;
    Knob knob(controltest::stateOf(processor), "sortie", "");
    knob.setSize(100, 200);
    auto& slider = knob.slider;
    const auto centre = slider.getLocalBounds().getCentre().toFloat();

    slider.setValue(6.0);
    // This double-click comes without a press before it, so the reset has to happen in the
    // double-click handler itself.
    slider.mouseDoubleClick(mouseEvent(slider, centre, controltest::leftButton(), centre, false, 2));
    EXPECT_EQ(slider.getValue(), 0.0);

    // Starting below the default this time makes the second reset a real move and not a leftover
    // of the first.
    slider.setValue(-6.0);
    const juce::ModifierKeys altClick(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    slider.mouseDown(mouseEvent(slider, centre, altClick, centre, false));
    slider.mouseUp(mouseEvent(slider, centre, altClick, centre, false));
    EXPECT_EQ(slider.getValue(), 0.0);
}

TEST(Knob, TooltipsFollowTheLanguage)
{
    const LookAndFeel lookAndFeel;
    KorvaneProcessor processor;
    Knob knob(controltest::stateOf(processor), "rev_mix", "");

    // The last argument picks the language of the hint on the value label; the caption and the
    // slider's tooltip are shown as passed in.
    knob.setTexts("Reverb", "How much reverb", false);
    EXPECT_EQ(knob.caption, "Reverb");
    EXPECT_EQ(knob.slider.getTooltip(), "How much reverb");
    EXPECT_EQ(knob.valueLabel.getTooltip(),
              juce::String::fromUTF8("Click to type a value \xc2\xb7 double-click the knob = default value"));

    knob.setTexts(juce::String::fromUTF8("R\xc3\xa9verb"), juce::String::fromUTF8("Dosage de r\xc3\xa9verb"), true);
    EXPECT_EQ(knob.caption, juce::String::fromUTF8("R\xc3\xa9verb"));
    EXPECT_EQ(knob.slider.getTooltip(), juce::String::fromUTF8("Dosage de r\xc3\xa9verb"));
    // The literal is split after \xa9 because a hex escape takes in every hex digit that follows,
    // and the "f" and "a" of "faut" are hex digits. "R\xc3\xa9verb" needs no split, since "v" is
    // not one.
    EXPECT_EQ(
        knob.valueLabel.getTooltip(),
        juce::String::fromUTF8("Clique pour taper une valeur \xc2\xb7 double-clic sur le potard = valeur par d\xc3\xa9"
                               "faut"));
}

TEST(Knob, EveryMouseActionIsOneUnnestedGesture)
{
    using controltest::mouseEvent;
    const LookAndFeel lookAndFeel;
    KorvaneProcessor processor;
    Knob knob(controltest::stateOf(processor), "sortie", "");
    knob.setSize(100, 200);
    auto& slider = knob.slider;
    const auto c = slider.getLocalBounds().getCentre().toFloat();
    const auto left = controltest::leftButton();
    const juce::ModifierKeys altClick(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);

    // The actions capture the slider, positions and modifiers by reference, so they may run only
    // while this test's locals exist. The event sequences copy the order JUCE delivers: on a
    // double-click the second press comes first, then the double-click call, then the release.
    struct Action
    {
        const char* name;
        std::function<void()> perform;
        int gestures;       // begin/end pairs the host sees
        bool endsOnDefault; // the value is the default afterwards
    };
    const std::vector<Action> actions = {
        {"drag",
         [&]
         {
             slider.mouseDown(mouseEvent(slider, c, left, c, false));
             slider.mouseDrag(mouseEvent(slider, c.translated(0, -40), left, c, true));
             slider.mouseUp(mouseEvent(slider, c.translated(0, -40), left, c, true));
         },
         1, false},
        {"double-click",
         [&]
         {
             slider.mouseDown(mouseEvent(slider, c, left, c, false));
             slider.mouseUp(mouseEvent(slider, c, left, c, false));
             slider.mouseDown(mouseEvent(slider, c, left, c, false, 2));
             slider.mouseDoubleClick(mouseEvent(slider, c, left, c, false, 2));
             // Two gestures are expected because each of the two presses opens and closes its own.
             // The reset must fit inside the second one and not open a third within it.
             slider.mouseUp(mouseEvent(slider, c, left, c, false, 2));
         },
         2, true},
        {"double-click held and dragged",
         [&]
         {
             slider.mouseDown(mouseEvent(slider, c, left, c, false));
             slider.mouseUp(mouseEvent(slider, c, left, c, false));
             slider.mouseDown(mouseEvent(slider, c, left, c, false, 2));
             slider.mouseDoubleClick(mouseEvent(slider, c, left, c, false, 2));
             // After the reset the button is still down, and this drag must not pull the value off
             // the default again.
             slider.mouseDrag(mouseEvent(slider, c.translated(0, 50), left, c, true, 2));
             slider.mouseUp(mouseEvent(slider, c.translated(0, 50), left, c, true, 2));
         },
         2, true},
        {"double-click without a press", [&] { slider.mouseDoubleClick(mouseEvent(slider, c, left, c, false, 2)); }, 1,
         true},
        {"alt-click",
         [&]
         {
             slider.mouseDown(mouseEvent(slider, c, altClick, c, false));
             slider.mouseUp(mouseEvent(slider, c, altClick, c, false));
         },
         1, true},
        {"wheel",
         [&]
         {
             juce::MouseWheelDetails wheel{};
             wheel.deltaY = 0.2f;
             // The event carries no mouse button, because JUCE's slider ignores the wheel while
             // one is held.
             slider.mouseWheelMove(mouseEvent(slider, c, {}, c, false, 0), wheel);
         },
         1, false},
    };

    for (const auto& action : actions)
    {
        // The start value is away from the default and leaves room to rise, so each action has
        // something to change. It is sent synchronously and before the HostView exists, which
        // keeps it out of the counts.
        slider.setValue(-9.0, juce::sendNotificationSync);
        controltest::HostView host(controltest::parameter(processor, "sortie"));
        action.perform();
        EXPECT_EQ(host.begins, action.gestures) << action.name;
        EXPECT_EQ(host.ends, action.gestures) << action.name;
        EXPECT_FALSE(host.nested) << action.name;
        EXPECT_TRUE(host.changesInsideGestures) << action.name;
        EXPECT_GT(host.changes, 0) << action.name;
        if (action.endsOnDefault)
        {
            EXPECT_EQ(slider.getValue(), 0.0) << action.name;
        }
    }
}

TEST(Knob, ValueTextTakesTheNewPaletteOnAThemeChange)
{
    // The guard comes first because it saves the theme state as it is constructed; declared first,
    // it is also destroyed last, after the knob has gone.
    KitThemeGuard guard;
    KitThemeGuard::useTheme(0);
    const LookAndFeel lookAndFeel;
    KorvaneProcessor processor;
    Knob knob(controltest::stateOf(processor), "rev_mix", "");
    EXPECT_EQ(knob.valueLabel.findColour(juce::Label::textColourId), Palette::cardText);

    // What the window does after a theme change: a new palette, then a look-and-feel change.
    KitThemeGuard::useTheme(1);
    knob.sendLookAndFeelChange();
    // Palette::cardText now holds theme 1's colour. PaletteTest expects 0xff17181a for theme 0 and
    // 0xffb9ffcf for theme 1, so a label that kept the colour it was built with would fail.
    EXPECT_EQ(knob.valueLabel.findColour(juce::Label::textColourId), Palette::cardText);
}

TEST(Knob, ValueFieldTakesTheKeyboardOnceItsWindowIsOnScreen)
{
    if (platform::envOrEmpty("DISPLAY").isEmpty())
        GTEST_SKIP() << "needs a display";
    const LookAndFeel lookAndFeel;
    KorvaneProcessor processor;
    // Declared before the knob, so the knob is destroyed first and leaves a parent that still
    // exists.
    juce::Component window;
    window.setSize(200, 240);
    Knob knob(controltest::stateOf(processor), "rev_pre", "");
    knob.setSize(100, 200);
    window.addAndMakeVisible(knob);

    // The field opens before its window is on screen, as in a host that maps the window late.
    knob.valueLabel.showEditor();
    // The label owns this editor and deletes it in hideEditor, so the pointer is good only until
    // then.
    auto* field = knob.valueLabel.getCurrentTextEditor();
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(field->hasKeyboardFocus(false));

    window.addToDesktop(0);
    window.setVisible(true);
    // Focus arrives through window system messages, so the test has to let the message loop run
    // instead of checking once.
    EXPECT_TRUE(controltest::pumpUntil([field] { return field->hasKeyboardFocus(false); }))
        << "the caret is in the field, typing reaches it";

    knob.valueLabel.hideEditor(true);
    window.removeFromDesktop();
}
