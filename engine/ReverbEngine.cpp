#include "engine/ReverbEngine.h"

#include "engine/FastMath.h"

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
constexpr int renormaliseEvery = 4096;
} // namespace

void ReverbEngine::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    sampleRateFloat = static_cast<float>(newSampleRate);

    for (int i = 0; i < numLines; ++i)
    {
        lines[(size_t)i].prepare(lineSeconds, sampleRate);

        const double rate = 0.11 + 0.07 * i;
        const double w = twoPi * rate / sampleRate;
        auto& osc = oscillators[(size_t)i];
        osc.rotCos = static_cast<float>(std::cos(w));
        osc.rotSin = static_cast<float>(std::sin(w));
        osc.x = std::cos(twoPiFloat * static_cast<float>(i) * 0.125f);
        osc.y = std::sin(twoPiFloat * static_cast<float>(i) * 0.125f);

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

    const float modulationDepth = movement * 0.0006f * sampleRateFloat;
    float o[numLines];

    for (int i = 0; i < numLines; ++i)
    {
        auto& osc = oscillators[(size_t)i];
        ++osc.counter;
        float x = osc.rotCos * osc.x - osc.rotSin * osc.y;
        float yy = osc.rotCos * osc.y + osc.rotSin * osc.x;
        if (osc.counter >= renormaliseEvery)
        {
            // Rounding slowly changes the rotation's radius; pull it back now and then.
            osc.counter = 0;
            const float inverseLength = 1.0f / std::sqrt(x * x + yy * yy);
            x *= inverseLength;
            yy *= inverseLength;
        }
        osc.x = x;
        osc.y = yy;

        const float v = readCubic(lines[(size_t)i], delaySamples[(size_t)i] + modulationDepth * yy);

        dampState[(size_t)i] = v + damping * (dampState[(size_t)i] - v);
        const float s = dampState[(size_t)i];
        lowState[(size_t)i] = s + lowCoef * (lowState[(size_t)i] - s);
        o[i] = s - lowAmount * lowState[(size_t)i];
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
