/*
 * Splits a channel into four frequency bands with ten recursive crossover filters, compresses each
 * band by its own envelope, and sums the bands back over the input. Coefficients and detector
 * settings are written first by prepare, which must run before audio is processed. From then on
 * only the filter states and the envelopes carry from sample to sample, so a signal may be cut
 * into blocks anywhere. A single channel goes through scalar filters with a vector or scalar
 * detector step; a pair of channels goes through a wide path or an SSE2 path that works on
 * register copies of the state and writes them back at the end.
 */
#include "engine/MultibandUnit.h"

#include "engine/CpuFeatures.h"
#include "engine/FastMath.h"
#include "engine/FastMathSimd.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float splitHz = 730.0f;
constexpr float lowSideHz = 127.0f;
constexpr float highSideHz = 5500.0f;

// Same bound as the equaliser: keeps every crossover a stable filter at low sample rates,
// where 5500 Hz would otherwise sit at or above Nyquist.
constexpr double crossoverBound = 0.45;
constexpr double pi = 3.14159265358979323846;

// The times stay exact decimals until the coefficients are designed in double precision.
struct BandSetting
{
    // Threshold in dB, compared with the band's envelope after that is converted to dB.
    float threshold;
    double attackMs, releaseMs;
};

// Row k belongs to the band from filter 6 + k, so the rows run upward in frequency: below 127 Hz,
// 127 to 730 Hz, 730 to 5500 Hz, and above. Reordering rows or filters alone would give bands each
// other's settings.
constexpr std::array<BandSetting, 4> bandTable{{
    {-60.7f, 35.0, 40.0},
    {-12.5f, 16.03, 25.0},
    {-24.7f, 5.0, 9.98},
    {0.0f, 0.5, 5.0},
}};
} // namespace

void MultibandUnit::prepare(double newSampleRate)
{
    // Stored before any crossover is set, because setCrossover and setFilter read the member and
    // not the argument.
    sampleRate = newSampleRate;
    // Needs both the CPU's support and a build that contains the AVX2 code; either one missing
    // leaves the pair on the narrower path.
    wideVectors = cpuHasAvx2() && widePairBuilt();

    setCrossover(0, 1, splitHz);
    setCrossover(6, 7, lowSideHz);
    setCrossover(8, 9, highSideHz);
    // The low-pass index comes first in the call but is the higher one here: filter 3 is the
    // low-pass and filter 2 the high-pass. That matches lowPassPattern and the order in which the
    // pair is summed.
    setCrossover(3, 2, highSideHz); // the low side's compensation
    setCrossover(5, 4, lowSideHz);  // the high side's
    for (auto* state : {&lanes.s1, &lanes.s2, &lanes.s3, &lanes.s4})
        state->fill(0.0f);
    // Checked only now because the setCrossover calls above fill lanes.lowPass. The wide path
    // picks outputs by a compile-time pattern, so a differing layout would make it take the wrong
    // output of a filter.
    wideVectors = wideVectors && lanes.lowPass == lowPassPattern;

    for (size_t k = 0; k < numBands; ++k)
    {
        bands.envelope[k] = 0.0f;
        bands.reduction[k] = 0.0f;
        bands.threshold[k] = bandTable[k].threshold;
        // With a ratio of 3 the slope is 2/3, so this 8 dB ceiling is reached when the envelope is
        // 12 dB over the threshold; anything louder gets no further reduction.
        bands.maxReduction[k] = 8.0f;
        bands.attack[k] = timeConstantCoefficient(newSampleRate, bandTable[k].attackMs);
        bands.release[k] = timeConstantCoefficient(newSampleRate, bandTable[k].releaseMs);
        bands.makeup[k] = 0.0f;
        bands.ratio[k] = 3.0f;
    }
    // Comes last, as it copies the coefficients and band settings written above.
    layOutPairConstants();
}

// Copies this unit's filter coefficients and band settings into register order. It touches no
// running state, so it can follow a settings change without clearing the filters or envelopes.
void MultibandUnit::layOutPairConstants() noexcept
{
    auto& c = pairConstants;
    for (size_t lane = 0; lane < 4; ++lane)
    {
        // Lanes 0 to 3 take filters 0, 1, 0, 1: the split's low and high for the left channel,
        // then for the right.
        const size_t filter = lane % 2;
        c.splitG[lane] = lanes.g[filter];
        c.splitH[lane] = lanes.h[filter];
        c.splitR2g[lane] = lanes.r2g[filter];
    }
    auto layOut = [this](PairConstants::Filters& stage, size_t first)
    {
        for (size_t lane = 0; lane < 8; ++lane)
        {
            // For first = 2 the eight lanes take filters 2, 3, 4, 5, 2, 3, 4, 5, so both register
            // halves hold the same coefficients.
            const size_t filter = first + lane % 4;
            stage.g[lane] = lanes.g[filter];
            stage.h[lane] = lanes.h[filter];
            stage.r2g[lane] = lanes.r2g[filter];
        }
    };
    layOut(c.compensation, 2);
    layOut(c.bandFilters, 6);
    for (size_t lane = 0; lane < 8; ++lane)
    {
        const size_t k = lane % numBands;
        c.threshold[lane] = bands.threshold[k];
        c.maxReduction[lane] = bands.maxReduction[k];
        c.attack[lane] = bands.attack[k];
        c.release[lane] = bands.release[k];
        c.makeup[lane] = bands.makeup[k];
        // The ratio is turned into a slope once here, whereas process and DetectorQuad derive it
        // from bands.ratio on every call.
        c.slope[lane] = 1.0f - 1.0f / bands.ratio[k];
    }
}

// Silences the unit's memory but keeps coefficients, settings and the pair table, so processing
// can go on without another prepare.
void MultibandUnit::reset() noexcept
{
    for (auto* state : {&lanes.s1, &lanes.s2, &lanes.s3, &lanes.s4})
        state->fill(0.0f);
    bands.envelope.fill(0.0f);
    bands.reduction.fill(0.0f);
}

void MultibandUnit::setCrossover(int lowIndex, int highIndex, float frequency) noexcept
{
    // At 8000 Hz the bound is 3600 Hz, so the 5500 Hz crossover moves there while 730 and 127 Hz
    // stay put. Both filters get the same bounded value; their sum is an allpass only when their
    // cutoffs agree.
    const auto bounded = static_cast<float>(std::min(static_cast<double>(frequency), crossoverBound * sampleRate));
    setFilter(lowIndex, bounded, true);
    setFilter(highIndex, bounded, false);
}

void MultibandUnit::setFilter(int index, float cutoff, bool lowPass) noexcept
{
    // The coefficients as a Linkwitz-Riley filter forms them (float products inside a double
    // sum), from the cutoff held as a float.
    const auto i = static_cast<size_t>(index);
    // The tangent prewarps the cutoff for the bilinear form and grows without limit towards
    // Nyquist, hence the bound in setCrossover. For 730 Hz at 48000 Hz, g is about 0.0478, which
    // makes h about 0.935 and r2g about 1.462.
    const auto g = static_cast<float>(std::tan(pi * static_cast<double>(cutoff) / sampleRate));
    const auto r2 = static_cast<float>(std::sqrt(2.0));
    lanes.g[i] = g;
    lanes.h[i] = static_cast<float>(1.0 / (1.0 + r2 * g + g * g));
    lanes.r2g[i] = r2 + g;
    lanes.lowPass[i] = lowPass;
}

// Runs two identical second-order sections in series, with s1 and s2 as the first one's memory and
// s3 and s4 as the second's. Each call advances the filter by one sample, so it must be called
// exactly once per sample and in order.
float MultibandUnit::filterSample(int index, float x) noexcept
{
    const auto i = static_cast<size_t>(index);
    auto& l = lanes;
    const float g = l.g[i], h = l.h[i], r2g = l.r2g[i];
    // Solves the section's feedback loop directly: h divides out the part of the output that
    // depends on the current input. It needs the old s1 and s2, so it precedes their updates. With
    // g = 1 (a quarter of the sample rate), zero states and x = 1, h, yH, yB and yL are all about
    // 0.293, and s1 and s2 become about 0.586.
    const float yH = (x - r2g * l.s1[i] - l.s2[i]) * h;
    const float yB = g * yH + l.s1[i];
    l.s1[i] = g * yH + yB;
    const float yL = g * yB + l.s2[i];
    l.s2[i] = g * yB + yL;
    // The second section is fed the same kind of output that the filter finally returns, low-pass
    // into low-pass or high-pass into high-pass, which gives the fourth-order slope.
    const float yH2 = ((l.lowPass[i] ? yL : yH) - r2g * l.s3[i] - l.s4[i]) * h;
    const float yB2 = g * yH2 + l.s3[i];
    l.s3[i] = g * yH2 + yB2;
    const float yL2 = g * yB2 + l.s4[i];
    l.s4[i] = g * yB2 + yL2;
    return l.lowPass[i] ? yL2 : yH2;
}

// One step of the four band detectors: envelope, reduction and the band's gain.
void MultibandUnit::stepDetectors(const float* band, const float* slope, float* gain) noexcept
{
#if KORVANE_ENGINE_SSE2
    const __m128 e = simd4::abs(_mm_loadu_ps(band));
    const __m128 previous = _mm_loadu_ps(bands.envelope.data());
    // A rising level uses the attack coefficient, a falling or equal one the release. The
    // comparison is with the envelope before this sample.
    const __m128 c =
        simd4::select(_mm_cmplt_ps(previous, e), _mm_loadu_ps(bands.attack.data()), _mm_loadu_ps(bands.release.data()));
    // Equals c times the old envelope plus (1 - c) times the new level, so a coefficient nearer 1
    // moves more slowly.
    const __m128 envelope = _mm_add_ps(e, _mm_mul_ps(c, _mm_sub_ps(previous, e)));
    _mm_storeu_ps(bands.envelope.data(), envelope);
    const __m128 over = _mm_sub_ps(simd4::gainToDbFast(envelope), _mm_loadu_ps(bands.threshold.data()));
    // std::min(a, limit) is (limit < a ? limit : a), which is MINPS(limit, a).
    const __m128 limited = _mm_min_ps(_mm_loadu_ps(bands.maxReduction.data()), _mm_mul_ps(_mm_loadu_ps(slope), over));
    // Clears the lanes at or under the threshold, where the slope would otherwise give a negative
    // reduction and so a boost.
    const __m128 reduction = _mm_andnot_ps(_mm_cmple_ps(over, _mm_setzero_ps()), limited);
    _mm_storeu_ps(bands.reduction.data(), reduction);
    _mm_storeu_ps(gain, simd4::dbToGainFast(_mm_sub_ps(_mm_loadu_ps(bands.makeup.data()), reduction)));
#else
    for (size_t k = 0; k < numBands; ++k)
    {
        const float e = std::fabs(band[k]);
        const float c = bands.envelope[k] < e ? bands.attack[k] : bands.release[k];
        const float envelope = e + c * (bands.envelope[k] - e);
        bands.envelope[k] = envelope;
        const float over = gainToDbFast(envelope) - bands.threshold[k];
        // For the third band (threshold -24.7 dB), an envelope at -18.7 dB is 6 dB over and gives
        // 4 dB of reduction; one at -6.7 dB is 18 dB over, would give 12, and is held to 8.
        const float limited = std::min(slope[k] * over, bands.maxReduction[k]);
        const float reduction = over <= 0.0f ? 0.0f : limited;
        bands.reduction[k] = reduction;
        gain[k] = dbToGainFast(bands.makeup[k] - reduction);
    }
#endif
}

// Overwrites the buffer run by run. The states live in the unit, so the next call continues where
// this one ended; n of zero or less changes nothing.
void MultibandUnit::process(float* samples, int n) noexcept
{
    std::array<float, numBands> slope;
    for (size_t k = 0; k < numBands; ++k)
        slope[k] = 1.0f - 1.0f / bands.ratio[k];

    // Each filter only depends on its own past, so a short run goes through the split, then the
    // compensation, then the band filters: the filters of one stage are independent of each other
    // and overlap, where a sample-by-sample walk through all ten would wait on every stage in turn.
    constexpr int run = 32;
    float lo[run], hi[run], band[numBands][run];

    for (int start = 0; start < n; start += run)
    {
        // The last run may be shorter: 70 samples go as 32, 32 and 6.
        const int count = std::min(run, n - start);
        const float* x = samples + start;

        for (int i = 0; i < count; ++i)
        {
            lo[i] = filterSample(0, x[i]);
            hi[i] = filterSample(1, x[i]);
        }
        for (int i = 0; i < count; ++i)
        {
            // Both filters read the uncompensated lo[i] before the sum replaces it. They keep
            // separate states, so the order in which the two calls run does not matter.
            lo[i] = filterSample(2, lo[i]) + filterSample(3, lo[i]);
            hi[i] = filterSample(4, hi[i]) + filterSample(5, hi[i]);
        }
        for (int i = 0; i < count; ++i)
        {
            band[0][i] = filterSample(6, lo[i]);
            band[1][i] = filterSample(7, lo[i]);
            band[2][i] = filterSample(8, hi[i]);
            band[3][i] = filterSample(9, hi[i]);
        }
        for (int i = 0; i < count; ++i)
        {
            const float b[numBands] = {band[0][i], band[1][i], band[2][i], band[3][i]};
            float gain[numBands];
            // The gain comes from the envelope already updated with this very sample; there is no
            // look-ahead or delay.
            stepDetectors(b, slope.data(), gain);

            float sum = 0.0f;
            for (size_t k = 0; k < numBands; ++k)
                sum += gain[k] * b[k];
            // The split loop has already read this run's input in full, so writing over it here is
            // harmless.
            samples[start + i] = sum;
        }
    }
}

#if KORVANE_ENGINE_SSE2
namespace
{
// Four crossover filters side by side; lane k is filter index[k] of unit[k].
struct FilterQuad
{
    __m128 g, h, r2g, lowPass, s1, s2, s3, s4;

    // Picks coefficients and states from arbitrary filters and copies them into registers. From
    // here until store, the units' own states are out of date.
    void load(const MultibandUnit::FilterLanes* const units[4], const int index[4]) noexcept
    {
        auto gather = [&](const std::array<float, MultibandUnit::numFilters> MultibandUnit::FilterLanes::*field)
        {
            return _mm_setr_ps((units[0]->*field)[(size_t)index[0]], (units[1]->*field)[(size_t)index[1]],
                               (units[2]->*field)[(size_t)index[2]], (units[3]->*field)[(size_t)index[3]]);
        };
        g = gather(&MultibandUnit::FilterLanes::g);
        h = gather(&MultibandUnit::FilterLanes::h);
        r2g = gather(&MultibandUnit::FilterLanes::r2g);
        s1 = gather(&MultibandUnit::FilterLanes::s1);
        s2 = gather(&MultibandUnit::FilterLanes::s2);
        s3 = gather(&MultibandUnit::FilterLanes::s3);
        s4 = gather(&MultibandUnit::FilterLanes::s4);
        // Negating true gives -1, all bits set, and false gives 0, so each lane becomes a full
        // mask for simd4::select.
        lowPass = _mm_castsi128_ps(_mm_setr_epi32(-static_cast<int>(units[0]->lowPass[(size_t)index[0]]),
                                                  -static_cast<int>(units[1]->lowPass[(size_t)index[1]]),
                                                  -static_cast<int>(units[2]->lowPass[(size_t)index[2]]),
                                                  -static_cast<int>(units[3]->lowPass[(size_t)index[3]])));
    }

    // Writes back only the four states, as process leaves the coefficients alone. The arguments
    // must be the same units and indices that load was given, or states would land in other
    // filters.
    void store(MultibandUnit::FilterLanes* const units[4], const int index[4]) const noexcept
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

    // Keeps the operations and their order from filterSample, since a regrouped float expression
    // could round differently and part the paired result from the single-channel one.
    __m128 process(__m128 x) noexcept
    {
        const __m128 yH = _mm_mul_ps(_mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(r2g, s1)), s2), h);
        const __m128 yB = _mm_add_ps(_mm_mul_ps(g, yH), s1);
        s1 = _mm_add_ps(_mm_mul_ps(g, yH), yB);
        const __m128 yL = _mm_add_ps(_mm_mul_ps(g, yB), s2);
        s2 = _mm_add_ps(_mm_mul_ps(g, yB), yL);
        const __m128 in2 = simd4::select(lowPass, yL, yH);
        const __m128 yH2 = _mm_mul_ps(_mm_sub_ps(_mm_sub_ps(in2, _mm_mul_ps(r2g, s3)), s4), h);
        const __m128 yB2 = _mm_add_ps(_mm_mul_ps(g, yH2), s3);
        s3 = _mm_add_ps(_mm_mul_ps(g, yH2), yB2);
        const __m128 yL2 = _mm_add_ps(_mm_mul_ps(g, yB2), s4);
        s4 = _mm_add_ps(_mm_mul_ps(g, yB2), yL2);
        return simd4::select(lowPass, yL2, yH2);
    }
};

// The four band detectors of one unit held in registers over a run: per sample what
// stepDetectors does, lane by lane, then the bands' sum in the same order.
struct DetectorQuad
{
    __m128 threshold, maxReduction, attack, release, makeup, slope, envelope, reduction;

    // Takes a snapshot of settings and state, so later changes to the bands do not reach a run in
    // progress.
    explicit DetectorQuad(const MultibandUnit::Bands& bands) noexcept
    {
        alignas(16) float slopes[4];
        for (size_t k = 0; k < 4; ++k)
            slopes[k] = 1.0f - 1.0f / bands.ratio[k];
        slope = _mm_load_ps(slopes);
        threshold = _mm_loadu_ps(bands.threshold.data());
        maxReduction = _mm_loadu_ps(bands.maxReduction.data());
        attack = _mm_loadu_ps(bands.attack.data());
        release = _mm_loadu_ps(bands.release.data());
        makeup = _mm_loadu_ps(bands.makeup.data());
        envelope = _mm_loadu_ps(bands.envelope.data());
        reduction = _mm_loadu_ps(bands.reduction.data());
    }

    // Each row holds one sample's four bands, the transpose of the layout in process, and must be
    // 16-byte aligned for the load.
    void run(const float (*band)[4], float* out, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const __m128 b = _mm_load_ps(band[i]);
            const __m128 e = simd4::abs(b);
            const __m128 c = simd4::select(_mm_cmplt_ps(envelope, e), attack, release);
            envelope = _mm_add_ps(e, _mm_mul_ps(c, _mm_sub_ps(envelope, e)));
            const __m128 over = _mm_sub_ps(simd4::gainToDbFast(envelope), threshold);
            const __m128 limited = _mm_min_ps(maxReduction, _mm_mul_ps(slope, over));
            reduction = _mm_andnot_ps(_mm_cmple_ps(over, _mm_setzero_ps()), limited);
            alignas(16) float product[4];
            _mm_store_ps(product, _mm_mul_ps(simd4::dbToGainFast(_mm_sub_ps(makeup, reduction)), b));
            float sum = 0.0f;
            for (size_t k = 0; k < 4; ++k)
                sum += product[k];
            out[i] = sum;
        }
    }

    // Must follow the last run, or the next call would start from the old envelopes.
    void store(MultibandUnit::Bands& bands) const noexcept
    {
        _mm_storeu_ps(bands.envelope.data(), envelope);
        _mm_storeu_ps(bands.reduction.data(), reduction);
    }
};
} // namespace
#endif

void MultibandUnit::processPair(MultibandUnit& leftUnit, MultibandUnit& rightUnit, float* left, float* right,
                                int n) noexcept
{
    // One unit without the flag is enough to send both down the narrower path, since the channels
    // share registers.
    if (leftUnit.wideVectors && rightUnit.wideVectors)
        processPairWide(leftUnit, rightUnit, left, right, n);
    else
        processPairNarrow(leftUnit, rightUnit, left, right, n);
}

void MultibandUnit::processPairNarrow(MultibandUnit& leftUnit, MultibandUnit& rightUnit, float* left, float* right,
                                      int n) noexcept
{
#if KORVANE_ENGINE_SSE2
    auto& L = leftUnit.lanes;
    auto& R = rightUnit.lanes;
    // Which unit each lane belongs to: the shared stages hold two filters of each channel, while
    // the band filters fill a whole register per channel.
    MultibandUnit::FilterLanes* const pairs[4] = {&L, &L, &R, &R};
    MultibandUnit::FilterLanes* const lefts[4] = {&L, &L, &L, &L};
    MultibandUnit::FilterLanes* const rights[4] = {&R, &R, &R, &R};
    // Filter indices: split, the two compensations (high-pass first: it comes first in the sum),
    // and each side's four band filters.
    const int splitIndex[4] = {0, 1, 0, 1};
    const int lowCompensationIndex[4] = {2, 3, 2, 3};
    const int highCompensationIndex[4] = {4, 5, 4, 5};
    const int bandIndex[4] = {6, 7, 8, 9};

    FilterQuad split, lowCompensation, highCompensation, bandsLeft, bandsRight;
    split.load(pairs, splitIndex);
    lowCompensation.load(pairs, lowCompensationIndex);
    highCompensation.load(pairs, highCompensationIndex);
    bandsLeft.load(lefts, bandIndex);
    bandsRight.load(rights, bandIndex);

    DetectorQuad leftDetectors(leftUnit.bands), rightDetectors(rightUnit.bands);

    constexpr int run = 32;
    alignas(16) float bandL[run][4], bandR[run][4];
    for (int start = 0; start < n; start += run)
    {
        const int count = std::min(run, n - start);
        for (int i = 0; i < count; ++i)
        {
            const float xl = left[start + i], xr = right[start + i];
            // lanes: left low, left high, right low, right high
            alignas(16) float sides[4];
            // Each channel's sample is duplicated so that its low-pass and high-pass filters both
            // see it.
            _mm_store_ps(sides, split.process(_mm_setr_ps(xl, xl, xr, xr)));
            alignas(16) float lo[4], hi[4];
            _mm_store_ps(lo, lowCompensation.process(_mm_setr_ps(sides[0], sides[0], sides[2], sides[2])));
            _mm_store_ps(hi, highCompensation.process(_mm_setr_ps(sides[1], sides[1], sides[3], sides[3])));
            const float loL = lo[0] + lo[1], loR = lo[2] + lo[3];
            const float hiL = hi[0] + hi[1], hiR = hi[2] + hi[3];
            // The low side goes to filters 6 and 7 and the high side to 8 and 9, giving the four
            // bands in table order.
            _mm_store_ps(bandL[i], bandsLeft.process(_mm_setr_ps(loL, loL, hiL, hiL)));
            _mm_store_ps(bandR[i], bandsRight.process(_mm_setr_ps(loR, loR, hiR, hiR)));
        }
        // The detectors start once the whole run is filtered, so the output can replace the input
        // in the same buffers.
        leftDetectors.run(bandL, left + start, count);
        rightDetectors.run(bandR, right + start, count);
    }
    leftDetectors.store(leftUnit.bands);
    rightDetectors.store(rightUnit.bands);

    // Puts the filter states back where they were loaded from, so a later call on either path,
    // paired or single, carries on from here.
    split.store(pairs, splitIndex);
    lowCompensation.store(pairs, lowCompensationIndex);
    highCompensation.store(pairs, highCompensationIndex);
    bandsLeft.store(lefts, bandIndex);
    bandsRight.store(rights, bandIndex);
#else
    // Without SSE2 the channels share nothing and simply run one after the other.
    leftUnit.process(left, n);
    rightUnit.process(right, n);
#endif
}
