/*
 * Runs a processor's user presets against real files: listing and loading JSON from the preset
 * folder, importing a file from elsewhere, and the JSON writer that the saved files go through.
 * Each test has its own scratch folder, which holds import sources, and its own processor, but the
 * preset folder lies at a fixed path below the maker folder. Tests sharing one home folder
 * therefore can't run in parallel. Loads are judged by parameter values, imports by the returned
 * name, the error string and what is on disk afterwards.
 */
#include "PresetTestSupport.h"

#include "core/JsonFile.h"
#include "platform/Platform.h"
#include "support/TestEnvironment.h"

using namespace presettest;

namespace
{
// The per-user folder is the test run's temporary one; every test starts without presets.
class UserPresets : public ::testing::Test
{
protected:
    // Removes the folder itself, not just its contents, because several tests assert that it does
    // not exist. The call also clears the plain file that one test puts in its place.
    void SetUp() override { presetsRoot().deleteRecursively(); }
    void TearDown() override { presetsRoot().deleteRecursively(); }

    static juce::File presetsRoot() { return platform::makerFolder().getChildFile("presets"); }
    static juce::File presetFolder() { return presetsRoot().getChildFile("Quarn Korvane"); }

    testenv::ScratchFolder scratch;
    // Constructed before SetUp runs, so it must not be relied on to have seen an empty preset
    // folder at construction.
    KorvaneProcessor processor;

    // Import sources stay outside the preset folder, so a preset can only get there through the
    // import. Writing the same name again replaces the text, which lets the case loops reuse one
    // file name.
    juce::File writeSource(const juce::String& fileName, const juce::String& text)
    {
        auto file = scratch.get().getChildFile("downloads").getChildFile(fileName);
        file.getParentDirectory().createDirectory();
        file.replaceWithText(text);
        return file;
    }

    // The text is parsed and written out again, so the file holds equal JSON but not the same
    // characters. A failed ASSERT only leaves this helper: the test is marked as failed, yet its
    // remaining lines still run.
    void savePreset(const juce::String& name, const juce::String& json)
    {
        presetFolder().createDirectory();
        ASSERT_TRUE(ombry::writeJsonFile(presetFolder().getChildFile(name + ".json"), juce::JSON::parse(json)));
    }
};

TEST_F(UserPresets, FolderSitsBelowTheMakersFolder)
{
    EXPECT_EQ(platform::makerFolder().getFileName(), "Quarn");
    EXPECT_TRUE(platform::makerFolder().isAChildOf(testenv::isolatedHome()));
    EXPECT_EQ(processor.getUserPresetFolder(), presetFolder());
    EXPECT_EQ(processor.getUserPresetFolder("Sub"), presetFolder().getChildFile("Sub"));
    // Asking for the path, with or without a subfolder, must not create anything.
    EXPECT_FALSE(presetFolder().exists());
}

TEST_F(UserPresets, MissingFolderListsNothingAndLoadsNothing)
{
    EXPECT_TRUE(processor.listUserPresets().isEmpty());
    EXPECT_FALSE(processor.loadUserPreset("Anything"));
}

TEST_F(UserPresets, SavedPresetIsListedAndLoads)
{
    savePreset("Warm", R"({ "rev_mix": 0.5, "dly_on": 0 })");
    EXPECT_EQ(processor.listUserPresets(), juce::StringArray{"Warm"});

    // Arbitrary values set beforehand, to show that loading changes parameters but leaves the
    // current preset's index and name alone.
    processor.presetIndex = 7;
    processor.presetName = "Before";
    ASSERT_TRUE(processor.loadUserPreset("Warm"));
    EXPECT_FLOAT_EQ(processor.paramValue("rev_mix"), 0.5f);
    EXPECT_FLOAT_EQ(processor.paramValue("dly_on"), 0.0f);
    EXPECT_EQ(processor.presetIndex, 7);
    EXPECT_EQ(processor.presetName, "Before");
}

TEST_F(UserPresets, ListIsInNaturalOrderAndSkipsOtherFiles)
{
    // Digits count as a number and case is ignored. A plain character sort would put "Vox 10"
    // before "vox 2".
    for (auto name : {"Vox 10", "vox 2", "Vox 1", "Alpha"})
        savePreset(name, R"({ "rev_mix": 0.5 })");
    // Three things the list must pass over: another extension, a folder whose name ends in .json,
    // and a preset one level further down.
    presetFolder().getChildFile("notes.txt").replaceWithText("x");
    presetFolder().getChildFile("Folder.json").createDirectory();
    presetFolder().getChildFile("Deeper").getChildFile("Inner.json").create();

    const juce::StringArray expected{"Alpha", "Vox 1", "vox 2", "Vox 10"};
    EXPECT_EQ(processor.listUserPresets(), expected);
}

TEST_F(UserPresets, LoadFitsValuesIntoTheirRanges)
{
    // Values are in the parameter's own units. 2.6 snaps to the step 3, 40 and -3 stop at the
    // range ends 12 and 0.3, the switches round to the nearer side, and the unknown key does not
    // make the load fail.
    savePreset("Wild",
               R"({ "dly_time": 2.6, "sortie": 40, "rev_time": -3, "bypass": 0.7, "dly_on": 0.3, "unknown": 5 })");
    ASSERT_TRUE(processor.loadUserPreset("Wild"));
    EXPECT_FLOAT_EQ(processor.paramValue("dly_time"), 3.0f);
    EXPECT_FLOAT_EQ(processor.paramValue("sortie"), 12.0f);
    EXPECT_FLOAT_EQ(processor.paramValue("rev_time"), 0.3f);
    // What the host reads: a switch lands exactly on a step.
    EXPECT_EQ(presettest::parameter(processor, "bypass").getValue(), 1.0f);
    EXPECT_EQ(presettest::parameter(processor, "dly_on").getValue(), 0.0f);
}

TEST_F(UserPresets, FileThatIsNoObjectLoadsNothing)
{
    presetFolder().createDirectory();
    for (auto text : {"[1, 2]", "not json", "", "42"})
    {
        SCOPED_TRACE(text);
        presetFolder().getChildFile("Bad.json").replaceWithText(text);
        // Taken anew for each text, so a load that fails after changing some parameters would be
        // caught.
        const auto before = normalisedValues(processor);
        EXPECT_FALSE(processor.loadUserPreset("Bad"));
        EXPECT_EQ(normalisedValues(processor), before);
    }
}

TEST_F(UserPresets, WrittenFileIsMultiLineJsonWithCrLf)
{
    // In the raw string \n is a JSON escape, so the parsed note holds a real line feed. The writer
    // has to escape it again, or the search for lone line feeds below would find it.
    auto object = juce::JSON::parse(R"({ "_plugin": "Korvane", "rev_mix": 0.25, "note": "a\nb" })");
    const auto target = scratch.get().getChildFile("out.json");
    ASSERT_TRUE(ombry::writeJsonFile(target, object));

    juce::MemoryBlock bytes;
    ASSERT_TRUE(target.loadFileAsData(bytes));
    const auto text = bytes.toString();
    EXPECT_TRUE(text.startsWith("{\r\n"));
    EXPECT_TRUE(text.contains("\"_plugin\": \"Korvane\",\r\n"));
    EXPECT_FALSE(text.replace("\r\n", "").containsChar('\n'));
    EXPECT_FALSE(text.replace("\r\n", "").containsChar('\r'));
    // Parsed objects compare by identity, not by content, so both sides are turned into text
    // first.
    EXPECT_EQ(juce::JSON::toString(juce::JSON::parse(text)), juce::JSON::toString(object));
    // Nothing but the target is left beside it.
    EXPECT_EQ(
        scratch.get().getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
        1);
    // The count above ignores hidden entries; this one includes hidden files, so a leftover
    // temporary file can't escape by being hidden.
    EXPECT_EQ(scratch.get().getNumberOfChildFiles(juce::File::findFiles, "*"), 1);
}

TEST_F(UserPresets, FailedWriteKeepsThePreviousFile)
{
    // The writer does not create a missing parent folder, which is why savePreset creates it
    // first.
    const auto target = scratch.get().getChildFile("gone").getChildFile("out.json");
    EXPECT_FALSE(ombry::writeJsonFile(target, juce::JSON::parse("{}")));
    EXPECT_FALSE(target.exists());

    const auto folderInTheWay = scratch.get().getChildFile("taken.json");
    folderInTheWay.createDirectory();
    EXPECT_FALSE(ombry::writeJsonFile(folderInTheWay, juce::JSON::parse("{}")));
    EXPECT_TRUE(folderInTheWay.isDirectory());
}

TEST_F(UserPresets, ImportingTheSameFileTwiceNumbersTheCopy)
{
    const auto source = writeSource(" Night Vox .json", R"({ "_plugin": "Korvane", "rev_mix": 0.4, "extra": "kept" })");
    // Starts non-empty to show that a successful import clears the message of an earlier failure.
    juce::String error = "stale";
    EXPECT_EQ(processor.importPreset(source, error), "Night Vox");
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(processor.importPreset(source, error), "Night Vox (2)");
    EXPECT_EQ(processor.importPreset(source, error), "Night Vox (3)");

    // The import rewrites the content: the _plugin tag is dropped, while a key that is no
    // parameter survives.
    const auto copy = juce::JSON::parse(presetFolder().getChildFile("Night Vox (2).json"));
    auto* object = copy.getDynamicObject();
    ASSERT_NE(object, nullptr);
    EXPECT_FALSE(object->hasProperty("_plugin"));
    EXPECT_EQ(object->getProperty("extra").toString(), "kept");
    EXPECT_EQ(static_cast<double>(object->getProperty("rev_mix")), 0.4);
    EXPECT_EQ(processor.listUserPresets(), (juce::StringArray{"Night Vox", "Night Vox (2)", "Night Vox (3)"}));
}

TEST_F(UserPresets, ImportNamesAnUnnamedFilePreset)
{
    // The name is only blanks, so trimming leaves nothing and the fallback name is used. The
    // missing _plugin tag is no obstacle, since rev_mix is a known parameter.
    const auto source = writeSource("   .json", R"({ "rev_mix": 0.4 })");
    juce::String error;
    EXPECT_EQ(processor.importPreset(source, error), "Preset");
}

TEST_F(UserPresets, ImportRefusesWhatIsNotAPresetOfThisProduct)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    // A tag must match exactly, including case, and a foreign one is repeated after
    // "otherplugin:". Without a foreign tag, at least one known parameter id is needed, again in
    // exact case: "Rev_Mix" does not count, and the right tag alone is not enough.
    const std::vector<Case> cases{
        {R"({ "_plugin": "Tollet", "rev_mix": 0.4 })", "otherplugin:Tollet"},
        {R"({ "_plugin": "korvane", "rev_mix": 0.4 })", "otherplugin:korvane"},
        {R"({ "gain": 1, "Rev_Mix": 0.2 })", "notpreset"},
        {R"({ "_plugin": "Korvane" })", "notpreset"},
        {"[ 1, 2, 3 ]", "notpreset"},
        {"just text", "notpreset"},
        {"", "notpreset"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const auto source = writeSource("Some.json", c.text);
        juce::String error;
        EXPECT_TRUE(processor.importPreset(source, error).isEmpty());
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(presetFolder().exists());
    }
}

TEST_F(UserPresets, ImportRefusesFilesBuiltToHurtTheParser)
{
    // The second and third texts carry a valid rev_mix, so only the depth of 100,000 arrays or the
    // padding of 2 << 20 = 2,097,152 characters can be the reason for refusal.
    const auto deep = juce::String::repeatedString("[", 100000) + juce::String::repeatedString("]", 100000);
    const auto nested = "{ \"rev_mix\": 0.4, \"x\": " + deep + " }";
    const auto huge = "{ \"rev_mix\": 0.4, \"pad\": \"" + juce::String::repeatedString("x", 2 << 20) + "\" }";
    for (const auto& text : {deep, nested, huge})
    {
        const auto source = writeSource("Hostile.json", text);
        juce::String error;
        EXPECT_TRUE(processor.importPreset(source, error).isEmpty());
        EXPECT_EQ(error, "notpreset");
        EXPECT_FALSE(presetFolder().exists());
    }
}

TEST_F(UserPresets, FileThatIsNotUtf8IsRefused)
{
    // Ends on 0xF0, which announces a four-byte character whose other three bytes are absent; a
    // decoder that trusted it would read past the end.
    const char bytes[] = "{ \"rev_mix\": 0.4, \"x\": \"\xff\xfe\xf0";
    auto source = scratch.get().getChildFile("Broken.json");
    source.replaceWithData(bytes, sizeof(bytes) - 1);
    juce::String error;
    EXPECT_TRUE(processor.importPreset(source, error).isEmpty());
    EXPECT_EQ(error, "notpreset");

    // Placed directly in the preset folder, because loading reads the file without going through
    // the import's checks.
    presetFolder().createDirectory();
    presetFolder().getChildFile("Broken.json").replaceWithData(bytes, sizeof(bytes) - 1);
    EXPECT_FALSE(processor.loadUserPreset("Broken"));
}

TEST_F(UserPresets, ImportOfAMissingFileOrAFolderIsRefused)
{
    juce::String error;
    EXPECT_TRUE(processor.importPreset(scratch.get().getChildFile("nothing.json"), error).isEmpty());
    EXPECT_EQ(error, "notpreset");
    EXPECT_TRUE(processor.importPreset(scratch.get(), error).isEmpty());
    EXPECT_EQ(error, "notpreset");
}

TEST_F(UserPresets, ImportThatCannotWriteSaysSo)
{
    // A plain file where the preset folder's parent should be blocks every write.
    platform::makerFolder().createDirectory();
    presetsRoot().replaceWithText("in the way");
    // A valid preset, so the error can only come from the write and must differ from "notpreset".
    const auto source = writeSource("Fine.json", R"({ "rev_mix": 0.4 })");
    juce::String error;
    EXPECT_TRUE(processor.importPreset(source, error).isEmpty());
    EXPECT_EQ(error, "write");
}
} // namespace
