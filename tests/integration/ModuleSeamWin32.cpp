/*
 * Supplies the Windows half of ModuleSeam: it locates the binary and calls the entry and exit
 * functions, neither of which takes an argument.
 */
#include "ModuleSeam.h"

// Windows modules: Contents/x86_64-win/<name>.vst3 (or a single-file module), entered with InitDll().
namespace
{
using EntryProc = bool(PLUGIN_API*)();
using ExitProc = bool(PLUGIN_API*)();
} // namespace

const char* ModuleSeam::entryFunctionName()
{
    return "InitDll";
}

const char* ModuleSeam::exitFunctionName()
{
    return "ExitDll";
}

juce::File ModuleSeam::binaryInBundle(const juce::File& bundle)
{
    if (bundle.existsAsFile())
        return bundle;
    // The binary keeps the bundle's full name, extension included. The path is not checked here,
    // as the constructor does that before loading.
    return bundle.getChildFile("Contents").getChildFile("x86_64-win").getChildFile(bundle.getFileName());
}

bool ModuleSeam::callEntry()
{
    auto* entry = reinterpret_cast<EntryProc>(getFunction(entryFunctionName()));
    return entry != nullptr && entry();
}

void ModuleSeam::callExit()
{
    if (auto* exitFunction = reinterpret_cast<ExitProc>(getFunction(exitFunctionName())))
        exitFunction();
}
