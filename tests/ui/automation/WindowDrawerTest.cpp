/*
 * Drives the tab, the drawer and the lane editor through a real editor opened on a processor, so
 * the window's own layout and scaling take part. A stored drawer state has to be set before
 * openEditor, since the window takes its opening width from it; later toggles resize the window
 * and write the property back. The processor outlives the editor and keeps the curves, so they
 * remain after the window is gone.
 */
#include "support/TestEnvironment.h"
#include "ui/automation/AutomationTestSupport.h"
#include "ui/editor/EditorTestSupport.h"
#include "ui/kit/KitThemeGuard.h"

#include <gtest/gtest.h>

// The drawer inside the real plug-in window: the side slot, the widening and the lane editor over
// the panel.
namespace
{
using automationtest::pts;
using editortest::sizeOf;

class WindowDrawer : public ::testing::Test
{
protected:
    // With no stored choice and the variable unset, the drawer starts closed unless a test stores
    // something else.
    void SetUp() override { processor.getParameterState()->state.removeProperty("auto_drawer", nullptr); }

    KitThemeGuard themeGuard;
    editortest::DisplayAreaGuard display;
    // Declared before the processor, so the variable is already unset when the processor is built.
    testenv::ScopedEnv drawerEnv{"QUARN_AUTO_DRAWER", nullptr};
    KorvaneProcessor processor;
};

TEST_F(WindowDrawer, TheTabWidensTheWindowByTheDrawer)
{
    auto editor = editortest::openEditor(processor);
    auto& side = editor->side;
    ASSERT_EQ(sizeOf(*editor), juce::Point<int>(800, 624));
    EXPECT_FALSE(side.drawer.isVisible());
    EXPECT_EQ(side.handle.getParentComponent(), &editor->panel);
    EXPECT_EQ(side.drawer.getParentComponent(), editor.get());

    side.handle.mouseUp(controltest::mouseEvent(side.handle, {9.0f, 200.0f}, {}, {9.0f, 200.0f}, false));
    // The drawer is 290 units wide and shown at a scale of 0.8, so the window grows by 232 pixels,
    // from 800 to 1032.
    EXPECT_EQ(sizeOf(*editor), juce::Point<int>(1032, 624));
    EXPECT_TRUE(side.drawer.isVisible());
    EXPECT_EQ(side.drawer.getBounds(), juce::Rectangle<int>(1000, 0, 290, 780));
    // The same rectangle in window pixels: 1000 x 0.8 = 800 across and 780 x 0.8 = 624 high.
    EXPECT_EQ(editor->getLocalArea(&side.drawer, side.drawer.getLocalBounds()), juce::Rectangle<int>(800, 0, 232, 624));
    EXPECT_TRUE(static_cast<bool>(processor.getParameterState()->state.getProperty("auto_drawer")));

    side.toggleDrawer();
    EXPECT_EQ(sizeOf(*editor), juce::Point<int>(800, 624));
    EXPECT_FALSE(side.drawer.isVisible());
    EXPECT_FALSE(static_cast<bool>(processor.getParameterState()->state.getProperty("auto_drawer")));
}

TEST_F(WindowDrawer, AProjectSavedWithTheDrawerOpenOpensItsWindowWide)
{
    // The text "1" must open the drawer just as a stored true does.
    processor.getParameterState()->state.setProperty("auto_drawer", "1", nullptr);
    auto editor = editortest::openEditor(processor);
    EXPECT_EQ(sizeOf(*editor), juce::Point<int>(1032, 624));
    EXPECT_TRUE(editor->side.drawer.isVisible());
    EXPECT_TRUE(editor->side.handle.open);
}

TEST_F(WindowDrawer, TheLaneEditorOpensOverTheWholePanelAndGoesWithTheWindow)
{
    auto& rec = *processor.getAutoRec();
    // Only this lane is given points, so the list has one row and row 0 stands for lane 0.
    rec.setLanePoints(0, pts({{2.0, 0.2f}, {6.0, 0.9f}}), false);
    processor.getParameterState()->state.setProperty("auto_drawer", true, nullptr);
    auto editor = editortest::openEditor(processor);
    auto& side = editor->side;
    side.drawer.list.refresh(true);
    ASSERT_EQ(side.drawer.list.getRows().size(), 1u);

    const auto row = side.drawer.list.rowBounds(0);
    side.drawer.list.mouseUp(controltest::mouseEvent(side.drawer.list, row.getCentre().toFloat().withX(60.0f), {},
                                                     row.getCentre().toFloat().withX(60.0f), false));
    EXPECT_TRUE(side.laneEditor.isVisible());
    EXPECT_EQ(side.laneEditor.getParentComponent(), &editor->panel);
    EXPECT_EQ(side.laneEditor.getBounds(), juce::Rectangle<int>(0, 0, 1000, 780));
    EXPECT_EQ(side.laneEditor.selectedLane, 0);
    EXPECT_GT(editor->panel.getIndexOfChildComponent(&side.laneEditor),
              editor->panel.getIndexOfChildComponent(&side.handle));

    // The window goes with the editor open and the drawer shown.
    editor.reset();
    EXPECT_EQ(rec.lanes[0].points.size(), 2u);
}

TEST_F(WindowDrawer, PictureOfTheWindowWithTheDrawerOpen)
{
    auto& rec = *processor.getAutoRec();
    // Six lanes get lines of different slopes, with values inside 0 to 1: lane 4 runs from 0.4 to
    // 0.58, lane 9 from 0.9 to 0.18.
    for (int lane = 4; lane < 10; ++lane)
        rec.setLanePoints(lane, pts({{1.0 + lane, 0.1f * lane}, {9.0 + lane, 0.9f - 0.08f * lane}}), false);
    rec.armed.store(true);
    processor.getParameterState()->state.setProperty("auto_drawer", true, nullptr);
    auto editor = editortest::openEditor(processor);
    editor->side.drawer.list.refresh(true);

    // A scale of 1 gives one image pixel per window pixel, which the size check relies on.
    const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    EXPECT_EQ(image.getBounds(), juce::Rectangle<int>(0, 0, 1032, 624));
    EXPECT_TRUE(editortest::savePng(image, editortest::galleryFolder().getChildFile("window_drawer_open.png")));
}
} // namespace
