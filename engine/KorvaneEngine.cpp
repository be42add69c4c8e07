// The chain of the three modules: how they are fed, weighted, ducked and summed, and how their
// sum is mixed with the untouched input.

#include "engine/KorvaneEngine.h"

#include "engine/Biquad.h"
#include "engine/Ducker.h"
#include "engine/EchoUnit.h"
#include "engine/EqChain.h"
#include "engine/FastMath.h"
#include "engine/FastMathSimd.h"
#include "engine/LinearRamp.h"
#include "engine/MultibandUnit.h"
#include "engine/ReverbEngine.h"
#include "engine/SaturatorUnit.h"
#include "engine/SpaceCompressor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <vector>

namespace
{
constexpr double smoothingSeconds = 0.05;
constexpr float inaudible = 1.0e-5f;
constexpr float layerReference = 0.31f; // the reverb send at which the layers play at their own level
constexpr int numSpaceFilters = 7;

// The fixed layers: time, size, tone, pre-delay, low cut with and without "up front", movement.
struct LayerSetting
{
    float time, size, tone, preDelayMs, lowCutFront, lowCutBack, movement;
};
constexpr LayerSetting layerSettings[] = {
    {0.45f, 0.35f, 9000.0f, 3.0f, 170.0f, 320.0f, 0.3f}, // short
    {1.3f, 0.6f, 11000.0f, 14.0f, 150.0f, 300.0f, 0.4f}, // plate
    {3.2f, 1.2f, 7500.0f, 32.0f, 140.0f, 300.0f, 0.5f},  // hall
    {6.5f, 1.6f, 6000.0f, 55.0f, 150.0f, 330.0f, 0.85f}, // lush
};

#if KORVANE_ENGINE_SSE2
// A section's seven fields read and written as floats side by side.
static_assert(sizeof(Biquad) == 7 * sizeof(float) && offsetof(Biquad, a1) == 3 * sizeof(float),
              "Biquad's fields must lie side by side in this order");
constexpr size_t secondRow = 3; // a1, a2, s1, s2

const float* fieldsOf(const Biquad& section) noexcept
{
    return reinterpret_cast<const float*>(&section);
}

float* fieldsOf(Biquad& section) noexcept
{
    return reinterpret_cast<float*>(&section);
}
#endif

// A cascade of sections for each channel (left[k] and right[k] at the same place), over a run
// in place: sample for sample what each section's own process gives (the same operations in the
// same order), with both channels in one pair of vector lanes. The run goes sample by sample
// through the whole cascade, so successive samples' sections overlap instead of each section's
// feedback waiting on itself along the run.
template <size_t numSections>
void processCascadePair(Biquad* const (&left)[numSections], Biquad* const (&right)[numSections], float* l, float* r,
                        int count) noexcept
{
#if KORVANE_ENGINE_SSE2
    // Software-pipelined: the first half of the sections takes sample t in the low lanes while
    // the second half takes sample t − lag in the high lanes, so each step runs two sections of
    // each channel at once. The first half's outputs wait in the run itself until the second half
    // reads them, `lag` steps later: a step then waits on the steps before it only through each
    // section's own state, not through the whole first half. Every section still sees its samples
    // in order.
    static_assert(numSections % 2 == 0, "the cascade splits into two halves");
    constexpr size_t half = numSections / 2;
    constexpr int lag = 3;
    __m128 b0[half], b1[half], b2[half], a1[half], a2[half], s1[half], s2[half];
    for (size_t k = 0; k < half; ++k)
    {
        // Each lane's section as two overlapping rows, (b0, b1, b2, a1) and (a1, a2, s1, s2),
        // turned so each field's four lanes sit in one register.
        const Biquad* const lanes[4] = {left[k], right[k], left[k + half], right[k + half]};
        b0[k] = _mm_loadu_ps(fieldsOf(*lanes[0]));
        b1[k] = _mm_loadu_ps(fieldsOf(*lanes[1]));
        b2[k] = _mm_loadu_ps(fieldsOf(*lanes[2]));
        a1[k] = _mm_loadu_ps(fieldsOf(*lanes[3]));
        _MM_TRANSPOSE4_PS(b0[k], b1[k], b2[k], a1[k]);
        __m128 sameA1 = _mm_loadu_ps(fieldsOf(*lanes[0]) + secondRow);
        a2[k] = _mm_loadu_ps(fieldsOf(*lanes[1]) + secondRow);
        s1[k] = _mm_loadu_ps(fieldsOf(*lanes[2]) + secondRow);
        s2[k] = _mm_loadu_ps(fieldsOf(*lanes[3]) + secondRow);
        _MM_TRANSPOSE4_PS(sameA1, a2[k], s1[k], s2[k]);
    }
    auto step = [&](__m128 x) noexcept
    {
        for (size_t k = 0; k < half; ++k)
        {
            const __m128 y = _mm_add_ps(_mm_mul_ps(b0[k], x), s1[k]);
            s1[k] = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(b1[k], x), _mm_mul_ps(a1[k], y)), s2[k]);
            s2[k] = _mm_sub_ps(_mm_mul_ps(b2[k], x), _mm_mul_ps(a2[k], y));
            x = y;
        }
        return x;
    };
    // While one half fills or drains alone, the other half's lanes step over zeros and their
    // outputs go unused; the lanes never mix, so putting those lanes' states back once afterwards
    // leaves every section as if it had only run its own samples.
    __m128 kept1[half], kept2[half];
    auto keepStates = [&]() noexcept
    {
        for (size_t k = 0; k < half; ++k)
        {
            kept1[k] = s1[k];
            kept2[k] = s2[k];
        }
    };
    auto putBackStates = [&](__m128 lanes) noexcept
    {
        for (size_t k = 0; k < half; ++k)
        {
            s1[k] = simd4::select(lanes, kept1[k], s1[k]);
            s2[k] = simd4::select(lanes, kept2[k], s2[k]);
        }
    };
    const __m128 lowLanes = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0));
    const __m128 highLanes = _mm_castsi128_ps(_mm_setr_epi32(0, 0, -1, -1));
    auto pairAt = [l, r](int i) noexcept { return _mm_unpacklo_ps(_mm_set_ss(l[i]), _mm_set_ss(r[i])); };
    auto firstHalfOut = [l, r](int i, __m128 y) noexcept
    {
        l[i] = _mm_cvtss_f32(y);
        r[i] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
    };
    auto secondHalfOut = [l, r](int i, __m128 y) noexcept
    {
        l[i] = _mm_cvtss_f32(_mm_movehl_ps(y, y));
        r[i] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 3, 3, 3)));
    };

    // Only the first half, while the second has nothing yet.
    int t = 0;
    keepStates();
    for (; t < std::min(count, lag); ++t)
        firstHalfOut(t, step(pairAt(t)));
    putBackStates(highLanes);
    // Both halves.
    for (; t < count; ++t)
    {
        const __m128 y = step(_mm_movelh_ps(pairAt(t), pairAt(t - lag)));
        secondHalfOut(t - lag, y);
        firstHalfOut(t, y);
    }
    // Only the second half, over the samples the first half has passed on.
    keepStates();
    for (t = std::max(count, lag); t < count + lag; ++t)
        secondHalfOut(t - lag, step(_mm_movelh_ps(_mm_setzero_ps(), pairAt(t - lag))));
    putBackStates(lowLanes);

    for (size_t k = 0; k < half; ++k)
    {
        // The second rows back whole: their a1 and a2 are the ones they came with.
        __m128 rows[4] = {a1[k], a2[k], s1[k], s2[k]};
        _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
        Biquad* const lanes[4] = {left[k], right[k], left[k + half], right[k + half]};
        for (size_t j = 0; j < 4; ++j)
            _mm_storeu_ps(fieldsOf(*lanes[j]) + secondRow, rows[j]);
    }
#else
    for (int i = 0; i < count; ++i)
        for (size_t k = 0; k < numSections; ++k)
        {
            l[i] = left[k]->process(l[i]);
            r[i] = right[k]->process(r[i]);
        }
#endif
}

// Whether setting `a` would do exactly what setting `b` did (a value that is no number never
// compares equal, so it is always set).
bool sameTargets(const EngineTargets& a, const EngineTargets& b) noexcept
{
    static_assert(sizeof(EngineTargets) == 72, "a new target needs its comparison here");
    return a.reverbOn == b.reverbOn && a.echoOn == b.echoOn && a.spaceOn == b.spaceOn &&
           a.layersUpFront == b.layersUpFront && a.reverbSend == b.reverbSend &&
           std::equal(std::begin(a.layerLevels), std::end(a.layerLevels), std::begin(b.layerLevels)) &&
           a.clarity == b.clarity && a.reverbDuckDb == b.reverbDuckDb && a.echoTimeChoice == b.echoTimeChoice &&
           a.tempo == b.tempo && a.echoRepeats == b.echoRepeats && a.echoMix == b.echoMix &&
           a.spaceLevelDb == b.spaceLevelDb && a.spaceWidthPercent == b.spaceWidthPercent && a.mix == b.mix &&
           a.outputDb == b.outputDb;
}

// The bytes of the targets' values, without the padding before the tempo.
constexpr size_t valuesBeforeTempo = offsetof(EngineTargets, echoTimeChoice) + sizeof(float);
constexpr size_t tempoOnwards = offsetof(EngineTargets, tempo);
static_assert(offsetof(EngineTargets, outputDb) + sizeof(float) == sizeof(EngineTargets) &&
                  tempoOnwards - valuesBeforeTempo < alignof(double),
              "only the tempo's alignment leaves a gap between the targets");

// Whether the targets hold the same bytes, the cheaper test that comes first: for targets with no
// value that is no number, it means they are the same targets.
bool sameBytes(const EngineTargets& a, const EngineTargets& b) noexcept
{
    const auto* x = reinterpret_cast<const unsigned char*>(&a);
    const auto* y = reinterpret_cast<const unsigned char*>(&b);
    return std::memcmp(x, y, valuesBeforeTempo) == 0 &&
           std::memcmp(x + tempoOnwards, y + tempoOnwards, sizeof(EngineTargets) - tempoOnwards) == 0;
}

bool holdsNoNumber(const EngineTargets& t) noexcept
{
    const float values[] = {
        t.reverbSend,   t.layerLevels[0], t.layerLevels[1], t.layerLevels[2], t.layerLevels[3], t.clarity,
        t.reverbDuckDb, t.echoTimeChoice, t.echoRepeats,    t.echoMix,        t.spaceLevelDb,   t.spaceWidthPercent,
        t.mix,          t.outputDb};
    return std::isnan(t.tempo) ||
           std::any_of(std::begin(values), std::end(values), [](float v) { return std::isnan(v); });
}

// Fills `levels` with the ramp's next `count` values; returns how many samples a unit at that
// level runs for (audible or still moving). While the ramp moves, `runs` gets whether each sample
// runs; a steady ramp runs all or none, so it leaves `runs` alone and callers read it only when
// some but not all samples run, or for a ramp that was moving.
int advanceRamp(LinearRamp& ramp, float* levels, std::uint8_t* runs, int count) noexcept
{
    if (!ramp.isMoving())
    {
        const float level = ramp.value();
        std::fill(levels, levels + count, level);
        return level > inaudible ? count : 0;
    }
    int running = 0;
    // Whether it still ramps is asked after the step: the step that lands on a silent target
    // ends the ramp, and the unit does not run for it.
    auto step = [&](int i) noexcept
    {
        const float level = ramp.next();
        runs[i] = static_cast<std::uint8_t>(level > inaudible || ramp.isMoving());
        running += runs[i];
        return level;
    };
    int i = 0;
#if KORVANE_ENGINE_SSE2
    i = simd4::storeFourAtATime(levels, count, step);
#endif
    for (; i < count; ++i)
        levels[i] = step(i);
    return running;
}

// A level that holds one value over the whole chunk. The loops below read it like a row, so a
// steady ramp needs no row filled with its value, and the same loop serves a ramp in motion (its
// row) and a steady one with the same operations for every sample.
struct Steady
{
    float value;
    float operator[](int) const noexcept { return value; }
};

// One layer's share of the layer sums: a·level·weight. The first layer of a chunk starts the
// sums from zero (0 + x, as the sums cleared before would give) instead of adding to them, so
// they need no clearing of their own.
template <typename Level, typename Weight>
void addLayer(float* __restrict sumL, float* __restrict sumR, const float* a, const float* b, Level level,
              Weight weight, bool first, int count) noexcept
{
    if (first)
        for (int i = 0; i < count; ++i)
        {
            sumL[i] = 0.0f + a[i] * level[i] * weight[i];
            sumR[i] = 0.0f + b[i] * level[i] * weight[i];
        }
    else
        for (int i = 0; i < count; ++i)
        {
            sumL[i] += a[i] * level[i] * weight[i];
            sumR[i] += b[i] * level[i] * weight[i];
        }
}

// The same share over the samples flagged in `runs` only (a layer whose level ramps to silence
// within the chunk).
template <typename Weight>
void addLayerWhereFlagged(float* __restrict sumL, float* __restrict sumR, const float* a, const float* b,
                          const float* level, Weight weight, const std::uint8_t* runs, bool first, int count) noexcept
{
    if (first)
    {
        std::fill(sumL, sumL + count, 0.0f);
        std::fill(sumR, sumR + count, 0.0f);
    }
    for (int i = 0; i < count; ++i)
    {
        if (runs[i] == 0)
            continue;
        sumL[i] += a[i] * level[i] * weight[i];
        sumR[i] += b[i] * level[i] * weight[i];
    }
}

// The main reverb and the layer sums into the wet pair: the main reverb ducks by the whole of the
// reverb's ducking; up front, the layers duck only by part of it and sit louder.
template <typename Send, typename Duck>
void combineReverbs(float* __restrict left, float* __restrict right, const float* wetL, const float* wetR,
                    const float* sumL, const float* sumR, Send send, Duck duck, bool front, float clarity,
                    int count) noexcept
{
    if (front)
        for (int i = 0; i < count; ++i)
        {
            const float e = duck[i];
            const float fg = ((e - 1.0f) * 0.6f * clarity + 1.0f) * 1.3f;
            const float h = send[i];
            left[i] = h * wetL[i] * 3.5f * e + sumL[i] * 1.6f * fg;
            right[i] = h * wetR[i] * 3.5f * e + sumR[i] * 1.6f * fg;
        }
    else
        for (int i = 0; i < count; ++i)
        {
            const float e = duck[i];
            const float h = send[i];
            left[i] = h * wetL[i] * 3.5f * e + sumL[i] * 1.6f * e;
            right[i] = h * wetR[i] * 3.5f * e + sumR[i] * 1.6f * e;
        }
}

// The wet pair while every level holds: each sample's layer sums built in layer order from zero,
// as addLayer builds them, then mixed as combineReverbs mixes them, in a single pass.
struct WetMix
{
    float* left;
    float* right;
    const float* mainL;
    const float* mainR;
    const float* layerL[4];
    const float* layerR[4];
    float layerLevels[4];
    int numLayers;
    float weight;
    bool front;
    float clarity;

    // The running reverbs' outputs in the order they ran together: the main one first when it
    // runs, then the layers that run.
    void readReverbsFrom(const float* const* whereLeft, const float* const* whereRight, bool mainRuns) noexcept
    {
        const int firstLayer = mainRuns ? 1 : 0;
        if (mainRuns)
        {
            mainL = whereLeft[0];
            mainR = whereRight[0];
        }
        for (int k = 0; k < numLayers; ++k)
        {
            layerL[k] = whereLeft[firstLayer + k];
            layerR[k] = whereRight[firstLayer + k];
        }
    }

    template <typename Send, typename Duck> void run(Send send, Duck duck, int count) const noexcept
    {
        switch (numLayers)
        {
        case 0:
            return withLayers<0>(send, duck, count);
        case 1:
            return withLayers<1>(send, duck, count);
        case 2:
            return withLayers<2>(send, duck, count);
        case 3:
            return withLayers<3>(send, duck, count);
        default:
            return withLayers<4>(send, duck, count);
        }
    }

    template <int n, typename Send, typename Duck> void withLayers(Send send, Duck duck, int count) const noexcept
    {
        if (front)
            pass<n, true>(left, right, send, duck, count);
        else
            pass<n, false>(left, right, send, duck, count);
    }

    template <int n, bool upFront, typename Send, typename Duck>
    void pass(float* __restrict outL, float* __restrict outR, Send send, Duck duck, int count) const noexcept
    {
        const float* a[n > 0 ? n : 1];
        const float* b[n > 0 ? n : 1];
        float levels[n > 0 ? n : 1];
        for (int k = 0; k < n; ++k)
        {
            a[k] = layerL[k];
            b[k] = layerR[k];
            levels[k] = layerLevels[k];
        }
        const float w = weight;
        const float c = clarity;
        const float* wetL = mainL;
        const float* wetR = mainR;
        for (int i = 0; i < count; ++i)
        {
            float sumL = 0.0f, sumR = 0.0f;
            for (int k = 0; k < n; ++k)
            {
                sumL += a[k][i] * levels[k] * w;
                sumR += b[k][i] * levels[k] * w;
            }
            const float e = duck[i];
            const float fg = upFront ? ((e - 1.0f) * 0.6f * c + 1.0f) * 1.3f : e;
            const float h = send[i];
            outL[i] = h * wetL[i] * 3.5f * e + sumL * 1.6f * fg;
            outR[i] = h * wetR[i] * 3.5f * e + sumR * 1.6f * fg;
        }
    }
};

// The mid of the two input channels, which every module hears.
void midOf(float* __restrict mid, const float* left, const float* right, int count) noexcept
{
    int i = 0;
#if KORVANE_ENGINE_SSE2
    // Four at a time by hand: the compiler's own vector loop sets up more than a short chunk pays.
    const __m128 half = _mm_set1_ps(0.5f);
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(mid + i, _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(left + i), _mm_loadu_ps(right + i)), half));
#endif
    for (; i < count; ++i)
        mid[i] = (left[i] + right[i]) * 0.5f;
}

// A pair times the ducker's gains into left and right; the pair may be left and right themselves
// (each sample is read before it is written).
void applyGains(float* left, float* right, const float* fromLeft, const float* fromRight, const float* gains,
                int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        left[i] = fromLeft[i] * gains[i];
        right[i] = fromRight[i] * gains[i];
    }
}

// The pair's width: its side times `width` around its mid.
void applyWidth(float* __restrict left, float* __restrict right, float width, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float m = (left[i] + right[i]) * 0.5f;
        const float side = (left[i] - right[i]) * 0.5f * width;
        left[i] = m + side;
        right[i] = m - side;
    }
}

#if KORVANE_ENGINE_SSE2
// A level's four values from sample i on, a row's or a steady one's.
inline __m128 fourOf(const float* level, int i) noexcept
{
    return _mm_loadu_ps(level + i);
}
inline __m128 fourOf(Steady level, int) noexcept
{
    return _mm_set1_ps(level.value);
}
#endif

// The Space pair times its level, added to the wet sums, mixed into the dry input and the output
// gain applied, in place; false when anything non-finite came out. x - x is 0 for every finite x
// and NaN otherwise: one subtraction per sample tells.
template <typename SpaceLevel, typename Mix, typename Gain>
bool mixIntoDry(float* __restrict out0, float* __restrict out1, const float* wetL, const float* wetR,
                const float* spaceL, const float* spaceR, SpaceLevel spaceLevel, Mix mix, Gain gain, int count) noexcept
{
    int nonFinite = 0;
    int i = 0;
#if KORVANE_ENGINE_SSE2
    __m128 notFinite = _mm_setzero_ps();
    for (; i + 4 <= count; i += 4)
    {
        const __m128 z = fourOf(spaceLevel, i), m = fourOf(mix, i), g = fourOf(gain, i);
        const __m128 s0 = _mm_mul_ps(z, _mm_loadu_ps(spaceL + i));
        const __m128 s1 = _mm_mul_ps(z, _mm_loadu_ps(spaceR + i));
        const __m128 y0 =
            _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(s0, _mm_loadu_ps(wetL + i)), m), _mm_loadu_ps(out0 + i)), g);
        const __m128 y1 =
            _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(s1, _mm_loadu_ps(wetR + i)), m), _mm_loadu_ps(out1 + i)), g);
        _mm_storeu_ps(out0 + i, y0);
        _mm_storeu_ps(out1 + i, y1);
        notFinite = _mm_or_ps(notFinite, _mm_cmpneq_ps(_mm_sub_ps(y0, y0), _mm_setzero_ps()));
        notFinite = _mm_or_ps(notFinite, _mm_cmpneq_ps(_mm_sub_ps(y1, y1), _mm_setzero_ps()));
    }
    nonFinite = _mm_movemask_ps(notFinite);
#endif
    for (; i < count; ++i)
    {
        const float s0 = spaceLevel[i] * spaceL[i];
        const float s1 = spaceLevel[i] * spaceR[i];
        const float y0 = ((s0 + wetL[i]) * mix[i] + out0[i]) * gain[i];
        const float y1 = ((s1 + wetR[i]) * mix[i] + out1[i]) * gain[i];
        out0[i] = y0;
        out1[i] = y1;
        nonFinite |= static_cast<int>((y0 - y0) != 0.0f) | static_cast<int>((y1 - y1) != 0.0f);
    }
    return nonFinite == 0;
}

// The engine over the samples flagged in `runs`, a whole stretch of flagged samples at a time;
// (0, 0) where it does not run.
void processWhereFlagged(ReverbEngine& engine, const float* input, float* left, float* right, const std::uint8_t* runs,
                         int count) noexcept
{
    for (int i = 0; i < count;)
    {
        if (runs[i] == 0)
        {
            left[i] = 0.0f;
            right[i] = 0.0f;
            ++i;
            continue;
        }
        int end = i + 1;
        while (end < count && runs[end] != 0)
            ++end;
        engine.process(input + i, left + i, right + i, end - i);
        i = end;
    }
}
} // namespace

struct KorvaneEngine::Units
{
    ReverbEngine mainReverb;
    std::array<ReverbEngine, 4> layers; // short, plate, hall, lush
    Ducker reverbDucker;
    EchoUnit echoUnit;
    ReverbEngine spaceReverb;
    Ducker spaceDucker;
    // Two input high-passes, the presence peak, two left low-passes, two right low-passes.
    std::array<Biquad, numSpaceFilters> spaceFilters;
    SaturatorUnit saturatorLeft, saturatorRight;
    MultibandUnit multibandLeft, multibandRight;
    SpaceCompressor spaceCompressor;
    EqChain eqLeft, eqRight;

    LinearRamp reverbSend, echoLevel, spaceLevel, mixLevel, outputLevel;
    std::array<LinearRamp, 4> layerLevels;

    // The targets last handed down, and whether nothing since (a preparation, a reset, new
    // settings, a jump of the levels) asks for them to be set again: a block whose targets did
    // not move skips setting them.
    EngineTargets appliedTargets;
    bool targetsApplied = false;

    // The per-block values of the chain.
    bool spaceOn = true, front = true;
    // Set when the chunk's Space ducker gains are already in their row.
    bool spaceDuckReady = false;
    // The chunk's Space pair before its level, and the level: its row while it ramps, else one
    // value. The output mix applies it as it adds the pair.
    const float* spaceOutLeft = nullptr;
    const float* spaceOutRight = nullptr;
    const float* spaceOutLevels = nullptr;
    float spaceOutLevel = 1.0f;

    void setSpaceOutput(const float* left, const float* right, const float* levels, float level) noexcept
    {
        spaceOutLeft = left;
        spaceOutRight = right;
        spaceOutLevels = levels;
        spaceOutLevel = level;
    }
    float clarity = 0.64f;
    float spaceWidth = 1.0f;

    // Per-chunk scratch, one row of the maximum block each.
    enum Row
    {
        zeroRow,    // never written: stands for a silent unit's output
        wetLeftRow, // reverb plus echo
        wetRightRow,
        spaceLeftRow,
        spaceRightRow,
        midRow,
        sendRow,
        levelRow,
        weightRow,
        duckRow,
        mainLeftRow,
        mainRightRow,
        layerLeftRow,
        layerRightRow,
        echoDuckRow,
        spaceDuckRow,
        echoLevelRow,    // the steady echo level, kept filled while it holds
        layerOutputRows, // each layer's left and right, in layer order
        numRows = layerOutputRows + 8
    };
    std::vector<float> scratch;
    std::vector<std::uint8_t> runFlags;
    std::array<float*, numRows> rows{};
    // How many samples of the echo level row hold `echoRowLevel` (0 once the scratch is new).
    int echoRowFilled = 0;
    float echoRowLevel = 0.0f;

    float* row(Row which) const noexcept { return rows[static_cast<size_t>(which)]; }

    // What a chunk does with the units, worked out from the levels and switches: which duckers
    // step together, which reverbs run together over the whole chunk and, while no reverb level
    // ramps, the wet mix with its levels. While no level ramps none of it changes, so it holds
    // until a ramp may start again (new targets, a jump of the levels, new settings, a
    // preparation) instead of being worked out for every chunk.
    struct ChunkPlan
    {
        DuckerGroup duckers; // their settings laid out lane by lane
        ReverbEngine* together[5];
        float* togetherLeft[5];
        float* togetherRight[5];
        int numTogether;
        bool reverbDucks, steadyEcho, spaceDucks;
        bool ramping; // a reverb level ramps: the mix follows the ramps, not `mix`
        float send;
        WetMix mix;
    };
    ChunkPlan plan;
    bool planHolds = false;

    bool spaceRuns() const noexcept { return spaceOn || spaceLevel.isMoving() || spaceLevel.value() > 0.0f; }

    void makePlan() noexcept
    {
        auto& p = plan;
        p.reverbDucks = reverbDucker.depth > 0.01f;
        p.steadyEcho = !echoLevel.isMoving() && echoLevel.value() > inaudible;
        p.spaceDucks = spaceRuns();
        Ducker* duckers[3];
        float* duckRows[3];
        int numDuckers = 0;
        auto addDucker = [&](Ducker& ducker, float* gains) noexcept
        {
            duckers[numDuckers] = &ducker;
            duckRows[numDuckers++] = gains;
        };
        if (p.reverbDucks)
            addDucker(reverbDucker, row(duckRow));
        if (p.steadyEcho)
            addDucker(echoUnit.ducker, row(echoDuckRow));
        if (p.spaceDucks)
            addDucker(spaceDucker, row(spaceDuckRow));
        Ducker::makeGroup(p.duckers, duckers, duckRows, numDuckers);

        bool running[5];
        p.numTogether = 0;
        p.ramping = false;
        auto take = [&](const LinearRamp& ramp, ReverbEngine& engine, size_t k) noexcept
        {
            p.ramping = p.ramping || ramp.isMoving();
            running[k] = !ramp.isMoving() && ramp.value() > inaudible;
            if (!running[k])
                return;
            p.together[p.numTogether] = &engine;
            p.togetherLeft[p.numTogether] = row(reverbLeftRow(k));
            p.togetherRight[p.numTogether] = row(reverbRightRow(k));
            ++p.numTogether;
        };
        take(reverbSend, mainReverb, 0);
        for (size_t k = 0; k < layers.size(); ++k)
            take(layerLevels[k], layers[k], k + 1);

        // The steady mix: every reverb that runs ran together, each level is one value.
        p.send = reverbSend.value();
        auto& mix = p.mix; // the layers' rows and levels are set only as far as numLayers
        mix.left = row(wetLeftRow);
        mix.right = row(wetRightRow);
        mix.mainL = row(running[0] ? mainLeftRow : zeroRow);
        mix.mainR = row(running[0] ? mainRightRow : zeroRow);
        mix.numLayers = 0;
        mix.weight = std::min(p.send / layerReference, 1.5f);
        mix.front = front;
        mix.clarity = clarity;
        for (size_t k = 1; k < 5; ++k)
            if (running[k])
            {
                mix.layerL[mix.numLayers] = row(reverbLeftRow(k));
                mix.layerR[mix.numLayers] = row(reverbRightRow(k));
                mix.layerLevels[mix.numLayers] = layerLevels[k - 1].value();
                ++mix.numLayers;
            }

        planHolds = !p.ramping && !echoLevel.isMoving() && !spaceLevel.isMoving();
    }

    // The rows of reverb k: 0 the main one, 1 to 4 the layers.
    static Row reverbLeftRow(size_t k) noexcept
    {
        return k == 0 ? mainLeftRow : static_cast<Row>(layerOutputRows + 2 * (k - 1));
    }
    static Row reverbRightRow(size_t k) noexcept
    {
        return k == 0 ? mainRightRow : static_cast<Row>(layerOutputRows + 2 * (k - 1) + 1);
    }

    // The echo level row holding `level` over `count` samples, filled only when it changed.
    const float* steadyEchoLevels(float level, int count) noexcept
    {
        float* levels = row(echoLevelRow);
        if (count > echoRowFilled || !sameBits(level, echoRowLevel))
        {
            std::fill(levels, levels + count, level);
            echoRowFilled = count;
            echoRowLevel = level;
        }
        return levels;
    }

    template <typename Visit> void forEachReverb(Visit&& visit)
    {
        visit(mainReverb);
        for (auto& layer : layers)
            visit(layer);
        visit(spaceReverb);
    }

    std::array<LinearRamp*, 9> ramps() noexcept
    {
        return {&reverbSend, &layerLevels[0], &layerLevels[1], &layerLevels[2], &layerLevels[3],
                &echoLevel,  &spaceLevel,     &mixLevel,       &outputLevel};
    }
};

KorvaneEngine::KorvaneEngine() : units(std::make_unique<Units>())
{
}

KorvaneEngine::~KorvaneEngine() = default;

// ---- preparation ----------------------------------------------------------------------------

void KorvaneEngine::prepare(double newSampleRate, int newMaximumBlock)
{
    sampleRate = newSampleRate;
    maximumBlock = std::max(1, newMaximumBlock);
    auto& u = *units;
    u.targetsApplied = false;
    u.planHolds = false;

    u.forEachReverb(
        [newSampleRate](ReverbEngine& engine)
        {
            engine.prepare(newSampleRate);
            engine.reset();
        });

    u.reverbDucker.prepare(newSampleRate);
    u.spaceDucker.prepare(newSampleRate);
    u.echoUnit.prepare(newSampleRate);

    for (auto& section : u.spaceFilters)
        section.reset();

    u.saturatorLeft.prepare(newSampleRate, maximumBlock);
    u.saturatorRight.prepare(newSampleRate, maximumBlock);
    u.multibandLeft.prepare(newSampleRate);
    u.multibandRight.prepare(newSampleRate);
    u.spaceCompressor.prepare(newSampleRate);
    u.eqLeft.prepare(newSampleRate);
    u.eqRight.prepare(newSampleRate);

    for (auto* ramp : u.ramps())
        ramp->reset(newSampleRate, smoothingSeconds);

    // The rows start on cache lines, two lines more than the maximum block apart: rows a whole
    // number of pages apart (as a power-of-two maximum would put them) would all start in the
    // same cache sets, and a short chunk's few dozen rows would evict each other there.
    constexpr size_t lineFloats = 16, stagger = 2 * lineFloats;
    const auto rowLength = (static_cast<size_t>(maximumBlock) + lineFloats - 1) / lineFloats * lineFloats + stagger;
    u.scratch.assign(static_cast<size_t>(Units::numRows) * rowLength + lineFloats, 0.0f);
    u.runFlags.assign(static_cast<size_t>(maximumBlock), 0);
    const auto misalignment = reinterpret_cast<std::uintptr_t>(u.scratch.data()) / sizeof(float) % lineFloats;
    float* const firstRow = u.scratch.data() + (lineFloats - misalignment) % lineFloats;
    for (size_t r = 0; r < u.rows.size(); ++r)
        u.rows[r] = firstRow + r * rowLength;
    u.echoRowFilled = 0;
}

void KorvaneEngine::reset() noexcept
{
    auto& u = *units;
    u.targetsApplied = false;
    u.planHolds = false;
    u.forEachReverb([](ReverbEngine& engine) { engine.reset(); });
    u.reverbDucker.reset();
    u.spaceDucker.reset();
    u.echoUnit.reset();
    for (auto& section : u.spaceFilters)
        section.reset();
    u.saturatorLeft.reset();
    u.saturatorRight.reset();
    u.multibandLeft.reset();
    u.multibandRight.reset();
    u.spaceCompressor.reset();
    u.eqLeft.reset();
    u.eqRight.reset();
}

// ---- settings -------------------------------------------------------------------------------

void KorvaneEngine::applySettings(const EngineSettings& s) noexcept
{
    auto& u = *units;
    u.targetsApplied = false;
    u.planHolds = false;
    const double fs = sampleRate;
    ++settingsCount;

    ReverbEngine::Settings main;
    main.time = s.reverbTime;
    main.size = s.reverbSize;
    main.tone = s.reverbTone;
    main.preDelayMs = s.reverbPreDelayMs;
    main.lowCut = s.reverbLowCut;
    main.movement = s.reverbMovement;
    main.natural = s.naturalTone;
    u.mainReverb.setParameters(main);

    for (size_t k = 0; k < u.layers.size(); ++k)
    {
        const auto& layer = layerSettings[k];
        u.layers[k].setParameters({layer.time, layer.size, layer.tone, layer.preDelayMs,
                                   s.layersUpFront ? layer.lowCutFront : layer.lowCutBack, layer.movement, false});
    }

    auto& echo = u.echoUnit;
    echo.spread = s.echoSpread;
    const double tone = s.echoTone;
    const double echoLowCut = s.echoLowCut;
    designBiquad(echo.lowPassLeft, BiquadType::lowPass, fs, tone, 0.7, 0.0);
    designBiquad(echo.lowPassRight, BiquadType::lowPass, fs, tone, 0.7, 0.0);
    designBiquad(echo.highPassLeft, BiquadType::highPass, fs, echoLowCut, 0.7, 0.0);
    designBiquad(echo.highPassRight, BiquadType::highPass, fs, echoLowCut, 0.7, 0.0);
    echo.width = s.echoWidth;
    echo.ducker.depth = s.echoDuckDb;

    const float spaceHp = s.spaceLowCut;
    const float spaceLp = s.spaceHighCut;
    // The Space engine's own low cut follows the chain's at 80 %, never below 180 Hz.
    ReverbEngine::Settings space;
    space.time = s.spaceTime;
    space.size = s.spaceSize;
    space.tone = spaceLp;
    space.preDelayMs = s.spacePreDelayMs;
    space.lowCut = std::max(0.8f * spaceHp, 180.0f);
    space.movement = s.spaceMovement;
    u.spaceReverb.setParameters(space);

    auto& f = u.spaceFilters;
    designBiquad(f[0], BiquadType::highPass, fs, spaceHp, 0.54, 0.0);
    designBiquad(f[1], BiquadType::highPass, fs, spaceHp, 1.31, 0.0);
    designBiquad(f[2], BiquadType::peaking, fs, std::min(0.49 * fs, 900.0), 0.7, 2.5);
    designBiquad(f[3], BiquadType::lowPass, fs, spaceLp, 0.54, 0.0);
    designBiquad(f[4], BiquadType::lowPass, fs, spaceLp, 1.31, 0.0);
    designBiquad(f[5], BiquadType::lowPass, fs, spaceLp, 0.54, 0.0);
    designBiquad(f[6], BiquadType::lowPass, fs, spaceLp, 1.31, 0.0);

    u.spaceDucker.depth = s.spaceDuck * 24.0f;
}

void KorvaneEngine::startLevelsAt(const EngineTargets& t) noexcept
{
    auto& u = *units;
    u.targetsApplied = false;
    u.planHolds = false;
    u.reverbSend.jumpTo(t.reverbOn ? t.reverbSend : 0.0f);
    u.mixLevel.jumpTo(t.mix);
    u.outputLevel.jumpTo(dbToGainFast(t.outputDb));
}

void KorvaneEngine::setTargets(const EngineTargets& t) noexcept
{
    auto& u = *units;
    if (u.targetsApplied && (sameBytes(t, u.appliedTargets) || sameTargets(t, u.appliedTargets)))
        return;
    u.appliedTargets = t;
    // Targets with a value that is no number never compare the same: they are set every block.
    u.targetsApplied = !holdsNoNumber(t);
    u.planHolds = false;
    const double fs = sampleRate;

    u.spaceOn = t.spaceOn;
    u.front = t.layersUpFront;
    u.clarity = t.clarity;
    u.spaceWidth = t.spaceWidthPercent * 0.01f;

    u.reverbSend.setTarget(t.reverbOn ? t.reverbSend : 0.0f);
    for (size_t k = 0; k < u.layerLevels.size(); ++k)
        u.layerLevels[k].setTarget(t.reverbOn ? t.layerLevels[k] : 0.0f);

    u.reverbDucker.depth = u.clarity * 6.0f + t.reverbDuckDb;
    u.reverbDucker.holdSamples = static_cast<int>(u.clarity * 0.25 * fs);
    u.reverbDucker.threshold = -38.0f;

    u.echoUnit.setTime(t.echoTimeChoice, t.tempo, fs);
    u.echoUnit.feedback = t.echoRepeats;
    u.echoLevel.setTarget(EchoUnit::levelFor(t.echoMix, t.echoRepeats, t.echoOn));

    // A fixed trim of -11.64 dB, then 1/0.78.
    u.spaceLevel.setTarget(t.spaceOn ? dbToGainFast(t.spaceLevelDb - 11.52f + 2.5f - 5.22f + 2.6f) / 0.78f : 0.0f);

    u.mixLevel.setTarget(t.mix);
    u.outputLevel.setTarget(dbToGainFast(t.outputDb));
}

// ---- the chain ------------------------------------------------------------------------------

// Each unit runs over the whole chunk in a loop of its own, so consecutive samples' independent
// work overlaps; every sample still sees exactly the operations, in the same order, that the
// scalar path gives it (the units share no state). While the levels hold, the chunk follows the
// plan worked out when they settled, and the wet mix takes the layers in the same pass.
[[gnu::always_inline]] inline void KorvaneEngine::processReverbAndEcho(int count) noexcept
{
    auto& u = *units;
    const float* mid = u.row(Units::midRow);
    if (!u.planHolds)
        u.makePlan();
    auto& plan = u.plan;

    // The duckers that run over the whole chunk step together over the shared mid, and so do the
    // reverbs whose levels hold steady above silence (each gets what it would alone).
    u.spaceDuckReady = plan.spaceDucks;
    Ducker::processGroup(plan.duckers, mid, count);
    if (plan.numTogether > 0 && plan.ramping)
        ReverbEngine::processShared(plan.together, plan.numTogether, mid, plan.togetherLeft, plan.togetherRight, count);
    else if (plan.numTogether > 0)
    {
        // The steady mix reads each reverb where its outputs lie: a short chunk's are often
        // still where the reverb ran them ahead.
        const float* whereLeft[5];
        const float* whereRight[5];
        ReverbEngine::processShared(plan.together, plan.numTogether, mid, plan.togetherLeft, plan.togetherRight, count,
                                    whereLeft, whereRight);
        plan.mix.readReverbsFrom(whereLeft, whereRight, plan.together[0] == &u.mainReverb);
    }

    if (plan.ramping)
        mixRampingReverbs(count, plan.reverbDucks);
    else if (plan.reverbDucks)
        plan.mix.run(Steady{plan.send}, static_cast<const float*>(u.row(Units::duckRow)), count);
    else
        plan.mix.run(Steady{plan.send}, Steady{1.0f}, count);

    float* left = u.row(Units::wetLeftRow);
    float* right = u.row(Units::wetRightRow);
    const float* echoDuck = u.row(Units::echoDuckRow);
    if (plan.steadyEcho)
    {
        // Its ducker stepped with the others; its level row holds from the chunks before.
        const float* echoLevels = u.steadyEchoLevels(u.echoLevel.value(), count);
        u.echoUnit.addRunWithGains(mid, echoLevels, echoDuck, left, right, count);
        return;
    }
    if (!u.echoLevel.isMoving())
        return; // steady and silent

    float* level = u.row(Units::levelRow);
    std::uint8_t* runs = u.runFlags.data();
    const int echoRuns = advanceRamp(u.echoLevel, level, runs, count);
    if (echoRuns == count)
    {
        // The echo's ducker steps over the whole run first (it reads only the mid).
        u.echoUnit.ducker.processBlock(mid, u.row(Units::echoDuckRow), count);
        u.echoUnit.addRunWithGains(mid, level, echoDuck, left, right, count);
    }
    else if (echoRuns > 0)
    {
        for (int i = 0; i < count; ++i)
        {
            if (runs[i] == 0)
                continue;
            float eL = 0.0f, eR = 0.0f;
            u.echoUnit.processSample(mid[i], level[i], eL, eR);
            left[i] += eL;
            right[i] += eR;
        }
    }
}

// Some level ramps: each unit follows its own, the layers add up one at a time.
void KorvaneEngine::mixRampingReverbs(int count, bool reverbDucks) noexcept
{
    auto& u = *units;
    const float* mid = u.row(Units::midRow);
    float* send = u.row(Units::sendRow);
    float* level = u.row(Units::levelRow);
    float* weight = u.row(Units::weightRow);
    float* sumL = u.row(Units::layerLeftRow);
    float* sumR = u.row(Units::layerRightRow);
    std::uint8_t* runs = u.runFlags.data();

    // The main reverb, while its send is audible or moving; a silent one adds zeros.
    const bool sendSteady = !u.reverbSend.isMoving();
    const float steadySend = u.reverbSend.value();
    const int mainRuns =
        sendSteady ? (steadySend > inaudible ? count : 0) : advanceRamp(u.reverbSend, send, runs, count);
    const float* mainL = u.row(Units::mainLeftRow);
    const float* mainR = u.row(Units::mainRightRow);
    if (mainRuns == 0)
        mainL = mainR = u.row(Units::zeroRow);
    else if (!sendSteady)
        processWhereFlagged(u.mainReverb, mid, u.row(Units::mainLeftRow), u.row(Units::mainRightRow), runs, count);

    // The layers follow the reverb send relative to its default, up to 1.5 times.
    const Steady steadyWeight{std::min(steadySend / layerReference, 1.5f)};
    if (!sendSteady)
        for (int i = 0; i < count; ++i)
            weight[i] = std::min(send[i] / layerReference, 1.5f);

    const float* layerSumL = u.row(Units::zeroRow);
    const float* layerSumR = layerSumL;
    bool first = true;
    for (size_t k = 0; k < u.layers.size(); ++k)
    {
        auto& ramp = u.layerLevels[k];
        float* a = u.row(Units::reverbLeftRow(k + 1));
        float* b = u.row(Units::reverbRightRow(k + 1));
        if (!ramp.isMoving())
        {
            // Steady and audible, it ran with the others over the whole chunk.
            const Steady layerLevel{ramp.value()};
            if (!(layerLevel.value > inaudible))
                continue;
            if (sendSteady)
                addLayer(sumL, sumR, a, b, layerLevel, steadyWeight, first, count);
            else
                addLayer(sumL, sumR, a, b, layerLevel, weight, first, count);
        }
        else
        {
            const int layerRuns = advanceRamp(ramp, level, runs, count);
            if (layerRuns == 0)
                continue;
            processWhereFlagged(u.layers[k], mid, a, b, runs, count);
            if (layerRuns == count && sendSteady)
                addLayer(sumL, sumR, a, b, level, steadyWeight, first, count);
            else if (layerRuns == count)
                addLayer(sumL, sumR, a, b, level, weight, first, count);
            else if (sendSteady)
                addLayerWhereFlagged(sumL, sumR, a, b, level, steadyWeight, runs, first, count);
            else
                addLayerWhereFlagged(sumL, sumR, a, b, level, weight, runs, first, count);
        }
        first = false;
        layerSumL = sumL;
        layerSumR = sumR;
    }

    float* left = u.row(Units::wetLeftRow);
    float* right = u.row(Units::wetRightRow);
    const float* duck = u.row(Units::duckRow);
    const bool front = u.front;
    const float clarity = u.clarity;
    const Steady noDucking{1.0f};
    if (sendSteady && reverbDucks)
        combineReverbs(left, right, mainL, mainR, layerSumL, layerSumR, Steady{steadySend}, duck, front, clarity,
                       count);
    else if (sendSteady)
        combineReverbs(left, right, mainL, mainR, layerSumL, layerSumR, Steady{steadySend}, noDucking, front, clarity,
                       count);
    else if (reverbDucks)
        combineReverbs(left, right, mainL, mainR, layerSumL, layerSumR, static_cast<const float*>(send), duck, front,
                       clarity, count);
    else
        combineReverbs(left, right, mainL, mainR, layerSumL, layerSumR, static_cast<const float*>(send), noDucking,
                       front, clarity, count);
}

bool KorvaneEngine::spaceRuns() const noexcept
{
    return units->spaceRuns();
}

[[gnu::always_inline]] inline void KorvaneEngine::processSpace(int count) noexcept
{
    auto& u = *units;
    float* left = u.row(Units::spaceLeftRow);
    float* right = u.row(Units::spaceRightRow);

    if (!spaceRuns())
    {
        // Silent: the output mix adds the zero row.
        u.setSpaceOutput(u.row(Units::zeroRow), u.row(Units::zeroRow), nullptr, 1.0f);
        return;
    }

    const float* mid = u.row(Units::midRow);
    float* input = u.row(Units::levelRow);
    auto& f = u.spaceFilters;

    processSeriesOfThree(f[0], f[1], f[2], mid, input, count);
    const float* reverbLeft = left;
    const float* reverbRight = right;
    u.spaceReverb.process(input, left, right, count, reverbLeft, reverbRight);
    float* const duck = u.row(Units::spaceDuckRow);
    if (!u.spaceDuckReady)
        u.spaceDucker.processBlock(mid, duck, count); // the unfiltered mid
    u.spaceDuckReady = false;
    applyGains(left, right, reverbLeft, reverbRight, duck, count);
    processSeriesOfTwoPair(f[3], f[4], f[5], f[6], left, right, count);

    applyWidth(left, right, u.spaceWidth, count);

    SaturatorUnit::processPair(u.saturatorLeft, u.saturatorRight, left, right, count);
    MultibandUnit::processPair(u.multibandLeft, u.multibandRight, left, right, count);

    u.spaceCompressor.processBlock(left, right, count);

    // The level row reuses the input's: the reverb has read it.
    float* level = u.row(Units::levelRow);
    const bool levelSteady = !u.spaceLevel.isMoving();
    if (!levelSteady)
        advanceRamp(u.spaceLevel, level, u.runFlags.data(), count);
    if (u.eqLeft.enabled && u.eqRight.enabled && u.eqLeft.wideVectors && u.eqRight.wideVectors)
    {
        EqChain::processPairWide(u.eqLeft, u.eqRight, left, right, count);
    }
    else if (u.eqLeft.enabled && u.eqRight.enabled)
    {
        Biquad* sectionsLeft[EqChain::numSections];
        Biquad* sectionsRight[EqChain::numSections];
        for (size_t k = 0; k < EqChain::numSections; ++k)
        {
            sectionsLeft[k] = &u.eqLeft.sections[k];
            sectionsRight[k] = &u.eqRight.sections[k];
        }
        processCascadePair(sectionsLeft, sectionsRight, left, right, count);
    }
    else
    {
        for (int i = 0; i < count; ++i)
            left[i] = u.eqLeft.processSample(left[i]);
        for (int i = 0; i < count; ++i)
            right[i] = u.eqRight.processSample(right[i]);
    }
    // The output mix applies the level as it reads the pair.
    u.setSpaceOutput(left, right, levelSteady ? nullptr : level, u.spaceLevel.value());
}

// The same chain, one sample at a time through every unit's own single-sample call.
void KorvaneEngine::processReverbAndEchoScalar(int count) noexcept
{
    auto& u = *units;
    const float* mid = u.row(Units::midRow);
    float* left = u.row(Units::wetLeftRow);
    float* right = u.row(Units::wetRightRow);
    for (int i = 0; i < count; ++i)
    {
        const float x = mid[i];
        const float h = u.reverbSend.next();
        float mL = 0.0f, mR = 0.0f;
        if (h > inaudible || u.reverbSend.isMoving())
            u.mainReverb.processSample(x, mL, mR);

        float levels[4];
        bool runs[4];
        for (size_t k = 0; k < 4; ++k)
        {
            levels[k] = u.layerLevels[k].next();
            runs[k] = levels[k] > inaudible || u.layerLevels[k].isMoving();
        }
        const float w = std::min(h / layerReference, 1.5f);
        float sumL = 0.0f, sumR = 0.0f;
        for (size_t k = 0; k < 4; ++k)
            if (runs[k])
            {
                float a = 0.0f, b = 0.0f;
                u.layers[k].processSample(x, a, b);
                sumL += a * levels[k] * w;
                sumR += b * levels[k] * w;
            }

        const float e = u.reverbDucker.depth > 0.01f ? u.reverbDucker.process(x) : 1.0f;
        const float fg = u.front ? ((e - 1.0f) * 0.6f * u.clarity + 1.0f) * 1.3f : e;
        left[i] = h * mL * 3.5f * e + sumL * 1.6f * fg;
        right[i] = h * mR * 3.5f * e + sumR * 1.6f * fg;

        const float a = u.echoLevel.next();
        if (a > inaudible || u.echoLevel.isMoving())
        {
            float eL = 0.0f, eR = 0.0f;
            u.echoUnit.processSample(x, a, eL, eR);
            left[i] += eL;
            right[i] += eR;
        }
    }
}

void KorvaneEngine::processSpaceScalar(int count) noexcept
{
    auto& u = *units;
    float* left = u.row(Units::spaceLeftRow);
    float* right = u.row(Units::spaceRightRow);
    if (!spaceRuns())
    {
        // Silent: the output mix adds the zero row.
        u.setSpaceOutput(u.row(Units::zeroRow), u.row(Units::zeroRow), nullptr, 1.0f);
        return;
    }

    const float* mid = u.row(Units::midRow);
    auto& f = u.spaceFilters;
    for (int i = 0; i < count; ++i)
    {
        const float s = f[2].process(f[1].process(f[0].process(mid[i])));
        float L = 0.0f, R = 0.0f;
        u.spaceReverb.processSample(s, L, R);
        const float g = u.spaceDucker.process(mid[i]);
        const float l = f[4].process(f[3].process(g * L));
        const float r = f[6].process(f[5].process(g * R));
        const float m = (l + r) * 0.5f;
        const float side = (l - r) * 0.5f * u.spaceWidth;
        left[i] = m + side;
        right[i] = m - side;
    }
    u.saturatorLeft.process(left, count);
    u.saturatorRight.process(right, count);
    u.multibandLeft.process(left, count);
    u.multibandRight.process(right, count);
    u.spaceCompressor.processBlock(left, right, count);
    for (int i = 0; i < count; ++i)
    {
        const float z = u.spaceLevel.next();
        left[i] = z * u.eqLeft.processSample(left[i]);
        right[i] = z * u.eqRight.processSample(right[i]);
    }
    u.setSpaceOutput(left, right, nullptr, 1.0f); // 1·x is x: the level is in
}

[[gnu::always_inline]] inline bool KorvaneEngine::mixOutput(float* out0, float* out1, int count) noexcept
{
    auto& u = *units;
    const float* wetL = u.row(Units::wetLeftRow);
    const float* wetR = u.row(Units::wetRightRow);
    const float* spaceL = u.spaceOutLeft;
    const float* spaceR = u.spaceOutRight;
    auto withSpaceLevel = [&](auto mix, auto gain) noexcept
    {
        if (u.spaceOutLevels != nullptr)
            return mixIntoDry(out0, out1, wetL, wetR, spaceL, spaceR, u.spaceOutLevels, mix, gain, count);
        return mixIntoDry(out0, out1, wetL, wetR, spaceL, spaceR, Steady{u.spaceOutLevel}, mix, gain, count);
    };

    if (!u.mixLevel.isMoving() && !u.outputLevel.isMoving())
        return withSpaceLevel(Steady{u.mixLevel.value()}, Steady{u.outputLevel.value()});

    // Either level ramps: their rows, in the spare weight and send rows (the reverbs are done
    // with them).
    float* mix = u.row(Units::weightRow);
    float* gain = u.row(Units::sendRow);
    for (int i = 0; i < count; ++i)
    {
        mix[i] = u.mixLevel.next();
        gain[i] = u.outputLevel.next();
    }
    return withSpaceLevel(static_cast<const float*>(mix), static_cast<const float*>(gain));
}

bool KorvaneEngine::process(float* left, float* right, int count) noexcept
{
    count = std::min(count, maximumBlock);
    if (count <= 0)
        return true;

    auto& u = *units;
    midOf(u.row(Units::midRow), left, right, count);

    if (path == Path::scalar)
    {
        processReverbAndEchoScalar(count);
        processSpaceScalar(count);
    }
    else
    {
        processReverbAndEcho(count);
        processSpace(count);
    }

    if (mixOutput(left, right, count))
        return true;

    // Something non-finite reached the output (a non-finite input, most likely). Clearing every
    // state costs one pass here and keeps the next chunks clean; this chunk is muted.
    reset();
    std::fill(left, left + count, 0.0f);
    std::fill(right, right + count, 0.0f);
    return false;
}

// ---- observation ----------------------------------------------------------------------------

KorvaneEngine::LevelState KorvaneEngine::level(Level which) const noexcept
{
    const auto& ramp = *units->ramps()[static_cast<size_t>(which)];
    return {ramp.value(), ramp.isMoving()};
}

float KorvaneEngine::duckerEnvelope(Detector which) const noexcept
{
    const auto& u = *units;
    switch (which)
    {
    case Detector::reverb:
        return u.reverbDucker.envelope;
    case Detector::echo:
        return u.echoUnit.ducker.envelope;
    case Detector::space:
        return u.spaceDucker.envelope;
    }
    return 0.0f;
}
