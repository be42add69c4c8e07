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
    const float next = target + c * (value - target);
    if (next == value && next != target)
        return std::nextafter(next, target);
    return next;
}

// The reads walk along a line far behind its writes, and the writes land on what was written a
// whole line's length ago, long out of the caches: both streams' next stretch is fetched ahead,
// once per cache line (a hint: it never faults). Sixty-four samples ahead, a short block's next
// block finds its reads and writes already on their way. Always inlined: g++ takes a function
// that only prefetches for one without effects, and would drop its calls.
[[gnu::always_inline]] inline void prefetchAhead(const float* buffer, int mask, int writeIndex, float delay) noexcept
{
    __builtin_prefetch(buffer + ((writeIndex - static_cast<int>(delay) + 64) & mask));
    __builtin_prefetch(buffer + ((writeIndex + 64) & mask), 1);
}

#if KORVANE_ENGINE_SSE2
// Both sides' feedback filters in one register, lanes (high-pass left, high-pass right, low-pass
// left, low-pass right), each lane the operations of Biquad::process. The low-passes take what
// the high-passes gave the step before, so a run of samples goes through both sections of both
// sides one step per sample, plus one step to fill and one to drain; every section still sees
// its samples in order.
struct FeedbackFilters
{
    // Each section's seven fields come in as two overlapping rows of four (b0 b1 b2 a1 and
    // a1 a2 s1 s2), turned so each field's four lanes sit in one register.
    FeedbackFilters(const Biquad& highLeft, const Biquad& highRight, const Biquad& lowLeft,
                    const Biquad& lowRight) noexcept
    {
        static_assert(sizeof(Biquad) == 7 * sizeof(float), "a section's fields lie side by side as floats");
        b0 = _mm_loadu_ps(&highLeft.b0);
        b1 = _mm_loadu_ps(&highRight.b0);
        b2 = _mm_loadu_ps(&lowLeft.b0);
        a1 = _mm_loadu_ps(&lowRight.b0);
        _MM_TRANSPOSE4_PS(b0, b1, b2, a1);
        __m128 sameA1 = _mm_loadu_ps(&highLeft.a1);
        a2 = _mm_loadu_ps(&highRight.a1);
        s1 = _mm_loadu_ps(&lowLeft.a1);
        s2 = _mm_loadu_ps(&lowRight.a1);
        _MM_TRANSPOSE4_PS(sameA1, a2, s1, s2);
    }

    __m128 step(__m128 x) noexcept
    {
        const __m128 y = _mm_add_ps(_mm_mul_ps(b0, x), s1);
        s1 = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(b1, x), _mm_mul_ps(a1, y)), s2);
        s2 = _mm_sub_ps(_mm_mul_ps(b2, x), _mm_mul_ps(a2, y));
        return y;
    }

    // The first sample of a run: only the high-passes take it (`fed` in the low lanes); the
    // low-passes have nothing yet and keep their states.
    __m128 fill(__m128 fed) noexcept
    {
        const __m128 kept1 = s1, kept2 = s2;
        const __m128 y = step(fed);
        s1 = _mm_shuffle_ps(s1, kept1, _MM_SHUFFLE(3, 2, 1, 0));
        s2 = _mm_shuffle_ps(s2, kept2, _MM_SHUFFLE(3, 2, 1, 0));
        return y;
    }

    // A new sample into the high-passes while the low-passes take the previous one's high-passed
    // pair from `y`, the step before's output; the low-passed pair comes out in the high lanes.
    __m128 next(__m128 fed, __m128 y) noexcept { return step(_mm_movelh_ps(fed, y)); }

    // After a run's last sample: only the low-passes move on.
    __m128 drain(__m128 y) noexcept
    {
        const __m128 kept1 = s1, kept2 = s2;
        const __m128 out = step(_mm_movelh_ps(_mm_setzero_ps(), y));
        s1 = _mm_shuffle_ps(kept1, s1, _MM_SHUFFLE(3, 2, 1, 0));
        s2 = _mm_shuffle_ps(kept2, s2, _MM_SHUFFLE(3, 2, 1, 0));
        return out;
    }

    // Each section's s1 and s2 lie side by side: one store of two floats each.
    void store(Biquad& highLeft, Biquad& highRight, Biquad& lowLeft, Biquad& lowRight) const noexcept
    {
        const __m128 lowTwo = _mm_unpacklo_ps(s1, s2), highTwo = _mm_unpackhi_ps(s1, s2);
        _mm_storel_pi(reinterpret_cast<__m64*>(&highLeft.s1), lowTwo);
        _mm_storeh_pi(reinterpret_cast<__m64*>(&highRight.s1), lowTwo);
        _mm_storel_pi(reinterpret_cast<__m64*>(&lowLeft.s1), highTwo);
        _mm_storeh_pi(reinterpret_cast<__m64*>(&lowRight.s1), highTwo);
    }

    __m128 b0, b1, b2, a1, a2, s1, s2;
};

// The interpolated reads of four consecutive samples of one line, samples in the lanes: lane by
// lane the operations of the two-sided step in addRunWithGains. Consecutive samples at one delay
// almost always read one sample apart, so each tap is one load; otherwise (a rounding step, the
// buffer's end) the taps are gathered one by one.
[[gnu::always_inline]] inline __m128 readFour(const float* buffer, int mask, int writeIndex, float delay) noexcept
{
    const __m128i writes =
        _mm_and_si128(_mm_add_epi32(_mm_set1_epi32(writeIndex), _mm_setr_epi32(0, 1, 2, 3)), _mm_set1_epi32(mask));
    const __m128 pos = _mm_sub_ps(_mm_cvtepi32_ps(writes), _mm_set1_ps(delay));
    const __m128i floored = simd4::floorToInt(pos);
    const __m128 t = _mm_sub_ps(pos, _mm_cvtepi32_ps(floored));
    alignas(16) int index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), floored);
    const int start = (index[0] - 1) & mask;
    __m128 ym, y0, y1, y2;
    // Marked as the likely case so the compiler lays the gather out of the way of the hot code.
    if (__builtin_expect(
            index[1] == index[0] + 1 && index[2] == index[0] + 2 && index[3] == index[0] + 3 && start <= mask - 6, 1))
    {
        ym = _mm_loadu_ps(buffer + start);
        y0 = _mm_loadu_ps(buffer + start + 1);
        y1 = _mm_loadu_ps(buffer + start + 2);
        y2 = _mm_loadu_ps(buffer + start + 3);
    }
    else
    {
        auto tap = [&](int k) noexcept
        {
            return _mm_setr_ps(buffer[(index[0] - 1 + k) & mask], buffer[(index[1] - 1 + k) & mask],
                               buffer[(index[2] - 1 + k) & mask], buffer[(index[3] - 1 + k) & mask]);
        };
        ym = tap(0);
        y0 = tap(1);
        y1 = tap(2);
        y2 = tap(3);
    }
    return simd4::catmullRom(ym, y0, y1, y2, t);
}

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

void EchoUnit::addRunWithGains(const float* x, const float* level, const float* duckGain, float* left, float* right,
                               int n) noexcept
{
    float* const bufferLeft = lineLeft.buffer;
    float* const bufferRight = lineRight.buffer;
    const int maskLeft = lineLeft.mask, maskRight = lineRight.mask;
    int writeLeft = lineLeft.writeIndex, writeRight = lineRight.writeIndex;
    float smoothedDelay = delaySmoothed, smoothedWidth = widthSmoothed;
    const float c = smoothing, target = delayTarget, targetWidth = width;
    const float longest = static_cast<float>(maskLeft) - 8.0f;
    const float shareLeft = 0.5f + 0.5f * spread, shareRight = 0.5f - 0.5f * spread;
    const float loop = feedback;

#if KORVANE_ENGINE_SSE2
    // The two sides' high-pass, then their low-pass, straight from the sections.
    FeedbackFilters filters(highPassLeft, highPassRight, lowPassLeft, lowPassRight);
    const __m128 shares = _mm_setr_ps(shareLeft, shareRight, 0.0f, 0.0f);
    // Each side takes the other's output back: (shareLeft·x + outRight·loop, shareRight·x +
    // outLeft·loop), from a sample's two outputs in the low lanes.
    auto feedback = [shares, loop](__m128 out, float input) noexcept
    {
        const __m128 crossed = _mm_shuffle_ps(out, out, _MM_SHUFFLE(3, 2, 0, 1));
        return _mm_add_ps(_mm_mul_ps(shares, _mm_set1_ps(input)), _mm_mul_ps(crossed, _mm_set1_ps(loop)));
    };
    // The low-passed pair in the high lanes, written as the lines' next sample.
    auto writeLowPassed = [&](__m128 y) noexcept
    {
        bufferLeft[writeLeft] = _mm_cvtss_f32(_mm_movehl_ps(y, y));
        bufferRight[writeRight] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 3, 3, 3)));
        writeLeft = (writeLeft + 1) & maskLeft;
        writeRight = (writeRight + 1) & maskRight;
    };
    // Four steps' low-passed pairs as each line's next four samples. Where neither line wraps
    // within them, each line takes one store of four instead of four of one: the store queue
    // fills four times slower while the writes wait for their cache lines.
    auto writeFourLowPassed = [&](const __m128* y) noexcept
    {
        if (writeLeft <= maskLeft - 3 && writeRight <= maskRight - 3)
        {
            simd4::storeUpperPairs(bufferLeft + writeLeft, bufferRight + writeRight, y[0], y[1], y[2], y[3]);
            writeLeft = (writeLeft + 4) & maskLeft;
            writeRight = (writeRight + 4) & maskRight;
            return;
        }
        for (int k = 0; k < 4; ++k)
            writeLowPassed(y[k]);
    };
#else
    Biquad highLeft = highPassLeft, lowLeft = lowPassLeft, highRight = highPassRight, lowRight = lowPassRight;
    auto read = [](const float* buffer, int mask, int writeIndex, float delay) noexcept
    {
        const float pos = static_cast<float>(writeIndex) - delay;
        const int i = floorToInt(pos);
        return catmullRom(buffer[(i - 1) & mask], buffer[i & mask], buffer[(i + 1) & mask], buffer[(i + 2) & mask],
                          pos - static_cast<float>(i));
    };
#endif

    // One sample's step of the two glides, and the two sides' delays it gives.
    struct Glides
    {
        float delay, width, delayLeft, delayRight;
    };
    auto stepGlides = [&](float delayNow, float widthNow) noexcept
    {
        Glides g{glide(delayNow, target, c), widthNow, 0.0f, 0.0f};
        g.delayLeft = g.delay;
        g.delayRight = g.delay;
        if (targetWidth > 0.0f || widthNow > 1e-6f)
        {
            g.width = glide(widthNow, targetWidth, c);
            const float offset = g.width * 0.02f * g.delay;
            g.delayLeft = std::min(g.delay + offset, longest);
            g.delayRight = std::max(g.delay - offset, 8.0f);
        }
        else
        {
            g.width = 0.0f;
        }
        return g;
    };

    for (int i = 0; i < n;)
    {
        const Glides g = stepGlides(smoothedDelay, smoothedWidth);
#if KORVANE_ENGINE_SSE2
        // Once a step no longer moves the glides, every later sample of the run reads at the same
        // distance behind its write. With that distance at least eight samples and as far from
        // the line's length, four samples' reads all land before the writes of the four: they are
        // taken and interpolated four at a time, samples in the lanes, and only the feedback path
        // steps sample by sample. The glides then stay as they are, so every later four of the
        // run finds the same step: it is worked out once for all of them.
        // The steady case, marked as likely: the sample-by-sample step below (gliding, or a run's
        // last few samples) is laid out after it.
        if (__builtin_expect(i + 4 <= n && sameBits(g.delay, smoothedDelay) && sameBits(g.width, smoothedWidth) &&
                                 g.delayLeft >= 8.0f && g.delayRight >= 8.0f && g.delayLeft <= longest &&
                                 g.delayRight <= static_cast<float>(maskRight) - 8.0f,
                             1))
        {
            for (; i + 4 <= n; i += 4)
            {
                if (((writeLeft + 3) & 15) < 4)
                {
                    prefetchAhead(bufferLeft, maskLeft, writeLeft, g.delayLeft);
                    prefetchAhead(bufferRight, maskRight, writeRight, g.delayRight);
                }
                const __m128 outLeft = readFour(bufferLeft, maskLeft, writeLeft, g.delayLeft);
                const __m128 outRight = readFour(bufferRight, maskRight, writeRight, g.delayRight);

                const __m128 scale = _mm_mul_ps(_mm_set1_ps(3.0f), _mm_loadu_ps(level + i));
                const __m128 duck = _mm_loadu_ps(duckGain + i);
                _mm_storeu_ps(left + i,
                              _mm_add_ps(_mm_loadu_ps(left + i), _mm_mul_ps(_mm_mul_ps(duck, outLeft), scale)));
                _mm_storeu_ps(right + i,
                              _mm_add_ps(_mm_loadu_ps(right + i), _mm_mul_ps(_mm_mul_ps(duck, outRight), scale)));

                // Each sample's two outputs side by side in the low lanes, as the step below has them.
                const __m128 zero = _mm_setzero_ps();
                const __m128 firstTwo = _mm_unpacklo_ps(outLeft, outRight);
                const __m128 lastTwo = _mm_unpackhi_ps(outLeft, outRight);
                const __m128 outs[4] = {_mm_movelh_ps(firstTwo, zero), _mm_movehl_ps(zero, firstTwo),
                                        _mm_movelh_ps(lastTwo, zero), _mm_movehl_ps(zero, lastTwo)};
                // The four samples' feedback first (it needs only the reads), then through the
                // filters in five steps instead of eight.
                __m128 fed[4];
                for (int k = 0; k < 4; ++k)
                    fed[k] = feedback(outs[k], x[i + k]);
                __m128 y = filters.fill(fed[0]);
                __m128 lowPassed[4];
                for (int k = 1; k < 4; ++k)
                {
                    y = filters.next(fed[k], y);
                    lowPassed[k - 1] = y;
                }
                lowPassed[3] = filters.drain(y);
                writeFourLowPassed(lowPassed);
            }
            continue;
        }
#endif
        smoothedDelay = g.delay;
        smoothedWidth = g.width;
        const float delayLeft = g.delayLeft;
        const float delayRight = g.delayRight;

        if ((writeLeft & 15) == 0)
        {
            prefetchAhead(bufferLeft, maskLeft, writeLeft, delayLeft);
            prefetchAhead(bufferRight, maskRight, writeRight, delayRight);
        }
#if KORVANE_ENGINE_SSE2
        // Both sides in two lanes: the interpolation, the feedback filters and the output, each
        // lane the operations of one side.
        const float posLeft = static_cast<float>(writeLeft) - delayLeft;
        const float posRight = static_cast<float>(writeRight) - delayRight;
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
        const __m128 out = simd4::catmullRom(ym, y0, y1, y2, t);

        writeLowPassed(filters.drain(filters.fill(feedback(out, x[i]))));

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
        ++i;
    }
#if KORVANE_ENGINE_SSE2
    filters.store(highPassLeft, highPassRight, lowPassLeft, lowPassRight);
#else
    highPassLeft = highLeft;
    lowPassLeft = lowLeft;
    highPassRight = highRight;
    lowPassRight = lowRight;
#endif
    lineLeft.writeIndex = writeLeft;
    lineRight.writeIndex = writeRight;
    delaySmoothed = smoothedDelay;
    widthSmoothed = smoothedWidth;
}
