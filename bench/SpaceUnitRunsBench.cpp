// The Space chain's units and the echo as the engine runs them, each alone, over 4096 samples in
// runs of 32 or 512: "ns_per_sample" (per stereo sample) shows how much of a short run's cost is
// the unit's set-up per call rather than its samples.

#include "engine/Biquad.h"
#include "engine/EchoUnit.h"
#include "engine/MultibandUnit.h"
#include "engine/SaturatorUnit.h"
#include "engine/SpaceCompressor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
// Each benchmark prepares its units and buffers once, outside the timing, then hands inRuns a
// lambda that processes one slice given by offset and length. Filter, envelope and delay states
// are never reset between slices or passes, so the units run as on a continuous stream. A pass
// covers the same 4096 samples at either run length, which makes the per-sample figures directly
// comparable.
constexpr double sampleRate = 48000.0;
constexpr int total = 4096;

std::vector<float> noise(float level, std::uint32_t seed)
{
    std::vector<float> v(static_cast<size_t>(total));
    for (auto& x : v)
    {
        // Unsigned arithmetic wraps at 32 bits, so a seed gives the same sequence on every run.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly: 0 gives -level, 8388608 gives 0, and the largest
        // value lands just below +level.
        x = level * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

// Runs `step(offset, length)` over the whole signal in runs of the benchmark's argument.
template <typename Step> void inRuns(benchmark::State& state, Step&& step)
{
    const int run = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        // The length is passed on unclamped, so a run must be positive and divide 4096: 32 makes
        // 128 calls and 512 makes 8, while 3000 would send the second call past the buffers' end.
        for (int start = 0; start < total; start += run)
            step(start, run);
        // Makes the compiler treat the buffers as observed, so the units' writes can't be dropped
        // as dead stores.
        benchmark::ClobberMemory();
    }
    // Inverting the rate gives seconds per sample: 1000 passes in 0.04096 s are 4096000 samples,
    // thus 10 ns.
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * total,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A fresh copy of the input before each pass keeps the in-place units from feeding on their own
// output; the copy costs the same in every run length.
struct StereoWork
{
    std::vector<float> inLeft = noise(0.3f, 987654321u), inRight = noise(0.2f, 123456789u);
    // Members initialise in declaration order, so the inputs must stay declared above these
    // copies.
    std::vector<float> left = inLeft, right = inRight;

    // Restores only the slice about to be processed, inside the timed loop.
    void refill(int start, int run)
    {
        std::copy_n(inLeft.begin() + start, run, left.begin() + start);
        std::copy_n(inRight.begin() + start, run, right.begin() + start);
    }
};

void BM_SpaceMultibandPairRuns(benchmark::State& state)
{
    MultibandUnit a, b;
    a.prepare(sampleRate);
    b.prepare(sampleRate);
    StereoWork w;
    inRuns(state,
           [&](int start, int run)
           {
               w.refill(start, run);
               MultibandUnit::processPair(a, b, w.left.data() + start, w.right.data() + start, run);
           });
}

void BM_SpaceSaturatorPairRuns(benchmark::State& state)
{
    SaturatorUnit a, b;
    // 512 matches the longest run registered below; raise both together.
    a.prepare(sampleRate, 512);
    b.prepare(sampleRate, 512);
    StereoWork w;
    inRuns(state,
           [&](int start, int run)
           {
               w.refill(start, run);
               SaturatorUnit::processPair(a, b, w.left.data() + start, w.right.data() + start, run);
           });
}

void BM_SpaceCompressorRuns(benchmark::State& state)
{
    SpaceCompressor compressor;
    compressor.prepare(sampleRate);
    StereoWork w;
    inRuns(state,
           [&](int start, int run)
           {
               w.refill(start, run);
               compressor.processBlock(w.left.data() + start, w.right.data() + start, run);
           });
}

void BM_SpaceSeriesOfThreeRuns(benchmark::State& state)
{
    Biquad f[3];
    designBiquad(f[0], BiquadType::highPass, sampleRate, 250.0, 0.7, 0.0);
    designBiquad(f[1], BiquadType::lowPass, sampleRate, 5500.0, 0.7, 0.0);
    designBiquad(f[2], BiquadType::peaking, sampleRate, 2000.0, 0.7, 3.0);
    // Derived once before timing, so the prepared case pays nothing for it per call.
    const SeriesCoefficients coefficients = seriesCoefficients(f[0], f[1], f[2]);
    StereoWork w;
    const bool prepared = state.range(1) != 0;
    inRuns(state,
           [&](int start, int run)
           {
               // No refill here: the input is read from inLeft and the result goes to left, one
               // channel only.
               if (prepared)
                   processSeriesOfThree(coefficients, f[0], f[1], f[2], w.inLeft.data() + start, w.left.data() + start,
                                        run);
               else
                   processSeriesOfThree(f[0], f[1], f[2], w.inLeft.data() + start, w.left.data() + start, run);
           });
}

void BM_EchoRuns(benchmark::State& state)
{
    EchoUnit echo;
    echo.prepare(sampleRate);
    echo.setTime(3.0f, 120.0, sampleRate);
    echo.width = 0.3f;
    StereoWork w;
    // The gains span the whole signal because each run indexes them by its offset.
    const std::vector<float> level(static_cast<size_t>(total), 0.2f), duck(static_cast<size_t>(total), 0.9f);
    inRuns(state,
           [&](int start, int run)
           {
               // Overwrites what the echo left in the output buffers on the last pass, so nothing
               // builds up there.
               w.refill(start, run);
               echo.addRunWithGains(w.inLeft.data() + start, level.data() + start, duck.data() + start,
                                    w.left.data() + start, w.right.data() + start, run);
           });
}
} // namespace

BENCHMARK(BM_SpaceMultibandPairRuns)->ArgName("run")->Arg(32)->Arg(512);
BENCHMARK(BM_SpaceSaturatorPairRuns)->ArgName("run")->Arg(32)->Arg(512);
BENCHMARK(BM_SpaceCompressorRuns)->ArgName("run")->Arg(32)->Arg(512);
// The first number of each pair is the run length, the second picks the overload with ready
// coefficients.
BENCHMARK(BM_SpaceSeriesOfThreeRuns)
    ->ArgNames({"run", "prepared"})
    ->Args({32, 0})
    ->Args({512, 0})
    ->Args({32, 1})
    ->Args({512, 1});
BENCHMARK(BM_EchoRuns)->ArgName("run")->Arg(32)->Arg(512);
