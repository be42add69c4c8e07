/*
 * Drives the panel with generated input and checks its whole state after each step. The loop picks
 * a screen point, finds the child under it and calls that child's mouse handlers directly in its
 * own coordinates, keeping the pressed component, press point and buttons between steps so that
 * presses, drags and releases form plausible sequences. checkInvariants then compares the panel
 * with its sections, its stored page and the processor's parameters. The first failure ends the
 * run, and counters at the end show that the events reached something.
 */
#include "ui/editor/KorvanePanelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <set>

// A few thousand random mouse, wheel and key events from a fixed seed on the panel's own area
// (the card and the pills; the top bar has a test of its own), mixed with page, view and language
// changes, checking the panel's invariants after each.
namespace
{
// Out of ten picks, six are a plain left button, two a right button, one left with Alt and one
// left with Shift.
juce::ModifierKeys randomButtons(juce::Random& random)
{
    using M = juce::ModifierKeys;
    const int pick = random.nextInt(10);
    if (pick < 6)
        return M(M::leftButtonModifier);
    if (pick < 8)
        return M(M::rightButtonModifier);
    if (pick < 9)
        return M(M::leftButtonModifier | M::altModifier);
    return M(M::leftButtonModifier | M::shiftModifier);
}

// nextFloat stays below 1, so y runs from 130 up to but not including 750, where the update notice
// begins.
juce::Point<float> randomPoint(juce::Random& random)
{
    // Below the top bar: the card, the chain strip, the windows and the two pills.
    return {random.nextFloat() * 1000.0f, 130.0f + random.nextFloat() * 620.0f};
}

// A failed ASSERT returns from this function but not from the test, so the caller has to look for
// failures itself.
void checkInvariants(PanelFixture& t, int step)
{
    auto& panel = *t.panel;
    SCOPED_TRACE("step " + std::to_string(step));

    const int page = panel.getPage();
    ASSERT_GE(page, 0);
    ASSERT_LT(page, numKorvanePages);
    EXPECT_EQ(panel.chainView.page, page);
    EXPECT_EQ(static_cast<int>(t.storedPage()), page);

    // Comparing whole sets finds both a knob that is missing and one left visible from another
    // page or view.
    std::set<juce::String> expected, shown;
    for (const auto& section : currentSections(panel))
        for (const char* id : section.paramIds)
            expected.insert(id);
    for (const auto& [knob, id] : panel.getKnobTable())
        if (knob->isVisible())
            shown.insert(id);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(panel.getWindows().size(), 2u);

    const int hovered = panel.getHovered();
    // -1 means nothing is highlighted, 0 and 1 are the two windows, and the last value stands for
    // the settings line that highlights the clickable ones. In the advanced view nothing may be
    // highlighted.
    EXPECT_TRUE(hovered == -1 || hovered == 0 || hovered == 1 || hovered == KorvanePanel::allSettingsHover) << hovered;
    EXPECT_TRUE(!panel.isAdvanced() || hovered == -1);
    EXPECT_EQ(panel.backPill.isVisible(), panel.isAdvanced());

    // Exactly one division is lit whatever value the echo time has, including random values set by
    // the run.
    int lit = 0;
    for (const auto& pill : panel.divisionPills)
        lit += pill.getToggleState() ? 1 : 0;
    EXPECT_EQ(lit, 1);

    for (auto* pill : {&panel.outputPill, &panel.mixPill})
        EXPECT_TRUE(pill->getEditor() == nullptr || pill->getEditor()->getParentComponent() == pill);

    for (auto* p : t.processor.getParameters())
    {
        // Values are normalised, so a bad conversion in a handler shows up as a number outside 0
        // to 1 or as NaN.
        const float v = p->getValue();
        EXPECT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f) << p->getName(32) << " " << v;
    }
}
} // namespace

TEST(KorvanePanelMonkey, RandomEventsKeepThePanelConsistent)
{
    PanelFixture t;
    auto& panel = *t.panel;
    panel.setVisible(true); // so that events find the child under the pointer
    // The fixed seed makes a failing step number reproducible. Adding or removing a random call
    // shifts all later events.
    juce::Random random(20261226);
    // The press position, in the coordinates of the pressed component. Drags and releases pass it
    // on as the point where the gesture began.
    juce::Point<float> down;
    // Fields come and go between events: the pressed component is held weakly.
    juce::Component::SafePointer<juce::Component> pressed;
    juce::ModifierKeys buttons;

    // getComponentAt gives null when nothing is hit, and the event then goes to the panel itself.
    auto target = [&panel](juce::Point<float> p) -> juce::Component&
    {
        auto* c = panel.getComponentAt(p.toInt());
        return c != nullptr ? *c : panel;
    };
    auto local = [&panel](juce::Component& c, juce::Point<float> p) { return c.getLocalPoint(&panel, p); };

    // What the run reached, so that a monkey that touches nothing fails.
    int advancedSteps = 0, fieldSteps = 0, knobMoves = 0, launches = 0;
    const auto reverbBefore = t.parameter("rev_mix").getValue();

    for (int step = 0; step < 4000; ++step)
    {
        const auto p = randomPoint(random);
        // Twelve equally likely picks: moves, presses and releases have two each, the others one.
        // Pick 11 lands in the default branch and runs the message queue, so queued work piles up
        // for a varying number of steps.
        switch (random.nextInt(12))
        {
        case 0:
        case 1:
        {
            auto& c = target(p);
            c.mouseMove(controltest::mouseEvent(c, local(c, p), {}, local(c, p), false));
            break;
        }
        case 2:
        case 3:
        {
            // One button press at a time, as a real mouse gives them.
            if (pressed != nullptr)
                pressed->mouseUp(controltest::mouseEvent(*pressed, down, buttons, down, false));
            // The target is looked up after the earlier press has been released, because that
            // release can change the page or close a field and so change what lies under the
            // point.
            auto& c = target(p);
            buttons = randomButtons(random);
            // A text field's right-click menu needs a display; the tests have none.
            if (buttons.isRightButtonDown() && dynamic_cast<juce::TextEditor*>(&c) != nullptr)
                break;
            pressed = &c;
            down = local(c, p);
            c.mouseDown(controltest::mouseEvent(c, down, buttons, down, false, 1 + random.nextInt(2)));
            break;
        }
        case 4:
            if (pressed != nullptr)
            {
                // A drag belongs to the component that was pressed, even when the pointer has left
                // it, so the point is converted to that component's coordinates.
                const auto at = local(*pressed, p);
                pressed->mouseDrag(controltest::mouseEvent(*pressed, at, buttons, down, true));
            }
            break;
        case 5:
        case 6:
            if (pressed != nullptr)
            {
                // Half of the releases happen at the press point and count as clicks. The others
                // end elsewhere and are marked as moved.
                const bool stays = random.nextBool();
                const auto at = stays ? down : local(*pressed, p);
                pressed->mouseUp(controltest::mouseEvent(*pressed, at, buttons, down, !stays));
                pressed = nullptr;
            }
            break;
        case 7:
        {
            auto& c = target(p);
            c.mouseDoubleClick(controltest::mouseEvent(c, local(c, p), randomButtons(random), local(c, p), false, 2));
            break;
        }
        case 8:
        {
            auto& c = target(p);
            juce::MouseWheelDetails wheel{};
            // The wheel delta lies between -0.5 and 0.5, so both directions occur.
            wheel.deltaY = random.nextFloat() - 0.5f;
            c.mouseWheelMove(controltest::mouseEvent(c, local(c, p), {}, local(c, p), false), wheel);
            break;
        }
        case 9:
        {
            // Keys go to whichever value field is open.
            for (auto* pill : {&panel.outputPill, &panel.mixPill})
            {
                if (auto* field = pill->getEditor())
                {
                    // Return and Escape take one pick in four each; the remaining two insert one
                    // of the 21 characters, which mix valid number text with letters and symbols
                    // that do not parse.
                    const int key = random.nextInt(4);
                    if (key == 0)
                        field->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
                    else if (key == 1)
                        field->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
                    else
                        field->insertTextAtCaret(juce::String::charToString(
                            static_cast<juce::juce_wchar>(juce::String("0123456789-,. dBabc&(")[random.nextInt(21)])));
                }
            }
            break;
        }
        case 10:
            switch (random.nextInt(5))
            {
            case 0:
                // Gives pages from -2 to 4, so values outside the valid 0 to 2 are tried on both
                // sides.
                panel.setPage(random.nextInt(7) - 2);
                break;
            case 1:
                panel.setAdvancedView(random.nextBool());
                break;
            case 2:
                panel.controls.french = !panel.controls.french;
                break;
            case 3:
                t.parameter("dly_time").setValueNotifyingHost(random.nextFloat());
                break;
            default:
                panel.timerCallback();
                break;
            }
            // Brings the pills and texts in line with the new echo time or language before the
            // invariants are checked, without waiting for a timer tick.
            panel.syncDelayDivision();
            break;
        default:
            controltest::runPendingMessages();
            break;
        }
        checkInvariants(t, step);
        advancedSteps += panel.isAdvanced() ? 1 : 0;
        fieldSteps += (panel.outputPill.getEditor() != nullptr || panel.mixPill.getEditor() != nullptr) ? 1 : 0;
        knobMoves += t.parameter("rev_mix").getValue() != reverbBefore ? 1 : 0;
        launches = static_cast<int>(t.opened.size());
        // Stops at the first bad step, since later ones would mostly repeat the same failure.
        if (::testing::Test::HasFailure())
            break;
    }
    // Finishes a press that is still open, so that the panel is not destroyed in the middle of a
    // gesture.
    if (pressed != nullptr)
        pressed->mouseUp(controltest::mouseEvent(*pressed, down, buttons, down, false));
    controltest::runPendingMessages();
    // These count steps spent in a state, not events: one long stay in the advanced view adds to
    // its counter on each step.
    EXPECT_GT(advancedSteps, 100);
    EXPECT_GT(fieldSteps, 10);
    EXPECT_GT(knobMoves, 0);
    std::cout << "advanced " << advancedSteps << ", field open " << fieldSteps << ", reverb moved " << knobMoves
              << ", promotion opened " << launches << "\n";
}
