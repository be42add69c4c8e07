#pragma once

#include <cmath>

// A level that glides linearly to a new target over a fixed number of steps, one step per call
// of next(). A new target starts a fresh ramp from wherever the level is; the last step lands
// exactly on the target.
class LinearRamp
{
public:
    // Sets the ramp length to floor(seconds · rate) steps and jumps to the current target.
    void reset(double sampleRate, double seconds) noexcept
    {
        stepsToTarget = static_cast<int>(std::floor(seconds * sampleRate));
        jumpTo(target);
    }

    void jumpTo(float value) noexcept
    {
        target = current = value;
        countdown = 0;
    }

    void setTarget(float value) noexcept
    {
        if (value == target)
            return;
        if (stepsToTarget <= 0)
        {
            jumpTo(value);
            return;
        }
        target = value;
        countdown = stepsToTarget;
        step = (target - current) / static_cast<float>(countdown);
    }

    float next() noexcept
    {
        if (countdown <= 0)
            return target;
        --countdown;
        if (countdown > 0)
            current += step;
        else
            current = target;
        return current;
    }

    bool isMoving() const noexcept { return countdown > 0; }
    float value() const noexcept { return current; }
    float getTarget() const noexcept { return target; }

private:
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int countdown = 0;
    int stepsToTarget = 0;
};
