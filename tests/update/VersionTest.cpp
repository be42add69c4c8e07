/*
 * Checks the comparison of dotted version strings and the test for what counts as a plain version.
 * Each row of the table gives a candidate, the current version and whether the candidate is newer,
 * so equal and unusable candidates both expect false. The second test covers the permitted
 * characters and the length limit.
 */
#include "update/Version.h"

#include <gtest/gtest.h>

namespace
{
struct VersionCase
{
    const char* candidate;
    const char* current;
    bool newer;
};

TEST(UpdateVersion, NewerVersionComparesPartsAsWholeNumbers)
{
    // Parts are compared from the left as numbers: "1.10.0" beats "1.9.0" because 10 is greater
    // than 9, though as text it would sort lower. An empty part counts as 0, so "1..1" equals
    // "1.0.1". In the large rows, 4294967296 is 2 to the power 32 and would wrap to 0 in 32 bits,
    // losing to 4294967295.
    const std::vector<VersionCase> cases{
        // equal
        {"1.1.0", "1.1.0", false},
        {"1.1", "1.1.0", false}, // a missing part counts as 0
        {"1.1.0.0", "1.1.0", false},
        // longer and shorter
        {"1.1.0.1", "1.1.0", true},
        {"1.2", "1.1.0", true},
        {"1", "1.1.0", false},
        {"2", "1.1.0", true},
        // numbers, not text
        {"1.10.0", "1.1.0", true},
        {"1.10.0", "1.9.0", true},
        {"1.9.0", "1.10.0", false},
        {"1.0.9", "1.1.0", false},
        // leading zeros and empty parts
        {"01.01.00", "1.1.0", false},
        {"1.01.1", "1.1.0", true},
        {"1..1", "1.0.1", false},
        {"1.1.", "1.1.0", false},
        {".2", "0.1", true},
        // garbage is never newer
        {"", "1.1.0", false},
        {"1.2-beta", "1.1.0", false},
        {"v2.0", "1.1.0", false},
        {"2.0 ", "1.1.0", false},
        {"-2", "1.1.0", false},
        {"123456789012345678901234567890123", "1.1.0", false}, // longer than any real version
        // huge numbers compare exactly, without overflow
        {"99999999999999999999999", "1.1.0", true},
        {"1.18446744073709551617", "1.18446744073709551616", true},
        {"1.18446744073709551616", "1.18446744073709551617", false},
        {"4294967296", "4294967295", true},
        {"0.0.00000000000000000000001", "0.0.1", false},
    };

    for (const auto& c : cases)
        EXPECT_EQ(quarn::update::isNewerVersion(c.candidate, c.current), c.newer)
            << "candidate \"" << c.candidate << "\" against \"" << c.current << "\"";
}

TEST(UpdateVersion, PlainVersionIsShortDigitsAndDots)
{
    EXPECT_TRUE(quarn::update::isPlainVersion("1.2.3"));
    // Plain refers to characters and length only, so an empty part between two dots is allowed.
    EXPECT_TRUE(quarn::update::isPlainVersion("1..2"));
    EXPECT_FALSE(quarn::update::isPlainVersion(""));
    EXPECT_FALSE(quarn::update::isPlainVersion("1.2b"));
    // The limit is inclusive: one digit over it is refused, and exactly the limit passes.
    EXPECT_FALSE(quarn::update::isPlainVersion(juce::String::repeatedString("1", quarn::update::maxVersionLength + 1)));
    EXPECT_TRUE(quarn::update::isPlainVersion(juce::String::repeatedString("1", quarn::update::maxVersionLength)));
}
} // namespace
