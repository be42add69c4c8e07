// Cost of one tick of the top bar while a user preset is current, with a folder of 2000 user
// presets: the work the 66 ms timer does on the message thread when nothing has changed.

#include "processor/KorvaneProcessor.h"
#include "ui/editor/Controls.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
constexpr int userPresetCount = 2000;

void topBarTick(benchmark::State& state)
{
    const juce::TemporaryFile home;
    home.getFile().createDirectory();
    ::setenv("XDG_CONFIG_HOME", home.getFile().getFullPathName().toRawUTF8(), 1);

    juce::ScopedJuceInitialiser_GUI juce;
    KorvaneProcessor processor;
    const auto folder = processor.getUserPresetFolder();
    folder.createDirectory();
    for (int i = 0; i < userPresetCount; ++i)
        folder.getChildFile("Preset " + juce::String(i) + ".json").replaceWithText("{\"rev_mix\": 0.5}");

    juce::Component parent;
    parent.setSize(1000, 780);
    ombry::ui::Controls controls(processor, parent);
    controls.stopTimer();
    processor.presetName = "Preset 1000";
    controls.buildPresetMenu(true);
    controls.timerCallback();

    for (auto _ : state)
        controls.timerCallback();

    folder.getParentDirectory().getParentDirectory().deleteRecursively();
}
BENCHMARK(topBarTick)->Unit(benchmark::kMicrosecond);
} // namespace
