/*
 * Builds a processor from the product's parameter layout, recorder filter and state functions, and
 * supplies the checks a fuzz target runs on it. State travels both ways through the same pair of
 * functions: saved() writes a chunk, setStateInformation() reads one back into the parameters and
 * the lanes. After a load, requireSoundState() walks both and ends the process at the first broken
 * rule.
 */
#include "FuzzProcessor.h"

#include "processor/AutoRecState.h"
#include "processor/FactoryPresets.h"
#include "processor/KorvaneProcessor.h"
#include "processor/ParameterTable.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fuzzing
{
FuzzProcessor::FuzzProcessor()
{
    parameters = std::make_unique<juce::AudioProcessorValueTreeState>(*this, nullptr, "QuarnKorvane",
                                                                      KorvaneProcessor::createParameterLayout());
    autoRec =
        std::make_unique<AutoRec>(*this, [](const juce::String& id) { return params::has(id, ParamFlag::recordable); });
}

FuzzProcessor::~FuzzProcessor()
{
    // The recorder was built on *this, so it goes first, while the processor and its parameters
    // are still whole.
    autoRec.reset();
}

void FuzzProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    autorecstate::saveStateWithLanes(*this, *autoRec, destData);
}

void FuzzProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    autorecstate::restoreStateWithLanes(*this, *autoRec, data, sizeInBytes);
}

const std::vector<FactoryPreset>& FuzzProcessor::getFactoryPresets()
{
    return korvaneFactoryPresets();
}

juce::MemoryBlock FuzzProcessor::saved()
{
    juce::MemoryBlock chunk;
    getStateInformation(chunk);
    return chunk;
}

void require(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "broken promise: %s\n", what);
    // Unlike assert, this also stops builds with NDEBUG.
    std::abort();
}

void requireSoundState(FuzzProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        require(std::isfinite(parameter->getValue()), "parameter values stay finite");

    auto& rec = processor.recorder();
    // Held until the function returns, so the lanes can't change between two reads.
    AutoRec::ScopedLaneLock hold(rec);
    for (const auto& lane : rec.lanes)
        for (const auto* points : {&lane.points, &lane.flPoints})
            for (size_t i = 0; i < points->size(); ++i)
            {
                const auto& p = (*points)[i];
                require(std::isfinite(p.time) && std::isfinite(p.value) && std::isfinite(p.shape),
                        "points stay finite");
                require(p.value >= 0.0f && p.value <= 1.0f, "point values stay within 0..1");
                // Equal times pass: 1, 1, 2 is sorted, 2, 1.5 is not. The i == 0 test keeps i - 1
                // from wrapping.
                require(i == 0 || (*points)[i - 1].time <= p.time, "points stay sorted by time");
            }
}

juce::File isolateUserFolders()
{
    // The random name keeps fuzzers running side by side out of each other's folders.
    auto home =
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getChildFile("korvane-fuzz-" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()));
    home.createDirectory();
    ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv("XDG_CONFIG_HOME", home.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
    return home;
}
} // namespace fuzzing
