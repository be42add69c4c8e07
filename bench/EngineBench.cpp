// Cost of each engine unit per sample at 48 kHz, in the settings the plug-in runs them with.
// Reported as "ns_per_sample" (per channel where a unit is per channel).

#include "engine/Biquad.h"
#include "engine/DelayLine.h"
#include "engine/Ducker.h"
#include "engine/EchoUnit.h"
#include "engine/EqChain.h"
#include "engine/FastMath.h"
#include "engine/MultibandUnit.h"
#include "engine/ReverbEngine.h"
#include "engine/SaturatorUnit.h"
#include "engine/SpaceCompressor.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int block = 4096;

std::vector<float> noiseBlock(float level)
{
    std::vector<float> v((size_t)block);
    std::uint32_t state = 987654321u;
    for (auto& x : v)
    {
        state = state * 1664525u + 1013904223u;
        x = level * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

void reportPerSample(benchmark::State& state)
{
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * block,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ReverbEngine(benchmark::State& state)
{
    ReverbEngine engine;
    engine.prepare(sampleRate);
    engine.natural = state.range(0) != 0;
    engine.setParameters(1.8f, 0.55f, 9460.0f, 40.0f, 150.0f, 0.4f);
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
            engine.setParameters(1.8f, size, 9460.0f, 40.0f, 150.0f, 0.4f);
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
// Every module on: the main reverb and its four layers, the echo, the Space reverb with its
// filters, ducker, saturators, multiband units, compressor and equalisers, in the order the audio
// chain runs them, per 4096-sample chunk. The plug-in needs this at least 20 times faster than
// real time.
struct FullChain
{
    std::array<ReverbEngine, 6> reverbs;
    EchoUnit echo;
    Ducker reverbDucker, spaceDucker;
    std::array<Biquad, 7> spaceFilters;
    SaturatorUnit saturatorLeft, saturatorRight;
    MultibandUnit multibandLeft, multibandRight;
    SpaceCompressor compressor;
    EqChain eqLeft, eqRight;
    std::vector<float> spaceLeft, spaceRight;

    FullChain()
    {
        for (auto& r : reverbs)
            r.prepare(sampleRate);
        reverbs[0].setParameters(1.8f, 0.55f, 9460.0f, 40.0f, 150.0f, 0.4f);
        reverbs[1].setParameters(0.45f, 0.35f, 9000.0f, 3.0f, 320.0f, 0.3f);
        reverbs[2].setParameters(1.3f, 0.6f, 11000.0f, 14.0f, 300.0f, 0.4f);
        reverbs[3].setParameters(3.2f, 1.2f, 7500.0f, 32.0f, 300.0f, 0.5f);
        reverbs[4].setParameters(6.5f, 1.6f, 6000.0f, 55.0f, 330.0f, 0.85f);
        reverbs[5].setParameters(2.6f, 0.9f, 5500.0f, 20.0f, 200.0f, 0.5f);
        echo.prepare(sampleRate);
        echo.setTime(3.0f, 120.0, sampleRate);
        reverbDucker.prepare(sampleRate);
        reverbDucker.threshold = -38.0f;
        spaceDucker.prepare(sampleRate);
        designBiquad(spaceFilters[0], BiquadType::highPass, sampleRate, 250.0, 0.54, 0.0);
        designBiquad(spaceFilters[1], BiquadType::highPass, sampleRate, 250.0, 1.31, 0.0);
        designBiquad(spaceFilters[2], BiquadType::peaking, sampleRate, 900.0, 0.7, 2.5);
        for (size_t i = 3; i < 7; ++i)
            designBiquad(spaceFilters[i], BiquadType::lowPass, sampleRate, 5500.0, i % 2 == 1 ? 0.54 : 1.31, 0.0);
        saturatorLeft.prepare(sampleRate, block);
        saturatorRight.prepare(sampleRate, block);
        multibandLeft.prepare(sampleRate);
        multibandRight.prepare(sampleRate);
        compressor.prepare(sampleRate);
        eqLeft.prepare(sampleRate);
        eqRight.prepare(sampleRate);
        spaceLeft.resize((size_t)block);
        spaceRight.resize((size_t)block);
    }

    float process(const std::vector<float>& mid)
    {
        float sum = 0.0f;
        for (size_t i = 0; i < mid.size(); ++i)
        {
            const float x = mid[i];
            float l = 0.0f, r = 0.0f, a = 0.0f, b = 0.0f;
            reverbs[0].processSample(x, l, r);
            for (size_t k = 1; k < 5; ++k)
            {
                float la, rb;
                reverbs[k].processSample(x, la, rb);
                a += la * 0.1f;
                b += rb * 0.1f;
            }
            const float e = reverbDucker.process(x);
            float el, er;
            echo.processSample(x, 0.2f, el, er);
            sum += (l + a) * e + (r + b) * e + el + er;

            const float s = spaceFilters[2].process(spaceFilters[1].process(spaceFilters[0].process(x)));
            float sl, sr;
            reverbs[5].processSample(s, sl, sr);
            const float g = spaceDucker.process(x);
            spaceLeft[i] = spaceFilters[4].process(spaceFilters[3].process(g * sl));
            spaceRight[i] = spaceFilters[6].process(spaceFilters[5].process(g * sr));
        }
        saturatorLeft.process(spaceLeft.data(), block);
        saturatorRight.process(spaceRight.data(), block);
        multibandLeft.process(spaceLeft.data(), block);
        multibandRight.process(spaceRight.data(), block);
        for (size_t i = 0; i < mid.size(); ++i)
        {
            compressor.process(spaceLeft[i], spaceRight[i]);
            sum += eqLeft.processSample(spaceLeft[i]) + eqRight.processSample(spaceRight[i]);
        }
        return sum;
    }
};

void BM_FullChainEveryModuleOn(benchmark::State& state)
{
    auto chain = std::make_unique<FullChain>();
    const auto input = noiseBlock(0.3f);
    for (auto _ : state)
        benchmark::DoNotOptimize(chain->process(input));
    reportPerSample(state);
    state.counters["times_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * block / sampleRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullChainEveryModuleOn);
} // namespace

BENCHMARK_MAIN();
