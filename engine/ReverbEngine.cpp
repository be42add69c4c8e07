#include "engine/ReverbEngine.h"

#include "engine/FastMath.h"
#include "engine/FastMathSimd.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr std::array<float, ReverbEngine::numLines> lineLengthsMs{29.7f, 37.1f, 41.1f, 43.7f,
                                                                  53.3f, 59.9f, 67.7f, 73.1f};
constexpr std::array<float, ReverbEngine::numDiffusers> diffuserLengthsMs{4.7f, 3.6f, 12.7f, 9.3f};

constexpr double twoPi = 2.0 * 3.14159265358979323846;
constexpr float twoPiFloat = 6.28318530717958647692f;

// The longest loop (73.1 ms at size 1.6 plus modulation) must fit.
constexpr double lineSeconds = 0.2;
constexpr double diffuserSeconds = 0.03;
constexpr double preDelaySeconds = 0.25;

constexpr float diffusion = 0.62f;
// 17 floats: one cache line and a bit, so the eight lines' write positions land in different
// cache sets and never alias within a page.
constexpr int lineStagger = 17;
constexpr int renormaliseEvery = 4096;
} // namespace

void ReverbEngine::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    sampleRateFloat = static_cast<float>(newSampleRate);

    for (int i = 0; i < numLines; ++i)
    {
        lines[(size_t)i].prepare(lineSeconds, sampleRate, i * lineStagger);

        const double rate = 0.11 + 0.07 * i;
        const double w = twoPi * rate / sampleRate;
        oscillators.rotCos[(size_t)i] = static_cast<float>(std::cos(w));
        oscillators.rotSin[(size_t)i] = static_cast<float>(std::sin(w));
        oscillators.x[(size_t)i] = std::cos(twoPiFloat * static_cast<float>(i) * 0.125f);
        oscillators.y[(size_t)i] = std::sin(twoPiFloat * static_cast<float>(i) * 0.125f);

        baseMs[(size_t)i] = lineLengthsMs[(size_t)i];
    }

    for (int j = 0; j < numDiffusers; ++j)
    {
        diffusers[(size_t)j].prepare(diffuserSeconds, sampleRate);
        diffuserMs[(size_t)j] = diffuserLengthsMs[(size_t)j];
        diffuserSamples[(size_t)j] =
            std::max(1, static_cast<int>(std::lround(diffuserLengthsMs[(size_t)j] * 0.001 * sampleRate)));
    }

    preDelay.prepare(preDelaySeconds, sampleRate);

    reset();
    setParameters(1.8f, 1.0f, 9000.0f, 0.0f, 150.0f, 0.5f);
}

void ReverbEngine::reset() noexcept
{
    for (auto& line : lines)
        line.clear();
    for (auto& diffuser : diffusers)
        diffuser.clear();
    preDelay.clear();

    dampState.fill(0.0f);
    lowState.fill(0.0f);

    lowCutFirst.reset();
    lowCutSecond.reset();
    toneLowPass.reset();
    naturalShelf.reset();
}

void ReverbEngine::setParameters(float time, float size, float tone, float preDelayMs, float lowCut, float mov)
{
    movement = mov;
    const float T = std::max(time, 0.1f);

    for (int i = 0; i < numLines; ++i)
    {
        const float L = size * baseMs[(size_t)i] * 0.001f;
        // A loop of length L loses 60 dB in T seconds.
        feedback[(size_t)i] = static_cast<float>(std::pow(10.0, -3.0 * static_cast<double>(L) / T));
        delaySamples[(size_t)i] = sampleRateFloat * L + 2.0f;
    }

    preSamples = std::max(1, static_cast<int>(std::lround(preDelayMs * 0.001 * sampleRate)));
    damping = cutoffCoefficient(tone, sampleRate);

    designBiquad(lowCutFirst, BiquadType::highPass, sampleRate, lowCut, 0.54, 0.0);
    designBiquad(lowCutSecond, BiquadType::highPass, sampleRate, lowCut, 1.31, 0.0);

    lowCoef = cutoffCoefficient(std::clamp(1.7f * lowCut, 220.0f, 900.0f), sampleRate);
    lowAmount = natural ? 0.12f : 0.26f;

    designBiquad(toneLowPass, BiquadType::lowPass, sampleRate, std::min(0.45 * sampleRate, 1.4 * tone), 0.7, 0.0);
    designBiquad(naturalShelf, BiquadType::highShelf, sampleRate, std::min(0.49 * sampleRate, 2000.0), 0.6, -1.5);
}

void ReverbEngine::processSample(float input, float& left, float& right) noexcept
{
    float y = lowCutFirst.process(input);
    if (natural)
        y = naturalShelf.process(toneLowPass.process(y));
    else
        y = toneLowPass.process(lowCutSecond.process(y));

    preDelay.write(y);
    float d = preDelay.read(preSamples);

    for (int j = 0; j < numDiffusers; ++j)
    {
        auto& diffuser = diffusers[(size_t)j];
        const float delayed = diffuser.read(diffuserSamples[(size_t)j]);
        const float w = d + diffusion * delayed;
        diffuser.write(w);
        d = delayed - diffusion * w;
    }

    // Each stage runs across all eight lines before the next, so the lines' independent chains
    // overlap instead of waiting on each other.
    auto& osc = oscillators;
    for (size_t i = 0; i < numLines; ++i)
    {
        const float x = osc.rotCos[i] * osc.x[i] - osc.rotSin[i] * osc.y[i];
        const float y = osc.rotCos[i] * osc.y[i] + osc.rotSin[i] * osc.x[i];
        osc.x[i] = x;
        osc.y[i] = y;
    }
    if (++osc.counter >= renormaliseEvery)
    {
        // Rounding slowly changes the rotation's radius; pull it back now and then.
        osc.counter = 0;
        for (size_t i = 0; i < numLines; ++i)
        {
            const float inverseLength = 1.0f / std::sqrt(osc.x[i] * osc.x[i] + osc.y[i] * osc.y[i]);
            osc.x[i] *= inverseLength;
            osc.y[i] *= inverseLength;
        }
    }

    const float modulationDepth = movement * 0.0006f * sampleRateFloat;
    float position[numLines];
    for (size_t i = 0; i < numLines; ++i)
        position[i] = static_cast<float>(lines[i].writeIndex) - (delaySamples[i] + modulationDepth * osc.y[i]);

    // The cubic read of every line, split into its integer part, the four taps and the
    // interpolation, so that all but the taps run across the lines at once.
    float v[numLines];
#if KORVANE_ENGINE_SSE2
    // Four lines at a time, the taps gathered straight into registers: a value that goes
    // through memory between scalar and vector code stalls on the way back.
    for (size_t h = 0; h < numLines; h += 4)
    {
        const __m128 p = _mm_loadu_ps(position + h);
        const __m128i indexV = simd4::floorToInt(p);
        const __m128 t = _mm_sub_ps(p, _mm_cvtepi32_ps(indexV));
        alignas(16) int index[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(index), indexV);
        __m128 taps[4];
        for (int offset = -1; offset <= 2; ++offset)
        {
            auto tap = [&](size_t k) {
                const auto& line = lines[h + k];
                return line.buffer[(index[k] + offset) & line.mask];
            };
            taps[offset + 1] = _mm_setr_ps(tap(0), tap(1), tap(2), tap(3));
        }
        const __m128 ym = taps[0], y0 = taps[1], y1 = taps[2], y2 = taps[3];
        // y0 + t·(0.5·(y1 − ym) + t·((ym − 2.5·y0 + 2·y1 − 0.5·y2) + t·(1.5·(y0 − y1) + 0.5·(y2 − ym))))
        const __m128 c3 = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(1.5f), _mm_sub_ps(y0, y1)),
                                     _mm_mul_ps(_mm_set1_ps(0.5f), _mm_sub_ps(y2, ym)));
        const __m128 c2 = _mm_sub_ps(
            _mm_add_ps(_mm_sub_ps(ym, _mm_mul_ps(_mm_set1_ps(2.5f), y0)), _mm_mul_ps(_mm_set1_ps(2.0f), y1)),
            _mm_mul_ps(_mm_set1_ps(0.5f), y2));
        const __m128 c1 = _mm_mul_ps(_mm_set1_ps(0.5f), _mm_sub_ps(y1, ym));
        const __m128 inner = _mm_add_ps(c2, _mm_mul_ps(t, c3));
        _mm_storeu_ps(v + h, _mm_add_ps(y0, _mm_mul_ps(t, _mm_add_ps(c1, _mm_mul_ps(t, inner)))));
    }
#else
    int index[numLines];
    float t[numLines];
    for (size_t i = 0; i < numLines; ++i)
    {
        index[i] = floorToInt(position[i]);
        t[i] = position[i] - static_cast<float>(index[i]);
    }
    float ym[numLines], y0[numLines], y1[numLines], y2[numLines];
    for (size_t i = 0; i < numLines; ++i)
    {
        const float* b = lines[i].buffer;
        const int mask = lines[i].mask;
        ym[i] = b[(index[i] - 1) & mask];
        y0[i] = b[index[i] & mask];
        y1[i] = b[(index[i] + 1) & mask];
        y2[i] = b[(index[i] + 2) & mask];
    }
    for (size_t i = 0; i < numLines; ++i)
        v[i] = catmullRom(ym[i], y0[i], y1[i], y2[i], t[i]);
#endif

    float o[numLines];
    for (size_t i = 0; i < numLines; ++i)
    {
        const float s = v[i] + damping * (dampState[i] - v[i]);
        dampState[i] = s;
        const float low = s + lowCoef * (lowState[i] - s);
        lowState[i] = low;
        o[i] = s - lowAmount * low;
    }

    const float m = 0.25f * (o[0] + o[1] + o[2] + o[3] + o[4] + o[5] + o[6] + o[7]);
    const float injected = 0.5f * d;

    for (int i = 0; i < numLines; ++i)
    {
        const float input_i = (i & 1) != 0 ? injected : -injected;
        lines[(size_t)i].write((o[i] - m) * feedback[(size_t)i] + input_i);
    }

    const float l = 0.45f * (o[0] - o[2] + o[4] + 0.7f * o[6] - 0.5f * o[7]);
    const float r = 0.45f * (o[1] + o[3] - o[5] + 0.7f * o[7] - 0.5f * o[6]);

    if (natural)
    {
        left = (l - 0.3f * r) * 0.9578f;
        right = (r - 0.3f * l) * 0.9578f;
    }
    else
    {
        left = l;
        right = r;
    }
}
