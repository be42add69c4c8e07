/*
 * Turns the argument list into an Options value with a mode, or into an error message, and holds
 * the usage text. One pass over the arguments sets flags, stores converted values and collects
 * bare words as files. Only after that pass are the mode and the file count checked, so options
 * and files may come in any order. Paths are resolved against the working folder the caller passes
 * in. On failure the error text is set and Options may be left partly filled.
 */
#include "CommandLine.h"

namespace korvanehost
{
namespace
{
// Takes unsigned decimals only: a sign, an exponent or a unit fails the character test, so "-1",
// "1e3" and "48k" are refused before any conversion. The number is stored before its range is
// tested, so after false `value` may hold one that is out of range.
bool parseNumber(const juce::String& text, double low, double high, double& value)
{
    const auto trimmed = text.trim();
    // The last test refuses a text of dots alone, which would otherwise read as 0.
    if (trimmed.isEmpty() || !trimmed.containsOnly("0123456789.") || !trimmed.containsAnyOf("0123456789"))
        return false;
    value = trimmed.getDoubleValue();
    return value >= low && value <= high;
}

bool parseWholeNumber(const juce::String& text, int low, int high, int& value)
{
    const auto trimmed = text.trim();
    // Nine digits give at most 999999999, which fits a 32-bit int, so the conversion below cannot
    // overflow. Leading zeros count towards the nine.
    if (trimmed.isEmpty() || trimmed.length() > 9 || !trimmed.containsOnly("0123456789"))
        return false;
    value = trimmed.getIntValue();
    return value >= low && value <= high;
}
} // namespace

// Defaults and ranges are repeated here as plain text. The ones that take effect are the
// initialisers in Options and the limits in parseCommandLine, so a change there needs one here
// too.
juce::String usageText()
{
    return "usage:\n"
           "  korvane-host [--plugin PATH] --info\n"
           "  korvane-host [--plugin PATH] --render [IN.wav] OUT.wav [--rate HZ] [--block N] [--tempo BPM]\n"
           "               [--float] [--set id=value]...\n"
           "  korvane-host [--plugin PATH] --snapshot OUT.png [--zoom Z] [--theme N] [--lang fr|en] [--set "
           "id=value]...\n"
           "\n"
           "  --plugin PATH  the VST3 bundle to load (default: the one this build made)\n"
           "  --info         print the plug-in's identity, buses and parameters\n"
           "  --render       process IN.wav (or, without it, a built-in voice-like test signal of a few\n"
           "                 seconds) with a playing transport and write OUT.wav (24-bit; --float: 32-bit float)\n"
           "  --rate HZ      sample rate for the test signal (default 48000); an input file plays at its own rate\n"
           "  --block N      samples per processed block (default 512)\n"
           "  --tempo BPM    transport tempo (default 120)\n"
           "  --set id=value set a parameter before rendering: id is the plug-in's parameter id (e.g. rev_mix)\n"
           "                 or the host id that --info prints; value is the plain value in the parameter's unit\n"
           "                 (rev_time=2.5, space_level=-3, rev_mix=0.5), a switch's 0/1 or a choice's index\n"
           "  --snapshot OUT.png  open the plug-in's window (on the display in DISPLAY) and write a picture of it\n"
           "  --zoom Z       window zoom for --snapshot, 0.7 to 1.8 (default 1)\n"
           "  --theme N      colour theme 0 to 4 for --snapshot (default: the user's setting)\n"
           "  --lang fr|en   language for --snapshot (default: the user's setting)\n";
}

// Stops at the first argument it cannot use. An option given twice keeps its last value, except
// --set, whose entries add up.
bool parseCommandLine(const juce::StringArray& arguments, const juce::File& defaultPlugin,
                      const juce::File& workingFolder, Options& options, juce::String& error)
{
    // Starts from the defaults, so nothing from an earlier use of the same object survives;
    // --plugin simply overwrites the path set next.
    options = Options{};
    options.plugin = defaultPlugin;

    bool wantsInfo = false, wantsRender = false, wantsSnapshot = false, wantsHelp = false;
    juce::StringArray files;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        // Moves `i` on to the value, so the loop does not meet it again as an option or a file:
        // with --block at index 2, `i` becomes 3 and the loop goes on at 4. The next word is taken
        // whatever it looks like, even if it starts with a dash.
        auto takeValue = [&](juce::String& value)
        {
            if (i + 1 >= arguments.size())
            {
                error = argument + " needs a value";
                return false;
            }
            value = arguments[++i];
            return true;
        };

        juce::String value;
        if (argument == "--help" || argument == "-h")
            wantsHelp = true;
        else if (argument == "--info")
            wantsInfo = true;
        else if (argument == "--render")
            wantsRender = true;
        else if (argument == "--snapshot")
        {
            if (!takeValue(value))
                return false;
            wantsSnapshot = true;
            options.snapshot = workingFolder.getChildFile(value);
        }
        else if (argument == "--zoom")
        {
            if (!takeValue(value))
                return false;
            if (!parseNumber(value, 0.7, 1.8, options.zoom))
            {
                error = "--zoom needs a zoom between 0.7 and 1.8, not \"" + value + "\"";
                return false;
            }
        }
        else if (argument == "--theme")
        {
            if (!takeValue(value))
                return false;
            // A minus sign is refused, so the default of -1 cannot be typed and a theme of 0 or
            // more means that the option was given.
            if (!parseWholeNumber(value, 0, 4, options.theme))
            {
                error = "--theme needs a theme number from 0 to 4, not \"" + value + "\"";
                return false;
            }
        }
        else if (argument == "--lang")
        {
            if (!takeValue(value))
                return false;
            if (value != "fr" && value != "en")
            {
                error = "--lang needs fr or en, not \"" + value + "\"";
                return false;
            }
            options.language = value;
        }
        else if (argument == "--float")
            options.floatOutput = true;
        else if (argument == "--plugin")
        {
            if (!takeValue(value))
                return false;
            options.plugin = workingFolder.getChildFile(value);
        }
        else if (argument == "--rate")
        {
            if (!takeValue(value))
                return false;
            if (!parseNumber(value, 8000.0, 768000.0, options.sampleRate))
            {
                error = "--rate needs a sample rate between 8000 and 768000 Hz, not \"" + value + "\"";
                return false;
            }
            // Lets render() tell a chosen rate from the default, which must not clash with the
            // rate of an input file.
            options.sampleRateGiven = true;
        }
        else if (argument == "--block")
        {
            if (!takeValue(value))
                return false;
            if (!parseWholeNumber(value, 1, 65536, options.blockSize))
            {
                error = "--block needs a block size between 1 and 65536, not \"" + value + "\"";
                return false;
            }
        }
        else if (argument == "--tempo")
        {
            if (!takeValue(value))
                return false;
            if (!parseNumber(value, 10.0, 999.0, options.tempo))
            {
                error = "--tempo needs a tempo between 10 and 999 BPM, not \"" + value + "\"";
                return false;
            }
        }
        else if (argument == "--set")
        {
            if (!takeValue(value))
                return false;
            const int equals = value.indexOfChar('=');
            // Covers a missing sign (-1), an empty id (0) and a sign with nothing after it. The
            // split is at the first one: "rev_mix=0.5" has it at 7, giving "rev_mix" and "0.5".
            if (equals <= 0 || equals == value.length() - 1)
            {
                error = "--set needs id=value, not \"" + value + "\"";
                return false;
            }
            // Kept as text and in order, since only the loaded plug-in can convert it; for a
            // repeated id the later entry is applied last.
            options.settings.emplace_back(value.substring(0, equals).trim(), value.substring(equals + 1).trim());
        }
        else if (argument.startsWith("-") && argument.length() > 1)
        {
            error = "unknown option " + argument;
            return false;
        }
        else
            files.add(argument);
    }

    // Help wins over a missing or doubled mode, but not over a bad argument, which has already
    // returned.
    if (wantsHelp)
    {
        options.mode = Options::Mode::help;
        return true;
    }
    // Flags are counted, not words, so repeating one mode is no conflict.
    const int modes = (wantsInfo ? 1 : 0) + (wantsRender ? 1 : 0) + (wantsSnapshot ? 1 : 0);
    if (modes != 1)
    {
        error = modes > 1 ? "choose one of --info, --render and --snapshot"
                          : "nothing to do: give --info, --render or --snapshot";
        return false;
    }

    if (wantsSnapshot)
    {
        if (!files.isEmpty())
        {
            error = "--snapshot takes no other files";
            return false;
        }
        options.mode = Options::Mode::snapshot;
        return true;
    }

    if (wantsInfo)
    {
        if (!files.isEmpty() || !options.settings.empty())
        {
            error = "--info takes no files and no --set";
            return false;
        }
        options.mode = Options::Mode::info;
        return true;
    }

    if (files.isEmpty() || files.size() > 2)
    {
        error = "--render needs [IN.wav] OUT.wav";
        return false;
    }
    options.mode = Options::Mode::render;
    // The last file is the output: index 0 when it stands alone, index 1 when an input comes
    // before it.
    options.output = workingFolder.getChildFile(files[files.size() - 1]);
    if (files.size() == 2)
        options.input = workingFolder.getChildFile(files[0]);
    // Both names are resolved by now, so a relative and an absolute spelling of one path match. An
    // empty input means the test signal and has nothing to overwrite.
    if (options.input == options.output && options.input != juce::File())
    {
        error = "the output would overwrite the input";
        return false;
    }
    return true;
}
} // namespace korvanehost
