// The console host's arguments.

#include "CommandLine.h"

#include <gtest/gtest.h>

namespace
{
using korvanehost::Options;

const juce::File defaultPlugin{"/built/Korvane.vst3"};
// Stands in for the working directory: relative file names in the tests must resolve against it.
const juce::File here{"/work/here"};

// Splits a line roughly as a shell would and hands the words to the real parser, with fixed
// folders so that results don't depend on the machine.
bool parse(const juce::String& line, Options& options, juce::String& error)
{
    juce::StringArray arguments;
    // Text in double quotes stays one token but keeps its quotes, so they are stripped below:
    // "dly_time=1/8 dotted" arrives as a single argument with its space.
    arguments.addTokens(line, " ", "\"");
    arguments.removeEmptyStrings();
    arguments.trim();
    for (auto& argument : arguments)
        argument = argument.unquoted();
    return korvanehost::parseCommandLine(arguments, defaultPlugin, here, options, error);
}
} // namespace

TEST(HostCommandLine, BadArgumentsAreRefusedWithAMessage)
{
    // Covers a missing or doubled mode, missing values, too many files, an output that would
    // overwrite its input, options that don't fit the mode, numbers that are malformed or out of
    // range, and an unknown option.
    const char* refused[] = {
        "",
        "--info --render out.wav",
        "--render",
        "--render a.wav b.wav c.wav",
        "--render same.wav same.wav",
        "--info out.wav",
        "--info --set rev_mix=1",
        "--render out.wav --rate",
        "--render out.wav --rate fast",
        "--render out.wav --rate 100",
        "--render out.wav --block 0",
        "--render out.wav --block 1.5",
        "--render out.wav --tempo -3",
        "--render out.wav --set rev_mix",
        "--render out.wav --set =1",
        "--render out.wav --set rev_mix=",
        "--render out.wav --loud",
    };
    for (const auto* line : refused)
    {
        // Fresh for each line, so a message left by an earlier refusal can't satisfy the check
        // below.
        Options options;
        juce::String error;
        EXPECT_FALSE(parse(line, options, error)) << "\"" << line << "\"";
        EXPECT_TRUE(error.isNotEmpty()) << "\"" << line << "\"";
    }
}

TEST(HostCommandLine, RenderTakesFilesSettingsAndTransport)
{
    Options options;
    juce::String error;
    // With two files the first is the input and the second the output; the quoted setting shows
    // that a value may contain a space.
    ASSERT_TRUE(parse("--plugin /x/K.vst3 --render in.wav out.wav --rate 44100 --block 256 --tempo 96 --float "
                      "--set rev_time=2.5 --set \"dly_time=1/8 dotted\"",
                      options, error))
        << error;
    EXPECT_EQ(options.mode, Options::Mode::render);
    EXPECT_EQ(options.plugin, juce::File("/x/K.vst3"));
    EXPECT_EQ(options.input, here.getChildFile("in.wav"));
    EXPECT_EQ(options.output, here.getChildFile("out.wav"));
    EXPECT_EQ(options.sampleRate, 44100.0);
    EXPECT_TRUE(options.sampleRateGiven);
    EXPECT_EQ(options.blockSize, 256);
    EXPECT_EQ(options.tempo, 96.0);
    EXPECT_TRUE(options.floatOutput);
    // Must stop the test on a wrong count, since the lines below index both entries.
    ASSERT_EQ(options.settings.size(), 2u);
    EXPECT_EQ(options.settings[0].first, "rev_time");
    // Values stay text at this stage: "2.5" is not turned into a number, just as "1/8 dotted"
    // could not be.
    EXPECT_EQ(options.settings[0].second, "2.5");
    EXPECT_EQ(options.settings[1].second, "1/8 dotted");

    // Reuses the options filled above on purpose: the parser has to reset them, or the old plugin
    // path, input and rate flag would show through. A single file is the output, leaving the input
    // empty.
    ASSERT_TRUE(parse("--render demo.wav", options, error)) << error;
    EXPECT_EQ(options.plugin, defaultPlugin);
    EXPECT_EQ(options.input, juce::File());
    EXPECT_EQ(options.output, here.getChildFile("demo.wav"));
    EXPECT_FALSE(options.sampleRateGiven);
}

TEST(HostCommandLine, SnapshotTakesItsPictureAndHowTheWindowIsShown)
{
    Options options;
    juce::String error;
    ASSERT_TRUE(parse("--snapshot shot.png --zoom 1.45 --theme 3 --lang fr --set rev_mix=0.3", options, error))
        << error;
    EXPECT_EQ(options.mode, Options::Mode::snapshot);
    EXPECT_EQ(options.snapshot, here.getChildFile("shot.png"));
    EXPECT_DOUBLE_EQ(options.zoom, 1.45);
    EXPECT_EQ(options.theme, 3);
    EXPECT_EQ(options.language, "fr");
    EXPECT_EQ(options.settings.size(), 1u);

    // Without the options, zoom is 1 and theme is -1, a value the command line itself refuses
    // below, so "not given" can't be mistaken for a choice.
    Options plain;
    ASSERT_TRUE(parse("--snapshot shot.png", plain, error)) << error;
    EXPECT_DOUBLE_EQ(plain.zoom, 1.0);
    EXPECT_EQ(plain.theme, -1);
    EXPECT_TRUE(plain.language.isEmpty());

    // The limits sit close to accepted values: theme 3 passes above and 5 fails here, zoom 1.45
    // passes and 2.5 fails.
    const char* refused[] = {
        "--snapshot",
        "--snapshot a.png --render b.wav",
        "--snapshot a.png --info",
        "--snapshot a.png b.png",
        "--snapshot a.png --zoom 2.5",
        "--snapshot a.png --zoom big",
        "--snapshot a.png --theme 5",
        "--snapshot a.png --theme -1",
        "--snapshot a.png --lang de",
    };
    for (const auto* line : refused)
    {
        Options refusedOptions;
        juce::String refusal;
        EXPECT_FALSE(parse(line, refusedOptions, refusal)) << "\"" << line << "\"";
        EXPECT_TRUE(refusal.isNotEmpty()) << "\"" << line << "\"";
    }
}

// Searches the help for a phrase from an explanation, then climbs to the nearest option line above
// it, which must be the expected option.
TEST(HostCommandLine, HelpKeepsEachOptionsLinesTogether)
{
    juce::StringArray lines;
    lines.addLines(korvanehost::usageText());
    // An explanation that runs on to another line belongs to the option above it.
    const std::pair<const char*, const char*> continued[] = {
        {"(rev_time=2.5", "--set"},
        {"or the host id that --info prints", "--set"},
        {"seconds) with a playing transport", "--render"},
    };
    for (const auto& [text, option] : continued)
    {
        int line = 0;
        while (line < lines.size() && !lines[line].contains(text))
            ++line;
        // A phrase that isn't found leaves line equal to the size, and is reported here rather
        // than as a wrong owner.
        ASSERT_LT(line, lines.size()) << text;
        // Starts on the found line itself, as the phrase may share a line with its option. Only a
        // line with exactly two spaces before the dashes counts as an option; deeper indented text
        // is passed over.
        int owner = line;
        while (owner >= 0 && !lines[owner].startsWith("  --"))
            --owner;
        ASSERT_GE(owner, 0) << text;
        EXPECT_TRUE(lines[owner].startsWith(juce::String("  ") + option)) << text << " stands under " << lines[owner];
    }
}
