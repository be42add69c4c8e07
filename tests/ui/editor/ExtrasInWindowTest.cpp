// The extras inside the real window: the splash over it, the scan in its top bar and the key strip
// in its panel.

#include "processor/VoiceProfile.h"
#include "ui/editor/EditorTestSupport.h"
#include "ui/editor/KeyStrip.h"
#include "ui/editor/Panel.h"
#include "ui/editor/Splash.h"
#include "ui/editor/VoiceScan.h"
#include "ui/kit/KitThemeGuard.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using namespace ombry::ui;

// A DISPLAY that is set but empty counts as no display.
bool haveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != 0;
}

Splash& splashOf(KorvaneEditor& editor)
{
    auto* splash = dynamic_cast<Splash*>(editor.splash.get());
    // Throwing fails the test with a reason; ASSERT macros cannot be used in a function that
    // returns a value.
    if (splash == nullptr)
        throw std::runtime_error("the window has no splash");
    return *splash;
}

// Names of splashes already shown are kept for the whole process, so they are cleared before and
// after each test; otherwise the first splash to run would silence those in later tests.
class ExtrasInWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KitThemeGuard::useTheme(0);
        Splash::forgetShownNames();
    }
    void TearDown() override { Splash::forgetShownNames(); }

    static void show(KorvaneEditor& editor)
    {
        editor.addToDesktop(0);
        editor.setVisible(true);
        controltest::runPendingMessages();
        // One tick by hand lets the splash see that its window is on screen, without waiting for
        // its timer.
        splashOf(editor).timerCallback();
    }

    KitThemeGuard themeGuard;
    editortest::DisplayAreaGuard displayGuard;
};

TEST_F(ExtrasInWindow, TheSplashCoversTheWindowAboveThePanel)
{
    KorvaneProcessor processor;
    auto editor = editortest::openEditor(processor);
    auto& splash = splashOf(*editor);
    EXPECT_EQ(splash.getBounds(), editor->getLocalBounds());
    // A higher child index is nearer the front, so the splash is drawn over the panel.
    EXPECT_GT(editor->getIndexOfChildComponent(&splash), editor->getIndexOfChildComponent(&editor->panel));
    EXPECT_TRUE(splash.isVisible()) << "waiting for the window to show";
    EXPECT_FALSE(processor.getParameterState()->state.hasProperty("splash_done"))
        << "a window that has not been on screen marks nothing";
}

// Hosts build a window and throw it away before the one they show: only the shown one's splash
// runs, and only then is the project marked.
TEST_F(ExtrasInWindow, AThrowAwayWindowLeavesTheSplashToTheShownOne)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";
    KorvaneProcessor processor;
    // A missing property reads as a void var, which converts to false, so "never marked" needs no
    // separate check.
    const auto marked = [&]
    { return static_cast<bool>(processor.getParameterState()->state.getProperty("splash_done")); };
    {
        auto throwAway = editortest::openEditor(processor);
        // This window was never put on the desktop, so the tick must leave the splash waiting.
        splashOf(*throwAway).timerCallback();
        EXPECT_FALSE(splashOf(*throwAway).hasStarted());
    }
    EXPECT_FALSE(marked());

    auto shown = editortest::openEditor(processor);
    show(*shown);
    EXPECT_TRUE(splashOf(*shown).hasStarted());
    EXPECT_TRUE(marked());
    shown.reset();

    // With the names forgotten, only the mark in the project can keep the splash from starting
    // again.
    Splash::forgetShownNames();
    auto reopened = editortest::openEditor(processor);
    show(*reopened);
    EXPECT_FALSE(splashOf(*reopened).hasStarted());
}

TEST_F(ExtrasInWindow, OnlyTheFirstInstancesWindowShowsTheSplash)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";
    KorvaneProcessor first, second;
    auto a = editortest::openEditor(first);
    show(*a);
    EXPECT_TRUE(splashOf(*a).hasStarted());

    // The second processor's project has no mark, so here it is the process-wide name that holds
    // the splash back.
    auto b = editortest::openEditor(second);
    show(*b);
    EXPECT_FALSE(splashOf(*b).hasStarted());
    EXPECT_FALSE(splashOf(*b).isVisible());

    // Reopening the first instance's window shows nothing either.
    a.reset();
    // Now the other way round: the name is cleared and the first project's mark has to do it.
    Splash::forgetShownNames();
    auto again = editortest::openEditor(first);
    show(*again);
    EXPECT_FALSE(splashOf(*again).hasStarted());
}

TEST_F(ExtrasInWindow, TheTopBarScansAndTheWindowClosingEndsTheFeed)
{
    // A profile from an earlier run would make the last check fail for the wrong reason.
    voiceProfileFile().deleteFile();
    KorvaneProcessor processor;
    const float before = processor.paramValue("voix_hz");
    {
        auto editor = editortest::openEditor(processor);
        auto& controls = editor->panel.controls;
        ASSERT_NE(controls.voiceScan, nullptr);
        controls.scanButton.setToggleState(true, juce::sendNotificationSync);
        EXPECT_TRUE(controls.scanning) << "the panels read the bar's scan state";
        EXPECT_TRUE(processor.voiceFeed.enabled.load());
        // Gives the scan pitches to work with, so that finding nothing applied afterwards means
        // they were dropped and not that there were none.
        for (int i = 0; i < 30; ++i)
            processor.voiceFeed.pitchList.push_back(500.0f);
    }
    // The feed belongs to the processor and outlives the window, so closing the window has to
    // switch it off.
    EXPECT_FALSE(processor.voiceFeed.enabled.load());
    EXPECT_EQ(processor.paramValue("voix_hz"), before) << "a scan cut short applies nothing";
    EXPECT_FALSE(voiceProfileFile().exists());
}

TEST_F(ExtrasInWindow, TheGenericPanelHoldsTheKeyStripAndTellsItTheLanguage)
{
    // The shared panel itself: a product panel may hide the strip.
    KorvaneProcessor processor;
    Panel panel(processor, ombry::Txt{"Korvane", "Korvane"}, {}, 1000, 780, false);
    auto* strip = dynamic_cast<KeyStrip*>(panel.keyStrip.get());
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->isVisible());
    // A margin of 24 on both sides of the 1000 wide panel leaves 1000 - 48 = 952.
    EXPECT_EQ(strip->getBounds(), juce::Rectangle<int>(24, 10, 952, 32));
    EXPECT_EQ(strip->french, panel.controls.french);
    // The starting language comes from the stored setting, so the checks compare the strip with
    // the bar and not with a fixed value. The second toggle below puts the language back for other
    // tests.
    panel.controls.toggleLanguage();
    EXPECT_EQ(strip->french, panel.controls.french);
    EXPECT_EQ(strip->duckToggle.getButtonText(), strip->french ? "RETRAIT" : "DUCK");
    panel.controls.toggleLanguage();
}
} // namespace
