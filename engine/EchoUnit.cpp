/*
 * Makes a ducked stereo echo from two delay lines that feed each other. For each sample the delay
 * glides toward its target, the width pulls the two sides apart, both lines are read, and each
 * side's share of the input plus the other side's output goes through a high-pass and a low-pass
 * into the line. The reads, scaled by level and duck gain, form the output. The single-sample and
 * run forms advance the same state, but the first overwrites its outputs and the second adds to
 * them. Call prepare first, then setTime, which places the delay without a glide after a reset.
 */
#include "engine/EchoUnit.h"

#include "engine/FastMath.h"
#include "engine/FastMathSimd.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// Lengths in quarter notes of the nine "dly_time" choices: 1/16, 1/8, 1/8 dotted, 1/4,
// 1/4 dotted, 1/2, 1/8 triplet, 1/4 triplet, 1/16 triplet.
constexpr std::array<double, 9> divisionQuarterNotes{0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 1.0 / 3.0, 2.0 / 3.0, 1.0 / 6.0};
constexpr double lineSeconds = 2.6;
// The cubic read reaches two samples past its position, so a delay this long keeps its taps on
// samples already written.
constexpr float shortestDelay = 64.0f;
// Keeps the cubic read's four taps inside the line.
constexpr int readMargin = 8;

// One step of the 60 ms glide. In single precision the plain one-pole step stops moving while
// still up to about 0.5/(1 − c) units in the last place away from its target (at 24000 samples
// that is almost 3 samples, so the echo would sit slightly off the beat for good); once a step no
// longer moves the value, it creeps on by one unit in the last place per sample instead.
inline float glide(float value, float target, float c) noexcept
{
    // `c` is the share of the distance that remains: from 100 toward 200 with c = 0.9 the next
    // value is 110.
    const float next = target + c * (value - target);
    // Near 24000 one unit in the last place is 1/512 sample, so creeping over the last 3 samples
    // takes about 1536 steps and ends exactly on the target.
    if (next == value && next != target)
        return std::nextafter(next, target);
    return next;
}

#if KORVANE_ENGINE_SSE2
// Two sections side by side in the low lanes, each lane the operations of Biquad::process.
struct PairedBiquad
{
    // Works on copies, with `a` in lane 0 and `b` in lane 1. The sections themselves keep their
    // old states until store is called.
    PairedBiquad(const Biquad& a, const Biquad& b) noexcept
        : b0(_mm_setr_ps(a.b0, b.b0, 0.0f, 0.0f)), b1(_mm_setr_ps(a.b1, b.b1, 0.0f, 0.0f)),
          b2(_mm_setr_ps(a.b2, b.b2, 0.0f, 0.0f)), a1(_mm_setr_ps(a.a1, b.a1, 0.0f, 0.0f)),
          a2(_mm_setr_ps(a.a2, b.a2, 0.0f, 0.0f)), s1(_mm_setr_ps(a.s1, b.s1, 0.0f, 0.0f)),
          s2(_mm_setr_ps(a.s2, b.s2, 0.0f, 0.0f))
    {
    }

    __m128 process(__m128 x) noexcept
    {
        const __m128 y = _mm_add_ps(_mm_mul_ps(b0, x), s1);
        s1 = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(b1, x), _mm_mul_ps(a1, y)), s2);
        s2 = _mm_sub_ps(_mm_mul_ps(b2, x), _mm_mul_ps(a2, y));
        return y;
    }

    // Only the states go back, since process does not change the coefficients.
    void store(Biquad& a, Biquad& b) const noexcept
    {
        alignas(16) float state1[4], state2[4];
        _mm_store_ps(state1, s1);
        _mm_store_ps(state2, s2);
        a.s1 = state1[0];
        a.s2 = state2[0];
        b.s1 = state1[1];
        b.s2 = state2[1];
    }

    __m128 b0, b1, b2, a1, a2, s1, s2;
};
#endif
} // namespace

void EchoUnit::prepare(double sampleRate)
{
    lineLeft.prepare(lineSeconds, sampleRate);
    lineRight.prepare(lineSeconds, sampleRate, 17); // off the left line's cache sets

    const double nyquistBound = 0.49 * sampleRate;
    // These filters sit inside the feedback loop, so a repeat is filtered again on every pass and
    // grows thinner and duller as it fades.
    designBiquad(highPassLeft, BiquadType::highPass, sampleRate, std::min(nyquistBound, 280.0), 0.7, 0.0);
    designBiquad(highPassRight, BiquadType::highPass, sampleRate, std::min(nyquistBound, 280.0), 0.7, 0.0);
    designBiquad(lowPassLeft, BiquadType::lowPass, sampleRate, std::min(nyquistBound, 4200.0), 0.7, 0.0);
    designBiquad(lowPassRight, BiquadType::lowPass, sampleRate, std::min(nyquistBound, 4200.0), 0.7, 0.0);

    ducker.prepare(sampleRate);
    // With the ducker's slope of 0.8, the full 12 dB of reduction is reached at an envelope of -23
    // dB.
    ducker.depth = 12.0f;
    ducker.threshold = -38.0f;

    reset();

    // reset leaves the delay value alone, so it is placed here; the next setTime places it again
    // for its own target.
    delaySmoothed = delayTarget;
    smoothing = timeConstantCoefficient(sampleRate, 60.0);
}

void EchoUnit::reset() noexcept
{
    lineLeft.clear();
    lineRight.clear();
    highPassLeft.reset();
    lowPassLeft.reset();
    highPassRight.reset();
    lowPassRight.reset();
    ducker.reset();
    // A NaN put through glide stays NaN, so it is removed here. A finite width may stay, because
    // the next setTime replaces it.
    if (!std::isfinite(widthSmoothed))
        widthSmoothed = 0.0f;
    // The lines are now silent, so the delay can jump to its new length without an audible pitch
    // sweep.
    snapOnNextTarget = true;
}

// Choice 3 is one quarter note: at 120 BPM and 48 kHz that is 1.0 * 60 / 120 * 48000 = 24000
// samples. The fraction of the choice is dropped, so 3.9 also selects 3.
void EchoUnit::setTime(float rawTimeChoice, double tempo, double sampleRate) noexcept
{
    const int choice = std::clamp(static_cast<int>(rawTimeChoice), 0, 8);
    // Written so that a zero, negative or NaN tempo also ends at 40, which keeps the division
    // below finite.
    const double bpm = tempo > 40.0 ? tempo : 40.0;
    const double d = divisionQuarterNotes[(size_t)choice] * 60.0 / bpm * sampleRate;
    // The upper limit depends on the line: at 48 kHz the mask is 131071, so two quarter notes at
    // 40 BPM, 144000 samples, are held to 131063.
    if (d < shortestDelay)
        delayTarget = shortestDelay;
    else
        delayTarget = static_cast<float>(std::min(d, static_cast<double>(lineLeft.mask - readMargin)));

    if (snapOnNextTarget)
    {
        delaySmoothed = delayTarget;
        widthSmoothed = width;
        snapOnNextTarget = false;
    }
}

float EchoUnit::levelFor(float mix, float feedbackAmount, bool on) noexcept
{
    if (!on)
        return 0.0f;
    const float f = std::clamp(feedbackAmount, 0.0f, 0.95f);
    // Repeats that shrink by f add up to a power of 1 / (1 - f * f), so the level drops as the
    // feedback rises. The factor is 1 at f = 0.3 and about 1.05 at f = 0; at f = 0.95 the root
    // gives 0.33 and is raised to 0.4.
    const float k = std::clamp(std::sqrt((1.0f - f * f) / 0.91f), 0.4f, 1.05f);
    return mix * k * echoLevelTrim;
}

void EchoUnit::processSample(float x, float level, float& left, float& right) noexcept
{
    // The ducker reads only x, so taking its gain first changes nothing.
    const float g = ducker.process(x);
    processSampleWithGain(x, level, g, left, right);
}

// `level` and `g` scale only the output, so at zero the lines still take in the voice and keep
// circulating.
void EchoUnit::processSampleWithGain(float x, float level, float g, float& left, float& right) noexcept
{
    const float c = smoothing;
    delaySmoothed = glide(delaySmoothed, delayTarget, c);

    float delayLeft = delaySmoothed;
    float delayRight = delaySmoothed;
    // After width is set to 0 the glide goes on until the smoothed value has all but vanished;
    // only then are both sides given the same delay.
    if (width > 0.0f || widthSmoothed > 1e-6f)
    {
        widthSmoothed = glide(widthSmoothed, width, c);
        // Full width moves each side by 2 percent: at 24000 samples that is 480 samples, or 10 ms
        // at 48 kHz, longer on the left and shorter on the right.
        const float offset = widthSmoothed * 0.02f * delaySmoothed;
        delayLeft = std::min(delaySmoothed + offset, static_cast<float>(lineLeft.mask) - 8.0f);
        delayRight = std::max(delaySmoothed - offset, 8.0f);
    }
    else
    {
        widthSmoothed = 0.0f;
    }

    // Both reads must precede the writes: a write advances writeIndex, which would change the
    // delay by one sample.
    const float outLeft = readCubic(lineLeft, delayLeft);
    const float outRight = readCubic(lineRight, delayRight);

    // With spread at 1 the voice enters only the left line and the echoes alternate between the
    // sides; at 0 each line gets half.
    lineLeft.write(lowPassLeft.process(highPassLeft.process((0.5f + 0.5f * spread) * x + outRight * feedback)));
    lineRight.write(lowPassRight.process(highPassRight.process((0.5f - 0.5f * spread) * x + outLeft * feedback)));

    const float scale = 3.0f * level;
    left = g * outLeft * scale;
    right = g * outRight * scale;
}

// Does the steps of processSampleWithGain for n samples, with a level and a duck gain for each.
// Width, spread, feedback and the delay target are read once, so a change to them takes effect in
// the next run. The ducker is not touched; its gains come from the caller.
void EchoUnit::addRunWithGains(const float* x, const float* level, const float* duckGain, float* left, float* right,
                               int n) noexcept
{
    Biquad highLeft = highPassLeft, lowLeft = lowPassLeft, highRight = highPassRight, lowRight = lowPassRight;
    float* const bufferLeft = lineLeft.buffer;
    float* const bufferRight = lineRight.buffer;
    const int maskLeft = lineLeft.mask, maskRight = lineRight.mask;
    int writeLeft = lineLeft.writeIndex, writeRight = lineRight.writeIndex;
    float smoothedDelay = delaySmoothed, smoothedWidth = widthSmoothed;
    const float c = smoothing, target = delayTarget, targetWidth = width;
    // The left mask serves both sides, because prepare gives the two lines the same length.
    const float longest = static_cast<float>(maskLeft) - 8.0f;
    const float shareLeft = 0.5f + 0.5f * spread, shareRight = 0.5f - 0.5f * spread;
    const float loop = feedback;

#if KORVANE_ENGINE_SSE2
    // The two sides' high-pass, then their low-pass, side by side.
    PairedBiquad filters[2] = {PairedBiquad(highLeft, highRight), PairedBiquad(lowLeft, lowRight)};
    const __m128 shares = _mm_setr_ps(shareLeft, shareRight, 0.0f, 0.0f);
#else
    auto read = [](const float* buffer, int mask, int writeIndex, float delay) noexcept
    {
        const float pos = static_cast<float>(writeIndex) - delay;
        const int i = floorToInt(pos);
        return catmullRom(buffer[(i - 1) & mask], buffer[i & mask], buffer[(i + 1) & mask], buffer[(i + 2) & mask],
                          pos - static_cast<float>(i));
    };
#endif

    for (int i = 0; i < n; ++i)
    {
        smoothedDelay = glide(smoothedDelay, target, c);
        float delayLeft = smoothedDelay;
        float delayRight = smoothedDelay;
        if (targetWidth > 0.0f || smoothedWidth > 1e-6f)
        {
            smoothedWidth = glide(smoothedWidth, targetWidth, c);
            const float offset = smoothedWidth * 0.02f * smoothedDelay;
            delayLeft = std::min(smoothedDelay + offset, longest);
            delayRight = std::max(smoothedDelay - offset, 8.0f);
        }
        else
        {
            smoothedWidth = 0.0f;
        }

        // Both write indices start at 0 and advance together, so testing the left one is enough.
        if ((writeLeft & 15) == 0)
        {
            // The reads walk along the lines, far behind the writes; fetch their next stretch
            // ahead, once per cache line (a hint: it never faults).
            __builtin_prefetch(bufferLeft + ((writeLeft - static_cast<int>(delayLeft) + 64) & maskLeft));
            __builtin_prefetch(bufferRight + ((writeRight - static_cast<int>(delayRight) + 64) & maskRight));
        }
#if KORVANE_ENGINE_SSE2
        // Both sides in two lanes: the interpolation, the feedback filters and the output, each
        // lane the operations of one side.
        const float posLeft = static_cast<float>(writeLeft) - delayLeft;
        const float posRight = static_cast<float>(writeRight) - delayRight;
        // Positions may be negative: write index 100 with a delay of 24000 gives -23900, which the
        // mask of a 131072-sample line wraps to 107172. Rounding must go down, not toward zero, to
        // keep the fraction from 0 to 1.
        const int iLeft = floorToInt(posLeft), iRight = floorToInt(posRight);
        const __m128 t =
            _mm_setr_ps(posLeft - static_cast<float>(iLeft), posRight - static_cast<float>(iRight), 0.0f, 0.0f);
        const __m128 ym =
            _mm_setr_ps(bufferLeft[(iLeft - 1) & maskLeft], bufferRight[(iRight - 1) & maskRight], 0.0f, 0.0f);
        const __m128 y0 = _mm_setr_ps(bufferLeft[iLeft & maskLeft], bufferRight[iRight & maskRight], 0.0f, 0.0f);
        const __m128 y1 =
            _mm_setr_ps(bufferLeft[(iLeft + 1) & maskLeft], bufferRight[(iRight + 1) & maskRight], 0.0f, 0.0f);
        const __m128 y2 =
            _mm_setr_ps(bufferLeft[(iLeft + 2) & maskLeft], bufferRight[(iRight + 2) & maskRight], 0.0f, 0.0f);
        // c3, c2 and c1 are the cubic, square and linear weights of catmullRom, with its terms
        // grouped in the same order.
        const __m128 c3 = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(1.5f), _mm_sub_ps(y0, y1)),
                                     _mm_mul_ps(_mm_set1_ps(0.5f), _mm_sub_ps(y2, ym)));
        const __m128 c2 =
            _mm_sub_ps(_mm_add_ps(_mm_sub_ps(ym, _mm_mul_ps(_mm_set1_ps(2.5f), y0)), _mm_mul_ps(_mm_set1_ps(2.0f), y1)),
                       _mm_mul_ps(_mm_set1_ps(0.5f), y2));
        const __m128 c1 = _mm_mul_ps(_mm_set1_ps(0.5f), _mm_sub_ps(y1, ym));
        const __m128 out =
            _mm_add_ps(y0, _mm_mul_ps(t, _mm_add_ps(c1, _mm_mul_ps(t, _mm_add_ps(c2, _mm_mul_ps(t, c3))))));

        // Each side takes the other's output back: (shareLeft·x + outRight·loop, shareRight·x + outLeft·loop).
        const __m128 crossed = _mm_shuffle_ps(out, out, _MM_SHUFFLE(3, 2, 0, 1));
        __m128 fed = _mm_add_ps(_mm_mul_ps(shares, _mm_set1_ps(x[i])), _mm_mul_ps(crossed, _mm_set1_ps(loop)));
        fed = filters[0].process(fed);
        fed = filters[1].process(fed);
        bufferLeft[writeLeft] = _mm_cvtss_f32(fed);
        // The right side sits in lane 1, and the shuffle brings it down to lane 0, the only lane
        // that can be extracted this way.
        bufferRight[writeRight] = _mm_cvtss_f32(_mm_shuffle_ps(fed, fed, _MM_SHUFFLE(1, 1, 1, 1)));
        writeLeft = (writeLeft + 1) & maskLeft;
        writeRight = (writeRight + 1) & maskRight;

        const __m128 contribution = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(duckGain[i]), out), _mm_set1_ps(3.0f * level[i]));
        left[i] += _mm_cvtss_f32(contribution);
        right[i] += _mm_cvtss_f32(_mm_shuffle_ps(contribution, contribution, _MM_SHUFFLE(1, 1, 1, 1)));
#else
        const float outLeft = read(bufferLeft, maskLeft, writeLeft, delayLeft);
        const float outRight = read(bufferRight, maskRight, writeRight, delayRight);

        bufferLeft[writeLeft] = lowLeft.process(highLeft.process(shareLeft * x[i] + outRight * loop));
        writeLeft = (writeLeft + 1) & maskLeft;
        bufferRight[writeRight] = lowRight.process(highRight.process(shareRight * x[i] + outLeft * loop));
        writeRight = (writeRight + 1) & maskRight;

        const float scale = 3.0f * level[i];
        left[i] += duckGain[i] * outLeft * scale;
        right[i] += duckGain[i] * outRight * scale;
#endif
    }
#if KORVANE_ENGINE_SSE2
    // Until this point the advanced filter states exist only in the lanes; they must reach the
    // local sections before those are copied to the members below.
    filters[0].store(highLeft, highRight);
    filters[1].store(lowLeft, lowRight);
#endif

    highPassLeft = highLeft;
    lowPassLeft = lowLeft;
    highPassRight = highRight;
    lowPassRight = lowRight;
    lineLeft.writeIndex = writeLeft;
    lineRight.writeIndex = writeRight;
    delaySmoothed = smoothedDelay;
    widthSmoothed = smoothedWidth;
}
