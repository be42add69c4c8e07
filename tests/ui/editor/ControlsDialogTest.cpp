#include "ui/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

// The top bar's dialogs and pop-ups on a real display (the test run's private X server).
namespace
{
using namespace ombry::ui;

struct ShownBar : ::testing::Test
{
    KorvaneProcessor processor;
    juce::Component parent;
    std::unique_ptr<Controls> bar;

    ShownBar()
    {
        processor.getUserPresetFolder().deleteRecursively();
        parent.setSize(1000, 780);
        parent.addToDesktop(0);
        parent.setVisible(true);
        bar = std::make_unique<Controls>(processor, parent);
        bar->presetBox.setBounds(300, 69, 250, 34);
        bar->updateTexts();
    }
    ~ShownBar() override
    {
        bar = nullptr;
        controltest::runPendingMessages();
        processor.getUserPresetFolder().deleteRecursively();
    }
};

TEST_F(ShownBar, SaveDialogSavesUnderTheTypedName)
{
    bar->askSavePreset();
    juce::Component::SafePointer<juce::AlertWindow> dialog(bar->saveDialog.getComponent());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isCurrentlyModal());
    dialog->getTextEditor("name")->setText("Night take");
    dialog->exitModalState(1);
    controltest::runPendingMessages();
    EXPECT_EQ(dialog, nullptr);
    EXPECT_EQ(processor.presetName, "Night take");
    EXPECT_TRUE(processor.getUserPresetFolder().getChildFile("Night take.json").existsAsFile());
}

TEST_F(ShownBar, SaveDialogGoesWithTheBarAndItsButtonsThenDoNothing)
{
    bar->askSavePreset();
    juce::Component::SafePointer<juce::AlertWindow> dialog(bar->saveDialog.getComponent());
    ASSERT_NE(dialog, nullptr);
    dialog->getTextEditor("name")->setText("Never");

    bar = nullptr;
    EXPECT_EQ(dialog, nullptr);
    controltest::runPendingMessages();
    EXPECT_FALSE(processor.getUserPresetFolder().getChildFile("Never.json").exists());
}

TEST_F(ShownBar, ClosingTheWindowWithTheSaveDialogOpenLeavesNothingBehind)
{
    editortest::DisplayAreaGuard display;
    bar = nullptr;
    auto editor = editortest::openEditor(processor);
    editor->addToDesktop(0);
    editor->setVisible(true);
    auto& controls = editor->panel.controls;
    controls.presetBox.setSelectedId(Controls::saveItemId, juce::sendNotificationSync);
    juce::Component::SafePointer<juce::AlertWindow> dialog(controls.saveDialog.getComponent());
    ASSERT_NE(dialog, nullptr);

    editor = nullptr;
    EXPECT_EQ(dialog, nullptr);
    controltest::runPendingMessages();
    EXPECT_FALSE(processor.getUserPresetFolder().exists());
}

TEST_F(ShownBar, OpenPresetListIsNotRefilledUnderTheUser)
{
    bar->presetBox.showPopup();
    controltest::runPendingMessages();
    ASSERT_TRUE(bar->presetBox.isPopupActive());

    // A preset file appears and the current preset changes behind the open list.
    processor.getUserPresetFolder().createDirectory();
    processor.getUserPresetFolder().getChildFile("new one.json").replaceWithText("{\"rev_mix\": 0.2}");
    processor.presetIndex = 5;
    const int items = bar->presetBox.getNumItems();
    for (int i = 0; i < 40; ++i)
        bar->timerCallback();
    EXPECT_EQ(bar->presetBox.getNumItems(), items);
    EXPECT_EQ(bar->presetBox.getSelectedId(), 1);

    bar->presetBox.hidePopup();
    controltest::runPendingMessages();
    bar->timerCallback();
    EXPECT_EQ(bar->presetBox.getSelectedId(), 6);
    // The new file waits for the list to open again: the timer never reads the folder.
    EXPECT_EQ(bar->presetBox.getNumItems(), items);

    bar->presetBox.showPopup();
    controltest::runPendingMessages();
    EXPECT_EQ(bar->presetBox.getNumItems(), items + 1);
    bar->presetBox.hidePopup();
    controltest::runPendingMessages();
}
} // namespace
