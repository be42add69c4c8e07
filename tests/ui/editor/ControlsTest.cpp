/*
 * Exercises the top bar through its handlers and buttons, then reads back the preset box, the
 * processor and the files on disk. The fixture swaps the bar's message box and file chooser for
 * lambdas, so nothing waits for a user: a test sets nextChoice, calls the handler and looks at
 * messages. The bar's timer is stopped, and ticks come from explicit timerCallback calls. Item ids
 * tie the box to the processor: factory presets use their index plus one, user presets count up
 * from 1000 and the three actions start at 9001. Button clicks are posted, so a pump follows them
 * before the result is read.
 */
#include "processor/FactoryPresets.h"
#include "processor/JsonFile.h"
#include "support/TestEnvironment.h"
#include "ui/editor/EditorTestSupport.h"
#include "ui/kit/KitThemeGuard.h"
#include "ui/kit/Settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace ombry::ui;

// The preset box's menu as text: "id:name", "---" for a separator, "# name" for a heading.
std::vector<std::string> menuLayout(juce::ComboBox& box)
{
    std::vector<std::string> lines;
    // The iterator does not enter sub-menus, so the layout covers the top level only.
    for (juce::PopupMenu::MenuItemIterator it(*box.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            lines.push_back("---");
        else if (item.isSectionHeader)
            lines.push_back("# " + item.text.toStdString());
        else
            lines.push_back(std::to_string(item.itemID) + ":" + item.text.toStdString());
    }
    return lines;
}

// What the bar wanted to say in a message box, recorded in place of showing it.
struct Message
{
    juce::MessageBoxIconType icon;
    juce::String title, text;
};

// A top bar on a plain parent, its messages and file choices caught, its user presets in an
// empty folder.
template <typename Processor = KorvaneProcessor> struct BarFixture : ::testing::Test
{
    Processor processor;
    juce::Component parent;
    std::unique_ptr<Controls> bar;
    std::vector<Message> messages;
    // The answer to the next file choice. An empty File is what a cancelled chooser gives.
    juce::File nextChoice;
    int choosersOpened = 0;

    BarFixture()
    {
        // Deletes the folder above the presets, so a test can also check that the preset folder
        // was not created at all.
        processor.getUserPresetFolder().getParentDirectory().deleteRecursively();
        parent.setSize(1000, 780);
        bar = std::make_unique<Controls>(processor, parent);
        bar->showMessage = [this](juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text) {
            messages.push_back({icon, title, text});
        };
        bar->chooseFile =
            [this](const juce::String&, const juce::File&, bool, std::function<void(const juce::File&)> done)
        {
            ++choosersOpened;
            // The answer comes before chooseFile returns, so an export or import is complete when
            // its handler returns and needs no pump.
            done(nextChoice);
        };
        // The expected labels are English, whatever language is stored, so this is set before
        // updateTexts fills them in.
        bar->french = false;
        bar->updateTexts();
        // The tests tick the bar themselves: a real tick while they pump messages would move
        // its count of ticks on a slow machine.
        bar->stopTimer();
    }
    ~BarFixture() override
    {
        // The bar's lambdas write to messages, which is declared after bar and would otherwise be
        // destroyed before it.
        bar = nullptr;
        processor.getUserPresetFolder().getParentDirectory().deleteRecursively();
    }

    juce::File userPreset(const juce::String& name)
    {
        return processor.getUserPresetFolder().getChildFile(name + ".json");
    }

    // Writes straight to disk, past the bar, so the box does not know the preset until the folder
    // is listed again.
    void addUserPreset(const juce::String& name)
    {
        processor.getUserPresetFolder().createDirectory();
        ombry::writeJsonFile(userPreset(name), juce::JSON::parse("{\"rev_mix\": 0.5}"));
    }

    // Picks an item as the user would; the bar's handler has run by the time this returns.
    void choose(int id) { bar->presetBox.setSelectedId(id, juce::sendNotificationSync); }
};

using Controls_ = BarFixture<>;

TEST_F(Controls_, BoxHoldsTheFactoryPresetsAndTheThreeActions)
{
    const auto lines = menuLayout(bar->presetBox);
    // Eleven factory presets, one separator and three actions make 15 lines, so the actions sit at
    // 12 to 14.
    ASSERT_EQ(lines.size(), 11u + 1u + 3u);
    EXPECT_EQ(lines[0], "1:Signature");
    EXPECT_EQ(lines[10], "11:Reverb Only");
    EXPECT_EQ(lines[11], "---");
    EXPECT_EQ(lines[12], "9001:Save my preset…");
    EXPECT_EQ(lines[13], "9002:Export to a file…");
    EXPECT_EQ(lines[14], "9003:Import a file…");
    EXPECT_EQ(bar->presetBox.getSelectedId(), 1);
}

TEST_F(Controls_, UserPresetsFollowInNaturalOrderAndShowUpWhenTheListOpens)
{
    addUserPreset("a10");
    addUserPreset("a2");
    // The timer never reads the folder: files added from outside wait for the list to open.
    for (int i = 0; i < 3; ++i)
        bar->timerCallback();
    EXPECT_EQ(menuLayout(bar->presetBox).size(), 11u + 1u + 3u);

    bar->onPresetListOpening(); // the folder changed since its last listing: the box is rebuilt
    const auto lines = menuLayout(bar->presetBox);
    ASSERT_EQ(lines.size(), 11u + 1u + 2u + 1u + 3u);
    EXPECT_EQ(lines[11], "---");
    // Natural order puts a2 before a10, where plain text order would put a10 first. Ids follow the
    // sorted position, so adding a file can change the id of another preset.
    EXPECT_EQ(lines[12], "1000:a2");
    EXPECT_EQ(lines[13], "1001:a10");
    EXPECT_EQ(lines[14], "---");
}

TEST_F(Controls_, SelectionFollowsTheCurrentPresetAndDistrustsTheStoredIndex)
{
    addUserPreset("mine");
    struct Case
    {
        int presetIndex;
        const char* userPreset;
        int selected;
    };
    // A user preset that is in the list wins over the index; one that is gone falls back to it.
    // Valid indices run from 0 to 10, so 3 selects item 4, while 11 is the first past the end and
    // selects nothing (0). With 9000, adding one without a range check would give 9001, the save
    // action.
    const Case cases[] = {
        {3, "", 4},        {-1, "", 0},          {11, "", 0},    {999, "", 0},    {9000, "", 0},
        {3, "mine", 1000}, {9000, "mine", 1000}, {3, "gone", 4}, {-7, "gone", 0},
    };
    for (const auto& c : cases)
    {
        processor.presetIndex = c.presetIndex;
        processor.presetName = c.userPreset;
        bar->buildPresetMenu(true);
        SCOPED_TRACE(std::to_string(c.presetIndex) + " " + c.userPreset);
        EXPECT_EQ(bar->presetItemId(), c.selected);
        EXPECT_EQ(bar->presetBox.getSelectedId(), c.selected);
        EXPECT_LT(bar->presetBox.getSelectedId(), Controls::saveItemId);
        bar->exportPresetFile(); // names its file from the current preset without reading out of range
    }
}

TEST_F(Controls_, AtMostEightThousandUserPresetsAreListed)
{
    const auto folder = processor.getUserPresetFolder();
    folder.createDirectory();
    // Three files more than the limit, so the cut really happens.
    for (int i = 0; i < Controls::maxListedUserPresets + 3; ++i)
        folder.getChildFile("p" + juce::String(i) + ".json").replaceWithText("{}");
    bar->buildPresetMenu(true);
    int highest = 0;
    // Separators carry id 0 and cannot raise the maximum; the actions are filtered out by their
    // ids.
    for (juce::PopupMenu::MenuItemIterator it(*bar->presetBox.getRootMenu()); it.next();)
        if (it.getItem().itemID < Controls::saveItemId)
            highest = juce::jmax(highest, it.getItem().itemID);
    // User ids start at 1000, so eight thousand of them end at 8999, still below the first action
    // at 9001. A higher limit would let a preset share an id with an action.
    EXPECT_EQ(highest, Controls::firstUserItemId + Controls::maxListedUserPresets - 1);
    EXPECT_EQ(bar->presetBox.getNumItems(), 11 + Controls::maxListedUserPresets + 3);
}

TEST_F(Controls_, NextAndPreviousWrapAroundTheFactoryOrder)
{
    // Index 10 is the last of the eleven factory presets, so next wraps to 0 and previous from
    // there wraps back to 10.
    processor.presetIndex = 10;
    bar->stepPreset(true);
    EXPECT_EQ(processor.presetIndex, 0);
    bar->stepPreset(false);
    EXPECT_EQ(processor.presetIndex, 10);

    addUserPreset("mine");
    bar->buildPresetMenu(true);
    choose(Controls::firstUserItemId);
    EXPECT_EQ(processor.presetName, "mine");
    // Choosing a user preset leaves the factory index where it was. Next therefore carries on from
    // 10, wraps to 0 and clears the user preset's name.
    EXPECT_EQ(processor.presetIndex, 10);
    bar->stepPreset(true);
    EXPECT_EQ(processor.presetIndex, 0);
    EXPECT_TRUE(processor.presetName.isEmpty());

    // An index out of range has no place in the order, so even previous goes to the first preset
    // and not to 8999.
    processor.presetIndex = 9000;
    bar->stepPreset(false);
    EXPECT_EQ(processor.presetIndex, 0);
}

TEST_F(Controls_, UndoBringsBackTheSettingsAndRedoReturns)
{
    auto& revMix = controltest::parameter(processor, "rev_mix");
    auto& bypass = controltest::parameter(processor, "bypass");
    choose(4);                           // "Garage Slap"
    revMix.setValueNotifyingHost(0.77f); // a tweak worth keeping in the history
    const float before = revMix.getValue();
    choose(6); // "Live Stage"
    const float after = revMix.getValue();
    ASSERT_NE(before, after);
    // Changed after the preset was loaded, so an undo that included bypass would visibly put it
    // back to 0.
    bypass.setValueNotifyingHost(1.0f);
    EXPECT_EQ(bar->undoButton.getProperties()["icon"].toString(), "undo");
    EXPECT_TRUE(bar->undoButton.isEnabled());

    // Undo restores the tweaked value 0.77, not the one "Garage Slap" loaded, and the box goes
    // back with it: index 3, item 4.
    bar->undoOrRedo();
    EXPECT_FLOAT_EQ(revMix.getValue(), before);
    EXPECT_EQ(processor.presetIndex, 3);
    EXPECT_EQ(bar->presetBox.getSelectedId(), 4);
    EXPECT_FLOAT_EQ(bypass.getValue(), 1.0f); // the session's bypass is no step of the history

    // The same button redoes once the undo stack is empty, so the loop has to stop on the stack;
    // one call too many would bring a step back.
    while (!processor.undoStack.empty())
        bar->undoOrRedo();
    EXPECT_EQ(bar->undoButton.getProperties()["icon"].toString(), "redo");
    EXPECT_EQ(bar->undoButton.getTooltip(), "Go back to the preset you just left.");
    EXPECT_FLOAT_EQ(bar->undoButton.getAlpha(), 1.0f);

    bar->undoOrRedo(); // redoes the most recent undo
    EXPECT_FALSE(processor.undoStack.empty());
    EXPECT_EQ(bar->undoButton.getProperties()["icon"].toString(), "undo");

    processor.undoStack.clear();
    processor.redoStack.clear();
    // The stacks were emptied behind the bar's back, so it takes a tick for the button to notice.
    bar->timerCallback();
    EXPECT_FALSE(bar->undoButton.isEnabled());
    // Components store alpha in 8 bits: 0.35 becomes 89 of 255, about 0.349, hence the tolerance.
    EXPECT_NEAR(bar->undoButton.getAlpha(), 0.35f, 0.01f);
}

TEST_F(Controls_, SwitchingToBKeepsTheSettingsAndBackToARestoresThem)
{
    auto& revMix = controltest::parameter(processor, "rev_mix");
    revMix.setValueNotifyingHost(0.2f);
    bar->abButtons[1].triggerClick();
    controltest::runPendingMessages();
    EXPECT_EQ(processor.abSide, 1);
    // B has not been used yet, so it starts from the settings A had and the sound does not jump.
    EXPECT_FLOAT_EQ(revMix.getValue(), 0.2f);

    // Expected behaviour for one parameter: true if each side keeps its own value, false if the
    // value is shared by both.
    struct Row
    {
        const char* id;
        bool followsTheSlot;
    };
    const Row rows[] = {{"rev_mix", true}, {"voix_hz", true}, {"duck", true}, {"duck_depth", true}, {"bypass", false}};
    std::vector<float> onA;
    for (const auto& row : rows)
        onA.push_back(controltest::parameter(processor, row.id).getValue());
    for (const auto& row : rows)
    {
        auto& p = controltest::parameter(processor, row.id);
        // Moves the value to the other half of its range, so A and B differ whatever the start:
        // 0.2 becomes 0.9, and 0.7 becomes 0.1.
        p.setValueNotifyingHost(p.getValue() < 0.5f ? 0.9f : 0.1f);
    }
    // Read back instead of assumed, because a stepped parameter may not keep exactly 0.9 or 0.1.
    std::vector<float> onB;
    for (const auto& row : rows)
        onB.push_back(controltest::parameter(processor, row.id).getValue());

    bar->abButtons[0].triggerClick();
    controltest::runPendingMessages();
    EXPECT_EQ(processor.abSide, 0);
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_FLOAT_EQ(controltest::parameter(processor, rows[i].id).getValue(),
                        rows[i].followsTheSlot ? onA[i] : onB[i])
            << rows[i].id;
    // Changing sides is not a step of the undo history.
    EXPECT_TRUE(processor.undoStack.empty());
}

TEST_F(Controls_, SavingUsesTheLegalNameAndLeavesOutTheSessionIds)
{
    // A name with nothing left in it is refused by the return value alone: no message box, and no
    // folder created. The save dialog uses this to give the reason itself.
    EXPECT_FALSE(bar->savePresetAs("   "));
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(processor.getUserPresetFolder().exists());

    ASSERT_TRUE(bar->savePresetAs(" a/b "));
    // Outer spaces are trimmed and the slash is dropped, so " a/b " is saved as ab.json and shown
    // as "ab".
    EXPECT_EQ(processor.presetName, "ab");
    EXPECT_EQ(bar->presetBox.getSelectedId(), Controls::firstUserItemId);
    const auto saved = ombry::readJsonFile(userPreset("ab"));
    auto* object = saved.getDynamicObject();
    ASSERT_NE(object, nullptr);
    // These parameters belong to the session. Three of them do follow the A/B side, but a saved
    // preset carries none of the four, so loading it cannot change them.
    for (const auto& id : {"bypass", "voix_hz", "duck", "duck_depth"})
        EXPECT_FALSE(object->hasProperty(id)) << id;
    EXPECT_TRUE(object->hasProperty("rev_mix"));
    // The product mark goes into exported files, not into the user's own presets.
    EXPECT_FALSE(object->hasProperty("_plugin"));
    EXPECT_TRUE(messages.empty());
}

TEST_F(Controls_, AListingThatOneWindowSawReachesTheOtherWindowAtItsNextTick)
{
    juce::Component otherParent;
    // A second bar on the same processor, as with two open windows. Its timer was not stopped, but
    // no messages are pumped in this test, so it ticks only when called.
    Controls other(processor, otherParent);
    other.updateTexts();

    addUserPreset("from outside");
    bar->onPresetListOpening();
    EXPECT_GE(bar->presetBox.indexOfItemId(Controls::firstUserItemId), 0);
    // The other window's selection still matches: only the listing tells it to refill.
    EXPECT_EQ(other.presetBox.indexOfItemId(Controls::firstUserItemId), -1);
    // The first bar's listing is shared through the processor or beyond it, so this tick refills
    // the box without the list being opened here.
    other.timerCallback();
    const int index = other.presetBox.indexOfItemId(Controls::firstUserItemId);
    ASSERT_GE(index, 0);
    EXPECT_EQ(other.presetBox.getItemText(index), "from outside");
    EXPECT_EQ(other.presetBox.getSelectedId(), 1);
}

TEST_F(Controls_, AFailedSaveSaysSo)
{
    // A plain file where the preset folder should be: nothing can be written there.
    const auto folder = processor.getUserPresetFolder();
    folder.getParentDirectory().createDirectory();
    folder.replaceWithText("in the way");
    // Has to survive the failure: the current name may change only once the file is written.
    processor.presetName = "before";

    EXPECT_FALSE(bar->savePresetAs("mine"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ(messages[0].title, "Save my preset");
    EXPECT_EQ(messages[0].text, "Could not write this file.");
    EXPECT_EQ(processor.presetName, "before");
    folder.deleteFile();
}

TEST_F(Controls_, ExportAddsTheExtensionAndMarksTheProduct)
{
    testenv::ScratchFolder scratch;
    nextChoice = scratch.get().getChildFile("my take");
    choose(Controls::exportItemId);
    EXPECT_EQ(choosersOpened, 1);
    // An action is not a preset, so the box goes back to the current one after it is chosen.
    EXPECT_EQ(bar->presetBox.getSelectedId(), 1);

    const auto written = scratch.get().getChildFile("my take.json");
    const auto content = ombry::readJsonFile(written);
    auto* object = content.getDynamicObject();
    ASSERT_NE(object, nullptr);
    ASSERT_GT(object->getProperties().size(), 1);
    // The mark comes first in the file, ahead of the parameters.
    EXPECT_EQ(object->getProperties().getName(0).toString(), "_plugin");
    EXPECT_EQ(object->getProperty("_plugin").toString(), "Korvane");
    for (const auto& property : object->getProperties())
        EXPECT_FALSE(property.name.toString().startsWith("fl_"));
    EXPECT_FALSE(object->hasProperty("bypass"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Done: my take.json");

    // Export does not create missing folders, so this write fails and the user is told.
    nextChoice = scratch.get().getChildFile("no such folder").getChildFile("x.json");
    bar->exportPresetFile();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, "Could not write this file.");

    // A cancelled choice ends silently: the message count stays at 2.
    nextChoice = juce::File();
    bar->exportPresetFile();
    EXPECT_EQ(messages.size(), 2u);
}

TEST_F(Controls_, ImportTakesAPresetAndExplainsARefusal)
{
    testenv::ScratchFolder scratch;
    struct Case
    {
        const char* content;
        const char* message; // "" when it is taken
    };
    // A mark for another product refuses the file even though rev_mix is a known parameter. A file
    // with no known parameter and one that is not JSON get the same message. A matching mark is
    // accepted.
    const Case cases[] = {
        {"{\"_plugin\": \"Tollet\", \"rev_mix\": 0.3}", "This preset is made for Tollet, not for this plugin."},
        {"{\"colour\": 3}", "This file is not a Quarn preset."},
        {"not json", "This file is not a Quarn preset."},
        {"{\"_plugin\": \"Korvane\", \"rev_mix\": 0.3}", ""},
    };
    for (const auto& c : cases)
    {
        messages.clear();
        nextChoice = scratch.get().getChildFile("Taken.json");
        nextChoice.replaceWithText(c.content);
        choose(Controls::importItemId);
        SCOPED_TRACE(c.content);
        if (*c.message == 0)
        {
            EXPECT_TRUE(messages.empty());
            // The preset is named after the file, without its extension.
            EXPECT_EQ(processor.presetName, "Taken");
            EXPECT_EQ(bar->presetBox.getText(), "Taken");
            // The file holds the value in the parameter's own units, while getValue returns it
            // scaled to 0..1, so it is converted before the comparison.
            EXPECT_NEAR(controltest::parameter(processor, "rev_mix")
                            .convertFrom0to1(controltest::parameter(processor, "rev_mix").getValue()),
                        0.3f, 1.0e-4f);
        }
        else
        {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].title, "Import a preset");
            EXPECT_EQ(messages[0].text, c.message);
        }
    }

    messages.clear();
    nextChoice = scratch.get();
    bar->importPresetFile(); // a folder is ignored
    EXPECT_TRUE(messages.empty());
}

TEST_F(Controls_, LanguageButtonWritesTheSettingAndRelabels)
{
    int languageCalls = 0;
    bar->onLanguageChanged = [&] { ++languageCalls; };
    EXPECT_EQ(bar->languageButton.getButtonText(), "EN");

    bar->languageButton.triggerClick();
    controltest::runPendingMessages();
    EXPECT_TRUE(bar->french);
    EXPECT_EQ(bar->languageButton.getButtonText(), "FR");
    EXPECT_EQ(menuLayout(bar->presetBox).back(), "9003:Importer un fichier…");
    EXPECT_EQ(languageCalls, 1);
    const auto settings = ombry::readJsonFile(ombry::userFolder().getChildFile("settings.json"));
    EXPECT_EQ(settings["lang"].toString(), "fr");

    // Another instance switches back: this bar follows on its 30th tick.
    ombry::writeSetting("lang", "en");
    ombry::cachedFrench.store(0);
    // With the timer stopped no tick has been counted so far, so these are ticks 1 to 29 and the
    // single call below is the 30th.
    for (int i = 0; i < 29; ++i)
        bar->timerCallback();
    EXPECT_TRUE(bar->french);
    bar->timerCallback();
    EXPECT_FALSE(bar->french);
    EXPECT_EQ(bar->languageButton.getButtonText(), "EN");
}

TEST_F(Controls_, ThemeChoiceWritesTheSharedTheme)
{
    KitThemeGuard themeGuard;
    const auto settings = ombry::userFolder().getChildFile("settings.json");
    const int generation = paletteGeneration;

    // 0 is what a pop-up menu returns when it is closed without a choice, so the palette must stay
    // as it is.
    bar->onThemeChosen(0);
    EXPECT_EQ(paletteGeneration, generation);

    // Menu ids start at 1 because 0 means no choice, so item 5 stores theme 4. The generation
    // rises by exactly one.
    bar->onThemeChosen(5);
    EXPECT_EQ(static_cast<int>(ombry::readJsonFile(settings)["theme"]), 4);
    EXPECT_EQ(cachedThemeIndex, 4);
    EXPECT_EQ(paletteGeneration, generation + 1);

    // Beyond the last theme: ignored, and the stored 4 stays.
    bar->onThemeChosen(9);
    EXPECT_EQ(static_cast<int>(ombry::readJsonFile(settings)["theme"]), 4);
    // The setting lives in a shared file and would otherwise still be 4 for the tests that follow.
    ombry::writeSetting("theme", 0);
}

// A maker's product with preset groups and a hidden preset.
struct GroupedProcessor : KorvaneProcessor
{
    // The two texts are the English and French names, and the trailing true hides a preset. The
    // last entry has no name and is left out of the list as well.
    std::vector<FactoryPreset> presets{
        {"One", "Un", {}}, {"Two", "Deux", {}}, {"Hidden", "Cachée", {}, true}, {"Three", "Trois", {}}, {"", "", {}}};
    const std::vector<FactoryPreset>& getFactoryPresets() override { return presets; }
    juce::StringArray getPresetGroupNames(bool) override { return {"Soft", ""}; }
    // -1 means no group: those presets come after a separator. "Two" is in group 1, whose name is
    // empty, so it gets no heading.
    int getPresetGroup(int index) override { return index == 0 ? 0 : index == 1 ? 1 : -1; }
};

using GroupedControls = BarFixture<GroupedProcessor>;

TEST_F(GroupedControls, GroupsGetHeadingsAndAHiddenCurrentPresetShowsItsName)
{
    // Ids keep the index in the full list: "Three" stays 4 although the hidden preset before it is
    // skipped.
    const std::vector<std::string> expected{"# Soft",
                                            "1:One",
                                            "2:Two",
                                            "---",
                                            "4:Three",
                                            "---",
                                            "9001:Save my preset…",
                                            "9002:Export to a file…",
                                            "9003:Import a file…"};
    EXPECT_EQ(menuLayout(bar->presetBox), expected);

    processor.presetIndex = 2;
    bar->buildPresetMenu(false);
    // A hidden preset has no item to select, so the box has id 0 and shows the name as plain text.
    EXPECT_EQ(bar->presetBox.getSelectedId(), 0);
    EXPECT_EQ(bar->presetBox.getText(), "Hidden");

    const auto items = bar->presetBox.getNumItems();
    // The missing selection must not look like a change on each tick, which would refill the box
    // or wipe the name.
    for (int i = 0; i < 10; ++i)
        bar->timerCallback();
    EXPECT_EQ(bar->presetBox.getNumItems(), items);
    EXPECT_EQ(bar->presetBox.getText(), "Hidden");

    bar->stepPreset(true); // a hidden preset is in no order: next starts at its beginning
    EXPECT_EQ(processor.presetIndex, 0);
}
} // namespace
