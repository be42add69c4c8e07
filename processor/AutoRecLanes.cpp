#include "processor/AutoRec.h"

#include <algorithm>
#include <cmath>

namespace
{
// Segment shape codes are read with these thresholds, whatever exact code the editor wrote.
constexpr float smoothShapeFrom = 1.5f;
constexpr float holdShapeFrom = 4.5f;
constexpr double shortestSegmentBeats = 1e-9;
constexpr float straightBendBelow = 1e-4f;

// Progress along a segment, bent by the shape of the point that starts it.
double shapeProgress(double t, float shape)
{
    if (shape >= holdShapeFrom)
        return 0.0;

    if (shape >= smoothShapeFrom)
    {
        const double k = juce::jlimit(-1.0, 1.0, static_cast<double>(shape) - 3.0);
        const double exponent = std::pow(2.0, 2.0 * k + 1.0);
        if (t < 0.5)
            return 0.5 * std::pow(2.0 * t, exponent);
        return 1.0 - 0.5 * std::pow(2.0 * (1.0 - t), exponent);
    }

    const float bend = juce::jlimit(-1.0f, 1.0f, shape);
    if (std::abs(bend) < straightBendBelow)
        return t;
    if (bend > 0.0f)
        return std::pow(t, 4.0 * bend + 1.0);
    return 1.0 - std::pow(1.0 - t, 1.0 - 4.0 * bend);
}
} // namespace

float evalLane(const std::vector<AutoRec::Point>& points, bool steps, double beats)
{
    if (points.empty())
        return 0.0f;
    if (beats <= points.front().time)
        return points.front().value;
    if (beats >= points.back().time)
        return points.back().value;

    // The right point is the first one strictly after the position, so a position exactly on a
    // point starts that point's segment (and the later of two points at one time wins).
    const auto right = std::upper_bound(points.begin(), points.end(), beats,
                                        [](double x, const AutoRec::Point& p) { return x < p.time; });
    // Only a position that is no number finds no point after it; it must not read past the lane.
    if (right == points.end())
        return points.back().value;
    const auto& r = *right;
    const auto& l = *(right - 1);

    if (steps)
        return l.value;
    const double span = r.time - l.time;
    if (span < shortestSegmentBeats)
        return l.value;

    const double t = juce::jlimit(0.0, 1.0, (beats - l.time) / span);
    const auto shaped = static_cast<float>(shapeProgress(t, l.shape));
    return l.value + (r.value - l.value) * shaped;
}

bool AutoRec::Lane::steps() const
{
    return param != nullptr && (param->isDiscrete() || param->isBoolean());
}

float AutoRec::Lane::valueAt(double beats) const
{
    return evalLane(points, steps(), beats);
}

float AutoRec::quantiseValue(int laneIndex, float value) const
{
    // Written so that NaN falls to 0 as well.
    const float clamped = !(value > 0.0f) ? 0.0f : (value > 1.0f ? 1.0f : value);
    if (laneIndex < 0 || laneIndex >= getNumLanes())
        return clamped;

    const auto* param = lanes[static_cast<size_t>(laneIndex)].param;
    if (param->isBoolean())
        return clamped >= 0.5f ? 1.0f : 0.0f;

    const int steps = param->getNumSteps();
    if (param->isDiscrete() && steps >= 2 && steps <= 4095)
    {
        const float last = static_cast<float>(steps - 1);
        return std::round(last * clamped) / last;
    }
    return clamped;
}
