/*
 * Checks the splash over the plug-in window from two sides: the flag that the processor takes from
 * its saved state, and the splash component that reads and sets that flag through a pointer. A
 * second barrier is a list of shown names shared by the whole process, so the fixture empties it
 * around each test. Time comes from a double that the tests move by hand, and ticks come from
 * direct calls to timerCallback, so nothing waits on a real timer. Tests that open a Window skip
 * themselves when there is no display.
 */
#include "ui/editor/Splash.h"
#include "processor/KorvaneProcessor.h"
#include "ui/editor/EditorTestSupport.h"
#include "ui/kit/ControlTestSupport.h"
#include "ui/kit/KitThemeGuard.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using namespace ombry::ui;

// An empty DISPLAY counts as no display, just like an unset one.
bool haveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != 0;
}

bool savePng(const juce::Image& image, const juce::String& name)
{
    return editortest::savePng(image, editortest::galleryFolder().getChildFile(name));
}

// A ValueTree is a handle to shared data, so setting a property on the returned copy changes the
// processor's own state.
juce::ValueTree stateOf(KorvaneProcessor& processor)
{
    return processor.getParameterState()->state;
}

TEST(SplashFlag, TakenFromTheStateWhichItLeavesAlone)
{
    struct Case
    {
        juce::var stored; // void: absent
        bool flag;
    };
    // The text cases follow JUCE's var conversion: "1" reads as the integer 1 and so as true,
    // while "0" and "abc" both read as 0.
    const Case cases[] = {{{}, false}, {false, false}, {true, true}, {"1", true}, {"0", false}, {"abc", false}};
    for (const auto& c : cases)
    {
        KorvaneProcessor processor;
        // The void case leaves the property out. getProperty gives a void var for a missing
        // property, which is what the later comparison expects.
        if (!c.stored.isVoid())
            stateOf(processor).setProperty("splash_done", c.stored, nullptr);
        bool* flag = processor.takeSplashFlag();
        ASSERT_NE(flag, nullptr);
        EXPECT_EQ(*flag, c.flag) << c.stored.toString();
        // Only a splash that has been on screen marks the project (the window does it).
        EXPECT_EQ(stateOf(processor).getProperty("splash_done"), c.stored) << c.stored.toString();
        EXPECT_EQ(processor.takeSplashFlag(), flag) << "always the same flag";
    }
}

TEST(SplashFlag, AShownSplashSurvivesASaveAndARestore)
{
    editortest::DisplayAreaGuard display;
    // The second processor gets nothing but the saved bytes, so a true result must have travelled
    // through the chunk.
    const auto savedAfter = [](bool shown)
    {
        KorvaneProcessor first;
        {
            // The inner scope closes the editor before the save, so the mark has to live on in the
            // processor.
            auto editor = editortest::openEditor(first);
            if (shown)
                editor->markSplashShown();
        }
        juce::MemoryBlock chunk;
        first.getStateInformation(chunk);
        KorvaneProcessor second;
        second.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
        // Copies the bool out while the second processor still exists.
        return *second.takeSplashFlag();
    };
    EXPECT_TRUE(savedAfter(true)) << "a project saved after its splash was shown never shows it again";
    EXPECT_FALSE(savedAfter(false)) << "a window that never reached the screen marks nothing";
}

class SplashWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KitThemeGuard::useTheme(0);
        // A name left by an earlier test would hide the splash before this test began.
        Splash::forgetShownNames();
    }
    void TearDown() override { Splash::forgetShownNames(); }

    // A stand-in for the plug-in window: a desktop component with the splash over it.
    struct Window
    {
        // The clock is captured by reference: the caller's double must outlive the window, and
        // changing it moves the splash's time.
        Window(KorvaneProcessor& processor, double& clock, bool show = true)
            : splash(processor.getName(), processor.takeSplashFlag())
        {
            // Set before open(), whose tick can already start the splash on this clock.
            splash.clockMs = [&clock] { return clock; };
            top.setSize(800, 624);
            // addChildComponent keeps the visibility that the Splash constructor chose;
            // addAndMakeVisible would show a splash that had hidden itself.
            top.addChildComponent(splash);
            splash.setBounds(top.getLocalBounds());
            if (show)
                open();
        }
        ~Window() { top.removeFromDesktop(); }

        void open()
        {
            top.addToDesktop(0);
            top.setVisible(true);
            splash.timerCallback();
        }

        // Declared before the splash so that it is destroyed after it, and the splash leaves a
        // parent that still exists.
        juce::Component top;
        Splash splash;
    };

    KitThemeGuard themeGuard;
    double clockMs = 1000.0;
};

// Needs no display, because the constructor alone settles the visibility.
TEST_F(SplashWindows, AFlagAlreadySetOrANameAlreadyShownHidesIt)
{
    KorvaneProcessor processor;
    bool flag = true;
    Splash withFlag(processor.getName(), &flag);
    EXPECT_FALSE(withFlag.isVisible());
    EXPECT_EQ(withFlag.getDisplayedName(), "KORVANE");

    Splash::shownNames().add("KORVANE");
    // Starts false, so the true expected below was written by the constructor when it found the
    // name in the list.
    bool fresh = false;
    Splash again("Quarn Korvane", &fresh);
    EXPECT_TRUE(fresh) << "the maker prefix goes; the name was shown";
    EXPECT_FALSE(again.isVisible());
}

TEST_F(SplashWindows, OnlyTheFirstOfTwoInstancesShowsIt)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";
    // Each processor has a flag of its own, so what stops the second splash is the shared list of
    // names.
    KorvaneProcessor a, b;
    Window first(a, clockMs);
    EXPECT_TRUE(first.splash.hasStarted());
    EXPECT_TRUE(first.splash.isVisible());

    Window second(b, clockMs);
    EXPECT_FALSE(second.splash.hasStarted());
    EXPECT_FALSE(second.splash.isVisible());
    // This is the same flag that the second window was given, so it shows what that splash wrote.
    EXPECT_TRUE(*b.takeSplashFlag());
}

TEST_F(SplashWindows, ReopeningTheSameInstanceShowsNoSplash)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";
    KorvaneProcessor processor;
    {
        Window first(processor, clockMs);
        EXPECT_TRUE(first.splash.hasStarted());
    }
    Splash::forgetShownNames(); // even in a process that never showed it
    // With the names forgotten, what is left to hold the splash back is the flag set while the
    // first window was open.
    Window again(processor, clockMs);
    EXPECT_FALSE(again.splash.hasStarted());
    EXPECT_FALSE(again.splash.isVisible());
}

TEST_F(SplashWindows, AHiddenWindowWaitsUntilShown)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";
    KorvaneProcessor processor;
    Window window(processor, clockMs, false);
    window.top.addToDesktop(0);
    window.top.setVisible(false);
    window.splash.timerCallback();
    EXPECT_FALSE(window.splash.hasStarted());
    // isVisible reads the component's own flag and ignores its hidden parent, so true means that
    // the splash has not hidden itself.
    EXPECT_TRUE(window.splash.isVisible()) << "still waiting";
    window.top.setVisible(true);
    window.splash.timerCallback();
    EXPECT_TRUE(window.splash.hasStarted());
}

TEST_F(SplashWindows, AClickSkipsToTheFadeAndItEndsAtItsTime)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";
    KorvaneProcessor processor;
    Window window(processor, clockMs);
    ASSERT_TRUE(window.splash.hasStarted());
    // Both start opposite to the expected values, so the checks fail if the call leaves them
    // untouched.
    bool self = false, children = true;
    window.splash.getInterceptsMouseClicks(self, children);
    EXPECT_TRUE(self) << "a started splash takes clicks";
    EXPECT_FALSE(children);

    clockMs += 500.0;
    window.splash.mouseDown(
        controltest::mouseEvent(window.splash, {10, 10}, controltest::leftButton(), {10, 10}, false));
    EXPECT_NEAR(window.splash.elapsedSeconds(), Splash::fadeStartSeconds, 1e-9);
    // The click came at 1500 on the clock. At 1899 the fade still has a millisecond to go, and at
    // 1900 the splash is gone.
    clockMs += 399.0;
    window.splash.timerCallback();
    EXPECT_TRUE(window.splash.isVisible());
    clockMs += 1.0;
    window.splash.timerCallback();
    EXPECT_FALSE(window.splash.isVisible()) << "hidden 0.4 s after the click";

    // A click during the fade changes nothing.
    KorvaneProcessor other;
    // The first window left its name in the list, which would keep this second splash from
    // starting.
    Splash::forgetShownNames();
    Window late(other, clockMs);
    clockMs += 2000.0;
    late.splash.mouseDown(controltest::mouseEvent(late.splash, {10, 10}, controltest::leftButton(), {10, 10}, false));
    // Counted from this splash's own start: the clock went from 1900 to 3900, which gives 2.0. A
    // jump would have put it back to fadeStartSeconds.
    EXPECT_NEAR(late.splash.elapsedSeconds(), 2.0, 1e-9);
}

TEST_F(SplashWindows, SnapshotGallery)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";
    KorvaneProcessor processor;
    Window window(processor, clockMs);
    ASSERT_TRUE(window.splash.hasStarted());
    const double moments[] = {0.3, 1.0, 1.6, 2.1};
    // Room for two by two windows of 800 by 624.
    juce::Image sheet(juce::Image::ARGB, 1600, 1248, true);
    juce::Graphics g(sheet);
    g.fillAll(juce::Colours::white);
    const double start = clockMs;
    for (int i = 0; i < 4; ++i)
    {
        // Each moment is measured from the fixed start, not from the one before: 1.6 puts the
        // clock at 2600 when the start is 1000.
        clockMs = start + moments[i] * 1000.0;
        g.drawImageAt(window.splash.createComponentSnapshot(window.splash.getLocalBounds()), 800 * (i % 2),
                      624 * (i / 2));
    }
    EXPECT_TRUE(savePng(sheet, "editor_splash.png"));
}
} // namespace
