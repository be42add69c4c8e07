// The user's preset, undo and A/B actions of the processor base, without a window.

#include "PresetTestSupport.h"

#include "core/JsonFile.h"
#include "platform/Platform.h"
#include "processor/ParameterTable.h"
#include "support/TestEnvironment.h"

using namespace presettest;

namespace
{
// Clears the presets folder before and after each test, so the listings and counts below start
// from nothing and no file is left for the next test. The processor is a member and therefore
// already constructed when SetUp deletes the folder.
class PresetActions : public ::testing::Test
{
protected:
    void SetUp() override { presetsRoot().deleteRecursively(); }
    void TearDown() override { presetsRoot().deleteRecursively(); }

    static juce::File presetsRoot() { return platform::makerFolder().getChildFile("presets"); }

    testenv::ScratchFolder scratch;
    KorvaneProcessor processor;

    // The normalised value from 0 to 1, unlike processor.paramValue(), which gives the plain one.
    // Compare like with like.
    float valueOf(const juce::String& id) { return parameter(processor, id).getValue(); }
};

// Needs no processor: the rules are looked up by id string alone, which is why ids that this
// plug-in has no parameter for can be asked about too.
TEST(PresetRules, EachActionLeavesAloneWhatItsRuleNames)
{
    struct Case
    {
        const char* id;
        std::uint32_t rule;
        bool leftAlone;
    };
    // The rules are independent of each other, so an id may appear with different answers: voix_hz
    // is left alone by undo but does change with an A/B switch.
    const Case cases[] = {
        {"bypass", ParamFlag::keptByAbSwitch, true},
        {"voix_hz", ParamFlag::keptByAbSwitch, false},
        {"duck", ParamFlag::keptByAbSwitch, false},
        {"duck_depth", ParamFlag::leftOutOfUserPresets, true},
        {"voix_hz", ParamFlag::ignoredByUndo, true},
        {"bypass", ParamFlag::keptByFactoryPresets, true},
        {"rev_mix", ParamFlag::leftOutOfUserPresets, false},
        {"rev_mix", ParamFlag::keptByAbSwitch, false},
        // The maker's shared ids, named by the rules of its other plug-ins.
        {"role", ParamFlag::keptByAbSwitch, true},
        {"link_amt", ParamFlag::ignoredByUndo, true},
        {"out_pan", ParamFlag::keptByFactoryPresets, true},
        {"out_pan", ParamFlag::ignoredByUndo, false},
        {"fl_fader", ParamFlag::ignoredByUndo, true},
        {"fl_fader", ParamFlag::leftOutOfUserPresets, false},
        {"key", ParamFlag::leftOutOfUserPresets, true},
        {"solo", ParamFlag::keptByAbSwitch, false},
        {"unknown", ParamFlag::leftOutOfUserPresets, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ombry::isLeftAloneBy(c.rule, c.id), c.leftAlone) << c.id << " " << c.rule;

    // Export has a check of its own, wider than the user preset rule: fl_fader is left out here
    // although the table above lets it into user presets.
    EXPECT_TRUE(ombry::isLeftOutOfExport("fl_fader"));
    EXPECT_TRUE(ombry::isLeftOutOfExport("voix_hz"));
    EXPECT_FALSE(ombry::isLeftOutOfExport("rev_mix"));
}

TEST_F(PresetActions, ASavedPresetHoldsExactlyTheParametersTheTableLetsIn)
{
    const auto saved = processor.userPresetObject(false);
    const auto exported = processor.userPresetObject(true);
    for (const auto& row : params::table)
    {
        // The expectation is taken from the row's own flag, so a row added to the table is covered
        // without a change here.
        const bool leftOut = row.has(ParamFlag::leftOutOfUserPresets);
        EXPECT_EQ(saved.getDynamicObject()->hasProperty(row.id), !leftOut) << row.id;
        EXPECT_EQ(exported.getDynamicObject()->hasProperty(row.id), !leftOut) << row.id;
    }
    EXPECT_FALSE(saved.getDynamicObject()->hasProperty("_plugin"));
    // The product mark must be the first property of an exported object, not merely present; a
    // preset saved for the user's own folder carries none.
    EXPECT_EQ(exported.getDynamicObject()->getProperties().getName(0).toString(), "_plugin");
    EXPECT_EQ(exported["_plugin"].toString(), "Korvane");
}

TEST_F(PresetActions, PresetChoicesAreStepsThatUndoAndRedoWalk)
{
    processor.chooseFactoryPreset(3);
    // The touch is no step of its own. Leaving preset 3 has to record the values as they stand at
    // that moment, or the undo below would bring back the untouched preset.
    setPlain(processor, "rev_mix", 0.123f); // the user's own touch on preset 3
    const float touched = valueOf("rev_mix");
    processor.chooseFactoryPreset(5);
    const float onFive = valueOf("rev_mix");
    EXPECT_EQ(processor.presetIndex, 5);
    EXPECT_TRUE(processor.canUndo());
    EXPECT_FALSE(processor.canRedo());

    setPlain(processor, "voix_hz", 300.0f); // bound to the project: no undo brings it back
    const float voice = valueOf("voix_hz");
    ASSERT_TRUE(processor.undo());
    EXPECT_EQ(processor.presetIndex, 3);
    // The index is also kept as text in the project state, and undo has to move both together.
    EXPECT_EQ(processor.getStateProperty("preset").toString(), "3");
    EXPECT_FLOAT_EQ(valueOf("rev_mix"), touched);
    EXPECT_FLOAT_EQ(valueOf("voix_hz"), voice);
    EXPECT_TRUE(processor.canRedo());

    while (processor.undo())
    {
    }
    EXPECT_EQ(processor.presetIndex, 0);
    // The history holds two steps, 0 to 3 and 3 to 5. With everything undone, two redos lead back
    // to 5 and a third finds nothing.
    ASSERT_TRUE(processor.redo());
    ASSERT_TRUE(processor.redo());
    EXPECT_EQ(processor.presetIndex, 5);
    EXPECT_FLOAT_EQ(valueOf("rev_mix"), onFive);
    EXPECT_FALSE(processor.redo());

    // Next from the last preset of the order wraps to the first; previous wraps back.
    processor.presetIndex = 10;
    processor.stepFactoryPreset(true);
    EXPECT_EQ(processor.presetIndex, 0);
    processor.stepFactoryPreset(false);
    EXPECT_EQ(processor.presetIndex, 10);
    // No user preset is current after stepping through the factory ones, so the name is empty.
    EXPECT_TRUE(processor.presetName.isEmpty());
}

TEST_F(PresetActions, SwitchingSidesKeepsWhatTheTableKeepsAndCarriesOverOnTheFirstVisit)
{
    setPlain(processor, "rev_mix", 0.2f);
    ASSERT_TRUE(processor.switchSide(1));
    // Choosing the side already in use is refused, and so is an index beyond the two sides.
    EXPECT_FALSE(processor.switchSide(1));
    EXPECT_FALSE(processor.switchSide(2));
    EXPECT_NEAR(processor.paramValue("rev_mix"), 0.2f, 1.0e-6f); // B starts as a copy of A

    // Read while on B, but before anything has moved there. As B began as a copy, these are also
    // the values stored for A.
    const auto onA = normalisedValues(processor);
    scramble(processor);
    const auto onB = normalisedValues(processor);
    ASSERT_TRUE(processor.switchSide(0));
    const auto back = normalisedValues(processor);
    const auto ranged = rangedParameters(processor);
    for (size_t i = 0; i < ranged.size(); ++i)
    {
        // A kept parameter stays as it was on B and the others return to A: bypass keeps its
        // scrambled value, while rev_mix goes back to 0.2.
        const bool kept = ombry::isLeftAloneBy(ParamFlag::keptByAbSwitch, ranged[i]->paramID);
        EXPECT_FLOAT_EQ(back[i], kept ? onB[i] : onA[i]) << ranged[i]->paramID;
    }
    EXPECT_FALSE(processor.canUndo()); // A/B is no step of the history
}

TEST_F(PresetActions, SaveImportAndExportKeepTheListingCurrentWithoutReadingItOnEveryCall)
{
    // A name of nothing but spaces is refused before anything reaches the folder.
    EXPECT_EQ(processor.saveUserPreset("   "), ombry::ProcessorBase::SaveResult::nothingToSave);
    EXPECT_TRUE(processor.userPresetNames().isEmpty());

    // Spaces at the ends and the slash are dropped from the name, so " a/b " is stored and listed
    // as "ab".
    ASSERT_EQ(processor.saveUserPreset(" a/b "), ombry::ProcessorBase::SaveResult::saved);
    EXPECT_EQ(processor.presetName, "ab");
    EXPECT_EQ(processor.userPresetNames(), juce::StringArray{"ab"});

    // A file added from outside waits for a look at the folder.
    const auto folder = processor.getUserPresetFolder();
    ASSERT_TRUE(ombry::writeJsonFile(folder.getChildFile("outside.json"), juce::JSON::parse("{\"rev_mix\": 0.4}")));
    // Moves the folder's time a second past its present value, so the change can be noticed even
    // if both writes fell within one tick of the file system's clock.
    folder.setLastModificationTime(juce::Time(platform::fileWriteTimeMs(folder) + 1000));
    // The listing still answers from what it last held; the refresh below picks up the new file,
    // and a second refresh finds nothing new.
    EXPECT_EQ(processor.userPresetNames().size(), 1);
    EXPECT_TRUE(processor.refreshUserPresetsIfChanged());
    EXPECT_EQ(processor.userPresetNames(), (juce::StringArray{"ab", "outside"}));
    EXPECT_FALSE(processor.refreshUserPresetsIfChanged());

    // Import: a copy among the user presets, loaded, current and a step of the history.
    const auto source = scratch.get().getChildFile("from a friend.json");
    ASSERT_TRUE(ombry::writeJsonFile(source, juce::JSON::parse("{\"_plugin\": \"Korvane\", \"rev_mix\": 0.7}")));
    const int steps = static_cast<int>(processor.undoStack.size());
    juce::String error;
    EXPECT_EQ(processor.importUserPreset(source, error), "from a friend");
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(processor.presetName, "from a friend");
    EXPECT_NEAR(processor.paramValue("rev_mix"), 0.7f, 1.0e-6f);
    EXPECT_EQ(static_cast<int>(processor.undoStack.size()), steps + 1);
    EXPECT_TRUE(processor.userPresetNames().contains("from a friend"));

    // The same file, now marked with another product's name. The import returns an empty name,
    // puts the mark into the error text and leaves the current preset as it was.
    ASSERT_TRUE(ombry::writeJsonFile(source, juce::JSON::parse("{\"_plugin\": \"Tollet\", \"rev_mix\": 0.1}")));
    EXPECT_TRUE(processor.importUserPreset(source, error).isEmpty());
    EXPECT_EQ(error, "otherplugin:Tollet");
    EXPECT_EQ(processor.presetName, "from a friend");

    // Export: the extension is added and the file is marked with the product.
    const auto target = scratch.get().getChildFile("take");
    ASSERT_TRUE(processor.exportUserPreset(target));
    const auto written = ombry::readJsonFile(target.withFileExtension("json"));
    EXPECT_EQ(written["_plugin"].toString(), "Korvane");
    EXPECT_FALSE(written.getDynamicObject()->hasProperty("bypass"));
}

TEST_F(PresetActions, AChosenKeySourceIsStoredForTheAudioThreadAndTheProject)
{
    processor.keySourceChosen("KICK");
    // The name is stored even though no peer carries it, so the choice is not lost; the slot stays
    // at -1 to say that nothing is found.
    EXPECT_EQ(processor.chosenKeySource(), "KICK");
    EXPECT_EQ(processor.getStateProperty("key_source").toString(), "KICK");
    EXPECT_EQ(processor.keySourceSlot.load(), -1); // no such peer in the link table

    processor.keySourceChosen({});
    EXPECT_TRUE(processor.chosenKeySource().isEmpty());
    EXPECT_TRUE(processor.getStateProperty("key_source").toString().isEmpty());
    EXPECT_EQ(processor.keySourceSlot.load(), -1);
}
} // namespace
