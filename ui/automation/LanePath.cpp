/*
 * Samples a lane at evenly spaced times and joins the values into one open polyline inside a
 * rectangle, flipping y because screen coordinates grow downward.
 */
#include "ui/automation/LanePath.h"

namespace quarn::autodraw
{
void lanePath(juce::Path& path, const std::vector<AutoRec::Point>& points, bool steps, double from, double to,
              juce::Rectangle<float> area)
{
    path.clear();
    // An empty lane or an empty or reversed range leaves the path cleared, so no old curve stays
    // behind.
    if (points.empty() || from >= to)
        return;
    // A width of 100.7 gives 100 columns and, with both ends included, 101 points.
    const int columns = static_cast<int>(area.getWidth()) >= 9 ? static_cast<int>(area.getWidth()) : 8;
    for (int i = 0; i <= columns; ++i)
    {
        const double t = from + (to - from) * i / columns;
        const float v = evalLane(points, steps, t);
        const float x = area.getX() + static_cast<float>(i) * area.getWidth() / static_cast<float>(columns);
        const float y = area.getY() + area.getHeight() - v * area.getHeight();
        if (i == 0)
            path.startNewSubPath(x, y);
        else
            path.lineTo(x, y);
    }
}
} // namespace quarn::autodraw
