/*
 * Drives a PillSlider with synthetic mouse events and checks what comes out: the slider's value,
 * the gestures the host sees, the text handed to onValueTyped and the field opened over the value.
 * Most tests go through a pill attached to a real processor parameter, so a press travels from the
 * pill through the attachment to the parameter, where the host view counts it. Closing a field
 * takes two steps, a commit inside the call and a posted job that destroys the field, so tests
 * must run the pending messages before they expect the field to be gone.
 */
#include "ui/editor/PillSlider.h"
#include "ui/kit/ControlTestSupport.h"
#include "ui/kit/LookAndFeel.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using controltest::leftButton;
using controltest::mouseEvent;
using controltest::rightButton;

// A pill bound to "sortie" as the product panel binds it, at the panel's size.
struct BoundPill
{
    // Starts at 6 dB, away from the 0 dB reset value, so that a reset shows as a change. The
    // counters are cleared last because setting the start value notifies the host too.
    explicit BoundPill(bool withEntry = true)
    {
        pill.setSize(469, 38);
        pill.setScrollWheelEnabled(false);
        // Without the callback the pill has no text entry, and a press in the value area drags
        // like a press anywhere else.
        if (withEntry)
            pill.onValueTyped = [this](const juce::String& text) { typed.add(text); };
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
            controltest::stateOf(processor), "sortie", pill);
        // The attachment sets a double-click value of its own while it is being built, so this
        // call has to come after it to take effect.
        pill.setDoubleClickReturnValue(true, 0.0, juce::ModifierKeys::altModifier);
        setOutput(6.0f);
        host.begins = host.ends = host.changes = 0;
        host.changesInsideGestures = true;
    }

    // Changes the parameter from the processor's side, as automation would, with no gesture around
    // it. The parameter takes a 0 to 1 value, hence the conversion from dB. On the message thread
    // the attachment updates the pill before this returns, so tests can read the pill straight
    // away.
    void setOutput(float dB)
    {
        auto& p = controltest::parameter(processor, "sortie");
        p.setValueNotifyingHost(p.convertTo0to1(dB));
    }

    double value() const { return pill.getValue(); }

    void press(juce::Point<float> at, juce::ModifierKeys mods, int clicks = 1)
    {
        pill.mouseDown(mouseEvent(pill, at, mods, at, false, clicks));
    }
    // The press point goes along with the current one, because a JUCE drag event also carries
    // where the button went down.
    void drag(juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods)
    {
        pill.mouseDrag(mouseEvent(pill, to, mods, from, true));
    }
    void release(juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods)
    {
        // The button flags are removed but Alt and the like stay, so the release alone does not
        // tell which button was pressed.
        pill.mouseUp(mouseEvent(pill, to, mods.withoutMouseButtons(), from, from != to));
    }

    // A whole press, optional move and release with the same button.
    void click(juce::Point<float> at, juce::Point<float> to, juce::ModifierKeys mods, int clicks = 1)
    {
        press(at, mods, clicks);
        if (to != at)
            drag(at, to, mods);
        release(at, to, mods);
    }

    // Holds the kit's fonts while the pill lives, as the window's look does.
    ombry::ui::LookAndFeel lookAndFeel;
    KorvaneProcessor processor;
    PillSlider pill;
    // Declared after the processor and the pill so that it is destroyed before both: it is
    // registered with each of them.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    controltest::HostView host{controltest::parameter(processor, "sortie")};
    juce::StringArray typed;
};

// At 469 x 38 the value area runs from x 238.5 to 465 and y 4 to 34, so x 350 falls inside it and
// x 100 well to its left.
const juce::Point<float> inValueArea{350.0f, 19.0f};
const juce::Point<float> leftHalf{100.0f, 19.0f};
} // namespace

// A press on the left half while a field is open: the field's text is committed first, in its own
// gesture, and the drag follows in another; the field's later focus loss commits nothing again.
TEST(PillSlider, APressBesideAnOpenFieldCommitsItBeforeTheDragBegins)
{
    BoundPill t;
    std::vector<juce::String> order;
    // Replaces the fixture's callback. Equal begin and end counts mean no gesture is open at the
    // moment the text arrives.
    t.pill.onValueTyped = [&](const juce::String& text)
    {
        order.push_back(t.host.begins == t.host.ends ? "typed outside a gesture" : "typed inside a gesture");
        t.typed.add(text);
    };
    t.click(inValueArea, inValueArea, leftButton());
    ASSERT_NE(t.pill.getEditor(), nullptr);
    t.pill.getEditor()->setText("3", false);

    t.press(leftHalf, leftButton());
    EXPECT_EQ(order, std::vector<juce::String>{"typed outside a gesture"});
    // The callback just records the text and writes no parameter, so a commit adds nothing to this
    // count.
    EXPECT_EQ(t.host.begins, 1); // the drag's
    t.pill.closeEditor(true);    // the focus loss that follows the press
    t.release(leftHalf, leftHalf, leftButton());
    controltest::runPendingMessages();
    EXPECT_EQ(t.typed, juce::StringArray("3"));
    EXPECT_EQ(t.host.begins, t.host.ends);
    EXPECT_EQ(t.pill.getEditor(), nullptr);
}

TEST(PillSlider, ValueAreaIsTheRightHalfLessFourPixels)
{
    PillSlider pill;
    pill.setSize(469, 38);
    EXPECT_EQ(pill.valueArea(), juce::Rectangle<float>(238.5f, 4.0f, 226.5f, 30.0f));
    pill.setSize(10, 6);
    EXPECT_EQ(pill.valueArea(), juce::Rectangle<float>(9.0f, 4.0f, 0.0f, 0.0f));
}

TEST(PillSlider, GestureTable)
{
    // One row per kind of press, with what it must leave behind. The move threshold lies between
    // the rows: 3 pixels still count as a click and open the field, 4 pixels make a drag. That
    // drag goes straight down and still moves the value, so the value comes from where the pointer
    // is and not from how far it went sideways.
    struct Case
    {
        const char* name;
        bool withEntry;
        juce::Point<float> press, release;
        juce::ModifierKeys mods;
        int clicks;
        bool fieldOpens;
        bool valueMoves;
        int gestures;
    };
    // The left button has to be in the flags as well; Alt alone would describe a press with no
    // button.
    const auto alt = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    // clang-format off
    const Case cases[] = {
        { "click in the value area",        true,  inValueArea, inValueArea,               leftButton(),  1, true,  false, 0 },
        { "3-pixel move in the value area", true,  inValueArea, inValueArea + juce::Point<float>(3, 0), leftButton(), 1, true, false, 0 },
        { "4-pixel move drags",             true,  inValueArea, inValueArea + juce::Point<float>(0, 4), leftButton(), 1, false, true, 1 },
        { "click on the left half",         true,  leftHalf,    leftHalf,                  leftButton(),  1, false, true,  1 },
        { "no entry: value area drags",     false, inValueArea, inValueArea,               leftButton(),  1, false, true,  1 },
        { "right press in the value area",  true,  inValueArea, inValueArea,               rightButton(), 1, false, false, 0 },
        { "right press on the left half",   true,  leftHalf,    leftHalf + juce::Point<float>(60, 0), rightButton(), 1, false, false, 0 },
        { "Alt-click on the left half",     true,  leftHalf,    leftHalf,                  alt,           1, false, true,  1 },
        { "Alt-click in the value area",    true,  inValueArea, inValueArea,               alt,           1, true,  false, 0 },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // A fresh pill per row, so an open field or a moved value cannot leak into the next one.
        BoundPill t(c.withEntry);
        const double before = t.value();
        const int beginsBefore = t.host.begins;
        t.click(c.press, c.release, c.mods, c.clicks);

        EXPECT_EQ(t.pill.getEditor() != nullptr, c.fieldOpens) << c.name;
        EXPECT_EQ(t.value() != before, c.valueMoves) << c.name;
        EXPECT_EQ(t.host.begins - beginsBefore, c.gestures) << c.name;
        // Whatever the press did, nothing may stay half done after the release: gestures are
        // paired, no press is still armed, and opening a field has committed no text.
        EXPECT_EQ(t.host.begins, t.host.ends) << c.name;
        EXPECT_TRUE(t.host.changesInsideGestures) << c.name;
        EXPECT_FALSE(t.pill.isArmed()) << c.name;
        EXPECT_TRUE(t.typed.isEmpty()) << c.name;
    }
}

// Crossing the threshold late must not shift the result. The first pill is pressed at 350 in the
// value area and dragged to 300, the second gets to 300 from the left half, and both must read the
// same.
TEST(PillSlider, AFourPixelDragStartsFromThePressPoint)
{
    BoundPill dragged, direct;
    dragged.click(inValueArea, {300.0f, 19.0f}, leftButton());
    // The same end point reached by a plain drag from the left half lands on the same value, and
    // the press point itself was the first value the host saw.
    direct.press(leftHalf, leftButton());
    direct.drag(leftHalf, {300.0f, 19.0f}, leftButton());
    direct.release(leftHalf, {300.0f, 19.0f}, leftButton());
    EXPECT_DOUBLE_EQ(dragged.value(), direct.value());
}

TEST(PillSlider, AltClickAndDoubleClickReturnToTheDefault)
{
    BoundPill t;
    t.click(leftHalf, leftHalf,
            juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier));
    EXPECT_DOUBLE_EQ(t.value(), 0.0);

    // Moves the value off 0 again; otherwise the double-click check would pass without any reset.
    t.setOutput(6.0f);
    t.pill.mouseDoubleClick(mouseEvent(t.pill, leftHalf, leftButton(), leftHalf, false, 2));
    EXPECT_DOUBLE_EQ(t.value(), 0.0);
}

// JUCE's slider keeps the drag state of the last left press and replays it on any later drag,
// and resets on any double-click: none of that may happen with the right button.
TEST(PillSlider, TheRightButtonNeverMovesItEvenAfterALeftDrag)
{
    BoundPill t;
    // A left drag first, so that the slider holds a drag state which a later right drag could
    // replay.
    t.click(leftHalf, {160.0f, 19.0f}, leftButton());
    const double afterLeftDrag = t.value();
    const int gestures = t.host.begins;

    t.press({300.0f, 19.0f}, rightButton());
    t.drag({300.0f, 19.0f}, {420.0f, 19.0f}, rightButton());
    t.release({300.0f, 19.0f}, {420.0f, 19.0f}, rightButton());
    EXPECT_DOUBLE_EQ(t.value(), afterLeftDrag);

    t.pill.mouseDoubleClick(mouseEvent(t.pill, leftHalf, rightButton(), leftHalf, false, 2));
    EXPECT_DOUBLE_EQ(t.value(), afterLeftDrag);

    // A right drag with no press before it: the pill must refuse it in the drag handler itself and
    // not rely on having seen the press.
    t.drag(leftHalf, {20.0f, 19.0f}, rightButton());
    EXPECT_DOUBLE_EQ(t.value(), afterLeftDrag);
    EXPECT_EQ(t.host.begins, gestures);
    EXPECT_EQ(t.pill.getEditor(), nullptr);
}

TEST(PillSlider, FieldOpensOverTheValueWithAllOfItSelectedAndFollowsResizes)
{
    BoundPill t;
    t.click(inValueArea, inValueArea, leftButton());
    auto* field = t.pill.getEditor();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getText(), "6.0 dB");
    EXPECT_EQ(field->getHighlightedRegion(), juce::Range<int>(0, 6));
    EXPECT_EQ(field->getBounds(), juce::Rectangle<int>(238, 4, 226, 30));
    EXPECT_EQ(field->getParentComponent(), &t.pill);

    t.pill.setSize(300, 40);
    EXPECT_EQ(field->getBounds(), juce::Rectangle<int>(154, 4, 142, 32));
}

TEST(PillSlider, ReturnCommitsOnceAndEscapeDoesNot)
{
    {
        BoundPill t;
        t.click(inValueArea, inValueArea, leftButton());
        auto* field = t.pill.getEditor();
        ASSERT_NE(field, nullptr);
        // The pill hands the text on as typed, decimal comma included; turning it into a number is
        // left to the callback.
        field->setText("-3,5", false);
        field->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        // The posted job destroys the field here, so the local pointer must not be used after this
        // line.
        controltest::runPendingMessages();
        // The focus loss that may follow Return closes nothing a second time.
        t.pill.closeEditor(true);
        controltest::runPendingMessages();
        EXPECT_EQ(t.typed, juce::StringArray("-3,5"));
        EXPECT_EQ(t.pill.getEditor(), nullptr);
    }
    {
        BoundPill t;
        t.click(inValueArea, inValueArea, leftButton());
        ASSERT_NE(t.pill.getEditor(), nullptr);
        t.pill.getEditor()->setText("1", false);
        t.pill.getEditor()->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
        controltest::runPendingMessages();
        EXPECT_TRUE(t.typed.isEmpty());
        EXPECT_EQ(t.pill.getEditor(), nullptr);
        // Escape drops the typed "1", and the value is still the 6 dB the fixture set.
        EXPECT_DOUBLE_EQ(t.value(), 6.0);
    }
    {
        // A close before its job has run, then another close of the same field: one commit.
        BoundPill t;
        t.click(inValueArea, inValueArea, leftButton());
        t.pill.closeEditor(true);
        t.pill.closeEditor(true);
        // The commit happens inside the first close, before any message has run. The second close
        // finds the field already closing and must not commit again.
        EXPECT_EQ(t.typed.size(), 1);
        EXPECT_NE(t.pill.getEditor(), nullptr); // destroyed only by the posted job
        controltest::runPendingMessages();
        EXPECT_EQ(t.pill.getEditor(), nullptr);
    }
}

TEST(PillSlider, ACloseJobDestroysOnlyTheFieldItWasPostedFor)
{
    BoundPill t;
    t.click(inValueArea, inValueArea, leftButton());
    t.pill.closeEditor(true); // e.g. the focus loss of a click elsewhere on the pill
    // ... whose release opens a new field before the close job runs.
    t.click(inValueArea, inValueArea, leftButton());
    auto* reopened = t.pill.getEditor();
    ASSERT_NE(reopened, nullptr);
    // Runs the first field's job while the second field is open. A job that destroyed whatever
    // field it found would take the new one away from the user.
    controltest::runPendingMessages();
    EXPECT_EQ(t.pill.getEditor(), reopened);

    t.pill.closeEditor(false);
    controltest::runPendingMessages();
    EXPECT_EQ(t.pill.getEditor(), nullptr);
}

// The commit is made inside closeEditor, so it counts even though the pill is gone before the
// messages run. The job then arrives with no pill to work on and must notice that.
TEST(PillSlider, DestroyedWithACloseJobPendingIsSafe)
{
    ombry::ui::LookAndFeel lookAndFeel;
    auto pill = std::make_unique<PillSlider>();
    int typed = 0;
    pill->onValueTyped = [&typed](const juce::String&) { ++typed; };
    pill->setSize(200, 38);
    pill->openEditor();
    pill->closeEditor(true);
    pill.reset();
    controltest::runPendingMessages();
    EXPECT_EQ(typed, 1);
}

// The thumb's centre travels from 9 to 460, nine pixels in from each end of the 469-pixel pill.
// The lit part starts at x 4 and stops 3 pixels before the centre: at -12 dB that is 9 - 3 = 6, a
// width of 2, and at 12 dB its right edge is 457.
TEST(PillSlider, ThumbAndLitPartFollowTheValue)
{
    BoundPill t;
    t.setOutput(-12.0f);
    EXPECT_FLOAT_EQ(t.pill.thumbCentre(), 9.0f);
    EXPECT_EQ(t.pill.litBounds(), juce::Rectangle<float>(4.0f, 4.0f, 2.0f, 30.0f));
    t.setOutput(12.0f);
    EXPECT_FLOAT_EQ(t.pill.thumbCentre(), 467.0f - 7.0f);
    EXPECT_FLOAT_EQ(t.pill.litBounds().getRight(), t.pill.thumbCentre() - 3.0f);
}

// Relies on the fixture having switched the wheel off, as the panel does, and says nothing about a
// pill left at its defaults.
TEST(PillSlider, TheWheelDoesNothing)
{
    BoundPill t;
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 1.0f;
    t.pill.mouseWheelMove(mouseEvent(t.pill, leftHalf, {}, leftHalf, false), wheel);
    EXPECT_DOUBLE_EQ(t.value(), 6.0);
}
