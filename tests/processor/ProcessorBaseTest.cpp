// The maker's processor base in-process: names, track properties, instance ids and layouts.

#include "processor/KorvaneProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace
{
using juce::AudioChannelSet;

juce::String repeated(const juce::String& piece, int times)
{
    juce::String result;
    for (int i = 0; i < times; ++i)
        result << piece;
    return result;
}

// The display name is raw UTF-8 bytes and is decoded as such; building a juce::String from the
// pointer directly would misread an é.
juce::String displayNameOf(const KorvaneProcessor& processor)
{
    return juce::String::fromUTF8(processor.getDisplayName());
}

void sendTrackName(KorvaneProcessor& processor, const juce::String& name)
{
    juce::AudioProcessor::TrackProperties properties;
    properties.name = name;
    processor.updateTrackProperties(properties);
}
} // namespace

TEST(StripMakerPrefix, RemovesOnlyALeadingMakerWordAndOneSpace)
{
    struct Case
    {
        const char* name;
        const char* stripped;
    };
    // The match is exact in case and position and needs the space after the word: "Quarn" alone
    // stays, "Quarn " becomes empty. One word and one space go at most, so a second space or a
    // second Quarn is left in place.
    const Case cases[] = {
        {"Quarn Korvane", "Korvane"},
        {"Korvane", "Korvane"},
        {"QuarnKorvane", "QuarnKorvane"},
        {"Quarn", "Quarn"},
        {"", ""},
        {"Quarn ", ""},
        {"Quarn  Korvane", " Korvane"},
        {"Quarn Quarn Tollet", "Quarn Tollet"},
        {"quarn Korvane", "quarn Korvane"},
        {" Quarn Korvane", " Quarn Korvane"},
        {"Korvane Quarn ", "Korvane Quarn "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ombry::stripMakerPrefix(c.name), c.stripped) << "\"" << c.name << "\"";
}

TEST(TrackProperties, NameTheInstanceAfterTheTrack)
{
    // U+00B7 with a space on each side. It joins the link label, while the display name uses a
    // slash, so the two need separate expectations.
    const juce::String middleDot = juce::String::fromUTF8(" \xc2\xb7 ");
    struct Case
    {
        juce::String track, displayName, linkLabel;
    };
    // The second row shows that the maker word is kept when it is part of a track name.
    const Case cases[] = {
        {"Lead Vox", "Lead Vox / Korvane", "Lead Vox" + middleDot + "Korvane"},
        {"Quarn Choir", "Quarn Choir / Korvane", "Quarn Choir" + middleDot + "Korvane"},
        {juce::String::fromUTF8("Voix \xc3\xa9"), juce::String::fromUTF8("Voix \xc3\xa9 / Korvane"),
         juce::String::fromUTF8("Voix \xc3\xa9") + middleDot + "Korvane"},
    };
    for (const auto& c : cases)
    {
        KorvaneProcessor processor;
        sendTrackName(processor, c.track);
        EXPECT_EQ(displayNameOf(processor), c.displayName);
        EXPECT_EQ(processor.getLinkLabel(), c.linkLabel);
    }
}

TEST(TrackProperties, EmptyNameChangesNothing)
{
    KorvaneProcessor processor;
    // On an unnamed instance an empty name leaves the bare product name and no link label; after a
    // real name, the second half of the test expects that name to stay rather than be cleared.
    sendTrackName(processor, {});
    EXPECT_EQ(displayNameOf(processor), "Korvane");
    EXPECT_EQ(processor.getLinkLabel(), "");

    sendTrackName(processor, "Backing");
    sendTrackName(processor, {});
    EXPECT_EQ(displayNameOf(processor), "Backing / Korvane");
    EXPECT_EQ(processor.getLinkLabel(), juce::String::fromUTF8("Backing \xc2\xb7 Korvane"));
}

TEST(TrackProperties, LongNamesAreCutToFortySevenBytesOnACharacterBoundary)
{
    struct Case
    {
        const char* what;
        juce::String track;
        size_t expectedBytes;
        juce::String expectedName;
    };
    const juce::String ascii60 = repeated("abcdefghij", 6);
    const juce::String eAcute = juce::String::fromUTF8("\xc3\xa9");       // 2 bytes
    const juce::String euro = juce::String::fromUTF8("\xe2\x82\xac");     // 3 bytes
    const juce::String clef = juce::String::fromUTF8("\xf0\x9d\x84\x9e"); // 4 bytes
    // The limit covers the joined name, suffix included, and a character that would straddle it is
    // dropped whole. Thirty two-byte characters take 60 bytes; byte 47 falls inside the 24th, so
    // 23 remain, 46 bytes. Three-byte characters stop at 15 · 3 = 45 and four-byte ones at 11 · 4
    // = 44. In the last row 37 letters plus the 10 bytes of " / Korvane" just fit.
    const Case cases[] = {
        {"60 ASCII characters", ascii60, 47, ascii60.substring(0, 47)},
        {"two-byte characters", repeated(eAcute, 30), 46, repeated(eAcute, 23)},
        {"three-byte characters", repeated(euro, 20), 45, repeated(euro, 15)},
        {"four-byte characters", repeated(clef, 15), 44, repeated(clef, 11)},
        {"one ASCII then two-byte", "x" + repeated(eAcute, 30), 47, "x" + repeated(eAcute, 23)},
        {"exactly 47 bytes", repeated("n", 37), 47, repeated("n", 37) + " / Korvane"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        KorvaneProcessor processor;
        sendTrackName(processor, c.track);
        // strlen counts bytes, which is what the limit is in; a juce::String length would count
        // characters.
        EXPECT_EQ(std::strlen(processor.getDisplayName()), c.expectedBytes);
        EXPECT_EQ(displayNameOf(processor), c.expectedName);
        // The 48 allows for the 47 bytes and the terminating zero.
        EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(processor.getDisplayName(), 48));
    }
}

TEST(InstanceIds, AreOddNonZeroDistinctAndPositive)
{
    std::set<std::uint64_t> seen;
    constexpr int draws = 10000;
    for (int i = 0; i < draws; ++i)
    {
        const auto id = ombry::makeInstanceId();
        ASSERT_NE(id, 0u);
        // The low bit is set, which by itself rules out zero, and the top bit is clear, so the id
        // stays positive when held in a signed 64-bit integer.
        ASSERT_EQ(id & 1u, 1u);
        ASSERT_EQ(id >> 63, 0u);
        seen.insert(id);
    }
    // The set drops repeats, so its size equals the number of draws only if all ids differ.
    EXPECT_EQ(seen.size(), static_cast<size_t>(draws));

    KorvaneProcessor first, second;
    EXPECT_NE(first.getInstanceId(), second.getInstanceId());
    for (const auto* processor : {&first, &second})
    {
        EXPECT_EQ(processor->getInstanceId() & 1u, 1u);
        EXPECT_EQ(processor->getInstanceId() >> 63, 0u);
    }
}

TEST(ProcessorBaseLayouts, AcceptOnlyStereoOutWithStereoOrMonoIn)
{
    const auto stereo = AudioChannelSet::stereo();
    const auto mono = AudioChannelSet::mono();
    const auto off = AudioChannelSet::disabled();
    const auto surround = AudioChannelSet::create5point1();

    struct Case
    {
        const char* what;
        juce::Array<AudioChannelSet> inputs, outputs;
        bool accepted;
    };
    // The main input may be mono or stereo, and the side-chain may also be disabled or absent; the
    // output must be stereo. Each refused row departs from an accepted one in a single bus.
    const Case cases[] = {
        {"stereo in, stereo out", {stereo, off}, {stereo}, true},
        {"mono in, stereo out", {mono, off}, {stereo}, true},
        {"stereo side-chain", {stereo, stereo}, {stereo}, true},
        {"mono side-chain", {stereo, mono}, {stereo}, true},
        {"only a main input", {mono}, {stereo}, true},
        {"a third input is not examined", {stereo, off, surround}, {stereo}, true},
        {"mono out", {stereo, off}, {mono}, false},
        {"disabled out", {stereo, off}, {off}, false},
        {"no output bus", {stereo, off}, {}, false},
        {"surround out", {stereo, off}, {surround}, false},
        {"disabled main in", {off, off}, {stereo}, false},
        {"no input bus", {}, {stereo}, false},
        {"surround main in", {surround, off}, {stereo}, false},
        {"surround side-chain", {stereo, surround}, {stereo}, false},
    };

    KorvaneProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = c.inputs;
        layout.outputBuses = c.outputs;
        EXPECT_EQ(processor.isBusesLayoutSupported(layout), c.accepted) << c.what;
    }
}

TEST(ProcessorBaseAnswers, NameProgramTailAndMidi)
{
    KorvaneProcessor processor;
    EXPECT_EQ(processor.getName(), "Korvane");
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), "Quarn");
    EXPECT_DOUBLE_EQ(processor.getTailLengthSeconds(), 10.0);
    // The qualified name skips virtual dispatch and reads the base's own 4 s, which the product
    // overrides with 10 s.
    EXPECT_DOUBLE_EQ(processor.ombry::ProcessorBase::getTailLengthSeconds(), 4.0);
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_EQ(processor.getBypassParameter(), processor.getParameterState()->getParameter("bypass"));

    // Stops if a bus is missing, as the lines below dereference what getBus returns.
    ASSERT_EQ(processor.getBusCount(true), 2);
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Entree");
    EXPECT_EQ(processor.getBus(true, 1)->getName(), "Sidechain");
    EXPECT_FALSE(processor.getBus(true, 1)->isEnabled());
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Sortie");
}
