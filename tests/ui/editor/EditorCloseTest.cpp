#include "platform/Platform.h"
#include "processor/AutoRec.h"
#include "ui/editor/EditorTestSupport.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/HostParamMenu.h"

#include <gtest/gtest.h>

#include <functional>

// A window closed with one of its pop-up menus open leaves nothing behind: no menu window, and
// no hold on the look and feel's typefaces.
namespace
{
struct OpenMenu
{
    const char* name;
    std::function<void(KorvaneEditor&)> open;
    // The lane editor keeps a few of the fonts it drew beyond the window even without a menu;
    // what the menu itself held is checked through its window.
    bool typefacesLetGo = true;
};

std::vector<OpenMenu> openMenus()
{
    return {
        {"zoom menu", [](KorvaneEditor& e) { e.showZoomMenu(); }},
        {"theme menu", [](KorvaneEditor& e) { e.panel.controls.showThemeMenu(); }},
        {"preset list", [](KorvaneEditor& e) { e.panel.controls.presetBox.showPopup(); }},
        {"host parameter hint",
         [](KorvaneEditor& e)
         {
             auto& knob = *e.panel.knobTable.front().first;
             ombry::ui::HostParamMenu::fallbackMenu(*knob.param, false)
                 .showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&knob.slider));
         }},
        {"lane menu",
         [](KorvaneEditor& e)
         {
             auto& rec = *dynamic_cast<KorvaneProcessor&>(e.processor).getAutoRec();
             rec.setLanePoints(0, {{0.0, 0.5f, 0.0f}, {4.0, 0.25f, 0.0f}}, false);
             e.side.openLaneEditor(0, 0.0, 16.0);
             auto& lanes = e.side.laneEditor;
             lanes.syncFromRecorder(true);
             lanes.laneMenu(0, lanes.getLocalBounds().getCentre());
         },
         false},

    };
}

int numberOfActiveMenus()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

TEST(EditorClose, AWindowClosedWithAMenuOpenReleasesItsMenuAndTypefaces)
{
    if (platform::envOrEmpty("DISPLAY").isEmpty())
        GTEST_SKIP() << "needs a display";

    editortest::DisplayAreaGuard display;
    KorvaneProcessor processor;
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    // The first window of a process leaves fonts in JUCE's own lasting caches: open one first.
    {
        auto first = editortest::openEditor(processor);
        first->setVisible(true);
        first->addToDesktop(0);
        controltest::runPendingMessages();
        first->removeFromDesktop();
    }
    controltest::runPendingMessages();
    for (int round = 0; round < 3; ++round)
        for (const auto& menu : openMenus())
        {
            SCOPED_TRACE(juce::String(menu.name) + ", round " + juce::String(round));
            auto editor = editortest::openEditor(processor);
            editor->setVisible(true);
            editor->addToDesktop(0);
            editor->setTopLeftPosition(900, 700);
            controltest::runPendingMessages();
            // Held here only to watch it: the window's set must be let go of by everyone else.
            juce::Typeface::Ptr typeface = ombry::ui::fonts().typefaces[ombry::ui::nunitoBoldSlot];
            ASSERT_NE(typeface, nullptr);

            menu.open(*editor);
            controltest::runPendingMessages();
            ASSERT_EQ(numberOfActiveMenus(), 1);

            editor->removeFromDesktop();
            editor.reset();
            EXPECT_EQ(numberOfActiveMenus(), 0);
            controltest::runPendingMessages();
            EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
            if (menu.typefacesLetGo)
            {
                EXPECT_EQ(typeface->getReferenceCount(), 1);
            }
        }
}
} // namespace
