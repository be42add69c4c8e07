#include "engine/SaturatorUnit.h"

#include "engine/CpuFeatures.h"
#include "engine/FastMath.h"
#include "engine/FastMathSimd.h"

#include <algorithm>
#include <cmath>

void SaturatorUnit::prepare(double newSampleRate, int maxBlock)
{
    sampleRate = newSampleRate;

    // One 2× stage, whose own group delay the plug-in does not report to the host.
    capacity = std::max(0, maxBlock);
    oversampler.prepare(capacity);
    wideVectors = cpuHasAvx() && wideShapeBuilt();
    fusedPair = wideVectors && fusedPairFits(oversampler);

    drive = dbToGainFast(3.0f);
    blend = 0.5f;
    amount = 0.5f;
}

void SaturatorUnit::reset() noexcept
{
    oversampler.reset();
}

float SaturatorUnit::shape(float u, float d, float normaliser, float b, float a) noexcept
{
    const float s = tanhPade(d * u) * normaliser;
    const float asym = tanhPade(d * (u + 0.25f * u * u)) * normaliser;
    return u + a * ((asym - s) * b + s - u);
}

#if KORVANE_ENGINE_SSE2
namespace
{
// tanhPade on four lanes: the same clamp, products and division in the same order.
inline __m128 tanhPadeFour(__m128 x) noexcept
{
    const __m128 low = _mm_set1_ps(-4.97f), high = _mm_set1_ps(4.97f);
    const __m128 a = simd4::select(_mm_cmplt_ps(x, low), low, simd4::select(_mm_cmpgt_ps(x, high), high, x));
    const __m128 b = _mm_mul_ps(a, a);
    const __m128 numerator =
        _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(b, _mm_set1_ps(378.0f)), b), _mm_set1_ps(17325.0f)), b),
                   _mm_set1_ps(135135.0f));
    const __m128 denominator = _mm_add_ps(
        _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(28.0f), b), _mm_set1_ps(3150.0f)), b),
                              _mm_set1_ps(62370.0f)),
                   b),
        _mm_set1_ps(135135.0f));
    return _mm_div_ps(_mm_mul_ps(a, numerator), denominator);
}

// SaturatorUnit::shape on four lanes, operation for operation.
inline __m128 shapeFour(__m128 u, float drive, float normaliser, float blend, float amount) noexcept
{
    const __m128 d = _mm_set1_ps(drive), t = _mm_set1_ps(normaliser);
    const __m128 s = _mm_mul_ps(tanhPadeFour(_mm_mul_ps(d, u)), t);
    const __m128 bent = _mm_add_ps(u, _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.25f), u), u));
    const __m128 asym = _mm_mul_ps(tanhPadeFour(_mm_mul_ps(d, bent)), t);
    const __m128 mixed = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(asym, s), _mm_set1_ps(blend)), s), u);
    return _mm_add_ps(u, _mm_mul_ps(_mm_set1_ps(amount), mixed));
}
} // namespace
#endif

[[gnu::always_inline]] inline SaturatorUnit::Curve SaturatorUnit::curve() noexcept
{
    if (drive != shapedDrive)
    {
        shapedDrive = drive;
        normaliser = 1.0f / std::tanh(drive);
    }
    return {drive, normaliser, blend, amount};
}

void SaturatorUnit::shapeUpSampled(SaturatorUnit* const* units, int m, int n) noexcept
{
    constexpr int most = 2;
    m = std::min(m, most);
    float* rows[most] = {};
    Curve curves[most] = {};
    bool wide = true;
    for (int k = 0; k < m; ++k)
    {
        rows[k] = units[k]->oversampler.upSampled();
        curves[k] = units[k]->curve();
        wide = wide && units[k]->wideVectors;
    }
    const auto upCount = static_cast<size_t>(2 * n);
    size_t first = 0;
#if KORVANE_ENGINE_SSE2
    if (wide)
        first = shapeWide(rows, curves, m, upCount);
#endif
    if (first < upCount)
        for (int k = 0; k < m; ++k)
            shapeRest(rows[k], first, upCount, curves[k]);
}

void SaturatorUnit::shapeRest(float* upSamples, size_t first, size_t count, const Curve& c) noexcept
{
    size_t i = first;
#if KORVANE_ENGINE_SSE2
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(upSamples + i, shapeFour(_mm_loadu_ps(upSamples + i), c.drive, c.normaliser, c.blend, c.amount));
#endif
    for (; i < count; ++i)
        upSamples[i] = shape(upSamples[i], c.drive, c.normaliser, c.blend, c.amount);
}

void SaturatorUnit::process(float* samples, int n) noexcept
{
    if (!runs())
        return;
    // Longer runs than prepared go through in prepared-size runs rather than overrun the
    // oversampler's buffer.
    for (int done = 0; done < n; done += capacity)
    {
        const int count = std::min(capacity, n - done);
        oversampler.up(samples + done, count);
        SaturatorUnit* const self = this;
        shapeUpSampled(&self, 1, count);
        oversampler.down(samples + done, count);
    }
}

void SaturatorUnit::processPair(SaturatorUnit& a, SaturatorUnit& b, float* left, float* right, int n) noexcept
{
    // The case every block takes on a CPU with AVX, in as few tests as it takes: both units fused
    // and running with curves up to date with their drives, and a block no longer than the run
    // both were prepared for. Everything else (a drive that moved, a longer block) out of line.
    if (__builtin_expect(a.fusedPair & b.fusedPair & a.wideVectors & b.wideVectors, 1) && a.amount > 1e-4f &&
        b.amount > 1e-4f && a.capacity == b.capacity && n <= a.capacity && a.capacity > 0 && a.drive == a.shapedDrive &&
        b.drive == b.shapedDrive)
        return processPairFused(a, b, left, right, n);
    processPairApart(a, b, left, right, n);
}

void SaturatorUnit::processPairApart(SaturatorUnit& a, SaturatorUnit& b, float* left, float* right, int n) noexcept
{
    if (a.fusedPair && b.fusedPair && a.wideVectors && b.wideVectors && a.runs() && b.runs() &&
        a.capacity == b.capacity)
    {
        a.curve();
        b.curve();
        if (n <= a.capacity)
            return processPairFused(a, b, left, right, n);
        for (int done = 0; done < n; done += a.capacity)
            processPairFused(a, b, left + done, right + done, std::min(a.capacity, n - done));
        return;
    }
    if (!a.runs() || !b.runs() || a.capacity != b.capacity)
    {
        a.process(left, n);
        b.process(right, n);
        return;
    }
    // Both run, without the fused pass: up, through the curve and down, each direction a pair.
    SaturatorUnit* const both[] = {&a, &b};
    for (int done = 0; done < n; done += a.capacity)
    {
        const int count = std::min(a.capacity, n - done);
        HalfBandOversampler::upPair(a.oversampler, b.oversampler, left + done, right + done, count);
        shapeUpSampled(both, 2, count);
        HalfBandOversampler::downPair(a.oversampler, b.oversampler, left + done, right + done, count);
    }
}
