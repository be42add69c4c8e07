#pragma once

#include "processor/AutoRecTestSupport.h"
#include "ui/kit/ControlTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Helpers for the drawer and moves-list tests: a recorder on the real parameter set with a fake
// clock and play head (blocks and ticks happen only when the test asks), and ways to fill lanes.
namespace automationtest
{
using Points = std::vector<AutoRec::Point>;

inline Points pts(std::initializer_list<std::pair<double, float>> timesAndValues)
{
    Points out;
    for (const auto& [time, value] : timesAndValues)
        out.push_back({time, value, 0.0f});
    return out;
}

class AutomationTest : public autorectest::RecorderTest
{
protected:
    // Drawn points, as the lane editor writes them (no history step).
    void draw(const juce::String& id, Points points) { rec->setLanePoints(lane(id), std::move(points), false); }

    // Host-automation points, as the recorder captures them from a host clip.
    void hostDraw(const juce::String& id, Points points)
    {
        const int index = lane(id);
        AutoRec::ScopedLaneLock hold(*rec);
        auto& target = rec->lanes[static_cast<size_t>(index)];
        target.flPoints = std::move(points);
        target.fl = true;
        rec->flMirror[index].store(true);
        rec->markLanesChanged();
    }

    // The transport stands still at this position.
    void stopAt(double ppq) { block(ppq, false); }

    juce::MouseEvent at(juce::Component& c, int x, int y, juce::ModifierKeys mods = controltest::leftButton(),
                        juce::Point<int> down = {-1, -1}, bool dragged = false)
    {
        const auto pos = juce::Point<int>(x, y).toFloat();
        return controltest::mouseEvent(c, pos, mods, down.x < 0 ? pos : down.toFloat(), dragged);
    }

    void click(juce::Component& c, int x, int y)
    {
        c.mouseDown(at(c, x, y));
        c.mouseUp(at(c, x, y));
    }
};
} // namespace automationtest
