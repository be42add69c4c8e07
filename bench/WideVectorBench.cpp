// The units with a wider vector path, each with it and with the SSE2 path every x86-64 CPU runs:
// real-time factor of one reverb engine and of the Space's two multiband units at 48 kHz in
// 512-sample runs. (On a CPU without AVX / AVX2 both cases run the SSE2 path.)

#include "engine/MultibandUnit.h"
#include "engine/ReverbEngine.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int runLength = 512;

std::vector<float> noiseBurst(int length)
{
    std::vector<float> signal(static_cast<size_t>(length));
    std::uint32_t state = 13579u;
    for (auto& x : signal)
    {
        state = state * 1664525u + 1013904223u;
        x = 0.3f * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
    }
    return signal;
}

void setRealtimeFactor(benchmark::State& state)
{
    state.counters["realtime_factor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * runLength / sampleRate, benchmark::Counter::kIsRate);
}

void BM_ReverbRuns(benchmark::State& state)
{
    ReverbEngine engine;
    engine.prepare(sampleRate);
    engine.wideVectors = engine.wideVectors && state.range(0) != 0;
    engine.setParameters({3.2f, 1.2f, 7500.0f, 32.0f, 140.0f, 0.5f});
    const auto input = noiseBurst(runLength);
    std::vector<float> left(runLength), right(runLength);
    for (auto _ : state)
    {
        engine.process(input.data(), left.data(), right.data(), runLength);
        benchmark::DoNotOptimize(left.data());
    }
    setRealtimeFactor(state);
}

void BM_MultibandPairRuns(benchmark::State& state)
{
    MultibandUnit leftUnit, rightUnit;
    leftUnit.prepare(sampleRate);
    rightUnit.prepare(sampleRate);
    leftUnit.wideVectors = leftUnit.wideVectors && state.range(0) != 0;
    rightUnit.wideVectors = rightUnit.wideVectors && state.range(0) != 0;
    const auto input = noiseBurst(runLength);
    std::vector<float> left(runLength), right(runLength);
    for (auto _ : state)
    {
        left = input;
        right = input;
        MultibandUnit::processPair(leftUnit, rightUnit, left.data(), right.data(), runLength);
        benchmark::DoNotOptimize(left.data());
    }
    setRealtimeFactor(state);
}
} // namespace

// Argument: 1 = the wider path where the CPU has it, 0 = the SSE2 path.
BENCHMARK(BM_ReverbRuns)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MultibandPairRuns)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
