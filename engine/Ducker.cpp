/*
 * Follows the absolute level of a signal with attack, hold and release, and turns what lies above
 * a threshold into a reducing gain. The block calls work in two passes: the envelopes, each
 * depending on the sample before, go into the gain rows, which are then converted in place.
 * processShared runs one input through several duckers, up to four at a time in the lanes of a
 * group. Envelope and hold counter stay in each Ducker between calls, so blocks must come in
 * signal order, after prepare has set the coefficients.
 */
#include "engine/Ducker.h"

#include "engine/CpuFeatures.h"
#include "engine/FastMath.h"
#include "engine/FastMathSimd.h"

#include <algorithm>
#include <cmath>

void Ducker::prepare(double sampleRate) noexcept
{
    // Both coefficients weigh the old envelope in a + c * (envelope - a), so a larger one moves
    // more slowly.
    attack = timeConstantCoefficient(sampleRate, 5.0);
    release = timeConstantCoefficient(sampleRate, 280.0);
    // The wide conversion needs both the CPU's support and a build that carries it.
    wideVectors = cpuHasAvx2() && wideGainsBuilt();
    reset();
}

// Returns to silence and unity gain. The cached threshold gain stays, as it depends on the
// threshold alone.
void Ducker::reset() noexcept
{
    envelope = 0.0f;
    gain = 1.0f;
    holdCounter = 0;
}

float Ducker::process(float x) noexcept
{
    const float a = std::fabs(x);

    if (holdSamples > 0)
    {
        // The dB conversion runs only when the threshold has moved. A NaN on either side also
        // forces it.
        if (threshold != cachedThreshold || std::isnan(threshold) || std::isnan(cachedThreshold))
        {
            cachedThreshold = threshold;
            thresholdGain = dbToGainFast(threshold);
        }
        // Each sample above the threshold reloads the full hold. With holdSamples = 3, a peak is
        // followed by three quieter samples at the held envelope (3, 2, 1, 0), and the fourth
        // starts the release.
        holdCounter = a > thresholdGain ? holdSamples : holdCounter;
    }

    // Rising: attack. Falling: the hold runs down first, then the release. With a voice the
    // choice flips nearly every sample, so it is made through masks rather than branches.
#if KORVANE_ENGINE_SSE2
    const __m128 av = _mm_set_ss(a);
    const __m128 ev = _mm_set_ss(envelope);
    const __m128 rising = _mm_cmpgt_ss(av, ev);
    const __m128 coefficient = simd4::select(rising, _mm_set_ss(attack), _mm_set_ss(release));
    const __m128 followed = _mm_add_ss(av, _mm_mul_ss(coefficient, _mm_sub_ss(ev, av)));
    // Only lane 0 of the mask counts. A level equal to the envelope is not rising, so it uses up
    // hold too.
    const int holding = (~_mm_movemask_ps(rising) & 1) & static_cast<int>(holdCounter > 0);
    // Negating 1 gives all bits set, a full select mask for lane 0; 0 stays an empty mask.
    const __m128 keep = _mm_castsi128_ps(_mm_cvtsi32_si128(-holding));
    const __m128 newEnvelope = simd4::select(keep, ev, followed);
    envelope = _mm_cvtss_f32(newEnvelope);
    holdCounter -= holding;

    // r = 0 when negative, else min(depth, r); MINSS(depth, r) is (depth < r ? depth : r).
    const __m128 raw =
        _mm_mul_ss(_mm_sub_ss(_mm_set_ss(gainToDbFast(envelope)), _mm_set_ss(threshold)), _mm_set_ss(0.8f));
    const __m128 limited = _mm_min_ss(_mm_set_ss(depth), raw);
    const float r = _mm_cvtss_f32(_mm_andnot_ps(_mm_cmplt_ss(raw, _mm_setzero_ps()), limited));
#else
    const bool rising = a > envelope;
    const bool holding = !rising && holdCounter > 0;
    const float followed = a + selectFloat(rising, attack, release) * (envelope - a);
    envelope = selectFloat(holding, envelope, followed);
    holdCounter -= holding ? 1 : 0;

    float r = (gainToDbFast(envelope) - threshold) * 0.8f;
    r = r < 0.0f ? 0.0f : (depth < r ? depth : r);
#endif

    // r is a reduction in dB, hence the minus. With threshold -30, depth 12 and an envelope near
    // -20 dB, r is 10 * 0.8 = 8 and the gain about 0.4.
    gain = dbToGainFast(-r);
    return gain;
}

void Ducker::processBlock(const float* x, float* gains, int n) noexcept
{
    // An empty block must stop here: the second pass reads the last gain at n - 1.
    if (n <= 0)
        return;

    refreshThresholdGain();

    // The envelopes first (each depends on the one before), kept in `gains` for the second pass.
    float followedEnvelope = envelope;
    int counter = holdCounter;
    // The same steps as process, on local copies of the state. x[i] is read before gains[i] is
    // written and not again, so both may be the same run.
    for (int i = 0; i < n; ++i)
    {
        const float a = std::fabs(x[i]);
        if (holdSamples > 0)
            counter = a > thresholdGain ? holdSamples : counter;
        const bool rising = a > followedEnvelope;
        const bool holding = !rising && counter > 0;
        const float followed = a + (rising ? attack : release) * (followedEnvelope - a);
        followedEnvelope = holding ? followedEnvelope : followed;
        counter -= holding ? 1 : 0;
        gains[i] = followedEnvelope;
    }
    envelope = followedEnvelope;
    holdCounter = counter;
    gainsFromEnvelopes(gains, n);
}

void Ducker::refreshThresholdGain() noexcept
{
    // The threshold does not move during a block, so its gain is brought up to date once.
    if (holdSamples > 0 && (threshold != cachedThreshold || std::isnan(threshold) || std::isnan(cachedThreshold)))
    {
        cachedThreshold = threshold;
        thresholdGain = dbToGainFast(threshold);
    }
}

void Ducker::gainsFromEnvelopes(float* gains, int n) noexcept
{
    // A single ducker goes through the shared conversion as a list of one.
    Ducker* const self = this;
    gainsFromEnvelopesShared(&self, &gains, 1, n);
}

namespace
{
// The envelopes in rows[d] become the gains of duckers[d], eight at a time first where `wide`
// (every ducker has the wide conversion).
[[gnu::always_inline]] inline void envelopesToGains(Ducker* const* duckers, float* const* rows, int m, int n,
                                                    bool wide) noexcept
{
    // gainsWide returns how many samples it has converted; finishGains takes over from there, or
    // from 0 without the wide path.
    const int first = wide ? Ducker::gainsWide(duckers, rows, m, n) : 0;
    for (int d = 0; d < m; ++d)
    {
        if (first < n)
            duckers[d]->finishGains(rows[d], first, n);
        // Leaves `gain` at the block's last value, as process would. Needs n >= 1.
        duckers[d]->gain = rows[d][n - 1];
    }
}
} // namespace

void Ducker::gainsFromEnvelopesShared(Ducker* const* duckers, float* const* rows, int m, int n) noexcept
{
    bool wide = false;
#if KORVANE_ENGINE_SSE2
    // One ducker without wide vectors puts the whole set on the narrower path.
    wide = true;
    for (int d = 0; d < m; ++d)
        wide = wide && duckers[d]->wideVectors;
#endif
    envelopesToGains(duckers, rows, m, n, wide);
}

// Converts gains[first] up to gains[n - 1] from envelopes to gains in place, so a sample must pass
// through here or gainsWide once, never both.
void Ducker::finishGains(float* gains, int first, int n) noexcept
{
    int i = first;
#if KORVANE_ENGINE_SSE2
    const __m128 thresholdV = _mm_set1_ps(threshold);
    const __m128 depthV = _mm_set1_ps(depth);
    const __m128 scale = _mm_set1_ps(0.8f);
    // -0.0f has only its sign bit set, so the XOR below negates r in each lane.
    const __m128 sign = _mm_set1_ps(-0.0f);
    for (; i + 4 <= n; i += 4)
    {
        const __m128 raw = _mm_mul_ps(_mm_sub_ps(simd4::gainToDbFast(_mm_loadu_ps(gains + i)), thresholdV), scale);
        // `raw` has to stay the second operand: MINPS returns that one when either is NaN, which
        // matches the scalar expression in the tail.
        const __m128 limited = _mm_min_ps(depthV, raw);
        const __m128 r = _mm_andnot_ps(_mm_cmplt_ps(raw, _mm_setzero_ps()), limited);
        _mm_storeu_ps(gains + i, simd4::dbToGainFast(_mm_xor_ps(r, sign)));
    }
#endif
    for (; i < n; ++i)
    {
        float r = (gainToDbFast(gains[i]) - threshold) * 0.8f;
        r = r < 0.0f ? 0.0f : (depth < r ? depth : r);
        gains[i] = dbToGainFast(-r);
    }
}

// Copies attack, release, threshold gain and hold into lanes, so a change to these in a ducker
// reaches the group only when it is made again. Threshold and depth are read from the duckers at
// conversion.
void Ducker::makeGroup(DuckerGroup& group, Ducker* const* duckers, float* const* rows, int m) noexcept
{
    group.size = std::clamp(m, 0, 4);
    group.wide = false;
#if KORVANE_ENGINE_SSE2
    group.wide = true;
#endif
    group.spare = Ducker{};
    for (int d = 0; d < 4; ++d)
    {
        const bool used = d < group.size;
        Ducker* const ducker = used ? duckers[d] : &group.spare;
        group.duckers[d] = used ? ducker : nullptr;
        group.rows[d] = used ? rows[d] : nullptr;
        // Unused lanes point at the group's own spare, so all four can be loaded and stored
        // without a null check. It also ties the group to its place in memory.
        group.lanes[d] = ducker;
        if (used)
        {
            ducker->refreshThresholdGain();
            group.wide = group.wide && ducker->wideVectors;
        }
        // Lanes without a ducker step with zeros, their results unused.
        group.attack[d] = used ? ducker->attack : 0.0f;
        group.release[d] = used ? ducker->release : 0.0f;
        group.thresholdGain[d] = used ? ducker->thresholdGain : 0.0f;
        group.hold[d] = used ? ducker->holdSamples : 0;
    }
}

void Ducker::processGroup(DuckerGroup& group, const float* x, int n) noexcept
{
    const int size = group.size;
    if (n <= 0 || size <= 0)
        return;
    float* const* const rows = group.rows;
#if KORVANE_ENGINE_SSE2
    Ducker* const* const lanes = group.lanes;
    const __m128 attack = _mm_load_ps(group.attack), release = _mm_load_ps(group.release);
    const __m128 thresholdGain = _mm_load_ps(group.thresholdGain);
    const __m128i hold = _mm_load_si128(reinterpret_cast<const __m128i*>(group.hold));
    // Stands for the holdSamples > 0 test. Without it, a loud sample would wipe a count still
    // running in a lane whose hold is now 0, which processBlock lets run down.
    const __m128 hasHold = _mm_castsi128_ps(_mm_cmpgt_epi32(hold, _mm_setzero_si128()));
    __m128 envelope = _mm_setr_ps(lanes[0]->envelope, lanes[1]->envelope, lanes[2]->envelope, lanes[3]->envelope);
    __m128i counter =
        _mm_setr_epi32(lanes[0]->holdCounter, lanes[1]->holdCounter, lanes[2]->holdCounter, lanes[3]->holdCounter);
    // The envelopes of up to four duckers side by side, each lane the steps of processBlock.
    auto step = [&](float input) noexcept
    {
        const __m128 a = _mm_set1_ps(std::fabs(input));
        const __m128i loud = _mm_castps_si128(_mm_and_ps(hasHold, _mm_cmpgt_ps(a, thresholdGain)));
        // Per lane: the full hold where loud, the running count elsewhere.
        counter = _mm_or_si128(_mm_and_si128(loud, hold), _mm_andnot_si128(loud, counter));
        const __m128 rising = _mm_cmpgt_ps(a, envelope);
        const __m128 holding = _mm_andnot_ps(rising, _mm_castsi128_ps(_mm_cmpgt_epi32(counter, _mm_setzero_si128())));
        const __m128 followed =
            _mm_add_ps(a, _mm_mul_ps(simd4::select(rising, attack, release), _mm_sub_ps(envelope, a)));
        envelope = simd4::select(holding, envelope, followed);
        counter = _mm_add_epi32(counter, _mm_castps_si128(holding)); // a set mask is -1
        return envelope;
    };
    // Four samples' envelopes at a time, turned into four rows of four; the rest one by one.
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m128 r0 = step(x[i]);
        __m128 r1 = step(x[i + 1]);
        __m128 r2 = step(x[i + 2]);
        __m128 r3 = step(x[i + 3]);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        const __m128 byDucker[4] = {r0, r1, r2, r3};
        // Rows past `size` are null, so only the lanes in use are written out.
        for (int d = 0; d < size; ++d)
            _mm_storeu_ps(rows[d] + i, byDucker[d]);
    }
    for (; i < n; ++i)
    {
        alignas(16) float byDucker[4];
        _mm_store_ps(byDucker, step(x[i]));
        for (int d = 0; d < size; ++d)
            rows[d][i] = byDucker[d];
    }
    alignas(16) float envelopes[4];
    alignas(16) int counters[4];
    _mm_store_ps(envelopes, envelope);
    _mm_store_si128(reinterpret_cast<__m128i*>(counters), counter);
    // All four lanes are written back; the spare takes the results of the unused ones.
    for (int d = 0; d < 4; ++d)
    {
        lanes[d]->envelope = envelopes[d];
        lanes[d]->holdCounter = counters[d];
    }
    envelopesToGains(group.duckers, rows, size, n, group.wide);
#else
    for (int d = 0; d < size; ++d)
        group.duckers[d]->processBlock(x, rows[d], n);
#endif
}

// Takes the duckers in fours: m = 5 gives a group of four, then a group of one with three spare
// lanes. Every group reads x from its start, so x must not be one of the gain rows.
void Ducker::processShared(Ducker* const* duckers, int m, const float* x, float* const* gains, int n) noexcept
{
    if (n <= 0 || m <= 0)
        return;
    for (int first = 0; first < m; first += 4)
    {
        DuckerGroup group;
        makeGroup(group, duckers + first, gains + first, m - first);
        processGroup(group, x, n);
    }
}
