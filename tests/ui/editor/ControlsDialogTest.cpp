/*
 * Drives the save dialog and the preset list as a user would, with typed text, Return and box
 * choices, then checks the dialog, the processor and the preset folder. The fixture puts its
 * parent on the desktop and starts with no user preset folder. Dialogs and lists finish through
 * posted messages, so tests pump the queue before they read the result. A dialog is watched
 * through a SafePointer, which turns null once the window is deleted, so closed and kept dialogs
 * can be told apart without touching freed memory.
 */
#include "ui/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

// The top bar's dialogs and pop-ups on a real display (the test run's private X server).
namespace
{
using namespace ombry::ui;

// Return as the dialog gets it from its window.
bool pressReturn(juce::Component& dialog)
{
    return dialog.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
}

struct ShownBar : ::testing::Test
{
    KorvaneProcessor processor;
    juce::Component parent;
    std::unique_ptr<Controls> bar;

    ShownBar()
    {
        processor.getUserPresetFolder().deleteRecursively();
        parent.setSize(1000, 780);
        // Keyboard focus needs a component that is showing in a real window, so the parent goes on
        // the desktop.
        parent.addToDesktop(0);
        parent.setVisible(true);
        bar = std::make_unique<Controls>(processor, parent);
        bar->presetBox.setBounds(300, 69, 250, 34);
        bar->updateTexts();
    }
    ~ShownBar() override
    {
        // Dropping the bar by hand lets messages it has posted run while the processor and the
        // parent are still alive.
        bar = nullptr;
        controltest::runPendingMessages();
        processor.getUserPresetFolder().deleteRecursively();
    }
};

TEST_F(ShownBar, SaveDialogOpensWithTheCaretInTheNameAndReturnSaves)
{
    bar->askSavePreset();
    juce::Component::SafePointer<juce::AlertWindow> dialog(bar->saveDialog.getComponent());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isCurrentlyModal());
    auto* field = dialog->getTextEditor("name");
    ASSERT_NE(field, nullptr);
    // The window system hands over focus some time after the dialog opens, so this polls instead
    // of checking once.
    EXPECT_TRUE(controltest::pumpUntil([field] { return field->hasKeyboardFocus(false); }))
        << "what the user types goes into the name, not to the Save button";

    field->setText("Night take");
    EXPECT_TRUE(pressReturn(*dialog));
    controltest::runPendingMessages();
    EXPECT_EQ(dialog, nullptr);
    EXPECT_EQ(processor.presetName, "Night take");
    EXPECT_TRUE(processor.getUserPresetFolder().getChildFile("Night take.json").existsAsFile());
}

TEST_F(ShownBar, ReturnOnANameThatCannotBeSavedSaysWhyAndKeepsTheDialog)
{
    std::vector<juce::String> boxes;
    bar->showMessage = [&boxes](juce::MessageBoxIconType, const juce::String&, const juce::String& text)
    { boxes.push_back(text); };
    // A plain file where the preset folder should be: nothing can be written there.
    const auto folder = processor.getUserPresetFolder();
    // Without the parent directory the blocking file itself could not be written, and the save
    // might then succeed.
    folder.getParentDirectory().createDirectory();
    folder.replaceWithText("in the way");

    struct Case
    {
        const char* typed;
        const char* reason;
    };
    // Slashes are stripped from names, so "///" ends up as empty as the blanks and gets the same
    // reason. "mine" is a legal name and gets as far as the failing write.
    for (const auto& c : {Case{"   ", "Type a name"}, Case{"///", "Type a name"}, Case{"mine", "Could not write"}})
    {
        bar->askSavePreset();
        juce::Component::SafePointer<juce::AlertWindow> dialog(bar->saveDialog.getComponent());
        ASSERT_NE(dialog, nullptr);
        dialog->getTextEditor("name")->setText(c.typed);
        EXPECT_TRUE(pressReturn(*dialog));
        controltest::runPendingMessages();
        ASSERT_NE(dialog, nullptr) << "the dialog stays open for \"" << c.typed << "\"";
        EXPECT_TRUE(dialog->isCurrentlyModal());
        EXPECT_TRUE(dialog->getDescription().contains(c.reason)) << dialog->getDescription();
        EXPECT_EQ(dialog->getTextEditorContents("name"), c.typed) << "what was typed is kept";
        // Ends the dialog without its buttons, and the pump lets that finish before the next case
        // opens another.
        dialog->exitModalState(0);
        controltest::runPendingMessages();
    }
    EXPECT_TRUE(boxes.empty()) << "said in the dialog, not in another box";
    EXPECT_TRUE(processor.presetName.isEmpty());
    folder.deleteFile();
}

TEST_F(ShownBar, SaveDialogGoesWithTheBarAndItsButtonsThenDoNothing)
{
    bar->askSavePreset();
    juce::Component::SafePointer<juce::AlertWindow> dialog(bar->saveDialog.getComponent());
    ASSERT_NE(dialog, nullptr);
    dialog->getTextEditor("name")->setText("Never");

    bar = nullptr;
    // Checked before messages are pumped: the dialog goes together with the bar, not in a later
    // callback. The pump below then gives a leftover callback its chance to save "Never".
    EXPECT_EQ(dialog, nullptr);
    controltest::runPendingMessages();
    EXPECT_FALSE(processor.getUserPresetFolder().getChildFile("Never.json").exists());
}

TEST_F(ShownBar, ClosingTheWindowWithTheSaveDialogOpenLeavesNothingBehind)
{
    editortest::DisplayAreaGuard display;
    // The fixture's bar is not needed here; the one under test belongs to the editor.
    bar = nullptr;
    auto editor = editortest::openEditor(processor);
    editor->addToDesktop(0);
    editor->setVisible(true);
    auto& controls = editor->panel.controls;
    // The synchronous notification runs the bar's handler before returning, so the dialog already
    // exists on the next line.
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
    // Forty ticks also pass the thirtieth, where the bar takes up a changed language, so that path
    // must leave the open list alone too.
    for (int i = 0; i < 40; ++i)
        bar->timerCallback();
    EXPECT_EQ(bar->presetBox.getNumItems(), items);
    EXPECT_EQ(bar->presetBox.getSelectedId(), 1);

    bar->presetBox.hidePopup();
    controltest::runPendingMessages();
    bar->timerCallback();
    // Factory items have the preset index plus one as id, so index 5 is item 6.
    EXPECT_EQ(bar->presetBox.getSelectedId(), 6);
    // The new file waits for the list to open again: the timer never reads the folder.
    EXPECT_EQ(bar->presetBox.getNumItems(), items);

    bar->presetBox.showPopup();
    controltest::runPendingMessages();
    // Separators are not counted by getNumItems, so one new preset adds exactly one.
    EXPECT_EQ(bar->presetBox.getNumItems(), items + 1);
    bar->presetBox.hidePopup();
    controltest::runPendingMessages();
}
} // namespace
