// Both Space channels' equalisers in two AVX registers. Built with AVX and without FMA or
// contraction, and run only where the CPU has AVX (EqChain::wideVectors): every section gets
// exactly the operations, in the same order, of Biquad::process, so the sound is the same bits.
//
// Everything here is intrinsics and plain field access: an inline function or template from
// another header, compiled here, could be the copy the linker keeps for the whole module, and
// would then run AVX instructions on any CPU.
#include "engine/EqChain.h"

#include "engine/FastMathSimd.h"

#if KORVANE_ENGINE_SSE2 && defined(__AVX__)
#include <immintrin.h>

namespace
{
static_assert(sizeof(Biquad) == 7 * sizeof(float), "a section's fields lie side by side as floats");

// A section's two states, side by side.
inline float* statesOf(Biquad& section) noexcept
{
    return &section.s1;
}

// Four stages of the pipeline in one register, two in each 128-bit half: lanes 2q and 2q + 1 hold
// one section of the left and of the right channel, for q = 0 to 3 sections `first`,
// `first` + 1, `first` + 4 and `first` + 5. The coefficients come laid out for the lanes; the
// states come two sections' pairs to a half (each section's two side by side) and are sorted into
// s1 and s2.
struct FourStages
{
    __m256 b0, b1, b2, a1, a2, s1, s2;

    static constexpr size_t sectionOf(size_t first, size_t q) noexcept { return first + (q & 1) + 4 * (q >> 1); }

    FourStages(const EqChain::LaneCoefficients& coefficients, EqChain& left, EqChain& right, size_t first) noexcept
    {
        b0 = _mm256_loadu_ps(coefficients[0].data());
        b1 = _mm256_loadu_ps(coefficients[1].data());
        b2 = _mm256_loadu_ps(coefficients[2].data());
        a1 = _mm256_loadu_ps(coefficients[3].data());
        a2 = _mm256_loadu_ps(coefficients[4].data());
        const __m256 pairs0 = sectionPairs(left, right, first, 0), pairs1 = sectionPairs(left, right, first, 1);
        s1 = _mm256_shuffle_ps(pairs0, pairs1, _MM_SHUFFLE(2, 0, 2, 0));
        s2 = _mm256_shuffle_ps(pairs0, pairs1, _MM_SHUFFLE(3, 1, 3, 1));
    }

    __m256 process(__m256 x) noexcept
    {
        const __m256 y = _mm256_add_ps(_mm256_mul_ps(b0, x), s1);
        s1 = _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(b1, x), _mm256_mul_ps(a1, y)), s2);
        s2 = _mm256_sub_ps(_mm256_mul_ps(b2, x), _mm256_mul_ps(a2, y));
        return y;
    }

    // The states back, each section's two with one store.
    void store(EqChain& left, EqChain& right, size_t first) const noexcept
    {
        storeSectionPairs(_mm256_unpacklo_ps(s1, s2), left, right, first, 0);
        storeSectionPairs(_mm256_unpackhi_ps(s1, s2), left, right, first, 1);
    }

private:
    // The (s1, s2) of the left and of the right section of quarter q, then of quarter q + 2.
    static __m256 sectionPairs(EqChain& left, EqChain& right, size_t first, size_t q) noexcept
    {
        auto pairs = [&](size_t k) noexcept
        {
            return _mm_loadh_pi(
                _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(statesOf(left.sections[k]))),
                reinterpret_cast<const __m64*>(statesOf(right.sections[k])));
        };
        return _mm256_insertf128_ps(_mm256_castps128_ps256(pairs(sectionOf(first, q))), pairs(sectionOf(first, q + 2)),
                                    1);
    }

    static void storeSectionPairs(__m256 pairs, EqChain& left, EqChain& right, size_t first, size_t q) noexcept
    {
        auto put = [&](__m128 both, size_t k) noexcept
        {
            _mm_storel_pi(reinterpret_cast<__m64*>(statesOf(left.sections[k])), both);
            _mm_storeh_pi(reinterpret_cast<__m64*>(statesOf(right.sections[k])), both);
        };
        put(_mm256_castps256_ps128(pairs), sectionOf(first, q));
        put(_mm256_extractf128_ps(pairs, 1), sectionOf(first, q + 2));
    }
};

// This file's own copy of the section's step, for chains prepared at different rates and for
// runs shorter than the pipeline.
void runSectionsOneByOne(EqChain& chain, float* x, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        for (size_t k = 0; k < EqChain::numSections; ++k)
        {
            Biquad& s = chain.sections[k];
            const float y = s.b0 * x[i] + s.s1;
            s.s1 = s.b1 * x[i] - s.a1 * y + s.s2;
            s.s2 = s.b2 * x[i] - s.a2 * y;
            x[i] = y;
        }
}

// The eight sections of both channels as eight pipeline stages, one section each: at step t
// stage s takes sample t − s, the output stage s − 1 gave at the step before. Stages 0, 1, 4 and 5
// lie in one register, 2, 3, 6 and 7 in the other, so that each half's outputs go on to the same
// half of the other register (or to the next stage within the half) and only stage 3's cross to
// the other half. The two registers' steps depend only on the step before, never on each other
// within a step: a step takes the time of one section's own recursion, and each section still
// sees its samples in order with the operations of Biquad::process.
class Pipeline
{
public:
    static constexpr int lag = EqChain::numSections - 1; // the last stage's delay behind the first

    Pipeline(EqChain& left, EqChain& right) noexcept
        : evenPairs(left.wideCoefficients[0], left, right, 0), oddPairs(left.wideCoefficients[1], left, right, 2)
    {
    }

    // Sample i of both channels, in the lanes where the first stage takes them.
    static __m128 input(const float* l, const float* r, int i) noexcept
    {
        return _mm_blend_ps(_mm_broadcast_ss(l + i), _mm_broadcast_ss(r + i), 0x08); // (.., .., left, right)
    }

    // Every stage takes the output of the one before it, the first the pair `in` (lanes 2 and 3).
    void step(__m128 in) noexcept { stepWhere<allLanes, allLanes>(in); }

    // The fill: at step t the stages beyond t have no sample yet and keep their states.
    template <int t = 0> void fill(const float* l, const float* r) noexcept
    {
        stepWhere<lanesUpTo(0, t), lanesUpTo(2, t)>(input(l, r, t));
        if constexpr (t + 1 < lag)
            fill<t + 1>(l, r);
    }

    // The drain, the last stage's outputs of its `lag` steps into `outputs`: at step d the stages
    // up to d have had the run's last sample and keep their states.
    template <int d = 0> void drain(__m128* outputs) noexcept
    {
        stepWhere<allLanes & ~lanesUpTo(0, d), allLanes & ~lanesUpTo(2, d)>(_mm_setzero_ps());
        outputs[d] = output();
        if constexpr (d + 1 < lag)
            drain<d + 1>(outputs);
    }

    // The last stage's output: (.., .., left, right) of one sample.
    __m128 output() const noexcept { return _mm256_extractf128_ps(yOdd, 1); }

    // One step on sample t; returns sample t − lag's output.
    __m128 next(const float* l, const float* r, int t) noexcept
    {
        step(input(l, r, t));
        return output();
    }

    // Four outputs as samples i .. i + 3, one store per channel: the level after the equaliser reads
    // the run four samples at a time, and each of its reads then takes its four straight from one
    // store instead of waiting for four single stores to reach the cache.
    static void storeFour(float* l, float* r, int i, const __m128* y) noexcept
    {
        const __m128 first = _mm_unpackhi_ps(y[0], y[1]), last = _mm_unpackhi_ps(y[2], y[3]); // (l, l, r, r)
        _mm_storeu_ps(l + i, _mm_movelh_ps(first, last));
        _mm_storeu_ps(r + i, _mm_movehl_ps(last, first));
    }

    // n outputs as samples from `from` on, four at a time and the rest one by one.
    static void storeRun(float* l, float* r, int from, const __m128* y, int n) noexcept
    {
        int k = 0;
        for (; k + 4 <= n; k += 4)
            storeFour(l, r, from + k, y + k);
        for (; k < n; ++k)
        {
            l[from + k] = _mm_cvtss_f32(_mm_movehl_ps(y[k], y[k]));
            r[from + k] = _mm_cvtss_f32(_mm_shuffle_ps(y[k], y[k], _MM_SHUFFLE(3, 3, 3, 3)));
        }
    }

    void store(EqChain& left, EqChain& right) const noexcept
    {
        evenPairs.store(left, right, 0);
        oddPairs.store(left, right, 2);
    }

private:
    static constexpr int allLanes = 0xff;

    // The lanes of a register's stages up to `last`, as a blend's immediate: two bits a stage.
    static constexpr int lanesUpTo(size_t first, int last) noexcept
    {
        int lanes = 0;
        for (size_t q = 0; q < 4; ++q)
            if (static_cast<int>(FourStages::sectionOf(first, q)) <= last)
                lanes |= 3 << (2 * q);
        return lanes;
    }

    // One step in which only the stages in the lanes `evenRan` and `oddRan` take a sample; the
    // others keep their states. A register none of whose stages runs skips the step: its outputs
    // go on only to stages that do not run either. Which stages run at each step of the fill and
    // the drain is known when compiling, so the blends take immediates (g++ splits a blend on a
    // mask computed at run time into lanes where the build has no AVX2).
    template <int evenRan, int oddRan> void stepWhere(__m128 in) noexcept
    {
        // (in, odd y0 .. y3) then (in2, in3, even y0, y1, odd y2, y3, even y4, y5)
        const __m256 crossing = _mm256_permute2f128_ps(yOdd, _mm256_castps128_ps256(in), 0x02);
        const __m256 xEven = _mm256_shuffle_ps(crossing, yEven, _MM_SHUFFLE(1, 0, 3, 2));
        // (even y2, y3, odd y0, y1, even y6, y7, odd y4, y5)
        const __m256 xOdd = _mm256_shuffle_ps(yEven, yOdd, _MM_SHUFFLE(1, 0, 3, 2));
        yEven = advance<evenRan>(evenPairs, xEven, yEven);
        yOdd = advance<oddRan>(oddPairs, xOdd, yOdd);
    }

    template <int ran> static __m256 advance(FourStages& stages, __m256 x, __m256 y) noexcept
    {
        if constexpr (ran == 0)
            return y;
        else if constexpr (ran == allLanes)
            return stages.process(x);
        else
        {
            const __m256 keptS1 = stages.s1, keptS2 = stages.s2;
            const __m256 fresh = stages.process(x);
            stages.s1 = _mm256_blend_ps(keptS1, stages.s1, ran);
            stages.s2 = _mm256_blend_ps(keptS2, stages.s2, ran);
            return fresh;
        }
    }

    FourStages evenPairs, oddPairs;                                 // sections 0, 1, 4, 5, then 2, 3, 6, 7
    __m256 yEven = _mm256_setzero_ps(), yOdd = _mm256_setzero_ps(); // each stage's latest output
};
} // namespace

void EqChain::processPairWide(EqChain& left, EqChain& right, float* l, float* r, int count) noexcept
{
    static_assert(numSections == 8, "two registers of four stages");
    constexpr int lag = Pipeline::lag;
    // Filling and draining the pipeline takes more steps than a run shorter than it has samples.
    if (left.preparedRate != right.preparedRate || count < lag)
    {
        runSectionsOneByOne(left, l, count);
        runSectionsOneByOne(right, r, count);
        return;
    }
    Pipeline pipeline(left, right);
    pipeline.fill(l, r);
    // Each step reads sample t and gives sample t − lag, which it has already read.
    int t = lag;
    for (; t + 4 <= count; t += 4)
    {
        const __m128 y[4] = {pipeline.next(l, r, t), pipeline.next(l, r, t + 1), pipeline.next(l, r, t + 2),
                             pipeline.next(l, r, t + 3)};
        Pipeline::storeFour(l, r, t - lag, y);
    }
    // The last few steps and the drain: their outputs go out together, four at a time as far as
    // they make fours (all of them for a run of a whole number of fours).
    __m128 tail[3 + lag];
    int n = 0;
    for (; t < count; ++t)
        tail[n++] = pipeline.next(l, r, t);
    pipeline.drain(tail + n);
    n += lag;
    Pipeline::storeRun(l, r, count - n, tail, n);
    pipeline.store(left, right);
}

bool EqChain::widePairBuilt() noexcept
{
    return true;
}
#else
namespace
{
// This file's own copy of the section's step (see above).
void runSections(EqChain& chain, float* x, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        for (auto& s : chain.sections)
        {
            const float y = s.b0 * x[i] + s.s1;
            s.s1 = s.b1 * x[i] - s.a1 * y + s.s2;
            s.s2 = s.b2 * x[i] - s.a2 * y;
            x[i] = y;
        }
}
} // namespace

bool EqChain::widePairBuilt() noexcept
{
    return false;
}

void EqChain::processPairWide(EqChain& left, EqChain& right, float* l, float* r, int count) noexcept
{
    runSections(left, l, count);
    runSections(right, r, count);
}
#endif
