/*
 * Tests the blur, the fade curves and the logo zone as plain functions, then the panel that
 * combines them. The panel tests replace its clock with the fixture's now and call timerCallback
 * by hand, so a fade advances only when a test moves the time and then ticks. Changing the bypass
 * parameter starts a fade, and the blurred copies are made only for a panel that is showing. Tests
 * that need those copies put the panel on the desktop and are skipped when there is no display;
 * the others keep it off screen.
 */
#include "ui/editor/BypassOverlay.h"
#include "processor/KorvaneProcessor.h"
#include "support/TestEnvironment.h"
#include "ui/editor/EditorTestSupport.h"
#include "ui/editor/Panel.h"
#include "ui/kit/ControlTestSupport.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/KitThemeGuard.h"
#include "ui/kit/LookAndFeel.h"
#include "ui/kit/Painting.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using namespace ombry::ui;

// An empty DISPLAY counts as no display, the same as an unset one.
bool haveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != 0;
}

bool savePng(const juce::Image& image, const juce::String& name)
{
    return editortest::savePng(image, editortest::galleryFolder().getChildFile(name));
}

// An image from rows of raw bytes, every channel of a pixel holding the same value.
juce::Image greyImage(const std::vector<std::vector<int>>& rows)
{
    // The first row sets the width, so there must be at least one row and all rows need the same
    // length. The software image type keeps the pixels in ordinary memory, where they can be
    // written byte by byte.
    juce::Image image(juce::Image::ARGB, static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), true,
                      juce::SoftwareImageType());
    juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            for (int c = 0; c < data.pixelStride; ++c)
                data.getPixelPointer(x, y)[c] =
                    static_cast<juce::uint8>(rows[static_cast<size_t>(y)][static_cast<size_t>(x)]);
    return image;
}

// c is the byte offset inside the pixel, so its meaning follows the memory order of the image
// format.
int channel(const juce::Image& image, int x, int y, int c)
{
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    return data.getPixelPointer(x, y)[c];
}

// Reads only channel 0, which is enough for images from greyImage because their channels are
// equal.
std::vector<std::vector<int>> greyRows(const juce::Image& image)
{
    std::vector<std::vector<int>> rows(static_cast<size_t>(image.getHeight()));
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            rows[static_cast<size_t>(y)].push_back(channel(image, x, y, 0));
    return rows;
}

TEST(BoxBlur, ATinyImageByHand)
{
    // Each output reads the untouched line: 2 x 255 / 3, then 255 / 3. Reading already blurred
    // samples would give 113 in the second place.
    const auto blurred = boxBlur(greyImage({{255, 0, 0, 0}, {255, 0, 0, 0}}), 1, 1);
    // The edge sample is repeated beyond the border, so the first place sums 255 + 255 + 0 and
    // gives 170. Both rows are equal, so the vertical pass changes nothing and the horizontal one
    // is seen alone.
    EXPECT_EQ(greyRows(blurred), (std::vector<std::vector<int>>{{170, 85, 0, 0}, {170, 85, 0, 0}}));

    // Here the columns are equal instead, which shows the vertical pass alone with the same
    // numbers.
    const auto column = boxBlur(greyImage({{255, 255}, {0, 0}, {0, 0}}), 1, 1);
    EXPECT_EQ(greyRows(column), (std::vector<std::vector<int>>{{170, 170}, {85, 85}, {0, 0}}));
}

TEST(BoxBlur, ConstantStaysConstantAndTinyCasesAreUnchanged)
{
    // A radius of 4 spans 9 samples, more than either side of this 7 by 5 image, so the window
    // overhangs both ends and must still average to 99.
    const auto flat = greyImage(std::vector<std::vector<int>>(5, std::vector<int>(7, 99)));
    EXPECT_EQ(greyRows(boxBlur(flat, 3, 4)), greyRows(flat));

    const auto ramp = greyImage({{0, 50, 100, 150}, {200, 250, 30, 60}});
    // A radius of 0 in one direction turns off the whole blur: the other radius is 3, yet the ramp
    // comes back unchanged.
    EXPECT_EQ(greyRows(boxBlur(ramp, 0, 3)), greyRows(ramp)) << "radius 0";
    const auto single = greyImage({{0, 50, 100, 150}});
    EXPECT_EQ(greyRows(boxBlur(single, 2, 2)), greyRows(single)) << "one row";
    const auto one = greyImage({{42}});
    EXPECT_EQ(greyRows(boxBlur(one, 2, 2)), greyRows(one)) << "one pixel";
    // A null image gives a null image back.
    EXPECT_FALSE(boxBlur(juce::Image(), 2, 2).isValid());
}

TEST(BoxBlur, EachChannelOnItsOwn)
{
    // The inner scope ends the write access before boxBlur reads the image.
    auto image = greyImage({{0, 0, 0}, {0, 0, 0}});
    {
        juce::Image::BitmapData data(image, juce::Image::BitmapData::readWrite);
        data.getPixelPointer(0, 0)[1] = 255;
    }
    const auto blurred = boxBlur(image, 1, 1);
    // Pixel (1, 1) lies diagonal to the lit one, so it is reached only if both passes run: 255 / 3
    // = 85 beside the source, then 85 / 3, about 28, one row down.
    EXPECT_GT(channel(blurred, 1, 1, 1), 0);
    for (const int c : {0, 2, 3})
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(channel(blurred, x, y, c), 0);
}

TEST(BypassFade, CurvesInAndOut)
{
    // Fading in starts fast: halfway through the time it has reached 1 - 0.5 x 0.5 x 0.5 = 0.875.
    // Fading out is at 0.5 at that point.
    EXPECT_FLOAT_EQ(bypassFadeCurve(0.5f, true), 0.875f);
    EXPECT_FLOAT_EQ(bypassFadeCurve(0.5f, false), 0.5f);
    for (const bool in : {true, false})
    {
        EXPECT_FLOAT_EQ(bypassFadeCurve(0.0f, in), 0.0f);
        EXPECT_FLOAT_EQ(bypassFadeCurve(1.0f, in), 1.0f);
        // A late tick can pass the end of the fade, so times above 1 are held at 1.
        EXPECT_FLOAT_EQ(bypassFadeCurve(3.0f, in), 1.0f);
    }
}

TEST(LogoZone, Edges)
{
    // The zone takes in x from 22 to 251 and y from 55 to 116, both ends included. Each false case
    // is one pixel outside on a single side.
    const std::pair<juce::Point<int>, bool> cases[] = {
        {{22, 55}, true},    {{21, 55}, false},   {{22, 54}, false}, {{251, 116}, true},
        {{252, 116}, false}, {{251, 117}, false}, {{130, 80}, true},
    };
    for (const auto& [p, inside] : cases)
        EXPECT_EQ(isInLogoZone(p), inside) << p.toString();
}

// The shared panel on the test's clock.
class BypassOverlayPanel : public ::testing::Test
{
protected:
    void SetUp() override { KitThemeGuard::useTheme(0); }

    // The parameter takes normalised values, so on and off are 1 and 0.
    void setBypass(bool on) { controltest::parameter(processor, "bypass").setValueNotifyingHost(on ? 1.0f : 0.0f); }

    std::unique_ptr<Panel> makePanel()
    {
        auto panel = std::make_unique<Panel>(processor, ombry::Txt{"Korvane", "Korvane"}, std::vector<SectionSpec>{},
                                             1000, 780, false);
        // The lambda reads the fixture's now on each call, so a test can move the time after the
        // panel is built. The fixture must outlive the panel, which holds because panels are
        // locals of the tests.
        panel->clock = [this] { return now; };
        panel->setLookAndFeel(&lookAndFeel);
        return panel;
    }

    // A panel on the screen.
    std::unique_ptr<Panel> showPanel()
    {
        auto panel = makePanel();
        panel->addToDesktop(0);
        panel->setVisible(true);
        return panel;
    }

    // Takes the panel off the desktop and clears its pointer to the fixture's look and feel before
    // the panel is destroyed.
    static void closePanel(Panel& panel)
    {
        panel.removeFromDesktop();
        panel.setLookAndFeel(nullptr);
    }

    // Calls the handler directly, so hover tests need neither a display nor a real pointer.
    static void moveMouse(Panel& panel, juce::Point<float> p)
    {
        panel.mouseMove(controltest::mouseEvent(panel, p, {}, p, false));
    }

    KitThemeGuard themeGuard;
    KorvaneProcessor processor;
    LookAndFeel lookAndFeel;
    double now = 100.0;
};

TEST_F(BypassOverlayPanel, OpenedWhileBypassedShowsTheOverlayAtOnceWithoutCopies)
{
    setBypass(true);
    auto panel = makePanel();
    EXPECT_TRUE(panel->bypassed);
    // A panel built while bypass is on has no change to animate, so it starts at full level.
    EXPECT_FLOAT_EQ(panel->bypassFade, 1.0f);
    EXPECT_FALSE(panel->lightBlur.isValid());
    now += 1.0;
    panel->timerCallback();
    EXPECT_FALSE(panel->lightBlur.isValid()) << "a panel that is not showing gets no copies";
    panel->setLookAndFeel(nullptr);
}

TEST_F(BypassOverlayPanel, OpenedWhileBypassedOnScreenGetsItsCopiesOnTheFirstTick)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";
    setBypass(true);
    auto panel = showPanel();
    // Building and showing the panel makes no copies yet; that is left to the timer.
    EXPECT_FALSE(panel->lightBlur.isValid());
    now += 1.0;
    panel->timerCallback();
    EXPECT_TRUE(panel->lightBlur.isValid());
    EXPECT_FLOAT_EQ(panel->bypassFade, 1.0f);
    closePanel(*panel);
}

TEST_F(BypassOverlayPanel, FadesInWithCopiesAndOutWithoutThem)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";
    auto panel = showPanel();
    auto& o = *panel;
    EXPECT_FALSE(o.bypassed);

    setBypass(true);
    // The tick itself notices the parameter change, starts the fade, makes both copies and raises
    // the timer rate.
    o.timerCallback();
    EXPECT_TRUE(o.bypassed);
    EXPECT_TRUE(o.lightBlur.isValid());
    EXPECT_TRUE(o.heavyBlur.isValid());
    EXPECT_EQ(o.lightBlur.getWidth(), 400) << "a copy at 0.4 of the content area";
    EXPECT_EQ(o.heavyBlur.getWidth(), 200);
    EXPECT_EQ(o.getTimerInterval(), 16);

    // The fade in lasts 0.22 seconds, so 0.11 is its midpoint, where the curve gives 0.875.
    now += 0.11;
    o.timerCallback();
    EXPECT_NEAR(o.bypassFade, 0.875f, 1e-4f);
    now += 0.11;
    o.timerCallback();
    EXPECT_FLOAT_EQ(o.bypassFade, 1.0f);
    // The tick that reaches 1 still belongs to the fade; the rate drops on the one after it.
    o.timerCallback();
    EXPECT_EQ(o.getTimerInterval(), 33) << "back to the idle rate";

    // Shown: copies are renewed at most every half second.
    const double made = o.lastSnapshot;
    now = made + 0.45;
    o.timerCallback();
    EXPECT_EQ(o.lastSnapshot, made);
    now = made + 0.55;
    o.timerCallback();
    EXPECT_EQ(o.lastSnapshot, now);

    setBypass(false);
    // This tick only starts the fade out, which lasts 0.18 seconds. It has to come before the time
    // moves, or the fade would start later and the midpoint check at 0.09 would miss.
    o.timerCallback();
    now += 0.09;
    o.timerCallback();
    EXPECT_NEAR(o.bypassFade, 0.5f, 1e-4f);
    EXPECT_TRUE(o.lightBlur.isValid()) << "kept while the overlay still shows";
    now += 0.09;
    o.timerCallback();
    EXPECT_FLOAT_EQ(o.bypassFade, 0.0f);
    // The copies are released on the tick after the level reaches 0.
    o.timerCallback();
    EXPECT_FALSE(o.lightBlur.isValid());
    EXPECT_FALSE(o.heavyBlur.isValid());
    closePanel(o);
}

TEST_F(BypassOverlayPanel, TheBypassButtonStartsTheFadeAndAReversalStartsFromTheCurrentLevel)
{
    auto panel = makePanel();
    auto& o = *panel;
    o.controls.bypassButton.triggerClick();
    // triggerClick posts a message instead of acting at once, so the queue has to run before the
    // panel can react. No tick is needed for the fade to start.
    controltest::runPendingMessages();
    EXPECT_TRUE(o.bypassed) << "the top bar's BYPASS button reaches the panel";
    EXPECT_EQ(o.fadeStart, now);
    now += 0.11;
    o.timerCallback();
    EXPECT_NEAR(o.bypassFade, 0.875f, 1e-4f);
    setBypass(false);
    controltest::runPendingMessages();
    o.timerCallback();
    EXPECT_FALSE(o.bypassed);
    EXPECT_NEAR(o.fadeFrom, 0.875f, 1e-4f);
    now += 0.09;
    o.timerCallback();
    // The way out scales from the level it started at: 0.875 x 0.5 = 0.4375 at its midpoint.
    // Starting from 1 would make the overlay jump.
    EXPECT_NEAR(o.bypassFade, 0.875f * 0.5f, 1e-4f);
    o.setLookAndFeel(nullptr);
}

TEST_F(BypassOverlayPanel, TheLogoTurnsIntoTheEyeUnderTheMouse)
{
    auto panel = makePanel();
    auto& o = *panel;
    moveMouse(o, {100, 80});
    EXPECT_TRUE(o.logoHover);
    EXPECT_EQ(o.hoverStart, now);
    now += 1.0;
    moveMouse(o, {110, 80});
    EXPECT_EQ(o.hoverStart, now - 1.0) << "moving inside does not restart the eye";
    o.timerCallback();
    // One tick raises the level by 0.1, whatever time has passed on the clock.
    EXPECT_NEAR(o.eyeLevel, 0.1f, 1e-6f);
    EXPECT_EQ(o.logoFade, o.eyeLevel);
    // A hundred more ticks are ample. The exact comparisons with 1 here and 0 below need the level
    // to land on its end value, not just come close.
    for (int i = 0; i < 100; ++i)
        o.timerCallback();
    EXPECT_EQ(o.eyeLevel, 1.0f) << "snaps to the eye";
    // x = 300 is to the right of the zone, which ends at 251.
    moveMouse(o, {300, 80});
    EXPECT_FALSE(o.logoHover);
    for (int i = 0; i < 100; ++i)
        o.timerCallback();
    EXPECT_EQ(o.eyeLevel, 0.0f);
    o.setLookAndFeel(nullptr);
}

TEST_F(BypassOverlayPanel, TheSnapshotVariableOpensTheEyeOnlyWhenExactlyOne)
{
    for (const auto& [value, open] :
         {std::pair{"1", true}, std::pair{"1 ", false}, std::pair{"true", false}, std::pair{"", false}})
    {
        // Set before the panel is built, since the eye is already open or closed when makePanel
        // returns.
        testenv::ScopedEnv env("QUARN_SNAP_LOGO", value);
        auto panel = makePanel();
        EXPECT_EQ(panel->eyeLevel, open ? 1.0f : 0.0f) << "'" << value << "'";
        // The hover flag must be set along with the level, because ticks without hover bring the
        // eye back to 0.
        EXPECT_EQ(panel->logoHover, open) << "'" << value << "'";
        panel->setLookAndFeel(nullptr);
    }
}

TEST_F(BypassOverlayPanel, SnapshotGallery)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";
    auto panel = showPanel();
    auto& o = *panel;
    // Room for four pictures of 1000 by 780, two across and two down.
    juce::Image sheet(juce::Image::ARGB, 2000, 1560, true);
    juce::Graphics g(sheet);
    auto shoot = [&](int x, int y) { g.drawImageAt(o.createComponentSnapshot(o.getLocalBounds()), x, y); };

    // The overlay at full strength, first with its frosted copies, then with the plain fills.
    setBypass(true);
    o.timerCallback();
    // One second is well past the 0.22 of the fade, so the next tick ends at full level.
    now += 1.0;
    o.timerCallback();
    ASSERT_FLOAT_EQ(o.bypassFade, 1.0f);
    ASSERT_TRUE(o.lightBlur.isValid());
    shoot(0, 0);
    // No tick runs between clearing the copies and taking the picture, so they cannot be made
    // again and the plain fills show.
    o.lightBlur = {};
    o.heavyBlur = {};
    shoot(1000, 0);

    // The logo's eye, fully open; then the view flash halfway.
    setBypass(false);
    o.timerCallback();
    now += 1.0;
    o.timerCallback();
    // The previous tick ends the fade and this one releases the copies, so the overlay is gone
    // before the logo is shown.
    o.timerCallback();
    moveMouse(o, {130, 80});
    // Must follow moveMouse, which sets hoverStart to now on entering the zone and would undo the
    // shift of 6 seconds.
    o.hoverStart = now - 6.0;
    for (int i = 0; i < 100; ++i)
        o.timerCallback();
    ASSERT_EQ(o.eyeLevel, 1.0f);
    shoot(0, 780);
    o.flashStart = now - 0.1;
    shoot(1000, 780);
    EXPECT_TRUE(savePng(sheet, "editor_bypass_overlay.png"));
    closePanel(o);
}
} // namespace
