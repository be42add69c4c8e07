// The POSIX side of the OS layer: folders, environment values, file times and the wall clock.

#include "platform/Platform.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

// A relative, empty or unset XDG_CONFIG_HOME falls back to .config under HOME, so the result never
// depends on the working directory.
TEST(PlatformFolders, AppDataHonoursOnlyAnAbsoluteConfigHome)
{
    testenv::ScratchFolder scratch;
    const auto home = scratch.get().getChildFile("home");
    const auto config = scratch.get().getChildFile("config");
    testenv::ScopedEnv homeEnv("HOME", home.getFullPathName().toRawUTF8());

    struct Case
    {
        const char* what;
        const char* value; // nullptr: unset
        juce::File expected;
    };
    // The first case keeps a pointer into this string, so it has to outlive the table.
    const auto configPath = config.getFullPathName().toStdString();
    const Case cases[] = {
        {"absolute", configPath.c_str(), config},
        {"relative", "relative/config", home.getChildFile(".config")},
        {"empty", "", home.getChildFile(".config")},
        {"unset", nullptr, home.getChildFile(".config")},
    };
    for (const auto& c : cases)
    {
        // Made anew in each pass, so a case's value applies only to the two checks below it.
        testenv::ScopedEnv configEnv("XDG_CONFIG_HOME", c.value);
        EXPECT_EQ(platform::appDataFolder(), c.expected) << c.what;
        EXPECT_EQ(platform::makerFolder(), c.expected.getChildFile("Quarn")) << c.what;
    }
}

TEST(PlatformEnvironment, EmptyCountsAsUnset)
{
    const char* name = "KORVANE_PLATFORM_TEST_VALUE";
    struct Case
    {
        const char* value; // nullptr: unset
        juce::String expected;
    };
    // Unset and empty must give the same empty string. The last case holds bytes beyond ASCII,
    // which have to be read as UTF-8.
    const Case cases[] = {
        {nullptr, ""},
        {"", ""},
        {"fr", "fr"},
        {"\xc3\xa9t\xc3\xa9", juce::String::fromUTF8("\xc3\xa9t\xc3\xa9")},
    };
    for (const auto& c : cases)
    {
        testenv::ScopedEnv variable(name, c.value);
        EXPECT_EQ(platform::envOrEmpty(name), c.expected) << (c.value != nullptr ? c.value : "(unset)");
    }
}

TEST(PlatformFiles, ExistenceTellsFilesFromFolders)
{
    testenv::ScratchFolder scratch;
    const auto file = scratch.get().getChildFile("settings.json");
    const auto missing = scratch.get().getChildFile("missing");
    ASSERT_TRUE(file.replaceWithText("{}"));

    EXPECT_TRUE(platform::isExistingFile(file));
    EXPECT_TRUE(platform::pathExists(file));
    // A folder exists as a path but is not a file, which is the one case where the two functions
    // disagree.
    EXPECT_FALSE(platform::isExistingFile(scratch.get()));
    EXPECT_TRUE(platform::pathExists(scratch.get()));
    EXPECT_FALSE(platform::isExistingFile(missing));
    EXPECT_FALSE(platform::pathExists(missing));
    // A missing file reports 0, so the next test can take a time above 0 as proof that a real one
    // was read.
    EXPECT_EQ(platform::fileWriteTimeMs(missing), 0);
}

TEST(PlatformFiles, WriteTimeKeepsMilliseconds)
{
    testenv::ScratchFolder scratch;
    const auto file = scratch.get().getChildFile("voice_profile.json");
    ASSERT_TRUE(file.replaceWithText("{}"));

    // JUCE only sets whole seconds, so the times are moved with the standard library, by
    // fractions of a second from the file's own time: a write time that only knew whole seconds
    // could only move in steps of 1000 ms.
    const std::filesystem::path path(file.getFullPathName().toStdString());
    // The same moment is read through both clocks. Only differences are compared later, so the
    // clocks need not count from the same starting point.
    const auto original = std::filesystem::last_write_time(path);
    const auto originalMs = platform::fileWriteTimeMs(file);
    ASSERT_GT(originalMs, 0);
    // 999 and 1001 lie on either side of a full second, where rounding to seconds or losing the
    // carry would show.
    for (const int offsetMs : {123, 456, 999, 1001})
    {
        // Each offset is added to the original time, not to the previous one, so the steps do not
        // build up.
        std::filesystem::last_write_time(path, original + std::chrono::milliseconds(offsetMs));
        EXPECT_EQ(platform::fileWriteTimeMs(file) - originalMs, offsetMs);
    }
}

TEST(PlatformClocks, WallClockAgreesWithJuceAndTheHighResolutionClockMovesOn)
{
    const auto juceNow = juce::Time::currentTimeMillis();
    EXPECT_LT(std::llabs(platform::wallClockMs() - juceNow), 1000);
    EXPECT_LT(std::llabs(platform::coarseWallClockMs() - juceNow), 1000);

    const double first = platform::highResolutionMs();
    const double second = platform::highResolutionMs();
    EXPECT_GT(first, 0.0);
    EXPECT_GE(second, first);
}
