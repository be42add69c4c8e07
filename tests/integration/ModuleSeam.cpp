/*
 * Ties the module's life to one object: construction loads the library and enters it, and
 * destruction undoes both in the opposite order.
 */
#include "ModuleSeam.h"

ModuleSeam::ModuleSeam(const juce::File& bundle)
{
    const auto binary = binaryInBundle(bundle);
    if (binary.existsAsFile() && library.open(binary.getFullPathName()))
        entered = callEntry();
}

ModuleSeam::~ModuleSeam()
{
    // A module that was not entered gets no exit call.
    if (entered)
        callExit();
    library.close();
}

Steinberg::IPluginFactory* ModuleSeam::getFactory()
{
    using GetFactoryProc = Steinberg::IPluginFactory*(PLUGIN_API*)();
    auto* getFactoryFunction = reinterpret_cast<GetFactoryProc>(getFunction("GetPluginFactory"));
    return entered && getFactoryFunction != nullptr ? getFactoryFunction() : nullptr;
}
