/*
 * Supplies the Linux half of ModuleSeam: it finds the shared object in the bundle and calls the
 * entry and exit functions by their exported names.
 */
#include "ModuleSeam.h"

// Linux modules: Contents/<architecture>-linux/<name>.so, entered with ModuleEntry(handle).
namespace
{
using EntryProc = bool(PLUGIN_API*)(void*);
using ExitProc = bool(PLUGIN_API*)();
} // namespace

const char* ModuleSeam::entryFunctionName()
{
    return "ModuleEntry";
}

const char* ModuleSeam::exitFunctionName()
{
    return "ModuleExit";
}

juce::File ModuleSeam::binaryInBundle(const juce::File& bundle)
{
    const auto binaryName = bundle.getFileNameWithoutExtension() + ".so";
    // The architecture folder is searched for, not assumed. Korvane.vst3 matches the first
    // "-linux" folder that holds Korvane.so.
    for (const auto& folder : bundle.getChildFile("Contents").findChildFiles(juce::File::findDirectories, false))
        if (folder.getFileName().endsWith("-linux") && folder.getChildFile(binaryName).existsAsFile())
            return folder.getChildFile(binaryName);
    // An empty File fails the constructor's existsAsFile() check, so nothing is loaded.
    return {};
}

bool ModuleSeam::callEntry()
{
    auto* entry = reinterpret_cast<EntryProc>(getFunction(entryFunctionName()));
    // A missing entry function counts as a refusal.
    return entry != nullptr && entry(library.getNativeHandle());
}

void ModuleSeam::callExit()
{
    if (auto* exitFunction = reinterpret_cast<ExitProc>(getFunction(exitFunctionName())))
        exitFunction();
}
