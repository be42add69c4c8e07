// Both Space channels' crossovers and detectors in AVX2 registers. Built with AVX2 and without
// FMA or contraction, and run only where the CPU has AVX2 (MultibandUnit::wideVectors): every
// filter and band gets exactly the operations, in the same order, of the SSE2 and scalar paths.
//
// Everything here is intrinsics, this file's own helpers and those of Avx8.h: an inline
// function or template from another header, compiled here, could be the copy the linker keeps
// for the whole module, and would then run AVX2 instructions on any CPU.
#include "engine/MultibandUnit.h"

#include "engine/FastMathSimd.h"

#if KORVANE_ENGINE_SSE2 && defined(__AVX2__)
#include "engine/Avx8.h"

namespace
{
__m128 select4(__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

namespace simd8
{
__m256 select(__m256 mask, __m256 a, __m256 b) noexcept
{
    return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b));
}

__m256i floorToInt(__m256 x) noexcept
{
    const __m256i truncated = _mm256_cvttps_epi32(x);
    const __m256 wentUp = _mm256_cmp_ps(x, _mm256_cvtepi32_ps(truncated), _CMP_LT_OQ);
    return _mm256_add_epi32(truncated, _mm256_castps_si256(wentUp));
}

__m256 dbToGainFast(__m256 dB) noexcept
{
    __m256 x = _mm256_mul_ps(dB, _mm256_set1_ps(0.1660964f));
    x = _mm256_max_ps(_mm256_set1_ps(-126.0f), _mm256_min_ps(_mm256_set1_ps(126.0f), x));
    const __m256i n = floorToInt(x);
    const __m256 f = _mm256_sub_ps(x, _mm256_cvtepi32_ps(n));
    __m256 p = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(0.0018943794f), f), _mm256_set1_ps(0.008940582f));
    p = _mm256_add_ps(_mm256_mul_ps(p, f), _mm256_set1_ps(0.055876557f));
    p = _mm256_add_ps(_mm256_mul_ps(p, f), _mm256_set1_ps(0.24013169f));
    p = _mm256_add_ps(_mm256_mul_ps(p, f), _mm256_set1_ps(0.6931568f));
    p = _mm256_add_ps(_mm256_mul_ps(p, f), _mm256_set1_ps(0.99999976f));
    const __m256 scale = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(n, _mm256_set1_epi32(127)), 23));
    return _mm256_mul_ps(p, scale);
}

__m256 gainToDbFast(__m256 x) noexcept
{
    const __m256 magnitude = _mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
    const __m256 v = _mm256_add_ps(magnitude, _mm256_set1_ps(1e-9f));
    const __m256i bits = _mm256_castps_si256(v);
    const __m256i exponent =
        _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(255)), _mm256_set1_epi32(127));
    const __m256 e = _mm256_cvtepi32_ps(exponent);
    const __m256 m = _mm256_castsi256_ps(
        _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x007FFFFF)), _mm256_set1_epi32(0x3F800000)));
    __m256 l = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(0.04342891f), m), _mm256_set1_ps(0.40486717f));
    l = _mm256_add_ps(_mm256_mul_ps(l, m), _mm256_set1_ps(1.5939014f));
    l = _mm256_sub_ps(_mm256_mul_ps(l, m), _mm256_set1_ps(3.4924943f));
    l = _mm256_add_ps(_mm256_mul_ps(l, m), _mm256_set1_ps(5.046876f));
    l = _mm256_sub_ps(_mm256_mul_ps(l, m), _mm256_set1_ps(2.786813f));
    l = _mm256_add_ps(l, e);
    return _mm256_mul_ps(l, _mm256_set1_ps(6.0206f));
}
} // namespace simd8

using Lanes = MultibandUnit::FilterLanes;

// Eight crossover filters side by side; lane k is filter index[k] of unit[k].
struct FilterOct
{
    __m256 g, h, r2g, lowPass, s1, s2, s3, s4;

    void load(const Lanes* const units[8], const int index[8]) noexcept
    {
        // Built in registers rather than stored lane by lane and loaded whole, which would stall
        // the load behind the stores once per field and chunk.
        auto gather = [&](const std::array<float, MultibandUnit::numFilters> Lanes::*field)
        {
            auto lane = [&](size_t k) { return (units[k]->*field)[(size_t)index[k]]; };
            return _mm256_setr_ps(lane(0), lane(1), lane(2), lane(3), lane(4), lane(5), lane(6), lane(7));
        };
        g = gather(&Lanes::g);
        h = gather(&Lanes::h);
        r2g = gather(&Lanes::r2g);
        s1 = gather(&Lanes::s1);
        s2 = gather(&Lanes::s2);
        s3 = gather(&Lanes::s3);
        s4 = gather(&Lanes::s4);
        auto flag = [&](size_t k) { return -static_cast<int>(units[k]->lowPass[(size_t)index[k]]); };
        lowPass = _mm256_castsi256_ps(
            _mm256_setr_epi32(flag(0), flag(1), flag(2), flag(3), flag(4), flag(5), flag(6), flag(7)));
    }

    void store(Lanes* const units[8], const int index[8]) const noexcept
    {
        alignas(32) float v1[8], v2[8], v3[8], v4[8];
        _mm256_store_ps(v1, s1);
        _mm256_store_ps(v2, s2);
        _mm256_store_ps(v3, s3);
        _mm256_store_ps(v4, s4);
        for (size_t k = 0; k < 8; ++k)
        {
            const auto i = static_cast<size_t>(index[k]);
            units[k]->s1[i] = v1[k];
            units[k]->s2[i] = v2[k];
            units[k]->s3[i] = v3[k];
            units[k]->s4[i] = v4[k];
        }
    }

    __m256 process(__m256 x) noexcept
    {
        const __m256 yH = _mm256_mul_ps(_mm256_sub_ps(_mm256_sub_ps(x, _mm256_mul_ps(r2g, s1)), s2), h);
        const __m256 yB = _mm256_add_ps(_mm256_mul_ps(g, yH), s1);
        s1 = _mm256_add_ps(_mm256_mul_ps(g, yH), yB);
        const __m256 yL = _mm256_add_ps(_mm256_mul_ps(g, yB), s2);
        s2 = _mm256_add_ps(_mm256_mul_ps(g, yB), yL);
        const __m256 in2 = simd8::select(lowPass, yL, yH);
        const __m256 yH2 = _mm256_mul_ps(_mm256_sub_ps(_mm256_sub_ps(in2, _mm256_mul_ps(r2g, s3)), s4), h);
        const __m256 yB2 = _mm256_add_ps(_mm256_mul_ps(g, yH2), s3);
        s3 = _mm256_add_ps(_mm256_mul_ps(g, yH2), yB2);
        const __m256 yL2 = _mm256_add_ps(_mm256_mul_ps(g, yB2), s4);
        s4 = _mm256_add_ps(_mm256_mul_ps(g, yB2), yL2);
        return simd8::select(lowPass, yL2, yH2);
    }
};

// The same for four filters, for the split (two per channel).
struct FilterQuad
{
    __m128 g, h, r2g, lowPass, s1, s2, s3, s4;

    void load(const Lanes* const units[4], const int index[4]) noexcept
    {
        auto gather = [&](const std::array<float, MultibandUnit::numFilters> Lanes::*field)
        {
            return _mm_setr_ps((units[0]->*field)[(size_t)index[0]], (units[1]->*field)[(size_t)index[1]],
                               (units[2]->*field)[(size_t)index[2]], (units[3]->*field)[(size_t)index[3]]);
        };
        g = gather(&Lanes::g);
        h = gather(&Lanes::h);
        r2g = gather(&Lanes::r2g);
        s1 = gather(&Lanes::s1);
        s2 = gather(&Lanes::s2);
        s3 = gather(&Lanes::s3);
        s4 = gather(&Lanes::s4);
        lowPass = _mm_castsi128_ps(_mm_setr_epi32(-static_cast<int>(units[0]->lowPass[(size_t)index[0]]),
                                                  -static_cast<int>(units[1]->lowPass[(size_t)index[1]]),
                                                  -static_cast<int>(units[2]->lowPass[(size_t)index[2]]),
                                                  -static_cast<int>(units[3]->lowPass[(size_t)index[3]])));
    }

    void store(Lanes* const units[4], const int index[4]) const noexcept
    {
        alignas(16) float v1[4], v2[4], v3[4], v4[4];
        _mm_store_ps(v1, s1);
        _mm_store_ps(v2, s2);
        _mm_store_ps(v3, s3);
        _mm_store_ps(v4, s4);
        for (size_t k = 0; k < 4; ++k)
        {
            const auto i = static_cast<size_t>(index[k]);
            units[k]->s1[i] = v1[k];
            units[k]->s2[i] = v2[k];
            units[k]->s3[i] = v3[k];
            units[k]->s4[i] = v4[k];
        }
    }

    __m128 process(__m128 x) noexcept
    {
        const __m128 yH = _mm_mul_ps(_mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(r2g, s1)), s2), h);
        const __m128 yB = _mm_add_ps(_mm_mul_ps(g, yH), s1);
        s1 = _mm_add_ps(_mm_mul_ps(g, yH), yB);
        const __m128 yL = _mm_add_ps(_mm_mul_ps(g, yB), s2);
        s2 = _mm_add_ps(_mm_mul_ps(g, yB), yL);
        const __m128 in2 = select4(lowPass, yL, yH);
        const __m128 yH2 = _mm_mul_ps(_mm_sub_ps(_mm_sub_ps(in2, _mm_mul_ps(r2g, s3)), s4), h);
        const __m128 yB2 = _mm_add_ps(_mm_mul_ps(g, yH2), s3);
        s3 = _mm_add_ps(_mm_mul_ps(g, yH2), yB2);
        const __m128 yL2 = _mm_add_ps(_mm_mul_ps(g, yB2), s4);
        s4 = _mm_add_ps(_mm_mul_ps(g, yB2), yL2);
        return select4(lowPass, yL2, yH2);
    }
};

// The four band detectors of both units, left in the low half: what stepDetectors does, lane by
// lane, giving each band's gain times the band.
struct DetectorOct
{
    __m256 threshold, maxReduction, attack, release, makeup, slope, envelope, reduction;

    DetectorOct(const MultibandUnit::Bands& left, const MultibandUnit::Bands& right) noexcept
    {
        auto both =
            [](const std::array<float, MultibandUnit::numBands>& l, const std::array<float, MultibandUnit::numBands>& r)
        { return _mm256_setr_ps(l[0], l[1], l[2], l[3], r[0], r[1], r[2], r[3]); };
        std::array<float, MultibandUnit::numBands> slopeLeft, slopeRight;
        for (size_t k = 0; k < MultibandUnit::numBands; ++k)
        {
            slopeLeft[k] = 1.0f - 1.0f / left.ratio[k];
            slopeRight[k] = 1.0f - 1.0f / right.ratio[k];
        }
        slope = both(slopeLeft, slopeRight);
        threshold = both(left.threshold, right.threshold);
        maxReduction = both(left.maxReduction, right.maxReduction);
        attack = both(left.attack, right.attack);
        release = both(left.release, right.release);
        makeup = both(left.makeup, right.makeup);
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

    void store(MultibandUnit::Bands& left, MultibandUnit::Bands& right) const noexcept
    {
        alignas(32) float v[8];
        _mm256_store_ps(v, envelope);
        for (size_t k = 0; k < 4; ++k)
        {
            left.envelope[k] = v[k];
            right.envelope[k] = v[4 + k];
        }
        _mm256_store_ps(v, reduction);
        for (size_t k = 0; k < 4; ++k)
        {
            left.reduction[k] = v[k];
            right.reduction[k] = v[4 + k];
        }
    }
};
} // namespace

void MultibandUnit::processPairWide(MultibandUnit& leftUnit, MultibandUnit& rightUnit, float* left, float* right,
                                    int n) noexcept
{
    Lanes* const L = &leftUnit.lanes;
    Lanes* const R = &rightUnit.lanes;
    // Split lanes: left low, left high, right low, right high. Compensation lanes: the low side's
    // pair (high-pass first: it comes first in the sum) of left and right, then the high side's.
    // Band lanes: the four bands of the left, then of the right.
    Lanes* const splitUnits[4] = {L, L, R, R};
    const int splitIndex[4] = {0, 1, 0, 1};
    Lanes* const compensationUnits[8] = {L, L, R, R, L, L, R, R};
    const int compensationIndex[8] = {7, 6, 7, 6, 9, 8, 9, 8};
    Lanes* const bandUnits[8] = {L, L, L, L, R, R, R, R};
    const int bandIndex[8] = {2, 3, 4, 5, 2, 3, 4, 5};

    FilterQuad split;
    FilterOct compensation, bandFilters;
    split.load(splitUnits, splitIndex);
    compensation.load(compensationUnits, compensationIndex);
    bandFilters.load(bandUnits, bandIndex);
    DetectorOct detectors(leftUnit.bands, rightUnit.bands);

    // Per run: the filters and the envelopes sample by sample (the recurrences), then the
    // gains, which no later sample waits for, over the whole run.
    constexpr int run = 64;
    alignas(32) float bandRows[run][8], envelopeRows[run][8];
    for (int start = 0; start < n; start += run)
    {
        const int count = n - start < run ? n - start : run;
        // Three stages, software-pipelined: in one step the split takes sample i, the
        // compensation sample i − 1 and the band filters sample i − 2, so the three filters'
        // recurrences run side by side instead of one after the other. Each filter still sees its
        // samples in order.
        auto splitStage = [&](int i) noexcept
        {
            const float xl = left[start + i], xr = right[start + i];
            return split.process(_mm_setr_ps(xl, xl, xr, xr));
        };
        auto compensationStage = [&](__m128 sides) noexcept
        {
            const __m128 lows = _mm_shuffle_ps(sides, sides, _MM_SHUFFLE(2, 2, 0, 0));
            const __m128 highs = _mm_shuffle_ps(sides, sides, _MM_SHUFFLE(3, 3, 1, 1));
            return compensation.process(_mm256_insertf128_ps(_mm256_castps128_ps256(lows), highs, 1));
        };
        auto bandStage = [&](__m256 compensated, int i) noexcept
        {
            // Each pair's high-pass plus its low-pass (a + b is b + a, bit for bit):
            // (loL, loL, loR, loR | hiL, hiL, hiR, hiR).
            const __m256 sums = _mm256_add_ps(compensated, _mm256_permute_ps(compensated, _MM_SHUFFLE(2, 3, 0, 1)));
            const __m128 lowSums = _mm256_castps256_ps128(sums);
            const __m128 highSums = _mm256_extractf128_ps(sums, 1);
            const __m128 bandInLeft = _mm_shuffle_ps(lowSums, highSums, _MM_SHUFFLE(1, 0, 1, 0));
            const __m128 bandInRight = _mm_shuffle_ps(lowSums, highSums, _MM_SHUFFLE(3, 2, 3, 2));
            const __m256 bands =
                bandFilters.process(_mm256_insertf128_ps(_mm256_castps128_ps256(bandInLeft), bandInRight, 1));
            _mm256_store_ps(bandRows[i], bands);
            _mm256_store_ps(envelopeRows[i], detectors.follow(bands));
        };

        if (count < 3)
        {
            for (int i = 0; i < count; ++i)
                bandStage(compensationStage(splitStage(i)), i);
        }
        else
        {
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
        }
        // The weighted bands of eight samples at a time, turned so each band's eight samples sit
        // in one register: then each channel's sum of its four bands, in band order from zero as
        // below, is a few additions for all eight samples.
        int i = 0;
        for (; i + 8 <= count; i += 8)
        {
            __m256 w[8];
            for (int j = 0; j < 8; ++j)
                w[j] = detectors.weigh(_mm256_load_ps(envelopeRows[i + j]), _mm256_load_ps(bandRows[i + j]));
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
            _mm256_store_ps(w, detectors.weigh(_mm256_load_ps(envelopeRows[i]), _mm256_load_ps(bandRows[i])));
            float sumLeft = 0.0f, sumRight = 0.0f;
            for (int k = 0; k < 4; ++k)
            {
                sumLeft += w[k];
                sumRight += w[4 + k];
            }
            left[start + i] = sumLeft;
            right[start + i] = sumRight;
        }
    }
    detectors.store(leftUnit.bands, rightUnit.bands);
    split.store(splitUnits, splitIndex);
    compensation.store(compensationUnits, compensationIndex);
    bandFilters.store(bandUnits, bandIndex);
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
