// The whole processor: real-time factor of processBlock at 48 kHz in 512-sample blocks on one
// thread, at the defaults and with every module and layer on, and the heap memory one prepared
// instance holds.
//
// "realtime_factor" is seconds of audio processed per second of CPU time.

#include "platform/Platform.h"
#include "platform/SharedMemory.h"
#include "processor/KorvaneProcessor.h"
#include "processor/LinkTable.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// The processors publish into a private link block of their own, never the one real hosts share.
struct PrivateLinkBlock
{
    PrivateLinkBlock() { reopenLinkTableForTesting(name.c_str()); }
    ~PrivateLinkBlock()
    {
        closeLinkTable();
        platform::removeSharedMemory(name.c_str());
    }

    std::string name = "QuarnProcessorBench_" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
};

// A song that plays at 120 bpm, moved on by the benchmark after every block.
class PlayingHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(120.0);
        info.setTimeSignature(TimeSignature{4, 4});
        info.setTimeInSamples(timeInSamples);
        const double ppq = static_cast<double>(timeInSamples) / sampleRate * 2.0;
        info.setPpqPosition(ppq);
        info.setPpqPositionOfLastBarStart(static_cast<double>(static_cast<std::int64_t>(ppq / 4.0)) * 4.0);
        info.setIsPlaying(true);
        return info;
    }

    std::int64_t timeInSamples = 0;
};

// Two seconds of a voice-like signal: phrases of a buzzy tone with gaps, so the duckers move.
juce::AudioBuffer<float> voiceLoop()
{
    const int length = static_cast<int>(sampleRate * 2.0);
    juce::AudioBuffer<float> buffer(2, length);
    std::uint32_t state = 24681u;
    for (int i = 0; i < length; ++i)
    {
        state = state * 1664525u + 1013904223u;
        const float breath = (static_cast<float>(state >> 8) / 8388608.0f - 1.0f) * 0.02f;
        const bool singing = (i / 12000) % 4 != 3;
        const float phase = static_cast<float>(i % 218) / 218.0f;
        const float voice = singing ? 0.3f * (phase - 0.5f) : 0.0f;
        buffer.setSample(0, i, voice + breath);
        buffer.setSample(1, i, voice - breath);
    }
    return buffer;
}

void setEverythingOn(KorvaneProcessor& processor)
{
    auto set = [&processor](const char* id, float normalised)
    { processor.getParameterState()->getParameter(id)->setValueNotifyingHost(normalised); };
    for (const char* id : {"rev_on", "dly_on", "space_on", "rev_front", "rev_soft"})
        set(id, 1.0f);
    for (const char* id : {"rev_l1", "rev_l2", "rev_l3", "rev_l4", "dly_width", "dly_spread"})
        set(id, 0.5f);
}

void runProcessor(benchmark::State& state, bool everythingOn)
{
    PrivateLinkBlock link;
    KorvaneProcessor processor;
    if (everythingOn)
        setEverythingOn(processor);
    PlayingHead head;
    processor.setPlayHead(&head);
    processor.setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);

    const auto loop = voiceLoop();
    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    for (auto _ : state)
    {
        block.copyFrom(0, 0, loop, 0, position, blockSize);
        block.copyFrom(1, 0, loop, 1, position, blockSize);
        processor.processBlock(block, midi);
        benchmark::DoNotOptimize(block.getReadPointer(0));
        head.timeInSamples += blockSize;
        position = (position + blockSize) % (loop.getNumSamples() - blockSize);
    }
    processor.setPlayHead(nullptr);

    state.counters["realtime_factor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * blockSize / sampleRate, benchmark::Counter::kIsRate);
}

void BM_ProcessBlockDefaults(benchmark::State& state)
{
    runProcessor(state, false);
}

void BM_ProcessBlockEverythingOn(benchmark::State& state)
{
    runProcessor(state, true);
}

// Heap held per prepared instance: the first instance also builds the process-wide singletons,
// so it is made before the count starts.
void BM_MemoryPerPreparedInstance(benchmark::State& state)
{
    constexpr int instances = 4;
    PrivateLinkBlock link;
    auto first = std::make_unique<KorvaneProcessor>();
    first->prepareToPlay(sampleRate, blockSize);
    double mebibytes = 0.0;
    for (auto _ : state)
    {
        const auto before = platform::heapBytesInUse();
        std::vector<std::unique_ptr<KorvaneProcessor>> processors;
        for (int i = 0; i < instances; ++i)
        {
            processors.push_back(std::make_unique<KorvaneProcessor>());
            processors.back()->prepareToPlay(sampleRate, blockSize);
        }
        const auto after = platform::heapBytesInUse();
        mebibytes = static_cast<double>(after - before) / instances / (1024.0 * 1024.0);
    }
    state.counters["MiB_per_instance"] = mebibytes;
}
} // namespace

BENCHMARK(BM_ProcessBlockDefaults)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_ProcessBlockEverythingOn)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_MemoryPerPreparedInstance)->Unit(benchmark::kMillisecond)->Iterations(3);
