// The saturation curve eight up-sampled samples at a time, and the channel pair's whole pass
// (up-sampling, curve, down-sampling). Built with AVX and without FMA or contraction, and run only
// where the CPU has AVX (SaturatorUnit::wideVectors): every sample gets exactly the operations, in
// the same order, of SaturatorUnit::shape and of the oversampler's pair, so the sound is the same
// bits.
//
// Everything here is intrinsics: an inline function or template from another header, compiled
// here, could be the copy the linker keeps for the whole module, and would then run AVX
// instructions on any CPU.
#include "engine/SaturatorUnit.h"

#include "engine/FastMathSimd.h"

#if KORVANE_ENGINE_SSE2 && defined(__AVX__)
#include <immintrin.h>

namespace
{
__m256 select8(__m256 mask, __m256 a, __m256 b) noexcept
{
    return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b));
}

// tanhPade on eight lanes: the same clamp, products and division in the same order.
__m256 tanhPadeEight(__m256 x) noexcept
{
    const __m256 low = _mm256_set1_ps(-4.97f), high = _mm256_set1_ps(4.97f);
    const __m256 a =
        select8(_mm256_cmp_ps(x, low, _CMP_LT_OQ), low, select8(_mm256_cmp_ps(x, high, _CMP_GT_OQ), high, x));
    const __m256 b = _mm256_mul_ps(a, a);
    const __m256 numerator = _mm256_add_ps(
        _mm256_mul_ps(
            _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(b, _mm256_set1_ps(378.0f)), b), _mm256_set1_ps(17325.0f)), b),
        _mm256_set1_ps(135135.0f));
    const __m256 denominator = _mm256_add_ps(
        _mm256_mul_ps(
            _mm256_add_ps(
                _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(28.0f), b), _mm256_set1_ps(3150.0f)), b),
                _mm256_set1_ps(62370.0f)),
            b),
        _mm256_set1_ps(135135.0f));
    return _mm256_div_ps(_mm256_mul_ps(a, numerator), denominator);
}

// The curve's settings side by side, lanes (a, b, a, b, ...) for the two channels.
struct CurveLanes
{
    __m256 drive, normaliser, blend, amount;
};

// SaturatorUnit::shape lane by lane, each lane with its own settings. Always inlined: both of its
// callers keep the settings in registers across their loops.
[[gnu::always_inline]] inline __m256 shapeEight(__m256 u, const CurveLanes& c) noexcept
{
    const __m256 s = _mm256_mul_ps(tanhPadeEight(_mm256_mul_ps(c.drive, u)), c.normaliser);
    const __m256 bent = _mm256_add_ps(u, _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.25f), u), u));
    const __m256 asym = _mm256_mul_ps(tanhPadeEight(_mm256_mul_ps(c.drive, bent)), c.normaliser);
    const __m256 mixed = _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(asym, s), c.blend), s), u);
    return _mm256_add_ps(u, _mm256_mul_ps(c.amount, mixed));
}

// One direction's cascades of both channels in one register, lanes (a direct, b direct,
// a delayed, b delayed), as HalfBandOversampler's pair takes them: `Steps` steps, the last one
// direct only where `LastIsDirectOnly`.
template <int Steps, bool LastIsDirectOnly> struct Cascades
{
    __m128 alpha[Steps], state[Steps];

    static bool fits(const HalfBandOversampler::Cascades& c) noexcept
    {
        return c.direct == Steps && c.sections == 2 * Steps - (LastIsDirectOnly ? 1 : 0);
    }

    static __m128 loadStep(const HalfBandOversampler::Cascades::Step& step) noexcept
    {
        return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(step.data()));
    }

    // The coefficients are a's: every prepared oversampler has the same design.
    Cascades(const HalfBandOversampler::Cascades& a, const HalfBandOversampler::Cascades& b) noexcept
    {
#pragma GCC unroll 4
        for (int k = 0; k < Steps; ++k)
        {
            const auto step = static_cast<size_t>(k);
            alpha[k] = _mm_load_ps(a.pairedCoefficients[step].data());
            state[k] = _mm_unpacklo_ps(loadStep(a.states[step]), loadStep(b.states[step]));
        }
    }

    __m128 run(__m128 x) noexcept
    {
        constexpr int full = LastIsDirectOnly ? Steps - 1 : Steps;
#pragma GCC unroll 4
        for (int k = 0; k < full; ++k)
        {
            const __m128 y = _mm_add_ps(_mm_mul_ps(alpha[k], x), state[k]);
            state[k] = _mm_sub_ps(x, _mm_mul_ps(alpha[k], y));
            x = y;
        }
        if constexpr (LastIsDirectOnly)
        {
            constexpr int k = Steps - 1;
            constexpr int directLanes = 0x3;
            const __m128 y = _mm_add_ps(_mm_mul_ps(alpha[k], x), state[k]);
            state[k] = _mm_blend_ps(state[k], _mm_sub_ps(x, _mm_mul_ps(alpha[k], y)), directLanes);
            x = _mm_blend_ps(x, y, directLanes);
        }
        return x;
    }

    // The states back, snapped as after every call: within ±1e-8, or no number, becomes zero. Two
    // steps at a time, one in each half of a register, and the last one of an odd count alone.
    void storeInto(HalfBandOversampler::Cascades& a, HalfBandOversampler::Cascades& b) const noexcept
    {
        int k = 0;
#pragma GCC unroll 4
        for (; k + 1 < Steps; k += 2)
        {
            const __m256 snapped =
                snappedByChannel(_mm256_insertf128_ps(_mm256_castps128_ps256(state[k]), state[k + 1], 1));
            storeByChannel(_mm256_castps256_ps128(snapped), k, a, b);
            storeByChannel(_mm256_extractf128_ps(snapped, 1), k + 1, a, b);
        }
        if (k < Steps)
            storeStep(state[k], k, a, b);
    }

    // A state is kept where its magnitude is above 1e-8 (below -1e-8 or above 1e-8); no number
    // fails the comparison and is zeroed with the small ones.
    static void storeStep(__m128 state, int k, HalfBandOversampler::Cascades& a,
                          HalfBandOversampler::Cascades& b) noexcept
    {
        const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), state);
        const __m128 kept = _mm_cmpgt_ps(magnitude, _mm_set1_ps(1.0e-8f));
        const __m128 snapped = _mm_and_ps(kept, state);
        storeByChannel(_mm_shuffle_ps(snapped, snapped, _MM_SHUFFLE(3, 1, 2, 0)), k, a, b);
    }

    // Two steps' states at once, one in each half, snapped and turned as storeStep does.
    static __m256 snappedByChannel(__m256 states) noexcept
    {
        const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), states);
        const __m256 kept = _mm256_cmp_ps(magnitude, _mm256_set1_ps(1.0e-8f), _CMP_GT_OS);
        return _mm256_permute_ps(_mm256_and_ps(kept, states), _MM_SHUFFLE(3, 1, 2, 0));
    }

    // A step's (a direct, a delayed, b direct, b delayed) into each channel's states.
    static void storeByChannel(__m128 byChannel, int k, HalfBandOversampler::Cascades& a,
                               HalfBandOversampler::Cascades& b) noexcept
    {
        const auto step = static_cast<size_t>(k);
        _mm_storel_pi(reinterpret_cast<__m64*>(a.states[step].data()), byChannel);
        _mm_storeh_pi(reinterpret_cast<__m64*>(b.states[step].data()), byChannel);
    }
};

// The designs' own shapes: the up-sampler's four steps, the last one direct only, and the
// down-sampler's three full ones.
using UpCascades = Cascades<4, true>;
using DownCascades = Cascades<3, false>;

// The up-sampler's four steps as two in eight lanes: (step 0 | step 2), then (step 1 | step 3),
// the upper half a sample behind the lower one, which hands it its step 1 output. Each step still
// takes its samples in order with the operations of Cascades::run; the up-samples of a sample come
// out one call of `next` later, and `drain` gives the last one's.
struct PipelinedUp
{
    __m256 alphaA, alphaB, stateA, stateB;
    __m256 handed = _mm256_setzero_ps(); // the last (step 1 | step 3) outputs

    static __m256 join(__m128 low, __m128 high) noexcept
    {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
    }

    PipelinedUp(const HalfBandOversampler::Cascades& a, const HalfBandOversampler::Cascades& b) noexcept
    {
        const UpCascades steps(a, b);
        alphaA = join(steps.alpha[0], steps.alpha[2]);
        alphaB = join(steps.alpha[1], steps.alpha[3]);
        stateA = join(steps.state[0], steps.state[2]);
        stateB = join(steps.state[1], steps.state[3]);
    }

    // A sample's (a, b, a, b) into steps 0 and 1 while steps 2 and 3 take the sample before's;
    // returns that one's up-samples.
    __m128 next(__m128 input) noexcept
    {
        const __m256 x = join(input, _mm256_castps256_ps128(handed));
        const __m256 yA = _mm256_add_ps(_mm256_mul_ps(alphaA, x), stateA);
        stateA = _mm256_sub_ps(x, _mm256_mul_ps(alphaA, yA));
        // Step 3 is direct only: its delayed lanes (the top two) keep their state and pass on.
        constexpr int allButStep3Delayed = 0x3F;
        const __m256 yB = _mm256_add_ps(_mm256_mul_ps(alphaB, yA), stateB);
        stateB = _mm256_blend_ps(stateB, _mm256_sub_ps(yA, _mm256_mul_ps(alphaB, yB)), allButStep3Delayed);
        handed = _mm256_blend_ps(yA, yB, allButStep3Delayed);
        return _mm256_extractf128_ps(handed, 1);
    }

    // A run's first sample: steps 2 and 3 have nothing yet and keep their states.
    void fill(__m128 input) noexcept
    {
        const __m256 keptA = stateA, keptB = stateB;
        next(input);
        constexpr int lowHalf = 0x0F;
        stateA = _mm256_blend_ps(keptA, stateA, lowHalf);
        stateB = _mm256_blend_ps(keptB, stateB, lowHalf);
    }

    // After a run's last sample: only steps 2 and 3 move on; returns the last sample's up-samples.
    __m128 drain() noexcept
    {
        const __m256 keptA = stateA, keptB = stateB;
        const __m128 out = next(_mm_setzero_ps());
        constexpr int highHalf = 0xF0;
        stateA = _mm256_blend_ps(keptA, stateA, highHalf);
        stateB = _mm256_blend_ps(keptB, stateB, highHalf);
        return out;
    }

    void storeInto(HalfBandOversampler::Cascades& a, HalfBandOversampler::Cascades& b) const noexcept
    {
        const __m256 snappedA = UpCascades::snappedByChannel(stateA);
        const __m256 snappedB = UpCascades::snappedByChannel(stateB);
        UpCascades::storeByChannel(_mm256_castps256_ps128(snappedA), 0, a, b);
        UpCascades::storeByChannel(_mm256_castps256_ps128(snappedB), 1, a, b);
        UpCascades::storeByChannel(_mm256_extractf128_ps(snappedA, 1), 2, a, b);
        UpCascades::storeByChannel(_mm256_extractf128_ps(snappedB, 1), 3, a, b);
    }
};
} // namespace

bool SaturatorUnit::fusedPairFits(const HalfBandOversampler& oversampler) noexcept
{
    return UpCascades::fits(oversampler.upSections) && DownCascades::fits(oversampler.downSections);
}

void SaturatorUnit::processPairFused(SaturatorUnit& a, SaturatorUnit& b, float* left, float* right, int n) noexcept
{
    auto& oa = a.oversampler;
    auto& ob = b.oversampler;
    // (drive a, drive b, blend a, blend b) and (normaliser a, normaliser b, amount a, amount b),
    // each in both halves, then each setting spread over its lanes.
    const __m128 firstTwo = _mm_setr_ps(a.drive, b.drive, a.blend, b.blend);
    const __m128 lastTwo = _mm_setr_ps(a.normaliser, b.normaliser, a.amount, b.amount);
    const __m256 driveAndBlend = _mm256_insertf128_ps(_mm256_castps128_ps256(firstTwo), firstTwo, 1);
    const __m256 normaliserAndAmount = _mm256_insertf128_ps(_mm256_castps128_ps256(lastTwo), lastTwo, 1);
    const CurveLanes curve{_mm256_permute_ps(driveAndBlend, _MM_SHUFFLE(1, 0, 1, 0)),
                           _mm256_permute_ps(normaliserAndAmount, _MM_SHUFFLE(1, 0, 1, 0)),
                           _mm256_permute_ps(driveAndBlend, _MM_SHUFFLE(3, 2, 3, 2)),
                           _mm256_permute_ps(normaliserAndAmount, _MM_SHUFFLE(3, 2, 3, 2))};
    PipelinedUp up(oa.upSections, ob.upSections);
    DownCascades down(oa.downSections, ob.downSections);
    __m128 delay = _mm_setr_ps(oa.downDelay, ob.downDelay, 0.0f, 0.0f);
    const __m128 half = _mm_set1_ps(0.5f);

    // Both channels' sample i to all four lanes' cascades: (a, b, a, b).
    auto upInput = [&](int i) noexcept { return _mm_setr_ps(left[i], right[i], left[i], right[i]); };
    // The curved up-samples of sample i, lanes as the up-sampler gave them, back down.
    auto downStep = [&](__m128 curved, int i) noexcept
    {
        const __m128 y = down.run(curved);
        const __m128 out = _mm_mul_ps(_mm_add_ps(delay, y), half);
        left[i] = _mm_cvtss_f32(out);
        right[i] = _mm_cvtss_f32(_mm_shuffle_ps(out, out, _MM_SHUFFLE(1, 1, 1, 1)));
        delay = _mm_movehl_ps(delay, y);
    };

    // Sample i's up-samples come out as sample i + 1 goes in (read before sample i + 1 is
    // written over), the last one's from the drain.
    auto curveAndDownPair = [&](__m128 first, __m128 second, int i) noexcept
    {
        const __m256 curved = shapeEight(_mm256_insertf128_ps(_mm256_castps128_ps256(first), second, 1), curve);
        downStep(_mm256_castps256_ps128(curved), i);
        downStep(_mm256_extractf128_ps(curved, 1), i + 1);
    };
    if (n > 0)
        up.fill(upInput(0));
    int i = 0;
    for (; i + 3 <= n; i += 2)
    {
        const __m128 first = up.next(upInput(i + 1));
        const __m128 second = up.next(upInput(i + 2));
        curveAndDownPair(first, second, i);
    }
    if (n - i == 2)
    {
        const __m128 first = up.next(upInput(i + 1));
        curveAndDownPair(first, up.drain(), i);
    }
    else if (n - i == 1)
    {
        const __m128 only = up.drain();
        const __m256 curved = shapeEight(_mm256_insertf128_ps(_mm256_castps128_ps256(only), only, 1), curve);
        downStep(_mm256_castps256_ps128(curved), i);
    }

    up.storeInto(oa.upSections, ob.upSections);
    down.storeInto(oa.downSections, ob.downSections);
    alignas(16) float delays[4];
    _mm_store_ps(delays, delay);
    oa.downDelay = delays[0];
    ob.downDelay = delays[1];
}

size_t SaturatorUnit::shapeWide(float* const* rows, const Curve* curves, int m, size_t count) noexcept
{
    const size_t whole = count & ~static_cast<size_t>(7);
    for (int k = 0; k < m; ++k)
    {
        float* const samples = rows[k];
        const CurveLanes curve{_mm256_set1_ps(curves[k].drive), _mm256_set1_ps(curves[k].normaliser),
                               _mm256_set1_ps(curves[k].blend), _mm256_set1_ps(curves[k].amount)};
        for (size_t i = 0; i < whole; i += 8)
            _mm256_storeu_ps(samples + i, shapeEight(_mm256_loadu_ps(samples + i), curve));
    }
    return whole;
}

bool SaturatorUnit::wideShapeBuilt() noexcept
{
    return true;
}
#else
size_t SaturatorUnit::shapeWide(float* const*, const Curve*, int, size_t) noexcept
{
    return 0;
}

bool SaturatorUnit::fusedPairFits(const HalfBandOversampler&) noexcept
{
    return false;
}

void SaturatorUnit::processPairFused(SaturatorUnit&, SaturatorUnit&, float*, float*, int) noexcept
{
}

bool SaturatorUnit::wideShapeBuilt() noexcept
{
    return false;
}
#endif
