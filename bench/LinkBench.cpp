// Cost of the link calls that the audio thread makes: publishing a block's envelope and reading
// the key source's level once per sample. Reported as "ns_per_sample". The benchmarks work on a
// private block of their own, never on the table that real hosts share.

#include "platform/SharedMemory.h"
#include "processor/LinkTable.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
constexpr int block = 512;
constexpr std::uint64_t instanceId = 0x2468ACE1;

// Maps a private block for the lifetime of one benchmark and claims a slot in it.
struct PrivateTable
{
    PrivateTable()
    {
        reopenLinkTableForTesting(name.c_str());
        slot = claimLinkSlot(instanceId);
    }

    // The table stays closed afterwards: reopening the previous name could map the real one.
    ~PrivateTable()
    {
        closeLinkTable();
        platform::removeSharedMemory(name.c_str());
    }

    std::string name = "QuarnLinkBench_" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
    int slot = -1;
};

void reportPerSample(benchmark::State& state)
{
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * block,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void publishLinkLevelsPerBlock(benchmark::State& state)
{
    PrivateTable table;
    std::vector<float> samples(block, 0.25f);
    std::int64_t position = 0;
    for (auto _ : state)
    {
        publishLinkLevels(table.slot, instanceId, position, samples.data(), block);
        position += block;
        benchmark::ClobberMemory();
    }
    reportPerSample(state);
}
BENCHMARK(publishLinkLevelsPerBlock);

void readLinkLevelEverySample(benchmark::State& state)
{
    PrivateTable table;
    std::vector<float> samples(block * 64, 0.25f);
    publishLinkLevels(table.slot, instanceId, 0, samples.data(), static_cast<int>(samples.size()));
    std::vector<float> envelope(block);
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i)
            envelope[static_cast<size_t>(i)] = readLinkLevel(table.slot, 1000 + i, 96000);
        benchmark::DoNotOptimize(envelope.data());
    }
    reportPerSample(state);
}
BENCHMARK(readLinkLevelEverySample);
} // namespace
