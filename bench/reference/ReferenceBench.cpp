// Korvane against one hall reverb, side by side: the built module (hosted as a VST3 host loads it)
// at its defaults and with every module and layer on, and Dragonfly Hall Reverb at its defaults
// (from its Debian LV2 bundle), all in this process on the same voice-like signal at 48 kHz in
// 512-sample blocks on this one thread.
//
// Every round runs the whole signal through each of the three in turn, in an order that rotates
// from round to round, and reads the CPU time this thread spent on each. The figures are the
// medians over the rounds of each one's CPU time and of the two ratios taken within a round, so a
// busy moment of the machine weighs on all three alike. It prints figures; nothing is asserted.
//
//   korvane_reference_bench [--rounds N] [--seconds S] [--module path/to/Korvane.vst3]
//                           [--baseline path/to/another/Korvane.vst3]
//
// With --baseline, another build of the module (at its defaults and all on) joins the rounds, so
// two builds are compared side by side on a busy machine too.

#include "HostSession.h"
#include "TestSignal.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr const char* referenceUri = "https://github.com/michaelwillis/dragonfly-reverb";

// CPU time of the calling thread in seconds: what the processing cost, whatever else the machine
// runs meanwhile.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Keeps this thread on the core it runs on, so every contender meets the same core and caches.
void stayOnThisCore()
{
    const int core = sched_getcpu();
    if (core < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    sched_setaffinity(0, sizeof(set), &set);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

// The test voice repeated up to the wanted length: phrases, gaps and tails, so the duckers and
// the level ramps move as they do on a sung track.
juce::AudioBuffer<float> voiceSignal(double seconds)
{
    const auto phrase = korvanehost::makeVoiceTestSignal(sampleRate);
    const int length = static_cast<int>(seconds * sampleRate);
    juce::AudioBuffer<float> signal(1, length);
    for (int start = 0; start < length; start += phrase.getNumSamples())
        signal.copyFrom(0, start, phrase, 0, 0, std::min(phrase.getNumSamples(), length - start));
    return signal;
}

struct Contender
{
    std::string name;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    korvanehost::TransportPlayHead head;
    juce::AudioBuffer<float> work;
    std::vector<double> seconds;

    void prepare()
    {
        head.reset(sampleRate, 120.0);
        instance->setPlayHead(&head);
        instance->enableAllBuses();
        instance->setRateAndBufferSizeDetails(sampleRate, blockSize);
        instance->prepareToPlay(sampleRate, blockSize);
        const int channels = std::max({2, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()});
        work.setSize(channels, blockSize);
    }

    // The whole signal, block by block, on both main input channels; returns this thread's CPU
    // seconds for it.
    double run(const juce::AudioBuffer<float>& signal)
    {
        juce::MidiBuffer midi;
        const int mainIn = std::min(2, instance->getMainBusNumInputChannels());
        const double start = threadCpuSeconds();
        for (int position = 0; position < signal.getNumSamples(); position += blockSize)
        {
            const int length = std::min(blockSize, signal.getNumSamples() - position);
            juce::AudioBuffer<float> block(work.getArrayOfWritePointers(), work.getNumChannels(), length);
            block.clear();
            for (int channel = 0; channel < mainIn; ++channel)
                block.copyFrom(channel, 0, signal, 0, position, length);
            instance->processBlock(block, midi);
            head.advance(length);
        }
        return threadCpuSeconds() - start;
    }

    ~Contender()
    {
        if (instance != nullptr)
        {
            instance->releaseResources();
            instance->setPlayHead(nullptr);
        }
    }
};

std::unique_ptr<juce::AudioPluginInstance> load(juce::AudioPluginFormatManager& formats, int formatIndex,
                                                const juce::String& fileOrIdentifier, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;
    formats.getFormat(formatIndex)->findAllTypesForFile(found, fileOrIdentifier);
    if (found.isEmpty())
    {
        error = "nothing to load at " + fileOrIdentifier;
        return nullptr;
    }
    return formats.createPluginInstance(*found.getFirst(), sampleRate, blockSize, error);
}

// Every module and layer on, as the processor benchmark sets them (normalised values).
void setEverythingOn(juce::AudioPluginInstance& instance)
{
    auto set = [&instance](const char* id, float normalised)
    {
        const auto hostId = korvanehost::HostSession::hostIdForParameterId(id);
        for (auto* parameter : instance.getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
                if (hosted->getParameterID() == hostId || hosted->getParameterID() == id)
                    parameter->setValueNotifyingHost(normalised);
    };
    for (const char* id : {"rev_on", "dly_on", "space_on", "rev_front", "rev_soft"})
        set(id, 1.0f);
    for (const char* id : {"rev_l1", "rev_l2", "rev_l3", "rev_l4", "dly_width", "dly_spread"})
        set(id, 0.5f);
}

int runBench(int rounds, double seconds, const juce::String& modulePath, const juce::String& baselinePath)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat(new juce::VST3PluginFormat());
    formats.addFormat(new juce::LV2PluginFormat());

    std::vector<std::unique_ptr<Contender>> contenders;
    auto add = [&](const std::string& name, int formatIndex, const juce::String& what)
    {
        juce::String error;
        auto instance = load(formats, formatIndex, what, error);
        if (instance == nullptr)
        {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), error.toRawUTF8());
            return false;
        }
        auto contender = std::make_unique<Contender>();
        contender->name = name;
        contender->instance = std::move(instance);
        contenders.push_back(std::move(contender));
        return true;
    };
    if (!add("Dragonfly Hall Reverb", 1, referenceUri) || !add("Korvane defaults", 0, modulePath) ||
        !add("Korvane all on", 0, modulePath))
        return 1;
    setEverythingOn(*contenders[2]->instance);
    if (baselinePath.isNotEmpty())
    {
        if (!add("Baseline defaults", 0, baselinePath) || !add("Baseline all on", 0, baselinePath))
            return 1;
        setEverythingOn(*contenders[4]->instance);
    }
    for (auto& contender : contenders)
        contender->prepare();

    stayOnThisCore();
    const auto signal = voiceSignal(seconds);
    for (auto& contender : contenders) // warm caches and let the level ramps settle
        contender->run(signal);

    std::vector<double> defaultsRatio, allOnRatio, baselineDefaultsRatio, baselineAllOnRatio;
    const auto count = contenders.size();
    for (int round = 0; round < rounds; ++round)
    {
        std::vector<double> spent(count);
        for (size_t k = 0; k < count; ++k)
        {
            const auto which = (k + static_cast<size_t>(round)) % count;
            spent[which] = contenders[which]->run(signal);
            contenders[which]->seconds.push_back(spent[which]);
        }
        defaultsRatio.push_back(spent[1] / spent[0]);
        allOnRatio.push_back(spent[2] / spent[0]);
        if (count > 3)
        {
            baselineDefaultsRatio.push_back(spent[3] / spent[0]);
            baselineAllOnRatio.push_back(spent[4] / spent[0]);
        }
    }

    std::printf("%.0f s of voice at %.0f Hz in %d-sample blocks, %d interleaved rounds, CPU time of one thread\n\n",
                seconds, sampleRate, blockSize, rounds);
    std::printf("%-24s %14s %18s\n", "", "CPU s (median)", "real-time factor");
    for (auto& contender : contenders)
    {
        const double spent = median(contender->seconds);
        std::printf("%-24s %14.3f %17.1fx\n", contender->name.c_str(), spent, seconds / spent);
    }
    std::printf("\n");
    auto printRatio = [](const char* what, const std::vector<double>& ratios)
    {
        if (!ratios.empty())
            std::printf("%s / Dragonfly Hall: %.3f (rounds %.3f .. %.3f)\n", what, median(ratios),
                        *std::min_element(ratios.begin(), ratios.end()),
                        *std::max_element(ratios.begin(), ratios.end()));
    };
    printRatio("Korvane defaults ", defaultsRatio);
    printRatio("Korvane all on   ", allOnRatio);
    printRatio("Baseline defaults", baselineDefaultsRatio);
    printRatio("Baseline all on  ", baselineAllOnRatio);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    int rounds = 7;
    double seconds = 20.0;
    juce::String modulePath = KORVANE_BUILT_BUNDLE;
    juce::String baselinePath;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option = argv[i], value = argv[i + 1];
        if (option == "--rounds")
            rounds = std::max(1, value.getIntValue());
        else if (option == "--seconds")
            seconds = std::max(1.0, value.getDoubleValue());
        else if (option == "--module")
            modulePath = value;
        else if (option == "--baseline")
            baselinePath = value;
        else
        {
            std::fprintf(stderr, "usage: %s [--rounds N] [--seconds S] [--module path] [--baseline path]\n", argv[0]);
            return 2;
        }
    }
    return runBench(rounds, seconds, modulePath, baselinePath);
}
