// korvane-host: loads a VST3 module through JUCE's hosting as a DAW does, prints what the host
// sees (--info) or renders audio through it (--render).

#include "CommandLine.h"
#include "HostSession.h"
#include "TestSignal.h"
#include "VanishedWindowErrors.h"
#include "WavFiles.h"
#include "WindowManagerAtoms.h"

#include <iostream>
#include <memory>

namespace
{
using korvanehost::HostSession;
using korvanehost::Options;

// Scripts can tell the two apart: 1 means that the work failed, 2 that the command line could not
// be used and nothing was loaded.
constexpr int exitFailure = 1;
constexpr int exitBadArguments = 2;

// Returns the exit code, so a caller can report and leave in one statement. The message goes to
// the error stream, apart from the results on standard output.
int fail(const juce::String& message)
{
    std::cerr << "korvane-host: " << message << std::endl;
    return exitFailure;
}

juce::String layoutText(const juce::AudioChannelSet& set)
{
    if (set.isDisabled())
        return "disabled";
    return set.getDescription() + " (" + juce::String(set.size()) + " ch)";
}

// Prints the default layout beside the current enabled state, so a bus that is switched off still
// shows the channels it is made for.
void printBuses(juce::AudioPluginInstance& instance, bool isInput)
{
    for (int index = 0; index < instance.getBusCount(isInput); ++index)
    {
        auto* bus = instance.getBus(isInput, index);
        std::cout << "  " << (isInput ? "input " : "output ") << index << " \"" << bus->getName()
                  << "\": " << layoutText(bus->getDefaultLayout()) << (bus->isEnabled() ? ", enabled" : ", disabled")
                  << "\n";
    }
}

void printParameters(juce::AudioPluginInstance& instance)
{
    const auto& parameters = instance.getParameters();
    std::cout << "Parameters (" << parameters.size() << "; --set takes the plug-in's id or the host id):\n";
    std::cout << "  index  host id     name                      default   text\n";
    for (auto* parameter : parameters)
    {
        // Stays empty, and prints as blanks, for a parameter that is not of the hosted type and so
        // has no id to ask for.
        juce::String hostId;
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
            hostId = hosted->getParameterID();
        // The default is normalised, 0 to 1. The last column shows the same value as the plug-in
        // words it, in the parameter's own unit.
        const float defaultValue = parameter->getDefaultValue();
        std::cout << "  " << juce::String(parameter->getParameterIndex()).paddedLeft(' ', 5) << "  "
                  << hostId.paddedRight(' ', 10) << "  " << parameter->getName(64).paddedRight(' ', 24) << "  "
                  << juce::String(defaultValue, 6).paddedRight(' ', 8) << "  \""
                  << parameter->getText(defaultValue, 128) << "\"\n";
    }
}

int printInfo(const Options& options)
{
    juce::String error;
    auto session = HostSession::open(options.plugin, options.sampleRate, options.blockSize, error);
    if (session == nullptr)
        return fail(error);
    // Done before anything is read, because a plug-in may work out its latency and tail only once
    // it knows the sample rate and block size.
    session->prepare();

    auto& instance = session->getInstance();
    const auto& description = session->getDescription();
    std::cout << "Module:   " << options.plugin.getFullPathName() << "\n"
              << "Name:     " << description.name << "\n"
              << "Vendor:   " << description.manufacturerName << "\n"
              << "Version:  " << description.version << "\n"
              << "Category: " << description.category << "\n"
              << "Format:   " << description.pluginFormatName << "\n"
              << "Buses:\n";
    printBuses(instance, true);
    printBuses(instance, false);
    std::cout << "Latency:  " << instance.getLatencySamples() << " samples\n"
              << "Tail:     " << instance.getTailLengthSeconds() << " s\n"
              << "MIDI:     " << (instance.acceptsMidi() ? "in " : "no input, ")
              << (instance.producesMidi() ? "out" : "no output") << "\n"
              << "Programs: " << instance.getNumPrograms();
    // The opening bracket comes with the first name and the closing one only if there are
    // programs: two of them print as 2 ("A", "B").
    for (int program = 0; program < instance.getNumPrograms(); ++program)
        std::cout << (program == 0 ? " (" : ", ") << "\"" << instance.getProgramName(program) << "\"";
    std::cout << (instance.getNumPrograms() > 0 ? ")\n" : "\n");
    printParameters(instance);
    return 0;
}

// The source is made or read first, because its sample rate is the one the session is opened with
// and the output is written at. Settings follow, then the whole signal is processed in one call
// and saved.
int render(const Options& options)
{
    juce::String error;
    korvanehost::LoadedAudio source;
    if (options.input != juce::File())
    {
        if (!korvanehost::readWav(options.input, source, error))
            return fail(error);
        // A 44100 Hz file plays at 44100 when --rate is absent; with --rate 48000 it stops here,
        // before the module is loaded.
        if (options.sampleRateGiven && source.sampleRate != options.sampleRate)
            return fail("--rate " + juce::String(options.sampleRate) + " differs from the input's " +
                        juce::String(source.sampleRate) + " Hz (the host does not resample)");
    }
    else
    {
        source.sampleRate = options.sampleRate;
        source.samples = korvanehost::makeVoiceTestSignal(options.sampleRate);
    }

    auto session = HostSession::open(options.plugin, source.sampleRate, options.blockSize, error);
    if (session == nullptr)
        return fail(error);

    for (const auto& [id, value] : options.settings)
    {
        if (!session->setPlainValue(id, value, error))
            return fail(error);
        // Cannot be null: setPlainValue has just found the same id. The value is read back and
        // printed in the plug-in's words, so a clamped number shows up in the output.
        auto* parameter = session->findParameter(id);
        std::cout << "set " << id << " = " << parameter->getText(parameter->getValue(), 128) << "\n";
    }

    const auto result = session->render(source.samples, options.tempo);
    if (!korvanehost::writeWav(options.output, result, source.sampleRate, options.floatOutput, error))
        return fail(error);

    std::cout << "rendered " << result.getNumSamples() << " samples (" << result.getNumChannels() << " ch, "
              << source.sampleRate << " Hz, " << options.tempo << " BPM) through " << session->getDescription().name
              << " to " << options.output.getFullPathName() << "\n";
    return 0;
}
// Environment variables the plug-in reads for its language and theme, set before it is loaded.
void setEnvironment(const char* name, const juce::String& value)
{
#ifdef _WIN32
    _putenv_s(name, value.toRawUTF8());
#else
    // The final 1 replaces a value that is already in the environment, so the option on the
    // command line wins.
    setenv(name, value.toRawUTF8(), 1);
#endif
}

// The order matters: environment before the module is loaded, then parameters and state, and the
// window last, so that it is built with the zoom already in the state.
int snapshot(const Options& options)
{
    // Theme 0 is a valid choice, so the test is for 0 or more; -1 leaves the environment as the
    // user has it.
    if (options.theme >= 0)
        setEnvironment("QUARN_THEME", juce::String(options.theme));
    if (options.language.isNotEmpty())
        setEnvironment("QUARN_LANG", options.language);

    juce::String error;
    auto session = HostSession::open(options.plugin, options.sampleRate, options.blockSize, error);
    if (session == nullptr)
        return fail(error);
    for (const auto& [id, value] : options.settings)
        if (!session->setPlainValue(id, value, error))
            return fail(error);
    // The picture is of the window itself, not of the splash a new project greets the user with.
    if (!session->setStateProperty("uiZoom", options.zoom) || !session->setStateProperty("splash_done", true))
        return fail("the plug-in's state could not be read");

    // Tested before openEditor(), which puts a window on the desktop.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        return fail("no display to open the plug-in's window on (set DISPLAY)");
    if (!session->openEditor())
        return fail("the plug-in's window could not be opened");
    const auto image = session->snapshotEditor();
    // Must be read before closeEditor(), after which editorBounds() gives an empty rectangle.
    const auto bounds = session->editorBounds();
    session->closeEditor();
    if (image.isNull())
        return fail("the plug-in's window could not be captured");

    // JUCE's file stream opens an existing file at its end, so without this the new picture would
    // land behind the old bytes. It is deleted only once an image is in hand, so a failed capture
    // leaves the earlier picture alone.
    options.snapshot.deleteFile();
    juce::FileOutputStream out(options.snapshot);
    juce::PNGImageFormat png;
    if (!out.openedOk() || !png.writeImageToStream(image, out))
        return fail("could not write " + options.snapshot.getFullPathName());

    std::cout << "window " << bounds.getWidth() << " x " << bounds.getHeight() << " at zoom " << options.zoom
              << " written to " << options.snapshot.getFullPathName() << "\n";
    return 0;
}

#if defined(__linux__)
// Whether the command opens a window (the only mode that needs the display).
bool opensAWindow(int argc, char* argv[])
{
    // A plain scan, because the answer is needed before JUCE starts and the real parser runs only
    // after that. Index 0 is the program name.
    for (int i = 1; i < argc; ++i)
        if (juce::String::fromUTF8(argv[i]) == "--snapshot")
            return true;
    return false;
}
#endif
} // namespace

int main(int argc, char* argv[])
{
#if defined(__linux__)
    const korvanehost::VanishedWindowErrors vanishedWindows; // outlives JUCE and the module
    // Before JUCE opens its display: it reads the window manager's atoms once, when it does.
    std::unique_ptr<korvanehost::WindowManagerAtoms> atoms;
    if (opensAWindow(argc, argv))
        atoms = std::make_unique<korvanehost::WindowManagerAtoms>();
#endif
    // Locals are destroyed in reverse order, so JUCE shuts down before the two objects above go.
    // Each mode opens and ends its session inside its own function, while this is still alive.
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add(juce::String::fromUTF8(argv[i]));

    Options options;
    juce::String error;
    // The path is fixed when the program is built and serves as the default that --plugin
    // replaces.
    const juce::File builtBundle{juce::String::fromUTF8(KORVANE_BUILT_BUNDLE)};
    if (!korvanehost::parseCommandLine(arguments, builtBundle, juce::File::getCurrentWorkingDirectory(), options,
                                       error))
    {
        // Here the usage text follows the error on the error stream; asked for with --help, it
        // goes to standard output with exit code 0.
        std::cerr << "korvane-host: " << error << "\n\n" << korvanehost::usageText();
        return exitBadArguments;
    }

    switch (options.mode)
    {
    case Options::Mode::help:
        std::cout << korvanehost::usageText();
        return 0;
    case Options::Mode::info:
        return printInfo(options);
    case Options::Mode::render:
        return render(options);
    case Options::Mode::snapshot:
        return snapshot(options);
    }
    // Each mode returns from the switch, so this is reached only by a value outside the enum.
    return exitFailure;
}
