/*
 * Opens the editor on the desktop with a stored page, switches the panel to its advanced view,
 * checks what is showing and saves a picture of the result.
 */
#include "platform/Platform.h"
#include "ui/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

// The product panel inside the real window on a display.
TEST(KorvaneWindow, OpensTheProductPanelOnItsPageAndFlashesOnAViewChange)
{
    if (platform::envOrEmpty("DISPLAY").isEmpty())
        GTEST_SKIP() << "needs a display";

    editortest::DisplayAreaGuard display;
    KorvaneProcessor processor;
    // Set before the editor opens, because the panel is expected to come up on the stored page.
    processor.getParameterState()->state.setProperty("page", 1, nullptr);
    auto editor = editortest::openEditor(processor);
    editor->setVisible(true);
    editor->addToDesktop(0);
    controltest::runPendingMessages();

    KorvanePanel& panel = editor->panel;
    ASSERT_TRUE(panel.isShowing());
    EXPECT_EQ(panel.getPage(), 1);
    EXPECT_TRUE(panel.divisionPills[0].isShowing());
    EXPECT_DOUBLE_EQ(panel.flashStart, 0.0); // no flash at start

    panel.setAdvancedView(true);
    EXPECT_GT(panel.flashStart, 0.0);
    EXPECT_TRUE(panel.backPill.isShowing());

    const auto image = editor->createComponentSnapshot(editor->getLocalBounds());
    EXPECT_TRUE(editortest::savePng(image, editortest::galleryFolder().getChildFile("korvane_window_delay.png")));

    // The window is closed and destroyed before the last message run, so messages left over from
    // closing are handled while the processor still exists.
    editor->removeFromDesktop();
    editor.reset();
    controltest::runPendingMessages();
}
