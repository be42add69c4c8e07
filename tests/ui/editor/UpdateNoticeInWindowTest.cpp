// The update notice inside the window: its button never lies in the window's bottom-right corner,
// where the resize grip is and a right-click opens the zoom menu, at any zoom and with the drawer
// open or closed.

#include "ui/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
TEST(UpdateNoticeInWindow, TheButtonStaysClearOfTheCornerAtEveryZoom)
{
    editortest::DisplayAreaGuard display;
    KorvaneProcessor processor;
    auto editor = editortest::openEditor(processor);
    auto& button = editor->panel.updateNotice.getDownloadButton();
    for (const bool drawerOpen : {false, true})
    {
        editor->setSideOpen(drawerOpen);
        for (int item = 1; item <= 6; ++item)
        {
            editor->onZoomChosen(item);
            controltest::runPendingMessages();
            const auto where = juce::String(item) + (drawerOpen ? ", drawer open" : ", drawer closed");
            ASSERT_EQ(editor->sideOpen, drawerOpen) << where;
            const auto w = editor->getWidth(), h = editor->getHeight();
            const juce::Rectangle<float> zoomCorner(static_cast<float>(w - 28), static_cast<float>(h - 28), 28.0f,
                                                    28.0f);
            const auto onScreen = editor->getLocalArea(&button, button.getLocalBounds().toFloat());
            EXPECT_FALSE(onScreen.intersects(zoomCorner)) << where << ": " << onScreen.toString();
            ASSERT_NE(editor->resizableCorner, nullptr);
            EXPECT_FALSE(onScreen.intersects(editor->resizableCorner->getBounds().toFloat())) << where;
            EXPECT_TRUE(editor->getLocalBounds().toFloat().contains(onScreen)) << where;
        }
    }
}
} // namespace
