#pragma once

// The compressor's two per-sample recurrences, the held peak and the reduction's feedback loop,
// shared by SpaceCompressor.cpp and SpaceCompressorAvx2.cpp so both run the same operations in the
// same order. They live in an unnamed namespace on purpose, as those of FastMathAvx2.h do: each
// of those files gets its own copy, so the linker can never keep an AVX2 copy for code that runs
// on any CPU. Plain float arithmetic only (no standard-library templates, for the same reason).

namespace
{
namespace spacecompressor
{
// The peak held over each sample's level: it follows a rise at once, holds for `length` samples,
// then falls back towards the level. Kept in locals over a run: the compiler cannot tell the
// channels' samples from the compressor's members, and would store them every sample.
struct PeakHold
{
    float peak;
    int hold;
    int length;
    float fall;

    [[gnu::always_inline]] float over(float level) noexcept
    {
        if (level >= peak)
        {
            peak = level;
            hold = length;
        }
        else if (hold > 0)
        {
            --hold;
        }
        else
        {
            peak = level + fall * (peak - level);
        }
        return peak;
    }
};

// The reduction for each held peak in decibels, with a soft knee and a release that slows down
// after long, deep compression. `halfKnee` is knee / 2 and `twiceKnee` 2 · knee.
struct ReductionLoop
{
    float reduction, slowReduction;
    float threshold, halfKnee, twiceKnee, slope, maxReduction, attack, release, slowRelease, slowCoef;

    [[gnu::always_inline]] float next(float peakDb) noexcept
    {
        const float over = peakDb - reduction - threshold;
        float shaped;
        if (over <= -halfKnee)
            shaped = 0.0f;
        else if (over < halfKnee)
            shaped = (over + halfKnee) * (over + halfKnee) / twiceKnee;
        else
            shaped = over;
        // min(maxReduction, shaped · slope) and the clamp of slowReduction / 10 to [0, 1], each
        // written out as the standard library's forms compare.
        const float scaled = shaped * slope;
        const float target = scaled < maxReduction ? scaled : maxReduction;
        const float depth = slowReduction / 10.0f;
        const float depthClamped = depth < 0.0f ? 0.0f : (1.0f < depth ? 1.0f : depth);
        const float coefficient = target > reduction ? attack : release + (slowRelease - release) * depthClamped;
        reduction = target + coefficient * (reduction - target);
        slowReduction = reduction + slowCoef * (slowReduction - reduction);
        return reduction;
    }
};
} // namespace spacecompressor
} // namespace
