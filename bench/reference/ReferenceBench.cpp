// Korvane against one hall reverb, side by side: the built module (hosted as a VST3 host loads it)
// at its defaults and with every module and layer on, and Dragonfly Hall Reverb at its defaults
// (from its Debian LV2 bundle), all in this process on the same voice-like signal at 48 kHz on
// this one thread, in 512-sample blocks and in the 32-sample blocks of a singer's monitor path.
//
// Every round runs the whole signal through each of the three in turn, in an order that rotates
// from round to round, and reads the CPU time this thread spent on each. The figures are the
// medians over the rounds of each one's CPU time and of the two ratios taken within a round, so a
// busy moment of the machine weighs on all three alike. Each block size gets rounds of its own;
// the closing table puts them side by side with each one's own cost against its cost at the
// first size. It prints figures; nothing is asserted.
//
//   korvane_reference_bench [--rounds N] [--seconds S] [--block N]... [--module path/to/Korvane.vst3]
//                           [--baseline path/to/another/Korvane.vst3] [--empty path/to/empty.vst3|none]
//
// Without --block the sizes are 512 and 32; each --block given replaces them.
//
// With --baseline, another build of the module (at its defaults and all on) joins the rounds, so
// two builds are compared side by side on a busy machine too.
//
// The empty module (built beside the bench: the same JUCE and VST3 wrapper, Korvane's buses and
// parameter count, no work) joins every round too. The closing table gives each contender's fixed
// time per block: what a block costs beyond its samples' share at the first size. The empty
// module's is the host's and the wrapper's share, which no plug-in built this way escapes.

#include "HostSession.h"
#include "TestSignal.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
const std::vector<int> defaultBlockSizes{512, 32};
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
    int blockSize = 512;

    void prepare(int newBlockSize)
    {
        blockSize = newBlockSize;
        head.reset(sampleRate, 120.0);
        instance->setPlayHead(&head);
        instance->enableAllBuses();
        instance->setRateAndBufferSizeDetails(sampleRate, blockSize);
        instance->prepareToPlay(sampleRate, blockSize);
        const int channels = std::max({2, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()});
        work.setSize(channels, blockSize);
    }

    // A host hands a plug-in input it has just received or read ahead of time. The signal here
    // is megabytes long, so without this the copy of each short block would wait on memory, about
    // 150 ns a block on this bench's machines, the same for every contender and spent by none of
    // them; at 32-sample blocks that was 2 to 3 % of Korvane's cost. Asking for the next block's
    // samples while this one is processed takes that wait out of every contender's figure.
    void askForTheNextBlock(const juce::AudioBuffer<float>& signal, int from) const
    {
        const float* samples = signal.getReadPointer(0);
        const int end = std::min(signal.getNumSamples(), from + blockSize);
        constexpr int samplesPerCacheLine = 16;
        for (int at = from; at < end; at += samplesPerCacheLine)
            __builtin_prefetch(samples + at);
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
            askForTheNextBlock(signal, position + length);
            instance->processBlock(block, midi);
            head.advance(length);
        }
        return threadCpuSeconds() - start;
    }

    ~Contender()
    {
        if (instance != nullptr)
        {
            instance->setPlayHead(nullptr);
        }
    }
};

std::unique_ptr<juce::AudioPluginInstance> load(juce::AudioPluginFormatManager& formats, int formatIndex,
                                                const juce::String& fileOrIdentifier, int blockSize,
                                                juce::String& error)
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

// One block size's figures: each contender's median CPU seconds, the medians of its ratio to the
// peer within a round and of its own cost against the first block size within a round.
struct Measurement
{
    int blockSize = 0;
    std::vector<std::string> names;
    std::vector<double> medianSeconds;
    std::vector<double> medianRatio, lowestRatio, highestRatio;
    std::vector<double> ownAgainstFirst;
    std::vector<double> fixedNanosecondsPerBlock;
};

int runBench(int rounds, double seconds, const std::vector<int>& blockSizes, const juce::String& modulePath,
             const juce::String& baselinePath, const juce::String& emptyPath)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat(new juce::VST3PluginFormat());
    formats.addFormat(new juce::LV2PluginFormat());

    // One set of contenders for each block size, all in the same rounds, so that the sizes meet
    // the same moments of the machine too.
    std::vector<std::vector<std::unique_ptr<Contender>>> sets(blockSizes.size());
    for (size_t b = 0; b < blockSizes.size(); ++b)
    {
        auto& contenders = sets[b];
        auto add = [&](const std::string& name, int formatIndex, const juce::String& what)
        {
            juce::String error;
            auto instance = load(formats, formatIndex, what, blockSizes[b], error);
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
        if (emptyPath.isNotEmpty() && !add("Empty module", 0, emptyPath))
            return 1;
        for (auto& contender : contenders)
            contender->prepare(blockSizes[b]);
    }

    stayOnThisCore();
    const auto signal = voiceSignal(seconds);
    std::vector<Contender*> everyone;
    for (auto& contenders : sets)
        for (auto& contender : contenders)
            everyone.push_back(contender.get());
    for (auto* contender : everyone) // warm caches and let the level ramps settle
        contender->run(signal);

    const size_t perSet = sets[0].size();
    std::vector<std::vector<std::vector<double>>> ratios(sets.size(), std::vector<std::vector<double>>(perSet));
    auto own = ratios;
    auto fixed = ratios;
    // Blocks of each size in the whole signal, partial last blocks counted as blocks.
    std::vector<double> blocksInSignal;
    for (const int size : blockSizes)
        blocksInSignal.push_back(std::ceil(static_cast<double>(signal.getNumSamples()) / size));
    for (int round = 0; round < rounds; ++round)
    {
        std::vector<double> spent(everyone.size());
        for (size_t k = 0; k < everyone.size(); ++k)
        {
            const auto which = (k + static_cast<size_t>(round)) % everyone.size();
            spent[which] = everyone[which]->run(signal);
            everyone[which]->seconds.push_back(spent[which]);
        }
        for (size_t b = 0; b < sets.size(); ++b)
            for (size_t k = 0; k < perSet; ++k)
            {
                ratios[b][k].push_back(spent[b * perSet + k] / spent[b * perSet]);
                own[b][k].push_back(spent[b * perSet + k] / spent[k]);
                if (b > 0)
                    fixed[b][k].push_back((spent[b * perSet + k] - spent[k]) * 1e9 /
                                          (blocksInSignal[b] - blocksInSignal[0]));
            }
    }

    std::vector<Measurement> all;
    for (size_t b = 0; b < sets.size(); ++b)
    {
        Measurement m;
        m.blockSize = blockSizes[b];
        for (size_t k = 0; k < perSet; ++k)
        {
            const auto& r = ratios[b][k];
            m.names.push_back(sets[b][k]->name);
            m.medianSeconds.push_back(median(sets[b][k]->seconds));
            m.medianRatio.push_back(median(r));
            m.lowestRatio.push_back(*std::min_element(r.begin(), r.end()));
            m.highestRatio.push_back(*std::max_element(r.begin(), r.end()));
            m.ownAgainstFirst.push_back(median(own[b][k]));
            m.fixedNanosecondsPerBlock.push_back(median(fixed[b][k]));
        }
        all.push_back(std::move(m));
    }

    for (const auto& m : all)
    {
        std::printf("%.0f s of voice at %.0f Hz in %d-sample blocks, %d interleaved rounds, CPU time of one thread\n\n",
                    seconds, sampleRate, m.blockSize, rounds);
        std::printf("%-24s %14s %18s\n", "", "CPU s (median)", "real-time factor");
        for (size_t k = 0; k < perSet; ++k)
            std::printf("%-24s %14.3f %17.1fx\n", m.names[k].c_str(), m.medianSeconds[k], seconds / m.medianSeconds[k]);
        std::printf("\n");
        for (size_t k = 1; k < perSet; ++k)
            std::printf("%-18s / Dragonfly Hall: %.3f (rounds %.3f .. %.3f)\n", m.names[k].c_str(), m.medianRatio[k],
                        m.lowestRatio[k], m.highestRatio[k]);
        std::printf("\n");
    }

    if (all.size() > 1)
    {
        // Side by side: the ratio to the peer at each size, then each one's own cost at the other
        // sizes against its cost at the first.
        std::printf("%-24s", "vs Dragonfly Hall at");
        for (const auto& m : all)
            std::printf(" %7d", m.blockSize);
        for (size_t b = 1; b < all.size(); ++b)
            std::printf("   own %d/%d", all[b].blockSize, all[0].blockSize);
        std::printf("\n");
        for (size_t k = 0; k < perSet; ++k)
        {
            std::printf("%-24s", all[0].names[k].c_str());
            for (const auto& m : all)
                std::printf(" %7.3f", m.medianRatio[k]);
            for (size_t b = 1; b < all.size(); ++b)
                std::printf(" %11.3f", all[b].ownAgainstFirst[k]);
            std::printf("\n");
        }

        std::printf("\n%-24s", "fixed ns per block at");
        for (size_t b = 1; b < all.size(); ++b)
            std::printf(" %7d", all[b].blockSize);
        std::printf("   (beyond its samples' share at %d)\n", all[0].blockSize);
        for (size_t k = 0; k < perSet; ++k)
        {
            std::printf("%-24s", all[0].names[k].c_str());
            for (size_t b = 1; b < all.size(); ++b)
                std::printf(" %7.0f", all[b].fixedNanosecondsPerBlock[k]);
            std::printf("\n");
        }
    }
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
    juce::String emptyPath = KORVANE_EMPTY_BUNDLE;
    std::vector<int> blockSizes;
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
        else if (option == "--empty")
            emptyPath = value == "none" ? juce::String() : value;
        else if (option == "--block")
            blockSizes.push_back(juce::jlimit(1, 8192, value.getIntValue()));
        else
        {
            std::fprintf(stderr,
                         "usage: %s [--rounds N] [--seconds S] [--block N]... [--module path] [--baseline path]"
                         " [--empty path|none]\n",
                         argv[0]);
            return 2;
        }
    }
    if (blockSizes.empty())
        blockSizes = defaultBlockSizes;
    return runBench(rounds, seconds, blockSizes, modulePath, baselinePath, emptyPath);
}
