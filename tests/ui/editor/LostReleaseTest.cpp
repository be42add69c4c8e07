/*
 * Presses a control in a real window, takes the release away in one of four ways and checks what
 * the host was told. A new processor and editor serve each pair of control and loss, and a
 * HostView attached before the press counts the begins and ends of the parameter's gestures.
 * Except where the editor closes, a late drag and release then arrive and must change nothing. The
 * window is torn down at the end in all cases, and the counts are read once more after that.
 */
#include "platform/Platform.h"
#include "ui/editor/EditorTestSupport.h"
#include "ui/editor/KorvaneTables.h"

#include <gtest/gtest.h>

#include <functional>

// A press whose release never comes: the window manager or another window takes the pointer, the
// control is hidden, the window closes. Whatever happens, the host sees each gesture end once.
namespace
{
using controltest::HostView;

// The control and its parameter are looked up by functions because each case opens its own editor;
// a stored reference would outlive the window it came from.
struct PressedControl
{
    const char* name;
    std::function<juce::Component&(KorvaneEditor&)> find;
    std::function<juce::String(KorvaneEditor&)> paramId;
    bool beginsOnPress; // a slider's press begins its gesture; a switch's begins and ends on release
};

// The ways a release can be lost. The tear-down at the end of the test is itself the first of
// them.
enum class Loss
{
    editorClosed,
    controlHidden,
    windowFocusLost,
    windowRemoved,
};

const char* nameOf(Loss loss)
{
    switch (loss)
    {
    case Loss::editorClosed:
        return "editor closed";
    case Loss::controlHidden:
        return "control hidden";
    case Loss::windowFocusLost:
        return "window lost the focus";
    case Loss::windowRemoved:
        return "window taken off the screen";
    }
    return "";
}

// One control of each sort: a knob's slider, a pill slider and a switch. The knob's id is read
// from the panel, so the first knob may change without an edit here.
std::vector<PressedControl> pressedControls()
{
    return {
        {"knob", [](KorvaneEditor& e) -> juce::Component& { return e.panel.knobTable.front().first->slider; },
         [](KorvaneEditor& e) { return e.panel.knobTable.front().first->paramId; }, true},
        {"pill", [](KorvaneEditor& e) -> juce::Component& { return e.panel.mixPill; },
         [](KorvaneEditor&) { return juce::String("mix"); }, true},
        {"switch", [](KorvaneEditor& e) -> juce::Component& { return e.panel.layersToggle; },
         [](KorvaneEditor&) { return juce::String(upFrontParamId); }, false},
    };
}

// A left press in the middle of the control and a drag of 40 pixels, with no release.
void pressAndDrag(juce::Component& control)
{
    const auto centre = control.getLocalBounds().getCentre().toFloat();
    control.mouseDown(controltest::mouseEvent(control, centre, controltest::leftButton(), centre, false));
    // Both axes move, to the right and upwards, so a control that follows only one of them still
    // sees a drag.
    const auto moved = centre + juce::Point<float>(40.0f, -40.0f);
    control.mouseDrag(controltest::mouseEvent(control, moved, controltest::leftButton(), centre, true));
}

// The release that comes after the loss, with one more drag before it. That drag goes the opposite
// way from the first, so a control still holding the press would visibly change its value.
void releaseLate(juce::Component& control)
{
    const auto centre = control.getLocalBounds().getCentre().toFloat();
    const auto far = centre + juce::Point<float>(-60.0f, 60.0f);
    control.mouseDrag(controltest::mouseEvent(control, far, controltest::leftButton(), centre, true));
    // No button is down in the modifiers, as in a real release.
    control.mouseUp(controltest::mouseEvent(control, far, {}, centre, true));
}

TEST(LostRelease, EveryPressedControlEndsItsGestureOnceWhateverTakesTheRelease)
{
    // Focus and window removal need a native window, which cannot be opened without a display.
    if (platform::envOrEmpty("DISPLAY").isEmpty())
        GTEST_SKIP() << "needs a display";

    editortest::DisplayAreaGuard display;
    for (const auto& pressed : pressedControls())
        for (const auto loss : {Loss::editorClosed, Loss::controlHidden, Loss::windowFocusLost, Loss::windowRemoved})
        {
            SCOPED_TRACE(juce::String(pressed.name) + ", " + nameOf(loss));
            KorvaneProcessor processor;
            auto editor = editortest::openEditor(processor);
            editor->setVisible(true);
            // Gives the editor a peer of its own; the focus calls below and handleFocusLoss work
            // on it.
            editor->addToDesktop(0);
            editor->toFront(true);
            editor->grabKeyboardFocus();
            controltest::runPendingMessages();

            auto& control = pressed.find(*editor);
            // Must listen before the press, or a slider's begin would be missed. It watches the
            // processor's parameter, so it can go on counting after the editor is gone.
            HostView host(controltest::parameter(processor, pressed.paramId(*editor)));
            pressAndDrag(control);
            EXPECT_EQ(host.begins, pressed.beginsOnPress ? 1 : 0);

            switch (loss)
            {
            case Loss::editorClosed:
                // Nothing to do yet: the control is still pressed when the shared tear-down below
                // destroys the editor.
                break;
            case Loss::controlHidden:
                // A page change hides the knob (the slider's parent); the pills are hidden themselves.
                (control.getParentComponent() != &editor->panel ? *control.getParentComponent() : control)
                    .setVisible(false);
                break;
            case Loss::windowFocusLost:
                // Without the focus inside the window, the loss that follows would test nothing,
                // so the case stops here.
                ASSERT_TRUE(editor->hasKeyboardFocus(true));
                editor->getPeer()->handleFocusLoss();
                break;
            case Loss::windowRemoved:
                editor->removeFromDesktop();
                break;
            }
            // Lets anything the loss has queued run before the counts are read.
            controltest::runPendingMessages();
            if (loss != Loss::editorClosed)
            {
                // For a switch both counts are 0 here, since its press alone begins nothing.
                EXPECT_EQ(host.ends, host.begins) << "before the window closed";
                // The release that finally arrives moves nothing and ends nothing again.
                const float value = controltest::parameter(processor, pressed.paramId(*editor)).getValue();
                releaseLate(control);
                EXPECT_EQ(controltest::parameter(processor, pressed.paramId(*editor)).getValue(), value);
            }
            // The window may already be off the desktop, as it is when its removal was the loss.
            if (editor->isOnDesktop())
                editor->removeFromDesktop();
            editor.reset();
            controltest::runPendingMessages();

            // Read after the editor's destruction: one begin and one end for a slider, none of
            // either for a switch. A second end sent from a destructor would show up here.
            EXPECT_EQ(host.begins, pressed.beginsOnPress ? 1 : 0);
            EXPECT_EQ(host.ends, host.begins);
            EXPECT_FALSE(host.nested);
            EXPECT_TRUE(host.changesInsideGestures);
        }
}
} // namespace
