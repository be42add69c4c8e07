/*
 * Follows a stored voice pitch from file to parameter: reading it with a fallback, writing it,
 * naming its note, taking the median of a scan and using it as the processor's default. The reader
 * turns to the older file only when no file stands at the current path; a current file it can't
 * use gives the caller's fallback, not the older pitch. The file tests share two fixed paths, so
 * they depend on both being cleared. A processor picks up the profile when it is constructed, so
 * the file has to be written first.
 */
#include "processor/VoiceProfile.h"
#include "platform/Platform.h"
#include "processor/KorvaneProcessor.h"
#include "processor/VoiceFeed.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <regex>

namespace
{
// Profiles are removed before and after each test, so none leaks into another.
class VoiceProfileTest : public ::testing::Test
{
protected:
    void SetUp() override { removeProfiles(); }
    void TearDown() override { removeProfiles(); }

    static void removeProfiles()
    {
        // Recursive because a case below puts a folder where the profile file belongs.
        voiceProfileFile().deleteRecursively();
        olderVoiceProfileFile().deleteRecursively();
    }

    // Written byte for byte, so that a test can leave bytes that are not UTF-8 in a profile.
    static void writeFile(const juce::File& file, const char* bytes)
    {
        file.getParentDirectory().createDirectory();
        // The length stops at the first zero byte, so content with embedded zeros can't be written
        // this way.
        file.replaceWithData(bytes, std::strlen(bytes));
    }
};

// Gives the content with its line endings untouched; a file that can't be read gives an empty
// string.
std::string fileBytes(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    return bytes.toString().toStdString();
}
} // namespace

TEST_F(VoiceProfileTest, ReaderTakesThePitchOnlyFromAValidProfile)
{
    struct Case
    {
        const char* profile; // nullptr: no file; "<dir>": a folder in its place
        const char* older;
        float expected;
    };
    // The range is open at both ends: 50 and 1000 are refused, 50.5 and 999.9 pass. As numbers,
    // "loud" becomes 0 and true becomes 1, so both fall below the range, while "440" converts and
    // passes.
    const std::vector<Case> cases{
        {nullptr, nullptr, 196.6f},
        {R"({"voix_hz": 440.0})", nullptr, 440.0f},
        {R"({"voix_hz": 1000})", nullptr, 196.6f},
        {R"({"voix_hz": 999.9})", nullptr, 999.9f},
        {R"({"voix_hz": 50})", nullptr, 196.6f},
        {R"({"voix_hz": 50.5, "unknown": 1})", nullptr, 50.5f},
        {R"({"note": "La4"})", nullptr, 196.6f},
        {"[440]", nullptr, 196.6f},
        {"not json", R"({"voix_hz": 300})", 196.6f},
        {nullptr, R"({"voix_hz": 300})", 300.0f},
        {"<dir>", R"({"voix_hz": 300})", 300.0f},
        {R"({"voix_hz": 220})", R"({"voix_hz": 300})", 220.0f},
        // The value is read as a number whatever JSON type holds it; the range decides.
        {R"({"voix_hz": "440"})", nullptr, 440.0f},
        {R"({"voix_hz": "loud"})", nullptr, 196.6f},
        {R"({"voix_hz": true})", nullptr, 196.6f},
    };
    for (const auto& c : cases)
    {
        // SetUp runs once for the whole table, so each case has to clear what the one before it
        // left.
        voiceProfileFile().deleteRecursively();
        olderVoiceProfileFile().deleteRecursively();
        if (c.profile != nullptr && juce::String(c.profile) == "<dir>")
            voiceProfileFile().createDirectory();
        else if (c.profile != nullptr)
            writeFile(voiceProfileFile(), c.profile);
        if (c.older != nullptr)
            writeFile(olderVoiceProfileFile(), c.older);

        // No case stores 196.6, so that result can only be the fallback.
        EXPECT_FLOAT_EQ(loadVoiceHz(196.6f), c.expected)
            << "profile " << (c.profile ? c.profile : "none") << ", older " << (c.older ? c.older : "none");
    }
}

TEST_F(VoiceProfileTest, HostileProfileGivesTheDefault)
{
    // Nested far deeper than any profile is, as a damaged or planted file could be: the reader
    // must refuse it rather than recurse until the stack runs out.
    const int depth = 200000;
    // The valid pitch comes before the nesting, so getting the default shows that the whole file
    // was refused, not read up to the damage.
    const std::string text = "{\"voix_hz\": 440, \"x\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
    writeFile(voiceProfileFile(), text.c_str());
    EXPECT_FLOAT_EQ(loadVoiceHz(196.6f), 196.6f);
}

TEST_F(VoiceProfileTest, FilesLiveInTheMakersFolders)
{
    EXPECT_EQ(voiceProfileFile(), platform::appDataFolder().getChildFile("Quarn").getChildFile("voice_profile.json"));
    EXPECT_EQ(olderVoiceProfileFile(),
              platform::appDataFolder().getChildFile("Ombry").getChildFile("profil_voix.json"));
    EXPECT_TRUE(voiceProfileFile().isAChildOf(testenv::isolatedHome())) << "never the real user's folder";
}

TEST_F(VoiceProfileTest, WrittenProfileIsMultiLineJsonWithCrLf)
{
    // An older profile with another pitch, there so that the load at the end can show which file
    // wins.
    writeFile(olderVoiceProfileFile(), R"({"voix_hz": 300})");
    writeVoiceProfile(196.6f, 40);

    const auto text = fileBytes(voiceProfileFile());
    EXPECT_NE(text.find("\r\n"), std::string::npos);
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n')
        {
            // The index test comes first, so a line feed at position 0 fails cleanly instead of
            // reading before the string.
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
        }
    }

    // Searched with their quotes and in this order; each must appear no earlier than the one
    // before it, which fixes the order of the properties in the file.
    const auto keys = std::vector<std::string>{"\"voix_hz\"", "\"note\"", "\"trames_voisees\"", "\"date\""};
    size_t previous = 0;
    for (const auto& key : keys)
    {
        const auto at = text.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GE(at, previous) << key << " out of order";
        previous = at;
    }

    auto parsed = juce::JSON::parse(juce::String(text));
    // The pitch passes through a float, whose nearest value to 196.6 is off by less than 1e-5,
    // hence the tolerance.
    EXPECT_NEAR(static_cast<double>(parsed["voix_hz"]), 196.6, 1e-4);
    EXPECT_EQ(parsed["note"].toString(), "Sol3 +5c");
    EXPECT_EQ(static_cast<int>(parsed["trames_voisees"]), 40);
    // Date and time with milliseconds, then Z or an offset with a colon; regex_match requires the
    // whole string to fit.
    const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))");
    EXPECT_TRUE(std::regex_match(parsed["date"].toString().toStdString(), iso)) << parsed["date"].toString();

    // The fallback of 100 is in neither file, so the result tells all three sources apart: 196.6
    // new, 300 older, 100 none.
    EXPECT_FLOAT_EQ(loadVoiceHz(100.0f), 196.6f) << "the new profile wins over the older one";
    EXPECT_TRUE(
        voiceProfileFile().getParentDirectory().findChildFiles(juce::File::findFiles, false, "*temp*").isEmpty())
        << "no temporary file is left behind";
}

TEST_F(VoiceProfileTest, TypedPitchIsWrittenWithNoVoicedFrames)
{
    writeVoiceProfile(440.0f, 0);
    auto parsed = juce::JSON::parse(voiceProfileFile());
    EXPECT_EQ(static_cast<int>(parsed["trames_voisees"]), 0);
    EXPECT_EQ(parsed["note"].toString(), "La4");
    writeVoiceProfile(220.0f, 0);
    EXPECT_FLOAT_EQ(loadVoiceHz(100.0f), 220.0f) << "an existing profile is replaced";
}

TEST(VoiceProfile, NoteNames)
{
    // Names count from La4 = 440 Hz, and cents appear only when they don't round to zero. 60 Hz
    // lies about 49 cents below Si1 (61.74 Hz), hence "Si1 -49c". Zero, negative and NaN pitches
    // have no logarithm to place them on the scale and give "-".
    const std::vector<std::pair<float, const char*>> cases{
        {261.63f, "Do4"},    {440.0f, "La4"},   {196.6f, "Sol3 +5c"}, {196.0f, "Sol3"},
        {60.0f, "Si1 -49c"}, {466.16f, "La#4"}, {880.0f, "La5"},      {27.5f, "La0"},
        {8.1758f, "Do-1"},   {0.0f, "-"},       {-440.0f, "-"},       {std::nanf(""), "-"},
    };
    for (const auto& [hz, name] : cases)
        EXPECT_EQ(noteNameForHz(hz), name) << hz;
}

// Fewer than 25 values give 0, as 24 and 25 show. With 26 values the sorted index is 13, which
// holds 14: the upper of the two middle values, not their mean of 13.5.
TEST(VoiceProfile, MedianOfTheScanEndsTheFeed)
{
    struct Case
    {
        int count;
        float expected;
    };
    // Values 1..n shuffled: the median is the value at n / 2 once sorted, so n + 1 halved up.
    const std::vector<Case> cases{{0, 0.0f}, {24, 0.0f}, {25, 13.0f}, {26, 14.0f}, {101, 51.0f}};
    // A fixed seed, so a failure can be repeated with the same order.
    std::mt19937 shuffler(7);
    for (const auto& c : cases)
    {
        ombry::VoiceFeed feed;
        // Switched on first, so that finding it off shows that medianPitch ended the feed, even
        // for a list too short to give a pitch.
        feed.enabled = true;
        for (int i = 1; i <= c.count; ++i)
            feed.pitchList.push_back(static_cast<float>(i));
        std::shuffle(feed.pitchList.begin(), feed.pitchList.end(), shuffler);
        // Vector comparison includes order, so sorting the list in place would fail the check
        // below.
        const auto before = feed.pitchList;

        EXPECT_EQ(medianPitch(feed), c.expected) << c.count << " values";
        EXPECT_FALSE(feed.enabled.load());
        EXPECT_EQ(feed.pitchList, before) << "the list itself is left alone";
    }
}

TEST_F(VoiceProfileTest, ProfileGivesTheDefaultOfVoicePitch)
{
    {
        KorvaneProcessor processor;
        EXPECT_FLOAT_EQ(processor.paramValue("voix_hz"), 196.6f);
    }
    // 999.9 is within what the reader accepts but above the parameter's maximum of 800, so the
    // default is clamped a second time.
    writeFile(voiceProfileFile(), R"({"voix_hz": 999.9})");
    KorvaneProcessor processor;
    EXPECT_FLOAT_EQ(processor.paramValue("voix_hz"), 800.0f);
}

TEST_F(VoiceProfileTest, SetVoicePitchClampsToTheParameterRange)
{
    KorvaneProcessor processor;
    // The parameter runs from 60 to 800: 1000 and 30 land on the ends. The order matters, since
    // the check after the loop starts from the last pitch set here.
    const std::vector<std::pair<double, float>> cases{{220.0, 220.0f}, {1000.0, 800.0f}, {30.0, 60.0f}, {60.0, 60.0f}};
    for (const auto& [hz, expected] : cases)
    {
        processor.setVoicePitch(hz);
        EXPECT_NEAR(processor.paramValue("voix_hz"), expected, 0.01f) << hz;
    }
    processor.setVoicePitch(std::nan(""));
    EXPECT_NEAR(processor.paramValue("voix_hz"), 60.0f, 0.01f) << "a pitch that is not a number changes nothing";
}
