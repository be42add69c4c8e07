#include "engine/HalfBandOversampler.h"

#include "engine/FastMathSimd.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <vector>

namespace
{
// The design's two allpass cascades side by side, step by step; the delayed cascade's first
// entry is its pure delay, which the structure itself provides.
HalfBandOversampler::Cascades design(float transitionWidth, float stopbandDb)
{
    const auto structure =
        juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod(transitionWidth, stopbandDb);
    std::vector<float> list;
    for (int i = 0; i < structure.directPath.size(); ++i)
        list.push_back(structure.directPath.getObjectPointer(i)->coefficients[0]);
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        list.push_back(structure.delayedPath.getObjectPointer(i)->coefficients[0]);

    HalfBandOversampler::Cascades cascades;
    cascades.sections = std::min(static_cast<int>(list.size()), HalfBandOversampler::maxSections);
    cascades.direct = cascades.sections - cascades.sections / 2;
    for (int k = 0; k < cascades.sections; ++k)
    {
        const bool direct = k < cascades.direct;
        const auto step = static_cast<size_t>(direct ? k : k - cascades.direct);
        cascades.coefficients[step][direct ? 0 : 1] = list[static_cast<size_t>(k)];
    }
    for (size_t step = 0; step < cascades.coefficients.size(); ++step)
    {
        const auto [direct, delayed] = cascades.coefficients[step];
        cascades.pairedCoefficients[step] = {direct, direct, delayed, delayed};
    }
    return cascades;
}

inline float allpass(float alpha, float& state, float input) noexcept
{
    const float output = alpha * input + state;
    state = input - alpha * output;
    return output;
}

// Tiny states go to zero (and so does anything that is no number), as after every call.
void snapStates(HalfBandOversampler::Cascades& cascades) noexcept
{
    for (int k = 0; k < cascades.direct; ++k)
        for (float& s : cascades.states[static_cast<size_t>(k)])
            if (!(s < -1.0e-8f || s > 1.0e-8f))
                s = 0.0f;
}

#if KORVANE_ENGINE_SSE2
bool sameShape(const HalfBandOversampler::Cascades& a, const HalfBandOversampler::Cascades& b) noexcept
{
    return a.sections == b.sections && a.direct == b.direct;
}

// Both channels' direct and delayed cascades in one register: lanes (a direct, b direct,
// a delayed, b delayed). Where the direct cascade has one section more, its last step leaves
// the delayed lanes as they were. The shape is known when compiled, so the steps' coefficients
// and states stay in registers across the samples.
template <int Steps, bool LastIsDirectOnly> struct PairedCascades
{
    // The coefficients are read where they lie, in the pair's layout: a's serve both channels,
    // since every prepared oversampler has the same design.
    const float* alpha;
    __m128 state[Steps];

    static constexpr int steps() noexcept { return Steps; }
    static constexpr bool lastIsDirectOnly() noexcept { return LastIsDirectOnly; }

    static bool fits(const HalfBandOversampler::Cascades& a) noexcept
    {
        return a.direct == Steps && (a.direct > a.sections - a.direct) == LastIsDirectOnly;
    }

    PairedCascades(const HalfBandOversampler::Cascades& a, const HalfBandOversampler::Cascades& b) noexcept
        : alpha(a.pairedCoefficients[0].data())
    {
        for (int k = 0; k < steps(); ++k)
        {
            const auto step = static_cast<size_t>(k);
            state[k] = _mm_unpacklo_ps(loadStep(a.states[step]), loadStep(b.states[step]));
        }
    }

    static __m128 loadStep(const HalfBandOversampler::Cascades::Step& step) noexcept
    {
        return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(step.data()));
    }

    __m128 coefficient(int k) const noexcept { return _mm_load_ps(alpha + 4 * k); }

    __m128 run(__m128 x) noexcept
    {
        const int full = lastIsDirectOnly() ? steps() - 1 : steps();
        for (int k = 0; k < full; ++k)
        {
            const __m128 y = _mm_add_ps(_mm_mul_ps(coefficient(k), x), state[k]);
            state[k] = _mm_sub_ps(x, _mm_mul_ps(coefficient(k), y));
            x = y;
        }
        if (lastIsDirectOnly())
        {
            const int k = steps() - 1;
            const __m128 directLanes = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0));
            const __m128 y = _mm_add_ps(_mm_mul_ps(coefficient(k), x), state[k]);
            state[k] = simd4::select(directLanes, _mm_sub_ps(x, _mm_mul_ps(coefficient(k), y)), state[k]);
            x = simd4::select(directLanes, y, x);
        }
        return x;
    }

    // The states back into both channels' cascades, snapped as snapStates does: a state within
    // ±1e-8, or one that is no number, becomes zero.
    void storeInto(HalfBandOversampler::Cascades& a, HalfBandOversampler::Cascades& b) const noexcept
    {
        const __m128 below = _mm_set1_ps(-1.0e-8f), above = _mm_set1_ps(1.0e-8f);
        for (int k = 0; k < steps(); ++k)
        {
            const __m128 kept = _mm_or_ps(_mm_cmplt_ps(state[k], below), _mm_cmpgt_ps(state[k], above));
            const __m128 snapped = _mm_and_ps(kept, state[k]);
            // (a direct, a delayed, b direct, b delayed): each channel's step side by side.
            const __m128 byChannel = _mm_shuffle_ps(snapped, snapped, _MM_SHUFFLE(3, 1, 2, 0));
            const auto step = static_cast<size_t>(k);
            _mm_storel_pi(reinterpret_cast<__m64*>(a.states[step].data()), byChannel);
            _mm_storeh_pi(reinterpret_cast<__m64*>(b.states[step].data()), byChannel);
        }
    }
};
#endif
} // namespace

void HalfBandOversampler::prepare(int maxBlock)
{
    // The 2× stage of a maximum-quality polyphase IIR oversampler.
    upSections = design(0.10f * 0.5f, -90.0f);
    downSections = design(0.12f * 0.5f, -75.0f);
    buffer.assign(2 * static_cast<size_t>(std::max(1, maxBlock)), 0.0f);
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    upSections.states.fill({});
    downSections.states.fill({});
    downDelay = 0.0f;
}

void HalfBandOversampler::up(const float* input, int n) noexcept
{
    auto& c = upSections;
    const auto direct = static_cast<size_t>(c.direct), delayed = static_cast<size_t>(c.sections - c.direct);
    float* out = buffer.data();
    for (int i = 0; i < n; ++i)
    {
        float x = input[i];
        for (size_t k = 0; k < direct; ++k)
            x = allpass(c.coefficients[k][0], c.states[k][0], x);
        out[2 * i] = x;

        x = input[i];
        for (size_t k = 0; k < delayed; ++k)
            x = allpass(c.coefficients[k][1], c.states[k][1], x);
        out[2 * i + 1] = x;
    }
    snapStates(c);
}

void HalfBandOversampler::down(float* output, int n) noexcept
{
    auto& c = downSections;
    const auto directSteps = static_cast<size_t>(c.direct), delayed = static_cast<size_t>(c.sections - c.direct);
    const float* in = buffer.data();
    float delay = downDelay;
    for (int i = 0; i < n; ++i)
    {
        float x = in[2 * i];
        for (size_t k = 0; k < directSteps; ++k)
            x = allpass(c.coefficients[k][0], c.states[k][0], x);
        const float direct = x;

        x = in[2 * i + 1];
        for (size_t k = 0; k < delayed; ++k)
            x = allpass(c.coefficients[k][1], c.states[k][1], x);

        output[i] = (delay + direct) * 0.5f;
        delay = x;
    }
    downDelay = delay;
    snapStates(c);
}

#if KORVANE_ENGINE_SSE2
namespace
{
template <typename Paired>
void upPairWith(HalfBandOversampler::Cascades& a, HalfBandOversampler::Cascades& b, const float* inputA,
                const float* inputB, float* outA, float* outB, int n) noexcept
{
    Paired cascades(a, b);
    for (int i = 0; i < n; ++i)
    {
        const __m128 both = _mm_unpacklo_ps(_mm_set_ss(inputA[i]), _mm_set_ss(inputB[i]));
        const __m128 y = cascades.run(_mm_movelh_ps(both, both));
        // (a direct, a delayed, b direct, b delayed): each channel's two outputs side by side.
        const __m128 byChannel = _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storel_pi(reinterpret_cast<__m64*>(outA + 2 * i), byChannel);
        _mm_storeh_pi(reinterpret_cast<__m64*>(outB + 2 * i), byChannel);
    }
    cascades.storeInto(a, b);
}

template <typename Paired>
void downPairWith(HalfBandOversampler::Cascades& a, HalfBandOversampler::Cascades& b, float& delayA, float& delayB,
                  const float* inA, const float* inB, float* outputA, float* outputB, int n) noexcept
{
    Paired cascades(a, b);
    __m128 delay = _mm_setr_ps(delayA, delayB, 0.0f, 0.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    for (int i = 0; i < n; ++i)
    {
        const __m128 pairA = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(inA + 2 * i));
        const __m128 pairB = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(inB + 2 * i));
        const __m128 y = cascades.run(_mm_unpacklo_ps(pairA, pairB));
        const __m128 out = _mm_mul_ps(_mm_add_ps(delay, y), half);
        outputA[i] = _mm_cvtss_f32(out);
        outputB[i] = _mm_cvtss_f32(_mm_shuffle_ps(out, out, _MM_SHUFFLE(1, 1, 1, 1)));
        delay = _mm_movehl_ps(delay, y);
    }
    alignas(16) float delays[4];
    _mm_store_ps(delays, delay);
    delayA = delays[0];
    delayB = delays[1];
    cascades.storeInto(a, b);
}

// The designs' own shapes: the up-sampler's four steps, the last one direct only, and the
// down-sampler's three full ones.
using UpShape = PairedCascades<4, true>;
using DownShape = PairedCascades<3, false>;
} // namespace
#endif

void HalfBandOversampler::upPair(HalfBandOversampler& a, HalfBandOversampler& b, const float* inputA,
                                 const float* inputB, int n) noexcept
{
#if KORVANE_ENGINE_SSE2
    // Any other design than the one prepare makes goes channel by channel (the same bits).
    if (sameShape(a.upSections, b.upSections) && UpShape::fits(a.upSections))
    {
        upPairWith<UpShape>(a.upSections, b.upSections, inputA, inputB, a.buffer.data(), b.buffer.data(), n);
        return;
    }
#endif
    a.up(inputA, n);
    b.up(inputB, n);
}

void HalfBandOversampler::downPair(HalfBandOversampler& a, HalfBandOversampler& b, float* outputA, float* outputB,
                                   int n) noexcept
{
#if KORVANE_ENGINE_SSE2
    if (sameShape(a.downSections, b.downSections) && DownShape::fits(a.downSections))
    {
        downPairWith<DownShape>(a.downSections, b.downSections, a.downDelay, b.downDelay, a.buffer.data(),
                                b.buffer.data(), outputA, outputB, n);
        return;
    }
#endif
    a.down(outputA, n);
    b.down(outputB, n);
}
