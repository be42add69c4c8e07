#pragma once

#include <array>
#include <vector>

// One channel's 2× oversampling through polyphase half-band low-passes: each direction splits
// into a direct and a delayed cascade of first-order allpass sections (the up-sampler's
// designed for a 0.05 transition and −90 dB, the down-sampler's for 0.06 and −75 dB). The
// sections' states snap to zero below 1e-8 after every call, so a decaying tail ends.
//
// Two channels that run side by side go through upPair / downPair: the same operations in the
// same order for each channel, with both channels and both cascades in one register.
class HalfBandOversampler
{
public:
    static constexpr int maxSections = 16;

    // Designs the sections and sizes the up-sampled buffer for runs of up to `maxBlock`
    // samples. Allocates; preparation only.
    void prepare(int maxBlock);

    void reset() noexcept;

    // 2n up-sampled samples from n ≤ the prepared maximum; the result is `upSampled()`.
    void up(const float* input, int n) noexcept;
    // Back down from `upSampled()` into n samples.
    void down(float* output, int n) noexcept;

    float* upSampled() noexcept { return buffer.data(); }

    static void upPair(HalfBandOversampler& a, HalfBandOversampler& b, const float* inputA, const float* inputB,
                       int n) noexcept;
    static void downPair(HalfBandOversampler& a, HalfBandOversampler& b, float* outputA, float* outputB,
                         int n) noexcept;

    // Each direction's sections as steps: step k holds the direct cascade's k-th section and the
    // delayed cascade's k-th (zero where the delayed cascade is one shorter), so a pair of
    // channels takes a step's coefficients and states with one load each.
    struct Cascades
    {
        using Step = std::array<float, 2>; // (direct, delayed)
        alignas(8) std::array<Step, maxSections> coefficients{};
        alignas(8) std::array<Step, maxSections> states{};
        // Each step's coefficients as a channel pair takes them in one register: (direct,
        // direct, delayed, delayed). Every prepared oversampler has the same design, so one
        // channel's serves both.
        alignas(16) std::array<std::array<float, 4>, maxSections> pairedCoefficients{};
        int sections = 0;
        int direct = 0; // the direct cascade's share; the delayed one has the rest (as many or one fewer)
    };
    const Cascades& upCascades() const noexcept { return upSections; }
    const Cascades& downCascades() const noexcept { return downSections; }

private:
    // The saturator's channel pair takes both directions around its curve in one pass, sample by
    // sample, on these states (the same operations as upPair and downPair).
    friend class SaturatorUnit;

    Cascades upSections, downSections;
    float downDelay = 0.0f; // the delayed cascade's output from the sample before
    std::vector<float> buffer;
};
