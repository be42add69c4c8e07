/*
 * Checks that FocusOnShow keeps asking for the keyboard until the field has it, the attempts run
 * out or the field is deleted. Two tests call step() by hand; the last one leaves the work to the
 * message loop and a real window.
 */
#include "ui/kit/FocusOnShow.h"
#include "platform/Platform.h"
#include "ui/kit/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ombry::ui;

TEST(FocusOnShow, AFieldWithoutAWindowIsAskedForAWhileThenLeftAlone)
{
    juce::TextEditor field;
    FocusOnShow focus;
    focus.grab(field);
    EXPECT_TRUE(focus.isAsking());
    int attempts = 1;
    // The limit of 1000 ends the loop even if the asking never stops, and the checks after it then
    // fail.
    while (focus.isAsking() && attempts < 1000)
    {
        EXPECT_FALSE(focus.step());
        ++attempts;
    }
    EXPECT_FALSE(focus.isAsking());
    EXPECT_LT(attempts, 100) << "a bounded number of attempts";
}

TEST(FocusOnShow, AFieldThatGoesEndsTheAsking)
{
    auto field = std::make_unique<juce::TextEditor>();
    FocusOnShow focus;
    focus.grab(*field);
    // Deleted while still being asked for: the next step must notice this and not touch the field.
    field.reset();
    EXPECT_FALSE(focus.step());
    EXPECT_FALSE(focus.isAsking());
}

TEST(FocusOnShow, AFieldGetsTheKeyboardOnceItsWindowIsShown)
{
    if (platform::envOrEmpty("DISPLAY").isEmpty())
        GTEST_SKIP() << "needs a display";
    juce::Component window;
    window.setSize(200, 100);
    juce::TextEditor field;
    field.setBounds(10, 10, 180, 30);
    window.addAndMakeVisible(field);

    FocusOnShow focus;
    focus.grab(field);
    EXPECT_FALSE(field.hasKeyboardFocus(false));
    window.addToDesktop(0);
    window.setVisible(true);
    EXPECT_TRUE(controltest::pumpUntil([&field] { return field.hasKeyboardFocus(false); }));
    EXPECT_TRUE(controltest::pumpUntil([&focus] { return !focus.isAsking(); })) << "and then stops asking";
    window.removeFromDesktop();
}
