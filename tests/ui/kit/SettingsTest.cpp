#include "ui/kit/Settings.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
// Every test gets its own per-user folder and a language cache that has not read anything yet.
class SettingsTest : public ::testing::Test
{
protected:
    testenv::ScratchFolder scratch;
    testenv::ScopedEnv configHome{"XDG_CONFIG_HOME", scratch.get().getFullPathName().toRawUTF8()};
    testenv::ScopedEnv lang{"QUARN_LANG", nullptr};
    testenv::ScopedEnv theme{"QUARN_THEME", nullptr};

    void SetUp() override { forgetLanguage(); }

    static void forgetLanguage()
    {
        ombry::cachedFrench = -1;
        ombry::languageCheckTime = 0;
        ombry::settingsWriteTime = 0;
    }

    juce::File settingsFile() const { return scratch.get().getChildFile("Quarn").getChildFile("settings.json"); }

    void writeFileText(const char* text) const
    {
        settingsFile().getParentDirectory().createDirectory();
        settingsFile().replaceWithText(juce::String::fromUTF8(text), false, false, nullptr);
    }

    juce::MemoryBlock fileBytes() const
    {
        juce::MemoryBlock bytes;
        settingsFile().loadFileAsData(bytes);
        return bytes;
    }
};

// nullptr = no such variable / no such file.
struct LanguageCase
{
    const char* env;
    const char* file;
    bool french;
};

struct ThemeCase
{
    const char* env;
    const char* file;
    int theme;
};
} // namespace

TEST_F(SettingsTest, TxtFallsBackToEnglishThenToEmpty)
{
    EXPECT_EQ(ombry::Txt({"Reverb", "R\xc3\xa9verb\xc3\xa9ration"}).get(true),
              juce::String::fromUTF8("R\xc3\xa9verb\xc3\xa9ration"));
    EXPECT_EQ(ombry::Txt({"Reverb", "Reverbe"}).get(false), "Reverb");
    EXPECT_EQ(ombry::Txt({"Reverb", nullptr}).get(true), "Reverb");
    EXPECT_EQ(ombry::Txt({nullptr, "Reverbe"}).get(false), "");
    EXPECT_EQ(ombry::Txt({}).get(true), "");
    EXPECT_EQ(ombry::Txt({}).get(false), "");
}

TEST_F(SettingsTest, LanguageComesFromOverrideOrFile)
{
    const std::vector<LanguageCase> cases = {
        {"fr", nullptr, true},
        {"FR", R"({"lang": "fr"})", false}, // case-sensitive, and the override wins over the file
        {"en", R"({"lang": "fr"})", false},
        {"", R"({"lang": "fr"})", true}, // an empty override falls through to the file
        {nullptr, R"({"lang": "fr"})", true},
        {nullptr, R"({"lang": "FR"})", false},
        {nullptr, R"({"lang": 1})", false},
        {nullptr, R"(["fr"])", false},
        {nullptr, R"({"theme": 2})", false},
        {nullptr, "lang = fr", false},
        {nullptr, "", false},
        {nullptr, nullptr, false},
    };

    for (const auto& c : cases)
    {
        forgetLanguage();
        settingsFile().deleteFile();
        if (c.file != nullptr)
            writeFileText(c.file);
        testenv::ScopedEnv override("QUARN_LANG", c.env);
        EXPECT_EQ(ombry::isFrench(), c.french)
            << "env " << (c.env ? c.env : "(unset)") << ", file " << (c.file ? c.file : "(none)");
    }
}

TEST_F(SettingsTest, ThemeComesFromOverrideOrFileClampedToFive)
{
    const std::vector<ThemeCase> cases = {
        {"7", nullptr, 4},
        {"-2", nullptr, 0},
        {"abc", R"({"theme": 3})", 0},
        {"3x", nullptr, 3},
        {"2", R"({"theme": 4})", 2},
        {"", R"({"theme": 1})", 1},
        {nullptr, R"({"theme": 2.9})", 2},
        {nullptr, R"({"theme": "3"})", 3},
        {nullptr, R"({"theme": 9})", 4},
        {nullptr, R"({"theme": -1})", 0},
        {nullptr, R"({"theme": 1e300})", 4},
        {nullptr, R"({"theme": 4294967296})", 4}, // a 64-bit integer clamps rather than wraps to 0
        {nullptr, R"({"theme": -4294967295})", 0},
        {nullptr, R"({"lang": "fr"})", 0},
        {nullptr, "[3]", 0},
        {nullptr, "{not json", 0},
        {nullptr, nullptr, 0},
    };

    for (const auto& c : cases)
    {
        settingsFile().deleteFile();
        if (c.file != nullptr)
            writeFileText(c.file);
        testenv::ScopedEnv override("QUARN_THEME", c.env);
        EXPECT_EQ(ombry::themeIndex(), c.theme)
            << "env " << (c.env ? c.env : "(unset)") << ", file " << (c.file ? c.file : "(none)");
    }
}

TEST_F(SettingsTest, WriteKeepsOtherKeysInOrderAndEndsLinesWithCrLf)
{
    writeFileText("{\"lang\": \"fr\", \"other\": true}");
    ombry::writeSetting("theme", 2);

    const juce::String expected = "{\r\n  \"lang\": \"fr\",\r\n  \"other\": true,\r\n  \"theme\": 2\r\n}";
    EXPECT_EQ(fileBytes(), juce::MemoryBlock(expected.toRawUTF8(), expected.getNumBytesAsUTF8()));

    ombry::writeSetting("lang", "en");
    const juce::String relabelled = "{\r\n  \"lang\": \"en\",\r\n  \"other\": true,\r\n  \"theme\": 2\r\n}";
    EXPECT_EQ(fileBytes(), juce::MemoryBlock(relabelled.toRawUTF8(), relabelled.getNumBytesAsUTF8()));
}

TEST_F(SettingsTest, WriteReplacesAFileThatIsNotAnObject)
{
    for (const char* text : {"this is not json", "[1, 2]", ""})
    {
        writeFileText(text);
        ombry::writeSetting("theme", 3);
        const juce::String expected = "{\r\n  \"theme\": 3\r\n}";
        EXPECT_EQ(fileBytes(), juce::MemoryBlock(expected.toRawUTF8(), expected.getNumBytesAsUTF8())) << text;
    }
}

TEST_F(SettingsTest, DeeplyNestedFileReadsAsEnglishAndThemeZeroAndIsReplacedOnWrite)
{
    // Nested far deeper than any settings file is, as a damaged or planted file could be: the
    // readers must refuse it rather than recurse until the stack runs out.
    const int depth = 200000;
    const auto text = R"({"lang": "fr", "theme": 3, "x": )" + std::string(depth, '[') + std::string(depth, ']') + "}";
    settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE(settingsFile().replaceWithData(text.data(), text.size()));

    EXPECT_FALSE(ombry::isFrench());
    EXPECT_EQ(ombry::themeIndex(), 0);

    ombry::writeSetting("theme", 2);
    const juce::String expected = "{\r\n  \"theme\": 2\r\n}";
    EXPECT_EQ(fileBytes(), juce::MemoryBlock(expected.toRawUTF8(), expected.getNumBytesAsUTF8()));
}

TEST_F(SettingsTest, WriteCreatesTheMissingFolder)
{
    ASSERT_FALSE(settingsFile().getParentDirectory().exists());
    ombry::writeSetting("lang", "fr");
    EXPECT_TRUE(ombry::isFrench());
    EXPECT_EQ(ombry::themeIndex(), 0);
}

TEST_F(SettingsTest, LanguageIsParsedAgainOnlyWhenTheWriteTimeMoves)
{
    writeFileText(R"({"lang": "fr"})");
    ASSERT_TRUE(ombry::isFrench());

    // Our own write records its write time: a stale cached answer survives the next look.
    ombry::writeSetting("theme", 1);
    ombry::cachedFrench = 0;
    ombry::languageCheckTime = juce::Time::getMillisecondCounter() - 1000;
    EXPECT_FALSE(ombry::isFrench());

    // Another process changes the language, but the write time stays the one last seen: nothing
    // is parsed. (File times are set in whole seconds, which every file system keeps.)
    const juce::int64 seenTime = 1700000000000;
    writeFileText(R"({"lang": "fr"})");
    settingsFile().setLastModificationTime(juce::Time(seenTime));
    ombry::settingsWriteTime = seenTime;
    ombry::languageCheckTime = juce::Time::getMillisecondCounter() - 1000;
    EXPECT_FALSE(ombry::isFrench());

    // Within 250 ms of the last look the file is not examined at all.
    settingsFile().setLastModificationTime(juce::Time(seenTime + 5000));
    ombry::languageCheckTime = juce::Time::getMillisecondCounter();
    EXPECT_FALSE(ombry::isFrench());

    // Once 250 ms have passed, the moved write time makes it read the file again.
    ombry::languageCheckTime = juce::Time::getMillisecondCounter() - 250;
    EXPECT_TRUE(ombry::isFrench());
    EXPECT_EQ(ombry::cachedFrench.load(), 1);
}
