#pragma once

#include "engine/Biquad.h"
#include "engine/DelayLine.h"
#include "engine/Ducker.h"

// The tempo-synced stereo echo: two lines whose outputs feed each other (ping-pong), a smoothed
// delay time, a time offset between the sides, a high-pass and a low-pass in each feedback path
// and its own ducker. Must be prepared before the first sample; prepare is the only place that
// allocates.
class EchoUnit
{
public:
    void prepare(double sampleRate);

    // Clears both lines, the feedback filters and the ducker, keeping memory and settings.
    void reset() noexcept;

    // Once per block: the delay target for the `dly_time` choice at the given tempo (bpm). The
    // first call after prepare or reset puts the delay and the width straight on their targets.
    void setTime(float rawTimeChoice, double tempo, double sampleRate) noexcept;

    // The echo level for the block: repeats lower the first echo so the sum stays even.
    static float levelFor(float mix, float feedbackAmount, bool on) noexcept;

    // One step: `left`/`right` receive this sample's echo contributions.
    void processSample(float x, float level, float& left, float& right) noexcept;

    // The same step with the ducker's gain for x already taken (from ducker.processBlock over
    // the run), so the ducker can step a whole run at once.
    void processSampleWithGain(float x, float level, float duckGain, float& left, float& right) noexcept;

    // processSampleWithGain over a run, adding each sample's contributions to `left`/`right`;
    // keeps the filters' and lines' states in registers (or locals) over the run.
    void addRunWithGains(const float* x, const float* level, const float* duckGain, float* left, float* right,
                         int n) noexcept;

    DelayLine lineLeft;
    DelayLine lineRight;
    Biquad highPassLeft;
    Biquad lowPassLeft;
    Biquad highPassRight;
    Biquad lowPassRight;
    Ducker ducker;
    float feedback = 0.3f;
    float delayTarget = 10000.0f;
    float delaySmoothed = 10000.0f;
    float smoothing = 0.0f;
    float spread = 0.6f;
    float width = 0.0f;
    float widthSmoothed = 0.0f;
    // Armed by prepare and reset: until a block has set the targets at the host's tempo, the
    // smoothed delay only holds the construction value, and gliding from there would put the
    // first echoes off the beat. Every later change glides.
    bool snapOnNextTarget = true;
};
