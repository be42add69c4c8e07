#pragma once

#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ipluginbase.h>

// Opens a VST3 module's binary directly, the way a host does before it asks for the factory:
// load the library, call the platform's module entry function, and call the exit function
// before unloading. The platform-specific parts (where the binary sits in the bundle, the entry
// and exit functions) live in ModuleSeamPosix.cpp / ModuleSeamWin32.cpp.
class ModuleSeam
{
public:
    explicit ModuleSeam(const juce::File& bundle);
    ~ModuleSeam();

    // True when the library loaded and its entry function answered true.
    bool isOpen() const { return entered; }

    // The address of an exported function, or null.
    void* getFunction(const char* name) { return library.getFunction(name); }

    // The module's factory (a reference the caller releases), or null.
    Steinberg::IPluginFactory* getFactory();

    // The names of the entry and exit functions this platform's modules export.
    static const char* entryFunctionName();
    static const char* exitFunctionName();

    // The module binary inside a bundle.
    static juce::File binaryInBundle(const juce::File& bundle);

private:
    bool callEntry();
    void callExit();

    juce::DynamicLibrary library;
    bool entered = false;
};
