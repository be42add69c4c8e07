/*
 * Tests the window's zoom, its side drawer, the Space key and the theme watch, mostly on a real
 * editor over its own processor. The size is a product: the 1000 by 780 design, drawn at 0.8 when
 * the zoom is 100 %, times the zoom. A size set from outside counts as the host's and is answered
 * on the next turn of the message loop, so the tests pump the queue before they look. The zoom the
 * user chose is kept in the project apart from the size the window has, and many cases check that
 * the two are not confused. Clock, key state and corner drag are replaced by functions where a
 * test needs control over them.
 */
#include "ui/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace ombry::ui;
using editortest::sizeOf;

TEST(ScaledEditor, OpensAtTheStoredZoom)
{
    struct Case
    {
        juce::var stored;
        juce::Point<int> size;
        const char* button;
    };
    // Zooms outside the range are brought to its ends: 2.5 opens as 1.8, which is 1440 by 1123.2
    // pixels, and 0.5 as 0.7. A number stored as text is read as one. Nothing stored, NaN,
    // infinity, an empty text or a word opens at 100 %.
    const Case cases[] = {
        {juce::var(), {800, 624}, "100%"},
        {2.5, {1440, 1123}, "180%"},
        {0.5, {560, 437}, "70%"},
        {1.2, {960, 749}, "120%"},
        {"1.45", {1160, 905}, "145%"},
        {std::numeric_limits<double>::quiet_NaN(), {800, 624}, "100%"},
        {std::numeric_limits<double>::infinity(), {800, 624}, "100%"},
        {"abc", {800, 624}, "100%"},
        {"", {800, 624}, "100%"},
    };
    editortest::DisplayAreaGuard display;
    for (const auto& c : cases)
    {
        KorvaneProcessor processor;
        // The zoom is read while the editor opens, so it has to be stored before that.
        editortest::setStoredZoom(processor, c.stored);
        auto editor = editortest::openEditor(processor);
        SCOPED_TRACE(c.stored.toString().toStdString());
        EXPECT_EQ(sizeOf(*editor), c.size);
        EXPECT_EQ(editor->panel.controls.zoomButton.getButtonText(), c.button);
        // Read back after opening: an unusable stored value must not stay in the project.
        const double stored = editortest::storedZoom(processor);
        EXPECT_TRUE(std::isfinite(stored));
        EXPECT_NEAR(stored, editor->zoom, 1.0e-3) << "the window's pixels round the zoom it shows";
    }
}
} // namespace

namespace
{
TEST(WindowZoom, MenuAndButtonSizes)
{
    struct Case
    {
        float zoom;
        juce::Point<int> closed, open;
    };
    // Closed, a zoom z gives 800z by 624z; open, the width is 1032z because the drawer adds 290 to
    // the design's 1000. Sizes go to the nearest pixel: at 1.8 the open width is 1857.6 and
    // becomes 1858.
    const Case cases[] = {
        {0.7f, {560, 437}, {722, 437}},     {0.85f, {680, 530}, {877, 530}},   {1.0f, {800, 624}, {1032, 624}},
        {1.2f, {960, 749}, {1238, 749}},    {1.45f, {1160, 905}, {1496, 905}}, {1.7f, {1360, 1061}, {1754, 1061}},
        {1.8f, {1440, 1123}, {1858, 1123}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(zoom::sizeForZoom(c.zoom, 0), c.closed) << c.zoom;
        EXPECT_EQ(zoom::sizeForZoom(c.zoom, zoom::drawerWidth), c.open) << c.zoom;
    }
}

TEST(WindowZoom, ButtonCycleAndMenuTicks)
{
    // The button goes round 0.85, 1.0, 1.2 and 1.45, and from the last back to the first. A zoom
    // close to a step counts as that step, so 1.19 goes on to 1.45 and 1.03 to 1.2. One that is
    // near none of them, such as 0.7 or 1.8, returns to 1.0.
    const std::pair<float, float> steps[] = {{1.0f, 1.2f},  {1.19f, 1.45f}, {1.2f, 1.45f}, {1.45f, 0.85f},
                                             {0.85f, 1.0f}, {0.7f, 1.0f},   {1.8f, 1.0f},  {1.03f, 1.2f}};
    for (const auto& [from, to] : steps)
        EXPECT_FLOAT_EQ(zoom::nextZoom(from), to) << from;

    // One point away from 120 still ticks the entry, three points away does not.
    EXPECT_TRUE(zoom::isTicked(1.19f, 120));
    EXPECT_FALSE(zoom::isTicked(1.17f, 120));
    // Between two entries the menu shows no tick at all, not the nearest one.
    int ticked = 0;
    for (int percent : zoom::menuPercentages)
        ticked += zoom::isTicked(1.17f, percent) ? 1 : 0;
    EXPECT_EQ(ticked, 0);
}

TEST(WindowZoom, LimitsWithTheDrawerClosedAndOpen)
{
    // Limits are rounded down, unlike the sizes above: the smallest height is 436.8 and becomes
    // 436, while the size for that zoom is 437 high.
    const auto closed = zoom::limitsFor(0);
    EXPECT_EQ(juce::Rectangle<int>(closed.minWidth, closed.minHeight, closed.maxWidth, closed.maxHeight),
              juce::Rectangle<int>(560, 436, 1440, 1123));
    EXPECT_DOUBLE_EQ(closed.aspectRatio, 1000.0 / 780.0);
    // With the drawer open the largest width is 1857, one pixel less than sizeForZoom gives for
    // 1.8. The aspect ratio changes too, as 290 is added to the width alone.
    const auto open = zoom::limitsFor(zoom::drawerWidth);
    EXPECT_EQ(juce::Rectangle<int>(open.minWidth, open.minHeight, open.maxWidth, open.maxHeight),
              juce::Rectangle<int>(722, 436, 1857, 1123));
    EXPECT_DOUBLE_EQ(open.aspectRatio, 1290.0 / 780.0);
}

TEST(WindowZoom, SizesThatDoNotFitTheDisplayShrinkToIt)
{
    const juce::Rectangle<int> fullHd{0, 0, 1920, 1040};
    const auto limits = zoom::limitsFor(0);
    EXPECT_EQ(zoom::fitToArea({800, 624}, fullHd, limits), juce::Point<int>(800, 624));
    // 1061 is higher than the area's 1040, so both sides must shrink together; the tolerance on
    // the ratio is for whole pixels.
    const auto fitted = zoom::fitToArea({1360, 1061}, fullHd, limits);
    EXPECT_LE(fitted.y, 1040);
    EXPECT_NEAR(static_cast<double>(fitted.x) / fitted.y, 1360.0 / 1061.0, 0.01);
    // An empty area means no display is known, and the size passes unchanged.
    EXPECT_EQ(zoom::fitToArea({1440, 1123}, {}, limits), juce::Point<int>(1440, 1123));
}

// An editor open at the default zoom. The order of the members matters: the display area is set
// before the editor opens in it, and the editor, declared last, is destroyed before the processor
// it uses.
struct EditorFixture : ::testing::Test
{
    editortest::DisplayAreaGuard display;
    KorvaneProcessor processor;
    std::unique_ptr<KorvaneEditor> editor = editortest::openEditor(processor);

    double stored() { return editortest::storedZoom(processor); }
};

// With no corner drag under way, a new size is taken as the host's doing. The window returns to
// the size of its zoom, and the stored zoom does not follow the detour.
TEST_F(EditorFixture, HostResizeIsUndoneOnTheNextTurn)
{
    editor->setBounds(0, 0, 900, 700);
    controltest::runPendingMessages();
    EXPECT_EQ(sizeOf(*editor), juce::Point<int>(800, 624));
    EXPECT_NEAR(stored(), 1.0, 1.0e-6);
    EXPECT_EQ(editor->panel.controls.zoomButton.getButtonText(), "100%");
}

// Hosts may round a size by a pixel. Correcting 801 by 623 back to 800 by 624 could start an
// endless exchange, so it is accepted and the zoom stays at exactly 1.
TEST_F(EditorFixture, OnePixelFromTheRequestedSizeIsTheSameSize)
{
    editor->setBounds(0, 0, 801, 623);
    controltest::runPendingMessages();
    EXPECT_EQ(sizeOf(*editor), juce::Point<int>(801, 623));
    EXPECT_NEAR(stored(), 1.0, 1.0e-6);
}

// Editor and host each want their own size. The editor has to give in after a few tries, show the
// host's size and still keep the user's zoom in the project.
TEST_F(EditorFixture, HostThatInsistsOnItsSizeKeepsItWithoutALoop)
{
    // A host that caps the window: every size it is given comes back as its own.
    struct CappingHost : juce::ComponentListener
    {
        juce::Component& window;
        int resizes = 0;
        explicit CappingHost(juce::Component& w) : window(w) { window.addComponentListener(this); }
        ~CappingHost() override { window.removeComponentListener(this); }
        void componentMovedOrResized(juce::Component&, bool, bool wasResized) override
        {
            // Nothing is asked for once the window has the host's size. The cap of 50 ends the
            // exchange even if the editor does not give in, so the test fails instead of hanging.
            if (!wasResized || ++resizes > 50 || (window.getWidth() == 900 && window.getHeight() == 702))
                return;
            // Answers on a later turn, which is how two sides end up in a loop; a direct call
            // would nest inside the editor's own resize.
            juce::MessageManager::callAsync([this] { window.setBounds(0, 0, 900, 702); });
        }
    } host(*editor);

    editor->setBounds(0, 0, 900, 702);
    // Each round may queue the next answer, so the queue is run repeatedly until the exchange has
    // had time to settle.
    for (int i = 0; i < 20; ++i)
        controltest::runPendingMessages();

    EXPECT_EQ(sizeOf(*editor), juce::Point<int>(900, 702));
    EXPECT_LT(host.resizes, 10);
    EXPECT_NEAR(stored(), 1.0, 1.0e-4) << "the project keeps the user's zoom, not the host's size";
    EXPECT_EQ(editor->panel.controls.zoomButton.getButtonText(), "112%"); // 112.5, to the even neighbour
}

TEST_F(EditorFixture, CornerDragChangesAndStoresTheZoom)
{
    // Marks the resize as the user's. The same setBounds call that is undone for a host now sets
    // the zoom: 960 over 800 gives 1.2.
    editor->cornerDragged = [] { return true; };
    editor->setBounds(0, 0, 960, 749);
    controltest::runPendingMessages();
    EXPECT_EQ(sizeOf(*editor), juce::Point<int>(960, 749));
    EXPECT_NEAR(stored(), 1.2, 1.0e-4);
    // The panel is drawn at 0.8 times the zoom, here 0.96.
    EXPECT_NEAR(editor->panel.getTransform().mat00, 0.96f, 1.0e-4f);
}

TEST_F(EditorFixture, ZoomButtonAndMenuSetTheSize)
{
    editor->panel.controls.zoomButton.triggerClick();
    controltest::runPendingMessages();
    EXPECT_EQ(sizeOf(*editor), juce::Point<int>(960, 749));
    EXPECT_EQ(editor->panel.controls.zoomButton.getButtonText(), "120%");

    // The numbers are menu results: 1 is the 70 % entry. 0 is what a menu returns when it is
    // dismissed, and neither it nor 7 may change the size.
    editor->onZoomChosen(1);
    EXPECT_EQ(sizeOf(*editor), juce::Point<int>(560, 437));
    editor->onZoomChosen(0);
    editor->onZoomChosen(7);
    EXPECT_EQ(sizeOf(*editor), juce::Point<int>(560, 437));
    EXPECT_NEAR(stored(), 0.7, 1.0e-4);
}

// The panel keeps its design bounds at any zoom and only its transform changes, so its layout code
// can work in fixed coordinates.
TEST_F(EditorFixture, PanelIsScaledAtTheDesignSize)
{
    EXPECT_EQ(editor->panel.getBounds(), juce::Rectangle<int>(0, 0, 1000, 780));
    EXPECT_NEAR(editor->panel.getTransform().mat00, 0.8f, 1.0e-6f);
    EXPECT_EQ(editor->getConstrainer()->getFixedAspectRatio(), 1000.0 / 780.0);
    EXPECT_EQ(editor->getConstrainer()->getMaximumWidth(), 1440);
}

TEST(ScaledEditor, ADisplayTooSmallKeepsTheStoredZoom)
{
    editortest::DisplayAreaGuard display({0, 0, 1920, 1040});
    KorvaneProcessor processor;
    // At 170 % the window would be 1061 high, more than the display's 1040. It has to open
    // smaller, yet on a larger display the project should come back at 170 %.
    editortest::setStoredZoom(processor, 1.7);
    auto editor = editortest::openEditor(processor);
    EXPECT_LE(editor->getHeight(), 1040);
    EXPECT_GT(editor->getHeight(), 1000);
    EXPECT_NEAR(static_cast<double>(editortest::storedZoom(processor)), 1.7, 1.0e-4);
    // The deferred size check must not push the window back to the height that does not fit.
    controltest::runPendingMessages();
    EXPECT_LE(editor->getHeight(), 1040);
}

// A stand-in for the automation drawer.
struct DrawerFixture : EditorFixture
{
    juce::Component drawer;
    // The base fixture has already opened the editor here. On the way out the drawer is destroyed
    // before the editor, so the editor must not hold on to it.
    DrawerFixture() { editor->registerSide(drawer); }
};

TEST_F(DrawerFixture, OpeningTheDrawerWidensTheWindowAtTheSameScale)
{
    // The panel keeps its scale: 1290 design units at 0.8 are 1032 pixels, and the height stays
    // the same.
    editor->setSideOpen(true);
    EXPECT_EQ(sizeOf(*editor), juce::Point<int>(1032, 624));
    EXPECT_TRUE(drawer.isVisible());
    // In design coordinates, directly to the right of the panel.
    EXPECT_EQ(drawer.getBounds(), juce::Rectangle<int>(1000, 0, 290, 780));
    EXPECT_EQ(editor->getConstrainer()->getMaximumWidth(), 1857);
    EXPECT_NEAR(stored(), 1.0, 1.0e-4);

    // Opening twice must not add the drawer's width a second time.
    editor->setSideOpen(true);
    EXPECT_EQ(sizeOf(*editor), juce::Point<int>(1032, 624));

    editor->setSideOpen(false);
    EXPECT_EQ(sizeOf(*editor), juce::Point<int>(800, 624));
    EXPECT_FALSE(drawer.isVisible());
    // The window's own size change must not be taken for a host resize and undone on the next
    // turn.
    controltest::runPendingMessages();
    EXPECT_EQ(sizeOf(*editor), juce::Point<int>(800, 624));
}

TEST_F(DrawerFixture, ClosingTheDrawerAtTheLargestZoomKeepsIt)
{
    editor->onZoomChosen(6);
    editor->cycleZoom(); // 170 % is none of the button's steps: back to 100 %
    EXPECT_EQ(sizeOf(*editor), juce::Point<int>(800, 624));

    // The stored zoom is read only on opening, so the editor is closed and opened again. The new
    // editor knows no drawer until it is registered.
    editortest::setStoredZoom(processor, 1.8);
    editor = nullptr;
    editor = editortest::openEditor(processor);
    editor->registerSide(drawer);
    editor->setSideOpen(true);
    // The size for 1.8 is 1858 wide, but the limit cuts it to 1857.
    EXPECT_EQ(sizeOf(*editor), juce::Point<int>(1857, 1123));
    // A zoom worked out from the cut width would be about 1.7994, and the stored value would drift
    // a little with each opening. The closed size must come from the chosen zoom instead.
    editor->setSideOpen(false);
    controltest::runPendingMessages();
    EXPECT_EQ(sizeOf(*editor), juce::Point<int>(1440, 1123));
    EXPECT_NEAR(stored(), 1.8, 1.0e-4);
}

TEST_F(EditorFixture, ADrawerDestroyedFirstLeavesNothingBehind)
{
    auto drawer = std::make_unique<juce::Component>();
    editor->registerSide(*drawer);
    editor->setSideOpen(true);
    drawer = nullptr;
    // The editor's reference clears itself when the component dies. The resize and the closing
    // that follow then run while the side is still marked open but nothing is there.
    EXPECT_EQ(editor->sideComponent.getComponent(), nullptr);
    editor->setBounds(0, 0, 700, 500);
    controltest::runPendingMessages();
    editor->setSideOpen(false);
    editor = nullptr;
}

// A held Space repeats as further key presses, which must be swallowed without reaching the host
// again. Press, repeat and release are told apart by the time since the last one and by the state
// of the key, both supplied by the test.
TEST_F(EditorFixture, SpaceReachesTheHostOncePerPress)
{
    int forwarded = 0;
    std::uint32_t now = 10000;
    bool keyUp = false;
    editor->forwardSpace = [&](void*)
    {
        ++forwarded;
        return true;
    };
    editor->millisecondClock = [&] { return now; };
    editor->spaceKeyUp = [&] { return keyUp; };

    const juce::KeyPress space(juce::KeyPress::spaceKey);
    struct KeyCase
    {
        juce::KeyPress key;
        bool consumed;
    };
    // Space with a modifier and other keys are left unconsumed and are not forwarded.
    const KeyCase keys[] = {
        {juce::KeyPress(juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, ' '), false},
        {juce::KeyPress(juce::KeyPress::spaceKey, juce::ModifierKeys::ctrlModifier, ' '), false},
        {juce::KeyPress(juce::KeyPress::spaceKey, juce::ModifierKeys::altModifier, ' '), false},
        {juce::KeyPress('a'), false},
    };
    for (const auto& k : keys)
        EXPECT_EQ(editor->keyPressed(k.key), k.consumed) << k.key.getTextDescription();
    EXPECT_EQ(forwarded, 0);

    EXPECT_TRUE(editor->keyPressed(space));
    EXPECT_EQ(forwarded, 1);
    // 500 milliseconds later is still a repeat: consumed, so it goes nowhere else, but not
    // forwarded.
    now += 500; // auto-repeat
    EXPECT_TRUE(editor->keyPressed(space));
    now += 30;
    // A key state change alone does not end the press; the editor has to ask whether Space itself
    // is up.
    editor->keyStateChanged(false); // another key released, Space still down
    EXPECT_TRUE(editor->keyPressed(space));
    EXPECT_EQ(forwarded, 1);

    now += 1300; // a repeat that comes too late counts as a new press
    EXPECT_TRUE(editor->keyPressed(space));
    EXPECT_EQ(forwarded, 2);

    // After a real release even a press 10 milliseconds later is a new one.
    keyUp = true;
    editor->keyStateChanged(false);
    now += 10;
    EXPECT_TRUE(editor->keyPressed(space));
    EXPECT_EQ(forwarded, 3);
}

TEST(ScaledEditor, ASpaceTheHostCannotBeHandedIsLeftForIt)
{
    editortest::DisplayAreaGuard display;
    KorvaneProcessor processor;
    auto editor = editortest::openEditor(processor);
    std::uint32_t now = 10000;
    editor->millisecondClock = [&] { return now; };
    editor->spaceKeyUp = [] { return false; };
    const juce::KeyPress space(juce::KeyPress::spaceKey);

    // Without a window nothing can be sent.
    void* handle = reinterpret_cast<void*>(1);
    editor->forwardSpace = [&](void* window)
    {
        handle = window;
        return false;
    };
    EXPECT_FALSE(editor->keyPressed(space)) << "not consumed: the host must still get it";
    EXPECT_EQ(handle, nullptr);
    // If the first press was left to the host, its repeats must be too, or the host would see only
    // part of the key's life.
    now += 500; // its auto-repeats alike
    EXPECT_FALSE(editor->keyPressed(space));
}
} // namespace

#include "ui/kit/KitThemeGuard.h"
#include "ui/kit/Settings.h"

namespace
{
TEST(ScaledEditor, ThemeChangeInTheSettingsReachesEveryWindowOnce)
{
    KitThemeGuard themeGuard;
    editortest::DisplayAreaGuard display;
    KitThemeGuard::useTheme(0);
    KorvaneProcessor first, second;
    auto a = editortest::openEditor(first);
    auto b = editortest::openEditor(second);

    // Both windows have seen the settings as they are now.
    a->themeWatch.timerCallback();
    // Brings both watches up to date, so the ticks below react only to the change made in between.
    b->themeWatch.timerCallback();
    const int generation = paletteGeneration;

    ombry::writeSetting("theme", 3);
    // Pushes the file's time five seconds past the one last seen. The watch goes by that time, and
    // a write so soon after the last look might otherwise carry the same stamp.
    const auto settings = ombry::userFolder().getChildFile("settings.json");
    ASSERT_TRUE(settings.setLastModificationTime(juce::Time(themeWatchSeenTime + 5000)));

    // The first tick finds the change and rebuilds the palette, the other window's tick only takes
    // it over, and the third must do nothing. The generation therefore rises by one, not by two or
    // three.
    a->themeWatch.timerCallback();
    b->themeWatch.timerCallback();
    a->themeWatch.timerCallback();

    EXPECT_EQ(cachedThemeIndex, 3);
    EXPECT_EQ(paletteGeneration, generation + 1);
    EXPECT_EQ(a->themeWatch.generation, paletteGeneration);
    EXPECT_EQ(b->themeWatch.generation, paletteGeneration);
    for (auto* editor : {a.get(), b.get()})
        EXPECT_EQ(editor->lookAndFeel.findColour(juce::ComboBox::backgroundColourId), Palette::control);

    // The setting is in a file shared by the windows, so the base theme is written back for
    // whatever reads it next.
    ombry::writeSetting("theme", 0);
}

TEST(ScaledEditor, ClosingTheWindowStopsItsWatchAndMarksNoSplashOnItsOwn)
{
    editortest::DisplayAreaGuard display;
    KorvaneProcessor processor;
    bool splashShown = true;
    {
        // The inner block closes the window while the processor lives on, so the project's state
        // can be examined afterwards.
        auto editor = editortest::openEditor(processor);
        editor->installSplash(std::make_unique<juce::Component>(), &splashShown);
        EXPECT_EQ(editor->splash->getBounds(), editor->getLocalBounds());
        EXPECT_TRUE(editor->themeWatch.isTimerRunning());
        // A host resize whose undo is still queued when the window goes.
        editor->setBounds(0, 0, 700, 500);
    }
    // The queued undo now runs without its window and must find that out for itself.
    controltest::runPendingMessages();
    EXPECT_FALSE(processor.getParameterState()->state.hasProperty("splash_done"))
        << "only a splash that started on screen marks the project";
}
} // namespace

namespace
{
TEST_F(EditorFixture, ZoomMenuOpensOnARightClickInTheCornerOnly)
{
    // A menu left open by an earlier test would be counted as opened by the first click.
    juce::PopupMenu::dismissAllActiveMenus();
    const auto w = static_cast<float>(editor->getWidth());
    const auto h = static_cast<float>(editor->getHeight());
    struct Click
    {
        juce::Point<float> at;
        juce::ModifierKeys mods;
        bool opens;
    };
    // The corner reaches between 27 and 29 pixels in from the right and bottom edges, and a click
    // has to be inside on both axes: 29 from the right fails although it is 10 from the bottom.
    const Click clicks[] = {
        {{w - 10.0f, h - 10.0f}, controltest::rightButton(), true},
        {{w - 27.0f, h - 27.0f}, controltest::rightButton(), true},
        {{w - 29.0f, h - 10.0f}, controltest::rightButton(), false},
        {{10.0f, 10.0f}, controltest::rightButton(), false},
        {{w - 10.0f, h - 10.0f}, controltest::leftButton(), false},
    };
    for (const auto& click : clicks)
    {
        editor->zoomMenu.mouseDown(controltest::mouseEvent(*editor, click.at, click.mods, click.at, false));
        controltest::runPendingMessages();
        // The call returns whether a menu was open, so it gives the answer and cleans up for the
        // next click. The messages run after it let the dismissal finish.
        EXPECT_EQ(juce::PopupMenu::dismissAllActiveMenus(), click.opens) << click.at.toString();
        controltest::runPendingMessages();
    }
}
} // namespace

namespace
{
TEST_F(EditorFixture, HostScaleFactorLeavesTheZoomAlone)
{
    editor->onZoomChosen(4); // 120 %
    // The host's scale for the screen comes on top of the zoom. It must change neither the
    // window's logical size nor the panel's own scale, and it must not be stored as a zoom of the
    // user's.
    editor->setScaleFactor(1.5f);
    controltest::runPendingMessages();
    EXPECT_EQ(sizeOf(*editor), juce::Point<int>(960, 749));
    EXPECT_NEAR(stored(), 1.2, 1.0e-4);
    EXPECT_NEAR(editor->panel.getTransform().mat00, 0.96f, 1.0e-4f);
}
} // namespace
