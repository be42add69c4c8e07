// Cost of each engine unit per sample at 48 kHz, in the settings the plug-in runs them with.
// Reported as "ns_per_sample" (per channel where a unit is per channel).

#include "engine/Biquad.h"
#include "engine/DelayLine.h"
#include "engine/Ducker.h"
#include "engine/EchoUnit.h"
#include "engine/EqChain.h"
#include "engine/FastMath.h"
#include "engine/KorvaneEngine.h"
#include "engine/MultibandUnit.h"
#include "engine/ReverbEngine.h"
#include "engine/SaturatorUnit.h"
#include "engine/SpaceCompressor.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
// Shared by every prepare call below, and also the divisor that turns sample counts into seconds
// of audio for times_real_time.
constexpr double sampleRate = 48000.0;
// Samples per benchmark iteration. reportPerSample multiplies the iteration count by this, so each
// timed loop has to process exactly this many samples or its figure is off. It is also a multiple
// of 512, which the benchmark that steps in 512-sample blocks relies on to stay inside its input.
constexpr int block = 4096;

// Fills one block from a linear congruential generator with a fixed seed, so every call yields the
// same sequence and only the level differs.
std::vector<float> noiseBlock(float level)
{
    std::vector<float> v((size_t)block);
    std::uint32_t state = 987654321u;
    for (auto& x : v)
    {
        // Unsigned arithmetic wraps modulo 2^32, which the generator depends on.
        state = state * 1664525u + 1013904223u;
        // The shift keeps the upper 24 bits, 0 to 16777215, which a float holds exactly. Dividing
        // by 8388608 gives 0 to just under 2, so x runs from -level to just under +level.
        x = level * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

void reportPerSample(benchmark::State& state)
{
    // The rate flag divides the sample count by the measured time and the invert flag turns that
    // over, giving seconds per sample. For example, 1000 iterations in 0.4096 s are 4096000
    // samples, or 1e-7 s each, which the console prints as 100n.
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * block,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ReverbEngine(benchmark::State& state)
{
    ReverbEngine engine;
    engine.prepare(sampleRate);
    engine.setParameters({1.8f, 0.55f, 9460.0f, 40.0f, 150.0f, 0.4f, state.range(0) != 0});
    const auto input = noiseBlock(0.3f);
    float l = 0.0f, r = 0.0f;
    for (auto _ : state)
    {
        for (float x : input)
        {
            engine.processSample(x, l, r);
            benchmark::DoNotOptimize(l);
            benchmark::DoNotOptimize(r);
        }
    }
    reportPerSample(state);
}
BENCHMARK(BM_ReverbEngine)->Arg(0)->Arg(1);

// As the plug-in runs it: the settings are applied again before every 512-sample block, and
// every other time they have moved a little.
void BM_ReverbEngineSettingsEveryBlock(benchmark::State& state)
{
    ReverbEngine engine;
    engine.prepare(sampleRate);
    const auto input = noiseBlock(0.3f);
    float l = 0.0f, r = 0.0f;
    int blockCount = 0;
    for (auto _ : state)
    {
        for (int start = 0; start < block; start += 512)
        {
            const float size = (++blockCount & 1) != 0 ? 0.55f : 0.56f;
            engine.setParameters({1.8f, size, 9460.0f, 40.0f, 150.0f, 0.4f});
            for (int i = start; i < start + 512; ++i)
            {
                engine.processSample(input[(size_t)i], l, r);
                benchmark::DoNotOptimize(l);
                benchmark::DoNotOptimize(r);
            }
        }
    }
    reportPerSample(state);
}
BENCHMARK(BM_ReverbEngineSettingsEveryBlock);

// In 32-sample calls, as a tracking host runs it: settings that never move, that move every call
// (a knob automated), and that move once in a while (every 64th call).
void BM_ReverbEngineShortCalls(benchmark::State& state)
{
    constexpr int call = 32;
    const int changeEvery = static_cast<int>(state.range(0));
    ReverbEngine engine;
    engine.prepare(sampleRate);
    engine.setParameters({1.8f, 0.55f, 9460.0f, 40.0f, 150.0f, 0.4f});
    const auto input = noiseBlock(0.3f);
    std::vector<float> left((size_t)call), right((size_t)call);
    int calls = 0;
    for (auto _ : state)
    {
        for (int start = 0; start + call <= block; start += call)
        {
            if (changeEvery > 0 && ++calls % changeEvery == 0)
                engine.setParameters(
                    {(calls / changeEvery) % 2 != 0 ? 1.9f : 1.8f, 0.55f, 9460.0f, 40.0f, 150.0f, 0.4f});
            engine.process(input.data() + start, left.data(), right.data(), call);
            benchmark::DoNotOptimize(left.data());
            benchmark::DoNotOptimize(right.data());
        }
    }
    reportPerSample(state);
}
BENCHMARK(BM_ReverbEngineShortCalls)->ArgName("changeEvery")->Arg(0)->Arg(1)->Arg(64);

void BM_EchoUnit(benchmark::State& state)
{
    EchoUnit echo;
    echo.prepare(sampleRate);
    echo.setTime(3.0f, 120.0, sampleRate);
    echo.width = 0.3f;
    const auto input = noiseBlock(0.3f);
    float l = 0.0f, r = 0.0f;
    for (auto _ : state)
    {
        for (float x : input)
        {
            echo.processSample(x, 0.2f, l, r);
            benchmark::DoNotOptimize(l);
            benchmark::DoNotOptimize(r);
        }
    }
    reportPerSample(state);
}
BENCHMARK(BM_EchoUnit);

void BM_Ducker(benchmark::State& state)
{
    Ducker ducker;
    ducker.prepare(sampleRate);
    ducker.threshold = -38.0f;
    // 4800 samples are 0.1 s at 48 kHz.
    ducker.holdSamples = 4800;
    const auto input = noiseBlock(0.3f);
    for (auto _ : state)
        for (float x : input)
            benchmark::DoNotOptimize(ducker.process(x));
    reportPerSample(state);
}
BENCHMARK(BM_Ducker);

void BM_SaturatorUnit(benchmark::State& state)
{
    SaturatorUnit saturator;
    saturator.prepare(sampleRate, block);
    const auto input = noiseBlock(0.3f);
    std::vector<float> work(input);
    for (auto _ : state)
    {
        // The unit overwrites its buffer, so each iteration restores the noise first; otherwise it
        // would be fed its own output. The copy is inside the timed loop and counts in the figure.
        std::copy(input.begin(), input.end(), work.begin());
        saturator.process(work.data(), block);
        benchmark::ClobberMemory();
    }
    reportPerSample(state);
}
BENCHMARK(BM_SaturatorUnit);

void BM_MultibandUnit(benchmark::State& state)
{
    MultibandUnit multiband;
    multiband.prepare(sampleRate);
    const auto input = noiseBlock(0.3f);
    std::vector<float> work(input);
    for (auto _ : state)
    {
        std::copy(input.begin(), input.end(), work.begin());
        multiband.process(work.data(), block);
        benchmark::ClobberMemory();
    }
    reportPerSample(state);
}
BENCHMARK(BM_MultibandUnit);

void BM_SpaceCompressor(benchmark::State& state)
{
    SpaceCompressor compressor;
    compressor.prepare(sampleRate);
    const auto left = noiseBlock(0.3f);
    // Same seed as the left channel, so this is the same noise at two thirds of its level, not an
    // independent signal.
    const auto right = noiseBlock(0.2f);
    for (auto _ : state)
    {
        for (size_t i = 0; i < left.size(); ++i)
        {
            float l = left[i], r = right[i];
            compressor.process(l, r);
            benchmark::DoNotOptimize(l);
            benchmark::DoNotOptimize(r);
        }
    }
    reportPerSample(state);
}
BENCHMARK(BM_SpaceCompressor);

void BM_EqChain(benchmark::State& state)
{
    EqChain eq;
    eq.prepare(sampleRate);
    const auto input = noiseBlock(0.3f);
    for (auto _ : state)
        for (float x : input)
            benchmark::DoNotOptimize(eq.processSample(x));
    reportPerSample(state);
}
BENCHMARK(BM_EqChain);

// Both Space channels' equalisers as the engine runs them: the 4096 samples in runs of the
// argument's length, the sections' states carried from run to run. Against the 512 figure, what
// a short run's fill and drain of the pair's pipeline cost.
void BM_EqPairInRuns(benchmark::State& state)
{
    const int runLength = static_cast<int>(state.range(0));
    EqChain left, right;
    left.prepare(sampleRate);
    right.prepare(sampleRate);
    const auto input = noiseBlock(0.3f);
    std::vector<float> l(input), r(input);
    for (auto _ : state)
    {
        std::copy(input.begin(), input.end(), l.begin());
        std::copy(input.begin(), input.end(), r.begin());
        for (int start = 0; start < block; start += runLength)
            EqChain::processPairWide(left, right, l.data() + start, r.data() + start,
                                     std::min(runLength, block - start));
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    reportPerSample(state);
}
BENCHMARK(BM_EqPairInRuns)->ArgName("run")->Arg(512)->Arg(32);

void BM_Biquad(benchmark::State& state)
{
    Biquad section;
    designBiquad(section, BiquadType::lowPass, sampleRate, 4200.0, 0.7, 0.0);
    const auto input = noiseBlock(0.3f);
    for (auto _ : state)
        for (float x : input)
            benchmark::DoNotOptimize(section.process(x));
    reportPerSample(state);
}
BENCHMARK(BM_Biquad);

void BM_FastFunctions(benchmark::State& state)
{
    const auto input = noiseBlock(0.9f);
    for (auto _ : state)
        for (float x : input)
        {
            // With x between -0.9 and 0.9 the arguments span -36 to 36 here and -2.7 to 2.7 for
            // tanhPade. The reported figure covers all three calls together.
            benchmark::DoNotOptimize(dbToGainFast(x * 40.0f));
            benchmark::DoNotOptimize(gainToDbFast(x));
            benchmark::DoNotOptimize(tanhPade(x * 3.0f));
        }
    reportPerSample(state);
}
BENCHMARK(BM_FastFunctions);
} // namespace

namespace
{
// The whole chain prepared for 4096-sample chunks with every module and layer on, its levels
// already at their targets.
std::unique_ptr<KorvaneEngine> everyModuleOn(KorvaneEngine::Path path, EngineTargets& targets)
{
    auto engine = std::make_unique<KorvaneEngine>();
    engine->setPath(path);
    engine->prepare(sampleRate, block);
    for (auto& level : targets.layerLevels)
        level = 0.5f;
    engine->applySettings(EngineSettings{});
    engine->startLevelsAt(targets);
    engine->setTargets(targets);
    return engine;
}

// The plug-in's own chain with every module and all four layers on, per 4096-sample chunk, on
// either of its paths. The plug-in needs this at least 20 times faster than real time.
void BM_FullChainEveryModuleOn(benchmark::State& state)
{
    EngineTargets targets;
    auto engine =
        everyModuleOn(state.range(0) != 0 ? KorvaneEngine::Path::scalar : KorvaneEngine::Path::vector, targets);

    const auto input = noiseBlock(0.3f);
    std::vector<float> left(input), right(input);
    for (auto _ : state)
    {
        // The engine works in place, so every chunk starts from the same input.
        std::copy(input.begin(), input.end(), left.begin());
        std::copy(input.begin(), input.end(), right.begin());
        engine->setTargets(targets);
        benchmark::DoNotOptimize(engine->process(left.data(), right.data(), block));
        benchmark::DoNotOptimize(left.data());
    }
    reportPerSample(state);
    state.counters["times_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * block / sampleRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullChainEveryModuleOn)->ArgName("scalar")->Arg(0)->Arg(1);

// The same chain as a host with small buffers drives it: the 4096 samples in blocks of the
// argument's length, the targets handed down before each block as the plug-in does. Against the
// 4096-sample figure above, what each block's fixed work costs (32 is a singer's monitor path).
void BM_FullChainEveryModuleOnInBlocks(benchmark::State& state)
{
    const int blockLength = static_cast<int>(state.range(0));
    EngineTargets targets;
    auto engine = everyModuleOn(KorvaneEngine::Path::vector, targets);

    const auto input = noiseBlock(0.3f);
    std::vector<float> left(input), right(input);
    for (auto _ : state)
    {
        std::copy(input.begin(), input.end(), left.begin());
        std::copy(input.begin(), input.end(), right.begin());
        for (int start = 0; start < block; start += blockLength)
        {
            engine->setTargets(targets);
            benchmark::DoNotOptimize(
                engine->process(left.data() + start, right.data() + start, std::min(blockLength, block - start)));
        }
        benchmark::DoNotOptimize(left.data());
    }
    reportPerSample(state);
}
BENCHMARK(BM_FullChainEveryModuleOnInBlocks)->ArgName("block")->Arg(512)->Arg(32);
} // namespace

// Supplies main and runs every benchmark registered in the executable, including those from other
// source files linked with it, so only one of them may contain this line.
BENCHMARK_MAIN();
