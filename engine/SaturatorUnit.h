#pragma once

#include "engine/HalfBandOversampler.h"

#include <cstddef>

// Gentle 2× oversampled saturation of one Space channel: a blend of a symmetric tanh curve and
// an asymmetric one that adds even harmonics, mixed with the dry signal.
class SaturatorUnit
{
public:
    // Sizes the oversampler for `maxBlock` samples and applies the fixed Space setting
    // (drive +3 dB, half asymmetric, half wet). Allocates; preparation only.
    void prepare(double newSampleRate, int maxBlock);

    // Clears the oversampler's filter states.
    void reset() noexcept;

    // In place over n samples.
    void process(float* samples, int n) noexcept;

    // Two channels at once, each exactly what its own process gives.
    static void processPair(SaturatorUnit& a, SaturatorUnit& b, float* left, float* right, int n) noexcept;

    // The curve applied to every up-sampled sample; normaliser = 1/tanh(drive).
    static float shape(float u, float drive, float normaliser, float blend, float amount) noexcept;

    // Set by prepare when the CPU has AVX: the curve then runs eight samples to a register, and
    // a channel pair goes up, through the curve and down in one pass. Tests clear it to check
    // the narrower path against it.
    bool wideVectors = false;

    // True when this build carries the AVX path (its file compiled for AVX).
    static bool wideShapeBuilt() noexcept;

    float drive = 1.0f;
    float blend = 0.5f;
    float amount = 1.0f;
    double sampleRate = 44100.0;

private:
    // The curve's settings for a run.
    struct Curve
    {
        float drive, normaliser, blend, amount;
    };

    bool runs() const noexcept { return amount > 1e-4f && capacity > 0; }
    // processPair's other cases: a drive that moved since the last block, a block longer than the
    // prepared run, a unit that does not run, or no fused pass.
    [[gnu::noinline]] static void processPairApart(SaturatorUnit& a, SaturatorUnit& b, float* left, float* right,
                                                   int n) noexcept;
    // The settings, with 1/tanh(drive) brought up to date.
    Curve curve() noexcept;
    // The curve over the up-sampled runs of n input samples of `m` units (at most two) at once,
    // each unit with its own settings: the wide pass is set up once for all of them.
    static void shapeUpSampled(SaturatorUnit* const* units, int m, int n) noexcept;
    // The curve over the samples from `first` on that the wide pass left.
    static void shapeRest(float* samples, size_t first, size_t count, const Curve& c) noexcept;
    // Both channels up, through the curve and down again in one pass over n samples (at most
    // the prepared run), two samples at a time, with the cascades' states and the curve's
    // settings held in registers; for units whose `fusedPair` is set and whose normaliser is up to
    // date with their drive (curve() brings it there).
    static void processPairFused(SaturatorUnit& a, SaturatorUnit& b, float* left, float* right, int n) noexcept;
    // True when this build carries the fused pass and the oversampler has the shapes it takes.
    static bool fusedPairFits(const HalfBandOversampler& oversampler) noexcept;
    // The curve over as many whole groups of eight of the `count` samples of each of the m rows
    // as there are, in place, row k with curves[k]; returns how many it did of each.
    static size_t shapeWide(float* const* rows, const Curve* curves, int m, size_t count) noexcept;

    HalfBandOversampler oversampler;
    int capacity = 0;                            // the longest run the oversampler takes
    bool fusedPair = false;                      // set by prepare where processPairFused can run
    float shapedDrive = 0.0f, normaliser = 1.0f; // 1/tanh(drive), worked out when the drive changes
};
