// Both Space channels' crossovers and detectors in AVX2 registers. Built with AVX2 and without
// FMA or contraction, and run only where the CPU has AVX2 (MultibandUnit::wideVectors): every
// filter and band gets exactly the operations, in the same order, of the SSE2 and scalar paths.
//
// Everything here is intrinsics, this file's own helpers and those of Avx8.h and FastMathAvx2.h: an inline
// function or template from another header, compiled here, could be the copy the linker keeps
// for the whole module, and would then run AVX2 instructions on any CPU.
#include "engine/MultibandUnit.h"

#include "engine/FastMathSimd.h"

#if KORVANE_ENGINE_SSE2 && defined(__AVX2__)
#include "engine/Avx8.h"
#include "engine/FastMathAvx2.h"

namespace
{
namespace simd8
{
__m256 select(__m256 mask, __m256 a, __m256 b) noexcept
{
    return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b));
}
} // namespace simd8

using Lanes = MultibandUnit::FilterLanes;

// Four consecutive filters of one channel, from `first` on: one unaligned load.
inline __m128 four(const std::array<float, MultibandUnit::numFilters>& field, int first) noexcept
{
    return _mm_loadu_ps(field.data() + first);
}

// The blend mask that takes the low-pass output in the lanes of filters first .. first + count - 1
// of the left channel, then the same of the right.
constexpr int lowPassLanes(int first, int count) noexcept
{
    int mask = 0;
    for (int lane = 0; lane < 2 * count; ++lane)
        if (MultibandUnit::lowPassPattern[static_cast<size_t>(first + lane % count)])
            mask |= 1 << lane;
    return mask;
}

// Eight crossover filters side by side: four consecutive filters of the left channel, from
// `first` on, then the same four of the right, so each half comes in with one load and goes back
// with one store.
template <int first> struct FilterOct
{
    static constexpr int lowPass = lowPassLanes(first, 4);
    __m256 g, h, r2g, s1, s2, s3, s4;

    static __m256 join(__m128 l, __m128 r) noexcept { return _mm256_insertf128_ps(_mm256_castps128_ps256(l), r, 1); }

    void load(const MultibandUnit::PairConstants::Filters& coefficients, const Lanes& l, const Lanes& r) noexcept
    {
        g = _mm256_load_ps(coefficients.g.data());
        h = _mm256_load_ps(coefficients.h.data());
        r2g = _mm256_load_ps(coefficients.r2g.data());
        s1 = join(four(l.s1, first), four(r.s1, first));
        s2 = join(four(l.s2, first), four(r.s2, first));
        s3 = join(four(l.s3, first), four(r.s3, first));
        s4 = join(four(l.s4, first), four(r.s4, first));
    }

    static void split(__m256 v, std::array<float, MultibandUnit::numFilters>& l,
                      std::array<float, MultibandUnit::numFilters>& r) noexcept
    {
        _mm_storeu_ps(l.data() + first, _mm256_castps256_ps128(v));
        _mm_storeu_ps(r.data() + first, _mm256_extractf128_ps(v, 1));
    }

    void store(Lanes& l, Lanes& r) const noexcept
    {
        split(s1, l.s1, r.s1);
        split(s2, l.s2, r.s2);
        split(s3, l.s3, r.s3);
        split(s4, l.s4, r.s4);
    }

    __m256 process(__m256 x) noexcept
    {
        const __m256 yH = _mm256_mul_ps(_mm256_sub_ps(_mm256_sub_ps(x, _mm256_mul_ps(r2g, s1)), s2), h);
        const __m256 yB = _mm256_add_ps(_mm256_mul_ps(g, yH), s1);
        s1 = _mm256_add_ps(_mm256_mul_ps(g, yH), yB);
        const __m256 yL = _mm256_add_ps(_mm256_mul_ps(g, yB), s2);
        s2 = _mm256_add_ps(_mm256_mul_ps(g, yB), yL);
        const __m256 in2 = _mm256_blend_ps(yH, yL, lowPass);
        const __m256 yH2 = _mm256_mul_ps(_mm256_sub_ps(_mm256_sub_ps(in2, _mm256_mul_ps(r2g, s3)), s4), h);
        const __m256 yB2 = _mm256_add_ps(_mm256_mul_ps(g, yH2), s3);
        s3 = _mm256_add_ps(_mm256_mul_ps(g, yH2), yB2);
        const __m256 yL2 = _mm256_add_ps(_mm256_mul_ps(g, yB2), s4);
        s4 = _mm256_add_ps(_mm256_mul_ps(g, yB2), yL2);
        return _mm256_blend_ps(yH2, yL2, lowPass);
    }
};

// The same for four filters, for the split: the first two filters of each channel,
// (l[0], l[1], r[0], r[1]).
struct FilterQuad
{
    static constexpr int lowPass = lowPassLanes(0, 2);
    __m128 g, h, r2g, s1, s2, s3, s4;

    static __m128 join(__m128 l, __m128 r) noexcept
    {
        return _mm_castpd_ps(_mm_unpacklo_pd(_mm_castps_pd(l), _mm_castps_pd(r)));
    }

    void load(const MultibandUnit::PairConstants& coefficients, const Lanes& l, const Lanes& r) noexcept
    {
        g = _mm_load_ps(coefficients.splitG.data());
        h = _mm_load_ps(coefficients.splitH.data());
        r2g = _mm_load_ps(coefficients.splitR2g.data());
        s1 = join(four(l.s1, 0), four(r.s1, 0));
        s2 = join(four(l.s2, 0), four(r.s2, 0));
        s3 = join(four(l.s3, 0), four(r.s3, 0));
        s4 = join(four(l.s4, 0), four(r.s4, 0));
    }

    static void split(__m128 v, std::array<float, MultibandUnit::numFilters>& l,
                      std::array<float, MultibandUnit::numFilters>& r) noexcept
    {
        _mm_storel_pi(reinterpret_cast<__m64*>(l.data()), v);
        _mm_storeh_pi(reinterpret_cast<__m64*>(r.data()), v);
    }

    void store(Lanes& l, Lanes& r) const noexcept
    {
        split(s1, l.s1, r.s1);
        split(s2, l.s2, r.s2);
        split(s3, l.s3, r.s3);
        split(s4, l.s4, r.s4);
    }

    __m128 process(__m128 x) noexcept
    {
        const __m128 yH = _mm_mul_ps(_mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(r2g, s1)), s2), h);
        const __m128 yB = _mm_add_ps(_mm_mul_ps(g, yH), s1);
        s1 = _mm_add_ps(_mm_mul_ps(g, yH), yB);
        const __m128 yL = _mm_add_ps(_mm_mul_ps(g, yB), s2);
        s2 = _mm_add_ps(_mm_mul_ps(g, yB), yL);
        const __m128 in2 = _mm_blend_ps(yH, yL, lowPass);
        const __m128 yH2 = _mm_mul_ps(_mm_sub_ps(_mm_sub_ps(in2, _mm_mul_ps(r2g, s3)), s4), h);
        const __m128 yB2 = _mm_add_ps(_mm_mul_ps(g, yH2), s3);
        s3 = _mm_add_ps(_mm_mul_ps(g, yH2), yB2);
        const __m128 yL2 = _mm_add_ps(_mm_mul_ps(g, yB2), s4);
        s4 = _mm_add_ps(_mm_mul_ps(g, yB2), yL2);
        return _mm_blend_ps(yH2, yL2, lowPass);
    }
};

// The four band detectors of both units, left in the low half: what stepDetectors does, lane by
// lane, giving each band's gain times the band.
struct DetectorOct
{
    __m256 threshold, maxReduction, attack, release, makeup, slope, envelope, reduction;

    DetectorOct(const MultibandUnit::PairConstants& constants, const MultibandUnit::Bands& left,
                const MultibandUnit::Bands& right) noexcept
    {
        auto both =
            [](const std::array<float, MultibandUnit::numBands>& l, const std::array<float, MultibandUnit::numBands>& r)
        { return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(l.data())), _mm_loadu_ps(r.data()), 1); };
        slope = _mm256_load_ps(constants.slope.data());
        threshold = _mm256_load_ps(constants.threshold.data());
        maxReduction = _mm256_load_ps(constants.maxReduction.data());
        attack = _mm256_load_ps(constants.attack.data());
        release = _mm256_load_ps(constants.release.data());
        makeup = _mm256_load_ps(constants.makeup.data());
        envelope = both(left.envelope, right.envelope);
        reduction = both(left.reduction, right.reduction);
    }

    // The envelope follower, the only state carried from sample to sample.
    __m256 follow(__m256 b) noexcept
    {
        const __m256 e = _mm256_and_ps(b, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
        const __m256 c = simd8::select(_mm256_cmp_ps(envelope, e, _CMP_LT_OQ), attack, release);
        envelope = _mm256_add_ps(e, _mm256_mul_ps(c, _mm256_sub_ps(envelope, e)));
        return envelope;
    }

    // The band's gain for its envelope, times the band; keeps the reduction.
    __m256 weigh(__m256 followed, __m256 b) noexcept
    {
        const __m256 over = _mm256_sub_ps(simd8::gainToDbFast(followed), threshold);
        const __m256 limited = _mm256_min_ps(maxReduction, _mm256_mul_ps(slope, over));
        reduction = _mm256_andnot_ps(_mm256_cmp_ps(over, _mm256_setzero_ps(), _CMP_LE_OQ), limited);
        return _mm256_mul_ps(simd8::dbToGainFast(_mm256_sub_ps(makeup, reduction)), b);
    }

    // The next sample's bands: the envelopes follow them, then their gains weigh them.
    __m256 weighNext(__m256 b) noexcept { return weigh(follow(b), b); }

    void store(MultibandUnit::Bands& left, MultibandUnit::Bands& right) const noexcept
    {
        _mm_storeu_ps(left.envelope.data(), _mm256_castps256_ps128(envelope));
        _mm_storeu_ps(right.envelope.data(), _mm256_extractf128_ps(envelope, 1));
        _mm_storeu_ps(left.reduction.data(), _mm256_castps256_ps128(reduction));
        _mm_storeu_ps(right.reduction.data(), _mm256_extractf128_ps(reduction, 1));
    }
};
} // namespace

void MultibandUnit::processPairWide(MultibandUnit& leftUnit, MultibandUnit& rightUnit, float* left, float* right,
                                    int n) noexcept
{
    // One or two samples have no room for the pipeline; the narrower path gives the same bits. It
    // also takes units prepared at different rates, whose constants differ.
    if (n < 3 || leftUnit.sampleRate != rightUnit.sampleRate)
        return processPairNarrow(leftUnit, rightUnit, left, right, n);
    Lanes& L = leftUnit.lanes;
    Lanes& R = rightUnit.lanes;
    // Split lanes: left low, left high, right low, right high. Compensation lanes: the left's low
    // side pair (high-pass first: it comes first in the sum) and high side pair, then the
    // right's. Band lanes: the four bands of the left, then of the right.
    constexpr int compensationFirst = 2, bandFirst = 6;
    FilterQuad split;
    FilterOct<compensationFirst> compensation;
    FilterOct<bandFirst> bandFilters;
    const MultibandUnit::PairConstants& constants = leftUnit.pairConstants;
    split.load(constants, L, R);
    compensation.load(constants.compensation, L, R);
    bandFilters.load(constants.bandFilters, L, R);

    // Per run: the filters sample by sample (the long recurrences), then the envelopes and the
    // gains over the whole run. The envelope follower's short recurrence runs beside the gains,
    // which no later sample waits for, and leaves the filters' loop the registers it needs.
    constexpr int run = 64;
    alignas(32) float bandRows[run][8];
    for (int start = 0, count = 0; start < n; start += count)
    {
        count = n - start < run ? n - start : run;
        // The pipeline takes runs of three samples or more: a run that would leave one or two
        // samples for the next leaves it three. (Where the filters break their runs changes no
        // sample.)
        if (const int rest = n - start - count; rest > 0 && rest < 3)
            count -= 3 - rest;
        // Three stages, software-pipelined: in one step the split takes sample i, the
        // compensation sample i − 1 and the band filters sample i − 2, so the three filters'
        // recurrences run side by side instead of one after the other. Each filter still sees its
        // samples in order.
        auto splitStage = [&](int i) noexcept
        {
            const float xl = left[start + i], xr = right[start + i];
            return split.process(_mm_setr_ps(xl, xl, xr, xr));
        };
        // (loL, loL, hiL, hiL | loR, loR, hiR, hiR): each side to both filters of its pair.
        const __m256i toPairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
        auto compensationStage = [&](__m128 sides) noexcept
        { return compensation.process(_mm256_permutevar8x32_ps(_mm256_castps128_ps256(sides), toPairs)); };
        auto bandStage = [&](__m256 compensated, int i) noexcept
        {
            // Each pair's high-pass plus its low-pass (a + b is b + a, bit for bit), which leaves
            // (loL, loL, hiL, hiL | loR, loR, hiR, hiR): each side to both of its band filters.
            const __m256 sums = _mm256_add_ps(compensated, _mm256_permute_ps(compensated, _MM_SHUFFLE(2, 3, 0, 1)));
            _mm256_store_ps(bandRows[i], bandFilters.process(sums));
        };

        __m128 sides = splitStage(0);
        __m256 compensated = compensationStage(sides);
        sides = splitStage(1);
        for (int i = 2; i < count; ++i)
        {
            bandStage(compensated, i - 2);
            compensated = compensationStage(sides);
            sides = splitStage(i);
        }
        bandStage(compensated, count - 2);
        bandStage(compensationStage(sides), count - 1);
        // The detectors come in from the units for each run and go back after it: held over the
        // filters' loop, their registers would only be spilled and loaded again around it.
        DetectorOct detectors(constants, leftUnit.bands, rightUnit.bands);
        // The weighted bands of eight samples at a time, turned so each band's eight samples sit
        // in one register: then each channel's sum of its four bands, in band order from zero as
        // below, is a few additions for all eight samples.
        int i = 0;
        for (; i + 8 <= count; i += 8)
        {
            // Each weighed row goes back over its bands, which nothing reads again: the rows'
            // cache lines serve both.
            for (int j = 0; j < 8; ++j)
                _mm256_store_ps(bandRows[i + j], detectors.weighNext(_mm256_load_ps(bandRows[i + j])));
            __m256 w[8];
            for (int j = 0; j < 8; ++j)
                w[j] = _mm256_load_ps(bandRows[i + j]);
            transpose8(w);
            const __m256 zero = _mm256_setzero_ps();
            const __m256 sumLeft =
                _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_add_ps(zero, w[0]), w[1]), w[2]), w[3]);
            const __m256 sumRight =
                _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_add_ps(zero, w[4]), w[5]), w[6]), w[7]);
            _mm256_storeu_ps(left + start + i, sumLeft);
            _mm256_storeu_ps(right + start + i, sumRight);
        }
        for (; i < count; ++i)
        {
            alignas(32) float w[8];
            _mm256_store_ps(w, detectors.weighNext(_mm256_load_ps(bandRows[i])));
            float sumLeft = 0.0f, sumRight = 0.0f;
            for (int k = 0; k < 4; ++k)
            {
                sumLeft += w[k];
                sumRight += w[4 + k];
            }
            left[start + i] = sumLeft;
            right[start + i] = sumRight;
        }
        detectors.store(leftUnit.bands, rightUnit.bands);
    }
    split.store(L, R);
    compensation.store(L, R);
    bandFilters.store(L, R);
}

bool MultibandUnit::widePairBuilt() noexcept
{
    return true;
}
#else
bool MultibandUnit::widePairBuilt() noexcept
{
    return false;
}

void MultibandUnit::processPairWide(MultibandUnit& leftUnit, MultibandUnit& rightUnit, float* left, float* right,
                                    int n) noexcept
{
    processPairNarrow(leftUnit, rightUnit, left, right, n);
}
#endif
